#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "allocation_counter.h"
#include "platform/event_pump.h"
#include "platform/usable_cores.h"
#include "platform/windows.h"

using namespace std::chrono_literals;

namespace {

// Records what reached the window and on which thread. Used by its owner thread only.
class RecordingWindow : public MessageTarget {
public:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        threads.push_back(std::this_thread::get_id());
        messages.push_back(msg);
        if (msg == WM_PLATFORM_MESSAGE_BOX)
            text = reinterpret_cast<const wchar_t*>(lParam);
        return static_cast<LRESULT>(wParam) + lParam;
    }
    std::vector<std::thread::id> threads;
    std::vector<UINT> messages;
    std::wstring text;
};

// A dispatcher that keeps the calls until the test runs them, so a send can be
// caught while it waits.
class HoldingDispatcher : public Dispatcher {
public:
    void Dispatch(std::function<void()> call) override
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_calls.push_back(std::move(call));
        }
        m_cv.notify_all();
    }
    void WaitForCalls(std::size_t n)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_cv.wait(guard, [&] { return m_calls.size() >= n; });
    }
    void RunAll()
    {
        std::vector<std::function<void()>> calls;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            calls.swap(m_calls);
        }
        for (auto& call : calls)
            call();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<std::function<void()>> m_calls;
};

}  // namespace

