// When no disk could be read for want of root, the drive list says so in one
// message box: at start, once the main window is up, and after each Refresh.
#include <gtest/gtest.h>

#include <wx/app.h>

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
        tree.SetDriveSource([] { return std::vector<DriveDescriptor_st>(); });
        tree.SetRootMessageSource([message = m_message] { return message; });
    }

private:
    std::wstring m_message;
};

class RootMessageTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_savedIni = g_szIniPath;
        g_szIniPath = ScratchDir("root_message_settings") + "/cfg.ini";
        GetTestApp().messageBoxHook = [this](const std::wstring& text, UINT type) {
            m_boxes.push_back(text);
            m_types.push_back(type);
            return IDOK;
        };
    }
    void TearDown() override
    {
        GetTestApp().messageBoxHook = nullptr;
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
    std::vector<std::wstring> m_boxes;
    std::vector<UINT> m_types;
    std::string m_savedIni;
};

}  // namespace

TEST_F(RootMessageTest, ShownOnceAtStartAndAgainAfterRefresh)
{
    RootlessFrame& frame = Open(kRootText);
    ASSERT_TRUE(PumpUntil([&] { return !m_boxes.empty(); }));
    Settle();
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0], kRootText);
    EXPECT_EQ(m_types[0], UINT(MB_OK | MB_ICONWARNING));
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
