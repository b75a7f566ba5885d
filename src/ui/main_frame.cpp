#include "ui/main_frame.h"

#include <chrono>
#include <cwchar>
#include <thread>

#include <fmt/printf.h>
#include <fmt/xchar.h>

#include <wx/accel.h>
#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include "engine/destination_guard.h"
#include "engine/entry_model.h"
#include "engine/globals.h"
#include "engine/inventory/drive_inventory.h"
#include "engine/logger.h"
#include "engine/restore_report.h"
#include "engine/utilities.h"
#include "engine/volume_manager.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "ui/about_dialog.h"
#include "ui/app.h"
#include "ui/drive_tree.h"
#include "ui/file_list.h"
#include "ui/focus_keeper.h"
#include "ui/folder_browse.h"
#include "ui/folder_tree.h"
#include "ui/job_modality.h"
#include "ui/model/settings_record.h"
#include "ui/off_thread_call.h"
#include "ui/page_navigator_wnd.h"
#include "ui/progress_dialog.h"
#include "ui/report_dialog.h"
#include "ui/ribbon.h"
#include "ui/scroll_style.h"
#include "ui/search_dialogs.h"
#include "ui/ui_strings.h"
#include "ui/update_check.h"

namespace {

constexpr wxWindowID kStatusBarId = wxID_ANY;
constexpr wxWindowID kRibbonId = wxID_ANY;
constexpr wxWindowID kSplitterId = wxID_ANY;
constexpr wxWindowID kPaneId = wxID_ANY;
// The frame menu's next-pane and previous-pane accelerators: routed, no effect.
constexpr int kNextPaneId = 0xE150;
constexpr int kPrevPaneId = 0xE151;

wxBitmapBundle PageIcon(const wxArtID& art, int size)
{
    wxBitmap bitmap = wxArtProvider::GetBitmap(art, wxART_OTHER, wxSize(size, size));
    return bitmap.IsOk() ? wxBitmapBundle(bitmap) : wxBitmapBundle();
}

// The drive pictures: 16 pixels wide, index 12 a fixed and 13 a removable drive.
void FillDriveImages(wxImageList& images)
{
    images.Create(16, 16, true, 14);
    wxBitmap fixed = wxArtProvider::GetBitmap(wxART_HARDDISK, wxART_OTHER, wxSize(16, 16));
    wxBitmap removable = wxArtProvider::GetBitmap(wxART_REMOVABLE, wxART_OTHER, wxSize(16, 16));
    if (!fixed.IsOk()) {
        wxImage image(16, 16);
        image.SetRGB(wxRect(0, 0, 16, 16), 0x80, 0x80, 0x80);
        fixed = wxBitmap(image);
    }
    if (!removable.IsOk())
        removable = fixed;
    for (int i = 0; i < 13; ++i)
        images.Add(fixed);
    images.Add(removable);
}

}  // namespace

// The view switches' access to the window's parts.
class CMainFrame::ViewHost : public FrameViewHost {
public:
    explicit ViewHost(CMainFrame& frame) : m_frame(frame) {}
    bool HasRibbon() const override { return m_frame.m_pRibbonRoot != nullptr; }
    void AbortListThumbnails() override { m_frame.AbortListThumbnails(); }
    void BeginWaitCursor() override { wxBeginBusyCursor(); }
    void EndWaitCursor() override { wxEndBusyCursor(); }
    bool SelectNavigatorPage(const std::wstring& caption) override
    {
        return m_frame.SelectNavigatorPage(caption) != FALSE;
    }
    bool SetDrivePropertiesView() override { return m_frame.m_wndList && m_frame.m_wndList->SetDrivePropertiesView(); }
    bool SetDetailsView() override { return m_frame.m_wndList && m_frame.m_wndList->SetDetailsView(); }
    bool SetIconView() override { return m_frame.m_wndList && m_frame.m_wndList->SetIconView(); }
    int GetListViewMode() const override { return m_frame.m_wndList ? m_frame.m_wndList->m_nViewMode : 0; }
    void NotifySelectedDrive() override
    {
        if (m_frame.m_wndDiskTree)
            m_frame.m_wndDiskTree->NotifySelectedDrive();
    }
    void SetRibbonGroupsVisible(const std::array<bool, kRibbonGroupCount>& shown) override
    {
        m_frame.SetRibbonGroupsVisible(shown);
    }
    bool HasVolumeManager() const override { return g_pVolumeManager.load() != nullptr; }
    void PopulateSearchResults() override { m_frame.PopulateSearchResults(); }

private:
    CMainFrame& m_frame;
};

CMainFrame::CMainFrame() = default;

CMainFrame::~CMainFrame()
{
    // Normally ended at close; a window destroyed without closing ends them here.
    ShutdownThreads();
    m_pRibbonRoot.reset();
}

