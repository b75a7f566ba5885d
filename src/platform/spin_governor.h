// How a thread that waits for another one (a sender for its answer, a run of
// messages for the next message) waits before it blocks. Spinning pays only
// while the other thread runs meanwhile on a core of its own: never when this
// thread may use one core (its affinity mask, the process's control groups),
// and not for a while after a spin ran out unanswered (the other thread then
// had no core, or had other work). Handing the core over once (a yield) pays
// when the other thread waits on this core and answers at once; it is left
// for a while after a yield that did not get the answer, or kept this thread
// off its core long (other work ran there; the while then also lasts
// kCostsPerPause times what the yield cost). Each while doubles with each
// failure in a row and starts short again after a success.
#pragma once

#include <chrono>

class SpinGovernor {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kFirstPause{1};
    static constexpr std::chrono::milliseconds kLongestPause{128};
    // How long a count of usable cores is trusted (masks can change).
    static constexpr std::chrono::seconds kCoresFor{1};
    static constexpr int kCostsPerPause = 16;

    enum class Wait {
        Spin,   // poll for a while
        Yield,  // hand the core over once, then block
        Block,  // block at once
    };

    // `usableCores` counts the cores of the calling thread; `longYield` is
    // how long a yield may keep the thread off its core and still count as
    // a hand-over.
    SpinGovernor(int (*usableCores)(), Clock::duration longYield);

    Wait Decide(Clock::time_point now);
    // A spin ended without what it waited for, or with it.
    void SpinRanOut(Clock::time_point now) { m_spin.Failed(now, {}); }
    void SpinAnswered() { m_spin.Succeeded(); }
    // A yield that began at `start` returned at `end`, with or without what
    // the thread waited for.
    void Yielded(Clock::time_point start, Clock::time_point end, bool gotIt);

private:
    // When a way of waiting is tried again after it failed.
    struct Backoff {
        Clock::time_point quietUntil{};
        Clock::duration pause = kFirstPause;
        // A failure that cost `cost` rests at least kCostsPerPause times as long.
        void Failed(Clock::time_point now, Clock::duration cost);
        void Succeeded() { pause = kFirstPause; }
    };

    int (*m_usableCores)();
    Clock::duration m_longYield;
    int m_cores = 0;
    Clock::time_point m_coresAt{};
    Backoff m_spin, m_yield;
};
