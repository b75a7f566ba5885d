// What the panes (drive tree, folder tree, file list) ask of the main window.
// The main window implements it; the panes find it as the application's top
// window and do nothing when there is none or it is being destroyed.
#pragma once

#include "engine/drive_record.h"
#include "platform/win_types.h"
#include "platform/windows.h"

class DisplayEntry;

class PaneHost {
public:
    virtual ~PaneHost() = default;

    // 0 Disk Drives, 1 Lost / Deleted Files, 2 Search Result, 3 while a switch runs.
    virtual int GetActiveView() const = 0;
    // The main window's registered handle (worker messages, WM_CALL_CHECK_*).
    virtual HWND GetFrameHwnd() const = 0;

    virtual BOOL ShowDriveInfo(DriveDescriptor_st drive) = 0;
    // No drive is selected: the properties list shows no drive's values.
    virtual void ClearDriveInfo() = 0;
    virtual BOOL ShowDisksView(BOOL bShowDriveInfo, BOOL bSelectPage) = 0;
    virtual BOOL ShowDeletedFilesView(BOOL bSelectPage, BOOL bResetList) = 0;
    // Checks the selected drive, runs the scan job and its progress window.
    virtual BOOL StartScan() = 0;
    // What a Scan does (the command, a drive's double click): StartScan, then
    // a stopped or refused scan is dropped, an error shown, or the found files.
    virtual void ScanSelectedDrive();
    // A close waits for the running job: what follows a job is not shown.
    virtual bool IsClosing() const { return false; }
    // A worker exists and its last error code is not 0.
    virtual bool HasScanError() = 0;
    virtual void ShowScanError() = 0;
    // Aborts the thumbnails, fills the file list with the folder's files and
    // starts the list's refresh timer.
    virtual void ShowFolderContents(DisplayEntry* folder, BOOL flag) = 0;
    // In the deleted-files view: the folder tree recomputes its selected
    // folder's mark and its ancestors'; TRUE. Otherwise FALSE.
    virtual BOOL RefreshFolderTreeChecks() = 0;
    // A job runs under its modal progress dialog: the panes start nothing.
    virtual bool IsJobRunning() const = 0;
};

class wxShowEvent;

// The current thread's main window as a pane host, or null.
PaneHost* FindPaneHost();
// For a pane's show handler: lets the default processing run, then gives the
// main window when the pane was shown, null when it was hidden or there is none.
PaneHost* HostOfShownPane(wxShowEvent& event);
