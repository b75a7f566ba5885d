// How long the window's thread stays busy after each step a user takes on
// large volumes: the main window, with its disk table pointing at an image,
// is driven through its public commands and, where the user clicks, by
// clicks. A step is timed from the action until the GUI thread is idle
// again: every pending event run, no work for a quiet period (trailing
// repaints and animations included). Its GUI CPU is the thread's processor
// time (getrusage) from the action until a tail after that, which also
// holds repaints that come later, such as the overlay scroll bars fading out.
//
// Volumes: the large benchmark NTFS volume (scan_end_to_end_volumes.sh) and
// two 1 GiB NTFS volumes whose one folder held 40,000 and 20,000 files, all
// deleted (ui_scale_volumes.sh); both scripts build only what is missing.
//
// Runs under an X display, by hand:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/bench/bench_ui_window_at_scale
//       [--rounds N] [--steps NAME,...] [--large IMAGE] [--folder IMAGE] [--half IMAGE]
//       [--quiet MS] [--settle MS] [--tail MS] [--timeout S] [--once-over S] [--report-hold MS]
//       [--list-steps]
// A step that runs past --timeout is asked to stop (the progress window's
// Stop) and shows MISS; one that ran past --once-over is not repeated.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <wx/timer.h>
#include <wx/uiaction.h>

#include "engine/entry_model.h"
#include "engine/globals.h"
#include "engine/utilities.h"
#include "engine/volume_manager.h"
#include "ui/file_list.h"
#include "ui/folder_tree.h"
#include "ui/main_frame.h"
#include "ui/model/main_frame_model.h"
#include "ui/report_dialog.h"
#include "ui/thumb_thread.h"
#include "ui/ui_strings.h"
#include "ui_bench.h"

using namespace uibench;

namespace {

struct Options {
    int rounds = 3;
    std::set<std::string> steps;  // empty: all
    std::string large, folder, half;
    std::chrono::milliseconds quiet{300};
    std::chrono::milliseconds tail{1500};
    // How long the window must have rested before a step starts (the overlay
    // scroll bars of an earlier pointer move fade out about a second later).
    std::chrono::milliseconds settle{1200};
    std::chrono::seconds timeout{120};
    // A step that took longer than this is not repeated in later rounds.
    std::chrono::seconds onceOver{20};
    // How long the restore report stays open while its idle CPU is read.
    std::chrono::milliseconds reportHold{1000};
};

// The steps, in the order they run, with their goals (busy ms; 0: none).
struct StepInfo {
    const char* name;
    const char* label;
    double goalMs;
};
constexpr StepInfo kLargeSteps[] = {
    {"scan", "Scan", 0},
    {"folder", "click on the largest folder", 200},
    {"icons", "Icons", 0},
    {"details", "Details (back from Icons)", 0},
    {"find-all", "Find '*' (result list filled)", 2000},
    {"find-txt", "Find '*.txt'", 0},
    {"folders-page", "back to the deleted files page", 0},
    {"check-all", "check all (the root's check box)", 0},
    {"undelete", "Undelete of everything (to the report)", 0},
    {"report-idle", "restore report standing open (busy: time open)", 0},
};
constexpr StepInfo kFolderSteps[] = {
    {"f-scan", "Scan", 0},
    {"f-select", "click on the folder", 0},
    {"f-check", "click on the folder's check box", 0},
    {"refresh-list", "Refresh, file list focused", 500},
    {"refresh-tree", "Refresh, folder tree focused", 500},
};
constexpr double kRatioGoal = 2.2;
// The restore report's CPU while it stands open, per second: a window the
// user only reads should take next to nothing (10 ms a second is 1% of a core).
constexpr double kIdleCpuPerSecondGoal = 10;

struct StepResult {
    double busyMs = 0;
    double cpuMs = 0;
    bool timedOut = false;
    bool failed = false;
    std::string note;
};

double ThreadCpuNowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Runs the GUI thread's events and tells when it last worked. A dispatch
// counts as work when it took processor time, or when it came right after
// work (a stream of small events); a lone cheap tick of a timer that keeps
// running (the list's refresh timer) does not end a quiet period.
class IdleWatch {
public:
    static constexpr double kWorkCpuMs = 0.3;
    static constexpr auto kStreamGap = std::chrono::milliseconds(5);

    explicit IdleWatch(Clock::time_point start) : m_lastWork(start) {}

