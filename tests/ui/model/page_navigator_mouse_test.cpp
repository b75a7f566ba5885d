/*
 * Drives a page navigator through FakeNavigator, which records capture, focus requests,
 * invalidations, cursor updates, tracked menus and the repaint timer in plain fields instead of
 * calling the window system. BuildNavigator creates pages at a given size, and NotificationOwner
 * collects the selection notes the control sends. Tests feed HandleMouseClick a press or release
 * with a button number and HandleMouseMove a point, then read hit results, item and state flags
 * and the recorded counters. Points map to regions and items, presses and releases select pages or
 * toggle panes, and the configure button opens a menu whose ids select or show pages.
 */
#include <gtest/gtest.h>

#include "fake_navigator.h"
#include "ui/model/nav_bitmaps.h"

namespace {

using Nav = CCustomPageNavigator;
using Kind = NavMenuEntry::Kind;

// 230 x 400 with the splitter and the configure button shown and two rows:
// caption (1, 1, 229, 25), page area down to the splitter (1, 297, 229, 304),
// rows (0, 304, 230, 368), bottom bar (0, 368, 230, 400) with the third page's
// button (185, 369, 207, 399) and the configure button (207, 369, 229, 399).
void BuildThree(FakeNavigator& nav, NotificationOwner& owner)
{
    BuildNavigator(nav, owner, {L"a", L"b", L"c"}, 230, 400);
    // Two rows take pages a and b; c, which has no row, gets a button in the bottom bar.
    nav.SetExpandedItemCount(2);
    ASSERT_EQ(nav.GetSplitterRect(), (UiRect{1, 297, 229, 304}));
    ASSERT_EQ(nav.GetItem(2)->m_rcItem, (UiRect{185, 369, 207, 399}));
    ASSERT_EQ(nav.GetConfigItem()->m_rcItem, (UiRect{207, 369, 229, 399}));
    // Clearing the notes here means each test sees only the notifications its own input causes.
    owner.notes.clear();
}

void Click(FakeNavigator& nav, int x, int y)
{
    // Button 1 is the left button; the tests below show that the release after the press is what
    // selects.
    nav.HandleMouseClick(x, y, true, 1);
    nav.HandleMouseClick(x, y, false, 1);
}

}  // namespace

TEST(PageNavigatorMouse, HitTestAndItemUnderThePoint)
{
    FakeNavigator nav;
    NotificationOwner owner;
    BuildThree(nav, owner);
    struct Case {
        int x, y, hit, item;  // item: raw position, -1 none
    } cases[] = {
        // The last row overlaps the bar's first line.
        {100, 10, Nav::kHitCaption, -1},   {190, 380, Nav::kHitBottomBar, 3}, {210, 380, Nav::kHitBottomBar, 0},
        {50, 380, Nav::kHitBottomBar, -1}, {100, 368, Nav::kHitBottomBar, 2}, {100, 336, Nav::kHitRows, 1},
        {100, 350, Nav::kHitRows, 2},      {100, 300, Nav::kHitSplitter, -1}, {100, 100, Nav::kHitPage, 1},
        {0, 100, Nav::kHitNone, -1},       {300, 10, Nav::kHitNone, -1},      {-1, -1, Nav::kHitNone, -1},
    };
    // Raw positions count the configure button as 0 and pages a, b, c as 1 to 3, unlike GetItem,
    // which counts pages from 0. The rows meet at y 336, which still belongs to page a's row, and
    // y 368 lies in the bar yet names page b. Point 100, 100 in the page area names the selected
    // page, a; the bar's blank left part and the frame column at x 0 name nothing.
    for (const Case& c : cases) {
        EXPECT_EQ(nav.HitTest(c.x, c.y), c.hit) << c.x << "," << c.y;
        EXPECT_EQ(nav.GetItemFromPoint(c.x, c.y), c.item < 0 ? nullptr : nav.GetItemAt(c.item)) << c.x << "," << c.y;
    }
    nav.SelectItem(-1);  // without a selected page the page area is nothing
    EXPECT_EQ(nav.HitTest(100, 100), Nav::kHitNone);

    FakeNavigator empty;
    empty.Create(0, 0);
    // A navigator created at 0 by 0 has no region to hit.
    EXPECT_EQ(empty.HitTest(0, 0), Nav::kHitNone);
}

