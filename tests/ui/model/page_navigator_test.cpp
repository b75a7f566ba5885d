/*
 * Tests the navigator's item list, selection, panes and layout through FakeNavigator, with a
 * NotificationOwner that records each selection-change notification and can refuse the change
 * through beforeAnswer. A change sends a before note (m_bAfter false) and then an after note, both
 * carrying the old and the new page index; an answer of -1 to the before note stops the change and
 * the after note. Raw indices, used by GetItemAt and RemoveItem, count the configure item at 0,
 * while page indices, used by GetItem, do not. The layout tests resize the window and read back
 * the rectangles of the caption, page area, splitter, rows and bottom-bar buttons, and the tooltip
 * tools the buttons register.
 */
#include <gtest/gtest.h>

#include "fake_navigator.h"

namespace {

using Nav = CCustomPageNavigator;

// The expected contents of one recorded notification.
struct Note {
    bool after;
    int oldIndex;
    int newIndex;
};

// The sizes must match before the loop indexes notes. ASSERT_EQ here returns from this helper
// only, and the test goes on.
void ExpectNotes(const NotificationOwner& owner, const std::vector<Note>& expected)
{
    ASSERT_EQ(owner.notes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(owner.notes[i].m_bAfter, expected[i].after) << "note " << i;
        EXPECT_EQ(owner.notes[i].m_nOldIndex, expected[i].oldIndex) << "note " << i;
        EXPECT_EQ(owner.notes[i].m_nNewIndex, expected[i].newIndex) << "note " << i;
    }
}

// The window of the first pane of the page at page index.
PaneWindow PaneOf(const FakeNavigator& nav, int index) { return nav.GetItem(index)->GetPane(0)->m_hWnd; }

}  // namespace

TEST(PageNavigatorItems, FirstPageIsSelectedAndNumberingsAgree)
{
    FakeNavigator nav;
    NotificationOwner owner;
    nav.parent = owner.hwnd;
    nav.Create(230, 600);

    // Raw index 0 holds the configure item as soon as the window exists, and CountItems leaves it
    // out.
    Nav::PAGE_ITEM_INFO* config = nav.GetItemAt(0);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->m_nFlags, Nav::kItemVisible | Nav::kItemLaidOut | Nav::kItemConfig);
    EXPECT_EQ(config->m_strTooltip, L"Configure buttons");
    EXPECT_EQ(nav.GetConfigItem(), config);
    EXPECT_EQ(nav.CountItems(), 0);

    // The first page inserted is selected at once, so the owner sees a before and an after note
    // going from -1 to 0.
    Nav::PAGE_ITEM_INFO* a = nav.InsertItemEx(-1, L"a", nullptr, nullptr, 7, false);
    ExpectNotes(owner, {{false, -1, 0}, {true, -1, 0}});
    EXPECT_EQ(nav.GetSelectedItem(), a);
    // The tooltip defaults to the page text.
    EXPECT_EQ(a->m_strTooltip, L"a");
    EXPECT_EQ(a->m_lParam, 7);
    EXPECT_EQ(a->m_nFlags & Nav::kItemVisible, Nav::kItemVisible);

    nav.InsertItemEx(-1, L"b", nullptr, nullptr, 0, false);
    // An index past the end appends, here at page index 2, and a null text becomes empty.
    Nav::PAGE_ITEM_INFO* c = nav.InsertItemEx(5, nullptr, nullptr, nullptr, 0, false);
    EXPECT_EQ(owner.notes.size(), 2u) << "only the first page is selected on insertion";
    EXPECT_EQ(nav.GetItemIndex(c), 2);
    EXPECT_EQ(c->m_nDefaultPosition, 2);
    EXPECT_EQ(c->m_strText, L"");
    // Raw indices run one ahead of page indices because the configure item sits at raw 0.
    EXPECT_EQ(nav.GetItemAt(3), c);
    EXPECT_EQ(nav.GetItem(2), c);
    EXPECT_EQ(nav.GetItem(3), nullptr);
    EXPECT_EQ(nav.GetItemAt(-1), nullptr);
    EXPECT_EQ(nav.GetItemIndex(config), 0);
    EXPECT_EQ(nav.GetItemIndex(nullptr), -1);
    EXPECT_EQ(nav.CountItems(), 3);

    Nav::PAGE_ITEM_INFO* front = nav.InsertItemEx(0, L"front", nullptr, nullptr, 0, false);
    EXPECT_EQ(nav.GetItem(0), front);
    EXPECT_EQ(nav.GetItem(1), a);
    // Inserting at the front shifts the selected page "a" to raw 2 and page 1.
    EXPECT_EQ(nav.GetSelectedIndex(), 2);
    EXPECT_EQ(nav.GetSelectedItemIndex(), 1);

    // Raw 0 is the configure item and cannot be removed; raw 5 is past the end.
    EXPECT_FALSE(nav.RemoveItem(0));
    EXPECT_EQ(nav.GetItemAt(0), config);
    EXPECT_FALSE(nav.RemoveItem(5));
    EXPECT_FALSE(nav.SetItemAt(4, a));
    EXPECT_FALSE(nav.SetItemAt(0, nullptr));
}

