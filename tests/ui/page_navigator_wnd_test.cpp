/*
 * Tests the page navigator window by feeding its wx event handler synthetic mouse, menu,
 * capture-lost, app-deactivation and paint events, then reading its state, its panes and its
 * parent's notifications. OwnerFrame is the parent window and keeps each selection notification
 * that reaches it. TestNavigator replaces the configure menu's popup: it records the entries,
 * checks that hot tracking is off, and issues the chosen command. NavFixture builds a shown frame
 * with one panel per page, clears the notes gathered during setup, and destroys the frame again
 * while pumping events so the deferred deletion finishes.
 */
#include <gtest/gtest.h>

#include <vector>

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include "ui/page_navigator_wnd.h"
#include "ui/wx_dispatcher.h"
#include "ui_test_app.h"

namespace {

using Nav = CCustomPageNavigator;

// The navigation pane's parent: receives the selection notifications.
class OwnerFrame : public wxFrame, public MessageTarget {
public:
    OwnerFrame() : wxFrame(nullptr, wxID_ANY, "owner", wxDefaultPosition, wxSize(400, 700))
    {
        m_link.Link(this, this);
    }
    // wParam carries a pointer to the notification; it is copied into `notes` at once, so later
    // checks do not depend on the sender's storage.
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM) override
    {
        if (msg == Nav::g_nMsgSelectionNotification)
            notes.push_back(*reinterpret_cast<const Nav::SELECTION_NOTIFICATION*>(wParam));
        return 0;
    }
    std::vector<Nav::SELECTION_NOTIFICATION> notes;

private:
    WxWindowLink m_link;
};

// wxRect stores width and height, UiRect stores right and bottom: {10, 20, 30, 40} becomes {10,
// 20, 40, 60}.
UiRect ToUi(const wxRect& r) { return UiRect{r.x, r.y, r.x + r.width, r.y + r.height}; }

// Stands in for the user at the configure menu: records it and picks a command.
class TestNavigator : public CCustomPageNavigatorWnd {
public:
    // One menu entry as it was captured; `subItems` is its submenu's item count, or -1 when it has
    // no submenu.
    struct Shown {
        int id;
        wxString label;
        bool checked;
        bool separator;
        bool hasBitmap;
        int subItems;
    };
    std::vector<Shown> shown;
    std::vector<Shown> subShown;
    int choose = 0;
    bool trackingPaused = false;

protected:
    // Records the menu instead of opening it; the ids and labels the tests expect come from the
    // navigator's own menu building.
    void ShowPopupMenu(wxMenu& menu, const wxPoint&) override
    {
        shown.clear();
        subShown.clear();
        for (wxMenuItem* item : menu.GetMenuItems()) {
            shown.push_back(Shown{item->GetId(), item->GetItemLabel(), item->IsCheckable() && item->IsChecked(),
                                  item->IsSeparator(), item->GetBitmap().IsOk(),
                                  item->GetSubMenu() ? static_cast<int>(item->GetSubMenu()->GetMenuItemCount()) : -1});
            if (wxMenu* sub = item->GetSubMenu()) {
                // Submenu entries keep only id, label and check state; separator and bitmap are
                // always recorded as false.
                for (wxMenuItem* subItem : sub->GetMenuItems())
                    subShown.push_back(Shown{subItem->GetId(), subItem->GetItemLabel(), subItem->IsChecked(), false,
                                             false, -1});
            }
        }
        // While the menu is being handled, a move to (5, 5) must not be hot tracked; a false
        // result is read as tracking being paused.
        trackingPaused = !HandleMouseMove(5, 5);
        // A non-zero `choose` stands in for the user's pick: a menu event with the menu as its
        // object goes through the navigator's own handlers.
        if (choose) {
            wxCommandEvent pick(wxEVT_MENU, choose);
            pick.SetEventObject(&menu);
            ProcessWindowEvent(pick);
        }
    }
};

// Processed synchronously on the window's handler, with no real mouse or event queue, so its
// effects can be checked right after the call.
void SendMouse(wxWindow* window, wxEventType type, int x, int y)
{
    wxMouseEvent event(type);
    event.SetPosition(wxPoint(x, y));
    event.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(event);
}

void Click(wxWindow* window, int x, int y)
{
    SendMouse(window, wxEVT_LEFT_DOWN, x, y);
    SendMouse(window, wxEVT_LEFT_UP, x, y);
}

// Integer halves: the rect {0, 472, 230, 568} gives (115, 520).
wxPoint Centre(const UiRect& rc) { return wxPoint(rc.left + rc.Width() / 2, rc.top + rc.Height() / 2); }