TEST(PageNavigatorMouse, ReleaseSelectsOnlyThePageThatWasPressed)
{
    FakeNavigator nav;
    NotificationOwner owner;
    BuildThree(nav, owner);

    // Press on the second row, release over the third page's button: nothing selected.
    nav.HandleMouseClick(100, 350, true, 1);
    // The press takes the capture and marks the pressed item, page b at GetItem(1).
    EXPECT_TRUE(nav.capture);
    EXPECT_EQ(nav.GetPressedItem(), nav.GetItem(1));
    // The release returns true but, landing on c rather than the pressed b, selects nothing; the
    // pressed mark and the capture are dropped and no note is sent.
    EXPECT_TRUE(nav.HandleMouseClick(190, 380, false, 1));
    EXPECT_EQ(nav.GetSelectedItemIndex(), 0);
    EXPECT_EQ(nav.GetPressedItem(), nullptr);
    EXPECT_FALSE(nav.capture);
    EXPECT_TRUE(owner.notes.empty());

    // Press and release on the selected page's row: no notification, no repaint on the press.
    const int before = nav.invalidations;
    nav.HandleMouseClick(100, 320, true, 1);
    EXPECT_EQ(nav.invalidations, before);
    nav.HandleMouseClick(100, 320, false, 1);
    EXPECT_TRUE(owner.notes.empty());

    // A click on a page button selects it.
    Click(nav, 190, 380);
    EXPECT_EQ(nav.GetSelectedItemIndex(), 2);
    // Selecting sends two notes; the second carries the new index.
    ASSERT_EQ(owner.notes.size(), 2u);
    EXPECT_EQ(owner.notes[1].m_nNewIndex, 2);
    // Three presses so far: the row of b, the row of a and this click's press.
    EXPECT_EQ(nav.topLevelFocus, 3) << "every press focuses the top-level window";
    EXPECT_EQ(nav.focusTaken, 0) << "without a tab stop the control takes no focus";
    nav.tabStop = true;
    Click(nav, 100, 320);
    // With a tab stop, this one click raises focusTaken to 2.
    EXPECT_EQ(nav.focusTaken, 2);
}

TEST(PageNavigatorMouse, ClicksOutsideTheItemsGoOnToTheDefaultHandling)
{
    FakeNavigator nav;
    NotificationOwner owner;
    BuildThree(nav, owner);
    // False means the message is not consumed: the caption band, the frame column and a point off
    // the control all fall through.
    EXPECT_FALSE(nav.HandleMouseClick(100, 10, true, 1));  // the caption band
    EXPECT_FALSE(nav.HandleMouseClick(0, 100, true, 1));   // the frame
    EXPECT_FALSE(nav.HandleMouseClick(300, 10, false, 1));

    // The right button only focuses the top-level window.
    nav.topLevelFocus = 0;
    // Button 2 counts a top-level focus only on the press and nothing on the release; no item is
    // pressed and no page selected.
    EXPECT_FALSE(nav.HandleMouseClick(190, 380, true, 2));
    EXPECT_EQ(nav.topLevelFocus, 1);
    EXPECT_EQ(nav.GetPressedItem(), nullptr);
    EXPECT_FALSE(nav.HandleMouseClick(190, 380, false, 2));
    EXPECT_EQ(nav.topLevelFocus, 1);
    EXPECT_TRUE(owner.notes.empty());
}

