/*
 * A navigation pane control: an ordered list of pages, each owning panes that wrap child windows,
 * drawn as expanded rows above a bottom bar of icon buttons ending in a configure button. Once
 * EnsureConfigItem has run, m_arrItems holds the configure item at raw position 0 and the pages
 * after it, so page index k is raw position k+1, and callers must keep the two numberings apart.
 * Many mutators end in UpdateLayout, which recomputes every rectangle in RecalcLayout and then
 * moves the selected page's pane windows. Selection changes go through SetSelection, which asks
 * the notify window first and lets it veto.
 */
#include "ui/model/page_navigator.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "engine/utilities.h"
#include "platform/windows.h"
#include "ui/model/registered_message.h"
#include "ui/ui_strings.h"

// SetSelection sends this message once before and once after each change, with a
// SELECTION_NOTIFICATION pointer in wParam.
const UINT CCustomPageNavigator::g_nMsgSelectionNotification =
    RegisterWindowMessage(L"CCustomPageNavigator::g_nMsgSelectionNotification");

// ---------------------------------------------------------------- panes

CCustomPageNavigator::ITEM_PANE_INFO::ITEM_PANE_INFO(CCustomPageNavigator* owner, PaneWindow window,
                                                     std::wstring caption, int height)
    : m_hWnd(window), m_strCaption(std::move(caption)), m_nHeight(height), m_pOwner(owner)
{
}

bool CCustomPageNavigator::ITEM_PANE_INFO::Expand(int nAction, bool bRedraw)
{
    // nAction 0 collapses, 1 expands, 2 toggles; any other value, or a window the owner no longer
    // treats as a pane window, returns false with nothing changed.
    if (nAction < 0 || nAction > 2 || !m_pOwner->IsPaneWindow(m_hWnd))
        return false;
    bool expand = nAction == 1 || (nAction == 2 && !IsExpanded());
    if (expand)
        m_nFlags |= kExpanded;
    else
        m_nFlags &= static_cast<BYTE>(~kExpanded);
    // Layout runs before the show, so the pane window is already at its new rectangle when it
    // appears.
    m_pOwner->UpdateLayout(bRedraw);
    // Only the selected page's panes are on screen; a pane of another page
    // shows when its page is selected.
    const PAGE_ITEM_INFO* page = m_pOwner->FindPageOfPane(this);
    if (!expand)
        m_pOwner->ShowPaneWindow(m_hWnd, false);
    else if (page && page == m_pOwner->m_pSelectedItem)
        m_pOwner->ShowPaneWindow(m_hWnd, true);
    return true;
}

PaneWindow CCustomPageNavigator::ITEM_PANE_INFO::GetSafeHwnd() const
{
    // Null once the owner no longer treats the stored window as a pane window, rather than the
    // stored handle.
    return m_pOwner->IsPaneWindow(m_hWnd) ? m_hWnd : nullptr;
}

// ---------------------------------------------------------------- pages

CCustomPageNavigator::PAGE_ITEM_INFO::PAGE_ITEM_INFO(CCustomPageNavigator* owner, std::wstring text)
    : m_strText(std::move(text)), m_pOwner(owner)
{
    // The tooltip starts as the page's text; the configure item overwrites it with its own string.
    m_strTooltip = m_strText;
}

// A page owns its ITEM_PANE_INFO objects and deletes them along with itself.
CCustomPageNavigator::PAGE_ITEM_INFO::~PAGE_ITEM_INFO() { RemoveAllPanes(); }

CCustomPageNavigator::ITEM_PANE_INFO* CCustomPageNavigator::PAGE_ITEM_INFO::AddPane(PaneWindow hWnd, int nIndex,
                                                                                    const wchar_t* caption,
                                                                                    int nHeight, bool bRedraw)
{
    int count = GetPaneCount();
    // An index outside 0..count, -1 included, appends; e.g. with 2 panes, nIndex 7 inserts at 2. A
    // null caption becomes empty, which RecalcPaneLayout lays out without a caption band.
    int pos = (nIndex >= 0 && nIndex <= count) ? nIndex : count;
    m_pOwner->AdoptPaneWindow(hWnd);
    auto* pane = new ITEM_PANE_INFO(m_pOwner, hWnd, caption ? caption : L"", nHeight);
    m_arrPanes.insert(m_arrPanes.begin() + pos, pane);
    // A pane added to a page that is not selected is hidden at once, keeping only the selected
    // page's panes on screen.
    if (this == m_pOwner->m_pSelectedItem)
        ShowPanes();
    else
        HidePanes();
    m_pOwner->UpdateLayout(bRedraw);
    return pane;
}

