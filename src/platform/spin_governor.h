// Whether a thread that waits for another one (a sender for its answer, a
// run of messages for the next message) may spin for it before it blocks.
// A spin pays only while the other thread runs meanwhile on a processor of
// its own: never when this thread may use one core (its affinity mask, the
// process's control groups), nor while the other thread sits on this one's
// processor; the waiting thread then hands its processor over once instead.
// And a spin that ran out unanswered (the other thread had no processor, or
// other work) is not tried again until a wait shows it would have paid.
// SpinFor, the spin itself, follows that policy.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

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

// How a thread waited: its spins, and its blocks, which its caller counts.
struct WaitStats {
    std::uint64_t spins = 0;   // waits that spun
    std::uint64_t polls = 0;   // times a spin looked
    std::uint64_t ranOut = 0;  // spins that ended unanswered
    std::uint64_t yields = 0;  // waits that handed the only usable core over once
    std::uint64_t blocks = 0;  // sends that blocked: for their answer, for a monitor's lock
};

// How a wait spun: not at all, until answered, or until it ran out.
enum class Spun { No, Answered, RanOut };

// The processor the calling thread runs on.
int CurrentCpu();

// Tells the processor that this is a spin (it eases off the other hardware
// thread of its core).
inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Polls `ready` for at most `limit` (never past `until`) when `spin` and the
// thread's `governor` let it, counting into `stats`; answers ready(). A
// thread that may use one core, or that finds the other thread on its own
// processor (`otherHere`: it cannot run while this one spins), hands its
// processor over once instead (yielding while spinning would hand it to other
// work for a whole time slice).
template <class Ready, class OtherHere>
bool SpinFor(SpinGovernor& governor, WaitStats& stats, Ready ready, std::chrono::microseconds limit,
             SpinGovernor::Clock::time_point until, bool spin, OtherHere otherHere, Spun& spun)
{
    spun = Spun::No;
    if (ready())
        return true;
    const auto start = SpinGovernor::Clock::now();
    auto handOver = [&] {
        ++stats.yields;
        std::this_thread::yield();
        return ready();
    };
    if (governor.Decide(start) == SpinGovernor::Wait::Yield || otherHere())
        return handOver();
    if (!spin)
        return false;
    ++stats.spins;
    const auto end = std::min(start + limit, until);
    for (unsigned i = 1;; ++i) {
        if (ready()) {
            stats.polls += i;
            spun = Spun::Answered;
            return true;
        }
        CpuRelax();
        if (i % 32 == 0) {
            if (otherHere()) {
                stats.polls += i;
                return handOver();
            }
            if (SpinGovernor::Clock::now() >= end) {
                stats.polls += i;
                if (ready()) {
                    spun = Spun::Answered;
                    return true;
                }
                // Cut short by `until`, it did not run out.
                if (end == start + limit) {
                    ++stats.ranOut;
                    spun = Spun::RanOut;
                }
                return false;
            }
        }
    }
}