TEST(PageNavigatorMouse, HotTrackingHoldsTheCaptureUntilNothingIsHot)
{
    FakeNavigator nav;
    NotificationOwner owner;
    BuildThree(nav, owner);

    // A move over b's row makes it hot, sets the control's hot state, takes the capture, which it
    // keeps while anything is hot, and updates the cursor once.
    EXPECT_TRUE(nav.HandleMouseMove(100, 350));
    EXPECT_TRUE(nav.capture);
    EXPECT_TRUE(nav.GetItem(1)->m_nFlags & Nav::kItemHot);
    EXPECT_TRUE(nav.GetStateFlags() & Nav::kStateHot);
    EXPECT_EQ(nav.cursorUpdates, 1);
    EXPECT_EQ(nav.GetCursorAt(100, 350), Nav::Cursor::Hand);

    const int repaints = nav.invalidations;
    nav.HandleMouseMove(101, 351);  // the same row: no repaint
    EXPECT_EQ(nav.invalidations, repaints);
    // A move within the hot item neither repaints nor takes the capture again.
    EXPECT_EQ(nav.captureTakes, 1);

    // Moving to c's button passes the hot mark from b to c.
    nav.HandleMouseMove(190, 380);
    EXPECT_FALSE(nav.GetItem(1)->m_nFlags & Nav::kItemHot);
    EXPECT_TRUE(nav.GetItem(2)->m_nFlags & Nav::kItemHot);

    nav.HandleMouseMove(500, 10);  // leaving the window
    EXPECT_FALSE(nav.capture);
    EXPECT_FALSE(nav.GetItem(2)->m_nFlags & Nav::kItemHot);
    EXPECT_FALSE(nav.GetStateFlags() & Nav::kStateHot);
    EXPECT_EQ(nav.GetCursorAt(500, 10), Nav::Cursor::Default);

    // While a button is held the capture stays, also off every item.
    nav.HandleMouseClick(190, 380, true, 1);
    // The bar's blank part is off every item, yet the held press keeps the capture.
    nav.HandleMouseMove(50, 380);
    EXPECT_TRUE(nav.capture);

    // Nothing is tracked while a popup menu is open.
    nav.menuOpen = true;
    // With a popup menu open the move returns false and marks nothing hot.
    EXPECT_FALSE(nav.HandleMouseMove(100, 350));
    EXPECT_FALSE(nav.GetItem(1)->m_nFlags & Nav::kItemHot);
}

TEST(PageNavigatorMouse, SplitterDragChangesTheRowsByWholeRows)
{
    FakeNavigator nav;
    NotificationOwner owner;
    BuildThree(nav, owner);

    nav.HandleMouseMove(100, 300);
    EXPECT_TRUE(nav.GetStateFlags() & Nav::kStateOverSplitter);
    EXPECT_EQ(nav.GetCursorAt(100, 300), Nav::Cursor::SizeNS);
    // The press at y 297, the splitter's top line, starts the drag and takes the capture.
    EXPECT_TRUE(nav.HandleMouseClick(100, 297, true, 1));
    EXPECT_TRUE(nav.GetStateFlags() & Nav::kStateSplitterDrag);
    EXPECT_TRUE(nav.capture);

    nav.HandleMouseMove(100, 257);  // 40 up from the splitter's top: 104 / 32 rounded down
    EXPECT_EQ(nav.CountExpandedItems(), 3);
    // Three rows of 32 move the splitter's top up one row, from 297 to 265.
    EXPECT_EQ(nav.GetSplitterRect().top, 265);
    EXPECT_EQ(nav.GetCursorAt(100, 10), Nav::Cursor::SizeNS) << "the sizing cursor stays for the drag";
    // All three pages already have rows, so a further pull up changes nothing.
    nav.HandleMouseMove(100, 0);  // more rows than fit: no change
    EXPECT_EQ(nav.CountExpandedItems(), 3);
    nav.HandleMouseMove(100, 285);  // down, less than a whole row
    EXPECT_EQ(nav.CountExpandedItems(), 3);
    // Measured from the new top at 265, y 285 was 20 down, short of a 32 row, while y 298 is 33
    // down, so the rows fall from three to two.
    nav.HandleMouseMove(100, 298);  // down past a whole row
    EXPECT_EQ(nav.CountExpandedItems(), 2);

    // The release ends the drag and gives up the capture.
    nav.HandleMouseClick(100, 298, false, 1);
    EXPECT_FALSE(nav.GetStateFlags() & Nav::kStateSplitterDrag);
    EXPECT_FALSE(nav.capture);

    // A lost capture or cancel mode ends a drag too.
    nav.HandleMouseClick(100, 300, true, 1);
    // The fake's capture is cleared before OnCaptureChanged, as when the system takes the capture
    // away.
    nav.capture = false;
    nav.OnCaptureChanged();
    EXPECT_FALSE(nav.GetStateFlags() & Nav::kStateSplitterDrag);
    nav.HandleMouseClick(100, 300, true, 1);
    nav.CancelMode();
    EXPECT_FALSE(nav.GetStateFlags() & Nav::kStateSplitterDrag);
    EXPECT_FALSE(nav.capture);

    // A splitter that cannot be dragged starts no drag.
    nav.EnableSplitterDrag(false, false);
    // With dragging off, the splitter is not even marked as under the mouse.
    nav.HandleMouseMove(100, 300);
    EXPECT_FALSE(nav.GetStateFlags() & Nav::kStateOverSplitter);
    nav.HandleMouseClick(100, 300, true, 1);
    EXPECT_FALSE(nav.GetStateFlags() & Nav::kStateSplitterDrag);
}

