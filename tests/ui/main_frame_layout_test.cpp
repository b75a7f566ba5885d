// The main window's layout under the user's hands: the bar between the two
// columns dragged to either edge and back, and the properties list after
// Refresh. No volume is read: the drive list is made of fake records.
#include <gtest/gtest.h>

#include <string>

#include <wx/app.h>

#include "engine/drive_record.h"
#include "engine/globals.h"
#include "engine/volume_manager.h"
#include "support/fixtures.h"
#include "ui/drive_tree.h"
#include "ui/file_list.h"
#include "ui/main_frame.h"
#include "ui/model/settings_location.h"
#include "ui/page_navigator_wnd.h"
#include "ui/ribbon.h"
#include "frame_test.h"
#include "ui_test_app.h"
#include "window_test_frame.h"

namespace {

DriveDescriptor_st FakeDrive(const std::wstring& name, const std::wstring& label)
{
    DriveDescriptor_st drive{};
    SetDriveField(drive.szDeviceName, name);
    SetDriveField(drive.szFileSystemName, L"FAT32");
    SetDriveField(drive.szVolumeLabel, label);
    drive.ullTotalBytes = 64ull << 20;
    drive.ullFreeBytes = 16ull << 20;
    return drive;
}

class MainFrameLayoutTest : public FrameTest<WindowTestFrame> {
protected:
    MainFrameLayoutTest() : FrameTest("main_frame_layout") {}
    void SetUp() override
    {
        FrameTest::SetUp();
        ShowFrame(new WindowTestFrame({FakeDrive(L"sdz1", L"FAKEVOL")}));
        ASSERT_FALSE(HasFailure());
        PumpUntil([] { return false; }, std::chrono::milliseconds(50));
    }

    // The mouse as the splitter window gets it from the toolkit.
    void Mouse(wxEventType type, int x, bool leftDown)
    {
        wxSplitterWindow* splitter = m_frame->m_wndSplitter;
        wxMouseEvent event(type);
        event.SetPosition(wxPoint(x, splitter->GetClientSize().GetHeight() / 2));
        event.SetLeftDown(leftDown);
        event.SetEventObject(splitter);
        splitter->GetEventHandler()->ProcessEvent(event);
    }
    // Presses on the middle of the bar, moves in steps to `x` and lets go there.
    void DragBarTo(int x)
    {
        wxSplitterWindow* splitter = m_frame->m_wndSplitter;
        const int from = splitter->GetSashPosition() + splitter->GetSashSize() / 2;
        Mouse(wxEVT_LEFT_DOWN, from, true);
        for (int step = 1; step <= 4; ++step)
            Mouse(wxEVT_MOTION, from + (x - from) * step / 4, true);
        Mouse(wxEVT_LEFT_UP, x, false);
    }
};

}  // namespace

// Dragged to an edge, a column shrinks to nothing but the bar stays where it
// can be grabbed, and dragging it back brings the column back; a double click
// on the bar changes nothing.
TEST_F(MainFrameLayoutTest, TheBarBetweenTheColumnsStaysAtEitherEdge)
{
    wxSplitterWindow* splitter = m_frame->m_wndSplitter;
    const int width = splitter->GetClientSize().GetWidth();
    ASSERT_GT(width, 400);
    ASSERT_EQ(splitter->GetSashPosition(), CMainFrame::kLeftColumnWidth);

    struct Case {
        const char* name;
        int dragTo;
    };
    for (const Case& c : {Case{"to the left edge", 0}, Case{"past the left edge", -40}, Case{"to the right edge", width},
                          Case{"past the right edge", width + 40}}) {
        SCOPED_TRACE(c.name);
        DragBarTo(c.dragTo);
        ASSERT_TRUE(splitter->IsSplit()) << "the bar is still there";
        EXPECT_EQ(splitter->GetWindow1(), m_frame->m_wndNavLeft);
        EXPECT_EQ(splitter->GetWindow2(), m_frame->m_wndNavRight);
        const int sash = splitter->GetSashPosition();
        EXPECT_GE(sash, 0);
        EXPECT_LE(sash + splitter->GetSashSize(), width) << "the whole bar lies inside the window";
        if (c.dragTo <= 0)
            EXPECT_LE(m_frame->m_wndNavLeft->GetSize().GetWidth(), 4) << "the left column is as good as gone";
        else
            EXPECT_LE(m_frame->m_wndNavRight->GetSize().GetWidth(), 4) << "the file list is as good as gone";

        // A double click on the bar where it now lies.
        Mouse(wxEVT_LEFT_DCLICK, sash + splitter->GetSashSize() / 2, true);
        Mouse(wxEVT_LEFT_UP, sash + splitter->GetSashSize() / 2, false);
        ASSERT_TRUE(splitter->IsSplit());

        DragBarTo(300);  // grabbed at the bar's middle: the bar's left edge lands half a bar short
        EXPECT_EQ(splitter->GetSashPosition(), 300 - splitter->GetSashSize() / 2) << "dragged back from the edge";
        EXPECT_TRUE(m_frame->m_wndNavLeft->IsShown());
        EXPECT_TRUE(m_frame->m_wndNavRight->IsShown());
        EXPECT_GT(m_frame->m_wndNavLeft->GetSize().GetWidth(), 250);
    }
}

// Refresh reads the drives anew and selects none: the properties list shows
// no drive's values any more.
TEST_F(MainFrameLayoutTest, RefreshEmptiesTheDriveProperties)
{
    CDiskDevTree& tree = *m_frame->m_wndDiskTree;
    wxTreeItemIdValue cookie;
    const wxTreeItemId first = tree.GetFirstChild(tree.GetRootItem(), cookie);
    ASSERT_TRUE(first.IsOk());
    tree.SelectItem(first);
    CRightPaneListCtrl& list = *m_frame->m_wndList;
    ASSERT_EQ(list.m_nContent, 2);
    ASSERT_EQ(list.GetItemText(1, 1), "FAT32") << "the selected drive's file system";

    ASSERT_TRUE(m_frame->m_wndRibbonPage->ClickForTests(ID_CMD_REFRESH));
    // The click's command runs from the events, the listing on its thread.
    ASSERT_TRUE(PumpUntil([&] { return *m_frame->driveListings == 2 && !tree.IsListing(); }));
    ASSERT_EQ(tree.GetChildrenCount(tree.GetRootItem(), false), 1u) << "the drives were read again";
    EXPECT_EQ(tree.GetSelectedDrive(), nullptr) << "no drive is selected after Refresh";
    ASSERT_EQ(list.m_nContent, 2) << "the list still shows the properties view";
    for (long row = 0; row < list.GetItemCount(); ++row)
        EXPECT_EQ(list.GetItemText(row, 1), "") << "row " << row << " keeps a value of the old drive";

    // Selecting the drive again shows its values.
    tree.SelectItem(tree.GetFirstChild(tree.GetRootItem(), cookie));
    EXPECT_EQ(list.GetItemText(1, 1), "FAT32");
}