CCustomPageNavigator::ITEM_PANE_INFO* CCustomPageNavigator::PAGE_ITEM_INFO::GetPane(int nIndex) const
{
    if (nIndex < 0 || nIndex >= GetPaneCount())
        return nullptr;
    return m_arrPanes[static_cast<std::size_t>(nIndex)];
}

CCustomPageNavigator::ITEM_PANE_INFO* CCustomPageNavigator::PAGE_ITEM_INFO::GetPaneFromPoint(int x, int y) const
{
    for (ITEM_PANE_INFO* pane : m_arrPanes) {
        // Empty rectangles are skipped, so a collapsed body or a pane without a caption catches no
        // point; the first match in list order wins.
        if ((!pane->m_rcPane.IsEmpty() && pane->m_rcPane.Contains(x, y)) ||
            (!pane->m_rcCaption.IsEmpty() && pane->m_rcCaption.Contains(x, y)))
            return pane;
    }
    return nullptr;
}

void CCustomPageNavigator::PAGE_ITEM_INFO::RemoveAllPanes()
{
    for (ITEM_PANE_INFO* pane : m_arrPanes)
        delete pane;
    m_arrPanes.clear();
}

void CCustomPageNavigator::PAGE_ITEM_INFO::HidePanes()
{
    for (ITEM_PANE_INFO* pane : m_arrPanes)
        m_pOwner->ShowPaneWindow(pane->m_hWnd, false);
}

void CCustomPageNavigator::PAGE_ITEM_INFO::MovePanes()
{
    for (ITEM_PANE_INFO* pane : m_arrPanes)
        m_pOwner->MovePaneWindow(pane->m_hWnd, pane->m_rcPane);
}

void CCustomPageNavigator::PAGE_ITEM_INFO::ShowPanes()
{
    for (ITEM_PANE_INFO* pane : m_arrPanes) {
        // Every pane window is moved to its rectangle before any is shown; only expanded panes are
        // shown, and focus moves only when the owner has a focused window.
        MovePanes();
        if (pane->IsExpanded())
            m_pOwner->ShowPaneWindow(pane->m_hWnd, true);
        if (m_pOwner->HasFocusedWindow())
            m_pOwner->FocusPaneWindow(pane->m_hWnd);
    }
}

bool CCustomPageNavigator::PAGE_ITEM_INFO::SetVisible(bool bVisible, bool bAlsoDefault)
{
    bool previous = IsVisible();
    if (bVisible)
        m_nFlags |= kItemVisible;
    else
        m_nFlags &= static_cast<BYTE>(~kItemVisible);
    // bAlsoDefault also records the new value as the page's default visibility; the return value
    // is the old visibility.
    if (bAlsoDefault)
        m_bVisibleByDefault = bVisible;
    return previous;
}

const NavIcon* CCustomPageNavigator::PAGE_ITEM_INFO::GetIcon(bool bLarge) const
{
    const NavIcon& icon = bLarge ? m_iconLarge : m_iconSmall;
    // Null rather than an empty icon, matching the painter's nullable icon argument.
    return icon.IsEmpty() ? nullptr : &icon;
}

void CCustomPageNavigator::PAGE_ITEM_INFO::ClearPanesHot()
{
    for (ITEM_PANE_INFO* pane : m_arrPanes)
        pane->m_nState &= static_cast<BYTE>(~ITEM_PANE_INFO::kHot);
}

void CCustomPageNavigator::PAGE_ITEM_INFO::ClearPanesPressed()
{
    for (ITEM_PANE_INFO* pane : m_arrPanes)
        pane->m_nState &= static_cast<BYTE>(~ITEM_PANE_INFO::kPressed);
}

