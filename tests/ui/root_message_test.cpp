// When no disk could be read for want of root, the drive list says so in one
// message box: at start, once the main window is up, and after each Refresh.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include "engine/globals.h"
#include "engine/volume_manager.h"
#include "support/fixtures.h"
#include "ui/drive_tree.h"
#include "ui/main_frame.h"
#include "ui/model/settings_location.h"
#include "frame_test.h"
#include "message_box_recorder.h"
#include "ui_test_app.h"

namespace {

const std::wstring kRootText = L"Reading disks needs root (test)";

// The main window with an empty drive list whose inventory asks for root.
class RootlessFrame : public CMainFrame {
public:
    explicit RootlessFrame(std::wstring message) : m_message(std::move(message)) { m_nWorkerStartPauseMs = 0; }
    ~RootlessFrame() override { *destroyed = true; }
    std::shared_ptr<bool> destroyed = std::make_shared<bool>(false);

protected:
    void RunUpdateCheck() override {}
    void PrepareDriveTree(CDiskDevTree& tree) override
    {
        tree.SetDriveSource([message = m_message] { return CDiskDevTree::DriveListing{{}, message}; });
    }

private:
    std::wstring m_message;
};

class RootMessageTest : public FrameTest<RootlessFrame> {
protected:
    RootMessageTest() : FrameTest("root_message_settings") {}
    void SetUp() override
    {
        FrameTest::SetUp();
        m_recorder.Register();
    }
    void TearDown() override
    {
        m_recorder.Unregister();
        FrameTest::TearDown();
    }
    RootlessFrame& Open(const std::wstring& message) { return ShowFrame(new RootlessFrame(message)); }
    // Lets the queued events run for a while.
    void Settle() { PumpUntil([] { return false; }, std::chrono::milliseconds(200)); }

    MessageBoxRecorder m_recorder;
    std::vector<MessageBoxRecorder::Box>& m_boxes = m_recorder.boxes;
};

}  // namespace

TEST_F(RootMessageTest, ShownOnceAtStartAndAgainAfterRefresh)
{
    RootlessFrame& frame = Open(kRootText);
    ASSERT_TRUE(PumpUntil([&] { return !m_boxes.empty(); }));
    Settle();
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, kRootText);
    EXPECT_EQ(m_boxes[0].style & (wxOK | wxCANCEL | wxYES_NO), wxOK);
    EXPECT_TRUE(m_boxes[0].style & wxICON_WARNING);
    EXPECT_EQ(m_boxes[0].caption, L"Warning") << "the caption of the drive list's other warnings";
    EXPECT_TRUE(frame.IsShown()) << "the box comes over the main window, not before it";
    EXPECT_TRUE(g_DriveDescriptors.empty());

    frame.OnRefresh();
    ASSERT_TRUE(PumpUntil([&] { return m_boxes.size() == 2; }));
    Settle();
    EXPECT_EQ(m_boxes.size(), 2u);
}

TEST_F(RootMessageTest, NothingWhenTheInventoryHasNothingToSay)
{
    RootlessFrame& frame = Open(L"");
    Settle();
    frame.OnRefresh();
    ASSERT_TRUE(PumpUntil([&] { return !frame.m_wndDiskTree->IsListing(); }));
    Settle();
    EXPECT_TRUE(m_boxes.empty());
}