TEST(PageNavigatorItems, PagesInsertedBeforeTheWindowKeepTheirPositions)
{
    FakeNavigator nav;
    Nav::PAGE_ITEM_INFO* a = nav.InsertItemEx(-1, L"a", nullptr, nullptr, 0, false);
    Nav::PAGE_ITEM_INFO* b = nav.InsertItemEx(-1, L"b", nullptr, nullptr, 0, false);
    EXPECT_EQ(nav.GetItem(0), a);
    EXPECT_EQ(nav.GetItem(1), b);
    EXPECT_EQ(nav.GetSelectedItem(), a);
    // The configure item exists even before Create.
    ASSERT_NE(nav.GetConfigItem(), nullptr);
    EXPECT_EQ(nav.GetItemAt(0), nav.GetConfigItem());

    nav.Create(230, 600);
    EXPECT_EQ(nav.CountItems(), 2);
    EXPECT_EQ(nav.GetItemAt(0), nav.GetConfigItem()) << "initialisation adds no second configure item";
    EXPECT_EQ(nav.GetItemAt(1), a);

    // Removing all items with true also drops the configure item and the selection. The next
    // insertion brings the configure item back at raw 0.
    nav.RemoveAllItems(true);
    EXPECT_EQ(nav.GetConfigItem(), nullptr);
    EXPECT_EQ(nav.GetSelectedItem(), nullptr);
    Nav::PAGE_ITEM_INFO* c = nav.InsertItemEx(-1, L"c", nullptr, nullptr, 0, false);
    EXPECT_EQ(nav.GetItem(0), c);
    EXPECT_EQ(nav.GetItemAt(0), nav.GetConfigItem());
}

TEST(PageNavigatorItems, FindItemByTextWrapsAroundFromTheStart)
{
    FakeNavigator nav;
    NotificationOwner owner;
    BuildNavigator(nav, owner, {L"x", L"y", L"x"});
    struct Case {
        const wchar_t* text;
        int start;
        int expected;
    } cases[] = {{L"x", 1, 2}, {L"x", 2, 0}, {L"x", 0, 2}, {L"y", 1, 1}, {L"X", -1, -1},
                 {L"x", -1, 0}, {L"x", 3, -1}, {L"x", -2, -1}, {L"", -1, -1}};
    // The search starts after start and wraps around, so {"y", 1} finds index 1 itself. A start of
    // -1 begins at index 0, other out-of-range starts return -1, the match is case-sensitive, and
    // an empty text is never found.
    for (const Case& c : cases)
        EXPECT_EQ(nav.FindItemByText(c.text, c.start), c.expected) << c.start;
}

TEST(PageNavigatorSelection, VetoKeepsTheOldPageAndSendsNoSecondMessage)
{
    FakeNavigator nav;
    NotificationOwner owner;
    BuildNavigator(nav, owner, {L"a", L"b"});
    // -1 refuses the change: only the before note arrives, and the pane windows keep their shown
    // state.
    owner.beforeAnswer = -1;
    nav.SelectItem(1);
    ExpectNotes(owner, {{false, 0, 1}});
    EXPECT_EQ(nav.GetSelectedItemIndex(), 0);
    EXPECT_TRUE(FakeNavigator::Win(PaneOf(nav, 0)).shown);
    EXPECT_FALSE(FakeNavigator::Win(PaneOf(nav, 1)).shown);

    owner.beforeAnswer = 1;  // anything but -1 lets the change happen
    owner.notes.clear();
    nav.SelectItem(1);
    ExpectNotes(owner, {{false, 0, 1}, {true, 0, 1}});
    EXPECT_EQ(nav.GetSelectedItemIndex(), 1);
    EXPECT_FALSE(FakeNavigator::Win(PaneOf(nav, 0)).shown);
    EXPECT_TRUE(FakeNavigator::Win(PaneOf(nav, 1)).shown);
    // The newly shown pane fills the page area.
    EXPECT_EQ(FakeNavigator::Win(PaneOf(nav, 1)).rect, nav.GetPageAreaRect());
}