void CCustomPageNavigator::PAGE_ITEM_INFO::RecalcPaneLayout(const UiRect& rcPage)
{
    // Panes with m_nHeight >= 0 have fixed heights; an expanded pane with a negative height fills
    // what is left. Example, page 0..300 and captions of 20: A fixed 100, B negative and expanded,
    // C fixed 50. A gets caption 0..20 and body 20..100; B is deferred; C, now stacked from the
    // bottom, gets caption 250..270 and body 270..300; the second pass gives B caption 100..120
    // and body 120..250.
    const int captionHeight = m_pOwner->GetPaneCaptionHeight();
    auto bandOf = [captionHeight](const ITEM_PANE_INFO* pane) { return pane->m_strCaption.empty() ? 0 : captionHeight; };

    m_rcPage = rcPage;
    int top = rcPage.top;
    int bottom = rcPage.bottom;
    bool fromBottom = false;
    const int count = GetPaneCount();

    // First pass: panes with a height, stacked from the top; once an expanded
    // pane without a height is met, the rest stack from the bottom upward.
    for (int i = 0; i < count; ++i) {
        ITEM_PANE_INFO* pane = m_arrPanes[static_cast<std::size_t>(i)];
        pane->EmptyPaneRect();
        pane->EmptyCaptionRect();
        // Panes that find no space left keep empty rectangles, which GetPaneFromPoint ignores.
        if (top >= bottom)
            continue;
        const int band = bandOf(pane);
        const bool expanded = pane->IsExpanded();
        if (pane->m_nHeight < 0 && expanded) {
            fromBottom = true;
            continue;
        }
        // A collapsed pane takes only its caption band, 0 when it has no caption.
        const int extent = expanded ? pane->m_nHeight : band;
        int y1, y2;
        if (!fromBottom) {
            y1 = top;
            // While stacking from the top, the last pane stretches down to the page's bottom.
            y2 = (i == count - 1) ? bottom : top + extent;
        } else {
            y2 = bottom;
            y1 = bottom - extent;
        }
        // Clamping keeps a fixed height that exceeds the space left inside that space.
        y1 = std::clamp(y1, top, bottom);
        y2 = std::min(y2, bottom);
        if (expanded)
            pane->SetPaneRect(UiRect{rcPage.left, y1 + band, rcPage.right, y2});
        if (band > 0)
            pane->SetCaptionRect(rcPage.left, y1, rcPage.right, y1 + band);
        // A collapsed pane without a height ends the previous pane's body at its own caption's
        // top.
        if (pane->m_nHeight < 0 && !expanded && i > 0)
            m_arrPanes[static_cast<std::size_t>(i - 1)]->m_rcPane.bottom = pane->m_rcCaption.top;
        // Space used is measured from the rectangles actually set, so a clamped pane counts only
        // what it got.
        const int used = pane->m_rcPane.Height() + pane->m_rcCaption.Height();
        if (fromBottom)
            bottom -= used;
        else if (pane->m_nHeight >= 0)
            top += used;
        else
            top = pane->m_rcCaption.bottom;
    }

    // Second pass: the pane without a height takes what the others left.
    if (!fromBottom)
        return;
    // Only the first pane without a height in list order is placed here, and the loop stops after
    // it; collapsed, it gets just its caption at the bottom of the space left.
    for (ITEM_PANE_INFO* pane : m_arrPanes) {
        if (pane->m_nHeight >= 0)
            continue;
        pane->EmptyPaneRect();
        pane->EmptyCaptionRect();
        if (top < bottom) {
            const int band = bandOf(pane);
            if (pane->IsExpanded()) {
                pane->SetCaptionRect(rcPage.left, top, rcPage.right, top + band);
                pane->SetPaneRect(UiRect{rcPage.left, top + band, rcPage.right, bottom});
            } else {
                pane->SetCaptionRect(rcPage.left, bottom - band, rcPage.right, bottom);
            }
        }
        break;
    }
}

// ---------------------------------------------------------------- control

CCustomPageNavigator::CCustomPageNavigator()
{
    // The profile name combines this object's address, a hash of the creating thread's id masked
    // to a non-negative int, and the process id, so controls alive at once in one process get
    // different names.
    char profile[96];
    std::snprintf(profile, sizeof profile, "CustomPageNavigator-%p-%d-%d", static_cast<void*>(this),
                  static_cast<int>(std::hash<std::thread::id>{}(std::this_thread::get_id()) & 0x7FFFFFFF),
                  static_cast<int>(::getpid()));
    // The formatted name is plain ASCII, so widening char by char keeps it intact.
    m_strCommandProfile.assign(profile, profile + std::char_traits<char>::length(profile));
}

// true: the configure item is deleted too, unlike RemoveAllItems(false).
CCustomPageNavigator::~CCustomPageNavigator() { RemoveAllItems(true); }

