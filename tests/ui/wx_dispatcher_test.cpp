#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include "ui/model/settings_location.h"
#include "ui/wx_dispatcher.h"
#include "child_test.h"
#include "ui_test_app.h"


namespace {

constexpr UINT WM_TEST_ECHO = WM_APP + 1;

// Answers lParam + 1 on the thread that runs it, and records that thread.
class EchoTarget : public MessageTarget {
public:
    LRESULT OnMessage(UINT msg, WPARAM, LPARAM lParam) override
    {
        if (msg != WM_TEST_ECHO)
            return 0;
        ranOn = std::this_thread::get_id();
        ++calls;
        if (onMessage)
            onMessage();
        return lParam + 1;
    }
    std::thread::id ranOn;
    std::atomic<int> calls{0};
    std::function<void()> onMessage;
};

}  // namespace

TEST(WxDispatcher, SendFromAnotherThreadIsAnsweredInsideAModalDialog)
{
    wxDialog dialog(nullptr, wxID_ANY, "modal");
    EchoTarget target;
    WxWindowLink link;
    const HWND hwnd = link.Link(&dialog, &target);
    ASSERT_NE(hwnd, 0u);
    target.onMessage = [&] { dialog.EndModal(wxID_OK); };

    std::atomic<bool> modalRunning{false};
    std::promise<LRESULT> answer;
    std::thread worker([&] {
        while (!modalRunning)
            std::this_thread::yield();
        answer.set_value(SendWindowMessage(hwnd, WM_TEST_ECHO, 0, 41));
    });
    // Runs once the dialog's own event loop is running.
    wxTheApp->CallAfter([&] { modalRunning = true; });
    // A safety net: a send that is never answered ends the dialog instead of hanging.
    wxTimer guard;
    guard.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { dialog.EndModal(wxID_CANCEL); });
    guard.StartOnce(15000);

    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    guard.Stop();
    worker.join();
    EXPECT_EQ(answer.get_future().get(), 42);
    EXPECT_EQ(target.ranOn, std::this_thread::get_id()) << "the handler runs on the GUI thread";
}

TEST(WxDispatcher, PostFromAnotherThreadRunsInTheEventLoop)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "post");
    EchoTarget target;
    WxWindowLink link;
    const HWND hwnd = link.Link(frame, &target);
    std::thread([&] { EXPECT_TRUE(PostWindowMessage(hwnd, WM_TEST_ECHO, 0, 1)); }).join();
    EXPECT_TRUE(PumpUntil([&] { return target.calls == 1; }));
    EXPECT_EQ(HwndOfWxWindow(frame), hwnd);
    frame->Destroy();
}

TEST(WxDispatcher, DestroyedWindowAnswersZeroAndReleasesAWaitingSend)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "gone");
    EchoTarget target;
    WxWindowLink link;
    const HWND hwnd = link.Link(frame, &target);

    // The GUI thread does not pump while the worker waits; destroying the window releases it.
    std::atomic<bool> sending{false};
    std::promise<LRESULT> answer;
    std::thread worker([&] {
        sending = true;
        answer.set_value(SendWindowMessage(hwnd, WM_TEST_ECHO, 0, 1));
    });
    while (!sending)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    delete frame;  // the window's destruction unregisters it
    worker.join();
    EXPECT_EQ(answer.get_future().get(), 0);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(HwndOfWxWindow(frame), 0u);
    PumpUntil([] { return false; }, std::chrono::milliseconds(50));  // the queued call finds no window
    EXPECT_EQ(target.calls, 0);

    std::thread([&] {
        EXPECT_EQ(SendWindowMessage(hwnd, WM_TEST_ECHO, 0, 1), 0);
        EXPECT_FALSE(PostWindowMessage(hwnd, WM_TEST_ECHO, 0, 1));
    }).join();
}

TEST(WxDispatcher, SendsAnswerZeroOnceShutdownBegins)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "shutdown");
    EchoTarget target;
    WxWindowLink link;
    const HWND hwnd = link.Link(frame, &target);
    BeginGuiShutdown();
    std::thread([&] { EXPECT_EQ(SendWindowMessage(hwnd, WM_TEST_ECHO, 0, 1), 0); }).join();
    EXPECT_EQ(target.calls, 0);
    ResetShutdownForTests();
    WxDispatcher::Reopen();
    link.Unlink();
    EXPECT_FALSE(IsWindow(hwnd));
    frame->Destroy();
}

