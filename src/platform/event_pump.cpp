#include "platform/event_pump.h"

void EventPump::Dispatch(std::function<void()> call)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_calls.push_back(std::move(call));
    }
    m_wake.notify_one();
}

bool EventPump::Wake()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_messagesWaiting = true;
    }
    m_wake.notify_one();
    return true;
}

int EventPump::RunPending()
{
    int ran = 0;
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_messagesWaiting) {
                m_messagesWaiting = false;
            } else if (!m_calls.empty()) {
                call = std::move(m_calls.front());
                m_calls.pop_front();
            } else {
                return ran;
            }
        }
        if (call) {
            call();
            ++ran;
        } else {
            ran += RunMessages(Clock::time_point::max(), false);
        }
    }
}

bool EventPump::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (done())
            return true;
        std::function<void()> call;
        {
            std::unique_lock<std::mutex> guard(m_lock);
            if (!m_wake.wait_until(guard, deadline, [&] { return m_messagesWaiting || !m_calls.empty(); }))
                return done();
            if (m_messagesWaiting) {
                m_messagesWaiting = false;
            } else {
                call = std::move(m_calls.front());
                m_calls.pop_front();
            }
        }
        if (call)
            call();
        else
            RunMessages(deadline, true, &done);
    }
}