void CCustomPageNavigator::EnsureConfigItem()
{
    // A list that already starts with the configure item is left alone, so repeated calls add it
    // only once.
    if (!m_arrItems.empty() && !IsPage(m_arrItems.front()))
        return;
    auto* item = new PAGE_ITEM_INFO(this, L"");
    // Created visible and laid out, so RecalcLayout reserves the rightmost bottom-bar slot for it.
    item->m_nFlags = kItemVisible | kItemLaidOut | kItemConfig;
    item->m_strTooltip = LoadResString(IDS_NAV_CONFIGURE_BUTTONS);
    m_arrItems.insert(m_arrItems.begin(), item);
}

bool CCustomPageNavigator::Initialize()
{
    // Returns at once when the state flag says the control is already initialised.
    if (m_nStateFlags & kStateInitialized)
        return true;
    EnsureConfigItem();
    UpdateLayout(false);
    return true;
}

CCustomPageNavigator::PAGE_ITEM_INFO* CCustomPageNavigator::InsertItemEx(int nIndex, const wchar_t* text,
                                                                         const NavIcon* pIconLarge,
                                                                         const NavIcon* pIconSmall, LPARAM lParam,
                                                                         bool bRedraw)
{
    EnsureConfigItem();
    const int n = CountItems();
    // nIndex is a page index and out of range appends; the page goes to raw position p+1, after
    // the configure item, e.g. two pages and nIndex 5 give p = 2 and raw position 3.
    const int p = (nIndex >= 0 && nIndex <= n) ? nIndex : n;
    auto* page = new PAGE_ITEM_INFO(this, text ? text : L"");
    if (pIconLarge)
        page->m_iconLarge = *pIconLarge;
    if (pIconSmall)
        page->m_iconSmall = *pIconSmall;
    page->m_lParam = lParam;
    // The position the page was inserted at is kept as its default position.
    page->m_nDefaultPosition = p;
    m_arrItems.insert(m_arrItems.begin() + p + 1, page);
    // The first page added becomes selected, which sends the selection notifications.
    if (CountItems() == 1 && !m_pSelectedItem)
        SetSelection(page);
    UpdateLayout(bRedraw);
    return page;
}

bool CCustomPageNavigator::RemoveItem(int nRawPosition)
{
    // nRawPosition counts the configure item as 0, so pages are 1..CountItems().
    if (nRawPosition < 1 || nRawPosition > CountItems())
        return false;
    PAGE_ITEM_INFO* page = m_arrItems[static_cast<std::size_t>(nRawPosition)];
    if (!IsPage(page))
        return false;
    // The selected page is first deselected through SetSelection, whose receiver may answer -1 and
    // keep it.
    if (page == m_pSelectedItem) {
        SetSelection(nullptr);
        // The owner refused to give up the page: it stays, and stays selected.
        if (page == m_pSelectedItem)
            return false;
    }
    // Searched again because the receiver of the notification may have changed the list.
    auto it = std::find(m_arrItems.begin(), m_arrItems.end(), page);
    if (it == m_arrItems.end())
        return false;  // the notification's receiver removed it meanwhile
    m_arrItems.erase(it);
    delete page;
    return true;
}

void CCustomPageNavigator::RemoveAllItems(bool bIncludeConfigItem)
{
    // With bIncludeConfigItem false the configure item survives at raw position 0; the selection
    // is dropped without any notification.
    std::vector<PAGE_ITEM_INFO*> keep;
    for (PAGE_ITEM_INFO* item : m_arrItems) {
        if (!IsPage(item) && !bIncludeConfigItem)
            keep.push_back(item);
        else
            delete item;
    }
    m_arrItems = std::move(keep);
    m_pSelectedItem = nullptr;
}

CCustomPageNavigator::PAGE_ITEM_INFO* CCustomPageNavigator::GetItemAt(int nRawPosition) const
{
    if (nRawPosition < 0 || nRawPosition >= static_cast<int>(m_arrItems.size()))
        return nullptr;
    return m_arrItems[static_cast<std::size_t>(nRawPosition)];
}

bool CCustomPageNavigator::SetItemAt(int nIndex, PAGE_ITEM_INFO* pItem)
{
    // nIndex is a page index stored at raw nIndex+1; the pointer there is overwritten, not
    // deleted, and no layout runs.
    if (!pItem || nIndex < 0 || nIndex >= CountItems())
        return false;
    m_arrItems[static_cast<std::size_t>(nIndex + 1)] = pItem;
    return true;
}

