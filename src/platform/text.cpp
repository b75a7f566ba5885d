/*
 * Converts text between the program's wide strings, UTF-16 code units, UTF-16LE bytes and UTF-8,
 * and gives locale-independent upper-casing, space tests and decimal output. The UTF-16 paths keep
 * a lone surrogate as its own value both ways, while UTF-8 output and input put U+FFFD where no
 * valid form exists. SimpleUpper and IsWideSpace share one C.UTF-8 locale made on first use.
 */
#include "platform/text.h"

#include <locale.h>
#include <wctype.h>

std::wstring WideFromUtf16(std::u16string_view units)
{
    std::wstring out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char16_t u = units[i];
        // A high surrogate followed by a low one combines: D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600; a surrogate without its partner is kept as its own value.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size()) {
            char16_t v = units[i + 1];
            if (v >= 0xDC00 && v <= 0xDFFF) {
                out.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00)));
                ++i;
                continue;
            }
        }
        out.push_back(static_cast<wchar_t>(u));
    }
    return out;
}

std::wstring WideFromUtf16LE(std::span<const std::uint8_t> bytes)
{
    // Halving the size drops an odd last byte; the low byte comes first, so 41 00 gives U+0041.
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return WideFromUtf16(units);
}

std::u16string Utf16FromWide(std::wstring_view text)
{
    std::u16string out;
    out.reserve(text.size());
    // Each character gives one or two units through Utf16Units, so a lone surrogate kept by
    // WideFromUtf16 comes back as the same unit.
    for (wchar_t wc : text) {
        char16_t units[2];
        out.append(units, static_cast<std::size_t>(Utf16Units(wc, units)));
    }
    return out;
}

namespace {

// Walks a text's UTF-16 code units.
class Utf16Cursor {
public:
    explicit Utf16Cursor(std::wstring_view text) : m_text(text) {}
    // Hands out the buffered units of the current character before converting the next one, so a
    // character above U+FFFF yields its two surrogates in turn.
    bool Next(char16_t& unit)
    {
        if (m_next == m_count) {
            if (m_at == m_text.size())
                return false;
            m_count = Utf16Units(m_text[m_at++], m_units);
            m_next = 0;
        }
        unit = m_units[m_next++];
        return true;
    }

private:
    std::wstring_view m_text;
    std::size_t m_at = 0;
    char16_t m_units[2] = {};
    int m_count = 0, m_next = 0;
};

}  // namespace

int CompareUtf16(std::wstring_view a, std::wstring_view b)
{
    // Equal characters give equal units.
    std::size_t same = 0;
    // Skipping the shared prefix by whole characters is exact because equal characters encode to
    // equal units; only the rest goes through the cursors.
    while (same < a.size() && same < b.size() && a[same] == b[same])
        ++same;
    Utf16Cursor ca(a.substr(same)), cb(b.substr(same));
    for (;;) {
        char16_t ua = 0, ub = 0;
        const bool moreA = ca.Next(ua), moreB = cb.Next(ub);
        // A text that is a prefix of the other sorts first; both ending together means equal.
        if (!moreA || !moreB)
            return moreA ? 1 : moreB ? -1 : 0;
        if (ua != ub)
            return ua < ub ? -1 : 1;
    }
}

