/*
 * Compares file-list rows rule by rule, and maps header clicks and check-box states; plain
 * functions with no shared state.
 */
#include "ui/model/list_sort.h"

#include "platform/text.h"

int CompareListRows(const ListSortOrder& order, const ListSortKey& a, const ListSortKey& b)
{
    for (const ListSortRule& rule : order) {
        int result = 0;
        switch (rule.column) {
        case 0: result = CompareUtf16(a.name, b.name); break;
        case 2: result = CompareUtf16(a.date, b.date); break;
        case 1:
            // Sizes compare only when both rows have an entry; otherwise the rule is skipped and
            // the next rule decides.
            if (!a.hasEntry || !b.hasEntry)
                continue;
            result = a.size > b.size ? 1 : a.size < b.size ? -1 : 0;
            break;
        default: continue;
        }
        if (result != 0)
            return rule.ascending ? result : -result;
    }
    return 0;
}

ListSortOrder ClickSortColumn(const ListSortOrder& order, int column)
{
    // Clicking the first rule's column flips its direction. Any click drops the other rules, so
    // {name ascending, size} clicked on column 0 gives {name descending}.
    if (!order.empty() && order.front().column == column)
        return ListSortOrder{ListSortRule{column, !order.front().ascending}};
    return ListSortOrder{ListSortRule{column, true}};
}

int NextKitCheckState(int state) { return state == 0 ? 1 : state == 1 ? 2 : 0; }

int TargetCheckState(int oldState) { return oldState == 1 || oldState == 2 ? 0 : 1; }

bool IsValidCheckState(int state) { return state >= 0 && state <= 2; }
