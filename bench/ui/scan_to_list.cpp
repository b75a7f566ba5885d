// The program's own path from the Scan click to a usable tree and list, on
// the large benchmark volumes (scan_end_to_end_volumes.sh): the main window
// with its disk table pointing at the image presses Scan and is timed until
// the folder tree is filled and the largest folder's files are listed (and,
// in the icon view, until their thumbnails are in). The worker's pauses are
// the program's own (kept unless --no-pauses) and are timed apart.
//
// Runs under an X display:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/bench/bench_ui_scan_to_list
//       [--dir VOLUMES] [--rounds N] [--no-pauses] [IMAGE...]
// IMAGE is a name in VOLUMES (default fat32.img ntfs.img ntfs-large.img) or
// a path; its file system is told by its name (ntfs* is NTFS, else FAT32).
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/entry_model.h"
#include "engine/globals.h"
#include "engine/volume_manager.h"
#include "ui/file_list.h"
#include "ui/folder_tree.h"
#include "ui/main_frame.h"
#include "ui/model/main_frame_model.h"
#include "ui/ribbon.h"
#include "ui/thumb_thread.h"
#include "ui_bench.h"

using namespace uibench;

namespace {

// The main window with the outside replaced and the worker's side timed.
class BenchFrame : public BenchFrameBase {
public:
    BenchFrame(DriveDescriptor_st drive, bool pauses) : BenchFrameBase(drive), m_pauses(pauses) {}

    // Worker side: every pause, and the job's own time between them.
    std::atomic<std::int64_t> m_pausedNs{0};
    std::atomic<int> m_pauseCount{0};
    Clock::time_point m_firstPauseEnd{};
    // GUI side.
    Clock::time_point m_jobEnded{}, m_treeFilled{};
    int m_stopPolls = 0;

    // The modal loop has ended: the scan's dialog is closed.
    BOOL StartScan() override
    {
        const BOOL result = CMainFrame::StartScan();
        m_dialogClosed = Clock::now();
        return result;
    }
    // The page switch after the scan (the first call after a Scan click).
    BOOL ShowDeletedFilesView(BOOL bSelectPage, BOOL bResetList) override
    {
        ++m_viewDepth;
        const auto start = Clock::now();
        const BOOL result = CMainFrame::ShowDeletedFilesView(bSelectPage, bResetList);
        if (--m_viewDepth == 0)
            m_viewNs += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
        return result;
    }
    void ShowFolderContents(DisplayEntry* folder, BOOL flag) override
    {
        const auto start = Clock::now();
        CMainFrame::ShowFolderContents(folder, flag);
        m_listNs += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
        ++m_listFills;
    }
    Clock::time_point m_dialogClosed{};
    std::int64_t m_viewNs = 0, m_listNs = 0;
    int m_listFills = 0;
    int m_viewDepth = 0;

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == WM_CALL_CHECK_STOP)
            ++m_stopPolls;
        if (msg != WM_CALL_STOP_PROGRESS_THREAD)
            return CMainFrame::OnMessage(msg, wParam, lParam);
        m_jobEnded = Clock::now();
        LRESULT result = CMainFrame::OnMessage(msg, wParam, lParam);
        m_treeFilled = Clock::now();
        return result;
    }

protected:
    void PrepareWorker(CRecoveryThread& worker) override
    {
        worker.SetPauseFunction([this](std::chrono::milliseconds ms) {
            const auto start = Clock::now();
            if (m_pauses)
                std::this_thread::sleep_for(ms);
            const auto end = Clock::now();
            m_pausedNs += std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
            if (m_pauseCount++ == 0)
                m_firstPauseEnd = end;
        });
    }

private:
    bool m_pauses;
};

