// The program's main window: the ribbon, the status bar and a two-column
// splitter with a navigation pane in each column (drives, found folders and
// the search-result pane on the left, the file list on the right). It owns
// the recovery worker, starts its jobs under a modal progress dialog,
// answers the worker's messages and shows each job's outcome.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include <wx/frame.h>
#include <wx/imaglist.h>
#include <wx/statusbr.h>

#include "engine/drive_record.h"
#include "engine/recovery_thread.h"
#include "platform/win_types.h"
#include "platform/windows.h"
#include "ui/model/main_frame_model.h"
#include "ui/pane_host.h"
#include "ui/splitter_wnd.h"
#include "ui/wx_dispatcher.h"

class CCustomPageNavigatorWnd;
class CDiskDevTree;
class CExtRibbonNode;
class CFolderTree;
class CMyRibbonPage;
class CProgressDialog;
class CRightPaneListCtrl;
class CSearchResultCurViewDlg;
class DisplayEntry;
class FocusKeeper;
class ModalDialogCount;
class OffThreadCall;

// What a command request asks: run it, or tell whether it is handled (and,
// for the check box, its state).
enum CommandCode { CN_COMMAND = 0, CN_UPDATE_COMMAND_UI = -1 };

class CMainFrame : public wxFrame, public MessageTarget, public PaneHost {
public:
    static constexpr int kLeftColumnWidth = 230;

    CMainFrame();
    ~CMainFrame() override;

    // Builds the window: client area, settings, update check, status bar,
    // ribbon, first view, worker. False when the window could not be made.
    bool Create();
    // Saves the settings before the window goes.
    bool Destroy() override;

    // PaneHost.
    int GetActiveView() const override { return m_nActiveView; }
    HWND GetFrameHwnd() const override { return m_link.GetHwnd(); }
    BOOL ShowDriveInfo(DriveDescriptor_st drive) override;
    void ClearDriveInfo() override;
    BOOL ShowDisksView(BOOL bShowDriveInfo, BOOL bSelectPage) override;
    BOOL ShowDeletedFilesView(BOOL bSelectPage, BOOL bResetList) override;
    BOOL StartScan() override;
    // The Scan command: the scan, then its outcome shown.
    void ScanSelectedDrive() override;
    bool HasScanError() override;
    void ShowScanError() override;
    void ShowFolderContents(DisplayEntry* folder, BOOL flag) override;
    BOOL RefreshFolderTreeChecks() override;
    // A job runs: its progress dialog is up (from just before its modal loop
    // to the loop's end) or the worker is busy. Nothing starts a job then: it
    // would run inside the first job's loop.
    bool IsJobRunning() const override;
    // No job runs, no modal dialog is up and no close waits: a command may start.
    bool CanStartCommand() const;
    // A job's window shows and its checks still run off this thread: the job
    // is not posted yet.
    bool IsCheckingBeforeJob() const { return m_pendingCheck != nullptr; }
    bool IsClosing() const override { return m_bCloseAfterJob || IsBeingDeleted(); }

    HWND GetSafeHwnd() const { return m_link.GetHwnd(); }

    // Views and commands.
    BOOL ShowSearchResultView(BOOL bPopulate, BOOL bSelectPage);
    BOOL SelectNavigatorPage(const std::wstring& caption);
    void SetRibbonGroupsVisible(const std::array<bool, kRibbonGroupCount>& shown);
    BOOL AbortListThumbnails();
    void RefreshFileList();
    // Runs a command (CN_COMMAND) or answers whether it is handled.
    BOOL OnCmdMsg(UINT nID, int nCode);

    // Jobs.
    BOOL OnFind();
    void OnUndelete();
    void OnRefresh();
    BOOL RequestStop();
    int FillFolderTree();
    void CloseProgressDialog();
    BOOL ShowRestoreReport();

    // The worker's and the panes' messages.
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    LRESULT OnCallSetError(WPARAM wParam);
    LRESULT OnCallCheckStop();
    LRESULT OnCallAddNextResult();
    LRESULT OnCallStopProgressThread(WPARAM wParam);
    LRESULT OnCallCheckScanned();

    // Settings.
    BOOL LoadSettings();
    BOOL SaveSettings();

    // Ribbon.
    void BuildRibbon();
    std::unique_ptr<CExtRibbonNode> CreateDisksGroup();
    std::unique_ptr<CExtRibbonNode> CreateScanGroup();
    std::unique_ptr<CExtRibbonNode> CreateRefreshGroup();
    std::unique_ptr<CExtRibbonNode> CreateUndeleteGroup();
    std::unique_ptr<CExtRibbonNode> CreateViewModesGroup();
    std::unique_ptr<CExtRibbonNode> CreateFindGroup();
    std::unique_ptr<CExtRibbonNode> CreateAboutGroup();