TEST(WindowMessages, SendFromAnotherThreadRunsOnTheOwnersPump)
{
    auto pump = std::make_shared<EventPump>();
    RecordingWindow window;
    HWND hwnd = RegisterWindow(&window, pump);
    ASSERT_TRUE(IsWindow(hwnd));

    auto answer = std::async(std::launch::async, [hwnd] { return SendWindowMessage(hwnd, 0x8065, 40, 2); });
    EXPECT_TRUE(pump->RunUntil([&] { return !window.messages.empty(); }, 10s));
    EXPECT_EQ(answer.get(), 42);
    ASSERT_EQ(window.threads.size(), 1u);
    EXPECT_EQ(window.threads[0], std::this_thread::get_id());

    // From the owner thread the handler runs directly, without a pump.
    EXPECT_EQ(SendWindowMessage(hwnd, 0x8066, 1, 1), 2);
    EXPECT_EQ(window.messages.size(), 2u);

    auto box = std::async(std::launch::async, [hwnd] { return MessageBoxToWindow(hwnd, L"Disk full", MB_ICONERROR); });
    EXPECT_TRUE(pump->RunUntil([&] { return !window.text.empty(); }, 10s));
    box.get();
    EXPECT_EQ(window.messages.back(), WM_PLATFORM_MESSAGE_BOX);
    EXPECT_EQ(window.text, L"Disk full");
    UnregisterWindow(hwnd);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST(WindowMessages, SendToAGoneWindowAnswersZeroAtOnce)
{
    auto pump = std::make_shared<EventPump>();
    RecordingWindow window;
    HWND hwnd = RegisterWindow(&window, pump);
    UnregisterWindow(hwnd);
    auto answer = std::async(std::launch::async, [hwnd] { return SendWindowMessage(hwnd, 0x8066, 1, 1); });
    EXPECT_EQ(answer.get(), 0);  // no pump runs: it must not wait
    EXPECT_EQ(SendWindowMessage(0, 0x8066, 1, 1), 0);
    EXPECT_FALSE(PostWindowMessage(hwnd, 0x8064, 0, 0));
    EXPECT_EQ(pump->RunPending(), 0);
    EXPECT_TRUE(window.messages.empty());
}

TEST(WindowMessages, UnregisterReleasesAWaitingSend)
{
    auto dispatcher = std::make_shared<HoldingDispatcher>();
    RecordingWindow window;
    HWND hwnd = RegisterWindow(&window, dispatcher);
    auto answer = std::async(std::launch::async, [hwnd] { return SendWindowMessage(hwnd, 0x8067, 5, 5); });
    dispatcher->WaitForCalls(1);
    EXPECT_EQ(answer.wait_for(50ms), std::future_status::timeout);  // it waits for the owner
    UnregisterWindow(hwnd);
    EXPECT_EQ(answer.get(), 0);
    dispatcher->RunAll();  // the late call finds no window and does nothing
    EXPECT_TRUE(window.messages.empty());
}

TEST(WindowMessages, ShutdownReleasesWaitingSendsAndRefusesNewOnes)
{
    auto dispatcher = std::make_shared<HoldingDispatcher>();
    RecordingWindow window;
    HWND hwnd = RegisterWindow(&window, dispatcher);
    std::vector<std::future<LRESULT>> answers;
    for (int i = 0; i < 3; ++i)
        answers.push_back(std::async(std::launch::async, [hwnd] { return SendWindowMessage(hwnd, 0x8066, 7, 0); }));
    dispatcher->WaitForCalls(1);  // one wake-up for the first; the others wait too or come after
    BeginShutdown();
    EXPECT_TRUE(IsShuttingDown());
    for (auto& a : answers)
        EXPECT_EQ(a.get(), 0);
    EXPECT_EQ(SendWindowMessage(hwnd, 0x8066, 7, 0), 0);  // also from the owner thread
    dispatcher->RunAll();
    EXPECT_TRUE(window.messages.empty());
    ResetShutdownForTests();
    EXPECT_EQ(SendWindowMessage(hwnd, 0x8066, 7, 0), 7);
    UnregisterWindow(hwnd);
}

TEST(WindowMessages, PostsRunInOrderOnThePump)
{
    auto pump = std::make_shared<EventPump>();
    RecordingWindow window;
    HWND hwnd = RegisterWindow(&window, pump);
    std::thread poster([hwnd] {
        for (UINT m = 1; m <= 100; ++m)
            EXPECT_TRUE(PostWindowMessage(hwnd, m, 0, 0));
    });
    poster.join();
    EXPECT_TRUE(window.messages.empty());  // nothing runs until the owner pumps
    EXPECT_EQ(pump->RunPending(), 100);
    ASSERT_EQ(window.messages.size(), 100u);
    for (UINT m = 1; m <= 100; ++m)
        EXPECT_EQ(window.messages[m - 1], m);

    // A post still queued when the window goes is dropped.
    EXPECT_TRUE(PostWindowMessage(hwnd, 999, 0, 0));
    UnregisterWindow(hwnd);
    EXPECT_EQ(pump->RunPending(), 1);
    EXPECT_EQ(window.messages.size(), 100u);
}

TEST(WindowMessages, SendsInSteadyStateAllocateNothing)
{
    auto pump = std::make_shared<EventPump>();
    RecordingWindow window;
    HWND hwnd = RegisterWindow(&window, pump);
    window.messages.reserve(2000);
    window.threads.reserve(2000);
    constexpr int kWarmUp = 10;
    constexpr int kSends = 1000;
    std::uint64_t allocations = 0;
    std::thread sender([&] {
        for (int i = 0; i < kWarmUp; ++i)
            EXPECT_EQ(SendWindowMessage(hwnd, 0x8066, i, 1), i + 1);
        StartCountingAllocations();
        for (int i = 0; i < kSends; ++i)
            EXPECT_EQ(SendWindowMessage(hwnd, 0x8066, i, 2), i + 2);
        allocations = StopCountingAllocations();
    });
    EXPECT_TRUE(pump->RunUntil([&] { return window.messages.size() == kWarmUp + kSends; }, 30s));
    sender.join();
    EXPECT_EQ(window.messages.size(), std::size_t(kWarmUp + kSends));
    EXPECT_EQ(allocations, 0u) << "heap allocations during " << kSends << " sends";
    UnregisterWindow(hwnd);
}

// A handler that pumps again (a nested loop, as a modal dialog runs): sends
// from other threads, queued before the handler started or during it, are
// answered by the inner loop.
TEST(WindowMessages, SendsAreAnsweredByANestedLoopInAHandler)
{
    auto pump = std::make_shared<EventPump>();
    constexpr UINT kOuter = 0x8070, kInner = 0x8071;
    auto innerSender = [](HWND hwnd) {
        int right = 0;
        for (int i = 0; i < 100; ++i)
            right += SendWindowMessage(hwnd, kInner, 0, i) == i + 1;
        return right;
    };
    struct NestingWindow : MessageTarget {
        std::shared_ptr<EventPump> pump;
        std::function<std::future<int>()> startLate;
        std::future<int> late;
        std::atomic<int> inner{0};
        bool innerDone = false;
        LRESULT OnMessage(UINT msg, WPARAM, LPARAM lParam) override
        {
            if (msg == kInner) {
                ++inner;
                return lParam + 1;
            }
            late = startLate();
            innerDone = pump->RunUntil([&] { return inner == 2 * 100; }, 20s);
            return 7;
        }
    } window;
    window.pump = pump;
    HWND hwnd = RegisterWindow(&window, pump);
    window.startLate = [&] { return std::async(std::launch::async, innerSender, hwnd); };
    auto outer = std::async(std::launch::async, [hwnd] { return SendWindowMessage(hwnd, kOuter, 0, 0); });
    // One sender queues before the outer handler runs (most likely), one while it runs.
    auto early = std::async(std::launch::async, innerSender, hwnd);
    EXPECT_TRUE(pump->RunUntil([&] { return window.inner == 200 && window.late.valid(); }, 20s));
    EXPECT_TRUE(window.innerDone);
    EXPECT_EQ(outer.get(), 7);
    EXPECT_EQ(early.get(), 100);
    ASSERT_TRUE(window.late.valid());
    EXPECT_EQ(window.late.get(), 100);
    UnregisterWindow(hwnd);
}

// A send released while its handler runs (the window went): the sender goes
// on, even ends its thread, and the handler's late answer touches nothing of it.
TEST(WindowMessages, ASendReleasedDuringItsHandlerIsLeftAlone)
{
    auto pump = std::make_shared<EventPump>();
    struct Closing : MessageTarget {
        HWND hwnd = 0;
        std::thread sender;
        LRESULT released = -1;
        int calls = 0;
        LRESULT OnMessage(UINT, WPARAM, LPARAM) override
        {
            ++calls;
            UnregisterWindow(hwnd);
            sender.join();  // the sender was answered 0 and its thread has ended
            return 5;
        }
    } window;
    window.hwnd = RegisterWindow(&window, pump);
    const HWND hwnd = window.hwnd;
    window.sender = std::thread([&window, hwnd] { window.released = SendWindowMessage(hwnd, 0x8072, 0, 0); });
    EXPECT_TRUE(pump->RunUntil([&] { return window.calls == 1; }, 20s));
    EXPECT_EQ(window.released, 0);

    // The same with a send released while still queued.
    RecordingWindow recording;
    auto holding = std::make_shared<HoldingDispatcher>();
    const HWND held = RegisterWindow(&recording, holding);
    std::thread queued([held] { EXPECT_EQ(SendWindowMessage(held, 0x8073, 1, 1), 0); });
    holding->WaitForCalls(1);
    UnregisterWindow(held);
    queued.join();
    holding->RunAll();
    EXPECT_TRUE(recording.messages.empty());
}

namespace {

// The processors the test may use, in order.
std::vector<int> AllowedProcessors()
{
    cpu_set_t allowed;
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &allowed))
                cpus.push_back(cpu);
    return cpus;
}

