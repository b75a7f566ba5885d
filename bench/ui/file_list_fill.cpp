// The file list's fills at scale, on entries made in memory: a folder of N
// files, all checked, shown again (the folder tree's refresh of the selected
// folder) with the list focused and not (and in the icon view, focused as
// the first), and the search-result list filled one row per AddNextResult on the window's thread (no worker), each timed
// until the list has painted.
//
// Runs under an X display:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/bench/bench_ui_file_list_fill
//       [--rounds N] [--max-focused N] [COUNT...]
// COUNT is a number of files (default 20000 40000). Fills that would take
// the list focused over --max-focused files (default all) are left out.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/sizer.h>

#include "engine/globals.h"
#include "engine/manager/test_volume_manager.h"
#include "ui/file_list.h"
#include "ui/folder_tree.h"
#include "ui/pane_host.h"
#include "ui/wx_dispatcher.h"

using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Pump()
{
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    while (loop && loop->Pending())
        loop->Dispatch();
    if (wxTheApp)
        wxTheApp->ProcessPendingEvents();
}

// The main window's part the panes ask for: the folder tree and the list.
class BenchHost : public wxFrame, public PaneHost, public MessageTarget {
public:
    BenchHost() : wxFrame(nullptr, wxID_ANY, "fill", wxDefaultPosition, wxSize(1000, 700))
    {
        m_link.Link(this, this);
        auto* sizer = new wxBoxSizer(wxHORIZONTAL);
        m_folders = new CFolderTree(this);
        m_list = new CRightPaneListCtrl(this);
        sizer->Add(m_folders, 1, wxEXPAND);
        sizer->Add(m_list, 3, wxEXPAND);
        SetSizer(sizer);
        wxTheApp->SetTopWindow(this);
        Show();
        Layout();
    }
    ~BenchHost() override { m_list->StopThumbThread(); }

    int GetActiveView() const override { return m_view; }
    HWND GetFrameHwnd() const override { return m_link.GetHwnd(); }
    BOOL ShowDriveInfo(DriveDescriptor_st) override { return TRUE; }
    void ClearDriveInfo() override {}
    BOOL ShowDisksView(BOOL, BOOL) override { return TRUE; }
    BOOL ShowDeletedFilesView(BOOL, BOOL) override { return TRUE; }
    BOOL StartScan() override { return TRUE; }
    bool HasScanError() override { return false; }
    void ShowScanError() override {}
    void ShowFolderContents(DisplayEntry* folder, BOOL) override
    {
        m_list->AbortThumbnails();
        if (CVolumeManager* manager = g_pVolumeManager.load())
            manager->FillFileList(m_list, folder);
        m_list->StartRefreshTimer();
    }
    BOOL RefreshFolderTreeChecks() override
    {
        if (m_view != 1)
            return FALSE;
        m_folders->RefreshSelectedItemChecks();
        return TRUE;
    }
    bool IsJobRunning() const override { return false; }
    // WM_CALL_CHECK_STOP: never stop.
    LRESULT OnMessage(UINT, WPARAM, LPARAM) override { return 0; }

    CFolderTree* m_folders = nullptr;
    CRightPaneListCtrl* m_list = nullptr;
    int m_view = 1;

private:
    WxWindowLink m_link;
};