TEST(PageNavigatorSelection, SelectItemOutsideTheRangeDoesNothingAndMinusOneDeselects)
{
    FakeNavigator nav;
    NotificationOwner owner;
    BuildNavigator(nav, owner, {L"a", L"b"});
    // Indices outside the range, other than -1, are ignored without any notification.
    nav.SelectItem(2);
    nav.SelectItem(-2);
    EXPECT_TRUE(owner.notes.empty());
    EXPECT_EQ(nav.GetSelectedItemIndex(), 0);

    // -1 deselects: both notes go out with new index -1, and the selected page's pane is hidden.
    nav.SelectItem(-1);
    ExpectNotes(owner, {{false, 0, -1}, {true, 0, -1}});
    EXPECT_EQ(nav.GetSelectedItem(), nullptr);
    EXPECT_FALSE(FakeNavigator::Win(PaneOf(nav, 0)).shown);
}

TEST(PageNavigatorSelection, HiddenSelectedPageStaysSelectedWithItsPanesShown)
{
    FakeNavigator nav;
    NotificationOwner owner;
    BuildNavigator(nav, owner, {L"a", L"b"});
    // The third argument also clears the default visibility. The page stays selected with its pane
    // shown, but it has no visible index, so both index getters return -1.
    EXPECT_TRUE(nav.SetItemVisible(0, false, true, false));
    EXPECT_FALSE(nav.GetItem(0)->m_bVisibleByDefault);
    EXPECT_EQ(nav.GetSelectedItem(), nav.GetItem(0));
    EXPECT_EQ(nav.GetSelectedIndex(), -1);
    EXPECT_EQ(nav.GetSelectedItemIndex(), -1);
    EXPECT_TRUE(FakeNavigator::Win(PaneOf(nav, 0)).shown);
    EXPECT_FALSE(nav.SetItemVisible(0, true, false, false)) << "returns the previous visibility";
    // Index 2 is out of range for two pages.
    EXPECT_FALSE(nav.SetItemVisible(2, true, false, false));
    EXPECT_EQ(nav.CountVisibleItems(), 2);
}

TEST(PageNavigatorSelection, WithoutATargetTheSelectionChangesUnconditionally)
{
    FakeNavigator nav;
    nav.Create(230, 600);
    nav.m_hWndNotify = 12345;  // not a window: the parent is asked, and there is none
    nav.InsertItemEx(-1, L"a", nullptr, nullptr, 0, false);
    nav.InsertItemEx(-1, L"b", nullptr, nullptr, 0, false);
    // With no window to notify, the target is 0 and SelectItem changes the selection without
    // asking anyone.
    EXPECT_EQ(nav.GetNotifyTarget(), 0u);
    nav.SelectItem(1);
    EXPECT_EQ(nav.GetSelectedItemIndex(), 1);

    NotificationOwner owner;
    nav.m_hWndNotify = owner.hwnd;
    // The cookie is copied into each note sent to the target.
    nav.m_lParamCookie = 99;
    nav.SelectItem(0);
    ASSERT_EQ(owner.notes.size(), 2u);
    EXPECT_EQ(owner.notes[0].m_lParamCookie, 99);
}