void AppendUtf16LE(std::vector<std::uint8_t>& out, std::wstring_view text)
{
    for (char16_t unit : Utf16FromWide(text)) {
        // Low byte first: U+20AC gives AC 20.
        out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
}

std::vector<std::uint8_t> Utf16LEFromWide(std::wstring_view text)
{
    std::vector<std::uint8_t> out;
    out.reserve(text.size() * 2);
    AppendUtf16LE(out, text);
    return out;
}

std::string Utf8FromWide(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    AppendUtf8(out, text);
    return out;
}

void AppendUtf8(std::string& out, std::wstring_view text)
{
    // Written through a pointer into room for the longest encoding, then cut
    // to what was written: a listing converts every name and date it prints.
    const std::size_t start = out.size();
    out.resize(start + 4 * text.size());
    char* p = out.data() + start;
    for (wchar_t wc : text) {
        auto cp = static_cast<std::uint32_t>(wc);
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            cp = 0xFFFD;
        // E.g. U+00E9 is below 0x800 and takes two bytes: 0xC0 | 0x03 and 0x80 | 0x29 give C3 A9.
        if (cp < 0x80) {
            *p++ = static_cast<char>(cp);
        } else if (cp < 0x800) {
            *p++ = static_cast<char>(0xC0 | (cp >> 6));
            *p++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *p++ = static_cast<char>(0xE0 | (cp >> 12));
            *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            *p++ = static_cast<char>(0xF0 | (cp >> 18));
            *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    // The length is counted from the buffer's start, so what `out` held before the call stays in
    // front.
    out.resize(static_cast<std::size_t>(p - out.data()));
}

std::wstring WideFromUtf8(std::string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        auto b0 = static_cast<unsigned char>(text[i]);
        std::uint32_t cp;
        std::size_t len;
        std::uint32_t min;
        // The lead byte fixes the length and the smallest code point that length may encode; a
        // stray continuation byte or a lead of 0xF8 and above gives one U+FFFD and moves one byte
        // on.
        if (b0 < 0x80) { out.push_back(b0); ++i; continue; }
        else if ((b0 & 0xE0) == 0xC0) { cp = b0 & 0x1F; len = 2; min = 0x80; }
        else if ((b0 & 0xF0) == 0xE0) { cp = b0 & 0x0F; len = 3; min = 0x800; }
        else if ((b0 & 0xF8) == 0xF0) { cp = b0 & 0x07; len = 4; min = 0x10000; }
        else { out.push_back(0xFFFD); ++i; continue; }
        std::size_t k = 1;
        // Stops at the text's end or at a byte that is not 10xxxxxx; k then counts the bytes
        // taken.
        for (; k < len && i + k < n; ++k) {
            auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80)
                break;
            cp = (cp << 6) | (b & 0x3F);
        }
        // An overlong form fails the min check: C0 80 decodes to 0, below 0x80, and gives one
        // U+FFFD for both bytes.
        if (k < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(0xFFFD);
            i += k;  // resynchronise at the first byte that did not continue the sequence
            continue;
        }
        out.push_back(static_cast<wchar_t>(cp));
        i += len;
    }
    return out;
}

namespace {

// C.UTF-8 carries glibc's Unicode case tables; the process locale is left alone.
locale_t CaseLocale()
{
    // Made once, on first use; when newlocale fails it stays null and callers then leave the
    // character unchanged or not a space.
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        return l;
    }();
    return loc;
}

}  // namespace

wchar_t SimpleUpper(wchar_t ch)
{
    // ASCII is mapped without the locale, and a surrogate is returned unchanged rather than passed
    // to towupper_l.
    if (ch < 0x80)
        return (ch >= L'a' && ch <= L'z') ? static_cast<wchar_t>(ch - 32) : ch;
    if (IsSurrogate(ch))
        return ch;
    locale_t loc = CaseLocale();
    if (loc == static_cast<locale_t>(0))
        return ch;
    return static_cast<wchar_t>(towupper_l(static_cast<wint_t>(ch), loc));
}

bool IsWideSpace(wchar_t ch)
{
    // Space and tab through carriage return (9 to 13) are answered without the locale; any other
    // ASCII character is not white space.
    if (ch == L' ' || (ch >= L'\t' && ch <= L'\r'))
        return true;
    if (ch < 0x80 || IsSurrogate(ch))
        return false;
    locale_t loc = CaseLocale();
    return loc != static_cast<locale_t>(0) && iswspace_l(static_cast<wint_t>(ch), loc);
}

void AppendDecimal(std::wstring& out, std::uint64_t value, int width)
{
    // Twenty places hold the largest 64-bit value; digits come least significant first and are
    // written back in reverse, so 7 with width 3 gives "007".
    wchar_t digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int pad = count; pad < width; ++pad)
        out += L'0';
    while (count > 0)
        out += digits[--count];
}

std::wstring ShownText(std::wstring_view text)
{
    std::wstring out(text);
    for (wchar_t& ch : out) {
        if (IsSurrogate(ch))
            ch = 0xFFFD;
    }
    return out;
}