TEST(PageNavigatorMouse, ClickOnACollapsiblePaneCaptionTogglesThePane)
{
    FakeNavigator nav;
    NotificationOwner owner;
    BuildNavigator(nav, owner, {}, 230, 400);
    // The navigator starts with no pages; this one page gets a single pane whose caption band is
    // the target.
    Nav::PAGE_ITEM_INFO* page = nav.InsertItemEx(-1, L"p", nullptr, nullptr, 0, false);
    Nav::ITEM_PANE_INFO* pane = page->AddPane(nav.NewPane(), -1, L"Tree", -1, true);
    const UiRect band = pane->GetCaptionRect();
    ASSERT_FALSE(band.IsEmpty());
    const int x = band.left + 10, y = band.top + 2;

    nav.HandleMouseMove(x, y);
    // Hovering the band marks the pane hot with a hand cursor; just below the band the cursor is
    // the default.
    EXPECT_TRUE(pane->m_nState & Nav::ITEM_PANE_INFO::kHot);
    EXPECT_EQ(nav.GetCursorAt(x, y), Nav::Cursor::Hand);
    EXPECT_EQ(nav.GetCursorAt(x, band.bottom + 5), Nav::Cursor::Default);

    nav.HandleMouseClick(x, y, true, 1);
    EXPECT_EQ(nav.GetPressedPane(), pane);
    // The release over the pressed pane collapses it, hides its window and clears the pressed
    // pane.
    nav.HandleMouseClick(x, y, false, 1);
    EXPECT_FALSE(pane->IsExpanded());
    EXPECT_FALSE(FakeNavigator::Win(pane->m_hWnd).shown);
    EXPECT_EQ(nav.GetPressedPane(), nullptr);

    // A release without a press on it changes nothing.
    nav.HandleMouseClick(x, y, false, 1);
    EXPECT_FALSE(pane->IsExpanded());
    // A full click on the collapsed pane expands it and shows its window again.
    Click(nav, x, y);
    EXPECT_TRUE(pane->IsExpanded());
    EXPECT_TRUE(FakeNavigator::Win(pane->m_hWnd).shown);
}