    // One iteration of the main loop, waiting at most `wait` for an event.
    void DispatchOne(std::chrono::milliseconds wait)
    {
        const double cpu = ThreadCpuNowMs();
        const auto start = Clock::now();
        bool event = false, pending = false;
        if (wxTheApp->HasPendingEvents()) {
            wxTheApp->ProcessPendingEvents();
            event = pending = true;
        }
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
            // Something ready: its wall time is work too (a repaint may wait
            // on the X server rather than use the processor).
            pending = loop->Pending() || pending;
            const long ms = pending ? 1 : std::max<long>(1, wait.count());
            // -1: the wait ran out (only its own timeout fired).
            event = loop->DispatchTimeout(static_cast<unsigned long>(ms)) != -1 || event;
        }
        const auto end = Clock::now();
        const double used = ThreadCpuNowMs() - cpu;
        // When the event came: the dispatch's end less its own work.
        const auto came = end - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(used));
        if (used >= kWorkCpuMs || (event && pending && Ms(end - start) >= kWorkCpuMs) ||
            (event && came - m_lastWork < kStreamGap)) {
            if (s_trace)
                std::fprintf(stderr, "    work %.2f ms CPU, %.2f ms wall, %.1f ms after the last%s\n", used,
                             Ms(end - start), Ms(came - m_lastWork), event ? "" : " (wait ran out)");
            m_lastWork = end;
        }
    }
    // The action's own time is work.
    void MarkWork() { m_lastWork = Clock::now(); }
    static inline bool s_trace = std::getenv("FENNOWAY_BENCH_TRACE") != nullptr;

    // Until no work for `quiet` and `done` holds, or `deadline`; false at the deadline.
    bool RunUntilIdle(std::chrono::milliseconds quiet, Clock::time_point deadline,
                      const std::function<bool()>& done = {})
    {
        for (;;) {
            const auto now = Clock::now();
            if (now - m_lastWork >= quiet && (!done || done()))
                return true;
            if (now > deadline)
                return false;
            DispatchOne(std::chrono::milliseconds(10));
        }
    }

    // Runs events until `end` whatever comes.
    void RunUntil(Clock::time_point end)
    {
        while (Clock::now() < end)
            DispatchOne(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()) +
                        std::chrono::milliseconds(1));
    }

    Clock::time_point LastWork() const { return m_lastWork; }

private:
    Clock::time_point m_lastWork;
};

// Asks a job that runs too long to stop (through the window's own Stop) and
// ends the program when even that does not return.
class Watchdog {
public:
    Watchdog() : m_thread([this] { Run(); }) {}
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

    void Arm(CMainFrame* frame, std::chrono::seconds timeout, std::string step)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frame = frame;
        m_deadline = Clock::now() + timeout;
        m_step = std::move(step);
        m_armed = true;
        m_fired = false;
        m_cv.notify_all();
    }
    // True when the step ran into its deadline.
    bool Disarm()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_armed = false;
        return m_fired;
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_quit) {
            if (!m_armed) {
                m_cv.wait(lock);
                continue;
            }
            const auto deadline = m_fired ? m_deadline + std::chrono::seconds(60) : m_deadline;
            if (m_cv.wait_until(lock, deadline) != std::cv_status::timeout || !m_armed)
                continue;
            if (!m_fired) {
                m_fired = true;
                if (CMainFrame* frame = m_frame)
                    frame->CallAfter([frame] { frame->RequestStop(); });
                continue;
            }
            std::fprintf(stderr, "step %s still runs a minute after it was asked to stop: giving up\n",
                         m_step.c_str());
            std::fflush(stdout);
            std::_Exit(3);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    CMainFrame* m_frame = nullptr;
    Clock::time_point m_deadline{};
    std::string m_step;
    bool m_armed = false, m_fired = false, m_quit = false;
    std::thread m_thread;
};

// The main window whose restore report opens for real, stands for a while
// (its processor time read meanwhile) and closes itself.
class ScaleFrame : public BenchFrameBase {
public:
    ScaleFrame(DriveDescriptor_st drive, std::chrono::milliseconds reportHold)
        : BenchFrameBase(drive), m_reportHold(reportHold)
    {
    }

