// The navigation pane's saved state (row count, page order, page and pane
// flags) in the per-user store, and the default order and visibility.
#include <algorithm>

#include "platform/settings_store.h"
#include "ui/model/nav_state.h"
#include "ui/model/page_navigator.h"

// Each pane takes one byte, 1 when expanded. On reading, any nonzero byte sets kExpanded and zero
// clears it. An archive that has run out returns false and leaves the flags unchanged.
bool CCustomPageNavigator::ITEM_PANE_INFO::Serialize(NavStateArchive& ar)
{
    if (ar.IsStoring()) {
        ar.WriteByte(IsExpanded() ? 1 : 0);
        return true;
    }
    BYTE expanded = 0;
    if (!ar.ReadByte(expanded))
        return false;
    if (expanded)
        m_nFlags |= kExpanded;
    else
        m_nFlags &= static_cast<BYTE>(~kExpanded);
    return true;
}

// A page's record is its visible byte followed by one byte per pane, so the bytes only line up
// when the pages have the same panes as when saved.
bool CCustomPageNavigator::PAGE_ITEM_INFO::SerializeState(NavStateArchive& ar, bool bSetDefault)
{
    if (ar.IsStoring()) {
        ar.WriteByte(IsVisible() ? 1 : 0);
    } else {
        BYTE visible = 0;
        if (!ar.ReadByte(visible))
            return false;
        SetVisible(visible != 0, bSetDefault);
    }
    for (ITEM_PANE_INFO* pane : m_arrPanes) {
        if (!pane->Serialize(ar))
            return false;
    }
    return true;
}

// Three values go under the key: the expanded row count, each page's m_nDefaultPosition in the
// current order, and the page records laid end to end. Storing in SerializeState always returns
// true, so its result is not checked.
bool CCustomPageNavigator::SaveState(const wchar_t* first, const wchar_t* second, const wchar_t* third,
                                     SettingsStore& root)
{
    const std::wstring key = NavStateKeyPath(first, second, third);
    if (!root.CreateKey(key))
        return false;
    if (!root.SetValue(key, kNavValueExpandedCount,
                       SettingValue::Dword(static_cast<DWORD>(CountExpandedItems()))))
        return false;

    const int n = CountItems();
    std::vector<DWORD> order;
    for (int i = 0; i < n; ++i)
        order.push_back(static_cast<DWORD>(GetItem(i)->m_nDefaultPosition));
    if (!root.SetValue(key, kNavValueOrder, SettingValue::Binary(StoreDWordArray(order))))
        return false;

    NavStateArchive properties;
    for (int i = 0; i < n; ++i)
        GetItem(i)->SerializeState(properties, false);
    return root.SetValue(key, kNavValueProperties, SettingValue::Binary(properties.Bytes()));
}

bool CCustomPageNavigator::LoadState(const wchar_t* first, const wchar_t* second, const wchar_t* third,
                                     bool bUpdateDefaults, SettingsStore& root)
{
    const std::wstring key = NavStateKeyPath(first, second, third);
    if (!root.CreateKey(key))
        return false;
    const int n = CountItems();

    auto expandedCount = root.GetValue(key, kNavValueExpandedCount);
    if (!expandedCount || expandedCount->type != SettingType::Dword)
        return false;
    // The rows shown when it was saved: never more than there are pages.
    SetExpandedItemCount(static_cast<int>(std::min<DWORD>(expandedCount->number, static_cast<DWORD>(n))));

    std::vector<std::uint8_t> bytes;
    if (!ReadRegistryBinaryValue(root, key, nullptr, kNavValueOrder, bytes))
        return false;
    std::vector<DWORD> order;
    // A saved order whose length differs from the current page count is rejected. The expanded row
    // count set above stays applied after this or any later failure.
    if (!LoadDWordArray(bytes, order) || order.size() != static_cast<std::size_t>(n))
        return false;
    // Each present index exactly once, or the order is left alone.
    std::vector<bool> seen(static_cast<std::size_t>(n), false);
    for (DWORD value : order) {
        if (value >= static_cast<DWORD>(n) || seen[value])
            return false;
        seen[value] = true;
    }
    // The pages are copied first, so SetItemAt cannot change what order[] indexes. Example: pages
    // A B C with order {2, 0, 1} become C A B.
    std::vector<PAGE_ITEM_INFO*> pages;
    for (int i = 0; i < n; ++i)
        pages.push_back(GetItem(i));
    for (int i = 0; i < n; ++i) {
        PAGE_ITEM_INFO* page = pages[order[static_cast<std::size_t>(i)]];
        // With bUpdateDefaults the loaded slot becomes the page's default position, so ResetItems
        // later restores this order.
        if (bUpdateDefaults)
            page->m_nDefaultPosition = i;
        SetItemAt(i, page);
    }

    if (!ReadRegistryBinaryValue(root, key, nullptr, kNavValueProperties, bytes))
        return false;
    NavStateArchive properties(bytes);
    // A record that runs short stops the loop, and the earlier pages keep the flags they loaded.
    for (int i = 0; i < n; ++i) {
        if (!GetItem(i)->SerializeState(properties, bUpdateDefaults))
            return false;
    }
    return true;
}

bool CCustomPageNavigator::MoveItem(int nFrom, int nTo, bool bSetPosition, bool bRedraw)
{
    const int n = CountItems();
    if (nFrom < 0 || nFrom >= n || nTo < 0 || nTo >= n || nFrom == nTo)
        return false;
    PAGE_ITEM_INFO* page = GetItem(nFrom);
    // The vector offsets are one past nFrom and nTo. Erasing first shifts later entries down, so
    // the page ends at offset nTo + 1 whether it moves up or down.
    m_arrItems.erase(m_arrItems.begin() + nFrom + 1);
    m_arrItems.insert(m_arrItems.begin() + nTo + 1, page);
    if (bSetPosition)
        page->m_nDefaultPosition = nTo;
    UpdateLayout(bRedraw);
    return true;
}

void CCustomPageNavigator::ResetItems(bool bRenumber)
{
    const int n = CountItems();
    // Adjacent swaps from the start until no pair is out of order: pages with
    // equal positions keep their order.
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (int i = 0; i + 1 < n; ++i) {
            if (GetItem(i + 1)->m_nDefaultPosition < GetItem(i)->m_nDefaultPosition) {
                // Each swap restarts the scan from the first pair. MoveItem is told not to redraw,
                // and the single redraw comes from UpdateLayout(true) at the end.
                MoveItem(i, i + 1, false, false);
                swapped = true;
                break;
            }
        }
    }
    if (bRenumber) {
        // Renumbering after the sort turns positions such as 3, 7, 9 into 0, 1, 2.
        for (int i = 0; i < n; ++i)
            GetItem(i)->m_nDefaultPosition = i;
    }
    for (int i = 0; i < n; ++i) {
        PAGE_ITEM_INFO* page = GetItem(i);
        // Only pages whose visibility differs from m_bVisibleByDefault are touched, and bRenumber
        // is passed on to SetVisible.
        if (page->IsVisible() != page->m_bVisibleByDefault)
            page->SetVisible(page->m_bVisibleByDefault, bRenumber);
    }
    UpdateLayout(true);
}