TEST(PageNavigatorMenu, ConfigureMenuListsThePagesAndThoseWithoutAPlace)
{
    FakeNavigator nav;
    NotificationOwner owner;
    // 50 wide: two slots, the configure button and one page button; two rows.
    BuildNavigator(nav, owner, {L"one", L"two", L"three", L"four\r\nmore", L"five"}, 50, 303);
    nav.SetExpandedItemCount(2);
    // Two rows plus one button lay out three pages; pages four and five have no place.
    ASSERT_EQ(nav.CountExpandedItems(), 2);
    ASSERT_EQ(nav.CountLaidOutItems(), 3);
    // Selects page four, which has no place, so its menu entry is checked below.
    nav.SelectItem(3);
    const UiRect button = nav.GetConfigItem()->m_rcItem;

    // onMenu runs while the menu is tracked, so these checks see the flags during the menu.
    nav.onMenu = [&](NavMenu&) {
        EXPECT_TRUE(nav.GetConfigItem()->m_nFlags & Nav::kItemHot) << "lit while the menu is open";
        EXPECT_FALSE(nav.GetConfigItem()->m_nFlags & Nav::kItemPressed);
    };
    Click(nav, button.left + 5, button.top + 5);
    ASSERT_EQ(nav.menusTracked, 1);
    // The menu opens right of the button, at x right plus 1 and y top plus half the button's
    // width.
    EXPECT_EQ(nav.menuX, button.right + 1);
    EXPECT_EQ(nav.menuY, button.top + button.Width() / 2);
    EXPECT_FALSE(nav.GetConfigItem()->m_nFlags & Nav::kItemHot) << "the close clears it";
    // Closing the menu starts the repaint timer checked at the end.
    EXPECT_TRUE(nav.timerRunning);

    const auto& entries = nav.trackedMenu.entries;
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[0].id, Nav::kCmdShowMoreButtons);
    EXPECT_EQ(entries[0].text, L"Show &More Buttons");
    EXPECT_EQ(entries[0].bitmapFile, &NavArrowBitmapFile(true));
    EXPECT_EQ(entries[1].id, Nav::kCmdShowFewerButtons);
    EXPECT_EQ(entries[1].text, L"Show &Fewer Buttons");
    EXPECT_EQ(entries[1].bitmapFile, &NavArrowBitmapFile(false));
    EXPECT_TRUE(entries[0].enabled);
    EXPECT_TRUE(entries[1].enabled);
    EXPECT_EQ(entries[2].kind, Kind::SubMenu);
    EXPECT_EQ(entries[2].text, L"&Add or Remove Buttons");
    ASSERT_EQ(entries[2].subMenu.size(), 5u);
    // The submenu has one checked entry per visible page, with id 6 plus the page index.
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(entries[2].subMenu[i].id, 6 + i);
        EXPECT_TRUE(entries[2].subMenu[i].checked);
    }
    EXPECT_EQ(entries[2].subMenu[3].text, L"four") << "only the first line of a text";
    EXPECT_EQ(entries[3].kind, Kind::Separator);
    // After the separator come only the pages without a place, with id page index plus 1: four,
    // selected, and five.
    EXPECT_EQ(entries[4].id, 4u);
    EXPECT_TRUE(entries[4].checked) << "the selected page";
    EXPECT_EQ(entries[5].id, 5u);
    EXPECT_FALSE(entries[5].checked);

    // The page commands: 7 toggles the second page's visibility, 2 selects it.
    owner.notes.clear();
    EXPECT_TRUE(nav.OnPageCommand(7));
    EXPECT_FALSE(nav.GetItem(1)->IsVisible());
    // Hiding through the menu leaves the default visibility set.
    EXPECT_TRUE(nav.GetItem(1)->m_bVisibleByDefault);
    EXPECT_TRUE(nav.OnPageCommand(2));
    EXPECT_EQ(nav.GetSelectedItem(), nav.GetItem(1));
    EXPECT_EQ(owner.notes.size(), 2u);
    EXPECT_TRUE(nav.OnPageCommand(2)) << "the selected page is not selected again";
    EXPECT_EQ(owner.notes.size(), 2u);
    // So ids 1 to 5 select pages and 6 to 10 toggle them; 0, 11 and -1 fall outside both and
    // return false.
    for (int id : {0, 11, -1})
        EXPECT_FALSE(nav.OnPageCommand(id)) << id;

    // The repaint timer waits while a menu is open, then stops after one repaint.
    nav.menuOpen = true;
    EXPECT_FALSE(nav.OnRepaintTimer());
    EXPECT_TRUE(nav.timerRunning);
    nav.menuOpen = false;
    EXPECT_TRUE(nav.OnRepaintTimer());
    EXPECT_FALSE(nav.timerRunning);
}

TEST(PageNavigatorMenu, PreparationLeavesAMenuWithoutTheCommandAlone)
{
    FakeNavigator nav;
    NotificationOwner owner;
    BuildNavigator(nav, owner, {L"a"});
    NavMenu menu = nav.BuildConfigMenu();
    std::swap(menu.entries[0], menu.entries[2]);  // the command first: position 0 is left alone
    const std::size_t size = menu.entries.size();
    nav.PrepareConfigMenu(menu);
    EXPECT_EQ(menu.entries.size(), size);
    // The moved entry stays a command, while in the tracked menu above the same entry, at index 2,
    // was a submenu.
    EXPECT_EQ(menu.entries[0].kind, Kind::Command);
    menu.entries.erase(menu.entries.begin());
    nav.PrepareConfigMenu(menu);
    EXPECT_EQ(menu.entries.size(), size - 1);
    // With the entry gone, preparing keeps the size and adds no add-or-remove entry.
    EXPECT_EQ(menu.Find(Nav::kCmdAddRemoveButtons), -1);
}