    Clock::time_point m_reportCalled{};
    double m_reportCpuAtCall = 0;
    double m_reportIdleCpuMs = -1, m_reportIdleWallMs = 0;
    int m_restored = -1;

protected:
    void ShowReportDialog(const std::wstring& report) override
    {
        m_reportCalled = Clock::now();
        m_reportCpuAtCall = ThreadCpuMs();
        if (CRecoveryThread* worker = GetWorker())
            m_restored = worker->m_nSucceeded;
        CUndeleteReport dialog(report, nullptr);
        // Read once the dialog has settled (shown and painted), then close it.
        wxTimer settle, close;
        Clock::time_point start{};
        double cpu = 0;
        settle.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            start = Clock::now();
            cpu = ThreadCpuMs();
            close.StartOnce(static_cast<int>(m_reportHold.count()));
        });
        close.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            m_reportIdleCpuMs = ThreadCpuMs() - cpu;
            m_reportIdleWallMs = Ms(Clock::now() - start);
            dialog.EndModal(wxID_OK);
        });
        settle.StartOnce(300);
        dialog.ShowModal();
    }

private:
    std::chrono::milliseconds m_reportHold;
};

// The row of `item` made visible; its check box's point in screen
// coordinates (found by hit testing along the row), or its text's middle.
bool TreePoint(CFolderTree& tree, const wxTreeItemId& item, bool checkBox, wxPoint& screen)
{
    tree.EnsureVisible(item);
    tree.ScrollTo(item);
    wxRect text;
    if (!tree.GetBoundingRect(item, text, true))
        return false;
    const int y = text.y + text.height / 2;
    if (!checkBox) {
        screen = tree.ClientToScreen(wxPoint(text.x + std::min(text.width / 2, 20), y));
        return true;
    }
    for (int x = text.x; x >= 0; --x) {
        int flags = 0;
        if (tree.HitTest(wxPoint(x, y), flags) == item && (flags & wxTREE_HITTEST_ONITEMSTATEICON)) {
            // The middle of the box: walk on to its left edge.
            int left = x;
            while (left > 0) {
                int f = 0;
                if (tree.HitTest(wxPoint(left - 1, y), f) != item || !(f & wxTREE_HITTEST_ONITEMSTATEICON))
                    break;
                --left;
            }
            screen = tree.ClientToScreen(wxPoint((left + x) / 2, y));
            return true;
        }
    }
    return false;
}

// Moves the pointer (keys and clicks go where it is: no window manager) and
// gives `window` the focus; true when it has it.
bool FocusOn(CMainFrame& frame, wxWindow& window, IdleWatch& idle)
{
    wxUIActionSimulator sim;
    sim.MouseMove(window.GetScreenPosition() + wxPoint(window.GetSize().x / 2, window.GetSize().y / 2));
    frame.Raise();
    window.SetFocus();
    idle.RunUntil(Clock::now() + std::chrono::milliseconds(150));
    const wxWindow* focus = wxWindow::FindFocus();
    return focus && (focus == &window || window.IsDescendant(const_cast<wxWindow*>(focus)));
}

class Runner {
public:
    Runner(const Options& options, Watchdog& watchdog) : m_options(options), m_watchdog(watchdog) {}

    bool Picked(const char* name) const { return m_options.steps.empty() || m_options.steps.count(name) != 0; }

    // Times one step: the action, then events until the window is idle
    // (and `done` holds), then the tail for the processor time.
    StepResult Measure(CMainFrame& frame, const char* name, const std::function<void()>& action,
                       const std::function<bool()>& done = {})
    {
        // Start from a window at rest.
        IdleWatch before(Clock::now());
        before.RunUntilIdle(m_options.settle, Clock::now() + std::chrono::seconds(10));

        StepResult result;
        m_watchdog.Arm(&frame, m_options.timeout, name);
        const double cpu = ThreadCpuMs();
        const auto start = Clock::now();
        IdleWatch idle(start);
        action();
        idle.MarkWork();
        const bool settled = idle.RunUntilIdle(m_options.quiet, start + m_options.timeout, done);
        result.timedOut = m_watchdog.Disarm() || !settled;
        const auto end = result.timedOut ? Clock::now() : idle.LastWork();
        result.busyMs = Ms(end - start);
        idle.RunUntil(end + m_options.tail);
        result.cpuMs = ThreadCpuMs() - cpu;
        if (result.timedOut)
            result.note = "timed out";
        return result;
    }

