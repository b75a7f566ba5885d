// A write-only text file of UTF-16LE code units behind the byte-order mark FF FE.
#pragma once

#include <string>
#include <string_view>

#include "platform/win_types.h"

class CUTF16File {
public:
    CUTF16File() = default;
    CUTF16File(const CUTF16File&) = delete;
    CUTF16File& operator=(const CUTF16File&) = delete;
    ~CUTF16File() { Close(); }

    // Creates the file anew (an existing one is truncated). 0 or the failure's code.
    DWORD Open(const std::string& path);
    // Writes the text's UTF-16LE code units, after the byte-order mark when at
    // position 0. False when the write failed.
    bool WriteText(std::wstring_view text);
    bool Flush();
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

private:
    bool WriteAll(const void* data, std::size_t size);
    int m_fd = -1;
    unsigned long long m_position = 0;
};