    CRecoveryThread* GetWorker() const { return m_pWorkerThread.get(); }

    wxStatusBar* m_wndStatusBar = nullptr;
    CMyRibbonPage* m_wndRibbonPage = nullptr;
    CPNSplitterWnd* m_wndSplitter = nullptr;
    CProgressDialog* m_pProgressDlg = nullptr;
    CCustomPageNavigatorWnd* m_wndNavLeft = nullptr;
    CCustomPageNavigatorWnd* m_wndNavRight = nullptr;
    CDiskDevTree* m_wndDiskTree = nullptr;
    CFolderTree* m_wndFolderTree = nullptr;
    CRightPaneListCtrl* m_wndList = nullptr;
    wxImageList m_imlDrives;
    CSearchResultCurViewDlg* m_dlgSearchResult = nullptr;
    std::unique_ptr<CExtRibbonNode> m_pRibbonRoot;
    int m_nGroupDisks = 0, m_nGroupScan = 0, m_nGroupRefresh = 0, m_nGroupUndelete = 0, m_nGroupFind = 0,
        m_nGroupViewModes = 0, m_nGroupAbout = 0;
    BOOL m_bRestorePaths = TRUE;
    BOOL m_bUpdateReported = FALSE;
    std::unique_ptr<CRecoveryThread> m_pWorkerThread;
    int m_nActiveView = VIEW_SWITCHING;

protected:
    // What the window asks of the user and of the outside; tests replace them.
    // The kit's box with a caption and an icon, owner this window.
    virtual int ShowCaptionedBox(const std::wstring& text, const std::wstring& caption, long style);
    // The framework's box (CApp::DoMessageBox): no caption, no icon.
    virtual int ShowPlainBox(const std::wstring& text);
    virtual bool AskRestoreFolder(std::string& folder);
    // Runs the search dialog; true when it ended with OK (the query in g_strSearchQuery).
    virtual bool AskSearchQuery();
    virtual void ShowReportDialog(const std::wstring& report);
    virtual void ShowAboutDialog();
    // The check for a newer version at start.
    virtual void RunUpdateCheck();
    // Called once the drive tree exists, before it is filled.
    virtual void PrepareDriveTree(CDiskDevTree& tree) { (void)tree; }
    // Called before the worker starts.
    virtual void PrepareWorker(CRecoveryThread& worker) { (void)worker; }

    // The pause after the worker started (the worker settles into its loop).
    int m_nWorkerStartPauseMs = 1000;

private:
    class ViewHost;
    friend class ViewHost;

    void CreateClient();
    void UpdateCommandUI();
    void OnCloseWindow(wxCloseEvent& event);
    void OnMenuCommand(wxCommandEvent& event);
    void ShutdownThreads();
    // The selected drive, or null after the drive tree said that none is.
    const DriveDescriptor_st* SelectedDrive();
    // A job refused before it was posted (no drive selected, not the same
    // volume): the worker's stop flag and ERROR_INVALID_DRIVE, as the Scan
    // command then drops the current scan.
    void RefuseJob();
    // False, after the box that says so and as a refused job, when the
    // selected drive no longer holds its volume.
    bool DriveStillThere(BOOL sameVolume);
    // Posts a job; false when there is no worker to take it or a close waits.
    bool PostJob(UINT msg, LPARAM lParam = 0);
    // Runs a job under its progress window, which shows at once. A job on
    // `drive` is checked first, on a thread of its own (a slow disk or a FUSE
    // server may keep it waiting): the drive must still hold its volume, and
    // then `check` (may be null) runs; back on this thread a drive that does
    // not is refused (DriveStillThere), else `post` posts the job (true) or
    // refuses it. Stop while the checks run ends the window at once, as a
    // stopped job. Without a drive (and a check) the job is posted first: no
    // window shows when it cannot be. TRUE when the job was posted (it has
    // ended then).
    BOOL RunProgress(const std::wstring& caption, const DriveDescriptor_st* drive, std::function<void()> check,
                     std::function<bool()> post);
    void PopulateSearchResults();

    // The pane of the left column's page that shows.
    wxWindow* ShownPageWindow() const;

    WxWindowLink m_link;
    std::unique_ptr<FocusKeeper> m_focusKeeper;
    std::unique_ptr<ModalDialogCount> m_modalDialogs;
    // The check the running job's window waits for, before its job is posted.
    std::unique_ptr<OffThreadCall> m_pendingCheck;
    int m_nJobDepth = 0;
    // A close came while a job ran: no new job, close when the job has ended.
    bool m_bCloseAfterJob = false;
    bool m_bThreadsStopped = false;
};
