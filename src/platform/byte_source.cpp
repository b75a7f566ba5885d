#include "platform/byte_source.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win_error.h"

namespace {

DWORD Failed(std::span<std::uint8_t> out, DWORD code)
{
    if (!out.empty())
        std::memset(out.data(), 0, out.size());
    return code;
}

// Nothing lies past the largest file offset; pread would say EINVAL.
constexpr auto kMaxOffset = static_cast<std::uint64_t>(INT64_MAX);

// All of `out` from `offset` through the page cache: 0, or the code with
// `out` zero-filled and `failure` the errno (0 for a read past the end).
DWORD ReadAtGivingErrno(int fd, std::uint64_t offset, std::span<std::uint8_t> out, int& failure)
{
    failure = 0;
    if (offset > kMaxOffset || out.size() > kMaxOffset - offset)
        return Failed(out, ERROR_READ_FAULT);
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failure = errno;
            return Failed(out, Win32FromErrno(failure));
        }
        if (n == 0)
            return Failed(out, ERROR_READ_FAULT);
        done += static_cast<std::size_t>(n);
    }
    return ERROR_SUCCESS;
}

// The logical sector of what `fd` reads: the unit an O_DIRECT read must keep to.
std::uint32_t SectorSizeOf(int fd, const struct stat& st)
{
    int logical = 0;
    if (S_ISBLK(st.st_mode) && ::ioctl(fd, BLKSSZGET, &logical) == 0 && logical >= 512 && logical <= (1 << 16) &&
        (logical & (logical - 1)) == 0)
        return static_cast<std::uint32_t>(logical);
    return 512;
}

// The open file of `fd` opened again with O_DIRECT (not a path that may name
// another file by now: what opens must be what `opened` describes); -1 where
// that cannot be had.
int OpenDirect(int fd, const struct stat& opened)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    int direct = ::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECT);
    struct stat st {};
    if (direct >= 0 && (::fstat(direct, &st) != 0 || st.st_dev != opened.st_dev || st.st_ino != opened.st_ino ||
                        st.st_rdev != opened.st_rdev)) {
        ::close(direct);
        direct = -1;
    }
    return direct;
}

struct FreeAligned {
    void operator()(std::uint8_t* p) const { std::free(p); }
};

// Reads of whole sectors around the page cache: through `direct` (O_DIRECT)
// where given, else, and once it refuses a read (EINVAL), through `plain`.
struct SectorReads {
    int plain;
    int direct;
    std::uint64_t sectorSize;
    bool directRefused = false;

    // `length` bytes (whole sectors) at `position` into the aligned `buffer`:
    // 0 with `got` the bytes read (fewer at the end of the file), else the
    // errno of the failure.
    int Read(std::uint64_t position, std::size_t length, std::uint8_t* buffer, std::size_t& got)
    {
        got = 0;
        while (got < length) {
            const bool viaDirect = direct >= 0 && !directRefused;
            ssize_t n = ::pread(viaDirect ? direct : plain, buffer + got, length - got,
                                static_cast<off_t>(position + got));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EINVAL && viaDirect) {
                    directRefused = true;  // the file system took the open but not its reads
                    continue;
                }
                return errno;
            }
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
            if (viaDirect && got % sectorSize != 0)
                break;  // a direct read ends short only at the end of the file
        }
        return 0;
    }

    // All of `out` from `offset`, whole sectors at a time. A read of several
    // sectors that fails (or, with `perSector`, any) is read sector by sector
    // up to the first sector that fails, whose number goes to `bad`; the read
    // then fails with its code. No sector is tried twice.
    DWORD ReadRange(std::uint64_t offset, std::span<std::uint8_t> out, std::uint64_t& bad, bool perSector)
    {
        bad = UINT64_MAX;
        if (out.empty())
            return ERROR_SUCCESS;
        if (offset > kMaxOffset || out.size() > kMaxOffset - offset)
            return Failed(out, ERROR_READ_FAULT);
        const std::uint64_t ss = sectorSize;
        const std::uint64_t end = offset + out.size();
        const std::uint64_t first = offset / ss;
        const std::uint64_t last = (end - 1) / ss;
        // Up to 1 MiB per read, into a buffer aligned as O_DIRECT needs.
        const std::uint64_t perRead = std::max<std::uint64_t>(1, (std::uint64_t(1) << 20) / ss);
        const std::size_t align = std::max<std::size_t>(ss, 4096);
        const std::size_t bytes = static_cast<std::size_t>(std::min(perRead, last - first + 1) * ss);
        std::unique_ptr<std::uint8_t, FreeAligned> buffer(
            static_cast<std::uint8_t*>(std::aligned_alloc(align, (bytes + align - 1) / align * align)));
        if (!buffer)
            return Failed(out, ERROR_NOT_ENOUGH_MEMORY);
        for (std::uint64_t s = first; s <= last; s += perRead) {
            const std::uint64_t n = std::min(perRead, last - s + 1);
            const std::uint64_t start = s * ss;
            std::size_t got = 0;
            if (perSector || n == 1 || Read(start, static_cast<std::size_t>(n * ss), buffer.get(), got) != 0) {
                got = 0;
                for (std::uint64_t k = 0; k < n; ++k) {
                    std::size_t one = 0;
                    if (int failure = Read(start + k * ss, ss, buffer.get() + k * ss, one); failure != 0) {
                        bad = s + k;
                        return Failed(out, Win32FromErrno(failure));
                    }
                    got += one;
                    if (one < ss)
                        break;  // the end of the file
                }
            }
            const std::uint64_t from = std::max(offset, start);
            const std::uint64_t to = std::min(end, start + n * ss);
            if (start + got < to)
                return Failed(out, ERROR_READ_FAULT);  // the source ends first
            std::memcpy(out.data() + (from - offset), buffer.get() + (from - start),
                        static_cast<std::size_t>(to - from));
        }
        return ERROR_SUCCESS;
    }
};

}  // namespace

