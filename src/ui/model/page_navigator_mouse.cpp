// The navigation pane's mouse handling, cursor, tooltips and configure menu.
#include <cmath>

#include "engine/utilities.h"
#include "ui/model/nav_bitmaps.h"
#include "ui/model/nav_menu.h"
#include "ui/model/page_navigator.h"
#include "ui/ui_strings.h"

namespace {

using Nav = CCustomPageNavigator;

// An empty rectangle holds no point, whatever its coordinates, so an area or item the layout left
// empty never takes a hit.
bool HoldsPoint(const UiRect& rc, int x, int y) { return !rc.IsEmpty() && rc.Contains(x, y); }

// A collapsible pane whose caption band lies under the point.
bool IsOverCollapsibleCaption(const Nav::ITEM_PANE_INFO* pane, int x, int y)
{
    return pane && pane->IsCollapsible() && HoldsPoint(pane->m_rcCaption, x, y);
}

}  // namespace

// Returns the position of the first entry with this id, or -1; separators never match, whatever id
// they carry.
int NavMenu::Find(UINT id) const
{
    for (std::size_t pos = 0; pos < entries.size(); ++pos) {
        if (entries[pos].kind != NavMenuEntry::Kind::Separator && entries[pos].id == id)
            return static_cast<int>(pos);
    }
    return -1;
}

// With no carriage return or line feed, find_first_of gives npos and the whole text is kept;
// "Mail\r\nInbox" gives "Mail".
std::wstring FirstTextLine(const std::wstring& text) { return text.substr(0, text.find_first_of(L"\r\n")); }

// ---------------------------------------------------------------- hit testing

int CCustomPageNavigator::HitTest(int x, int y) const
{
    // Areas are tested in this order, so a point in two rectangles counts for the earlier one; the
    // page area comes last and only the selected page's rectangle is tested.
    if (!HoldsPoint(m_rcClient, x, y))
        return kHitNone;
    if (HoldsPoint(m_rcCaption, x, y))
        return kHitCaption;
    if (HoldsPoint(m_rcBottomBar, x, y))
        return kHitBottomBar;
    if (HoldsPoint(m_rcExpandedItems, x, y))
        return kHitRows;
    if (HoldsPoint(m_rcSplitter, x, y))
        return kHitSplitter;
    if (m_pSelectedItem && HoldsPoint(m_pSelectedItem->m_rcPage, x, y))
        return kHitPage;
    return kHitNone;
}

// A hit on the page area always answers the selected page; on the bottom bar or rows, the first
// item in the array whose rectangle holds the point, which can be the configure-buttons item at
// position 0.
CCustomPageNavigator::PAGE_ITEM_INFO* CCustomPageNavigator::GetItemFromPoint(int x, int y) const
{
    switch (HitTest(x, y)) {
    case kHitPage:
        return m_pSelectedItem;
    case kHitBottomBar:
    case kHitRows:
        for (PAGE_ITEM_INFO* item : m_arrItems) {
            if (HoldsPoint(item->m_rcItem, x, y))
                return item;
        }
        return nullptr;
    default:
        return nullptr;
    }
}

// ---------------------------------------------------------------- capture and flags

void CCustomPageNavigator::TakeCapture()
{
    // During a splitter drag the capture was already taken on the press that started it.
    if (!HasMouseCapture() && !(m_nStateFlags & kStateSplitterDrag))
        SetMouseCapture();
}

void CCustomPageNavigator::DropCapture()
{
    if (HasMouseCapture())
        ReleaseMouseCapture();
}

void CCustomPageNavigator::ClearAllMouseFlags()
{
    ClearHotFlags();
    ClearPressedFlags();
    ClearPaneHotFlags();
    ClearPanePressedFlags();
}

// ---------------------------------------------------------------- mouse