// A shown frame holding a navigation pane of `width` x `height` with one panel per page.
struct NavFixture {
    // Both are created with new and belong to the wx window tree; the destructor destroys only the
    // frame.
    OwnerFrame* frame = new OwnerFrame;
    TestNavigator* nav = new TestNavigator;
    std::vector<wxPanel*> panels;

    // `rows` is the requested expanded item count; notes are cleared last, so each test counts
    // only the notifications its own actions cause.
    NavFixture(std::vector<const wchar_t*> texts, int width, int height, int rows)
    {
        new wxPanel(frame, wxID_ANY, wxPoint(300, 0), wxSize(10, 10));  // a frame's only child would fill it
        EXPECT_TRUE(nav->Create(frame, wxRect(0, 0, width, height), wxID_ANY));
        // Set again after Create because a size change is what lays the pane out again, as the
        // first test shows.
        nav->SetSize(0, 0, width, height);
        frame->Show();
        for (const wchar_t* text : texts) {
            // Index -1 appends; AddPane re-parents the panel to the navigator, as the first test
            // checks.
            Nav::PAGE_ITEM_INFO* page = nav->InsertItem(-1, text, wxBitmapBundle(), wxBitmapBundle(), 0, false);
            panels.push_back(new wxPanel(frame));
            nav->AddPane(page, panels.back(), -1, L"", -1, true);
        }
        nav->SetExpandedItemCount(rows);
        frame->notes.clear();
    }
    ~NavFixture()
    {
        frame->Destroy();
        // The predicate never holds, so this only runs the event loop for 30 ms, letting the
        // frame's deferred destruction finish.
        PumpUntil([] { return false; }, std::chrono::milliseconds(30));
    }
};

}  // namespace

TEST(PageNavigatorWindow, PanesFollowTheSelectionAndTheLayout)
{
    auto* frame = new OwnerFrame;
    new wxPanel(frame, wxID_ANY, wxPoint(300, 0), wxSize(10, 10));  // a frame's only child would fill it
    auto* nav = new CCustomPageNavigatorWnd;
    ASSERT_TRUE(nav->Create(frame, wxRect(0, 0, 230, 600), wxID_ANY));
    EXPECT_EQ(nav->GetStateFlags() & (Nav::kStateCreated | Nav::kStateInitialized),
              Nav::kStateCreated | Nav::kStateInitialized);
    nav->SetSize(0, 0, 230, 600);
    frame->Show();

    std::vector<wxPanel*> panels;
    for (const wchar_t* text : {L"Disk Drives", L"Lost / Deleted Files", L"Search Result"}) {
        Nav::PAGE_ITEM_INFO* page = nav->InsertItem(-1, text, wxBitmapBundle(), wxBitmapBundle(), 0, false);
        // The panel is given the frame as parent; the check after AddPane shows it now belongs to
        // the navigator.
        panels.push_back(new wxPanel(frame));  // re-parented to the navigation pane
        nav->AddPane(page, panels.back(), -1, L"", -1, true);
        EXPECT_EQ(panels.back()->GetParent(), nav);
    }
    nav->SetExpandedItemCount(3);
    nav->ShowConfigButton(false, false);
    nav->ShowSplitter(false, false);
    nav->EnableSplitterDrag(false, false);
    nav->Update();

    // Two notifications reach the parent for one selection change; after the next selection there
    // are four.
    ASSERT_EQ(frame->notes.size(), 2u) << "the parent hears of the first page's selection";
    EXPECT_EQ(frame->notes[0].m_nNewIndex, 0);
    // Three expanded rows span 96 pixels, 32 each, from y 472 to 568 of the 600-pixel pane.
    EXPECT_EQ(nav->GetExpandedItemsRect(), (UiRect{0, 472, 230, 568}));
    EXPECT_TRUE(panels[0]->IsShown());
    EXPECT_FALSE(panels[1]->IsShown());
    // The shown page's panel is placed exactly on the page area.
    EXPECT_EQ(ToUi(panels[0]->GetRect()), nav->GetPageAreaRect());

    nav->SelectItem(nav->FindItemByText(L"Search Result", -1));
    nav->Update();
    ASSERT_EQ(frame->notes.size(), 4u);
    EXPECT_EQ(frame->notes[2].m_nOldIndex, 0);
    EXPECT_EQ(frame->notes[2].m_nNewIndex, 2);
    EXPECT_FALSE(panels[0]->IsShown());
    EXPECT_TRUE(panels[2]->IsShown());
    EXPECT_EQ(ToUi(panels[2]->GetRect()), nav->GetPageAreaRect());

    nav->SetSize(0, 0, 230, 300);  // a size change lays out again: two rows fit
    EXPECT_EQ(nav->CountExpandedItems(), 2);
    EXPECT_EQ(ToUi(panels[2]->GetRect()), nav->GetPageAreaRect());

    // A pane whose window is gone can no longer be expanded or collapsed.
    Nav::ITEM_PANE_INFO* pane = nav->GetItem(1)->GetPane(0);
    // The pane follows its window's lifetime: a handle while the panel lives, none once it is
    // destroyed.
    EXPECT_NE(pane->GetSafeHwnd(), nullptr);
    panels[1]->Destroy();
    EXPECT_EQ(pane->GetSafeHwnd(), nullptr);
    // Expand fails instead of working on a destroyed window.
    EXPECT_FALSE(pane->Expand(2, true));

    frame->Destroy();
    PumpUntil([] { return false; }, std::chrono::milliseconds(50));
}