int CCustomPageNavigator::GetItemIndex(const PAGE_ITEM_INFO* pItem) const
{
    if (!pItem)
        return -1;
    // Pages map to raw position minus one, e.g. raw 3 gives 2; null or an unknown pointer gives
    // -1.
    for (std::size_t pos = 0; pos < m_arrItems.size(); ++pos) {
        if (m_arrItems[pos] == pItem)
            return pos == 0 ? 0 : static_cast<int>(pos) - 1;
    }
    return -1;
}

int CCustomPageNavigator::CountItems() const
{
    return static_cast<int>(std::count_if(m_arrItems.begin(), m_arrItems.end(), IsPage));
}

int CCustomPageNavigator::CountVisibleItems() const
{
    return static_cast<int>(std::count_if(m_arrItems.begin(), m_arrItems.end(), [](const PAGE_ITEM_INFO* item) {
        return IsPage(item) && (item->m_nFlags & kItemVisible);
    }));
}

int CCustomPageNavigator::CountLaidOutItems() const
{
    // Laid out means placed as a row or a bottom-bar button; expanded, in CountExpandedItems,
    // additionally means a row.
    constexpr BYTE bits = kItemVisible | kItemLaidOut;
    return static_cast<int>(std::count_if(m_arrItems.begin(), m_arrItems.end(), [](const PAGE_ITEM_INFO* item) {
        return IsPage(item) && (item->m_nFlags & bits) == bits;
    }));
}

int CCustomPageNavigator::CountExpandedItems() const
{
    constexpr BYTE bits = kItemVisible | kItemLaidOut | kItemExpanded;
    return static_cast<int>(std::count_if(m_arrItems.begin(), m_arrItems.end(), [](const PAGE_ITEM_INFO* item) {
        return IsPage(item) && (item->m_nFlags & bits) == bits;
    }));
}

int CCustomPageNavigator::FindItemByText(const wchar_t* text, int nStartAfter) const
{
    const int n = CountItems();
    // An out-of-range start returns -1. The search wraps, starting after nStartAfter (at 0 for -1)
    // and checking each page once; e.g. 4 pages and start 2 check 3, 0, 1, 2. Matching is exact
    // and case-sensitive, and a null text matches an empty one.
    if (nStartAfter != -1 && (nStartAfter < 0 || nStartAfter >= n))
        return -1;
    const std::wstring wanted = text ? text : L"";
    int k = nStartAfter;
    for (int step = 0; step < n; ++step) {
        k = (k == -1 || k >= n - 1) ? 0 : k + 1;
        const PAGE_ITEM_INFO* page = GetItem(k);
        if (page && page->m_strText == wanted)
            return k;
    }
    return -1;
}

void CCustomPageNavigator::SelectItem(int nIndex)
{
    // -1 clears the selection; any other out-of-range index is ignored.
    if (nIndex == -1)
        SetSelection(nullptr);
    else if (nIndex >= 0 && nIndex < CountItems())
        SetSelection(GetItem(nIndex));
}

void CCustomPageNavigator::SetSelection(PAGE_ITEM_INFO* pItem)
{
    ClearPressedFlags();
    ClearPanePressedFlags();
    // The note carries page indexes of the old and new selection, -1 for none.
    SELECTION_NOTIFICATION note{false, m_lParamCookie, GetItemIndex(m_pSelectedItem), GetItemIndex(pItem)};
    const HWND target = GetNotifyTarget();
    if (target) {
        LRESULT answer = SendWindowMessage(target, g_nMsgSelectionNotification, reinterpret_cast<WPARAM>(&note),
                                           m_lParamCookie);
        // An answer of -1 vetoes: nothing changes and no after-notification is sent.
        if (answer == -1)
            return;
    }
    // The old page's panes are hidden before the new page's are shown.
    if (m_pSelectedItem)
        m_pSelectedItem->HidePanes();
    m_pSelectedItem = pItem;
    if (pItem)
        pItem->ShowPanes();
    UpdateLayout(true);
    if (target) {
        // The same note goes out again with m_bAfter set once the new panes are laid out.
        note.m_bAfter = true;
        SendWindowMessage(target, g_nMsgSelectionNotification, reinterpret_cast<WPARAM>(&note), m_lParamCookie);
    }
}

