/*
 * Tests string and size helpers: the global extension filter, which starts empty and accepts any
 * name; case-blind suffix matching of an ExtensionFilter; whole-name wildcard matching with * and
 * ?; the over-4-GiB check on a size split into halves; and lookup of resource strings by id.
 */
#include <gtest/gtest.h>

#include "engine/globals.h"
#include "engine/string_table.h"
#include "engine/utilities.h"

TEST(ExtensionFilter, EmptyFilterAcceptsEveryName)
{
    // The global filter must still be empty here for the accept-all case to hold.
    EXPECT_TRUE(g_ExtensionFilter.m_lstExtensions.empty());
    for (const wchar_t* name : {L"", L"a", L"photo.jpg", L".hidden"})
        EXPECT_TRUE(g_ExtensionFilter.Match(name)) << name;
}

TEST(ExtensionFilter, MatchesTheEndOfTheNameWithoutCase)
{
    ExtensionFilter filter;
    filter.Add(L"jpg");
    // An entry with a dot matches as one suffix: b.tar.gz matches, b.gz does not.
    filter.Add(L"Tar.GZ");
    const struct {
        const wchar_t* name;
        BOOL match;
    } cases[] = {
        {L"a.JPG", TRUE}, {L"photo.jpg", TRUE}, {L"x.y.Jpg", TRUE},
        {L".jpg", FALSE},  // not strictly shorter than the name
        {L"jpg", FALSE}, {L"a.jpeg", FALSE}, {L"ajpg", FALSE}, {L"", FALSE},
        {L"b.tar.gz", TRUE}, {L"b.gz", FALSE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(filter.Match(c.name), c.match) << c.name;
}

TEST(MatchWildcard, WholeNameMatchesWithoutCase)
{
    const struct {
        const wchar_t* name;
        const wchar_t* pattern;
        bool match;
    } cases[] = {
        {L"anything", L"*", true},
        {L"", L"*", true},
        {L"", L"?", false},
        {L"ABC", L"a?c", true},
        {L"abcd", L"a?c", false},
        {L"notes.TXT", L"*.txt", true},
        {L".txt", L"*.txt", true},
        {L"notes.txt.bak", L"*.txt", false},
        {L"aXbYc", L"a*b*c", true},
        {L"abc", L"a*b*c", true},
        {L"", L"", true},
        {L"a", L"", false},
        {L"abc", L"ab", false},   // no implicit trailing star
        {L"xabc", L"abc", false},  // not a search inside the name
        {L"abc", L"**a**", true},
        {L"bcd", L"**a**", false},
        {L"bca", L"**a", true},
        {L"mississippi", L"m*iss*ppi", true},
        {L"mississippi", L"m*iss*x", false},
        {L"aab", L"*ab", true},
        {L"ab", L"a*?", true},
        {L"a", L"a*?", false},
        {L"\x00E9T\x00C9", L"\x00C9t\x00E9", true},  // non-ASCII letters fold too
        {L"file?.txt", L"file?.txt", true},
    };
    // A pattern must cover the whole name: ? takes exactly one character and * any run, even none,
    // so abc matches a*b*c.
    for (const auto& c : cases)
        EXPECT_EQ(MatchWildcard(c.name, c.pattern), c.match) << "'" << c.name << "' ~ '" << c.pattern << "'";
    // A null name or pattern never matches, even against a lone star.
    EXPECT_FALSE(MatchWildcard(nullptr, L"*"));
    EXPECT_FALSE(MatchWildcard(L"a", nullptr));
}

TEST(MatchWildcard, ManyStarsAgainstALongNameFinish)
{
    // Two hundred a's and no b give each of the eight stars many places to try; the call must
    // still return, false here and true once a b ends the name.
    std::wstring name(200, L'a');
    EXPECT_FALSE(MatchWildcard(name.c_str(), L"*a*a*a*a*a*a*a*a*b"));
    name += L'b';
    EXPECT_TRUE(MatchWildcard(name.c_str(), L"*a*a*a*a*a*a*a*a*b"));
}

TEST(IsSizeOver4GiB, AnyHighHalfButZeroIsOver)
{
    const struct {
        DWORD low;
        LONG high;
        BOOL over;
    } cases[] = {
        {0, 0, FALSE},
        {0xFFFFFFFFu, 0, FALSE},
        {0, 1, TRUE},
        {0x12345678u, 0x7FFFFFFF, TRUE},
        // A negative high half is a size of 2^63 bytes or more (or a corrupt
        // one): over, so no caller works on with its low half.
        {0, -1, TRUE},
        {0x100u, LONG(0x80000000u), TRUE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSizeOver4GiB(c.low, c.high), c.over) << c.low << " " << c.high;
}

TEST(LoadResString, KnownIdsAndUnknownOnes)
{
    EXPECT_EQ(LoadResString(IDS_ROOT_NOT_ACCESSIBLE), L"The Root Directory is not accessible!");
    EXPECT_EQ(LoadResString(IDS_UNRECOVERABLE_NAME), L"Unrecoverable Name #%d");
    // An id with no string gives three question marks, not an empty string.
    EXPECT_EQ(LoadResString(0), L"???");
    EXPECT_EQ(LoadResString(0xFFFFFFFFu), L"???");
}
