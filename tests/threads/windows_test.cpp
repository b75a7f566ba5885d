#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/event_pump.h"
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
    dispatcher->WaitForCalls(3);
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

TEST(EventPump, RunUntilTimesOutWhenNothingComes)
{
    EventPump pump;
    EXPECT_FALSE(pump.RunUntil([] { return false; }, 20ms));
    EXPECT_TRUE(pump.RunUntil([] { return true; }, 0ms));
}