    void Record(const std::string& volume, const char* step, const StepResult& r)
    {
        auto& slot = m_results[volume][step];
        slot.busy.push_back(r.busyMs);
        slot.cpu.push_back(r.cpuMs);
        slot.timedOut = slot.timedOut || r.timedOut;
        slot.failed = slot.failed || r.failed;
        if (!r.note.empty())
            slot.note = r.note;
        if (r.busyMs > std::chrono::duration<double, std::milli>(m_options.onceOver).count() ||
            r.timedOut)
            m_once.insert(volume + "/" + step);
        if (m_verbose)
            std::fprintf(stderr, "  %-22s %-14s %10.1f ms busy %10.1f ms CPU %s\n", volume.c_str(), step, r.busyMs,
                         r.cpuMs, r.note.c_str());
    }
    // Runs the step this round unless it ran long in an earlier one.
    bool Due(const std::string& volume, const char* step) const
    {
        return Picked(step) && m_once.count(volume + "/" + step) == 0;
    }

    bool RunLarge(const std::string& image);
    bool RunFolder(const std::string& image);

    // One image's window and how its steps went.
    struct Session {
        std::string volume;
        ScaleFrame* frame = nullptr;
        bool destroyed = false;
        bool ok = true;
        IdleWatch rest{Clock::now()};  // where the pointer rests between clicks
    };
    // Opens the window on the image and times its scan as `scanStep`; false
    // (the window closed again) when the scan shows no deleted files.
    bool OpenAndScan(const std::string& image, const char* scanStep, Session& s);
    void Fail(Session& s, const char* step, const std::string& why);

    struct Slot {
        std::vector<double> busy, cpu;
        bool timedOut = false, failed = false;
        std::string note;
    };
    std::map<std::string, std::map<std::string, Slot>> m_results;
    bool m_verbose = true;

private:
    const Options& m_options;
    Watchdog& m_watchdog;
    std::set<std::string> m_once;
};

// The user's click: the pointer comes from where it rested and clicks at `point`.
std::function<void()> ClickAt(const wxPoint& point)
{
    return [point] {
        wxUIActionSimulator sim;
        sim.MouseMove(point);
        sim.MouseClick();
    };
}

// Rests the pointer away from the panes (on the status bar), so that a
// click's step holds the pointer's arrival over the pane as well.
void RestPointer(CMainFrame& frame, IdleWatch& idle)
{
    wxWindow* bar = frame.m_wndStatusBar ? static_cast<wxWindow*>(frame.m_wndStatusBar) : &frame;
    wxUIActionSimulator sim;
    sim.MouseMove(bar->GetScreenPosition() + wxPoint(bar->GetSize().x / 2, bar->GetSize().y / 2));
    idle.RunUntil(Clock::now() + std::chrono::milliseconds(100));
}

void Runner::Fail(Session& s, const char* step, const std::string& why)
{
    std::fprintf(stderr, "%s, %s: %s\n", s.volume.c_str(), step, why.c_str());
    StepResult r;
    r.failed = true;
    r.note = why;
    Record(s.volume, step, r);
    s.ok = false;
}

bool Runner::OpenAndScan(const std::string& image, const char* scanStep, Session& s)
{
    s.volume = fs::path(image).filename().string();
    s.frame = new ScaleFrame(ImageDrive(image, FileSystemOf(image)), m_options.reportHold);
    if (!OpenFrame(*s.frame, image, s.destroyed))
        return false;
    // Scan: the click until the tree and the first list are shown and the window rests.
    ScaleFrame* frame = s.frame;
    StepResult scan = Measure(*frame, scanStep, [&] { frame->OnCmdMsg(ID_CMD_SCAN, CN_COMMAND); });
    if (!g_pVolumeManager.load() || frame->m_nActiveView != VIEW_DELETED_FILES || !frame->m_boxes.empty()) {
        Fail(s, scanStep, "the scan did not show the deleted files");
        CloseFrame(*frame, s.destroyed);
        return false;
    }
    if (Picked(scanStep))
        Record(s.volume, scanStep, scan);
    return true;
}