void PinThisThread(const std::vector<int>& cpus)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus)
        CPU_SET(cpu, &set);
    ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof set, &set), 0);
}

struct PingResult {
    WaitStats sender, owner;
    int right = 0;
};

// A sender and the window's owner, each a thread of its own pinned to
// `cpus`, exchange `sends` messages.
PingResult PingOn(const std::vector<int>& cpus, int sends)
{
    PingResult result;
    std::promise<HWND> registered;
    std::atomic<bool> senderDone{false};
    std::thread owner([&] {
        PinThisThread(cpus);
        auto pump = std::make_shared<EventPump>();
        RecordingWindow window;
        const HWND hwnd = RegisterWindow(&window, pump);
        registered.set_value(hwnd);
        EXPECT_TRUE(pump->RunUntil([&] { return senderDone.load(); }, 60s));
        result.owner = WaitStatsOfThisThread();
        UnregisterWindow(hwnd);
    });
    std::thread sender([&] {
        PinThisThread(cpus);
        const HWND hwnd = registered.get_future().get();
        for (int i = 0; i < sends; ++i)
            result.right += SendWindowMessage(hwnd, 0x8069, i, 1) == i + 1;
        result.sender = WaitStatsOfThisThread();
        senderDone = true;
        PostWindowMessage(hwnd, 0x8064, 0, 0);  // lets the owner see it
    });
    sender.join();
    owner.join();
    return result;
}

}  // namespace

