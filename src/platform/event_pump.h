// A simple event loop for a thread without a GUI toolkit (tests, the scan
// driver): windows registered with it get their messages when the owning
// thread pumps.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/windows.h"

class EventPump : public Dispatcher {
public:
    void Dispatch(std::function<void()> call) override;
    // Runs every queued call and message; returns how many ran.
    int RunPending();
    // Runs calls and messages as they come until `done` is true (tested after
    // each one and on entry) or `timeout` passes; returns `done()`.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

protected:
    bool Wake() override;

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_calls;
    bool m_messagesWaiting = false;
};