bool CMainFrame::Create()
{
    if (!wxFrame::Create(nullptr, wxID_ANY, LoadResString(IDR_MAINFRAME), wxDefaultPosition, wxSize(1000, 700),
                         wxDEFAULT_FRAME_STYLE | wxCLIP_CHILDREN))
        return false;
    m_link.Link(this, this);
    m_modalDialogs = std::make_unique<ModalDialogCount>();
    CreateClient();
    LoadSettings();
    RunUpdateCheck();
    SetIcon(ProductIcon());

    m_wndStatusBar = CreateStatusBar(1, wxSTB_DEFAULT_STYLE, kStatusBarId);
    if (!m_wndStatusBar)
        return false;
    m_wndRibbonPage = new CMyRibbonPage();
    if (!m_wndRibbonPage->Create(this, kRibbonId))
        return false;
    m_wndRibbonPage->m_onCommand = [this](UINT id) { OnCmdMsg(id, CN_COMMAND); };
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_wndRibbonPage, 0, wxEXPAND);
    sizer->Add(m_wndSplitter, 1, wxEXPAND);
    SetSizer(sizer);

    wxAcceleratorEntry keys[2];
    keys[0].Set(wxACCEL_NORMAL, WXK_F6, kNextPaneId);
    keys[1].Set(wxACCEL_SHIFT, WXK_F6, kPrevPaneId);
    SetAcceleratorTable(wxAcceleratorTable(2, keys));
    Bind(wxEVT_MENU, &CMainFrame::OnMenuCommand, this);
    Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnCloseWindow, this);
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent&) {
        if (m_wndSplitter)
            m_wndSplitter->SetFocus();
    });
    // A page switch that hides the window with the focus leaves it nowhere:
    // it goes to the page that shows.
    m_focusKeeper = std::make_unique<FocusKeeper>(*this, [this] { return ShownPageWindow(); });

    BuildRibbon();
    Layout();
    // Every scrolled pane exists now (the list makes its icon view with itself).
    UseClassicScrollBars(this);

    m_pWorkerThread = std::make_unique<CRecoveryThread>();
    PrepareWorker(*m_pWorkerThread);
    m_pWorkerThread->Start();
    if (m_nWorkerStartPauseMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(m_nWorkerStartPauseMs));
    return true;
}

void CMainFrame::CreateClient()
{
    m_wndSplitter = new CPNSplitterWnd(this, kSplitterId);
    m_wndNavLeft = new CCustomPageNavigatorWnd();
    m_wndNavLeft->Create(m_wndSplitter, wxRect(), wxID_ANY, wxCLIP_CHILDREN);
    m_wndNavLeft->m_hWndNotify = GetSafeHwnd();
    m_wndNavRight = new CCustomPageNavigatorWnd();
    m_wndNavRight->Create(m_wndSplitter, wxRect(), wxID_ANY, wxCLIP_CHILDREN);
    m_wndNavRight->m_hWndNotify = GetSafeHwnd();
    m_wndSplitter->SplitVertically(m_wndNavLeft, m_wndNavRight, kLeftColumnWidth);

    FillDriveImages(m_imlDrives);

    auto* page = m_wndNavLeft->InsertItem(-1, LoadResString(IDS_PAGE_DISK_DRIVES).c_str(),
                                          PageIcon(wxART_HARDDISK, 24), PageIcon(wxART_HARDDISK, 16), 0, false);
    m_wndDiskTree = new CDiskDevTree(m_wndNavLeft, kPaneId);
    PrepareDriveTree(*m_wndDiskTree);
    m_wndDiskTree->FillDriveList(&m_imlDrives);
    m_wndNavLeft->AddPane(page, m_wndDiskTree, -1, L"", -1, true);

    page = m_wndNavLeft->InsertItem(-1, LoadResString(IDS_PAGE_DELETED_FILES).c_str(), PageIcon(wxART_FOLDER, 24),
                                    PageIcon(wxART_FOLDER, 16), 0, false);
    m_wndFolderTree = new CFolderTree(m_wndNavLeft, kPaneId);
    m_wndNavLeft->AddPane(page, m_wndFolderTree, -1, L"", -1, true);

    page = m_wndNavLeft->InsertItem(-1, LoadResString(IDS_PAGE_SEARCH_RESULT).c_str(), PageIcon(wxART_FIND, 24),
                                    PageIcon(wxART_FIND, 16), 0, false);
    m_dlgSearchResult = new CSearchResultCurViewDlg();
    m_dlgSearchResult->Create(m_wndNavLeft, wxID_ANY);
    m_wndNavLeft->AddPane(page, m_dlgSearchResult, -1, L"", -1, true);

    page = m_wndNavRight->InsertItem(-1, L"", PageIcon(wxART_FOLDER, 24), PageIcon(wxART_FOLDER, 16), 0, false);
    m_wndList = new CRightPaneListCtrl(m_wndNavRight, kPaneId);
    m_wndNavRight->AddPane(page, m_wndList, -1, L"", -1, true);

    // The right column shows the list alone, without rows or buttons.
    m_wndNavRight->SetItemVisible(0, false, true, false);
    m_wndNavLeft->SetExpandedItemCount(3);
    for (CCustomPageNavigatorWnd* nav : {m_wndNavLeft, m_wndNavRight}) {
        nav->ShowConfigButton(false, false);
        nav->ShowSplitter(false, false);
        nav->EnableSplitterDrag(false, false);
        nav->UpdateLayout(true);
    }
}