TEST(PageNavigatorSelection, RemovingTheSelectedPageAsksTheOwnerAndHonoursAVeto)
{
    FakeNavigator nav;
    NotificationOwner owner;
    BuildNavigator(nav, owner, {L"a", L"b"});
    PaneWindow paneA = PaneOf(nav, 0);

    owner.beforeAnswer = -1;
    // Raw index 1 is page "a", the selected one, so removing it needs the owner's consent.
    EXPECT_FALSE(nav.RemoveItem(1));
    EXPECT_EQ(nav.CountItems(), 2);
    EXPECT_EQ(nav.GetSelectedItem(), nav.GetItem(0)) << "the refused removal leaves a valid selection";

    owner.beforeAnswer = 0;
    owner.notes.clear();
    EXPECT_TRUE(nav.RemoveItem(1));
    ExpectNotes(owner, {{false, 0, -1}, {true, 0, -1}});
    EXPECT_EQ(nav.CountItems(), 1);
    EXPECT_EQ(nav.GetSelectedItem(), nullptr);
    EXPECT_TRUE(FakeNavigator::Win(paneA).alive) << "pane windows are never destroyed";

    owner.notes.clear();
    // Raw 1 is now "b", which is not selected.
    EXPECT_TRUE(nav.RemoveItem(1));  // not selected: no notification
    EXPECT_TRUE(owner.notes.empty());
    EXPECT_EQ(nav.CountItems(), 0);
}

TEST(PageNavigatorPanes, AddExpandAndCollapse)
{
    FakeNavigator nav;
    NotificationOwner owner;
    BuildNavigator(nav, owner, {L"a", L"b"});
    // Makes the fake report focus so that the test can see which pane ends up focused.
    nav.anyFocus = true;
    PaneWindow second = nav.NewPane();
    // Appends the pane with the caption "caption", a height of 80 and the last flag true; the pane
    // comes out expanded and collapsible.
    Nav::ITEM_PANE_INFO* paneB = nav.GetItem(1)->AddPane(second, -1, L"caption", 80, true);
    EXPECT_FALSE(FakeNavigator::Win(second).shown) << "a pane of a page that is not selected is hidden";
    EXPECT_TRUE(paneB->IsExpanded());
    EXPECT_TRUE(paneB->IsCollapsible());

    // Expanding a pane of a page that is not selected does not put it over the selected page.
    EXPECT_TRUE(paneB->Expand(0, false));
    // Codes 0 and 1 are accepted, 2 flips the state on each call, and 3 and -1 are refused.
    EXPECT_TRUE(paneB->Expand(1, false));
    EXPECT_FALSE(FakeNavigator::Win(second).shown);
    nav.SelectItem(1);
    EXPECT_TRUE(FakeNavigator::Win(second).shown);
    EXPECT_TRUE(FakeNavigator::Win(second).focused) << "the focus ends in the page's last pane";

    EXPECT_TRUE(paneB->Expand(2, true));
    EXPECT_FALSE(paneB->IsExpanded());
    EXPECT_FALSE(FakeNavigator::Win(second).shown);
    EXPECT_TRUE(paneB->Expand(2, true));
    EXPECT_TRUE(FakeNavigator::Win(second).shown);
    EXPECT_FALSE(paneB->Expand(3, true));
    EXPECT_FALSE(paneB->Expand(-1, true));

    // Once its window is gone, the pane has no handle, and Expand fails without touching the
    // expanded flag.
    FakeNavigator::Win(second).alive = false;
    EXPECT_EQ(paneB->GetSafeHwnd(), nullptr);
    EXPECT_FALSE(paneB->Expand(0, true));
    EXPECT_TRUE(paneB->IsExpanded());
}