bool CCustomPageNavigator::HandleMouseMove(int x, int y)
{
    if (IsPopupMenuOpen())
        return false;

    // While dragging the splitter the mouse only sets the row count; hot tracking waits until the
    // drag ends.
    if (m_nStateFlags & kStateSplitterDrag) {
        const UiRect client = GetNavigatorClientRect();
        // The height between the mouse and the top of the bottom bar, less the splitter, as a
        // double so the division keeps its fraction; with a client 400 high, bar 32, splitter 6
        // and y = 300, d = 62 and q = 1.9375, giving 2 rows below the splitter's top and 1 above
        // it.
        const double d = client.Height() - y - GetBottomBarHeight() - GetSplitterHeight();
        const int itemHeight = GetItemHeight();
        if (itemHeight > 0) {
            const double q = d / itemHeight;
            // Dragging down removes a row only once the mouse has passed a whole row.
            const int rows = static_cast<int>(y > m_rcSplitter.top ? std::ceil(q) : std::floor(q));
            // The layout is redone only for a new count in the range 0 to GetMaxExpandedItemCount.
            if (rows != CountExpandedItems() && rows <= GetMaxExpandedItemCount() && rows >= 0) {
                m_nExpandedItemCount = rows;
                UpdateLayout(true);
            }
        }
        return true;
    }

    const int hit = HitTest(x, y);
    // The hot bit is cleared here and set again only by a branch whose point lies on a hot target;
    // comparing it with wasHot below tells whether the cursor must be asked again.
    const bool wasHot = (m_nStateFlags & kStateHot) != 0;
    m_nStateFlags &= static_cast<BYTE>(~kStateHot);
    bool redraw = false;
    bool releaseCheck = false;

    if (hit == kHitPage) {
        ClearHotFlags();
        if (PAGE_ITEM_INFO* page = GetItemFromPoint(x, y)) {
            ITEM_PANE_INFO* pane = page->GetPaneFromPoint(x, y);
            if (!pane || !pane->IsCollapsible()) {
                page->ClearPanesHot();
                redraw = true;
                releaseCheck = true;
            } else if (!HoldsPoint(pane->m_rcCaption, x, y)) {
                page->ClearPanesHot();
                // Over a pane but off its caption: a repaint is needed only if something was hot
                // before.
                redraw = wasHot;
                releaseCheck = true;
            } else {
                // Capture keeps the move events coming so the hot caption is cleared once the
                // mouse leaves the window.
                TakeCapture();
                if (!(pane->m_nState & ITEM_PANE_INFO::kHot)) {
                    page->ClearPanesHot();
                    pane->m_nState |= ITEM_PANE_INFO::kHot;
                    redraw = true;
                }
                m_nStateFlags |= kStateHot;
            }
        }
    } else if (hit == kHitBottomBar || hit == kHitRows) {
        ClearPaneHotFlags();
        if (PAGE_ITEM_INFO* item = GetItemFromPoint(x, y)) {
            TakeCapture();
            if (!(item->m_nFlags & kItemHot)) {
                ClearHotFlags();
                item->m_nFlags |= kItemHot;
                redraw = true;
            }
            m_nStateFlags |= kStateHot;
        } else {
            ClearHotFlags();
            redraw = wasHot;
            releaseCheck = true;
        }
    } else {
        // Taken before the flags are cleared: the capture is released here only if it was held
        // outside a splitter drag.
        const bool held = HasMouseCapture() && !(m_nStateFlags & kStateSplitterDrag);
        ClearHotFlags();
        ClearPaneHotFlags();
        redraw = true;
        releaseCheck = held;
    }

    // A press keeps the capture until its release, even when the mouse moves off every target.
    if (releaseCheck && !GetPressedItem() && !GetPressedPane())
        DropCapture();

    const bool overSplitter = hit == kHitSplitter && IsSplitterDragEnabled();
    const bool splitterChanged = overSplitter != ((m_nStateFlags & kStateOverSplitter) != 0);
    if (overSplitter)
        m_nStateFlags |= kStateOverSplitter;
    else
        m_nStateFlags &= static_cast<BYTE>(~kStateOverSplitter);
    if (splitterChanged || wasHot != ((m_nStateFlags & kStateHot) != 0))
        UpdateCursor();
    if (redraw)
        InvalidateAll(false);
    return true;
}