int CCustomPageNavigator::GetSelectedIndex() const
{
    for (std::size_t pos = 0; pos < m_arrItems.size(); ++pos) {
        const PAGE_ITEM_INFO* item = m_arrItems[pos];
        // A hidden selected page is skipped, so the result is -1 for it as well as for no
        // selection.
        if (!IsPage(item) || !(item->m_nFlags & kItemVisible))
            continue;
        if (item == m_pSelectedItem)
            return static_cast<int>(pos);
    }
    return -1;
}

int CCustomPageNavigator::GetSelectedItemIndex() const
{
    const int raw = GetSelectedIndex();
    // Page index of the same: raw position minus one.
    return raw < 0 ? -1 : raw - 1;
}

bool CCustomPageNavigator::SetItemVisible(int nIndex, bool bVisible, bool bAlsoDefault, bool bRedraw)
{
    PAGE_ITEM_INFO* page = (nIndex >= 0 && nIndex < CountItems()) ? GetItem(nIndex) : nullptr;
    if (!page)
        return false;
    // Returns the previous visibility; an index out of range also gives false.
    bool previous = page->SetVisible(bVisible, bAlsoDefault);
    UpdateLayout(bRedraw);
    return previous;
}

void CCustomPageNavigator::SetExpandedItemCount(int nCount)
{
    // Stored as asked; RecalcLayout caps it by what fits, and zero or less gives no rows.
    m_nExpandedItemCount = nCount;
    UpdateLayout(true);
}

namespace {

bool SetBit(BYTE& flags, BYTE bit, bool on)
{
    // Returns the bit's old value, which the show and enable setters pass back to their callers.
    bool previous = (flags & bit) != 0;
    if (on)
        flags |= bit;
    else
        flags &= static_cast<BYTE>(~bit);
    return previous;
}

}  // namespace

bool CCustomPageNavigator::ShowSplitter(bool bShow, bool bRedraw)
{
    bool previous = SetBit(m_nSplitterFlags, kSplitterShown, bShow);
    UpdateLayout(bRedraw);
    return previous;
}

bool CCustomPageNavigator::EnableSplitterDrag(bool bEnable, bool bRedraw)
{
    bool previous = SetBit(m_nSplitterFlags, kSplitterDraggable, bEnable);
    UpdateLayout(bRedraw);
    return previous;
}

bool CCustomPageNavigator::ShowConfigButton(bool bShow, bool bRedraw)
{
    PAGE_ITEM_INFO* config = GetConfigItem();
    if (!config)
        return false;
    // Only this bit marks the configure button as shown; ClearLaidOutFlags leaves non-page items
    // alone, so RecalcLayout keeps honouring it.
    bool previous = SetBit(config->m_nFlags, kItemLaidOut, bShow);
    UpdateLayout(bRedraw);
    return previous;
}

CCustomPageNavigator::PAGE_ITEM_INFO* CCustomPageNavigator::GetConfigItem() const
{
    for (PAGE_ITEM_INFO* item : m_arrItems) {
        if (!IsPage(item))
            return item;
    }
    return nullptr;
}

HWND CCustomPageNavigator::GetNotifyTarget() const
{
    // An explicit notify window counts only while it is still a window; otherwise the parent, or 0
    // without a window, in which case SetSelection sends nothing.
    if (m_hWndNotify && IsWindow(m_hWndNotify))
        return m_hWndNotify;
    return HasWindow() ? GetParentHwnd() : 0;
}

CCustomPageNavigator::PAGE_ITEM_INFO* CCustomPageNavigator::GetPressedItem() const
{
    // Every item is scanned, the configure item included.
    for (PAGE_ITEM_INFO* item : m_arrItems) {
        if (item->m_nFlags & kItemPressed)
            return item;
    }
    return nullptr;
}

CCustomPageNavigator::ITEM_PANE_INFO* CCustomPageNavigator::GetPressedPane() const
{
    if (!m_pSelectedItem)
        return nullptr;
    // Only the selected page's panes are searched.
    for (ITEM_PANE_INFO* pane : m_pSelectedItem->m_arrPanes) {
        if (pane->m_nState & ITEM_PANE_INFO::kPressed)
            return pane;
    }
    return nullptr;
}

void CCustomPageNavigator::ClearExpandedFlags()
{
    for (PAGE_ITEM_INFO* item : m_arrItems)
        item->m_nFlags &= static_cast<BYTE>(~kItemExpanded);
}

