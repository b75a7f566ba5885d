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
    // The device's logical sector: the unit an O_DIRECT read must keep to.
    std::uint32_t sectorSize = 512;
    int logical = 0;
    if (S_ISBLK(st.st_mode) && ::ioctl(fd, BLKSSZGET, &logical) == 0 && logical >= 512 && logical <= (1 << 16) &&
        (logical & (logical - 1)) == 0)
        sectorSize = static_cast<std::uint32_t>(logical);
    error = ERROR_SUCCESS;
    return std::unique_ptr<FileByteSource>(new FileByteSource(fd, size, st, sectorSize));
}

FileByteSource::~FileByteSource()
{
    if (m_directFd >= 0)
        ::close(m_directFd);
    ::close(m_fd);
}

namespace {

DWORD Failed(std::span<std::uint8_t> out, DWORD code)
{
    if (!out.empty())
        std::memset(out.data(), 0, out.size());
    return code;
}

// Nothing lies past the largest file offset; pread would say EINVAL.
constexpr auto kMaxOffset = static_cast<std::uint64_t>(INT64_MAX);

// ReadAt, also giving the errno of a failed read (0 for a read past the end).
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

struct FreeAligned {
    void operator()(std::uint8_t* p) const { std::free(p); }
};

}  // namespace

DWORD ReadAt(int fd, std::uint64_t offset, std::span<std::uint8_t> out)
{
    int failure = 0;
    return ReadAtGivingErrno(fd, offset, out, failure);
}

DWORD FileByteSource::Read(std::uint64_t offset, std::span<std::uint8_t> out)
{
    if (!m_bySectors.load(std::memory_order_acquire)) {
        int failure = 0;
        const DWORD code = ReadAtGivingErrno(m_fd, offset, out, failure);
        if (code == ERROR_SUCCESS || failure == 0)
            return code;
        m_bySectors.store(true, std::memory_order_release);
    }
    return ReadBySectors(offset, out);
}

DWORD FileByteSource::ReadBySectors(std::uint64_t offset, std::span<std::uint8_t> out)
{
    if (out.empty())
        return ERROR_SUCCESS;
    if (offset > kMaxOffset || out.size() > kMaxOffset - offset)
        return Failed(out, ERROR_READ_FAULT);
    const std::uint64_t ss = m_sectorSize;
    const std::uint64_t end = offset + out.size();
    const std::uint64_t first = offset / ss;
    const std::uint64_t last = (end - 1) / ss;
    if (DWORD code = KnownUnreadable(first, last); code != 0)
        return Failed(out, code);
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
        if (ReadAligned(start, static_cast<std::size_t>(n * ss), buffer.get(), got) != 0) {
            // Sector by sector up to the first that fails: that one is
            // remembered, and the read fails with its code.
            got = 0;
            for (std::uint64_t k = 0; k < n; ++k) {
                std::size_t one = 0;
                if (int failure = ReadAligned(start + k * ss, ss, buffer.get() + k * ss, one); failure != 0) {
                    const DWORD code = Win32FromErrno(failure);
                    Remember(s + k, code);
                    return Failed(out, code);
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
        std::memcpy(out.data() + (from - offset), buffer.get() + (from - start), static_cast<std::size_t>(to - from));
    }
    return ERROR_SUCCESS;
}

int FileByteSource::ReadAligned(std::uint64_t position, std::size_t length, std::uint8_t* buffer, std::size_t& got)
{
    int fd = DirectDescriptor();
    got = 0;
    while (got < length) {
        ssize_t n = ::pread(fd >= 0 ? fd : m_fd, buffer + got, length - got, static_cast<off_t>(position + got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int failure = errno;
            // The file system took the O_DIRECT open but refuses its reads:
            // plain reads from now on.
            if (failure == EINVAL && fd >= 0) {
                std::lock_guard lock(m_mutex);
                m_directRefused = true;
                fd = -1;
                continue;
            }
            return failure;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
        if (fd >= 0 && got % m_sectorSize != 0)
            break;  // a direct read ends short only at the end of the file
    }
    return 0;
}

int FileByteSource::DirectDescriptor()
{
    std::lock_guard lock(m_mutex);
    if (!m_directTried) {
        m_directTried = true;
        // The same open file reopened, not a path that may name another by now;
        // what opens must be what was opened.
        const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
        int fd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECT);
        struct stat st {};
        if (fd >= 0 && (::fstat(fd, &st) != 0 || st.st_dev != m_opened.st_dev || st.st_ino != m_opened.st_ino ||
                        st.st_rdev != m_opened.st_rdev)) {
            ::close(fd);
            fd = -1;
        }
        m_directFd = fd;
    }
    return m_directRefused ? -1 : m_directFd;
}

void FileByteSource::Remember(std::uint64_t sector, DWORD code)
{
    std::lock_guard lock(m_mutex);
    m_unreadable.emplace(sector, code);
}

DWORD FileByteSource::KnownUnreadable(std::uint64_t first, std::uint64_t last) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_unreadable.lower_bound(first);
    return it != m_unreadable.end() && it->first <= last ? it->second : DWORD(0);
}

std::map<std::uint64_t, DWORD> FileByteSource::UnreadableSectors() const
{
    std::lock_guard lock(m_mutex);
    return m_unreadable;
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