bool CCustomPageNavigator::HandleMouseLeave()
{
    if (m_nStateFlags & kStateSplitterDrag)
        return false;
    // Where the mouse went may still lie over a row (a window above it): the
    // leave counts as a move to a point outside the client area.
    return HandleMouseMove(m_rcClient.left - 1, m_rcClient.top - 1);
}

bool CCustomPageNavigator::HandleMouseClick(int x, int y, bool bDown, int nButton)
{
    // Any button pressed focuses the top-level window; only the left button goes further.
    if (bDown)
        FocusTopLevelParent();
    if (nButton != 1)
        return false;
    if (HasTabStop())
        TakeFocus();
    // Every left-button event ends a splitter drag and drops the capture; a press that needs them
    // takes them again below.
    m_nStateFlags &= static_cast<BYTE>(~kStateSplitterDrag);
    DropCapture();

    switch (HitTest(x, y)) {
    case kHitPage: {
        ClearHotFlags();
        ClearPressedFlags();
        PAGE_ITEM_INFO* page = GetItemFromPoint(x, y);
        if (!page)
            return true;
        ITEM_PANE_INFO* pane = page->GetPaneFromPoint(x, y);
        if (!pane || !pane->IsCollapsible()) {
            page->ClearPanesPressed();
        } else if (IsOverCollapsibleCaption(pane, x, y)) {
            if (bDown) {
                TakeCapture();
                page->ClearPanesPressed();
                pane->m_nState |= ITEM_PANE_INFO::kPressed;
            } else {
                // The pane toggles only when the press also came down on its caption, since the
                // down set the pressed bit.
                if (pane->m_nState & ITEM_PANE_INFO::kPressed)
                    pane->Expand(2, true);
                page->ClearPanesPressed();
                page->ClearPanesHot();
            }
        }
        InvalidateAll(true);
        return true;
    }
    case kHitBottomBar:
    case kHitRows: {
        ClearPanePressedFlags();
        ClearPaneHotFlags();
        PAGE_ITEM_INFO* item = GetItemFromPoint(x, y);
        if (!item) {
            ClearPressedFlags();
            InvalidateAll(true);
            return true;
        }
        if (bDown) {
            TakeCapture();
            ClearPressedFlags();
            item->m_nFlags |= kItemPressed;
            // Pressing the selected item needs no repaint.
            if (item != m_pSelectedItem)
                InvalidateAll(true);
            return true;
        }
        // Releasing over the configure-buttons item opens the menu whether or not the press
        // started there; a page is selected only when the press started on it.
        if (!IsPage(item))
            OpenConfigMenu();
        else if (item != m_pSelectedItem && (item->m_nFlags & kItemPressed))
            SetSelection(item);  // the owner may change the pages: `item` is not used after this
        ClearPressedFlags();
        // Clearing the press and laying out again runs after every release over an item, also
        // after the menu has closed.
        UpdateLayout(true);
        return true;
    }
    case kHitSplitter:
        ClearAllMouseFlags();
        // A drag starts only on the press; the moves that follow set the row count.
        if (bDown && IsSplitterDragEnabled()) {
            TakeCapture();
            m_nStateFlags |= kStateSplitterDrag;
        }
        return true;
    default:
        ClearAllMouseFlags();
        InvalidateAll(true);
        // False lets the toolkit handle a click outside every area.
        return false;
    }
}

CCustomPageNavigator::Cursor CCustomPageNavigator::GetCursorAt(int x, int y) const
{
    // Over the splitter the sizing cursor shows only when there is at least one page.
    if ((m_nStateFlags & kStateSplitterDrag) || ((m_nStateFlags & kStateOverSplitter) && CountItems() > 0))
        return Cursor::SizeNS;
    const int hit = HitTest(x, y);
    if ((hit == kHitBottomBar || hit == kHitRows) && GetItemFromPoint(x, y))
        return Cursor::Hand;
    if (hit == kHitPage && m_pSelectedItem &&
        IsOverCollapsibleCaption(m_pSelectedItem->GetPaneFromPoint(x, y), x, y))
        return Cursor::Hand;
    return Cursor::Default;
}

