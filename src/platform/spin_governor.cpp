#include "platform/spin_governor.h"

#include <algorithm>

SpinGovernor::SpinGovernor(int (*usableCores)(), Clock::duration longYield)
    : m_usableCores(usableCores), m_longYield(longYield)
{
}

SpinGovernor::Wait SpinGovernor::Decide(Clock::time_point now)
{
    if (m_cores == 0 || now - m_coresAt >= kCoresFor) {
        m_cores = m_usableCores();
        m_coresAt = now;
    }
    if (m_cores >= 2 && now >= m_spin.quietUntil)
        return Wait::Spin;
    return now >= m_yield.quietUntil ? Wait::Yield : Wait::Block;
}

void SpinGovernor::Yielded(Clock::time_point start, Clock::time_point end, bool gotIt)
{
    const Clock::duration took = end - start;
    if (took > m_longYield)
        m_yield.Failed(end, took);  // other work had the core: rest long enough to make up for it
    else if (!gotIt)
        m_yield.Failed(end, {});
    else
        m_yield.Succeeded();
}

void SpinGovernor::Backoff::Failed(Clock::time_point now, Clock::duration cost)
{
    pause = std::max<Clock::duration>(pause, kCostsPerPause * cost);
    quietUntil = now + std::min<Clock::duration>(pause, kLongestPause);
    pause = std::min<Clock::duration>(pause * 2, kLongestPause);
}
