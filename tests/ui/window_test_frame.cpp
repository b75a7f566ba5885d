#include "window_test_frame.h"

#include <algorithm>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/timer.h>

#include "engine/globals.h"
#include "ui/job_modality.h"
#include "ui/ribbon.h"

WindowTestFrame::WindowTestFrame(std::vector<DriveDescriptor_st> drives) : m_drives(std::move(drives))
{
    m_nWorkerStartPauseMs = 0;
}

WindowTestFrame::~WindowTestFrame() { *destroyed = true; }

bool WindowTestFrame::Create()
{
    if (!CMainFrame::Create())
        return false;
    m_wndRibbonPage->m_onCommand = [this, run = m_wndRibbonPage->m_onCommand](UINT id) {
        ++ribbonCommands;
        run(id);
    };
    return true;
}

LRESULT WindowTestFrame::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (beforeMessage)
        beforeMessage(msg);
    if (msg == WM_CALL_STOP_PROGRESS_THREAD && beforeJobEnd)
        beforeJobEnd(static_cast<RecoveryJob>(wParam));
    return CMainFrame::OnMessage(msg, wParam, lParam);
}

BOOL WindowTestFrame::ShowDeletedFilesView(BOOL bSelectPage, BOOL bResetList)
{
    if (beforeFoundFilesShow)
        beforeFoundFilesShow();
    return CMainFrame::ShowDeletedFilesView(bSelectPage, bResetList);
}

namespace {

// The program's modal dialogs open now (a job's progress dialog included),
// counted for the life of the test program.
ModalDialogCount& OpenModalDialogs()
{
    static auto* count = new ModalDialogCount;
    return *count;
}

}  // namespace

void WindowTestFrame::StandInDialog()
{
    ++dialogsOpened;
    dialogsMostOpen = std::max(dialogsMostOpen, dialogsOpen + 1);
    // One opened above another is counted, not run: the modal loops of
    // nested stand-ins would keep each other from ending.
    if (dialogsOpen > 0)
        return;
    ++dialogsOpen;
    const ModalDialogCount& modal = OpenModalDialogs();
    const int depth = modal.Open() + 1;
    wxDialog dialog(this, wxID_ANY, "stand-in");
    // Closed on a tick once what waited has run in its loop (a command
    // waiting runs there first), and only while its loop is the innermost:
    // a loop that is not cannot end.
    wxTimer tick(&dialog);
    dialog.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (dialog.IsModal() && modal.Open() == depth && !wxTheApp->HasPendingEvents())
            dialog.EndModal(wxID_CANCEL);
    });
    tick.Start(20);
    dialog.ShowModal();
    tick.Stop();
    --dialogsOpen;
}

int WindowTestFrame::ShowCaptionedBox(const std::wstring& text, const std::wstring& caption, long)
{
    ++dialogsOpened;
    boxes.push_back({text, caption});
    return wxID_OK;
}

int WindowTestFrame::ShowPlainBox(const std::wstring& text)
{
    ++dialogsOpened;
    boxes.push_back({text, L""});
    return 1;
}

bool WindowTestFrame::AskRestoreFolder(std::string& folder)
{
    if (realFolderDialog)
        return CMainFrame::AskRestoreFolder(folder);
    StandInDialog();
    if (!restoreFolder)
        return false;
    folder = *restoreFolder;
    return true;
}

bool WindowTestFrame::AskSearchQuery()
{
    StandInDialog();
    if (!query)
        return false;
    g_strSearchQuery = *query;
    return true;
}

void WindowTestFrame::ShowReportDialog(const std::wstring& report) { reports.push_back(report); }

void WindowTestFrame::ShowAboutDialog() { StandInDialog(); }

void WindowTestFrame::PrepareDriveTree(CDiskDevTree& tree)
{
    tree.SetDriveSource([listings = driveListings, drives = m_drives] {
        ++*listings;
        return CDiskDevTree::DriveListing{drives, {}};
    });
    tree.SetVolumeCheck(volumeCheck);
}
