/*
 * Implements the test main window: three panes side by side in a 1:1:3 horizontal sizer, made the
 * application's top window and shown at once. The PaneHost answers record calls in `m_calls` and
 * move `m_nActiveView` as the program's frame would, leaving it at 3 when a view switch fails.
 * ScanImage registers an image file as disk 0, fills the global drive state, creates and runs the
 * engine's volume manager and fills the folder tree; ReleaseScan undoes this, and the destructor
 * calls it.
 */
#include "panes_host.h"

#include <filesystem>

#include <wx/app.h>
#include <wx/sizer.h>

#include "engine/volume_manager.h"
#include "platform/disk_table.h"

PanesHostFrame::PanesHostFrame() : wxFrame(nullptr, wxID_ANY, "panes", wxDefaultPosition, wxSize(900, 600))
{
    m_link.Link(this, this);
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    m_drives = new RecordingDriveTree(this);
    m_folders = new CFolderTree(this);
    m_list = new CRightPaneListCtrl(this);
    sizer->Add(m_drives, 1, wxEXPAND);
    sizer->Add(m_folders, 1, wxEXPAND);
    sizer->Add(m_list, 3, wxEXPAND);
    SetSizer(sizer);
    wxTheApp->SetTopWindow(this);
    Show();
    Layout();
}

PanesHostFrame::~PanesHostFrame()
{
    ReleaseScan();
    m_list->StopThumbThread();
    // The top window is cleared only while it is still this frame, so a frame created later is not
    // unset.
    if (wxTheApp->GetTopWindow() == this)
        wxTheApp->SetTopWindow(nullptr);
}

BOOL PanesHostFrame::ShowDriveInfo(DriveDescriptor_st drive)
{
    m_shownDrives.push_back(drive);
    m_list->ShowDriveProperties(&drive);
    return TRUE;
}

BOOL PanesHostFrame::ShowDisksView(BOOL bShowDriveInfo, BOOL bSelectPage)
{
    (void)bSelectPage;
    m_calls.push_back("ShowDisksView");
    // 3 marks a switch in progress; it stays 3 if the properties view cannot be set, and becomes 0
    // only on success, while TRUE is returned either way.
    m_nActiveView = 3;
    m_list->AbortThumbnails();
    if (bShowDriveInfo) {
        if (!m_list->SetDrivePropertiesView())
            return TRUE;
        m_drives->NotifySelectedDrive();
    }
    m_nActiveView = 0;
    return TRUE;
}

BOOL PanesHostFrame::ShowDeletedFilesView(BOOL bSelectPage, BOOL bResetList)
{
    // The flags are appended as digits: select true and reset false record "ShowDeletedFilesView
    // 10".
    m_calls.push_back(std::string("ShowDeletedFilesView ") + (bSelectPage ? "1" : "0") + (bResetList ? "1" : "0"));
    m_nActiveView = 3;
    // List view mode 2 is restored with SetIconView, any other mode with SetDetailsView.
    if (bResetList && !(m_list->m_nViewMode == 2 ? m_list->SetIconView() : m_list->SetDetailsView()))
        return TRUE;
    m_nActiveView = 1;
    return TRUE;
}

BOOL PanesHostFrame::StartScan()
{
    m_calls.push_back("StartScan");
    return TRUE;
}

void PanesHostFrame::ShowFolderContents(DisplayEntry* folder, BOOL flag)
{
    m_folderFlags.push_back(flag);
    m_list->AbortThumbnails();
    // Without a manager the list is not filled, but the refresh timer still starts.
    if (CVolumeManager* manager = g_pVolumeManager.load())
        manager->FillFileList(m_list, folder);
    m_list->StartRefreshTimer();
}

BOOL PanesHostFrame::RefreshFolderTreeChecks()
{
    // Only view 1, the one ShowDeletedFilesView ends in, refreshes the folder checks; other views
    // report FALSE.
    if (m_nActiveView != 1)
        return FALSE;
    m_folders->RefreshSelectedItemChecks();
    return TRUE;
}

LRESULT PanesHostFrame::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    (void)wParam;
    (void)lParam;
    switch (msg) {
    // A test sets `m_stopAnswer` to choose what the stop query gets back; scanned-folder posts are
    // only counted.
    case WM_CALL_CHECK_STOP: return m_stopAnswer;
    case WM_CALL_CHECK_SCANNED_FOLDERS: ++m_checkScannedPosts; return TRUE;
    default: return 0;
    }
}

bool PanesHostFrame::ScanImage(const std::string& path, const std::wstring& fileSystem)
{
    // std::filesystem::file_size throws when the image is missing or unreadable.
    const std::uint64_t size = std::filesystem::file_size(path);
    DiskTable::Instance().Assign({DiskTableEntry{path, size}});
    DriveDescriptor_st drive{};
    std::wcsncpy(drive.szDeviceName, L"img0", 31);
    std::wcsncpy(drive.szFileSystemName, fileSystem.c_str(), 260);
    std::wcsncpy(drive.szVolumeLabel, L"Test", 260);
    // The extent covers the whole image from offset 0.
    drive.diskExtent = DISK_EXTENT{0, 0, size};
    drive.ullTotalBytes = size;
    // The FAT scan reads the selected drive's size.
    g_DriveDescriptors = {drive};
    g_nSelectedDrive = 0;
    g_CurrentDrive = drive;
    CreateVolumeManager();
    CVolumeManager* manager = g_pVolumeManager.load();
    if (!manager)
        return false;
    manager->ScanDrive(GetFrameHwnd(), drive.diskExtent, L"img0: Test");
    // False when the scan built no root folder; the manager stays until ReleaseScan.
    if (!manager->GetRootFolder())
        return false;
    manager->PopulateFolderTree(*m_folders);
    return true;
}

void PanesHostFrame::ReleaseScan()
{
    // Thumbnails and the timer stop before the tree and list are emptied, and the panes are
    // emptied before the manager they were filled from is released.
    m_list->AbortThumbnails();
    m_list->KillRefreshTimer();
    m_folders->DeleteAllItems();
    m_list->CleanFileList(false);
    ReleaseVolumeManager();
    DiskTable::Instance().Clear();
}

wxTreeItemId PanesHostFrame::FindFolder(const std::wstring& name, const wxTreeItemId& parent) const
{
    // An invalid parent means the tree's root; an empty name matches the first child.
    const wxTreeItemId under = parent.IsOk() ? parent : m_folders->GetRootItem();
    if (!under.IsOk())
        return wxTreeItemId();
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = m_folders->GetFirstChild(under, cookie); child.IsOk();
         child = m_folders->GetNextChild(under, cookie)) {
        if (name.empty() || m_folders->GetItemText(child).ToStdWstring() == name)
            return child;
    }
    return wxTreeItemId();
}

long PanesHostFrame::FindRow(const std::wstring& name) const
{
    // The first row whose first column equals `name`, or -1 when none does.
    for (long row = 0; row < m_list->GetItemCount(); ++row) {
        if (m_list->GetItemText(row, 0).ToStdWstring() == name)
            return row;
    }
    return -1;
}
