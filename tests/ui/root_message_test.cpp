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

// Records every message box instead of showing it (the drive tree shows its own).
class MessageBoxRecorder : public wxModalDialogHook {
public:
    struct Box {
        std::wstring text, caption;
        long style = 0;
    };
    std::vector<Box> boxes;

protected:
    int Enter(wxDialog* dialog) override
    {
        auto* box = dynamic_cast<wxMessageDialog*>(dialog);
        if (!box)
            return wxID_NONE;
        boxes.push_back(Box{box->GetMessage().ToStdWstring(), box->GetCaption().ToStdWstring(),
                            box->GetMessageDialogStyle()});
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
};

class RootMessageTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_savedIni = g_szIniPath;
        g_szIniPath = ScratchDir("root_message_settings") + "/cfg.ini";
        m_recorder.Register();
    }
    void TearDown() override
    {
        m_recorder.Unregister();
        if (m_frame && !*m_destroyed) {
            m_frame->Destroy();
            PumpUntil([&] { return *m_destroyed; });
        }
        ReleaseVolumeManager();
        g_DriveDescriptors.clear();
        g_szIniPath = m_savedIni;
    }
    RootlessFrame& Open(const std::wstring& message)
    {
        m_frame = new RootlessFrame(message);
        m_destroyed = m_frame->destroyed;
        EXPECT_TRUE(m_frame->Create());
        wxTheApp->SetTopWindow(m_frame);
        m_frame->Show();
        return *m_frame;
    }
    // Lets the queued events run for a while.
    void Settle() { PumpUntil([] { return false; }, std::chrono::milliseconds(200)); }

    RootlessFrame* m_frame = nullptr;
    std::shared_ptr<bool> m_destroyed;
    MessageBoxRecorder m_recorder;
    std::vector<MessageBoxRecorder::Box>& m_boxes = m_recorder.boxes;
    std::string m_savedIni;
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
    Settle();
    EXPECT_TRUE(m_boxes.empty());
}
