// A main window for the panes' tests: it holds the drive tree, the folder
// tree and the file list, answers what the panes ask of the main window the
// way the program's frame does, records the calls, and scans fixture images
// with the real engine.
#pragma once

#include <string>
#include <vector>

#include <wx/frame.h>

#include "engine/drive_record.h"
#include "ui/drive_tree.h"
#include "ui/file_list.h"
#include "ui/folder_tree.h"
#include "ui/pane_host.h"
#include "ui/wx_dispatcher.h"

class DisplayEntry;

// The drive tree with its message boxes recorded instead of shown.
class RecordingDriveTree : public CDiskDevTree {
public:
    using CDiskDevTree::CDiskDevTree;
    struct Box {
        std::wstring text, caption;
        long style;
    };
    std::vector<Box> m_boxes;

protected:
    int ShowMessageBox(const std::wstring& text, const std::wstring& caption, long style) override
    {
        m_boxes.push_back(Box{text, caption, style});
        return wxID_OK;
    }
};

class PanesHostFrame : public wxFrame, public PaneHost, public MessageTarget {
public:
    PanesHostFrame();
    ~PanesHostFrame() override;

    // PaneHost
    int GetActiveView() const override { return m_nActiveView; }
    HWND GetFrameHwnd() const override { return m_link.GetHwnd(); }
    BOOL ShowDriveInfo(DriveDescriptor_st drive) override;
    void ClearDriveInfo() override {}
    BOOL ShowDisksView(BOOL bShowDriveInfo, BOOL bSelectPage) override;
    BOOL ShowDeletedFilesView(BOOL bSelectPage, BOOL bResetList) override;
    BOOL StartScan() override;
    bool HasScanError() override { return m_bScanError; }
    void ShowScanError() override { m_calls.push_back("ShowScanError"); }
    void ShowFolderContents(DisplayEntry* folder, BOOL flag) override;
    BOOL RefreshFolderTreeChecks() override;
    bool IsJobRunning() const override { return false; }

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // Scans an image file as disk 0 with the engine's manager for `fileSystem`;
    // false when no tree came out of it.
    bool ScanImage(const std::string& path, const std::wstring& fileSystem);
    // Empties the panes and releases the manager.
    void ReleaseScan();
    // The folder item whose text is `name` below `parent` (the root item for an empty name).
    wxTreeItemId FindFolder(const std::wstring& name, const wxTreeItemId& parent = wxTreeItemId()) const;
    long FindRow(const std::wstring& name) const;

    RecordingDriveTree* m_drives = nullptr;
    CFolderTree* m_folders = nullptr;
    CRightPaneListCtrl* m_list = nullptr;
    int m_nActiveView = 1;
    LRESULT m_stopAnswer = 0;
    bool m_bScanError = false;
    int m_checkScannedPosts = 0;
    std::vector<std::string> m_calls;
    std::vector<DriveDescriptor_st> m_shownDrives;
    std::vector<BOOL> m_folderFlags;  // the flag of every ShowFolderContents

private:
    WxWindowLink m_link;
};