bool CMainFrame::Destroy()
{
    if (!IsBeingDeleted()) {
        ShutdownThreads();
        SaveSettings();
    }
    return wxFrame::Destroy();
}

// ---------------------------------------------------------------- settings

BOOL CMainFrame::LoadSettings()
{
    SettingsRecord record{m_bRestorePaths, m_bUpdateReported};
    const BOOL ok = ::LoadSettings(record, wxGetApp().GetSettingsLocation());
    m_bRestorePaths = record.m_bRestorePaths;
    m_bUpdateReported = record.m_bUpdateReported;
    return ok;
}

BOOL CMainFrame::SaveSettings()
{
    const SettingsRecord record{m_bRestorePaths, m_bUpdateReported};
    return ::SaveSettings(record, wxGetApp().GetSettingsLocation());
}

void CMainFrame::RunUpdateCheck()
{
    // Synchronous, before the window is shown; an understood answer sets the flag.
    RunStartupUpdateCheck(m_bUpdateReported);
}

// ---------------------------------------------------------------- ribbon

std::unique_ptr<CExtRibbonNode> CMainFrame::CreateDisksGroup() { return CreateRibbonGroup(GROUP_DISKS); }
std::unique_ptr<CExtRibbonNode> CMainFrame::CreateScanGroup() { return CreateRibbonGroup(GROUP_SCAN); }
std::unique_ptr<CExtRibbonNode> CMainFrame::CreateRefreshGroup() { return CreateRibbonGroup(GROUP_REFRESH); }
std::unique_ptr<CExtRibbonNode> CMainFrame::CreateUndeleteGroup() { return CreateRibbonGroup(GROUP_UNDELETE); }
std::unique_ptr<CExtRibbonNode> CMainFrame::CreateViewModesGroup() { return CreateRibbonGroup(GROUP_VIEW_MODES); }
std::unique_ptr<CExtRibbonNode> CMainFrame::CreateFindGroup() { return CreateRibbonGroup(GROUP_FIND); }
std::unique_ptr<CExtRibbonNode> CMainFrame::CreateAboutGroup() { return CreateRibbonGroup(GROUP_ABOUT); }

void CMainFrame::BuildRibbon()
{
    m_pRibbonRoot = std::make_unique<CExtRibbonNode>();
    m_nGroupDisks = m_pRibbonRoot->InsertNode(CreateDisksGroup());
    m_nGroupScan = m_pRibbonRoot->InsertNode(CreateScanGroup());
    m_nGroupRefresh = m_pRibbonRoot->InsertNode(CreateRefreshGroup());
    m_nGroupUndelete = m_pRibbonRoot->InsertNode(CreateUndeleteGroup());
    m_nGroupViewModes = m_pRibbonRoot->InsertNode(CreateViewModesGroup());
    m_nGroupFind = m_pRibbonRoot->InsertNode(CreateFindGroup());
    m_nGroupAbout = m_pRibbonRoot->InsertNode(CreateAboutGroup());
    m_wndRibbonPage->SetButtons(m_pRibbonRoot.get());
    UpdateCommandUI();
    ShowDisksView(TRUE, TRUE);
}

// A rebuild of the ribbon and the frame's layout cost tens of milliseconds:
// a view switch makes its changes together, and one that changes nothing
// (the folder tree shows itself inside the scan's own switch) costs nothing.
void CMainFrame::SetRibbonGroupsVisible(const std::array<bool, kRibbonGroupCount>& shown)
{
    if (!m_pRibbonRoot)
        return;
    bool changed = false;
    for (int g = 0; g < kRibbonGroupCount && g < m_pRibbonRoot->GetNodeCount(); ++g) {
        CExtRibbonNode* group = m_pRibbonRoot->GetNodeAt(g);
        if (group->IsHidden() == shown[g])
            changed = true;
        group->SetHidden(!shown[g]);
    }
    if (!changed)
        return;
    m_wndRibbonPage->Rebuild();
    UpdateCommandUI();
    Layout();
    m_wndRibbonPage->Refresh();
}

