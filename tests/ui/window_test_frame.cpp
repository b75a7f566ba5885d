#include "window_test_frame.h"

#include <algorithm>
#include <filesystem>

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/timer.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/uiaction.h>

#include "engine/globals.h"
#include "engine/volume_manager.h"
#include "platform/disk_table.h"
#include "support/fixtures.h"
#include "ui/folder_tree.h"
#include "ui/model/settings_location.h"
#include "ui/ribbon.h"
#include "ui_test_app.h"

namespace fs = std::filesystem;

DriveDescriptor_st ImageDrive(const std::string& image, const std::wstring& fileSystem, const std::wstring& label,
                              DWORD disk)
{
    DriveDescriptor_st drive{};
    SetDriveField(drive.szDeviceName, fs::path(image).filename().wstring());
    SetDriveField(drive.szFileSystemName, fileSystem);
    SetDriveField(drive.szVolumeLabel, label);
    const std::uint64_t size = fs::file_size(image);
    drive.diskExtent = DISK_EXTENT{disk, 0, size};
    drive.ullTotalBytes = size;
    drive.ullFreeBytes = size / 2;
    return drive;
}

WindowTestFrame::WindowTestFrame(std::vector<DriveDescriptor_st> drives) : m_drives(std::move(drives))
{
    m_nWorkerStartPauseMs = 0;
}

WindowTestFrame::~WindowTestFrame() { *destroyed = true; }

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

// The program's modal dialogs open now (a job's progress dialog included).
class ModalDepth : public wxModalDialogHook {
public:
    ModalDepth() { Register(); }
    ~ModalDepth() override { Unregister(); }
    int depth = 0;

protected:
    int Enter(wxDialog*) override
    {
        ++depth;
        return wxID_NONE;
    }
    void Exit(wxDialog*) override { --depth; }
};

ModalDepth& OpenModalDialogs()
{
    static ModalDepth* hook = new ModalDepth;  // for the life of the test program
    return *hook;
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
    ModalDepth& modal = OpenModalDialogs();
    const int depth = modal.depth + 1;
    wxDialog dialog(this, wxID_ANY, "stand-in");
    // Closed on a tick once what waited has run in its loop (a command
    // waiting runs there first), and only while its loop is the innermost:
    // a loop that is not cannot end.
    wxTimer tick(&dialog);
    dialog.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (dialog.IsModal() && modal.depth == depth && !wxTheApp->HasPendingEvents())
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
    tree.SetDriveSource([drives = m_drives] { return CDiskDevTree::DriveListing{drives, {}}; });
    tree.SetVolumeCheck(volumeCheck);
}

void WindowTest::SetUp()
{
    m_savedIni = g_szIniPath;
    g_szIniPath = ScratchDir("window_test_settings") + "/cfg.ini";
}

void WindowTest::TearDown()
{
    if (m_frame && !*m_destroyed) {
        m_frame->Destroy();
        PumpUntil([&] { return *m_destroyed; });
    }
    ReleaseVolumeManager();
    DiskTable::Instance().Clear();
    g_DriveDescriptors.clear();
    g_strSearchQuery.clear();
    g_szIniPath = m_savedIni;
}

WindowTestFrame& WindowTest::Open(const std::string& image, const std::wstring& fileSystem, const std::wstring& label)
{
    DiskTable::Instance().Assign({DiskTableEntry{image, fs::file_size(image)}});
    return OpenWith({ImageDrive(image, fileSystem, label)});
}

WindowTestFrame& WindowTest::OpenWith(std::vector<DriveDescriptor_st> drives, CDiskDevTree::VolumeCheck volumeCheck)
{
    m_frame = new WindowTestFrame(std::move(drives));
    m_frame->volumeCheck = std::move(volumeCheck);
    m_destroyed = m_frame->destroyed;
    EXPECT_TRUE(m_frame->Create());
    m_frame->m_wndRibbonPage->m_onCommand = [frame = m_frame, run = m_frame->m_wndRibbonPage->m_onCommand](UINT id) {
        ++frame->ribbonCommands;
        run(id);
    };
    wxTheApp->SetTopWindow(m_frame);
    m_frame->Show();
    m_frame->Raise();
    CDiskDevTree& tree = *m_frame->m_wndDiskTree;
    EXPECT_TRUE(PumpUntil([&] { return !tree.IsListing(); }));
    wxTreeItemIdValue cookie;
    const wxTreeItemId first = tree.GetFirstChild(tree.GetRootItem(), cookie);
    if (first.IsOk())
        tree.SelectItem(first);
    PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    return *m_frame;
}

wxTreeItemId WindowTest::FolderRoot() const
{
    CFolderTree& tree = *m_frame->m_wndFolderTree;
    if (!tree.GetRootItem().IsOk())
        return wxTreeItemId();
    wxTreeItemIdValue cookie;
    return tree.GetFirstChild(tree.GetRootItem(), cookie);
}

std::optional<wxPoint> WindowTest::RibbonItemCentre(UINT id) const
{
    std::vector<wxWindow*> pending{m_frame->m_wndRibbonPage};
    while (!pending.empty()) {
        wxWindow* window = pending.back();
        pending.pop_back();
        if (!window->IsShownOnScreen())
            continue;
        if (auto* bar = dynamic_cast<wxRibbonButtonBar*>(window)) {
            const wxRect rect = bar->GetItemRect(static_cast<int>(id));
            if (!rect.IsEmpty())
                return bar->ClientToScreen(rect.GetPosition() + wxPoint(rect.width / 2, rect.height / 2));
        } else if (dynamic_cast<wxCheckBox*>(window) && static_cast<UINT>(window->GetId()) == id) {
            const wxRect rect = window->GetScreenRect();
            return rect.GetPosition() + wxPoint(8, rect.height / 2);
        }
        for (wxWindow* child : window->GetChildren())
            pending.push_back(child);
    }
    return std::nullopt;
}

void WindowTest::ClickAt(const wxPoint& screen)
{
    wxUIActionSimulator sim;
    sim.MouseMove(screen);
    PumpUntil([&] { return wxGetMousePosition() == screen; }, std::chrono::seconds(2));
    sim.MouseClick();
}