struct Figures {
    double folderUnfocused = 0, folderFocused = -1, icons = 0, results = 0;
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

Figures Run(std::size_t files, int rounds, bool focused)
{
    Figures out;
    // One folder of `files` checked files below the root, as a scan leaves them.
    auto manager = std::make_unique<TestVolumeManager>();
    TestFolderEntry* big = manager->m_pRoot->AddFolder(L"big");
    for (std::size_t i = 0; i < files; ++i) {
        TestFileEntry* file =
            big->AddFile((L"IMG_" + std::to_wstring(100000 + i) + L".JPG").c_str(), CHECK_STATE_CHECKED);
        file->m_size = 1000 + i * 37;
    }
    big->m_nCheckState = CHECK_STATE_CHECKED;
    g_pVolumeManager = manager.get();

    auto* host = new BenchHost;
    CRightPaneListCtrl& list = *host->m_list;
    list.SetDetailsView();
    manager->PopulateFolderTree(*host->m_folders);
    // The big folder's item: below the root folder's (under the tree's hidden root or not).
    wxTreeItemId item = host->m_folders->GetRootItem();
    for (int depth = 0; depth < 3 && item.IsOk() && host->m_folders->GetItemText(item) != "big"; ++depth) {
        wxTreeItemIdValue cookie;
        item = host->m_folders->GetFirstChild(item, cookie);
    }
    host->m_folders->SelectItem(item);
    Pump();

    auto refresh = [&](bool hasFocus) {
        list.m_bHasFocus = hasFocus ? TRUE : FALSE;
        const auto start = Clock::now();
        host->m_folders->ShowSelectedFolder();
        list.Update();
        Pump();
        const double ms = Ms(Clock::now() - start);
        list.KillRefreshTimer();
        if (static_cast<std::size_t>(list.GetItemCount()) != files)
            std::fprintf(stderr, "the list shows %d rows of %zu\n", list.GetItemCount(), files);
        return ms;
    };
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r)
        times.push_back(refresh(false));
    out.folderUnfocused = Median(times);
    if (focused) {
        times.clear();
        for (int r = 0; r < rounds; ++r)
            times.push_back(refresh(true));
        out.folderFocused = Median(times);
    }
    // The same in the icon view (its thumbnails are not asked for here).
    list.SetIconView();
    times.clear();
    for (int r = 0; r < rounds; ++r)
        times.push_back(refresh(focused));
    out.icons = Median(times);
    list.SetDetailsView();

    // The search results, unchecked as after a fresh scan, in the details view.
    big->m_FileList.SetCheckAll(CHECK_STATE_UNCHECKED);
    const std::wstring query = L"*";
    manager->Search(&query, host->GetFrameHwnd());
    host->m_view = 2;
    list.m_bHasFocus = FALSE;
    times.clear();
    for (int r = 0; r < rounds; ++r) {
        list.SetDetailsView();
        const auto start = Clock::now();
        manager->BeginResultsFill(&list);
        int rows = 0;
        while (manager->AddNextResult(host->GetFrameHwnd(), &list))
            ++rows;
        list.Update();
        Pump();
        times.push_back(Ms(Clock::now() - start) / std::max(1, rows));
        if (rows != manager->GetResultCount() || list.GetItemCount() != rows)
            std::fprintf(stderr, "%d result rows of %d\n", list.GetItemCount(), manager->GetResultCount());
    }
    out.results = Median(times);

    host->Destroy();
    Pump();
    g_pVolumeManager = nullptr;
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 3;
    std::size_t maxFocused = static_cast<std::size_t>(-1);
    std::vector<std::size_t> counts;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--max-focused" && i + 1 < argc)
            maxFocused = std::strtoull(argv[++i], nullptr, 10);
        else if (arg.rfind("--", 0) == 0 || std::atol(arg.c_str()) <= 0) {
            std::fprintf(stderr, "usage: bench_ui_file_list_fill [--rounds N] [--max-focused N] [COUNT...]\n");
            return 2;
        } else
            counts.push_back(std::strtoull(arg.c_str(), nullptr, 10));
    }
    if (counts.empty())
        counts = {20000, 40000};

    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "wx could not start: is there an X display (run under xvfb-run)?\n");
        return 1;
    }
    {
        wxEventLoop loop;
        wxEventLoopActivator active(&loop);
        std::printf("milliseconds, median of %d rounds\n", rounds);
        std::printf("%8s %14s %14s %14s %16s\n", "files", "fill (tree)", "fill (list)", "fill (icons)",
                    "result row (ms)");
        for (std::size_t files : counts) {
            const Figures f = Run(files, rounds, files <= maxFocused);
            std::printf("%8zu %14.1f %14.1f %14.1f %16.4f\n", files, f.folderUnfocused, f.folderFocused, f.icons,
                        f.results);
            std::fflush(stdout);
        }
    }
    WxDispatcher::Close();
    wxEntryCleanup();
    return 0;
}