namespace {

// How often the calling thread lost its processor to other work so far: its
// involuntary context switches less the times it handed its processor over
// itself (a yield while waiting for the other thread).
long PreemptionsOfThisThread()
{
    rusage usage{};
    if (getrusage(RUSAGE_THREAD, &usage) != 0)
        return 0;
    return usage.ru_nivcsw - static_cast<long>(WaitStatsOfThisThread().yields);
}

}  // namespace

TEST(WxDispatcher, ABurstOfSendsIsAnsweredWithFewIdlePasses)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "burst");
    frame->Show();
    std::atomic<int> idlePasses{0};
    frame->Bind(wxEVT_IDLE, [&](wxIdleEvent& event) {
        ++idlePasses;
        event.Skip();
    });
    EchoTarget target;
    WxWindowLink link;
    const HWND hwnd = link.Link(frame, &target);
    PumpUntil([] { return false; }, std::chrono::milliseconds(100));  // the frame settles

    constexpr int kSends = 3000;
    wxEventLoop loop;
    int passes = 0;
    int wrong = 0;
    long senderPreempted = 0;
    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the loop below runs and idles
        const int before = idlePasses;
        const long preemptions = PreemptionsOfThisThread();
        for (int i = 0; i < kSends; ++i)
            wrong += SendWindowMessage(hwnd, WM_TEST_ECHO, 0, i) != i + 1;
        senderPreempted = std::max(0L, PreemptionsOfThisThread() - preemptions);
        passes = idlePasses - before;
        wxTheApp->CallAfter([&] { loop.Exit(); });
    });
    const long ownerBefore = PreemptionsOfThisThread();
    loop.Run();
    const long ownerPreempted = std::max(0L, PreemptionsOfThisThread() - ownerBefore);
    worker.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(target.calls, kSends);
    // A pass for each few milliseconds of the burst, not one for nearly every
    // send; and, on a busy machine, one or two for each time either thread
    // lost its processor (the other then had to wait for it).
    EXPECT_LT(passes, kSends / 5 + 2 * (senderPreempted + ownerPreempted))
        << senderPreempted << " preemptions of the sender, " << ownerPreempted << " of the window's thread";
    link.Unlink();
    frame->Destroy();
}

// Messages that never stop coming (a long fill) leave the GUI thread to its
// event loop now and then: a progress dialog's timer keeps ticking. First a
// handler that posts the next message itself, so the queue is never empty;
// then several threads that send without pause.
TEST(WxDispatcher, TimersKeepTickingDuringAnEndlessBurst)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "ticking");
    EchoTarget target;
    WxWindowLink link;
    const HWND hwnd = link.Link(frame, &target);
    std::atomic<int> ticks{0};
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { ++ticks; });
    // Five ticks take 50 ms when the loop gets its turns.
    constexpr auto kGiveUp = std::chrono::seconds(5);

    {
        wxEventLoop loop;
        const auto giveUp = std::chrono::steady_clock::now() + kGiveUp;
        bool gaveUp = false;
        target.onMessage = [&] {
            gaveUp = std::chrono::steady_clock::now() > giveUp;
            if (ticks < 5 && !gaveUp)
                PostWindowMessage(hwnd, WM_TEST_ECHO, 0, 0);
            else
                loop.Exit();
        };
        PostWindowMessage(hwnd, WM_TEST_ECHO, 0, 0);
        timer.Start(10);
        loop.Run();
        timer.Stop();
        EXPECT_FALSE(gaveUp) << "the timer ticked " << ticks << " times during " << target.calls << " posts";
        target.onMessage = nullptr;
    }

    ticks = 0;
    wxEventLoop loop;
    std::atomic<bool> gaveUp{false};
    constexpr int kSenders = 8;
    std::atomic<int> running{kSenders};
    std::vector<std::thread> senders;
    for (int t = 0; t < kSenders; ++t) {
        senders.emplace_back([&] {
            const auto giveUp = std::chrono::steady_clock::now() + kGiveUp;
            for (LPARAM i = 0; ticks < 5; ++i) {
                SendWindowMessage(hwnd, WM_TEST_ECHO, 0, i);
                if (std::chrono::steady_clock::now() > giveUp) {
                    gaveUp = true;
                    break;
                }
            }
            if (--running == 0)
                wxTheApp->CallAfter([&] { loop.Exit(); });
        });
    }
    timer.Start(10);
    loop.Run();
    for (auto& sender : senders)
        sender.join();
    timer.Stop();
    EXPECT_FALSE(gaveUp) << "the timer ticked " << ticks << " times during " << target.calls << " sends";
    link.Unlink();
    frame->Destroy();
}

