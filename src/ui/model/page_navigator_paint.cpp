// What the navigation pane paints, in which order and state; the theme's
// painter draws it.
#include "ui/model/nav_painter.h"
#include "ui/model/page_navigator.h"

// Each pane gets one caption, in array order. Hot and pressed show only on collapsible panes, and
// the last flag is true for every pane after the first.
void CCustomPageNavigator::PAGE_ITEM_INFO::PaintPaneCaptions(NavPainter& painter)
{
    for (std::size_t i = 0; i < m_arrPanes.size(); ++i) {
        const ITEM_PANE_INFO* pane = m_arrPanes[i];
        const bool collapsible = pane->IsCollapsible();
        m_pOwner->PaintPaneCaption(painter, pane->m_rcCaption, pane->m_strCaption,
                                   collapsible && (pane->m_nState & ITEM_PANE_INFO::kHot),
                                   collapsible && (pane->m_nState & ITEM_PANE_INFO::kPressed), collapsible,
                                   pane->IsExpanded(), i > 0);
    }
}

// Selection does not depend on the mouse. Example: the button is held on item A and the mouse
// moves over B. B has the hot flag but is not shown hot, because A is the pressed item. A is not
// shown pressed, because it is no longer hot.
CCustomPageNavigator::ItemDisplay CCustomPageNavigator::GetItemDisplay(const PAGE_ITEM_INFO* item) const
{
    ItemDisplay display;
    const bool hot = (item->m_nFlags & kItemHot) != 0;
    // Pressed only while the mouse that pressed it is still over it; no other
    // item lights up while the button is held on one.
    display.pressed = hot && (item->m_nFlags & kItemPressed);
    const PAGE_ITEM_INFO* pressed = GetPressedItem();
    display.hot = hot && (!pressed || pressed == item);
    display.selected = item == m_pSelectedItem;
    return display;
}

// Later calls paint over earlier ones, so the background goes first and the splitter last. The
// background fills the rectangle passed in, while the border uses m_rcClient.
void CCustomPageNavigator::PaintAll(NavPainter& painter, const UiRect& client)
{
    PaintBackground(painter, client);
    PaintBorder(painter, m_rcClient);
    // The pane captions and the caption text both come from the selected item, so with none
    // selected both are skipped.
    if (m_pSelectedItem) {
        m_pSelectedItem->PaintPaneCaptions(painter);
        PaintCaptionText(painter, m_rcCaption, m_pSelectedItem->m_strText);
    }
    PaintBottomBar(painter, m_rcBottomBar);
    PaintExpandedItems(painter, m_rcExpandedItems);
    if (IsSplitterShown())
        PaintSplitter(painter, m_rcSplitter, CountItems() > 0 && IsSplitterDragEnabled());
}

void CCustomPageNavigator::PaintBackground(NavPainter& painter, const UiRect& rc) { painter.Background(rc); }

void CCustomPageNavigator::PaintBorder(NavPainter& painter, const UiRect& rc) { painter.Frame(rc); }

void CCustomPageNavigator::PaintCaptionText(NavPainter& painter, const UiRect& rc, const std::wstring& text)
{
    painter.CaptionText(rc, FirstTextLine(text));
}

void CCustomPageNavigator::PaintPaneCaption(NavPainter& painter, const UiRect& band, const std::wstring& text,
                                            bool bHot, bool bPressed, bool bCollapsible, bool bExpanded,
                                            bool bNotFirst)
{
    painter.PaneCaption(band, text, bHot, bPressed, bCollapsible, bExpanded, bNotFirst);
}

void CCustomPageNavigator::PaintSplitter(NavPainter& painter, const UiRect& rc, bool bGrip)
{
    painter.Splitter(rc, bGrip);
}

void CCustomPageNavigator::PaintBottomBar(NavPainter& painter, const UiRect& bar)
{
    // The bar's own face is drawn first, as an item with no text or icon, so the items after it
    // paint over it.
    painter.Item(bar, nullptr, nullptr, true, false, false, false);
    for (const PAGE_ITEM_INFO* item : m_arrItems) {
        const BYTE flags = item->m_nFlags;
        // Only items that are visible, laid out and not expanded sit in the bottom bar; expanded
        // ones are left to PaintExpandedItems.
        if (!(flags & kItemVisible) || !(flags & kItemLaidOut) || (flags & kItemExpanded))
            continue;
        const ItemDisplay display = GetItemDisplay(item);
        painter.Item(item->m_rcItem, &item->m_strText, item->GetIcon(false), false, display.selected,
                     display.pressed, display.hot);
        // The glyph reads the raw hot and pressed flags rather than GetItemDisplay, so its state
        // ignores whether another item is pressed.
        if (!IsPage(item))
            painter.ConfigGlyph(item->m_rcItem, (flags & kItemPressed) != 0, (flags & kItemHot) != 0);
    }
}

void CCustomPageNavigator::PaintExpandedItems(NavPainter& painter, const UiRect&)
{
    // Only pages are drawn here, in array order, with the icon from GetIcon(true).
    for (const PAGE_ITEM_INFO* item : m_arrItems) {
        if (!IsPage(item) || !(item->m_nFlags & kItemVisible) || !(item->m_nFlags & kItemExpanded))
            continue;
        const ItemDisplay display = GetItemDisplay(item);
        painter.Item(item->m_rcItem, &item->m_strText, item->GetIcon(true), true, display.selected, display.pressed,
                     display.hot);
    }
}
