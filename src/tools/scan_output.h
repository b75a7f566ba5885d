// How fennoway-scan writes what it found: one line per entry, paths made of
// the names on the disk with every character that could break a line, a
// field or a path written as an escape, all through one buffered stream.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// One name as UTF-8: '/', '\', tab, newline and other control characters as
// \xHH, a lone surrogate as \u{XXXX}.
std::string EscapeComponent(const std::wstring& name);
// The same, appended to `out`.
void AppendEscapedComponent(std::string& out, std::wstring_view name);
// Escaped components joined by '/'.
std::string JoinComponents(const std::vector<std::wstring>& components);

// `text` without the line break(s) at its end ("\r\n" ends the engine's code texts).
std::string_view WithoutLineEnd(std::string_view text);

// `value` in decimal.
void AppendNumber(std::string& out, std::uint64_t value);

// Standard output gathered in one buffer and handed over in large writes;
// messages for standard error go through Error, which first writes out what
// is buffered so that the two keep their order on a terminal. The first write
// to standard output that fails is kept (WriteError), and nothing is written
// there after it.
class ScanOutput {
public:
    static constexpr std::size_t kFlushAt = 64 * 1024;

    ScanOutput(std::FILE* out, std::FILE* err);
    ~ScanOutput();
    ScanOutput(const ScanOutput&) = delete;
    ScanOutput& operator=(const ScanOutput&) = delete;

    ScanOutput& Text(std::string_view text)
    {
        m_buffer.append(text);
        return *this;
    }
    ScanOutput& Char(char ch)
    {
        m_buffer.push_back(ch);
        return *this;
    }
    // As UTF-8, unescaped.
    ScanOutput& Wide(std::wstring_view text);
    // A name, escaped as EscapeComponent does.
    ScanOutput& Escaped(std::wstring_view name)
    {
        AppendEscapedComponent(m_buffer, name);
        return *this;
    }
    ScanOutput& Number(std::uint64_t value);
    // Whatever `append(std::string&)` appends to the buffer.
    template <class Appender>
    ScanOutput& Append(Appender append)
    {
        append(m_buffer);
        return *this;
    }
    // Ends the line; writes the buffer out once it is large.
    void EndLine()
    {
        m_buffer.push_back('\n');
        if (m_buffer.size() >= kFlushAt)
            Flush();
    }
    // Writes out what is buffered (drops it after a failed write).
    void Flush();
    // The errno of the write to standard output that failed; 0 while none did.
    int WriteError() const { return m_writeError; }
    // One line on standard error, after everything written so far; a line
    // break at the end of `text` is replaced by a single "\n".
    void Error(std::string_view text);

private:
    std::FILE* m_out;
    std::FILE* m_err;
    std::string m_buffer;
    int m_writeError = 0;
};
