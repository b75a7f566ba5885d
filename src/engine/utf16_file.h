// A write-only text file of UTF-16LE code units behind the byte-order mark FF FE.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"

// The system calls through which the file reaches the disk. Tests put
// counting ones here.
struct Utf16FileIo {
    ssize_t (*write)(int fd, const void* data, std::size_t size);
    int (*fdatasync)(int fd);

    static const Utf16FileIo& System();
};

class CUTF16File {
public:
    explicit CUTF16File(const Utf16FileIo& io = Utf16FileIo::System()) : m_io(io) {}
    CUTF16File(const CUTF16File&) = delete;
    CUTF16File& operator=(const CUTF16File&) = delete;
    ~CUTF16File() { Close(); }

    // Creates the file anew (an existing one is truncated). 0 or the failure's code.
    DWORD Open(const std::string& path);
    // Writes the text's UTF-16LE code units, after the byte-order mark when at
    // position 0, with one write call (more only when the kernel takes part of
    // it). Nothing is kept in the program: once this returns, the text is the
    // kernel's and survives a crash of the program. False when the write failed.
    bool WriteText(std::wstring_view text);
    // Forces the written text onto the disk (fdatasync): slow, for callers
    // that must survive a crash of the machine.
    bool Flush();
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

private:
    bool WriteAll(const void* data, std::size_t size);
    Utf16FileIo m_io;
    std::vector<std::uint8_t> m_buffer;
    int m_fd = -1;
    unsigned long long m_position = 0;
};