// A handler that waits for another thread's send in a loop that only runs
// pending events (as stopping the thumbnail thread does), while a message
// waits behind it: the send is still answered.
TEST(WxDispatcher, ASendIsAnsweredByALoopThatOnlyRunsPendingEvents)
{
    struct Waiting : MessageTarget {
        HWND hwnd = 0;
        std::atomic<LRESULT> answer{-1};
        bool gaveUp = false;
        int handled = 0;
        LRESULT OnMessage(UINT, WPARAM, LPARAM lParam) override
        {
            ++handled;
            if (lParam != 1)
                return lParam + 1;
            std::thread sender([this] { answer = SendWindowMessage(hwnd, WM_TEST_ECHO, 0, 41); });
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (answer == -1 && !gaveUp) {
                wxTheApp->ProcessPendingEvents();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                gaveUp = std::chrono::steady_clock::now() > giveUp;
            }
            if (gaveUp)
                UnregisterWindow(hwnd);  // releases the sender
            sender.join();
            return 0;
        }
    } target;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "pending events");
    WxWindowLink link;
    target.hwnd = link.Link(frame, &target);
    // Two posts queued at once: the first one's handler waits, the second waits behind it.
    std::thread([&] {
        EXPECT_TRUE(PostWindowMessage(target.hwnd, WM_TEST_ECHO, 0, 1));
        EXPECT_TRUE(PostWindowMessage(target.hwnd, WM_TEST_ECHO, 0, 2));
    }).join();
    EXPECT_TRUE(PumpUntil([&] { return target.handled == 3 || target.gaveUp; }, std::chrono::seconds(20)));
    EXPECT_FALSE(target.gaveUp);
    EXPECT_EQ(target.answer, 42);
    EXPECT_EQ(target.handled, 3);
    link.Unlink();
    frame->Destroy();
}

// A handler that runs a modal dialog (the restore report, a message box): other
// threads' sends are answered by the dialog's loop meanwhile.
TEST(WxDispatcher, SendsAreAnsweredWhileAHandlerRunsANestedLoop)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "nested");
    EchoTarget target;
    WxWindowLink link;
    const HWND hwnd = link.Link(frame, &target);
    constexpr int kInnerSends = 200;
    std::atomic<int> innerAnswered{0};
    std::thread second;
    wxDialog dialog(frame, wxID_ANY, "nested loop");
    wxTimer guard;
    guard.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { dialog.EndModal(wxID_CANCEL); });
    target.onMessage = [&] {
        if (target.calls != 1)
            return;
        // The first send's handler: a second thread sends while the dialog runs.
        second = std::thread([&] {
            for (int i = 0; i < kInnerSends; ++i)
                innerAnswered += SendWindowMessage(hwnd, WM_TEST_ECHO, 0, i) == i + 1;
            wxTheApp->CallAfter([&] { dialog.EndModal(wxID_OK); });
        });
        guard.StartOnce(15000);
        EXPECT_EQ(dialog.ShowModal(), wxID_OK) << "the sends made during the dialog were not answered";
        guard.Stop();
    };
    std::promise<LRESULT> first;
    std::thread worker([&] { first.set_value(SendWindowMessage(hwnd, WM_TEST_ECHO, 0, 41)); });
    EXPECT_TRUE(PumpUntil([&] { return innerAnswered == kInnerSends && target.calls == kInnerSends + 1; },
                          std::chrono::seconds(20)));
    worker.join();
    if (second.joinable())
        second.join();
    EXPECT_EQ(first.get_future().get(), 42);
    EXPECT_EQ(innerAnswered, kInnerSends);
    link.Unlink();
    frame->Destroy();
}