void CMainFrame::UpdateCommandUI()
{
    if (m_wndRibbonPage)
        m_wndRibbonPage->SetCheck(ID_CMD_RESTORE_PATHS, m_bRestorePaths != FALSE);
}

// ---------------------------------------------------------------- views

BOOL CMainFrame::ShowDisksView(BOOL bShowDriveInfo, BOOL bSelectPage)
{
    ViewHost host(*this);
    return ShowDisksViewSteps(host, m_nActiveView, bShowDriveInfo, bSelectPage);
}

BOOL CMainFrame::ShowDeletedFilesView(BOOL bSelectPage, BOOL bResetList)
{
    ViewHost host(*this);
    return ShowDeletedFilesViewSteps(host, m_nActiveView, bSelectPage, bResetList);
}

BOOL CMainFrame::ShowSearchResultView(BOOL bPopulate, BOOL bSelectPage)
{
    ViewHost host(*this);
    return ShowSearchResultViewSteps(host, m_nActiveView, bPopulate, bSelectPage);
}

wxWindow* CMainFrame::ShownPageWindow() const
{
    const std::array<wxWindow*, 3> panes{m_wndDiskTree, m_wndFolderTree, m_dlgSearchResult};
    for (wxWindow* pane : panes)
        if (pane && pane->IsShownOnScreen())
            return pane;
    return nullptr;
}

BOOL CMainFrame::SelectNavigatorPage(const std::wstring& caption)
{
    if (!m_wndNavLeft)
        return FALSE;
    const int index = m_wndNavLeft->FindItemByText(caption.c_str(), -1);
    if (index < 0)
        return FALSE;
    m_wndNavLeft->SelectItem(index);
    return TRUE;
}

BOOL CMainFrame::ShowDriveInfo(DriveDescriptor_st drive)
{
    if (m_wndList)
        m_wndList->ShowDriveProperties(&drive);
    return TRUE;
}

void CMainFrame::ClearDriveInfo()
{
    // Only the properties view holds a drive's values; its rows stay, empty.
    if (m_wndList && m_wndList->m_nContent == 2)
        m_wndList->SetDrivePropertiesView();
}

BOOL CMainFrame::AbortListThumbnails()
{
    if (m_wndList)
        m_wndList->AbortThumbnails();
    return TRUE;
}

void CMainFrame::ShowFolderContents(DisplayEntry* folder, BOOL flag)
{
    (void)flag;  // the fill shows the same rows either way
    AbortListThumbnails();
    if (CVolumeManager* manager = g_pVolumeManager.load())
        manager->FillFileList(m_wndList, folder);
    if (m_wndList)
        m_wndList->StartRefreshTimer();
}

BOOL CMainFrame::RefreshFolderTreeChecks()
{
    if (m_nActiveView != VIEW_DELETED_FILES || !m_wndFolderTree)
        return FALSE;
    m_wndFolderTree->RefreshSelectedItemChecks();
    return TRUE;
}

void CMainFrame::RefreshFileList()
{
    if (m_nActiveView == VIEW_DELETED_FILES && m_wndFolderTree)
        m_wndFolderTree->ShowSelectedFolder();
}

// ---------------------------------------------------------------- commands

BOOL CMainFrame::OnCmdMsg(UINT nID, int nCode)
{
    const FrameCommand command = CommandFromId(nID);
    if (nCode == CN_UPDATE_COMMAND_UI) {
        if (command == FrameCommand::RestorePaths) {
            UpdateCommandUI();
            return TRUE;
        }
        return TRUE;
    }
    if (nCode != CN_COMMAND)
        return TRUE;
    // No command runs inside the loop of a job's dialog or of any other modal
    // dialog, whatever brought it (a key tip, an accelerator, a message, a
    // click that waited behind the dialog's): it would start a second job, or
    // open its dialog again above the first. A check box that got a click
    // shows the setting again.
    if (!CanStartCommand()) {
        UpdateCommandUI();
        return TRUE;
    }
    switch (command) {
    case FrameCommand::Disks: ShowDisksView(TRUE, TRUE); break;
    case FrameCommand::Scan: ScanSelectedDrive(); break;
    case FrameCommand::Refresh: OnRefresh(); break;
    case FrameCommand::Undelete: {
        InputHold hold(*this);
        OnUndelete();
        break;
    }
    case FrameCommand::RestorePaths:
        m_bRestorePaths = m_bRestorePaths ? FALSE : TRUE;
        UpdateCommandUI();
        break;
    case FrameCommand::Details:
        if (m_wndList && m_wndList->SetDetailsView())
            RefreshFileList();
        break;
    case FrameCommand::Icons:
        if (m_wndList && m_wndList->SetIconView())
            RefreshFileList();
        break;
    case FrameCommand::Find: {
        // Through the search, the results' page and their fill.
        InputHold hold(*this);
        if (OnFind() && m_pWorkerThread && !m_pWorkerThread->m_bStopRequested && !m_bCloseAfterJob)
            ShowSearchResultView(FALSE, TRUE);
        break;
    }
    case FrameCommand::About: ShowAboutDialog(); break;
    case FrameCommand::None: break;
    }
    // Nothing else is routed: only the window menu's own commands have effect,
    // and those take wx's own course.
    return TRUE;
}

