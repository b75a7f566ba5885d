// Windows as message targets. A window is a handle in a process-wide registry;
// a message sent to it runs its handler on the thread that owns it, inside
// whatever event loop that thread runs, and the sender waits for the answer
// (or, for a window whose dispatcher is a monitor, on the sender's thread
// under the dispatcher's lock). A send to a window that is gone, or after
// shutdown began, answers 0 at once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/spin_governor.h"
#include "platform/win_types.h"

constexpr UINT WM_APP = 0x8000;
// Asks the window to show a message box: LPARAM points to the text (a
// NUL-terminated wchar_t string, valid during the send), WPARAM the style.
constexpr UINT WM_PLATFORM_MESSAGE_BOX = WM_APP + 0x200;
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;

class MessageTarget {
public:
    virtual ~MessageTarget() = default;
    virtual LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
};

struct QueuedMessage;

// Runs calls on the thread that owns a window (a GUI toolkit's event loop, a
// test's pump). Messages sent and posted to its windows wait in its queue, in
// the order they came, until the owner thread runs them with RunMessages.
class Dispatcher {
public:
    using Clock = std::chrono::steady_clock;

    // Where a message sent from another thread runs its handler.
    enum class Sends {
        // Queued for the owner thread; the sender waits for it. For windows
        // whose handlers must run on their own thread (a GUI toolkit's).
        OnOwnerThread,
        // A monitor: on the sender's thread, under the dispatcher's handler
        // lock, so that a send costs no thread switch. For an owner that
        // only waits while other threads send (a driver without a display).
        // Handlers still run one at a time and never beside the owner's own
        // work with them: the owner thread runs the posts under the lock and
        // holds it (HandlerLock) whenever it touches what the handlers touch.
        // A send queues for the owner thread as with OnOwnerThread
        // while messages for the dispatcher wait (messages keep their order)
        // or while the owner thread holds the lock (it may run a nested loop).
        // A handler run on a sender's thread must not wait for the owner
        // thread, which may be waiting for the lock.
        OnSenderThread,
    };

    explicit Dispatcher(Sends sends = Sends::OnOwnerThread) : m_sends(sends) {}
    virtual ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // Runs `call` on the owner thread. May be called from any thread.
    virtual void Dispatch(std::function<void()> call) = 0;

    // On the owner thread: runs the queued messages in order, then those that
    // come meanwhile, until the queue is empty (with `waitForMore`, until none
    // has come for a few microseconds), `stop` (when given) answers true after
    // a message, or `until` has passed. A handler may run a nested event loop
    // that calls it again. Returns how many messages were taken.
    int RunMessages(Clock::time_point until, bool waitForMore, const std::function<bool()>* stop = nullptr);

    Sends SendsRun() const { return m_sends; }

    // Holds a monitor's handler lock for its lifetime (nothing for an
    // OnOwnerThread dispatcher). Recursive; a handler holds it already.
    class HandlerLock {
    public:
        explicit HandlerLock(Dispatcher& dispatcher);
        ~HandlerLock();
        HandlerLock(const HandlerLock&) = delete;
        HandlerLock& operator=(const HandlerLock&) = delete;

    private:
        Dispatcher& m_dispatcher;
    };

protected:
    // A monitor's handler ran a send on the sender's thread: called there,
    // the handler lock still held, for an owner that may have to look now.
    virtual void HandledOnSender() {}

    // Messages wait and the owner thread is not looking for them, or a run
    // stopped for time: the owner thread is to call RunMessages soon. Called
    // from any thread with no lock held; once called it is not called again
    // until RunMessages has started, except by a sender whose message still
    // waits after a while. Answers false when the wake-up was dropped (the
    // next message then calls it again). The default dispatches a
    // RunMessages call.
    virtual bool Wake();

private:
    friend struct WindowRegistry;
    friend LRESULT SendWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    QueuedMessage* m_head = nullptr;
    QueuedMessage* m_tail = nullptr;
    // How many messages wait; read without the lock by a run that waits for more.
    std::atomic<int> m_queued{0};
    // Runs between two messages: they take new messages without a wake-up.
    int m_looking = 0;
    bool m_wakeOutstanding = false;
    // The processors the owner thread ran its messages on and the last
    // sender queued from: a thread does not spin for one on its own processor.
    std::atomic<int> m_ownerCpu{-1};
    std::atomic<int> m_senderCpu{-1};
    // Whether a run spins for the next message; while it does not, when the
    // last run ended without one and when a message came next.
    SpinPayoff m_nextPayoff;
    Clock::time_point m_ranDryAt{}, m_firstQueuedAt{};

    const Sends m_sends;
    // A monitor's handler lock, guarded by the registry's lock: the thread
    // that holds it, how often, and the threads that wait for it.
    std::thread::id m_handlerHolder{};
    int m_handlerDepth = 0;
    int m_handlerWaiters = 0;
    std::condition_variable m_handlerFree;
};

// Registers a window owned by the calling thread; its messages run through `dispatcher`.
HWND RegisterWindow(MessageTarget* target, std::shared_ptr<Dispatcher> dispatcher);
// Removes the window; sends that wait for it answer 0.
void UnregisterWindow(HWND hwnd);
bool IsWindow(HWND hwnd);
// Runs the handler on the owner thread (a monitor's: see Dispatcher::Sends) and
// returns its answer; 0 when the window is gone or goes away meanwhile, or
// shutdown has begun. From the owner thread itself, and from a handler to a
// window of its own monitor, the handler is called directly.
LRESULT SendWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Queues the message for the owner thread; false when the window is gone.
bool PostWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// From now on every send answers 0 at once and waiting sends are released.
void BeginShutdown();
bool IsShuttingDown();
// Undoes BeginShutdown, for tests that run several lifetimes in one process.
void ResetShutdownForTests();

// How the calling thread waited so far, as a sender for its answers and as an
// owner for the next message of a run (for tests and measurements; WaitStats
// is in spin_governor.h, beside the spin that counts into it).
WaitStats WaitStatsOfThisThread();

// Sends WM_PLATFORM_MESSAGE_BOX to the window.
LRESULT MessageBoxToWindow(HWND hwnd, const std::wstring& text, UINT style);
