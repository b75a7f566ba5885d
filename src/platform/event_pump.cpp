#include "platform/event_pump.h"

void EventPump::Dispatch(std::function<void()> call)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_calls.push_back(std::move(call));
    }
    m_wake.notify_all();
}

int EventPump::RunPending()
{
    int ran = 0;
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_calls.empty())
                return ran;
            call = std::move(m_calls.front());
            m_calls.pop_front();
        }
        call();
        ++ran;
    }
}

bool EventPump::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done())
            return true;
        std::function<void()> call;
        {
            std::unique_lock<std::mutex> guard(m_lock);
            if (!m_wake.wait_until(guard, deadline, [&] { return !m_calls.empty(); }))
                return done();
            call = std::move(m_calls.front());
            m_calls.pop_front();
        }
        call();
    }
}
