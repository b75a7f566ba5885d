#include "platform/spin_governor.h"

#include <algorithm>

SpinGovernor::SpinGovernor(int (*usableCores)()) : m_usableCores(usableCores) {}

SpinGovernor::Wait SpinGovernor::Decide(Clock::time_point now)
{
    if (m_cores == 0 || now - m_coresAt >= kCoresFor) {
        m_cores = m_usableCores();
        m_coresAt = now;
    }
    if (m_cores < 2)
        return Wait::Yield;
    return now < m_quietUntil ? Wait::Block : Wait::Spin;
}

void SpinGovernor::RanOut(Clock::time_point now)
{
    m_quietUntil = now + m_pause;
    m_pause = std::min<Clock::duration>(m_pause * 2, kLongestPause);
}

void SpinGovernor::Answered() { m_pause = kFirstPause; }
