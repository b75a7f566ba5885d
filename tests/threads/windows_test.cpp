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
    const PingResult r = PingOn({cpus[0], cpus[1]}, 300);
    EXPECT_EQ(r.right, 300);
    EXPECT_GT(r.sender.spins, 0u);
}

TEST(EventPump, RunUntilTimesOutWhenNothingComes)
{
    EventPump pump;
    EXPECT_FALSE(pump.RunUntil([] { return false; }, 20ms));
    EXPECT_TRUE(pump.RunUntil([] { return true; }, 0ms));
}