TEST(PageNavigatorWindow, NotifyTargetIsTheOwnersWindowWhenSet)
{
    auto* frame = new OwnerFrame;
    OwnerFrame* other = new OwnerFrame;
    auto* nav = new CCustomPageNavigatorWnd;
    ASSERT_TRUE(nav->Create(frame, wxRect(0, 0, 200, 400), wxID_ANY));
    // Set directly to another frame's handle, so the notifications from the insert below must go
    // there and not to the parent.
    nav->m_hWndNotify = HwndOfWxWindow(other);
    nav->InsertItem(-1, L"a", wxBitmapBundle(), wxBitmapBundle(), 0, true);
    EXPECT_TRUE(frame->notes.empty());
    EXPECT_EQ(other->notes.size(), 2u);

    other->Destroy();
    // Destroy is deferred, so this waits up to five seconds until the handle no longer names a
    // window.
    PumpUntil([&] { return !IsWindow(nav->m_hWndNotify); }, std::chrono::seconds(5));
    EXPECT_EQ(nav->GetNotifyTarget(), HwndOfWxWindow(frame)) << "a target that is gone falls back to the parent";
    frame->Destroy();
    PumpUntil([] { return false; }, std::chrono::milliseconds(50));
}

TEST(PageNavigatorWindow, ClickOnAButtonHoldsTheCaptureAndSelectsItsPage)
{
    NavFixture f({L"a", L"b", L"c"}, 230, 400, 2);
    TestNavigator* nav = f.nav;
    // With two expanded rows the third page is drawn as a button, not a row.
    const wxPoint button = Centre(nav->GetItem(2)->m_rcItem);
    ASSERT_FALSE(nav->GetItem(2)->m_rcItem.IsEmpty());

    // The capture is taken on the press and given back on the release; the selection is checked
    // after the pair.
    SendMouse(nav, wxEVT_LEFT_DOWN, button.x, button.y);
    EXPECT_TRUE(nav->HasCapture());
    SendMouse(nav, wxEVT_LEFT_UP, button.x, button.y);
    EXPECT_FALSE(nav->HasCapture());
    ASSERT_EQ(f.frame->notes.size(), 2u);
    EXPECT_EQ(f.frame->notes[1].m_nNewIndex, 2);
    EXPECT_TRUE(f.panels[2]->IsShown());
    EXPECT_FALSE(f.panels[0]->IsShown());

    // Hot tracking takes the capture and gives it back when the mouse leaves.
    SendMouse(nav, wxEVT_MOTION, 100, 320);
    EXPECT_TRUE(nav->HasCapture());
    SendMouse(nav, wxEVT_MOTION, 600, 320);
    EXPECT_FALSE(nav->HasCapture());
}

// The window sees the mouse leave it (to another window, or past its edge
// faster than a move is reported): no row stays drawn as hot, and the
// capture that hot tracking took is given back. The leave may be reported
// at a point outside the window or, when another window now lies over the
// row, at a point still over the row.
TEST(PageNavigatorWindow, LeavingTheWindowClearsTheHotRow)
{
    struct Case {
        const char* name;
        bool overRow;  // the leave's point is still over the row
    };
    for (const Case& c : {Case{"past the edge", false}, Case{"into a window above the row", true}}) {
        SCOPED_TRACE(c.name);
        NavFixture f({L"a", L"b", L"c"}, 230, 400, 2);
        TestNavigator* nav = f.nav;
        const wxPoint row = Centre(nav->GetItem(0)->m_rcItem);
        ASSERT_FALSE(nav->GetItem(0)->m_rcItem.IsEmpty());
        SendMouse(nav, wxEVT_MOTION, row.x, row.y);
        ASSERT_TRUE(nav->GetItem(0)->m_nFlags & Nav::kItemHot);

        // The first case leaves three pixels left of the window's edge; the second leaves at the
        // row's own centre.
        const wxPoint at = c.overRow ? row : wxPoint(-3, row.y);
        SendMouse(nav, wxEVT_LEAVE_WINDOW, at.x, at.y);
        EXPECT_FALSE(nav->GetItem(0)->m_nFlags & Nav::kItemHot) << "the row is no longer hot";
        EXPECT_FALSE(nav->GetStateFlags() & Nav::kStateHot);
        EXPECT_FALSE(nav->HasCapture());
    }
}