void CCustomPageNavigator::CancelMode()
{
    // The flag makes a nested call, coming from one of the hooks below, return at once.
    if (m_nStateFlags & kStateInCancelMode)
        return;
    m_nStateFlags |= kStateInCancelMode;
    m_nStateFlags &= static_cast<BYTE>(~kStateSplitterDrag);
    DropCapture();
    ClearAllMouseFlags();
    InvalidateAll(false);
    m_nStateFlags &= static_cast<BYTE>(~kStateInCancelMode);
}

void CCustomPageNavigator::OnCaptureChanged()
{
    // Losing the capture to another window in mid-drag ends the drag.
    if (!HasMouseCapture() && (m_nStateFlags & kStateSplitterDrag))
        CancelMode();
}

// ---------------------------------------------------------------- commands

bool CCustomPageNavigator::OnPageCommand(int id)
{
    // With 3 pages, ids 1 to 3 select positions 1 to 3 and ids 4 to 6 toggle them; id 5 toggles
    // position 2.
    const int n = CountItems();
    if (id < 1 || id > 2 * n)
        return false;
    if (id > n) {
        PAGE_ITEM_INFO* page = GetItemAt(id - n);
        // Only the current visibility changes; the default one is kept.
        page->SetVisible(!page->IsVisible(), false);
        UpdateLayout(true);
        return true;
    }
    PAGE_ITEM_INFO* page = GetItemAt(id);
    if (page != m_pSelectedItem)
        SetSelection(page);
    return true;
}

std::optional<bool> CCustomPageNavigator::GetCommandEnabled(UINT id) const
{
    switch (id) {
    case kCmdShowFewerButtons:
        // Show Fewer needs at least one row; Show More needs fewer rows than pages and at least
        // one laid-out item. Add or Remove Buttons is left to the caller.
        return CountExpandedItems() > 0;
    case kCmdShowMoreButtons:
        return CountExpandedItems() < CountItems() && CountLaidOutItems() > 0;
    case kCmdPagesSettings:
        return CountItems() > 0;
    default:
        return std::nullopt;
    }
}

bool CCustomPageNavigator::ExecuteCommand(UINT id)
{
    if (id != kCmdShowFewerButtons && id != kCmdShowMoreButtons)
        return false;
    // Refuses a change that would leave the counts in GetCommandEnabled's ranges, so the count
    // stays between 0 and the page count.
    if (!GetCommandEnabled(id).value_or(false))
        return false;
    m_nExpandedItemCount += id == kCmdShowMoreButtons ? 1 : -1;
    UpdateLayout(true);
    return true;
}

// ---------------------------------------------------------------- tooltips

bool CCustomPageNavigator::GetToolText(int toolId, std::wstring& text) const
{
    // Tool id 1 names position 0, the configure-buttons item.
    const PAGE_ITEM_INFO* item = GetItemAt(toolId - 1);
    if (toolId < 1 || !item)
        return false;
    text = item->m_strTooltip.substr(0, kMaxToolTipLength);
    return true;
}

// ---------------------------------------------------------------- configure menu

NavMenu CCustomPageNavigator::BuildConfigMenu() const
{
    struct Row {
        UINT command;
        UINT text;
        const std::vector<std::uint8_t>* bitmap;
    };
    const Row rows[] = {
        {kCmdShowMoreButtons, IDS_NAV_SHOW_MORE_BUTTONS, &NavArrowBitmapFile(true)},
        {kCmdShowFewerButtons, IDS_NAV_SHOW_FEWER_BUTTONS, &NavArrowBitmapFile(false)},
        {kCmdAddRemoveButtons, IDS_NAV_ADD_REMOVE_BUTTONS, nullptr},
    };
    NavMenu menu;
    for (const Row& row : rows) {
        NavMenuEntry entry;
        entry.id = row.command;
        entry.text = LoadResString(row.text);
        entry.bitmapFile = row.bitmap;
        // The enabled state is fixed when the menu is built; Add or Remove Buttons gets nullopt
        // and so is always enabled.
        entry.enabled = GetCommandEnabled(row.command).value_or(true);
        menu.entries.push_back(std::move(entry));
    }
    return menu;
}

