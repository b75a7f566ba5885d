/*
 * Runs a FIFO message queue, guarded by m_lock, whose consumer Loop runs either on a thread it
 * owns (Start) or on the caller's thread (RunOnCurrentThread). PostQuit queues a quit marker
 * behind any messages already posted and refuses later posts. m_running is true while Loop runs.
 */
#include "platform/message_thread.h"

MessageThread::~MessageThread()
{
    // A derived class must have ended the loop; this only avoids std::terminate.
    if (m_thread.joinable()) {
        // PostQuit does nothing if the quit marker was already posted.
        PostQuit();
        m_thread.join();
    }
}

void MessageThread::Start()
{
    m_thread = std::thread([this] { Loop(); });
}

void MessageThread::RunOnCurrentThread()
{
    Loop();
}

bool MessageThread::PostThreadMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Once the quit marker is queued, posts are refused, so nothing can land behind it.
        if (m_quitPosted)
            return false;
        m_queue.push_back(Message{msg, wParam, lParam, false});
    }
    m_wake.notify_one();
    return true;
}

void MessageThread::PostQuit()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_quitPosted)
            return;
        m_quitPosted = true;
        m_queue.push_back(Message{0, 0, 0, true});
    }
    m_wake.notify_one();
}

void MessageThread::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool MessageThread::IsRunning() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_running;
}

void MessageThread::Loop()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_running = true;
    }
    for (;;) {
        Message message;
        {
            std::unique_lock<std::mutex> guard(m_lock);
            // The predicate covers spurious wakeups and messages posted before the wait began.
            m_wake.wait(guard, [&] { return !m_queue.empty(); });
            message = m_queue.front();
            m_queue.pop_front();
        }
        // Because the queue is FIFO, every message posted before the marker has already been
        // handled by this point.
        if (message.quit)
            break;
        OnThreadMessage(message.msg, message.wParam, message.lParam);
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_running = false;
}