void CCustomPageNavigator::ClearLaidOutFlags()
{
    // Only pages lose the bit, since the configure item's laid-out bit holds its shown state.
    for (PAGE_ITEM_INFO* item : m_arrItems) {
        if (IsPage(item))
            item->m_nFlags &= static_cast<BYTE>(~kItemLaidOut);
    }
}

void CCustomPageNavigator::ClearHotFlags()
{
    for (PAGE_ITEM_INFO* item : m_arrItems)
        item->m_nFlags &= static_cast<BYTE>(~kItemHot);
}

void CCustomPageNavigator::ClearPressedFlags()
{
    for (PAGE_ITEM_INFO* item : m_arrItems)
        item->m_nFlags &= static_cast<BYTE>(~kItemPressed);
}

void CCustomPageNavigator::ClearPaneHotFlags()
{
    for (PAGE_ITEM_INFO* item : m_arrItems)
        item->ClearPanesHot();
}

void CCustomPageNavigator::ClearPanePressedFlags()
{
    for (PAGE_ITEM_INFO* item : m_arrItems)
        item->ClearPanesPressed();
}

const CCustomPageNavigator::PAGE_ITEM_INFO* CCustomPageNavigator::FindPageOfPane(const ITEM_PANE_INFO* pane) const
{
    for (const PAGE_ITEM_INFO* item : m_arrItems) {
        if (std::find(item->m_arrPanes.begin(), item->m_arrPanes.end(), pane) != item->m_arrPanes.end())
            return item;
    }
    return nullptr;
}

// ---------------------------------------------------------------- metrics and layout

int CCustomPageNavigator::GetCaptionHeight() const { return 24; }

int CCustomPageNavigator::GetPaneCaptionHeight() const { return 20; }

int CCustomPageNavigator::GetSplitterHeight() const { return IsSplitterShown() ? 7 : 0; }

int CCustomPageNavigator::GetMaxExpandedItemCount() const
{
    const UiRect client = GetNavigatorClientRect();
    // Rows that fit above the bottom bar and splitter while leaving m_nMinPageHeight for the page;
    // e.g. client 400, bar 32, splitter 7, minimum 100 and rows of 32 give (400-32-7-100)/32 = 8.
    int h = std::max(0, client.Height() - GetBottomBarHeight() - GetSplitterHeight());
    if (m_arrItems.empty())
        return 0;
    h = std::max(0, h - m_nMinPageHeight);
    return h / GetItemHeight();
}

void CCustomPageNavigator::UpdateLayout(bool bRedraw)
{
    // Does nothing until the control is initialised and has a window.
    if (!(m_nStateFlags & kStateInitialized) || !HasWindow())
        return;
    RecalcLayout();
    // Only the selected page's pane windows are moved; the others are hidden and ShowPanes moves
    // them when their page is selected.
    if (m_pSelectedItem)
        m_pSelectedItem->MovePanes();
    if (bRedraw)
        RedrawAll();
}

