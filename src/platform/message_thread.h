// A thread with a message queue: messages posted to it run its handler one
// after another, in the order posted, until it is told to quit.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/win_types.h"

class MessageThread {
public:
    MessageThread() = default;
    virtual ~MessageThread();
    MessageThread(const MessageThread&) = delete;
    MessageThread& operator=(const MessageThread&) = delete;

    // Starts the loop on a new thread (a thread created suspended, then resumed).
    void Start();
    // Runs the loop on the calling thread until PostQuit.
    void RunOnCurrentThread();
    // Queues a message; false once the loop has been told to quit.
    bool PostThreadMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    // Ends the loop after the messages queued before it.
    void PostQuit();
    // Waits for the thread started by Start to end.
    void Join();
    bool IsRunning() const;

protected:
    virtual void OnThreadMessage(UINT msg, WPARAM wParam, LPARAM lParam) = 0;

private:
    struct Message {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
        bool quit;
    };
    void Loop();

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Message> m_queue;
    bool m_quitPosted = false;
    bool m_running = false;
    std::thread m_thread;
};
