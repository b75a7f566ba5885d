/*
 * Counts heap allocations by routing every form of operator new through Allocate, which adds one
 * to g_allocations only while g_counting is on. Plain forms get memory from malloc and
 * over-aligned forms from aligned_alloc, and every form of delete hands memory to free, which
 * takes both. The counters are relaxed atomics, so allocations on any thread are counted.
 * StartCountingAllocations zeroes the count before switching counting on, and
 * StopCountingAllocations switches it off and then reads the total.
 */
#include "allocation_counter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

// Every form of operator new and delete is replaced, so that a sanitizer's own
// never sees memory it did not hand out.
namespace {

std::atomic<bool> g_counting{false};
std::atomic<std::uint64_t> g_allocations{0};

void* Allocate(std::size_t size, std::size_t align = 0) noexcept
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    // A zero-byte request becomes one byte, so new(0) still gets its own pointer and is not taken
    // for a failure by AllocateOrThrow.
    if (size == 0)
        size = 1;
    // An alignment of 0 (the default for the plain forms) or up to max_align_t is already met by
    // malloc.
    if (align <= alignof(std::max_align_t))
        return std::malloc(size);
    // aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up: size
    // 100 with align 64 gives (100 + 63) / 64 * 64 = 128.
    return std::aligned_alloc(align, (size + align - 1) / align * align);
}

void* AllocateOrThrow(std::size_t size, std::size_t align = 0)
{
    void* p = Allocate(size, align);
    if (!p)
        throw std::bad_alloc();
    return p;
}

}  // namespace

void StartCountingAllocations()
{
    // The count is zeroed before counting starts, so the total holds only allocations made after
    // this call.
    g_allocations = 0;
    g_counting = true;
}

std::uint64_t StopCountingAllocations()
{
    g_counting = false;
    return g_allocations.load();
}

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t align) { return AllocateOrThrow(size, std::size_t(align)); }
void* operator new[](std::size_t size, std::align_val_t align) { return AllocateOrThrow(size, std::size_t(align)); }
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    return Allocate(size, std::size_t(align));
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    return Allocate(size, std::size_t(align));
}

// The size and alignment arguments of the delete forms are ignored, because free releases malloc
// and aligned_alloc memory alike.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
