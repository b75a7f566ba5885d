/*
 * Writes the scanner's results as UTF-8, escaping names taken from disk so that they cannot break
 * a line or a path. AppendEscapedComponent is the core, and both JoinComponents and
 * ScanOutput::Escaped build on it. ScanOutput collects standard output in m_buffer, and Flush
 * hands that buffer to an unbuffered stream in one write. Error flushes before it writes to
 * standard error, so the two streams keep their order. After the first failed write the error is
 * kept and every later buffer is dropped unwritten.
 */
#include "tools/scan_output.h"

#include <cerrno>
#include <charconv>

#include "platform/text.h"

namespace {

bool NeedsHexEscape(wchar_t ch)
{
    // Both path separators, the C0 controls, DEL and the C1 controls; every value matched is below
    // 0xA0, so two hex digits always hold it.
    return ch == L'/' || ch == L'\\' || ch < 0x20 || ch == 0x7F || (ch >= 0x80 && ch <= 0x9F);
}

constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

void AppendEscapedComponent(std::string& out, std::wstring_view name)
{
    std::size_t run = 0;  // start of the characters that convert as they stand
    for (std::size_t i = 0; i < name.size(); ++i) {
        const wchar_t ch = name[i];
        const bool hex = NeedsHexEscape(ch);
        if (!hex && !IsSurrogate(ch))
            continue;
        AppendUtf8(out, name.substr(run, i - run));
        run = i + 1;
        const auto value = static_cast<unsigned>(ch);
        if (hex) {
            const char escape[] = {'\\', 'x', kHex[(value >> 4) & 0xF], kHex[value & 0xF]};
            out.append(escape, sizeof escape);
        } else {
            const char escape[] = {'\\', 'u', '{', kHex[(value >> 12) & 0xF], kHex[(value >> 8) & 0xF],
                                   kHex[(value >> 4) & 0xF], kHex[value & 0xF], '}'};
            out.append(escape, sizeof escape);
        }
    }
    AppendUtf8(out, name.substr(run));
}

std::string EscapeComponent(const std::wstring& name)
{
    std::string out;
    AppendEscapedComponent(out, name);
    return out;
}

std::string JoinComponents(const std::vector<std::wstring>& components)
{
    std::string out;
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i > 0)
            out += '/';
        AppendEscapedComponent(out, components[i]);
    }
    return out;
}

// Strips any mix of trailing breaks: "x\r\n\n" becomes "x".
std::string_view WithoutLineEnd(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

ScanOutput::ScanOutput(std::FILE* out, std::FILE* err) : m_out(out), m_err(err)
{
    // The buffer here is the only one: each Flush is then one write. It
    // allocates nothing yet, so that even a run out of memory at its start
    // can still say so.
    std::setvbuf(m_out, nullptr, _IONBF, 0);
}

ScanOutput::~ScanOutput()
{
    Flush();
}

ScanOutput& ScanOutput::Wide(std::wstring_view text)
{
    AppendUtf8(m_buffer, text);
    return *this;
}

void AppendNumber(std::string& out, std::uint64_t value)
{
    // Twenty digits is the longest a 64-bit value can need.
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    (void)ec;  // 24 characters hold every 64-bit value
    out.append(digits, end);
}

ScanOutput& ScanOutput::Number(std::uint64_t value)
{
    AppendNumber(m_buffer, value);
    return *this;
}

// errno is cleared so that a failure which sets none is still recorded, as EIO. The buffer is
// cleared even after a failure, so it cannot grow without bound.
void ScanOutput::Flush()
{
    if (!m_buffer.empty() && m_writeError == 0) {
        errno = 0;
        if (std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_out) != m_buffer.size() || std::fflush(m_out) != 0)
            m_writeError = errno != 0 ? errno : EIO;
    }
    m_buffer.clear();
}

// Goes to standard error whether or not standard output has failed, always followed by exactly one
// "\n".
void ScanOutput::Error(std::string_view text)
{
    Flush();
    text = WithoutLineEnd(text);
    std::fwrite(text.data(), 1, text.size(), m_err);
    std::fputc('\n', m_err);
    std::fflush(m_err);
}