TEST(PageNavigatorWindow, ButtonsShowTooltipsAndItemsTheHandCursor)
{
    NavFixture f({L"a", L"b", L"c"}, 230, 400, 2);
    TestNavigator* nav = f.nav;
    const wxPoint button = Centre(nav->GetItem(2)->m_rcItem);
    const wxPoint config = Centre(nav->GetConfigItem()->m_rcItem);
    SendMouse(nav, wxEVT_MOTION, button.x, button.y);
    EXPECT_EQ(nav->wxWindow::GetToolTipText(), "c");
    SendMouse(nav, wxEVT_MOTION, config.x, config.y);
    EXPECT_EQ(nav->wxWindow::GetToolTipText(), "Configure buttons");
    SendMouse(nav, wxEVT_MOTION, 100, 320);  // a row has no tooltip
    EXPECT_EQ(nav->GetToolTip(), nullptr);

    // Reports whether the navigator's handler set a cursor for that point; false means the default
    // arrow stays.
    auto cursorSetAt = [&](int x, int y) {
        wxSetCursorEvent event(x, y);
        event.SetEventObject(nav);
        nav->GetEventHandler()->ProcessEvent(event);
        return event.HasCursor();
    };
    EXPECT_TRUE(cursorSetAt(button.x, button.y));
    EXPECT_TRUE(cursorSetAt(100, 320));
    // y 10 lies in the caption, which is neither a button nor a row.
    EXPECT_FALSE(cursorSetAt(100, 10)) << "the caption keeps the arrow";
}

TEST(PageNavigatorWindow, ConfigureMenuOffersThePagesAndRunsTheChosenCommand)
{
    // Five pages in a 50-pixel-wide, 303-pixel-high pane with two rows, so the menu ends with
    // entries for pages beyond the strip.
    NavFixture f({L"one", L"two", L"three", L"four", L"five"}, 50, 303, 2);
    TestNavigator* nav = f.nav;
    ASSERT_EQ(nav->CountExpandedItems(), 2);
    // Id 7 is the submenu entry for the second page, "two"; picking it hides that page, as checked
    // after the menu.
    nav->choose = 7;  // hides the second page
    Click(nav, Centre(nav->GetConfigItem()->m_rcItem).x, Centre(nav->GetConfigItem()->m_rcItem).y);

    // Six entries: Show More Buttons, the entry with id 30375, Add or Remove Buttons with one sub
    // entry per page, a separator, and entries with ids 4 and 5.
    ASSERT_EQ(nav->shown.size(), 6u);
    EXPECT_EQ(nav->shown[0].id, 30376);
    EXPECT_EQ(nav->shown[0].label, "Show &More Buttons");
    EXPECT_TRUE(nav->shown[0].hasBitmap);
    EXPECT_EQ(nav->shown[1].id, 30375);
    EXPECT_TRUE(nav->shown[1].hasBitmap);
    EXPECT_EQ(nav->shown[2].label, "&Add or Remove Buttons");
    EXPECT_EQ(nav->shown[2].subItems, 5);
    EXPECT_TRUE(nav->shown[3].separator);
    EXPECT_EQ(nav->shown[4].id, 4);
    EXPECT_EQ(nav->shown[5].id, 5);
    ASSERT_EQ(nav->subShown.size(), 5u);
    EXPECT_EQ(nav->subShown[1].id, 7);
    EXPECT_EQ(nav->subShown[1].label, "two");
    // The check state is read when the menu is shown, before the pick hides the page.
    EXPECT_TRUE(nav->subShown[1].checked);
    EXPECT_TRUE(nav->trackingPaused) << "no hot tracking while the menu is open";
    EXPECT_FALSE(nav->GetItem(1)->IsVisible());

    // Show More through the menu.
    nav->choose = 30376;
    // The requested count is compared, not the rows that currently fit.
    const int requested = nav->GetExpandedItemCount();
    Click(nav, Centre(nav->GetConfigItem()->m_rcItem).x, Centre(nav->GetConfigItem()->m_rcItem).y);
    EXPECT_EQ(nav->GetExpandedItemCount(), requested + 1);

    // A page id coming up from a child window's menu is not a page command.
    wxCommandEvent fromChild(wxEVT_MENU, 4);
    fromChild.SetEventObject(f.panels[0]);
    nav->ProcessWindowEvent(fromChild);
    // A command whose event object is a child panel is ignored; the same id from the navigator
    // itself selects index 3.
    EXPECT_EQ(nav->GetSelectedItemIndex(), 0);
    wxCommandEvent own(wxEVT_MENU, 4);
    own.SetEventObject(nav);
    nav->ProcessWindowEvent(own);
    EXPECT_EQ(nav->GetSelectedItemIndex(), 3);
}

