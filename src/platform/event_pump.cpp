/*
 * Runs two kinds of pending work on the owner thread: the queue of calls from Dispatch, and the
 * single flag that Wake sets. RunPending and RunUntil take that work under m_lock, always taking
 * waiting messages before the next call, and they run each item after releasing the lock. When
 * sends run on the sender thread, RunUntil publishes its `done` through m_ownerDone.
 * HandledOnSender then tests it on the sender's side and sets m_doneByASend to wake the waiting
 * owner.
 */
#include "platform/event_pump.h"

#include <optional>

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
        // Wake sets a flag instead of queueing, so several wakes before a pump lead to a single
        // RunMessages pass.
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
                // The flag is cleared before RunMessages runs, so a Wake during that pass sets it
                // again and the loop comes back for another pass.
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
    const bool monitor = SendsRun() == Sends::OnSenderThread;
    // This wraps `done` so that it is tested while holding the handler lock.
    const std::function<bool()> lockedDone = [&] {
        HandlerLock lock(*this);
        return done();
    };
    // Senders test `done` after their handlers while this loop runs.
    struct OwnerDone {
        EventPump& pump;
        const std::function<bool()>* outer = nullptr;
        // OwnerDone saves the outer m_ownerDone and restores it on destruction, so nested RunUntil
        // calls stack and senders see only the innermost `done`.
        OwnerDone(EventPump& p, const std::function<bool()>* done) : pump(p)
        {
            HandlerLock lock(pump);
            outer = pump.m_ownerDone;
            pump.m_ownerDone = done;
        }
        ~OwnerDone()
        {
            HandlerLock lock(pump);
            pump.m_ownerDone = outer;
        }
    };
    std::optional<OwnerDone> ownerDone;
    if (monitor)
        ownerDone.emplace(*this, &done);
    const std::function<bool()>& isDone = monitor ? lockedDone : done;
    for (;;) {
        if (isDone())
            return true;
        std::function<void()> call;
        bool messages = false;
        {
            std::unique_lock<std::mutex> guard(m_lock);
            // m_doneByASend is part of the predicate, so a sender that found `done` true wakes
            // this thread even when nothing is queued.
            if (!m_wake.wait_until(guard, deadline,
                                   [&] { return m_messagesWaiting || !m_calls.empty() || m_doneByASend; })) {
                // m_lock is released before the final test, because isDone may take the handler
                // lock.
                guard.unlock();
                return isDone();
            }
            // The flag is consumed here; the top of the loop tests isDone again anyway.
            m_doneByASend = false;
            if (m_messagesWaiting) {
                m_messagesWaiting = false;
                messages = true;
            } else if (!m_calls.empty()) {
                call = std::move(m_calls.front());
                m_calls.pop_front();
            }
        }
        if (call)
            call();
        else if (messages)
            RunMessages(deadline, !monitor, &isDone);
    }
}

void EventPump::HandledOnSender()
{
    // Nothing is woken when no RunUntil is waiting or when its `done` is still false.
    if (!m_ownerDone || !(*m_ownerDone)())
        return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_doneByASend = true;
    }
    m_wake.notify_one();
}
