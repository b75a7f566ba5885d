#include "platform/byte_source.h"

#include <cerrno>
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
    error = ERROR_SUCCESS;
    return std::unique_ptr<FileByteSource>(new FileByteSource(fd, size, st));
}

FileByteSource::~FileByteSource()
{
    ::close(m_fd);
}

namespace {

DWORD Failed(std::span<std::uint8_t> out, DWORD code)
{
    if (!out.empty())
        std::memset(out.data(), 0, out.size());
    return code;
}

}  // namespace

DWORD ReadAt(int fd, std::uint64_t offset, std::span<std::uint8_t> out)
{
    // Nothing lies past the largest file offset; pread would say EINVAL.
    constexpr auto kMaxOffset = static_cast<std::uint64_t>(INT64_MAX);
    if (offset > kMaxOffset || out.size() > kMaxOffset - offset)
        return Failed(out, ERROR_READ_FAULT);
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Failed(out, Win32FromErrno(errno));
        }
        if (n == 0)
            return Failed(out, ERROR_READ_FAULT);
        done += static_cast<std::size_t>(n);
    }
    return ERROR_SUCCESS;
}

DWORD FileByteSource::Read(std::uint64_t offset, std::span<std::uint8_t> out)
{
    return ReadAt(m_fd, offset, out);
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
