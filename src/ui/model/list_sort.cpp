#include "ui/model/list_sort.h"

namespace {

int Sign(int value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

// Ordinal: UTF-16 code units, so 'Z' (0x5A) sorts before 'a' (0x61).
int CompareOrdinal(const std::wstring& a, const std::wstring& b)
{
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned ca = static_cast<unsigned>(a[i]) & 0xFFFF;
        const unsigned cb = static_cast<unsigned>(b[i]) & 0xFFFF;
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return Sign(static_cast<int>(a.size() > b.size()) - static_cast<int>(a.size() < b.size()));
}

}  // namespace

int CompareListRows(const ListSortOrder& order, const ListSortKey& a, const ListSortKey& b)
{
    for (const ListSortRule& rule : order) {
        int result = 0;
        switch (rule.column) {
        case 0: result = CompareOrdinal(a.name, b.name); break;
        case 2: result = CompareOrdinal(a.date, b.date); break;
        case 1:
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
    if (!order.empty() && order.front().column == column)
        return ListSortOrder{ListSortRule{column, !order.front().ascending}};
    return ListSortOrder{ListSortRule{column, true}};
}

int NextKitCheckState(int state) { return state == 0 ? 1 : state == 1 ? 2 : 0; }

int TargetCheckState(int oldState) { return oldState == 1 || oldState == 2 ? 0 : 1; }

bool IsValidCheckState(int state) { return state >= 0 && state <= 2; }