bool Runner::RunLarge(const std::string& image)
{
    Session s;
    if (!OpenAndScan(image, "scan", s))
        return false;
    ScaleFrame* frame = s.frame;
    const std::string& volume = s.volume;
    CFolderTree& tree = *frame->m_wndFolderTree;
    CRightPaneListCtrl& list = *frame->m_wndList;

    std::size_t files = 0;
    const wxTreeItemId largest = LargestFolder(tree, files);
    if (Due(volume, "folder") && largest.IsOk()) {
        wxPoint point;
        if (!TreePoint(tree, largest, false, point)) {
            Fail(s, "folder", "the largest folder has no row on screen");
        } else {
            RestPointer(*frame, s.rest);
            StepResult r = Measure(*frame, "folder", ClickAt(point));
            const int rows = list.GetItemCount();
            if (tree.GetSelection() != largest || rows != static_cast<int>(files)) {
                r.failed = true;
                r.note = "the click did not list the folder";
            } else {
                r.note = std::to_string(rows) + " files";
            }
            Record(volume, "folder", r);
        }
    }
    if (Due(volume, "icons")) {
        auto thumbsDone = [&] {
            CThumbThread* thumbs = list.GetThumbThread();
            return !list.IsRefreshTimerRunning() && (!thumbs || !thumbs->m_bBusy.load()) && g_ThumbQueue.Count() == 0;
        };
        StepResult r = Measure(*frame, "icons", [&] { frame->OnCmdMsg(ID_CMD_ICONS, CN_COMMAND); }, thumbsDone);
        if (!list.IsIconView())
            r.failed = true, r.note = "no icon view";
        Record(volume, "icons", r);
    }
    if (Due(volume, "details") && list.IsIconView()) {
        StepResult r = Measure(*frame, "details", [&] { frame->OnCmdMsg(ID_CMD_DETAILS, CN_COMMAND); });
        Record(volume, "details", r);
    }
    frame->OnCmdMsg(ID_CMD_DETAILS, CN_COMMAND);

    auto find = [&](const char* step, const wchar_t* query) {
        frame->m_query = query;
        StepResult r = Measure(*frame, step, [&] { frame->OnCmdMsg(ID_CMD_FIND, CN_COMMAND); });
        frame->m_query.clear();
        CVolumeManager* manager = g_pVolumeManager.load();
        const int found = manager ? manager->GetResultCount() : -1;
        const int rows = list.GetItemCount();
        if (frame->m_nActiveView != VIEW_SEARCH_RESULT || rows != found) {
            r.failed = true;
            r.note = "the list shows " + std::to_string(rows) + " of " + std::to_string(found) + " results";
        } else {
            r.note = std::to_string(rows) + " rows";
        }
        Record(volume, step, r);
    };
    if (Due(volume, "find-all"))
        find("find-all", L"*");
    if (Due(volume, "find-txt"))
        find("find-txt", L"*.txt");

    const bool restore = Due(volume, "undelete") || Due(volume, "report-idle");
    if (restore || Due(volume, "check-all") || Due(volume, "folders-page")) {
        if (frame->m_nActiveView != VIEW_DELETED_FILES) {
            StepResult r = Measure(*frame, "folders-page", [&] {
                frame->SelectNavigatorPage(LoadResString(IDS_PAGE_DELETED_FILES));
            });
            if (frame->m_nActiveView != VIEW_DELETED_FILES)
                r.failed = true, r.note = "still not on the page";
            if (Due(volume, "folders-page"))
                Record(volume, "folders-page", r);
        }
    }
    if (restore || Due(volume, "check-all")) {
        wxTreeItemIdValue cookie;
        const wxTreeItemId top = tree.GetFirstChild(tree.GetRootItem(), cookie);
        wxPoint point;
        if (!top.IsOk() || !TreePoint(tree, top, true, point)) {
            Fail(s, "check-all", "no check box on the root's row");
        } else {
            RestPointer(*frame, s.rest);
            StepResult r = Measure(*frame, "check-all", ClickAt(point));
            if (tree.GetItemCheck(top) != CHECK_STATE_CHECKED) {
                // What the user does next: click again.
                const StepResult again = Measure(*frame, "check-all", ClickAt(point));
                r.busyMs += again.busyMs;
                r.cpuMs += again.cpuMs;
                r.timedOut = r.timedOut || again.timedOut;
                r.note = "took two clicks";
                if (tree.GetItemCheck(top) != CHECK_STATE_CHECKED)
                    r.failed = true, r.note = "two clicks did not check the root";
            }
            if (Due(volume, "check-all"))
                Record(volume, "check-all", r);
        }
    }
    if (restore) {
        char pattern[] = "/tmp/fennoway-bench-restore.XXXXXX";
        const char* folder = mkdtemp(pattern);
        if (!folder) {
            Fail(s, "undelete", "no folder to restore into");
        } else {
            frame->m_restoreFolder = folder;
            // From the click on: Measure first waits for the window to rest.
            double cpu = 0;
            Clock::time_point start{};
            StepResult whole = Measure(*frame, "undelete", [&] {
                cpu = ThreadCpuMs();
                start = Clock::now();
                frame->OnCmdMsg(ID_CMD_UNDELETE, CN_COMMAND);
            });
            frame->m_restoreFolder.clear();
            StepResult r;
            if (frame->m_restored < 0) {
                r = whole;
                r.failed = true;
                r.note = frame->m_boxes.empty() ? "no report" : "refused";
            } else {
                r.busyMs = Ms(frame->m_reportCalled - start);
                r.cpuMs = frame->m_reportCpuAtCall - cpu;
                r.timedOut = whole.timedOut;
                r.note = std::to_string(frame->m_restored) + " files restored";
            }
            if (Due(volume, "undelete"))
                Record(volume, "undelete", r);
            if (Due(volume, "report-idle") && frame->m_reportIdleCpuMs >= 0) {
                StepResult idle;
                idle.busyMs = frame->m_reportIdleWallMs;
                idle.cpuMs = frame->m_reportIdleCpuMs;
                Record(volume, "report-idle", idle);
            }
            std::error_code ec;
            fs::remove_all(folder, ec);
        }
    }
    CloseFrame(*frame, s.destroyed);
    return s.ok;
}

