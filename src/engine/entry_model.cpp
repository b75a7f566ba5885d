#include "engine/entry_model.h"

#include "platform/text.h"

std::wstring TrimmedFolderName(const std::wstring& name)
{
    std::size_t first = 0, last = name.size();
    while (first < last && IsWideSpace(name[first]))
        ++first;
    while (last > first && IsWideSpace(name[last - 1]))
        --last;
    return name.substr(first, last - first);
}
