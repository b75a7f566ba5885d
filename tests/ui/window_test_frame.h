// A main window on fixture images for the tests of jobs under the user's
// hands (a job's end, a slow disk, a stopped fill, the folder dialog): the
// drives come from a list, message boxes are recorded, the worker does not
// pause, and the dialogs the window asks with stand in for the real ones: a
// modal window that closes itself once the events that waited have run, so
// that a second dialog opened in its loop shows as one open above another.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/drive_record.h"
#include "engine/recovery_thread.h"
#include "ui/drive_tree.h"
#include "ui/main_frame.h"

// The record the drive list would make of a whole-image volume, as disk `disk`.
DriveDescriptor_st ImageDrive(const std::string& image, const std::wstring& fileSystem, const std::wstring& label,
                              DWORD disk = 0);

class WindowTestFrame : public CMainFrame {
public:
    explicit WindowTestFrame(std::vector<DriveDescriptor_st> drives);
    ~WindowTestFrame() override;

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

class WindowTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A window over one image as disk 0, its drive selected.
    WindowTestFrame& Open(const std::string& image, const std::wstring& fileSystem, const std::wstring& label);
    // `volumeCheck` as WindowTestFrame::volumeCheck (null: the machine's).
    WindowTestFrame& OpenWith(std::vector<DriveDescriptor_st> drives,
                              CDiskDevTree::VolumeCheck volumeCheck = [](const DriveDescriptor_st&) { return TRUE; });
    // The found files' root folder, after a scan.
    wxTreeItemId FolderRoot() const;
    // The centre of a ribbon button where it shows.
    std::optional<wxPoint> RibbonItemCentre(UINT id) const;
    // A real click at a point of the screen.
    static void ClickAt(const wxPoint& screen);

    WindowTestFrame* m_frame = nullptr;
    std::shared_ptr<bool> m_destroyed;

private:
    std::string m_savedIni;
};