bool Runner::RunFolder(const std::string& image)
{
    Session s;
    if (!OpenAndScan(image, "f-scan", s))
        return false;
    ScaleFrame* frame = s.frame;
    const std::string& volume = s.volume;
    CFolderTree& tree = *frame->m_wndFolderTree;
    CRightPaneListCtrl& list = *frame->m_wndList;

    std::size_t files = 0;
    const wxTreeItemId folder = LargestFolder(tree, files);
    wxPoint point, box;
    if (!folder.IsOk() || !TreePoint(tree, folder, false, point) || !TreePoint(tree, folder, true, box)) {
        Fail(s, "f-select", "the folder has no row on screen");
        CloseFrame(*frame, s.destroyed);
        return false;
    }
    RestPointer(*frame, s.rest);
    StepResult select = Measure(*frame, "f-select", ClickAt(point));
    if (tree.GetSelection() != folder || list.GetItemCount() != static_cast<int>(files))
        select.failed = true, select.note = "the click did not list the folder";
    else
        select.note = std::to_string(files) + " files";
    if (Picked("f-select"))
        Record(volume, "f-select", select);

    RestPointer(*frame, s.rest);
    StepResult check = Measure(*frame, "f-check", ClickAt(box));
    if (tree.GetItemCheck(folder) != CHECK_STATE_CHECKED) {
        const StepResult again = Measure(*frame, "f-check", ClickAt(box));
        check.busyMs += again.busyMs;
        check.cpuMs += again.cpuMs;
        check.note = "took two clicks";
        if (tree.GetItemCheck(folder) != CHECK_STATE_CHECKED) {
            check.failed = true;
            check.note = "two clicks did not check the folder";
        }
    }
    if (Picked("f-check"))
        Record(volume, "f-check", check);
    if (check.failed) {
        CloseFrame(*frame, s.destroyed);
        return false;
    }

    auto refresh = [&](const char* step, wxWindow& focus) {
        if (!Due(volume, step))
            return;
        if (!FocusOn(*frame, focus, s.rest)) {
            Fail(s, step, "could not give the focus");
            return;
        }
        StepResult r = Measure(*frame, step, [&] { frame->RefreshFileList(); });
        const int rows = list.GetItemCount();
        int checked = 0;
        for (int row = 0; row < rows; ++row)
            checked += list.IsRowChecked(row) ? 1 : 0;
        if (rows != static_cast<int>(files) || checked != rows) {
            r.failed = true;
            r.note = std::to_string(checked) + " of " + std::to_string(rows) + " rows checked";
        } else {
            r.note = std::to_string(rows) + " checked rows";
        }
        Record(volume, step, r);
    };
    refresh("refresh-list", list);
    refresh("refresh-tree", tree);
    CloseFrame(*frame, s.destroyed);
    return s.ok;
}