void CMainFrame::OnMenuCommand(wxCommandEvent& event)
{
    if (IsSystemCommandId(static_cast<UINT>(event.GetId()))) {
        event.Skip();
        return;
    }
    OnCmdMsg(static_cast<UINT>(event.GetId()), CN_COMMAND);
}

void CMainFrame::ScanSelectedDrive()
{
    if (!CanStartCommand())
        return;
    // From the job's start until its outcome shows, the window takes no input.
    InputHold hold(*this);
    PaneHost::ScanSelectedDrive();
}

// ---------------------------------------------------------------- jobs

const DriveDescriptor_st* CMainFrame::SelectedDrive()
{
    const DriveDescriptor_st* drive = m_wndDiskTree ? m_wndDiskTree->GetSelectedDriveOrAsk() : nullptr;
    if (!drive)
        RefuseJob();
    return drive;
}

void CMainFrame::RefuseJob()
{
    if (m_pWorkerThread) {
        m_pWorkerThread->m_bStopRequested = true;
        m_pWorkerThread->m_dwLastError = ERROR_INVALID_DRIVE;
    }
}

bool CMainFrame::DriveStillThere(BOOL sameVolume)
{
    if (m_wndDiskTree ? m_wndDiskTree->CheckSelectedDrive(sameVolume) : sameVolume)
        return true;
    RefuseJob();
    return false;
}

bool CMainFrame::IsJobRunning() const
{
    return m_nJobDepth > 0 || m_pProgressDlg || (m_pWorkerThread && m_pWorkerThread->m_bBusy);
}

bool CMainFrame::CanStartCommand() const
{
    return !IsJobRunning() && !m_bCloseAfterJob && !(m_modalDialogs && m_modalDialogs->Open() > 0);
}

bool CMainFrame::PostJob(UINT msg, LPARAM lParam)
{
    if (!m_pWorkerThread || m_bCloseAfterJob || m_pWorkerThread->m_bBusy)
        return false;
    return m_pWorkerThread->PostThreadMessage(msg, GetSafeHwnd(), lParam);
}

BOOL CMainFrame::RunProgress(const std::wstring& caption, const DriveDescriptor_st* drive,
                             std::function<void()> check, std::function<bool()> post)
{
    if (IsJobRunning())
        return FALSE;
    bool posted = false;
    // A job on no drive is posted at once, or shows nothing.
    if (!drive) {
        posted = post();
        if (!posted)
            return FALSE;
    }
    CProgressDialog dialog(this, caption.c_str());
    // Only the window manager's close still reaches this window while the job runs.
    JobModality modality(*this, dialog, [this] { Close(); });
    m_pProgressDlg = &dialog;
    ++m_nJobDepth;
    // The checks' answer comes in the dialog's loop; a stop first drops it.
    if (drive) {
        auto same = std::make_shared<BOOL>(FALSE);
        m_pendingCheck = std::make_unique<OffThreadCall>(
            [volumeCheck = m_wndDiskTree->GetVolumeCheck(), selected = *drive, same, check = std::move(check)] {
                *same = volumeCheck(selected);
                if (*same && check)
                    check();
            },
            [this, &posted, same, post = std::move(post)] {
                m_pendingCheck.reset();
                posted = DriveStillThere(*same) && post();
                if (!posted)
                    CloseProgressDialog();
            });
    }
    dialog.ShowModal();
    m_pendingCheck.reset();
    --m_nJobDepth;
    if (m_pProgressDlg == &dialog)
        m_pProgressDlg = nullptr;
    if (m_bCloseAfterJob && m_nJobDepth == 0 && !IsBeingDeleted())
        CallAfter([this] { Close(); });
    return posted ? TRUE : FALSE;
}

