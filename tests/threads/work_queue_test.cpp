/*
 * Tests a queue that several threads push into and one thread pops from. The tests cover the empty
 * case, Count, Clear, and destruction with items still queued. They also check that items from
 * each producer keep their order while four producers push at once. Finally they check that pushes
 * racing pops on a queue kept empty lose nothing and reorder nothing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/work_queue.h"

TEST(WorkQueue, EmptyPushPopClear)
{
    CTMultiThreadSingleQueue<std::wstring> queue;
    std::wstring out = L"untouched";
    // A failed Pop must leave its output untouched, so callers can rely on the old value when it
    // returns false.
    EXPECT_FALSE(queue.Pop(out));
    EXPECT_EQ(out, L"untouched");
    EXPECT_TRUE(queue.Push(L"one"));
    EXPECT_EQ(queue.Count(), 1);
    EXPECT_TRUE(queue.Pop(out));
    EXPECT_EQ(out, L"one");
    EXPECT_FALSE(queue.Pop(out));
    EXPECT_EQ(queue.Count(), 0);

    // Clear on an already empty queue must be harmless before it is tried on three items.
    queue.Clear();
    for (const wchar_t* t : {L"a", L"b", L"c"})
        queue.Push(t);
    EXPECT_EQ(queue.Count(), 3);
    queue.Clear();
    EXPECT_EQ(queue.Count(), 0);
    EXPECT_FALSE(queue.Pop(out));

    // Destroyed with items left: the nodes are freed (the leak checker watches).
    auto left = std::make_unique<CTMultiThreadSingleQueue<std::wstring>>();
    left->Push(std::wstring(100, L'x'));
    left->Push(L"y");
}

TEST(WorkQueue, FifoPerProducerUnderSeveralProducersAndAConsumer)
{
    constexpr int kProducers = 4;
    constexpr int kItems = 20000;
    CTMultiThreadSingleQueue<std::pair<int, int>> queue;
    std::atomic<int> finished{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kItems; ++i)
                queue.Push({p, i});
            finished.fetch_add(1);
        });
    }
    // next[p] is the index expected next from producer p; every producer's items start at 0.
    std::vector<int> next(kProducers, 0);
    int received = 0;
    bool inOrder = true;
    std::pair<int, int> item;
    for (;;) {
        // The flag is read before draining. Otherwise a producer could push and finish between an
        // empty Pop and the load, and the loop would break with items unread.
        bool allDone = finished.load() == kProducers;
        while (queue.Pop(item)) {
            // Producers interleave freely, but each one's own sequence must arrive in order. For
            // example, producer 2 sending 0, 1, 2 and arriving as 0, 2 fails because next[2] is 1.
            inOrder = inOrder && item.second == next[item.first];
            next[item.first] = item.second + 1;
            ++received;
        }
        if (allDone)
            break;
        std::this_thread::yield();
    }
    for (auto& t : producers)
        t.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(received, kProducers * kItems);
    EXPECT_EQ(queue.Count(), 0);
}

TEST(WorkQueue, PushAndPopRaceOnAnEmptyQueueLosesNothing)
{
    constexpr int kItems = 50000;
    CTMultiThreadSingleQueue<std::wstring> queue;
    std::thread producer([&] {
        for (int i = 0; i < kItems; ++i) {
            queue.Push(std::to_wstring(i));
            // Wait for the consumer to empty the queue, so every push meets an empty queue.
            while (queue.Count() != 0)
                std::this_thread::yield();
        }
    });
    int expected = 0;
    int wrong = 0;
    std::wstring item;
    // The consumer spins without yielding. Item i must read as the decimal text of i, so a lost or
    // repeated node shows up as a mismatch or a hang.
    while (expected < kItems) {
        if (queue.Pop(item)) {
            wrong += item != std::to_wstring(expected);
            ++expected;
        }
    }
    producer.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_FALSE(queue.Pop(item));
}
