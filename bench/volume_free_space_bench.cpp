// What the drive list pays for the free space of a volume that is not
// mounted: counting the free clusters of a 1 TiB NTFS volume (a 32 MiB
// $Bitmap at 4 KiB clusters) and of a 32 GiB FAT32 volume (a 32 MiB FAT at
// 4 KiB clusters), from the page cache. The volumes are sparse image files
// made once by mkntfs and mkfs.fat in $FENNOWAY_BENCH_DIR/free_space (default
// /tmp/fennoway-bench/free_space); "read_MiB" is what one count reads.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench_support.h"
#include "engine/inventory/volume_free_space.h"
#include "platform/byte_source.h"

namespace {

std::string Dir() { return BenchDir() + "/free_space"; }

bool Volumes()
{
    static const bool built = [] {
        const std::string dir = Dir();
        const std::string script = "set -e; export PATH=$PATH:/usr/sbin:/sbin; mkdir -p '" + dir + "'; cd '" + dir +
                                   "'\n"
                                   "if [ ! -f ntfs-1t.img ]; then truncate -s 1T ntfs.tmp;"
                                   " mkntfs -F -Q -q -c 4096 ntfs.tmp >/dev/null 2>&1; mv ntfs.tmp ntfs-1t.img; fi\n"
                                   "if [ ! -f fat32-32g.img ]; then truncate -s 32G fat.tmp;"
                                   " mkfs.fat -F 32 -s 8 fat.tmp >/dev/null; mv fat.tmp fat32-32g.img; fi\n";
        return std::system(script.c_str()) == 0;
    }();
    return built;
}

// Tallies what the count reads.
class CountingSource : public ByteSource {
public:
    explicit CountingSource(ByteSource& inner) : m_inner(inner) {}
    DWORD Read(std::uint64_t offset, std::span<std::uint8_t> out) override
    {
        m_bytes += out.size();
        return m_inner.Read(offset, out);
    }
    std::uint64_t Size() const override { return m_inner.Size(); }
    std::uint64_t m_bytes = 0;

private:
    ByteSource& m_inner;
};

void Count(benchmark::State& state, const char* image, const wchar_t* fileSystem)
{
    if (!Volumes()) {
        state.SkipWithError("the volumes could not be made (mkntfs, mkfs.fat)");
        return;
    }
    DWORD error = 0;
    auto disk = FileByteSource::Open(Dir() + "/" + image, error);
    if (!disk) {
        state.SkipWithError("the volume cannot be opened");
        return;
    }
    VolumeSpace space;
    CountingSource counted(*disk);
    for (auto _ : state) {
        counted.m_bytes = 0;
        if (UnmountedVolumeSpace(counted, 0, disk->Size(), fileSystem, space) != 0) {
            state.SkipWithError("the count failed");
            break;
        }
        benchmark::DoNotOptimize(space.freeBytes);
    }
    state.counters["free_GiB"] = static_cast<double>(space.freeBytes) / (1ull << 30);
    state.counters["read_MiB"] = static_cast<double>(counted.m_bytes) / (1u << 20);
}

}  // namespace

void NtfsBitmap(benchmark::State& state) { Count(state, "ntfs-1t.img", L"NTFS"); }
void Fat32Table(benchmark::State& state) { Count(state, "fat32-32g.img", L"FAT32"); }

BENCHMARK(NtfsBitmap)->Name("free_space/ntfs_1TiB")->Unit(benchmark::kMillisecond);
BENCHMARK(Fat32Table)->Name("free_space/fat32_32GiB")->Unit(benchmark::kMillisecond);
