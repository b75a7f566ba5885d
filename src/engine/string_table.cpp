/*
 * Looks up program texts by id in one array built from two included entry files.
 */
#include "engine/string_table.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "engine/utilities.h"

namespace {

const StringTableEntry kStrings[] = {
#include "engine/strings_engine.inc"
#include "engine/strings_ui.inc"
};

}  // namespace

std::wstring LoadResString(UINT id)
{
    // Linear search: when an id appears twice, the first entry wins, and those from
    // strings_engine.inc come first.
    auto it = std::find_if(std::begin(kStrings), std::end(kStrings), [id](const StringTableEntry& e) { return e.id == id; });
    if (it == std::end(kStrings))
        return L"???";
    return it->text;
}
