// Whether a thread that waits for another one (a sender for its answer, a
// run of messages for the next message) may spin for it before it blocks.
// A spin pays only while the other thread runs meanwhile on a processor of
// its own: never when this thread may use one core (its affinity mask, the
// process's control groups), nor while the other thread sits on this one's
// processor; the waiting thread then hands its processor over once instead.
// And a spin that ran out unanswered (the other thread had no processor, or
// other work) is not tried again until a wait shows it would have paid.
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

// One kind of wait's memory of its spins: after a spin ran out, the waits
// block at once, until one is answered within the spin's limit after all
// (spinning would have caught it; a burst has begun again).
class SpinPayoff {
public:
    bool Spins() const { return m_spins; }
    void RanOut() { m_spins = false; }
    // A wait that did not spin took `took` to be answered.
    void Waited(SpinGovernor::Clock::duration took, SpinGovernor::Clock::duration limit)
    {
        if (took <= limit)
            m_spins = true;
    }

private:
    bool m_spins = true;
};
