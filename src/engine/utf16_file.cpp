/*
 * Writes text to a newly created file as UTF-16LE, going through a replaceable pair of write and
 * fdatasync functions. m_position counts the bytes written since Open, and while it is 0 the
 * byte-order mark is written ahead of the text.
 */
#include "engine/utf16_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/text.h"
#include "platform/win_error.h"

const Utf16FileIo& Utf16FileIo::System()
{
    static const Utf16FileIo io{::write, ::fdatasync};
    return io;
}

DWORD CUTF16File::Open(const std::string& path)
{
    // Closing first keeps a reused object from keeping its earlier descriptor open. After a failed
    // open, m_fd stays -1 and later writes return false.
    Close();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return Win32FromErrno(errno);
    m_fd = fd;
    // Resetting the position makes the next WriteText put the mark at the start of the new file.
    m_position = 0;
    return ERROR_SUCCESS;
}

bool CUTF16File::WriteAll(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Loops because write may take only part of the buffer, and retries calls cut short by a
    // signal (EINTR).
    while (size > 0) {
        ssize_t n = m_io.write(m_fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
        // The position grows with each partial write, so after a failure partway the mark is not
        // written again by the next call.
        m_position += static_cast<unsigned long long>(n);
    }
    return true;
}

bool CUTF16File::WriteText(std::wstring_view text)
{
    if (m_fd < 0)
        return false;
    // One buffer for the whole text (and the mark), kept for the next call.
    m_buffer.clear();
    if (m_position == 0)
        m_buffer = {0xFF, 0xFE};
    AppendUtf16LE(m_buffer, text);
    return WriteAll(m_buffer.data(), m_buffer.size());
}

bool CUTF16File::Flush()
{
    return m_fd >= 0 && m_io.fdatasync(m_fd) == 0;
}

void CUTF16File::Close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        // Reset so that the destructor's Close, or a second Close, does nothing.
        m_fd = -1;
    }
}