// Sharing one processor, the other thread cannot run while one spins: both
// wait without spinning (they hand the processor over).
TEST(WindowMessages, OnOneProcessorNeitherSideSpins)
{
    const std::vector<int> cpus = AllowedProcessors();
    ASSERT_FALSE(cpus.empty());
    const PingResult r = PingOn({cpus.back()}, 300);
    EXPECT_EQ(r.right, 300);
    EXPECT_EQ(r.sender.spins, 0u);
    EXPECT_EQ(r.sender.polls, 0u);
    EXPECT_EQ(r.owner.spins, 0u);
    EXPECT_GT(r.sender.yields + r.owner.yields, 0u);
}

// With two processors a sender spins for its answer.
TEST(WindowMessages, OnTwoProcessorsASenderSpins)
{
    const std::vector<int> cpus = AllowedProcessors();
    if (cpus.size() < 2 || CgroupCpuLimit() < 2)
        GTEST_SKIP() << "fewer than two usable processors";
    // The scheduler may still put both threads on one of the two (a busy
    // machine): then neither spins, rightly. Tries are cheap; enough of them
    // find the threads apart.
    PingResult r;
    for (int attempt = 0; attempt < 50; ++attempt) {
        r = PingOn({cpus[0], cpus[1]}, 300);
        ASSERT_EQ(r.right, 300);
        if (r.sender.spins > 0)
            break;
    }
    EXPECT_GT(r.sender.spins, 0u);
}

namespace {

// A pump that counts the wake-ups asked of it: messages that came while no
// run of its owner thread looked for them.
class CountingPump : public EventPump {
public:
    std::atomic<int> wakes{0};

protected:
    bool Wake() override
    {
        ++wakes;
        return EventPump::Wake();
    }
};

struct Spins {
    std::uint64_t spins = 0, ranOut = 0;
};

Spins SpinsSince(const WaitStats& before)
{
    const WaitStats now = WaitStatsOfThisThread();
    return Spins{now.spins - before.spins, now.ranOut - before.ranOut};
}

}  // namespace

// A wait whose spin ran out does not spin again while waits like it are
// answered too late for a spin to catch: a sender whose answers take a
// millisecond of the window's work, a window whose messages come two
// milliseconds apart (a scan's stop checks).
TEST(WindowMessages, WaitsStopSpinningWhenSpinsCannotPay)
{
    constexpr int kSends = 20;
    struct Case {
        const char* name;
        std::chrono::milliseconds handlerWork, between;
        bool senderRunsOut;  // else the owner's runs do
    };
    for (const Case& c : {Case{"slow answers", 1ms, 0ms, true}, Case{"spaced messages", 0ms, 2ms, false}}) {
        SCOPED_TRACE(c.name);
        struct Slow : MessageTarget {
            std::chrono::milliseconds work{};
            std::atomic<int> calls{0};
            LRESULT OnMessage(UINT, WPARAM, LPARAM) override
            {
                if (work.count() > 0)
                    std::this_thread::sleep_for(work);  // the window's work
                ++calls;
                return 1;
            }
        } window;
        window.work = c.handlerWork;
        auto pump = std::make_shared<EventPump>();
        const HWND hwnd = RegisterWindow(&window, pump);
        Spins sender;
        std::thread thread([&] {
            const WaitStats before = WaitStatsOfThisThread();
            for (int i = 0; i < kSends; ++i) {
                SendWindowMessage(hwnd, 0x8090, 0, 0);
                std::this_thread::sleep_for(c.between);
            }
            sender = SpinsSince(before);
        });
        const WaitStats before = WaitStatsOfThisThread();
        EXPECT_TRUE(pump->RunUntil([&] { return window.calls == kSends; }, 60s));
        const Spins owner = SpinsSince(before);
        thread.join();
        EXPECT_LE((c.senderRunsOut ? sender : owner).ranOut, 1u)
            << (c.senderRunsOut ? sender : owner).spins << " spins";
        UnregisterWindow(hwnd);
    }
}