TEST(PageNavigatorLayout, TallWindowShowsEveryPageAsARow)
{
    FakeNavigator nav;
    NotificationOwner owner;
    BuildNavigator(nav, owner, {L"a", L"b", L"c"});
    nav.ShowSplitter(false, false);
    nav.ShowConfigButton(false, false);
    nav.SetExpandedItemCount(3);
    const int C = nav.GetCaptionHeight();

    // (600 - 32 for the bottom bar - 200 kept for the page area) / 32 per row = 11, with the
    // remainder dropped.
    EXPECT_EQ(nav.GetMaxExpandedItemCount(), 11);
    EXPECT_EQ(nav.CountExpandedItems(), 3);
    EXPECT_EQ(nav.GetBottomBarRect(), (UiRect{0, 568, 230, 600}));
    // Three rows of 32 sit directly above the bottom bar: 568 - 96 = 472.
    EXPECT_EQ(nav.GetExpandedItemsRect(), (UiRect{0, 472, 230, 568}));
    // Each row rectangle is 33 tall and overlaps the next by one pixel, so the last one reaches
    // one pixel past the rows rectangle.
    EXPECT_EQ(nav.GetItem(0)->m_rcItem, (UiRect{0, 472, 230, 505}));
    EXPECT_EQ(nav.GetItem(1)->m_rcItem, (UiRect{0, 504, 230, 537}));
    EXPECT_EQ(nav.GetItem(2)->m_rcItem, (UiRect{0, 536, 230, 569}));
    // The hidden splitter is a zero-height band at the top of the rows.
    EXPECT_EQ(nav.GetSplitterRect(), (UiRect{1, 472, 229, 472}));
    EXPECT_TRUE(nav.GetSplitterRect().IsEmpty());
    EXPECT_EQ(nav.GetCaptionRect(), (UiRect{1, 1, 229, 1 + C}));
    // The page area runs from the caption band down to the rows, inset by one pixel on the left
    // and right like the caption.
    EXPECT_EQ(nav.GetPageAreaRect(), (UiRect{1, 1 + C, 229, 472}));
    EXPECT_EQ(FakeNavigator::Win(PaneOf(nav, 0)).rect, nav.GetPageAreaRect());
    EXPECT_TRUE(nav.tools.empty()) << "rows get no tooltip";

    nav.SetExpandedItemCount(10);  // more than the pages: every one a row, no buttons
    EXPECT_EQ(nav.CountExpandedItems(), 3);
    EXPECT_EQ(nav.CountLaidOutItems(), 3);
    EXPECT_TRUE(nav.tools.empty());
}

TEST(PageNavigatorLayout, ShortWindowPutsTheRestOnTheBottomBar)
{
    FakeNavigator nav;
    NotificationOwner owner;
    BuildNavigator(nav, owner, {L"a", L"b", L"c"}, 230, 300);
    nav.ShowSplitter(false, false);
    nav.ShowConfigButton(false, false);
    nav.SetExpandedItemCount(3);

    // (300 - 32 - 200) / 32 = 68 / 32 = 2 rows, so the third page becomes a 22-wide button
    // right-aligned inside the bottom bar's one-pixel inset.
    EXPECT_EQ(nav.GetMaxExpandedItemCount(), 2);
    EXPECT_EQ(nav.GetExpandedItemsRect(), (UiRect{0, 204, 230, 268}));
    EXPECT_EQ(nav.GetItem(2)->m_rcItem, (UiRect{207, 269, 229, 299}));
    // The button is laid out but not expanded.
    EXPECT_EQ(nav.GetItem(2)->m_nFlags & (Nav::kItemLaidOut | Nav::kItemExpanded), Nav::kItemLaidOut);
    ASSERT_EQ(nav.tools.size(), 1u);
    EXPECT_EQ(nav.tools[0].id, 4);  // raw position 3, plus one

    // Returns the previous state, false. The configure item takes the rightmost slot and pushes
    // the page button one slot (22) to the left.
    EXPECT_FALSE(nav.ShowConfigButton(true, true));
    EXPECT_EQ(nav.GetConfigItem()->m_rcItem, (UiRect{207, 269, 229, 299}));
    EXPECT_EQ(nav.GetItem(2)->m_rcItem, (UiRect{185, 269, 207, 299}));
    ASSERT_EQ(nav.tools.size(), 2u);
    // The configure item at raw 0 gets tool id 1.
    EXPECT_EQ(nav.tools[0].id, 1);
    EXPECT_EQ(nav.tools[1].id, 4);

    // A hidden page gets neither a rectangle nor a tool.
    nav.SetItemVisible(2, false, false, true);
    EXPECT_TRUE(nav.GetItem(2)->m_rcItem.IsEmpty());
    ASSERT_EQ(nav.tools.size(), 1u);
    EXPECT_EQ(nav.tools[0].id, 1);
}

