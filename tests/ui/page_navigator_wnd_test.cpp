#include <gtest/gtest.h>

#include <vector>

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

UiRect ToUi(const wxRect& r) { return UiRect{r.x, r.y, r.x + r.width, r.y + r.height}; }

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
        panels.push_back(new wxPanel(frame));  // re-parented to the navigation pane
        nav->AddPane(page, panels.back(), -1, L"", -1, true);
        EXPECT_EQ(panels.back()->GetParent(), nav);
    }
    nav->SetExpandedItemCount(3);
    nav->ShowConfigButton(false, false);
    nav->ShowSplitter(false, false);
    nav->EnableSplitterDrag(false, false);
    nav->Update();

    ASSERT_EQ(frame->notes.size(), 2u) << "the parent hears of the first page's selection";
    EXPECT_EQ(frame->notes[0].m_nNewIndex, 0);
    EXPECT_EQ(nav->GetExpandedItemsRect(), (UiRect{0, 472, 230, 568}));
    EXPECT_TRUE(panels[0]->IsShown());
    EXPECT_FALSE(panels[1]->IsShown());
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
    EXPECT_NE(pane->GetSafeHwnd(), nullptr);
    panels[1]->Destroy();
    EXPECT_EQ(pane->GetSafeHwnd(), nullptr);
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
    nav->m_hWndNotify = HwndOfWxWindow(other);
    nav->InsertItem(-1, L"a", wxBitmapBundle(), wxBitmapBundle(), 0, true);
    EXPECT_TRUE(frame->notes.empty());
    EXPECT_EQ(other->notes.size(), 2u);

    other->Destroy();
    PumpUntil([&] { return !IsWindow(nav->m_hWndNotify); }, std::chrono::seconds(5));
    EXPECT_EQ(nav->GetNotifyTarget(), HwndOfWxWindow(frame)) << "a target that is gone falls back to the parent";
    frame->Destroy();
    PumpUntil([] { return false; }, std::chrono::milliseconds(50));
}