// Threads that may each use two processors but that the scheduler put on one
// (a woken thread is often placed on its waker's): neither spins for the
// other, which cannot run meanwhile; each hands the processor over, and the
// window's runs go on from message to message without being woken again.
TEST(WindowMessages, ThreadsOnOneProcessorHandItOverInsteadOfSpinning)
{
    const std::vector<int> cpus = AllowedProcessors();
    if (cpus.size() < 2 || CgroupCpuLimit() < 2)
        GTEST_SKIP() << "fewer than two usable processors";
    constexpr UINT kWork = 0x8091, kPin = 0x8092, kLast = 0x8093;
    constexpr int kSends = 300;
    struct Window : MessageTarget {
        int cpu = 0;
        WaitStats pinned, last;
        bool done = false;
        LRESULT OnMessage(UINT msg, WPARAM, LPARAM lParam) override
        {
            if (msg == kPin) {
                PinThisThread({cpu});
                pinned = WaitStatsOfThisThread();
            } else if (msg == kLast) {
                last = WaitStatsOfThisThread();
                done = true;
            }
            return lParam + 1;
        }
    } window;
    window.cpu = cpus.back();
    struct Result {
        int right = 0, wakes = 0;
        std::uint64_t ranOut = 0;
    };
    auto exchange = [&] {
        window.done = false;
        auto pump = std::make_shared<CountingPump>();
        std::promise<HWND> registered;
        std::thread owner([&] {
            registered.set_value(RegisterWindow(&window, pump));
            EXPECT_TRUE(pump->RunUntil([&] { return window.done; }, 60s));
        });
        const HWND hwnd = registered.get_future().get();
        // Both threads count their cores (they may use several), then share one.
        for (int i = 0; i < 20; ++i)
            SendWindowMessage(hwnd, kWork, 0, i);
        SendWindowMessage(hwnd, kPin, 0, 0);
        PinThisThread({cpus.back()});
        const WaitStats before = WaitStatsOfThisThread();
        const int wakesBefore = pump->wakes;
        Result r;
        for (int i = 0; i < kSends; ++i)
            r.right += SendWindowMessage(hwnd, kWork, 0, i) == i + 1;
        r.wakes = pump->wakes - wakesBefore;
        const Spins sender = SpinsSince(before);
        SendWindowMessage(hwnd, kLast, 0, 0);
        owner.join();
        PinThisThread(cpus);
        UnregisterWindow(hwnd);
        r.ranOut = sender.ranOut + (window.last.ranOut - window.pinned.ranOut);
        return r;
    };
    // A processor handed over may go to other work (a busy machine), and the
    // other thread then waits for a wake-up: a few tries find a quiet spell.
    Result r;
    for (int attempt = 0; attempt < 5; ++attempt) {
        r = exchange();
        ASSERT_EQ(r.right, kSends);
        EXPECT_LE(r.ranOut, 2u);
        if (r.wakes <= kSends / 10)
            break;
    }
    EXPECT_LE(r.wakes, kSends / 10);
}

TEST(EventPump, RunUntilTimesOutWhenNothingComes)
{
    EventPump pump;
    EXPECT_FALSE(pump.RunUntil([] { return false; }, 20ms));
    EXPECT_TRUE(pump.RunUntil([] { return true; }, 0ms));
}

