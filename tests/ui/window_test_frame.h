// The main window with its user and its outside replaced, for the tests that
// drive it: the drives come from a list (the listings are counted), message
// boxes are recorded, the worker does not pause, and the dialogs the window
// asks with stand in for the real ones: a modal window that closes itself
// once the events that waited have run, so that a second dialog opened in its
// loop shows as one open above another. WindowTest: FrameTest over it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/drive_record.h"
#include "engine/recovery_thread.h"
#include "ui/drive_tree.h"
#include "ui/main_frame.h"
#include "frame_test.h"

class WindowTestFrame : public CMainFrame {
public:
    explicit WindowTestFrame(std::vector<DriveDescriptor_st> drives);
    ~WindowTestFrame() override;
    // CMainFrame's, and the ribbon's commands counted.
    bool Create();

    struct Box {
        std::wstring text, caption;
    };
    std::vector<Box> boxes;
    std::vector<std::wstring> reports;
    // The answers of the search and folder dialogs; unset: cancelled.
    std::optional<std::wstring> query;
    std::optional<std::string> restoreFolder;
    // The program's own folder dialog instead of the stand-in.
    bool realFolderDialog = false;
    // The drive tree's volume check; null: the machine's (IsSameVolume).
    CDiskDevTree::VolumeCheck volumeCheck = [](const DriveDescriptor_st&) { return TRUE; };
    // Dialogs (boxes included) opened, open now, and open at most at once.
    int dialogsOpened = 0;
    int dialogsOpen = 0;
    int dialogsMostOpen = 0;
    // Commands the ribbon ran (clicks, key tips).
    int ribbonCommands = 0;
    // The drive listings begun, counted on their thread (which may outlive the window).
    std::shared_ptr<std::atomic<int>> driveListings = std::make_shared<std::atomic<int>>(0);
    // Runs when any message comes (the worker's sends among them), before it is handled.
    std::function<void(UINT msg)> beforeMessage;
    // Runs when the worker's end-of-job message arrives, before it is handled.
    std::function<void(RecoveryJob)> beforeJobEnd;
    // Runs as a scan's outcome is about to show, before the view changes.
    std::function<void()> beforeFoundFilesShow;
    std::shared_ptr<bool> destroyed = std::make_shared<bool>(false);

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    BOOL ShowDeletedFilesView(BOOL bSelectPage, BOOL bResetList) override;

protected:
    int ShowCaptionedBox(const std::wstring& text, const std::wstring& caption, long style) override;
    int ShowPlainBox(const std::wstring& text) override;
    bool AskRestoreFolder(std::string& folder) override;
    bool AskSearchQuery() override;
    void ShowReportDialog(const std::wstring& report) override;
    void ShowAboutDialog() override;
    void RunUpdateCheck() override {}
    void PrepareDriveTree(CDiskDevTree& tree) override;

private:
    void StandInDialog();
    std::vector<DriveDescriptor_st> m_drives;
};

class WindowTest : public FrameTest<WindowTestFrame> {
protected:
    WindowTest() : FrameTest("window_test_settings") {}
};