BOOL CMainFrame::StartScan()
{
    if (IsJobRunning())
        return FALSE;
    // The scan releases the tree that the folder tree's items and the file
    // list's rows point into, and a thumbnail run may be about to read a row.
    AbortListThumbnails();
    if (m_wndList && m_nActiveView != VIEW_DISK_DRIVES)
        m_wndList->CleanFileList(false);
    if (m_wndFolderTree)
        m_wndFolderTree->DeleteAllItems();
    if (CVolumeManager* manager = g_pVolumeManager.load()) {
        manager->ClearResults();
        if (m_dlgSearchResult)
            m_dlgSearchResult->SetInfoText(LoadResString(IDS_NO_SEARCH_YET));
    }
    const DriveDescriptor_st* selected = SelectedDrive();
    if (!selected)
        return FALSE;
    const DriveDescriptor_st drive = *selected;
    // The log must not write onto the data this scan is to recover: the guard
    // looks at the mounts, off this thread with the drive's check. (A stop
    // while they run leaves such a log closed, unsaid.)
    auto closedLog = std::make_shared<std::string>();
    auto check = [closedLog, drive] { *closedLog = CloseProgramLogOnScannedDrive(drive); };
    auto post = [this, closedLog, drive] {
        g_CurrentDrive = drive;
        if (!closedLog->empty())
            ShowCaptionedBox(fmt::sprintf(LoadResString(IDS_LOG_ON_SCANNED_DRIVE), WideFromUtf8(*closedLog)),
                             LoadResString(IDS_CAPTION_WARNING), wxOK | wxICON_WARNING);
        return PostJob(WM_CALL_SCAN_DRIVE);
    };
    return RunProgress(ScanProgressCaption(DriveFieldText(drive.szDeviceName)), &drive, check, post);
}

bool CMainFrame::HasScanError() { return m_pWorkerThread && m_pWorkerThread->m_dwLastError != 0; }

void CMainFrame::ShowScanError()
{
    const DWORD code = m_pWorkerThread ? m_pWorkerThread->m_dwLastError.load() : 0;
    const ScanErrorMessage message = ScanErrorMessageOf(code);
    if (message.captioned)
        ShowCaptionedBox(message.text, LoadResString(IDS_CAPTION_ERROR), wxOK | wxICON_ERROR);
    else
        ShowPlainBox(message.text);
}

BOOL CMainFrame::OnFind()
{
    if (IsJobRunning())
        return FALSE;
    if (!g_pVolumeManager.load()) {
        ShowPlainBox(LoadResString(IDS_SCAN_FIRST_FIND));
        return FALSE;
    }
    const DriveDescriptor_st* drive = SelectedDrive();
    if (!drive)
        return FALSE;
    const DriveDescriptor_st selected = *drive;
    if (!AskSearchQuery())
        return FALSE;
    if (m_dlgSearchResult)
        m_dlgSearchResult->SetInfoText(L"");
    return RunProgress(LoadResString(IDS_PROGRESS_SEARCHING), &selected, nullptr,
                       [this] { return PostJob(WM_CALL_SEARCH_FILES); });
}

void CMainFrame::OnUndelete()
{
    if (IsJobRunning())
        return;
    CVolumeManager* manager = g_pVolumeManager.load();
    if (!manager) {
        ShowPlainBox(LoadResString(IDS_NO_DRIVE_SCANNED));
        return;
    }
    const DriveDescriptor_st* drive = SelectedDrive();
    if (!drive)
        return;
    const DriveDescriptor_st selected = *drive;
    if (!manager->GetFirstCheckedFileInTree()) {
        ShowCaptionedBox(LoadResString(IDS_SELECT_FILES_TO_UNDELETE), LoadResString(IDS_CAPTION_WARNING),
                         wxOK | wxICON_WARNING);
        return;
    }
    std::string folder;
    if (!AskRestoreFolder(folder) || !m_pWorkerThread)
        return;
    // Restoring onto the volume being recovered could overwrite the very
    // clusters that hold the deleted files. The guard looks at the folder and
    // the mounts, where a FUSE server may be slow to answer: off this thread,
    // with the drive's check.
    auto onScanned = std::make_shared<bool>(false);
    auto check = [onScanned, scanned = g_CurrentDrive, folder] {
        *onScanned = DestinationOnScannedDrive(scanned, folder);
    };
    auto post = [this, onScanned, folder] {
        if (*onScanned) {
            ShowCaptionedBox(fmt::sprintf(LoadResString(IDS_DEST_ON_SCANNED_DRIVE), WideFromUtf8(folder)),
                             LoadResString(IDS_CAPTION_WARNING), wxOK | wxICON_WARNING);
            return false;
        }
        m_pWorkerThread->m_strReport.clear();
        m_pWorkerThread->m_nProcessed = 0;
        m_pWorkerThread->m_nNotRestored = 0;
        m_pWorkerThread->m_nSucceeded = 0;
        m_pWorkerThread->SetRestoreTarget(folder, m_bRestorePaths);
        return PostJob(WM_CALL_RESTORE_FILES, m_nActiveView == VIEW_SEARCH_RESULT ? 1 : 0);
    };
    RunProgress(LoadResString(IDS_PROGRESS_RECOVERING), &selected, check, post);
}

