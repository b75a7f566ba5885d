// A simple event loop for a thread without a GUI toolkit (tests, the scan
// driver): windows registered with it get their messages when the owning
// thread pumps (a monitor's sends: on the sender's thread, see
// Dispatcher::Sends).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/windows.h"

class EventPump : public Dispatcher {
public:
    explicit EventPump(Sends sends = Sends::OnOwnerThread) : Dispatcher(sends) {}

    void Dispatch(std::function<void()> call) override;
    // Runs every queued call and message; returns how many ran.
    int RunPending();
    // Runs calls and messages as they come until `done` is true (tested after
    // each one and on entry) or `timeout` passes; returns `done()`. A
    // monitor tests `done` under its handler lock, and a send that ran on
    // its sender's thread tests it there too: the owner thread is woken only
    // when it holds.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

protected:
    bool Wake() override;
    void HandledOnSender() override;

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_calls;
    bool m_messagesWaiting = false;
    // A sender found the innermost RunUntil's `done` true.
    bool m_doneByASend = false;
    // That `done`, while the owner waits in RunUntil; under the handler lock.
    const std::function<bool()>* m_ownerDone = nullptr;
};