TEST(PageNavigatorWindow, SplitterDragEndsWithALostCaptureOrTheApplicationsDeactivation)
{
    NavFixture f({L"a", L"b", L"c"}, 230, 400, 2);
    TestNavigator* nav = f.nav;
    const UiRect splitter = nav->GetSplitterRect();
    ASSERT_FALSE(splitter.IsEmpty());
    auto dragging = [&] { return (nav->GetStateFlags() & Nav::kStateSplitterDrag) != 0; };

    // A press on the splitter's top edge starts a drag; moving it 40 pixels up makes room for a
    // third row.
    SendMouse(nav, wxEVT_LEFT_DOWN, 100, splitter.top);
    EXPECT_TRUE(dragging());
    EXPECT_TRUE(nav->HasCapture());
    SendMouse(nav, wxEVT_MOTION, 100, splitter.top - 40);
    EXPECT_EQ(nav->CountExpandedItems(), 3);

    // The capture is released first so the synthetic lost-capture event matches the window's real
    // state; the handler must then end the drag.
    nav->ReleaseMouse();
    wxMouseCaptureLostEvent lost(nav->GetId());
    lost.SetEventObject(nav);
    nav->GetEventHandler()->ProcessEvent(lost);
    EXPECT_FALSE(dragging());

    SendMouse(nav, wxEVT_LEFT_DOWN, 100, nav->GetSplitterRect().top);
    ASSERT_TRUE(dragging());
    // Deactivating the application, processed on the app object, also ends the drag and gives back
    // the capture.
    wxActivateEvent deactivate(wxEVT_ACTIVATE_APP, false);
    wxTheApp->ProcessEvent(deactivate);
    EXPECT_FALSE(dragging());
    EXPECT_FALSE(nav->HasCapture());
}

TEST(PageNavigatorWindow, PaintsThroughTheThemeIntoOneBuffer)
{
    NavFixture f({L"a", L"b", L"c"}, 230, 400, 2);
    TestNavigator* nav = f.nav;
    // Refresh paints asynchronously, so the pass counter is polled for up to five seconds.
    const int before = nav->GetPaintPassCount();
    nav->Refresh();
    EXPECT_TRUE(PumpUntil([&] { return nav->GetPaintPassCount() > before; }, std::chrono::seconds(5)));

    wxBitmap bitmap(230, 400, 24);
    {
        wxMemoryDC dc(bitmap);
        nav->PrintClient(dc);
    }
    wxImage image = bitmap.ConvertToImage();
    const wxColour background = CNavTheme::BackgroundColour();
    const wxPoint page = Centre(nav->GetPageAreaRect());
    EXPECT_EQ(wxColour(image.GetRed(page.x, page.y), image.GetGreen(page.x, page.y), image.GetBlue(page.x, page.y)),
              background);
    const wxPoint selected = Centre(nav->GetItem(0)->m_rcItem);
    // The selected row and an unselected row must differ: red full and blue below 0x80 for the
    // selected row, blue above 0xC0 for the other.
    EXPECT_EQ(image.GetRed(selected.x, selected.y), 0xFF) << "the selected row is lit";
    EXPECT_LT(image.GetBlue(selected.x, selected.y), 0x80);
    const wxPoint other = Centre(nav->GetItem(1)->m_rcItem);
    EXPECT_GT(image.GetBlue(other.x, other.y), 0xC0) << "another row is not";

    // An empty window draws nothing.
    nav->SetSize(0, 0, 230, 0);
    const int passes = nav->GetPaintPassCount();
    nav->Refresh();
    PumpUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(nav->GetPaintPassCount(), passes);
}