// A monitor's windows: a send from another thread runs its handler on the
// sender's thread, under the dispatcher's handler lock.
namespace {

std::shared_ptr<EventPump> MonitorPump()
{
    return std::make_shared<EventPump>(Dispatcher::Sends::OnSenderThread);
}

// Counts the times two pieces of work with the window overlapped.
struct OverlapCheck {
    std::atomic<bool> inside{false};
    std::atomic<int> overlaps{0};
    void Work()
    {
        if (inside.exchange(true))
            ++overlaps;
        [[maybe_unused]] volatile int sink = 0;
        for (int i = 0; i < 200; ++i)
            sink = i;
        inside = false;
    }
};

}  // namespace

TEST(MonitorWindows, HandlersRunOneAtATimeAndNeverBesideTheOwnersLockedWork)
{
    constexpr UINT kSend = 0x8080, kPost = 0x8081;
    constexpr int kSenders = 4, kSends = 1500, kPostEvery = 10;
    constexpr int kPosts = kSenders * (kSends / kPostEvery);
    struct Window : MessageTarget {
        OverlapCheck check;
        std::thread::id owner;
        int sends = 0, posts = 0, sendsOnOwner = 0, postsElsewhere = 0;
        LRESULT OnMessage(UINT msg, WPARAM, LPARAM lParam) override
        {
            check.Work();
            const bool onOwner = std::this_thread::get_id() == owner;
            if (msg == kPost) {
                ++posts;
                postsElsewhere += !onOwner;
            } else {
                ++sends;
                sendsOnOwner += onOwner;
            }
            return lParam + 1;
        }
    } window;
    window.owner = std::this_thread::get_id();
    auto pump = MonitorPump();
    const HWND hwnd = RegisterWindow(&window, pump);
    std::atomic<int> right{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < kSenders; ++t)
        senders.emplace_back([&] {
            for (int i = 0; i < kSends; ++i) {
                right += SendWindowMessage(hwnd, kSend, 0, i) == i + 1;
                if (i % kPostEvery == 0)
                    PostWindowMessage(hwnd, kPost, 0, 0);
            }
        });
    // The owner's own work with the window, between and inside its loops.
    auto done = [&] {
        window.check.Work();
        return window.sends == kSenders * kSends && window.posts == kPosts;
    };
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    bool finished = false;
    while (!finished && std::chrono::steady_clock::now() < giveUp) {
        finished = pump->RunUntil(done, 5ms);
        Dispatcher::HandlerLock lock(*pump);
        window.check.Work();
    }
    for (auto& sender : senders)
        sender.join();
    EXPECT_TRUE(finished);
    EXPECT_EQ(right, kSenders * kSends);
    Dispatcher::HandlerLock lock(*pump);
    EXPECT_EQ(window.check.overlaps, 0);
    EXPECT_EQ(window.postsElsewhere, 0) << "posts run on the owner thread";
    EXPECT_LT(window.sendsOnOwner, kSenders * kSends) << "sends run on their senders' threads";
    UnregisterWindow(hwnd);
}