std::unique_ptr<FileByteSource> FileByteSource::Open(const std::string& path, DWORD& error)
{
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer. It is
    // cleared again below for what is kept.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = Win32FromErrno(errno);
        return nullptr;
    }
    return FromDescriptor(fd, error);
}

std::unique_ptr<FileByteSource> FileByteSource::FromDescriptor(int fd, DWORD& error)
{
    if (fd < 0) {
        error = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = Win32FromErrno(errno);
        ::close(fd);
        return nullptr;
    }
    std::uint64_t size = 0;
    if (S_ISBLK(st.st_mode)) {
        if (::ioctl(fd, BLKGETSIZE64, &size) != 0) {
            error = Win32FromErrno(errno);
            ::close(fd);
            return nullptr;
        }
    } else if (S_ISREG(st.st_mode)) {
        size = static_cast<std::uint64_t>(st.st_size);
    } else {
        error = ERROR_BAD_DEVICE;
        ::close(fd);
        return nullptr;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        error = Win32FromErrno(errno);
        ::close(fd);
        return nullptr;
    }
    error = ERROR_SUCCESS;
    return std::unique_ptr<FileByteSource>(new FileByteSource(fd, size, st, SectorSizeOf(fd, st)));
}

FileByteSource::~FileByteSource()
{
    if (m_directFd >= 0)
        ::close(m_directFd);
    ::close(m_fd);
}

DWORD FileByteSource::Read(std::uint64_t offset, std::span<std::uint8_t> out)
{
    if (!m_bySectors.load(std::memory_order_acquire)) {
        int failure = 0;
        const DWORD code = ReadAtGivingErrno(m_fd, offset, out, failure);
        if (code == ERROR_SUCCESS || failure == 0)
            return code;
        m_bySectors.store(true, std::memory_order_release);
        return ReadBySectors(offset, out, true);
    }
    return ReadBySectors(offset, out, false);
}

DWORD FileByteSource::ReadBySectors(std::uint64_t offset, std::span<std::uint8_t> out, bool knownBad)
{
    if (!out.empty() && offset <= kMaxOffset && out.size() <= kMaxOffset - offset) {
        const DWORD known = KnownUnreadable(offset / m_sectorSize, (offset + out.size() - 1) / m_sectorSize);
        if (known != 0)
            return Failed(out, known);
    }
    SectorReads reads{m_fd, DirectDescriptor(), m_sectorSize};
    std::uint64_t bad = 0;
    const DWORD code = reads.ReadRange(offset, out, bad, knownBad);
    std::lock_guard lock(m_mutex);
    if (reads.directRefused)
        m_directRefused = true;
    if (bad != UINT64_MAX)
        m_unreadable.emplace(bad, code);
    return code;
}

int FileByteSource::DirectDescriptor()
{
    std::lock_guard lock(m_mutex);
    if (!m_directTried) {
        m_directTried = true;
        m_directFd = OpenDirect(m_fd, m_opened);
    }
    return m_directRefused ? -1 : m_directFd;
}

DWORD FileByteSource::KnownUnreadable(std::uint64_t first, std::uint64_t last) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_unreadable.lower_bound(first);
    return it != m_unreadable.end() && it->first <= last ? it->second : DWORD(0);
}

WindowByteSource::WindowByteSource(std::unique_ptr<ByteSource> inner, std::uint64_t start, std::uint64_t length)
    : m_inner(std::move(inner)), m_start(start), m_end(length > UINT64_MAX - start ? UINT64_MAX : start + length)
{
}

DWORD WindowByteSource::Read(std::uint64_t offset, std::span<std::uint8_t> out)
{
    if (offset < m_start || offset > m_end || out.size() > m_end - offset)
        return Failed(out, ERROR_READ_FAULT);
    return m_inner->Read(offset, out);
}

DWORD MemoryByteSource::Read(std::uint64_t offset, std::span<std::uint8_t> out)
{
    if (offset > m_bytes.size() || out.size() > m_bytes.size() - offset)
        return Failed(out, ERROR_READ_FAULT);
    if (!out.empty())
        std::memcpy(out.data(), m_bytes.data() + offset, out.size());
    return ERROR_SUCCESS;
}