void CCustomPageNavigator::RecalcLayout()
{
    // A call made while a layout is running returns at once.
    if ((m_nStateFlags & kStateInLayout) || !HasWindow())
        return;
    m_nStateFlags |= kStateInLayout;

    m_rcClient.SetEmpty();
    m_rcInner.SetEmpty();
    m_rcCaption.SetEmpty();
    m_rcBottomBar.SetEmpty();
    m_rcExpandedItems.SetEmpty();
    m_rcSplitter.SetEmpty();
    m_rcPageArea.SetEmpty();
    const int C = GetCaptionHeight();
    const int R = GetItemHeight();
    const int S = GetSplitterHeight();
    const int B = GetBottomBarHeight();
    const int V = CountVisibleItems();
    const UiSize button = GetBottomButtonSize();
    const UiRect client = GetNavigatorClientRect();

    // Flags and rectangles are rebuilt from scratch, so nothing from the previous layout carries
    // over.
    ClearExpandedFlags();
    ClearLaidOutFlags();
    for (PAGE_ITEM_INFO* item : m_arrItems)
        item->m_rcItem.SetEmpty();

    if (V > 0) {
        // The first min(requested, max) visible pages in list order become rows.
        int rows = std::min(m_nExpandedItemCount, GetMaxExpandedItemCount());
        for (PAGE_ITEM_INFO* item : m_arrItems) {
            if (rows <= 0)
                break;
            if (IsPage(item) && (item->m_nFlags & kItemVisible)) {
                item->m_nFlags |= kItemLaidOut | kItemExpanded;
                --rows;
            }
        }
    }

    m_rcClient = client;
    m_rcInner = client.Deflated(1);
    m_rcCaption = UiRect{m_rcInner.left, m_rcInner.top, m_rcInner.right, m_rcInner.top + C};
    m_rcBottomBar = UiRect{client.left, client.bottom - B, client.right, client.bottom};
    const int N = CountExpandedItems();
    // Rows sit directly above the bottom bar, N rows of R pixels stacked upward, with the
    // splitter, S pixels or none, above them.
    m_rcExpandedItems = UiRect{client.left, m_rcBottomBar.top - N * R, client.right, m_rcBottomBar.top};
    m_rcSplitter = UiRect{m_rcInner.left, m_rcExpandedItems.top - S, m_rcInner.right, m_rcExpandedItems.top};

    int k = 0;
    for (PAGE_ITEM_INFO* item : m_arrItems) {
        if (IsPage(item) && (item->m_nFlags & kItemExpanded)) {
            const int top = m_rcExpandedItems.top + k * R;
            // Each row is R+1 high while rows step by R, so neighbours overlap by one pixel.
            item->m_rcItem = UiRect{m_rcExpandedItems.left, top, m_rcExpandedItems.right, top + R + 1};
            ++k;
        }
    }

    PAGE_ITEM_INFO* config = GetConfigItem();
    const int c = (config && (config->m_nFlags & kItemLaidOut)) ? 1 : 0;
    // Button slots in the inner width, minus one for a shown configure button; e.g. width 200,
    // buttons 24 wide and the configure button shown give 8 - 1 = 7.
    const int slots = button.cx > 0 ? m_rcInner.Width() / button.cx - c : 0;
    if (V > 0 && slots > 0) {
        // Only visible pages that are not rows become buttons, as many as fit; the rest stay not
        // laid out.
        const int count = std::min(V - N, slots);
        int j = 0;
        for (std::size_t pos = static_cast<std::size_t>(std::max(N, 0)); pos < m_arrItems.size() && j < count; ++pos) {
            PAGE_ITEM_INFO* item = m_arrItems[pos];
            if (!IsPage(item) || !(item->m_nFlags & kItemVisible) || (item->m_nFlags & kItemExpanded))
                continue;
            item->m_nFlags |= kItemLaidOut;
            const int right = m_rcBottomBar.right;
            // Buttons are right-aligned with the configure button last; e.g. right 200, width 24,
            // c = 1 and count 3 put them at 104, 128 and 152 and the configure button at 176,
            // before the shift one pixel left and down.
            item->m_rcItem = UiRect{right - (c + count - j) * button.cx, m_rcBottomBar.top,
                                    right - (c + count - j - 1) * button.cx, m_rcBottomBar.top + button.cy};
            item->m_rcItem.Offset(-1, 1);
            ++j;
        }
    }
    if (c) {
        config->m_rcItem = UiRect{m_rcBottomBar.right - button.cx, m_rcBottomBar.top, m_rcBottomBar.right,
                                  m_rcBottomBar.top + button.cy};
        config->m_rcItem.Offset(-1, 1);
    }

    m_rcPageArea = UiRect{m_rcInner.left, m_rcCaption.bottom, m_rcInner.right, m_rcSplitter.top};
    // When rows crowd it out, the page area collapses to zero height instead of inverting.
    if (m_rcPageArea.top > m_rcPageArea.bottom)
        m_rcPageArea.top = m_rcPageArea.bottom;
    // Every page's panes are laid out, not only the selected one's, so ShowPanes finds correct
    // rectangles when a page is selected later.
    for (PAGE_ITEM_INFO* item : m_arrItems) {
        if (IsPage(item))
            item->RecalcPaneLayout(m_rcPageArea);
    }

    std::vector<ToolTipTool> tools;
    // Tooltips go to bottom-bar buttons, the configure one included, and not to rows; a tool's id
    // is the raw position plus one, so the configure button's is 1.
    for (std::size_t pos = 0; pos < m_arrItems.size(); ++pos) {
        const PAGE_ITEM_INFO* item = m_arrItems[pos];
        if ((item->m_nFlags & kItemLaidOut) && !(item->m_nFlags & kItemExpanded))
            tools.push_back(ToolTipTool{static_cast<int>(pos) + 1, item->m_rcItem});
    }
    SetToolTipTools(tools);

    m_nStateFlags &= static_cast<BYTE>(~kStateInLayout);
}