TEST(PageNavigatorLayout, BelowTheMinimumPageHeightEveryPageIsAButton)
{
    FakeNavigator nav;
    NotificationOwner owner;
    BuildNavigator(nav, owner, {L"a", L"b", L"c"}, 100, 263);
    nav.ShowSplitter(false, false);
    nav.ShowConfigButton(false, false);
    nav.SetExpandedItemCount(3);
    // (263 - 32 - 200) / 32 = 31 / 32 = 0 rows.
    EXPECT_EQ(nav.GetMaxExpandedItemCount(), 0);
    EXPECT_EQ(nav.CountExpandedItems(), 0);
    // 98 / 22 = 4 slots, three buttons right-aligned in array order.
    EXPECT_EQ(nav.GetItem(0)->m_rcItem, (UiRect{33, 232, 55, 262}));
    EXPECT_EQ(nav.GetItem(1)->m_rcItem, (UiRect{55, 232, 77, 262}));
    EXPECT_EQ(nav.GetItem(2)->m_rcItem, (UiRect{77, 232, 99, 262}));

    // (264 - 32 - 200) / 32 = 1 row, 200..232 plus its one-pixel overlap. The buttons end at 59
    // and start at 59 - 2 * 22 = 15.
    nav.Resize(60, 264);  // one row fits; 58 / 22 = 2 slots for the other two
    EXPECT_EQ(nav.CountExpandedItems(), 1);
    EXPECT_EQ(nav.GetItem(0)->m_rcItem, (UiRect{0, 200, 60, 233}));
    EXPECT_EQ(nav.GetItem(1)->m_rcItem, (UiRect{15, 233, 37, 263}));
    EXPECT_EQ(nav.GetItem(2)->m_rcItem, (UiRect{37, 233, 59, 263}));

    nav.Resize(40, 100);  // 38 / 22 = 1 slot
    EXPECT_FALSE(nav.GetItem(0)->m_rcItem.IsEmpty());
    // Pages without a slot get an empty rectangle and are not counted as laid out.
    EXPECT_TRUE(nav.GetItem(1)->m_rcItem.IsEmpty());
    EXPECT_TRUE(nav.GetItem(2)->m_rcItem.IsEmpty());
    EXPECT_EQ(nav.CountLaidOutItems(), 1);
}

TEST(PageNavigatorLayout, SplitterTakesItsBandAboveTheRows)
{
    FakeNavigator nav;
    NotificationOwner owner;
    BuildNavigator(nav, owner, {L"a", L"b"});
    nav.SetExpandedItemCount(2);
    const int S = nav.GetSplitterHeight();
    ASSERT_GT(S, 0);
    // The visible splitter takes its height S out of the space before the rows are counted.
    EXPECT_EQ(nav.GetMaxExpandedItemCount(), (600 - 32 - S - 200) / 32);
    // Two rows put the rows' top at 568 - 64 = 504, and the splitter band sits just above it.
    EXPECT_EQ(nav.GetSplitterRect(), (UiRect{1, 504 - S, 229, 504}));
    EXPECT_EQ(nav.GetPageAreaRect().bottom, 504 - S);
    // Both setters return the previous state, true.
    EXPECT_TRUE(nav.ShowSplitter(false, false));
    EXPECT_EQ(nav.GetSplitterHeight(), 0);
    EXPECT_TRUE(nav.EnableSplitterDrag(false, false));
    EXPECT_FALSE(nav.IsSplitterDragEnabled());
}

TEST(PageNavigatorLayout, NothingIsLaidOutBeforeTheWindowExists)
{
    FakeNavigator nav;
    nav.InsertItemEx(-1, L"a", nullptr, nullptr, 0, false);
    nav.SetExpandedItemCount(3);
    // Before Create, a layout pass neither redraws nor sets rectangles or state flags.
    nav.UpdateLayout(true);
    EXPECT_EQ(nav.redraws, 0);
    EXPECT_TRUE(nav.GetItem(0)->m_rcItem.IsEmpty());
    EXPECT_EQ(nav.GetStateFlags(), 0);

    FakeNavigator empty;
    empty.Create(230, 0);  // degenerate client area: empty rectangles, nothing fails
    EXPECT_EQ(empty.GetMaxExpandedItemCount(), 0);
    EXPECT_EQ(empty.GetPageAreaRect().Height(), 0);
}

