// Whether a thread that waits for another one (a sender for its answer, a
// run of messages for the next message) may spin for it rather than block.
// A spin pays only while the other thread runs meanwhile on a core of its
// own: never when this thread may use one core (its affinity mask, the
// process's control groups), and not for a while after a spin ran out
// unanswered (the other thread then had no core, or had other work): the
// while doubles with each spin that runs out and starts short again after
// one that was answered.
#pragma once

#include <chrono>

class SpinGovernor {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kFirstPause{1};
    static constexpr std::chrono::milliseconds kLongestPause{128};
    // How long a count of usable cores is trusted (masks can change).
    static constexpr std::chrono::seconds kCoresFor{1};

    enum class Wait {
        Spin,   // poll for a while
        Yield,  // one usable core: hand it to the other thread once, then block
        Block,  // block at once
    };

    // `usableCores` counts the cores of the calling thread.
    explicit SpinGovernor(int (*usableCores)());

    Wait Decide(Clock::time_point now);
    // A spin ended without what it waited for.
    void RanOut(Clock::time_point now);
    // A spin ended with what it waited for.
    void Answered();

private:
    int (*m_usableCores)();
    int m_cores = 0;
    Clock::time_point m_coresAt{};
    Clock::time_point m_quietUntil{};
    Clock::duration m_pause = kFirstPause;
};