void CMainFrame::OnRefresh()
{
    // The running job uses the volume manager that a refresh releases.
    if (IsJobRunning())
        return;
    // The tree's items point into the manager's entries: empty it first.
    if (m_wndFolderTree)
        m_wndFolderTree->DeleteAllItems();
    if (g_pVolumeManager.load())
        ReleaseVolumeManager();
    if (m_wndDiskTree) {
        m_wndDiskTree->DeleteAllItems();
        m_wndDiskTree->FillDriveList(&m_imlDrives);
        m_wndDiskTree->NotifySelectedDrive();
    }
    if (m_dlgSearchResult)
        m_dlgSearchResult->SetInfoText(LoadResString(IDS_NO_SEARCH_YET));
}

void CMainFrame::PopulateSearchResults()
{
    CVolumeManager* manager = g_pVolumeManager.load();
    if (!manager || !m_wndList || m_bCloseAfterJob || IsJobRunning())
        return;
    // A click on the results' page fills them too: no input until the list shows.
    InputHold hold(*this);
    manager->BeginResultsFill(m_wndList);
    if (!RunProgress(LoadResString(IDS_PROGRESS_POPULATING), nullptr, nullptr,
                     [this] { return PostJob(WM_CALL_FILL_RESULT_LIST); }))
        m_wndList->SetRedraw(true);
}

BOOL CMainFrame::RequestStop()
{
    if (m_pendingCheck) {
        // The job's checks still run and the job was not posted: it ends here,
        // at once, as a stopped one; whatever the checks find goes unused.
        m_pendingCheck.reset();
        if (m_pWorkerThread)
            m_pWorkerThread->m_bStopRequested = true;
        CloseProgressDialog();
        return TRUE;
    }
    if (m_pWorkerThread)
        m_pWorkerThread->RequestStop();
    return TRUE;
}

int CMainFrame::FillFolderTree()
{
    CVolumeManager* manager = g_pVolumeManager.load();
    if (!manager || !m_wndFolderTree)
        return 0;
    manager->PopulateFolderTree(*m_wndFolderTree);
    return 0;
}

void CMainFrame::CloseProgressDialog()
{
    if (!m_pProgressDlg)
        return;
    m_pProgressDlg->RequestClose();
    m_pProgressDlg = nullptr;
}

BOOL CMainFrame::ShowRestoreReport()
{
    if (!m_pWorkerThread)
        return TRUE;
    ShowReportDialog(RestoreReportOf(*m_pWorkerThread));
    m_pWorkerThread->m_strReport.clear();
    m_pWorkerThread->m_nProcessed = 0;
    m_pWorkerThread->m_nNotRestored = 0;
    m_pWorkerThread->m_nSucceeded = 0;
    return TRUE;
}

// ---------------------------------------------------------------- messages

LRESULT CMainFrame::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == CCustomPageNavigator::g_nMsgSelectionNotification)
        return 0;  // every page change is accepted
    switch (msg) {
    case WM_CALL_SET_ERROR: return OnCallSetError(wParam);
    case WM_CALL_CHECK_STOP: return OnCallCheckStop();
    case WM_CALL_ADD_NEXT_RESULT: return OnCallAddNextResult();
    case WM_CALL_STOP_PROGRESS_THREAD: return OnCallStopProgressThread(wParam);
    case WM_CALL_CHECK_SCANNED_SEARCH:
    case WM_CALL_CHECK_SCANNED_FOLDERS: return OnCallCheckScanned();
    case WM_PLATFORM_MESSAGE_BOX: {
        const auto* text = reinterpret_cast<const wchar_t*>(lParam);
        return wxGetApp().DoMessageBox(text ? text : L"", static_cast<UINT>(wParam), 0);
    }
    default: return 0;
    }
}

LRESULT CMainFrame::OnCallSetError(WPARAM wParam)
{
    if (m_pWorkerThread)
        m_pWorkerThread->m_dwLastError = static_cast<DWORD>(wParam);
    return 0;
}

LRESULT CMainFrame::OnCallCheckStop() { return m_pWorkerThread && m_pWorkerThread->m_bStopRequested ? 1 : 0; }

LRESULT CMainFrame::OnCallAddNextResult()
{
    CVolumeManager* manager = g_pVolumeManager.load();
    return manager && m_wndList ? manager->AddNextResult(GetSafeHwnd(), m_wndList) : FALSE;
}