TEST(PageNavigatorPaneLayout, PanesStackFromTheTopAndTheOpenOneTakesTheRest)
{
    FakeNavigator nav;
    NotificationOwner owner;
    BuildNavigator(nav, owner, {});
    Nav::PAGE_ITEM_INFO* page = nav.InsertItemEx(-1, L"p", nullptr, nullptr, 0, false);
    // A pane's height counts from the top of its caption, so "one" has a caption of 0..P and a
    // pane of P..50. The height -1 of "two" takes whatever is left.
    Nav::ITEM_PANE_INFO* first = page->AddPane(nav.NewPane(), -1, L"one", 50, false);
    Nav::ITEM_PANE_INFO* second = page->AddPane(nav.NewPane(), -1, L"two", -1, false);
    const int P = nav.GetPaneCaptionHeight();

    page->RecalcPaneLayout(UiRect{0, 0, 100, 300});
    EXPECT_EQ(first->GetCaptionRect(), (UiRect{0, 0, 100, P}));
    EXPECT_EQ(first->GetPaneRect(), (UiRect{0, P, 100, 50}));
    EXPECT_EQ(second->GetCaptionRect(), (UiRect{0, 50, 100, 50 + P}));
    EXPECT_EQ(second->GetPaneRect(), (UiRect{0, 50 + P, 100, 300}));

    // Collapsed, the open pane keeps only its caption band.
    second->m_nFlags &= static_cast<BYTE>(~Nav::ITEM_PANE_INFO::kExpanded);
    page->RecalcPaneLayout(UiRect{0, 0, 100, 300});
    EXPECT_EQ(second->GetCaptionRect(), (UiRect{0, 50, 100, 50 + P}));
    EXPECT_TRUE(second->GetPaneRect().IsEmpty());
    EXPECT_EQ(first->GetPaneRect(), (UiRect{0, P, 100, 50}));

    // A pane after the open one is stacked from the bottom.
    second->m_nFlags |= Nav::ITEM_PANE_INFO::kExpanded;
    // A pane with an empty caption gets no caption band, so its 40 pixels fill 260..300.
    Nav::ITEM_PANE_INFO* third = page->AddPane(nav.NewPane(), -1, L"", 40, false);
    page->RecalcPaneLayout(UiRect{0, 0, 100, 300});
    EXPECT_EQ(third->GetPaneRect(), (UiRect{0, 260, 100, 300}));
    EXPECT_EQ(second->GetPaneRect(), (UiRect{0, 50 + P, 100, 260}));

    // The last pane with a height runs to the bottom; a collapsed one is its caption.
    FakeNavigator nav2;
    nav2.Create(230, 600);
    Nav::PAGE_ITEM_INFO* p2 = nav2.InsertItemEx(-1, L"q", nullptr, nullptr, 0, false);
    Nav::ITEM_PANE_INFO* top = p2->AddPane(nav2.NewPane(), -1, L"t", 50, false);
    Nav::ITEM_PANE_INFO* last = p2->AddPane(nav2.NewPane(), -1, L"", 50, false);
    top->m_nFlags &= static_cast<BYTE>(~Nav::ITEM_PANE_INFO::kExpanded);
    // The top pane is collapsed to its caption, and the last pane has no caption band and runs to
    // the bottom.
    p2->RecalcPaneLayout(UiRect{0, 10, 100, 300});
    EXPECT_EQ(top->GetCaptionRect(), (UiRect{0, 10, 100, 10 + P}));
    EXPECT_TRUE(top->GetPaneRect().IsEmpty());
    EXPECT_EQ(last->GetPaneRect(), (UiRect{0, 10 + P, 100, 300}));
    // A point in a caption band finds that pane. The bottom edge, 300, is outside every pane.
    EXPECT_EQ(p2->GetPaneFromPoint(5, 12), top);
    EXPECT_EQ(p2->GetPaneFromPoint(5, 299), last);
    EXPECT_EQ(p2->GetPaneFromPoint(5, 300), nullptr);
}

TEST(PageNavigatorPaneLayout, MainWindowPageFillsThePageArea)
{
    FakeNavigator nav;
    NotificationOwner owner;
    BuildNavigator(nav, owner, {L"a"});
    EXPECT_EQ(nav.GetItem(0)->GetPane(0)->GetPaneRect(), nav.GetPageAreaRect());
    // The page's only pane has no caption band and fills the whole page area.
    EXPECT_TRUE(nav.GetItem(0)->GetPane(0)->GetCaptionRect().IsEmpty());

    // A rectangle with no area leaves the pane with an empty rectangle.
    nav.GetItem(0)->RecalcPaneLayout(UiRect{5, 5, 5, 5});  // no room: nothing placed
    EXPECT_TRUE(nav.GetItem(0)->GetPane(0)->GetPaneRect().IsEmpty());
}