// A send never overtakes the posts that wait for the owner thread, and waits
// for it while the owner holds the lock; once nothing waits, a send is
// answered without the owner pumping.
TEST(MonitorWindows, ASendQueuesBehindWaitingPostsAndWhileTheOwnerHoldsTheLock)
{
    auto pump = MonitorPump();
    RecordingWindow window;
    const HWND hwnd = RegisterWindow(&window, pump);
    auto snapshot = [&] {
        Dispatcher::HandlerLock lock(*pump);
        return std::make_pair(window.messages, window.threads);
    };

    std::promise<void> posted;
    auto behindPost = std::async(std::launch::async, [&] {
        EXPECT_TRUE(PostWindowMessage(hwnd, 1, 0, 0));
        posted.set_value();
        return SendWindowMessage(hwnd, 2, 40, 2);
    });
    posted.get_future().wait();
    EXPECT_EQ(behindPost.wait_for(50ms), std::future_status::timeout) << "it waits behind the post";
    EXPECT_TRUE(snapshot().first.empty());
    EXPECT_TRUE(pump->RunUntil([&] { return window.messages.size() == 2; }, 20s));
    EXPECT_EQ(behindPost.get(), 42);
    EXPECT_EQ(snapshot().first, (std::vector<UINT>{1, 2}));

    // Nothing waits: answered on the sender's thread, no pump running.
    std::thread::id sender;
    auto alone = std::async(std::launch::async, [&] {
        sender = std::this_thread::get_id();
        return SendWindowMessage(hwnd, 3, 1, 1);
    });
    EXPECT_EQ(alone.get(), 2);
    EXPECT_EQ(snapshot().second.back(), sender);

    // The owner holds the lock: the send waits for it, and a loop the owner
    // runs meanwhile (as a handler's nested loop would) answers it.
    {
        Dispatcher::HandlerLock lock(*pump);
        auto whileHeld = std::async(std::launch::async, [hwnd] { return SendWindowMessage(hwnd, 4, 5, 5); });
        EXPECT_EQ(whileHeld.wait_for(50ms), std::future_status::timeout);
        EXPECT_TRUE(window.messages.size() == 3);
        EXPECT_TRUE(pump->RunUntil([&] { return window.messages.size() == 4; }, 20s));
        EXPECT_EQ(whileHeld.get(), 10);
        EXPECT_EQ(window.threads.back(), std::this_thread::get_id());
    }
    UnregisterWindow(hwnd);
}

TEST(MonitorWindows, SendsAnswerZeroWhenTheWindowGoesOrShutdownBegins)
{
    auto pump = MonitorPump();
    RecordingWindow gone;
    const HWND goneHwnd = RegisterWindow(&gone, pump);
    UnregisterWindow(goneHwnd);
    EXPECT_EQ(std::async(std::launch::async, [=] { return SendWindowMessage(goneHwnd, 0x8082, 1, 1); }).get(), 0);
    EXPECT_TRUE(gone.messages.empty());

    RecordingWindow window;
    const HWND hwnd = RegisterWindow(&window, pump);
    BeginShutdown();
    EXPECT_EQ(std::async(std::launch::async, [=] { return SendWindowMessage(hwnd, 0x8082, 1, 1); }).get(), 0);
    EXPECT_EQ(SendWindowMessage(hwnd, 0x8082, 1, 1), 0);  // also from the owner thread
    ResetShutdownForTests();
    EXPECT_TRUE(window.messages.empty());

    // One send's handler runs (and waits); another waits for the lock. The
    // window goes: the waiting one is answered 0 at once, the running one
    // once its handler returns.
    struct Blocking : MessageTarget {
        std::promise<void> entered;
        std::shared_future<void> release;
        LRESULT OnMessage(UINT, WPARAM, LPARAM lParam) override
        {
            if (lParam == 1) {
                entered.set_value();
                release.wait();
            }
            return 7;
        }
    } blocking;
    std::promise<void> release;
    blocking.release = release.get_future().share();
    const HWND blockingHwnd = RegisterWindow(&blocking, pump);
    auto running = std::async(std::launch::async, [=] { return SendWindowMessage(blockingHwnd, 0x8083, 0, 1); });
    blocking.entered.get_future().wait();
    auto waiting = std::async(std::launch::async, [=] { return SendWindowMessage(blockingHwnd, 0x8083, 0, 2); });
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout) << "it waits for the running handler";
    UnregisterWindow(blockingHwnd);
    EXPECT_EQ(waiting.get(), 0);
    release.set_value();
    EXPECT_EQ(running.get(), 0);
    UnregisterWindow(hwnd);
}