// Reads an image once so that no round pays for the first read from disk.
void WarmPageCache(const std::string& image)
{
    std::ifstream in(image, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    }
}

bool Verdict(const StepInfo& step, double busy, bool timedOut, bool failed, const char*& text)
{
    if (failed) {
        text = "FAILED";
        return false;
    }
    if (step.goalMs <= 0 && !timedOut) {
        text = "";
        return true;
    }
    const bool pass = !timedOut && busy < step.goalMs;
    text = pass ? "PASS" : "MISS";
    return pass;
}

std::string Thousands(double value)
{
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.0f", value);
    std::string s = digits, out;
    const int n = static_cast<int>(s.size());
    for (int i = 0; i < n; ++i) {
        out += s[i];
        if (s[i] != '-' && (n - 1 - i) % 3 == 0 && i != n - 1)
            out += ',';
    }
    return out;
}

void Usage()
{
    std::fprintf(stderr,
                 "usage: bench_ui_window_at_scale [--rounds N] [--steps NAME,...] [--large IMAGE]\n"
                 "       [--folder IMAGE] [--half IMAGE] [--quiet MS] [--settle MS] [--tail MS] [--timeout S]\n"
                 "       [--once-over S] [--report-hold MS] [--list-steps]\n");
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool value = i + 1 < argc;
        if (arg == "--rounds" && value)
            options.rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--steps" && value) {
            std::string list = argv[++i];
            for (std::size_t at = 0; at <= list.size();) {
                const std::size_t comma = std::min(list.find(',', at), list.size());
                if (comma > at)
                    options.steps.insert(list.substr(at, comma - at));
                at = comma + 1;
            }
        } else if (arg == "--large" && value)
            options.large = argv[++i];
        else if (arg == "--folder" && value)
            options.folder = argv[++i];
        else if (arg == "--half" && value)
            options.half = argv[++i];
        else if (arg == "--quiet" && value)
            options.quiet = std::chrono::milliseconds(std::max(20, std::atoi(argv[++i])));
        else if (arg == "--settle" && value)
            options.settle = std::chrono::milliseconds(std::max(0, std::atoi(argv[++i])));
        else if (arg == "--tail" && value)
            options.tail = std::chrono::milliseconds(std::max(0, std::atoi(argv[++i])));
        else if (arg == "--timeout" && value)
            options.timeout = std::chrono::seconds(std::max(1, std::atoi(argv[++i])));
        else if (arg == "--once-over" && value)
            options.onceOver = std::chrono::seconds(std::max(1, std::atoi(argv[++i])));
        else if (arg == "--report-hold" && value)
            options.reportHold = std::chrono::milliseconds(std::max(100, std::atoi(argv[++i])));
        else if (arg == "--list-steps") {
            for (const StepInfo& s : kLargeSteps)
                std::printf("%-14s large volume: %s\n", s.name, s.label);
            for (const StepInfo& s : kFolderSteps)
                std::printf("%-14s one-folder volumes: %s\n", s.name, s.label);
            return 0;
        } else {
            Usage();
            return 2;
        }
    }
    for (const std::string& name : options.steps) {
        bool known = false;
        for (const StepInfo& s : kLargeSteps)
            known = known || name == s.name;
        for (const StepInfo& s : kFolderSteps)
            known = known || name == s.name;
        if (!known) {
            std::fprintf(stderr, "no step %s (--list-steps)\n", name.c_str());
            return 2;
        }
    }
    auto picks = [&](const auto& steps) {
        if (options.steps.empty())
            return true;
        for (const StepInfo& s : steps)
            if (options.steps.count(s.name))
                return true;
        return false;
    };
    const bool large = picks(kLargeSteps), folders = picks(kFolderSteps);
    const std::string dir = BenchDir();
    if (large && options.large.empty()) {
        if (!BenchVolumes())
            return 1;
        options.large = dir + "/ntfs.img";
    }
    if (folders && (options.folder.empty() || options.half.empty())) {
        const std::string script = std::string(FENNOWAY_BENCH_SOURCE_DIR) + "/ui_scale_volumes.sh";
        const std::string command = "bash '" + script + "' '" + dir + "' 40000 20000";
        if (std::system(command.c_str()) != 0)
            return 1;
        if (options.folder.empty())
            options.folder = dir + "/ntfs-folder40000.img";
        if (options.half.empty())
            options.half = dir + "/ntfs-folder20000.img";
    }
    for (const std::string* image : {&options.large, &options.folder, &options.half})
        if (!image->empty())
            WarmPageCache(*image);

    WxSession session(argc, argv);
    if (!session.ok())
        return 1;
    int status = 0;
    Watchdog watchdog;
    Runner runner(options, watchdog);
    for (int round = 1; round <= options.rounds; ++round) {
        std::fprintf(stderr, "round %d of %d\n", round, options.rounds);
        if (large && !runner.RunLarge(options.large))
            status = 1;
        if (folders) {
            if (!runner.RunFolder(options.folder))
                status = 1;
            if (!runner.RunFolder(options.half))
                status = 1;
        }
    }

    std::printf("\nbusy: from the action until the window's thread has had no work for %lld ms (the quiet period\n"
                "itself not counted); GUI CPU: that thread's processor time from the action until %lld ms after it\n"
                "went idle. Medians of %d rounds (a step over %lld s ran once).\n\n",
                static_cast<long long>(options.quiet.count()), static_cast<long long>(options.tail.count()),
                options.rounds, static_cast<long long>(options.onceOver.count()));
    std::printf("%-52s %10s %10s %9s %6s  %s\n", "step", "busy ms", "GUI CPU ms", "goal", "", "note");
    auto printVolume = [&](const std::string& image, const auto& steps) {
        const std::string volume = fs::path(image).filename().string();
        auto found = runner.m_results.find(volume);
        if (found == runner.m_results.end())
            return;
        std::printf("%s\n", volume.c_str());
        for (const StepInfo& step : steps) {
            auto slot = found->second.find(step.name);
            if (slot == found->second.end())
                continue;
            const auto& s = slot->second;
            const double busy = Median(s.busy), cpu = Median(s.cpu);
            const char* verdict = "";
            bool pass = Verdict(step, busy, s.timedOut, s.failed, verdict);
            std::string goal = step.goalMs > 0 ? "< " + Thousands(step.goalMs) : "";
            if (std::string(step.name) == "report-idle") {
                // The goal is on the processor time, per second open.
                const double perSecond = busy > 0 ? cpu * 1000 / busy : 0;
                goal = "CPU < " + Thousands(kIdleCpuPerSecondGoal) + "/s";
                pass = !s.failed && perSecond < kIdleCpuPerSecondGoal;
                verdict = s.failed ? "FAILED" : pass ? "PASS" : "MISS";
            }
            std::string note = s.note;
            if (s.busy.size() != static_cast<std::size_t>(options.rounds))
                note += (note.empty() ? "" : "; ") + std::to_string(s.busy.size()) + " round(s)";
            std::printf("  %-50s %10.1f %10.1f %9s %6s  %s\n", step.label, busy, cpu, goal.c_str(), verdict,
                        note.c_str());
        }
    };
    if (large)
        printVolume(options.large, kLargeSteps);
    if (folders) {
        printVolume(options.folder, kFolderSteps);
        printVolume(options.half, kFolderSteps);
        const std::string full = fs::path(options.folder).filename().string();
        const std::string half = fs::path(options.half).filename().string();
        std::printf("%s / %s\n", full.c_str(), half.c_str());
        for (const char* name : {"refresh-list", "refresh-tree"}) {
            auto& a = runner.m_results[full][name];
            auto& b = runner.m_results[half][name];
            if (a.busy.empty() || b.busy.empty())
                continue;
            const double ratio = Median(b.busy) > 0 ? Median(a.busy) / Median(b.busy) : 0;
            const double cpuRatio = Median(b.cpu) > 0 ? Median(a.cpu) / Median(b.cpu) : 0;
            const bool pass = !a.failed && !b.failed && !a.timedOut && ratio <= kRatioGoal;
            char goal[32];
            std::snprintf(goal, sizeof goal, "<= %.1f", kRatioGoal);
            const std::string label = std::string(name == std::string("refresh-list") ? "Refresh, file list focused"
                                                                                      : "Refresh, folder tree focused") +
                                      ": ratio of the times";
            std::printf("  %-50s %10.2f %10.2f %9s %6s\n", label.c_str(), ratio, cpuRatio, goal,
                        pass ? "PASS" : "MISS");
        }
    }
    std::fflush(stdout);
    return status;
}
