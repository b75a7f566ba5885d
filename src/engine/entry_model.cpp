/*
 * Formats parts of list rows: trims folder names used as path components and writes zero-padded
 * dates and times.
 */
#include "engine/entry_model.h"

#include "platform/text.h"

std::wstring TrimmedFolderName(const std::wstring& name)
{
    std::size_t first = 0, last = name.size();
    while (first < last && IsWideSpace(name[first]))
        ++first;
    // Stops at first, so a name of only white space gives an empty string: "  " yields "".
    while (last > first && IsWideSpace(name[last - 1]))
        --last;
    return name.substr(first, last - first);
}

void AppendRowDate(std::wstring& out, unsigned year, unsigned month, unsigned day)
{
    AppendDecimal(out, year, 4);
    out += L'-';
    AppendDecimal(out, month, 2);
    out += L'-';
    AppendDecimal(out, day, 2);
}

void AppendRowTime(std::wstring& out, unsigned hour, unsigned minute)
{
    out += L"  ";
    AppendDecimal(out, hour, 2);
    out += L':';
    AppendDecimal(out, minute, 2);
}