TEST(PageNavigatorMenu, ShowMoreAndFewerFollowTheirEnableRules)
{
    FakeNavigator nav;
    NotificationOwner owner;
    BuildNavigator(nav, owner, {L"a", L"b", L"c"}, 230, 300);  // one row fits with the splitter
    ASSERT_EQ(nav.GetMaxExpandedItemCount(), 1);
    EXPECT_FALSE(*nav.GetCommandEnabled(Nav::kCmdShowFewerButtons));
    EXPECT_TRUE(*nav.GetCommandEnabled(Nav::kCmdShowMoreButtons));
    EXPECT_TRUE(*nav.GetCommandEnabled(Nav::kCmdPagesSettings));
    // Add or remove buttons has no enable state of its own, so the optional is empty; pages
    // settings is enabled yet its command returns false.
    EXPECT_FALSE(nav.GetCommandEnabled(Nav::kCmdAddRemoveButtons).has_value());
    EXPECT_FALSE(nav.ExecuteCommand(Nav::kCmdShowFewerButtons));
    EXPECT_FALSE(nav.ExecuteCommand(Nav::kCmdPagesSettings));

    // The request starts at 0 and each Show More raises it by one, to 1 then 2, while
    // CountExpandedItems stays at the 1 that fits.
    EXPECT_TRUE(nav.ExecuteCommand(Nav::kCmdShowMoreButtons));
    EXPECT_EQ(nav.GetExpandedItemCount(), 1);
    EXPECT_EQ(nav.CountExpandedItems(), 1);
    EXPECT_TRUE(nav.ExecuteCommand(Nav::kCmdShowMoreButtons));  // asks for more than fit
    EXPECT_EQ(nav.GetExpandedItemCount(), 2);
    EXPECT_EQ(nav.CountExpandedItems(), 1);
    EXPECT_TRUE(nav.ExecuteCommand(Nav::kCmdShowFewerButtons));  // lowers the request only
    EXPECT_EQ(nav.GetExpandedItemCount(), 1);
    EXPECT_EQ(nav.CountExpandedItems(), 1);

    nav.SetExpandedItemCount(3);
    // Taller, all three requested rows fit, so Show More turns off.
    nav.Resize(230, 600);
    EXPECT_FALSE(*nav.GetCommandEnabled(Nav::kCmdShowMoreButtons)) << "every page is a row";
}

TEST(PageNavigatorToolTips, ButtonsShowTheirTextCutToTheBuffer)
{
    FakeNavigator nav;
    NotificationOwner owner;
    const std::wstring longText(100, L'x');
    BuildNavigator(nav, owner, {L"a", longText.c_str()}, 230, 250);
    std::wstring text;
    // Tool id 1 is the configure button and ids 2 and 3 the pages, a page's id being its index
    // plus 2.
    ASSERT_TRUE(nav.GetToolText(1, text));
    EXPECT_EQ(text, L"Configure buttons");
    ASSERT_TRUE(nav.GetToolText(2, text));
    EXPECT_EQ(text, L"a");
    ASSERT_TRUE(nav.GetToolText(3, text));
    // The 100-character text is cut to its first 79.
    EXPECT_EQ(text, longText.substr(0, 79));
    text = L"kept";
    EXPECT_FALSE(nav.GetToolText(0, text));
    // Ids outside 1 to 3 return false and leave the text as it was.
    EXPECT_FALSE(nav.GetToolText(4, text));
    EXPECT_EQ(text, L"kept");
}

TEST(PageNavigatorMouse, CancelModeClearsEveryHotAndPressedMark)
{
    FakeNavigator nav;
    NotificationOwner owner;
    BuildThree(nav, owner);
    nav.HandleMouseClick(190, 380, true, 1);
    nav.HandleMouseMove(190, 380);
    // The press on c's button and the move over it leave c pressed, hot and captured.
    ASSERT_TRUE(nav.capture);
    nav.CancelMode();
    EXPECT_FALSE(nav.capture);
    EXPECT_EQ(nav.GetPressedItem(), nullptr);
    EXPECT_FALSE(nav.GetItem(2)->m_nFlags & Nav::kItemHot);
    // The cancel-mode state flag is not left set once cancelling is done.
    EXPECT_EQ(nav.GetStateFlags() & Nav::kStateInCancelMode, 0);
}
