/*
 * Holds name helpers: a case-insensitive extension test, a '?'/'*' wildcard matcher, and a 64-bit
 * size test.
 */
#include "engine/utilities.h"

#include "platform/text.h"

namespace {

// Folds only ASCII a-z, which is enough for the extension comparison.
wchar_t AsciiUpper(wchar_t c)
{
    return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c;
}

}  // namespace

BOOL ExtensionFilter::Match(const std::wstring& name) const
{
    if (m_lstExtensions.empty())
        return TRUE;
    for (const std::wstring& extension : m_lstExtensions) {
        std::wstring dotted = L"." + extension;
        // At least one character must come before the dot, so ".txt" does not match "txt". For
        // "a.TXT", offset 1 compares ".TXT" with ".txt" folded, and they match.
        if (dotted.size() >= name.size())
            continue;
        std::size_t offset = name.size() - dotted.size();
        bool equal = true;
        for (std::size_t i = 0; i < dotted.size() && equal; ++i)
            equal = AsciiUpper(name[offset + i]) == AsciiUpper(dotted[i]);
        if (equal)
            return TRUE;
    }
    return FALSE;
}

bool MatchWildcard(const wchar_t* name, const wchar_t* pattern)
{
    if (!name || !pattern)
        return false;
    const wchar_t* n = name;
    const wchar_t* p = pattern;
    const wchar_t* starP = nullptr;  // pattern just after the most recent star
    const wchar_t* starN = nullptr;  // name position that star was last tried to end at
    while (*n) {
        if (*p == L'*') {
            while (*p == L'*')
                ++p;
            if (!*p)
                return true;
            starP = p;
            starN = n;
        } else if (*p && (*p == L'?' || SimpleUpper(*p) == SimpleUpper(*n))) {
            ++p;
            ++n;
        } else if (starP) {
            // Let the star swallow one more character and retry from there.
            p = starP;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest of the name.
    while (*p == L'*')
        ++p;
    return *p == 0;
}

BOOL IsSizeOver4GiB(DWORD low, LONG high)
{
    (void)low;
    return high != 0 ? TRUE : FALSE;
}