struct Round {
    double click_to_job_end = 0;  // the Scan click until the worker's end message
    double pauses_before = 0;     // of that, the worker's pause before the job
    double job = 0;               // of that, the job itself (scan and volume manager)
    double tree_fill = 0;         // the end message's handling: the folder tree fill
    double close = 0;             // the handler's end until the dialog's modal loop has ended
    double view = 0;              // the page switch to the deleted files (the click's last step)
    double view_list = 0;         // of that, file list fills (the shown page's selected folder)
    double rest = 0;              // the rest of the click
    double settle = 0;            // pending events and painting until the window is idle
    double click_to_tree = 0;     // the whole: click until a usable tree
    double list_fill = 0;         // selecting the largest folder until its rows are in
    double list_paint = 0;        // their painting
    double icons = 0;             // the icon view until every thumbnail is in
    double icons_tick = 0;        // of that, until the thumbnail run started (the list's refresh tick)
    double ribbon = 0;            // one change of the ribbon groups (a view switch makes at most one)
    int folders = 0, rows = 0, polls = 0;
    double rss_mib = 0;
};

bool RunRound(const std::string& image, const std::wstring& fileSystem, bool pauses, Round& out)
{
    auto* frame = new BenchFrame(ImageDrive(image, fileSystem), pauses);
    bool destroyed = false;
    if (!OpenFrame(*frame, image, destroyed))
        return false;

    frame->m_viewNs = frame->m_listNs = 0;
    const auto click = Clock::now();
    frame->OnCmdMsg(ID_CMD_SCAN, CN_COMMAND);
    const auto returned = Clock::now();
    // What the click left queued (the shown page's fill, its painting).
    frame->Update();
    Pump();
    const auto settled = Clock::now();
    bool ok = g_pVolumeManager.load() && frame->m_boxes.empty() && frame->m_nActiveView == VIEW_DELETED_FILES;
    if (!ok)
        std::fprintf(stderr, "the scan did not show the deleted files\n");

    out.click_to_job_end = Ms(frame->m_jobEnded - click);
    out.pauses_before = Ms(frame->m_firstPauseEnd - click);
    out.job = Ms(frame->m_jobEnded - frame->m_firstPauseEnd);
    out.tree_fill = Ms(frame->m_treeFilled - frame->m_jobEnded);
    out.close = Ms(frame->m_dialogClosed - frame->m_treeFilled);
    out.view = frame->m_viewNs / 1e6;
    out.view_list = frame->m_listNs / 1e6;
    out.rest = Ms(returned - frame->m_dialogClosed) - out.view;
    out.settle = Ms(settled - returned);
    out.click_to_tree = Ms(settled - click);
    out.polls = frame->m_stopPolls;

    // The largest folder, found through the engine outside the timing.
    CFolderTree& tree = *frame->m_wndFolderTree;
    wxTreeItemId largest;
    std::size_t most = 0;
    if (ok)
        largest = LargestFolder(tree, most, &out.folders);
    if (ok && largest.IsOk()) {
        // The user's click on the folder: the selection change fills the list.
        const auto select = Clock::now();
        tree.SelectItem(largest);
        const auto filled = Clock::now();
        frame->m_wndList->Update();
        Pump();
        const auto painted = Clock::now();
        out.rows = frame->m_wndList->GetItemCount();
        out.list_fill = Ms(filled - select);
        out.list_paint = Ms(painted - filled);
        ok = out.rows == static_cast<int>(most);
        if (!ok)
            std::fprintf(stderr, "the list shows %d rows of %zu\n", out.rows, most);

        // Icons: the view switch, the refresh tick, the thumbnail run and
        // every thumbnail taken in.
        CRightPaneListCtrl& list = *frame->m_wndList;
        const auto icons = Clock::now();
        frame->OnCmdMsg(ID_CMD_ICONS, CN_COMMAND);
        bool started = false;
        Clock::time_point runStarted{};
        const bool done = PumpUntil(
            [&] {
                CThumbThread* thumbs = list.GetThumbThread();
                if (thumbs && thumbs->m_bBusy.load() && !started) {
                    started = true;
                    runStarted = Clock::now();
                }
                return started && thumbs && !thumbs->m_bBusy.load() && g_ThumbQueue.Count() == 0 &&
                       !list.IsRefreshTimerRunning();
            },
            std::chrono::seconds(120));
        list.Update();
        Pump();
        out.icons = Ms(Clock::now() - icons);
        out.icons_tick = Ms(runStarted - icons);
        if (!done)
            std::fprintf(stderr, "the thumbnails did not finish\n");
        frame->OnCmdMsg(ID_CMD_DETAILS, CN_COMMAND);

        // One change of the ribbon's groups: a rebuild of the ribbon and the frame's layout.
        std::array<bool, kRibbonGroupCount> shown{};
        for (int g = 0; g < kRibbonGroupCount; ++g)
            shown[g] = !frame->m_pRibbonRoot->GetNodeAt(g)->IsHidden();
        std::array<bool, kRibbonGroupCount> changed = shown;
        changed[0] = !changed[0];
        const auto ribbon = Clock::now();
        frame->SetRibbonGroupsVisible(changed);
        out.ribbon = Ms(Clock::now() - ribbon);
        frame->SetRibbonGroupsVisible(shown);
    }
    out.rss_mib = RssMib();

    CloseFrame(*frame, destroyed);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 3;
    bool pauses = true;
    std::vector<std::string> images;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--dir" && i + 1 < argc)
            setenv("FENNOWAY_BENCH_DIR", argv[++i], 1);  // where BenchDir() looks
        else if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--no-pauses")
            pauses = false;
        else if (arg.rfind("--", 0) == 0) {
            std::fprintf(stderr, "usage: bench_ui_scan_to_list [--dir VOLUMES] [--rounds N] [--no-pauses] [IMAGE...]\n");
            return 2;
        } else
            images.push_back(arg);
    }
    const std::string dir = BenchDir();
    if (images.empty()) {
        if (!BenchVolumes())
            return 1;
        images = {"fat32.img", "ntfs.img", "ntfs-large.img"};
    }
    WxSession session(argc, argv);
    if (!session.ok())
        return 1;
    int status = 0;
    {
        std::printf("milliseconds, median of %d rounds%s; peak MiB: the whole process's peak resident set so far\n",
                    rounds, pauses ? "" : " (worker pauses left out)");
        std::printf("%-15s %7s %7s %7s %7s %7s %7s %7s %7s %8s %8s | %7s %7s %7s %7s | %7s %5s %5s %6s %8s\n", "volume",
                    "pause", "job", "tree", "close", "view", "(list)", "rest", "settle", "to tree", "+ list", "list",
                    "paint", "icons", "(tick)", "folders", "rows", "polls", "ribbon", "peak MiB");
        for (const std::string& name : images) {
            const std::string image = name.find('/') == std::string::npos ? dir + "/" + name : name;
            const std::wstring fileSystem = FileSystemOf(image);
            std::map<std::string, std::vector<double>> v;
            Round r;
            for (int i = 0; i <= rounds; ++i) {
                r = Round();
                if (!RunRound(image, fileSystem, pauses, r)) {
                    status = 1;
                    break;
                }
                if (i == 0)
                    continue;  // the first round warms the page cache
                v["pause"].push_back(r.pauses_before);
                v["job"].push_back(r.job);
                v["tree"].push_back(r.tree_fill);
                v["close"].push_back(r.close);
                v["view"].push_back(r.view);
                v["view_list"].push_back(r.view_list);
                v["rest"].push_back(r.rest);
                v["settle"].push_back(r.settle);
                v["to tree"].push_back(r.click_to_tree);
                v["list"].push_back(r.list_fill);
                v["paint"].push_back(r.list_paint);
                v["icons"].push_back(r.icons);
                v["icons_tick"].push_back(r.icons_tick);
                v["ribbon"].push_back(r.ribbon);
                v["total"].push_back(r.click_to_tree + r.list_fill + r.list_paint);
            }
            std::printf("%-15s %7.1f %7.1f %7.1f %7.1f %7.1f %7.1f %7.1f %7.1f %8.1f %8.1f | %7.1f %7.1f %7.1f %7.1f | "
                        "%7d %5d %5d %6.1f %8.1f\n",
                        fs::path(image).filename().string().c_str(), Median(v["pause"]), Median(v["job"]),
                        Median(v["tree"]), Median(v["close"]), Median(v["view"]), Median(v["view_list"]),
                        Median(v["rest"]), Median(v["settle"]), Median(v["to tree"]),
                        Median(v["total"]), Median(v["list"]), Median(v["paint"]), Median(v["icons"]),
                        Median(v["icons_tick"]), r.folders, r.rows, r.polls, Median(v["ribbon"]), r.rss_mib);
            std::fflush(stdout);
        }
    }
    return status;
}
