/*
 * Tests MessageThread through Recorder, which records msg + wParam + lParam for each message and
 * the thread that handled it. A mutex guards the records, because the test thread reads them while
 * the loop writes them. The tests check that messages run in posting order, that posts are refused
 * after quit, that posts from several threads all arrive, and that the loop can run on the calling
 * thread.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "platform/message_thread.h"

namespace {

class Recorder : public MessageThread {
public:
    ~Recorder() override
    {
        // A test that stops on a failed ASSERT still ends and joins the loop here, before the
        // members the handler writes are destroyed.
        PostQuit();
        Join();
    }
    std::vector<UINT> Seen()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_seen;
    }
    std::thread::id Thread()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_thread;
    }

protected:
    void OnThreadMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The sum lets one number check all three arguments: message 1 with 2 and 3 records 6.
        m_seen.push_back(msg + static_cast<UINT>(wParam) + static_cast<UINT>(lParam));
        m_thread = std::this_thread::get_id();
    }

private:
    std::mutex m_lock;
    std::vector<UINT> m_seen;
    std::thread::id m_thread;
};

}  // namespace

TEST(MessageThread, RunsMessagesInOrderUntilQuit)
{
    Recorder thread;
    thread.Start();
    for (UINT m = 0; m < 500; ++m)
        EXPECT_TRUE(thread.PostThreadMessage(m, 0, 0));
    thread.PostQuit();
    EXPECT_FALSE(thread.PostThreadMessage(1000, 0, 0));  // after quit: refused
    thread.Join();
    EXPECT_FALSE(thread.IsRunning());
    std::vector<UINT> seen = thread.Seen();
    ASSERT_EQ(seen.size(), 500u);
    for (UINT m = 0; m < 500; ++m)
        EXPECT_EQ(seen[m], m);
    EXPECT_NE(thread.Thread(), std::this_thread::get_id());
}

TEST(MessageThread, PostsFromSeveralThreadsAllArrive)
{
    Recorder thread;
    thread.Start();
    std::vector<std::thread> posters;
    for (int p = 0; p < 4; ++p)
        posters.emplace_back([&thread] {
            for (int i = 0; i < 1000; ++i)
                thread.PostThreadMessage(1, 0, 0);
        });
    for (auto& t : posters)
        t.join();
    thread.PostQuit();
    thread.Join();
    // 4 posters × 1000 posts = 4000, so no post from any thread was lost.
    EXPECT_EQ(thread.Seen().size(), 4000u);
}

TEST(MessageThread, LoopOnTheCallingThread)
{
    Recorder thread;
    // Posted before any loop runs, it is held until RunOnCurrentThread picks it up.
    thread.PostThreadMessage(1, 2, 3);  // queued before the loop runs
    std::thread quitter([&thread] { thread.PostQuit(); });
    thread.RunOnCurrentThread();
    quitter.join();
    EXPECT_EQ(thread.Seen(), std::vector<UINT>{6});
    // The handler ran on the test's own thread, the one that called RunOnCurrentThread.
    EXPECT_EQ(thread.Thread(), std::this_thread::get_id());
    EXPECT_FALSE(thread.IsRunning());
}
