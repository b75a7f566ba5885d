// Whether a thread that waits for another one (a sender for its answer, a
// run of messages for the next message) may spin for it before it blocks.
// A spin pays only while the other thread runs meanwhile on a core of its
// own: never when this thread may use one core (its affinity mask, the
// process's control groups). It then hands its core over once instead.
#pragma once

#include <chrono>

class SpinGovernor {
public:
    using Clock = std::chrono::steady_clock;
    // How long a count of usable cores is trusted (masks can change).
    static constexpr std::chrono::seconds kCoresFor{1};

    enum class Wait {
        Spin,   // poll for a while
        Yield,  // hand the core over once, then block
    };

    // `usableCores` counts the cores of the calling thread.
    explicit SpinGovernor(int (*usableCores)()) : m_usableCores(usableCores) {}

    Wait Decide(Clock::time_point now);

private:
    int (*m_usableCores)();
    int m_cores = 0;
    Clock::time_point m_coresAt{};
};