// A message already waiting when a handler opens a modal dialog runs in the
// dialog's loop.
TEST(WxDispatcher, AMessageWaitingBehindAHandlerRunsInItsModalDialog)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "behind");
    wxDialog dialog(frame, wxID_ANY, "modal");
    struct Opening : MessageTarget {
        wxDialog* dialog = nullptr;
        std::vector<LPARAM> order;
        int modalResult = 0;
        LRESULT OnMessage(UINT, WPARAM, LPARAM lParam) override
        {
            order.push_back(lParam);
            if (lParam == 1)
                modalResult = dialog->ShowModal();
            else if (lParam == 2)
                dialog->EndModal(wxID_OK);
            return 0;
        }
    } target;
    target.dialog = &dialog;
    WxWindowLink link;
    const HWND hwnd = link.Link(frame, &target);
    wxTimer guard;
    guard.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { dialog.EndModal(wxID_CANCEL); });
    guard.StartOnce(15000);
    std::thread([&] {
        EXPECT_TRUE(PostWindowMessage(hwnd, WM_TEST_ECHO, 0, 1));
        EXPECT_TRUE(PostWindowMessage(hwnd, WM_TEST_ECHO, 0, 2));
    }).join();
    EXPECT_TRUE(PumpUntil([&] { return target.order.size() == 2 && target.modalResult != 0; }));
    guard.Stop();
    EXPECT_EQ(target.modalResult, wxID_OK);
    EXPECT_EQ(target.order, (std::vector<LPARAM>{1, 2}));
    link.Unlink();
    frame->Destroy();
}

// Run by the next test in a child process: the program's message box is a native
// dialog that only a person closes, so the child ends itself once the send is
// answered (0) or the box returns (4).
TEST(WxDispatcherChild, DISABLED_AnswerWhileTheMessageBoxRuns)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "owner");
    frame->Show();
    EchoTarget target;
    WxWindowLink link;
    const HWND hwnd = link.Link(frame, &target);
    std::thread([hwnd] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::_exit(SendWindowMessage(hwnd, WM_TEST_ECHO, 0, 41) == 42 ? 0 : 3);
    }).detach();
    wxGetApp().DoMessageBox(L"Waiting for the worker", MB_OK, 0);
    ::_exit(4);
}

TEST(WxDispatcher, SendIsAnsweredWhileTheMessageBoxRuns)
{
    const std::optional<int> status = RunChildTest("WxDispatcherChild.DISABLED_AnswerWhileTheMessageBoxRuns");
    ASSERT_TRUE(status) << "the send was not answered while the message box ran";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

// Messages whose handlers use up a run's time, while the GUI thread runs a
// loop that asks whether events are pending (which drops the toolkit's idle
// call that a run stopped for time waits for): every post and every send is
// still handled.
TEST(WxDispatcher, MessagesAreHandledByALoopThatDropsItsIdleCalls)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "no idle");
    EchoTarget target;
    target.onMessage = [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };
    WxWindowLink link;
    const HWND hwnd = link.Link(frame, &target);
    constexpr int kPosts = 40, kSends = 20;
    std::thread poster([&] {
        for (int i = 0; i < kPosts; ++i)
            PostWindowMessage(hwnd, WM_TEST_ECHO, 0, i);
    });
    poster.join();
    std::atomic<int> answered{0};
    std::thread sender([&] {
        for (int i = 0; i < kSends; ++i)
            answered += SendWindowMessage(hwnd, WM_TEST_ECHO, 0, i) == i + 1;
    });
    wxEventLoop loop;
    wxEventLoopActivator active(&loop);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((target.calls < kPosts + kSends || answered < kSends) && std::chrono::steady_clock::now() < giveUp) {
        wxTheApp->ProcessPendingEvents();
        const bool pending = loop.Pending();
        loop.DispatchTimeout(pending ? 1 : 10);
    }
    const int calls = target.calls, seen = answered;
    if (seen < kSends)
        UnregisterWindow(hwnd);  // releases the sender
    sender.join();
    EXPECT_EQ(calls, kPosts + kSends);
    EXPECT_EQ(seen, kSends);
    target.onMessage = nullptr;
    link.Unlink();
    frame->Destroy();
}