void CCustomPageNavigator::PrepareConfigMenu(NavMenu& menu) const
{
    const int pos = menu.Find(kCmdAddRemoveButtons);
    // Nothing is done when the entry is missing (-1) or stands first.
    if (pos <= 0)
        return;
    const auto at = static_cast<std::size_t>(pos);
    const int n = CountItems();

    NavMenuEntry sub;
    sub.kind = NavMenuEntry::Kind::SubMenu;
    sub.text = menu.entries[at].text;
    sub.icon = menu.entries[at].icon;
    sub.bitmapFile = menu.entries[at].bitmapFile;
    for (int r = 1; r <= n; ++r) {
        const PAGE_ITEM_INFO* page = GetItemAt(r);
        NavMenuEntry entry;
        // Ids n + 1 to 2n, so choosing one toggles that page's visibility through OnPageCommand;
        // with 4 pages the page at position 2 gets id 6.
        entry.id = static_cast<UINT>(n + r);
        entry.text = FirstTextLine(page->m_strText);
        entry.icon = page->m_iconSmall;
        entry.checkable = true;
        entry.checked = page->IsVisible();
        sub.subMenu.push_back(std::move(entry));
    }
    // The sub-menu goes in after the entry, then the entry is erased, so the sub-menu takes its
    // place with its text and images.
    menu.entries.insert(menu.entries.begin() + pos + 1, std::move(sub));
    menu.entries.erase(menu.entries.begin() + pos);

    // The list below is added only when some visible pages are neither rows nor buttons.
    if (CountLaidOutItems() >= CountVisibleItems())
        return;
    NavMenuEntry separator;
    separator.kind = NavMenuEntry::Kind::Separator;
    menu.entries.push_back(separator);
    for (int r = 1; r <= n; ++r) {
        const PAGE_ITEM_INFO* page = GetItemAt(r);
        if (!page->IsVisible() || (page->m_nFlags & kItemLaidOut))
            continue;
        NavMenuEntry entry;
        // The id is the raw position, which OnPageCommand selects.
        entry.id = static_cast<UINT>(r);
        entry.text = FirstTextLine(page->m_strText);
        entry.icon = page->m_iconSmall;
        entry.checkable = true;
        entry.checked = page == m_pSelectedItem;
        menu.entries.push_back(std::move(entry));
    }
}

void CCustomPageNavigator::OpenConfigMenu()
{
    PAGE_ITEM_INFO* config = GetConfigItem();
    if (config) {
        NavMenu menu = BuildConfigMenu();
        const UiRect button = config->m_rcItem;
        // The menu opens just right of the button, at the button's width halfway down from its
        // top.
        const int x = button.right + 1;
        const int y = button.top + button.Width() / 2;
        // Lit while the menu is open; the close clears it.
        config->m_nFlags = static_cast<BYTE>((config->m_nFlags & ~kItemPressed) | kItemHot);
        InvalidateAll(false);
        // Returns when the menu has closed; the press is cleared and the layout redone below even
        // without a configure item.
        TrackConfigMenu(menu, x, y);
    }
    ClearPressedFlags();
    UpdateLayout(true);
}

void CCustomPageNavigator::OnMenuClosed()
{
    if (PAGE_ITEM_INFO* config = GetConfigItem())
        config->m_nFlags &= static_cast<BYTE>(~kItemHot);
    InvalidateAll(false);
    // The timer repaints once no popup menu is open any more.
    StartRepaintTimer();
}

bool CCustomPageNavigator::OnRepaintTimer()
{
    // While a menu is still shown the timer keeps running and nothing is repainted.
    if (IsPopupMenuOpen())
        return false;
    StopRepaintTimer();
    InvalidateAll(false);
    return true;
}
