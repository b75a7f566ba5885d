// Text at the edges of the program. Inside, text is std::wstring holding one
// code point per element; a lone UTF-16 surrogate read from a disk stays in it
// as its own value, so converting back gives the same code units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// UTF-16 code units (host order) to a wide string; lossless.
std::wstring WideFromUtf16(std::u16string_view units);
// UTF-16LE bytes to a wide string; a trailing odd byte is ignored.
std::wstring WideFromUtf16LE(std::span<const std::uint8_t> bytes);
// A wide string to UTF-16 code units; lossless for what WideFromUtf16 produced.
std::u16string Utf16FromWide(std::wstring_view text);
// One character's UTF-16 code units, as Utf16FromWide writes them (U+FFFD for
// a value outside Unicode); returns their count, 1 or 2.
inline int Utf16Units(wchar_t ch, char16_t (&units)[2])
{
    const auto cp = static_cast<std::uint32_t>(ch);
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
        units[0] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        units[1] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        return 2;
    }
    units[0] = cp > 0x10FFFF ? u'\xFFFD' : static_cast<char16_t>(cp);
    return 1;
}
// Ordinal comparison of the two texts' UTF-16 code units (-1, 0, 1): a
// character above U+FFFF sorts by its surrogates, below U+E000.
int CompareUtf16(std::wstring_view a, std::wstring_view b);
// A wide string to UTF-16LE bytes.
std::vector<std::uint8_t> Utf16LEFromWide(std::wstring_view text);
// The same, appended to `out`.
void AppendUtf16LE(std::vector<std::uint8_t>& out, std::wstring_view text);

// A wide string to UTF-8 for a Linux path or the terminal. Lone surrogates and
// values outside Unicode become U+FFFD: they cannot be written as UTF-8.
std::string Utf8FromWide(std::wstring_view text);
// The same, appended to `out` (no string of its own).
void AppendUtf8(std::string& out, std::wstring_view text);
// UTF-8 (a Linux path, an argument) to a wide string; invalid sequences become U+FFFD.
std::wstring WideFromUtf8(std::string_view text);

// Appends `value` in decimal, zero-padded to at least `width` digits (a list
// row's size or date, written without a formatter's parsing for each row).
void AppendDecimal(std::wstring& out, std::uint64_t value, int width = 1);

// Unicode simple upper-case mapping of one character, the same whatever locale
// the process runs in.
wchar_t SimpleUpper(wchar_t ch);

inline bool IsSurrogate(wchar_t ch) { return ch >= 0xD800 && ch <= 0xDFFF; }

// White space as the wide-character classification knows it (Unicode spaces
// included), the same whatever locale the process runs in.
bool IsWideSpace(wchar_t ch);

// The text with every lone surrogate (kept from a disk name) replaced by
// U+FFFD, for showing it: a toolkit cannot draw a surrogate on its own.
std::wstring ShownText(std::wstring_view text);
