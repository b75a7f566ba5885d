// A job on a drive that no longer holds the volume it was listed with:
// Search, Undelete and Scan each say so in the drive list's box and start
// nothing. The check runs off the window's thread, under the job's window.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/globals.h"
#include "engine/volume_manager.h"
#include "platform/win_error.h"
#include "support/fixtures.h"
#include "ui/folder_tree.h"
#include "message_box_recorder.h"
#include "ui_test_app.h"
#include "window_test_frame.h"

namespace fs = std::filesystem;

namespace {
class JobDriveCheckTest : public WindowTest {};
}  // namespace

TEST_F(JobDriveCheckTest, AJobOnADriveThatNoLongerHoldsItsVolumeIsRefused)
{
    REQUIRE_FIXTURE("fat_volumes");
    WindowTestFrame& frame = OpenScannedFat16();
    ASSERT_NE(g_pVolumeManager.load(), nullptr);
    ASSERT_TRUE(FolderRoot().IsOk());
    frame.m_wndFolderTree->SetItemCheckRecursive(FolderRoot(), 1);
    const std::string dir = ScratchDir("job_drive_check_restore");
    frame.query = L"*";
    frame.restoreFolder = dir;
    // Another volume in the drive's place from now on.
    frame.m_wndDiskTree->SetVolumeCheck([](const DriveDescriptor_st&) { return FALSE; });
    // Registered after the window's own count of dialogs: answered first.
    MessageBoxRecorder boxes;
    boxes.Register();
    const struct Case {
        const char* name;
        UINT command;
    } cases[] = {{"Find", ID_CMD_FIND}, {"Undelete", ID_CMD_UNDELETE}, {"Scan", ID_CMD_SCAN}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.boxes.clear();
        frame.OnCmdMsg(c.command, CN_COMMAND);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, L"The selected drive not found. Please refresh the drive list");
        EXPECT_EQ(frame.m_nActiveView, VIEW_DELETED_FILES) << "the view stays";
        EXPECT_FALSE(frame.IsJobRunning());
        EXPECT_EQ(frame.GetWorker()->m_dwLastError.load(), ERROR_INVALID_DRIVE);
    }
    EXPECT_TRUE(frame.reports.empty()) << "no restore ran";
    EXPECT_TRUE(fs::is_empty(dir));
    EXPECT_EQ(g_pVolumeManager.load(), nullptr) << "a refused scan drops the scan it would replace";
    boxes.Unregister();
}
