// The round trip of a message a worker thread sends to a wx window: the path
// every result row of a Find takes. A thread sends N messages one after
// another to a frame (with K child windows, so that an idle pass of wx costs
// what it costs in a real window) while the GUI thread runs its event loop;
// prints the microseconds per round trip, the processor time the process
// spent per send (both threads, spins included) and how many idle passes the
// frame saw.
//
// Runs under an X display:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/bench/bench_ui_send_round_trip
//       [--sends N] [--children K] [--rounds R] [--work-us W] [--gap-us G]
// W: microseconds the window spends on each message (default 0).
// G: microseconds the sender sleeps after each answer (default 0), as
//    between a scan's stop checks.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "platform/windows.h"
#include "ui/wx_dispatcher.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr UINT WM_BENCH_ECHO = WM_APP + 1;

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// Answers at once, or after `workUs` microseconds of work (a row insertion's worth).
class Echo : public MessageTarget {
public:
    explicit Echo(int workUs) : m_work(workUs) {}
    LRESULT OnMessage(UINT, WPARAM, LPARAM lParam) override
    {
        const auto end = Clock::now() + m_work;
        while (Clock::now() < end) {
        }
        return lParam + 1;
    }

private:
    std::chrono::microseconds m_work;
};

struct Round {
    double usPerSend = 0;
    double cpuUsPerSend = 0;
    long idlePasses = 0;
};

double ProcessCpuUs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 + usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
}

Round RunRound(int sends, int children, int workUs, int gapUs)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "send round trip", wxDefaultPosition, wxSize(800, 600));
    auto* panel = new wxPanel(frame);
    auto* sizer = new wxGridSizer(20);
    for (int i = 0; i < children; ++i)
        sizer->Add(new wxStaticText(panel, wxID_ANY, wxString::Format("%d", i)));
    panel->SetSizer(sizer);
    frame->Show();
    std::atomic<long> idle{0};
    frame->Bind(wxEVT_IDLE, [&](wxIdleEvent& event) {
        ++idle;
        event.Skip();
    });
    Echo echo(workUs);
    WxWindowLink link;
    const HWND hwnd = link.Link(frame, &echo);

    wxEventLoop loop;
    double elapsedUs = 0, cpuUs = 0;
    long idleAtStart = 0;
    std::thread sender([&] {
        // Lets the frame show and settle first.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        idleAtStart = idle;  // the GUI thread is idle in its loop now
        const double cpuAtStart = ProcessCpuUs();
        const auto start = Clock::now();
        for (int i = 0; i < sends; ++i) {
            if (SendWindowMessage(hwnd, WM_BENCH_ECHO, 0, i) != i + 1) {
                std::fprintf(stderr, "wrong answer at send %d\n", i);
                break;
            }
            if (gapUs > 0)
                std::this_thread::sleep_for(std::chrono::microseconds(gapUs));
        }
        elapsedUs = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        cpuUs = ProcessCpuUs() - cpuAtStart;
        wxTheApp->CallAfter([&loop] { loop.Exit(); });
    });
    loop.Run();  // blocks until an event comes, as the program's main loop does
    sender.join();
    Round round{elapsedUs / sends, cpuUs / sends, idle.load() - idleAtStart};
    link.Unlink();
    frame->Destroy();
    wxTheApp->ProcessPendingEvents();
    return round;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    int sends = 20000;
    int children = 200;
    int rounds = 5;
    int workUs = 0;
    int gapUs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--sends" && i + 1 < argc)
            sends = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--children" && i + 1 < argc)
            children = std::max(0, std::atoi(argv[++i]));
        else if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--work-us" && i + 1 < argc)
            workUs = std::max(0, std::atoi(argv[++i]));
        else if (arg == "--gap-us" && i + 1 < argc)
            gapUs = std::max(0, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: bench_ui_send_round_trip [--sends N] [--children K] [--rounds R] [--work-us W] "
                                 "[--gap-us G]\n");
            return 2;
        }
    }
    int wxArgc = 1;
    wxApp::SetInstance(new BenchApp);
    if (!wxEntryStart(wxArgc, argv)) {
        std::fprintf(stderr, "wx could not start: is there an X display (run under xvfb-run)?\n");
        return 1;
    }
    {
        wxEventLoop loop;
        wxEventLoopActivator active(&loop);
        std::vector<double> us, cpu, idle;
        for (int r = 0; r < rounds; ++r) {
            const Round round = RunRound(sends, children, workUs, gapUs);
            std::printf("round %d: %.2f us per send, %.2f us CPU per send, %ld idle passes for %d sends\n", r + 1,
                        round.usPerSend, round.cpuUsPerSend, round.idlePasses, sends);
            us.push_back(round.usPerSend);
            cpu.push_back(round.cpuUsPerSend);
            idle.push_back(double(round.idlePasses));
        }
        std::printf("median of %d rounds: %.2f us per send, %.2f us CPU per send, %.0f idle passes for %d sends "
                    "(%d child windows, %d us of work per message, %d us between sends)\n",
                    rounds, Median(us), Median(cpu), Median(idle), sends, children, workUs, gapUs);
    }
    wxEntryCleanup();
    return 0;
}