// A handler that sends to a window of its own monitor (the result fill's stop
// check) calls it directly, on its own thread; once its window has gone, such
// a send answers 0.
TEST(MonitorWindows, AHandlersSendToItsOwnMonitorIsCalledDirectly)
{
    auto pump = MonitorPump();
    constexpr UINT kOuter = 0x8084, kInner = 0x8085, kClose = 0x8086;
    struct Nesting : MessageTarget {
        HWND self = 0, other = 0;
        std::vector<std::pair<UINT, std::thread::id>> calls;
        LRESULT innerAnswers = 0, afterClose = -1;
        bool existsInHandler = false, existsAfterClose = true;
        LRESULT OnMessage(UINT msg, WPARAM, LPARAM lParam) override
        {
            calls.emplace_back(msg, std::this_thread::get_id());
            if (msg == kOuter) {
                existsInHandler = IsWindow(self);
                innerAnswers = SendWindowMessage(self, kInner, 0, 1) + SendWindowMessage(other, kInner, 0, 10);
            }
            if (msg == kClose) {
                UnregisterWindow(self);
                existsAfterClose = IsWindow(self);
                afterClose = SendWindowMessage(self, kInner, 0, 1);
            }
            return lParam + 1;
        }
    } first, second;
    first.self = second.other = RegisterWindow(&first, pump);
    second.self = first.other = RegisterWindow(&second, pump);
    std::thread::id sender;
    auto outer = std::async(std::launch::async, [&] {
        sender = std::this_thread::get_id();
        return SendWindowMessage(first.self, kOuter, 0, 100);
    });
    EXPECT_EQ(outer.get(), 101);
    EXPECT_TRUE(first.existsInHandler);
    EXPECT_EQ(first.innerAnswers, 2 + 11);
    ASSERT_EQ(first.calls.size(), 2u);
    ASSERT_EQ(second.calls.size(), 1u);
    for (const auto& call : {first.calls[0], first.calls[1], second.calls[0]})
        EXPECT_EQ(call.second, sender);

    // A post runs on the owner thread; its handler's sends are direct too.
    EXPECT_TRUE(PostWindowMessage(first.self, kOuter, 0, 0));
    EXPECT_TRUE(pump->RunUntil([&] { return first.calls.size() == 4; }, 20s));
    EXPECT_EQ(first.calls.back(), std::make_pair(kInner, std::this_thread::get_id()));

    auto closing = std::async(std::launch::async, [&] { return SendWindowMessage(first.self, kClose, 0, 0); });
    EXPECT_EQ(closing.get(), 0);
    EXPECT_EQ(first.afterClose, 0);
    EXPECT_FALSE(first.existsAfterClose);
    EXPECT_EQ(first.calls.size(), 5u) << "no call after the window went";
    UnregisterWindow(second.self);
}

// A burst as the driver's result fill sends it: the sender never waits, and
// the owner, waiting for the end, is woken only by the end.
TEST(MonitorWindows, ABurstOfSendsMakesNoThreadWaitOrWakePerSend)
{
    constexpr int kSends = 2000;
    constexpr UINT kRow = 0x8087, kEnd = 0x8088;
    struct Filling : MessageTarget {
        int rows = 0;
        bool ended = false;
        LRESULT OnMessage(UINT msg, WPARAM, LPARAM) override
        {
            rows += msg == kRow;
            ended = ended || msg == kEnd;
            return 1;
        }
    } window;
    auto pump = MonitorPump();
    const HWND hwnd = RegisterWindow(&window, pump);
    WaitStats waits;
    std::thread sender([&] {
        const WaitStats before = WaitStatsOfThisThread();
        for (int i = 0; i < kSends; ++i)
            SendWindowMessage(hwnd, kRow, 0, 0);
        SendWindowMessage(hwnd, kEnd, 0, 0);
        const WaitStats after = WaitStatsOfThisThread();
        waits.spins = after.spins - before.spins;
        waits.yields = after.yields - before.yields;
        waits.blocks = after.blocks - before.blocks;
    });
    const std::thread::id owner = std::this_thread::get_id();
    int ownerLooks = 0;
    EXPECT_TRUE(pump->RunUntil(
        [&] {
            ownerLooks += std::this_thread::get_id() == owner;
            return window.ended;
        },
        60s));
    sender.join();
    EXPECT_EQ(window.rows, kSends);
    EXPECT_LE(waits.spins + waits.yields + waits.blocks, std::uint64_t{kSends / 100})
        << waits.spins << " spins, " << waits.yields << " yields, " << waits.blocks << " blocks";
    EXPECT_LE(ownerLooks, kSends / 100);
    UnregisterWindow(hwnd);
}
