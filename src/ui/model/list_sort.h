// The file list's sort order and row comparison, and the check-box helpers
// shared by the panes: no toolkit here, so it is tested headless.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One rule of a sort order: a column and its direction, the first rule deciding first.
struct ListSortRule {
    int column = 0;
    bool ascending = true;
};
using ListSortOrder = std::vector<ListSortRule>;

// What a comparison reads of a row.
struct ListSortKey {
    std::wstring name;  // column 0
    std::wstring date;  // column 2
    bool hasEntry = false;
    std::uint64_t size = 0;  // the entry's size
};

// -1, 0, 1: names and dates by UTF-16 code unit (case-sensitive), sizes by
// the 64-bit value, other columns skipped; descending rules negate.
int CompareListRows(const ListSortOrder& order, const ListSortKey& a, const ListSortKey& b);
// A header click: the column becomes the only rule, ascending, or flips when it already was.
ListSortOrder ClickSortColumn(const ListSortOrder& order, int column);

// The kit's three-state check box: 0 -> 1 -> 2 -> 0.
int NextKitCheckState(int state);
// What a user's change of a folder's box applies: checked when it was unchecked, else unchecked.
int TargetCheckState(int oldState);
bool IsValidCheckState(int state);
