/*
 * Tests the text helpers: UTF-16 to and from wide strings, both as char16_t units and as
 * little-endian bytes, with lone surrogates kept. UTF-8 to and from wide strings, with U+FFFD for
 * anything that cannot be encoded or decoded. Also covered are an upper-case mapping that does not
 * depend on the locale, the wide space test, ShownText's display form, and AppendDecimal's zero
 * padding.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "platform/text.h"

namespace {

// Builds a wide string with one wchar_t per code point, as the tests expect a wide string to hold
// one code point per unit.
std::wstring Wide(std::initializer_list<std::uint32_t> cps)
{
    std::wstring out;
    for (std::uint32_t cp : cps)
        out.push_back(static_cast<wchar_t>(cp));
    return out;
}

}  // namespace

TEST(Utf16, RoundTripKeepsLoneSurrogatesAndAstralCharacters)
{
    const std::u16string cases[] = {
        u"",
        u"plain",
        u"\u00E9\u4E2D",
        std::u16string{0xD83D, 0xDE00},            // one astral character
        std::u16string{u'a', 0xD800, u'b'},        // lone high surrogate
        std::u16string{0xDC00, 0xD800},            // reversed pair: two lone ones
        std::u16string{0xD800, 0xD800, 0xDC00},    // lone high, then a pair
        std::u16string{u'x', 0xD800},              // lone high at the end
    };
    // Each case's UTF-16 units must survive the trip through a wide string exactly, and the byte
    // form must take two bytes per unit.
    for (const std::u16string& units : cases) {
        std::wstring wide = WideFromUtf16(units);
        EXPECT_EQ(Utf16FromWide(wide), units);
        std::vector<std::uint8_t> le = Utf16LEFromWide(wide);
        ASSERT_EQ(le.size(), units.size() * 2);
        EXPECT_EQ(WideFromUtf16LE(le), wide);
    }
    // A valid pair joins into one wide character. In the second case the first high surrogate has
    // no low one after it, so it stays as it is, while the pair after it joins.
    EXPECT_EQ(WideFromUtf16(std::u16string{0xD83D, 0xDE00}), Wide({0x1F600}));
    EXPECT_EQ(WideFromUtf16(std::u16string{0xD800, 0xD800, 0xDC00}), Wide({0xD800, 0x10000}));

    // Bytes pair up low byte first, so seven bytes make three units, and the leftover byte is
    // dropped.
    const std::uint8_t bytes[] = {0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE, 0x7F};  // odd trailing byte ignored
    EXPECT_EQ(WideFromUtf16LE(bytes), Wide({0x41, 0x1F600}));
    EXPECT_EQ(Utf16LEFromWide(Wide({0x1F600})), (std::vector<std::uint8_t>{0x3D, 0xD8, 0x00, 0xDE}));
}

TEST(Utf8, ReplacesWhatCannotBeEncodedOrDecoded)
{
    EXPECT_EQ(Utf8FromWide(Wide({0x41, 0xE9, 0x4E2D, 0x1F600})), "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
    // A lone surrogate and a value above U+10FFFF have no UTF-8 form, and each one becomes the
    // replacement character.
    EXPECT_EQ(Utf8FromWide(Wide({0xD800})), "\xEF\xBF\xBD");
    EXPECT_EQ(Utf8FromWide(Wide({0x110000})), "\xEF\xBF\xBD");

    const struct {
        std::string in;
        std::wstring out;
    } cases[] = {
        {"A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", Wide({0x41, 0xE9, 0x4E2D, 0x1F600})},
        {"\xC0\x80", Wide({0xFFFD})},                  // overlong NUL
        {"\xE0\x80\xAF", Wide({0xFFFD})},              // overlong '/'
        {"\xED\xA0\x80", Wide({0xFFFD})},              // encoded surrogate
        {"\xF4\x90\x80\x80", Wide({0xFFFD})},          // beyond U+10FFFF
        {"\xC3", Wide({0xFFFD})},                      // truncated at the end
        {"\xE4\xB8" "A", Wide({0xFFFD, 0x41})},        // truncated, resynchronised
        {"\x80" "A", Wide({0xFFFD, 0x41})},            // stray continuation byte
        {"\xFF\xFE", Wide({0xFFFD, 0xFFFD})},
        {"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WideFromUtf8(c.in), c.out) << c.in;
}

TEST(SimpleUpper, SameResultWhateverTheProcessLocale)
{
    const std::pair<wchar_t, wchar_t> cases[] = {
        {L'a', L'A'}, {L'z', L'Z'}, {L'i', L'I'}, {L'A', L'A'}, {L'1', L'1'},
        {wchar_t(0xE9), wchar_t(0xC9)},    // e acute
        {wchar_t(0x131), L'I'},            // dotless i
        {wchar_t(0x3B1), wchar_t(0x391)},  // alpha
        {wchar_t(0x44F), wchar_t(0x42F)},  // ya
        {wchar_t(0xDF), wchar_t(0xDF)},    // sharp s has no single upper case
        {wchar_t(0xD800), wchar_t(0xD800)},
    };
    std::string saved = std::setlocale(LC_ALL, nullptr);
    for (const char* name : {"C", "tr_TR.UTF-8", "tr_TR.utf8", "C.UTF-8", "az_AZ.UTF-8"}) {
        // Locales that are not installed are skipped, so on some machines only the C locale is
        // tested.
        if (!std::setlocale(LC_ALL, name))
            continue;  // not installed here
        for (const auto& [in, out] : cases)
            EXPECT_EQ(SimpleUpper(in), out) << name << " U+" << std::hex << static_cast<unsigned>(in);
        EXPECT_TRUE(IsWideSpace(wchar_t(0x3000))) << name;
    }
    // The process locale is restored so that later tests run under the locale they started with.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(IsWideSpace, AsciiAndUnicodeSpaces)
{
    for (wchar_t ch : {L' ', L'\t', L'\n', L'\v', L'\f', L'\r', wchar_t(0x2003), wchar_t(0x3000)})
        EXPECT_TRUE(IsWideSpace(ch)) << static_cast<unsigned>(ch);
    // Neither NUL, a lone surrogate nor an astral character counts as space.
    for (wchar_t ch : {L'a', L'_', L'\0', wchar_t(0xE9), wchar_t(0xD800), wchar_t(0x1F600)})
        EXPECT_FALSE(IsWideSpace(ch)) << static_cast<unsigned>(ch);
}

TEST(ShownText, ReplacesOnlyLoneSurrogates)
{
    // The lone high surrogate before b and the lone low one at the end are replaced; the astral
    // character between them is one valid wide unit and stays.
    const std::wstring name = std::wstring(L"a") + wchar_t(0xD800) + L"b" + wchar_t(0x1F600) + wchar_t(0xDC00);
    EXPECT_EQ(ShownText(name), std::wstring(L"a") + wchar_t(0xFFFD) + L"b" + wchar_t(0x1F600) + wchar_t(0xFFFD));
    EXPECT_EQ(ShownText(L"plain"), L"plain");
}

TEST(AppendDecimal, PadsToTheWidthAndNeverCuts)
{
    struct Case {
        std::uint64_t value;
        int width;
        const wchar_t* text;
    };
    // The width is a minimum: shorter numbers get leading zeros, and longer ones are written in
    // full, up to the largest uint64 value.
    for (const Case& c : {Case{0, 1, L"0"}, Case{0, 4, L"0000"}, Case{7, 2, L"07"}, Case{1601, 4, L"1601"},
                          Case{30828, 4, L"30828"}, Case{123, 2, L"123"},
                          Case{18446744073709551615ull, 1, L"18446744073709551615"}}) {
        // Starting from x checks that AppendDecimal appends to the string rather than replacing
        // it.
        std::wstring out = L"x";
        AppendDecimal(out, c.value, c.width);
        EXPECT_EQ(out, std::wstring(L"x") + c.text) << c.value;
    }
}