LRESULT CMainFrame::OnCallStopProgressThread(WPARAM wParam)
{
    const auto job = static_cast<RecoveryJob>(wParam);
    // The dialog stays open under the report, idle.
    if (m_pProgressDlg)
        m_pProgressDlg->OnJobEnded();
    // Also when a close stopped the restore: the user learns what was done
    // before the program ends.
    if (job == JOB_RESTORE_FILES)
        ShowRestoreReport();
    CloseProgressDialog();
    const bool stopped = m_pWorkerThread && m_pWorkerThread->m_bStopRequested;
    CVolumeManager* manager = g_pVolumeManager.load();
    if (job == JOB_SCAN_DRIVE && !stopped) {
        FillFolderTree();
        // Parts of the volume could not be read: said here, and the scan's
        // finds are then shown as after any scan.
        const std::wstring unreadable = PartialScanWarning(m_pWorkerThread->m_dwLastError, manager);
        if (!unreadable.empty()) {
            ShowCaptionedBox(unreadable, LoadResString(IDS_CAPTION_WARNING), wxOK | wxICON_WARNING);
            m_pWorkerThread->m_dwLastError = 0;
        }
    } else if (job == JOB_SEARCH_FILES) {
        if (m_dlgSearchResult && manager)
            m_dlgSearchResult->SetInfoText(SearchSummaryText(g_strSearchQuery, manager->GetResultCount()));
    } else if (job == JOB_FILL_RESULT_LIST && stopped && manager) {
        // The results are what the list shows: its count, Select All and a
        // restore of the results all keep to those rows.
        manager->KeepFilledResults();
        if (m_dlgSearchResult)
            m_dlgSearchResult->SetInfoText(SearchSummaryText(g_strSearchQuery, manager->GetResultCount(), true));
    }
    if (g_pLogger)
        FW_LOG(LOG_INF, LoadResString(IDS_LOG_PROGRESS_STOPPED).c_str());
    return TRUE;
}

LRESULT CMainFrame::OnCallCheckScanned()
{
    // Posted by a page shown before the job began: during the job the view
    // stays as it is.
    if (IsJobRunning())
        return TRUE;
    if (m_pWorkerThread && !g_pVolumeManager.load()) {
        ShowPlainBox(LoadResString(IDS_SCAN_FIRST));
        return ShowDisksView(TRUE, TRUE);
    }
    return TRUE;
}

// ---------------------------------------------------------------- dialogs

int CMainFrame::ShowCaptionedBox(const std::wstring& text, const std::wstring& caption, long style)
{
    // Above a job's dialog (a warning before its job starts) it is owned by
    // that dialog, as the report is.
    return wxGetApp().ShowCaptionedBox(m_pProgressDlg ? static_cast<wxWindow*>(m_pProgressDlg) : this, text, caption,
                                       style);
}

int CMainFrame::ShowPlainBox(const std::wstring& text) { return wxGetApp().DoMessageBox(text.c_str(), MB_OK, 0); }

bool CMainFrame::AskRestoreFolder(std::string& folder)
{
    // The dialog makes nothing on, and takes no folder of, the scanned drive.
    return BrowseForFolder(this, folder, LoadResString(IDS_BROWSE_CAPTION), LoadResString(IDS_BROWSE_TEXT),
                           [scanned = g_CurrentDrive](const std::string& path) {
                               return DestinationOnScannedDrive(scanned, path);
                           });
}

bool CMainFrame::AskSearchQuery()
{
    CSearchCreteriaDlg dialog(this, &g_strSearchQuery);
    return dialog.ShowModal() == wxID_OK;
}

void CMainFrame::ShowReportDialog(const std::wstring& report)
{
    // Owned, as a box without an owner is, by the main window's last active
    // popup: the job's dialog. Above it the report stays modal to it and away
    // from the main window, whose close still comes through.
    CUndeleteReport dialog(report, m_pProgressDlg);
    dialog.ShowModal();
}

void CMainFrame::ShowAboutDialog()
{
    CAboutDlg dialog(nullptr);
    dialog.ShowModal();
}

// ---------------------------------------------------------------- shutdown

void CMainFrame::OnCloseWindow(wxCloseEvent& event)
{
    if (m_pProgressDlg || m_nJobDepth > 0) {
        // A job runs and its worker waits for this thread's answers; the job's
        // dialog lives on a stack frame below this one. Ask the job to stop and
        // close once the dialog's loop has returned (even a forced close: the
        // window cannot go while that dialog still runs).
        m_bCloseAfterJob = true;
        // As the Stop button does: the dialog says the job is stopping.
        if (m_pProgressDlg)
            m_pProgressDlg->ShowStopping();
        RequestStop();
        if (event.CanVeto())
            event.Veto();
        return;
    }
    Destroy();
}

void CMainFrame::ShutdownThreads()
{
    if (m_bThreadsStopped)
        return;
    m_bThreadsStopped = true;
    if (m_wndList)
        m_wndList->StopThumbThread();
    if (m_pWorkerThread) {
        RequestStop();
        // Sends that could still come answer at once from here on.
        BeginGuiShutdown();
        m_pWorkerThread->PostQuit();
        m_pWorkerThread->Join();
        m_pWorkerThread.reset();
    }
}
