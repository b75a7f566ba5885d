/*
 * Decide recounts usable cores on first use or once the count is kCoresFor old, and spins only
 * with two or more.
 */
#include "platform/spin_governor.h"

#include <sched.h>

SpinGovernor::Wait SpinGovernor::Decide(Clock::time_point now)
{
    if (m_cores == 0 || now - m_coresAt >= kCoresFor) {
        m_cores = m_usableCores();
        m_coresAt = now;
    }
    return m_cores >= 2 ? Wait::Spin : Wait::Yield;
}

int CurrentCpu()
{
    return sched_getcpu();
}
