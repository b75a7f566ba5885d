#include "platform/windows.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/spin_governor.h"
#include "platform/usable_cores.h"

// A message waiting in a dispatcher's queue. A post's is allocated for it and
// freed once run; a send's belongs to the sending thread's SendSlot.
struct QueuedMessage {
    QueuedMessage* next = nullptr;
    HWND hwnd = 0;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    struct SendSlot* send = nullptr;  // null for a post
};

namespace {

enum SendState : int { kIdle, kQueued, kRunning, kAnswered, kReleased };

}  // namespace

// The one send a thread can have waiting at a time, made once per thread and
// reused, so a send allocates nothing. It lives on while the owner thread runs
// its handler, even when the sender was released and its thread has ended.
struct SendSlot {
    QueuedMessage message;
    std::atomic<int> state{kIdle};
    LRESULT result = 0;
    // Counts the sends made through this slot, so that a handler that ends
    // after its send was released cannot answer the thread's next send.
    std::uint64_t serial = 0;
    // When the owner answered, asked for by a sender that did not spin.
    bool timeAnswer = false;
    std::chrono::steady_clock::time_point answeredAt{};
    // The sending thread and each owner thread running its handler hold one.
    int holders = 1;
    std::condition_variable answered;
};

struct WindowRecord {
    MessageTarget* target;
    std::shared_ptr<Dispatcher> dispatcher;
    std::thread::id owner;
};

namespace {

// The monitor's window whose handler runs on this thread now (the innermost),
// and the registry's removals when it began.
struct HereSend {
    HWND hwnd = 0;
    MessageTarget* target = nullptr;
    std::uint64_t removals = 0;
};
thread_local HereSend t_here;
thread_local WaitStats t_waitStats;

}  // namespace

struct WindowRegistry {
    std::mutex lock;
    std::map<HWND, WindowRecord> windows;
    // Sends whose handler runs now, innermost last (nested loops run more).
    std::vector<SendSlot*> running;
    HWND next = 1;
    bool shuttingDown = false;
    // Counts the windows removed and the shutdowns begun: a monitor's
    // handler that runs on its sender's thread sends to its own window again
    // without a look at the registry while this stays the same.
    std::atomic<std::uint64_t> removals{0};

    WindowRegistry() { running.reserve(64); }

    // Never destroyed: threads that end after main still give back their slots.
    static WindowRegistry& Get()
    {
        static WindowRegistry* registry = new WindowRegistry;
        return *registry;
    }

    static void Push(Dispatcher& d, QueuedMessage* message)
    {
        if (!d.m_head && !d.m_nextPayoff.Spins())
            d.m_firstQueuedAt = Dispatcher::Clock::now();
        message->next = nullptr;
        if (d.m_tail)
            d.m_tail->next = message;
        else
            d.m_head = message;
        d.m_tail = message;
        d.m_queued.fetch_add(1, std::memory_order_release);
    }

    static QueuedMessage* Pop(Dispatcher& d)
    {
        QueuedMessage* message = d.m_head;
        if (!message)
            return nullptr;
        d.m_head = message->next;
        if (!d.m_head)
            d.m_tail = nullptr;
        d.m_queued.fetch_sub(1, std::memory_order_relaxed);
        return message;
    }

    // Whether a wake-up is due: messages wait, no run looks for them and
    // none has been asked for. Marks it asked for.
    static bool TakeWake(Dispatcher& d)
    {
        if (!d.m_head || d.m_looking > 0 || d.m_wakeOutstanding)
            return false;
        d.m_wakeOutstanding = true;
        return true;
    }

    // Calls the dispatcher's Wake, without the lock held.
    void Wake(Dispatcher& d, std::unique_lock<std::mutex>& guard)
    {
        guard.unlock();
        const bool woken = d.Wake();
        guard.lock();
        if (!woken)
            d.m_wakeOutstanding = false;
    }

    // `evenIfLooking`: a run that looks for messages may still end for time
    // and leave the message to a wake-up that never comes.
    void WakeAgain(HWND hwnd, std::unique_lock<std::mutex>& guard, bool evenIfLooking)
    {
        auto it = windows.find(hwnd);
        if (it == windows.end() || (!evenIfLooking && it->second.dispatcher->m_looking > 0))
            return;
        std::shared_ptr<Dispatcher> keep = it->second.dispatcher;  // should the window go meanwhile
        keep->m_wakeOutstanding = true;
        Wake(*keep, guard);
    }

    static void Release(SendSlot* slot)
    {
        slot->state.store(kReleased, std::memory_order_release);
        slot->answered.notify_one();
    }

    // Answers 0 to the sends queued for `hwnd` (every window's when 0) and to
    // those whose handler runs; their queue entries are removed.
    void ReleaseSends(Dispatcher& d, HWND hwnd)
    {
        QueuedMessage* kept = nullptr;
        QueuedMessage* keptTail = nullptr;
        int count = 0;
        for (QueuedMessage* m = d.m_head; m;) {
            QueuedMessage* next = m->next;
            if (m->send && (hwnd == 0 || m->hwnd == hwnd)) {
                Release(m->send);
            } else {
                m->next = nullptr;
                (keptTail ? keptTail->next : kept) = m;
                keptTail = m;
                ++count;
            }
            m = next;
        }
        d.m_head = kept;
        d.m_tail = keptTail;
        d.m_queued.store(count, std::memory_order_relaxed);
    }

    void ReleaseRunning(HWND hwnd)
    {
        for (SendSlot* slot : running)
            if ((hwnd == 0 || slot->message.hwnd == hwnd) && slot->state.load() == kRunning)
                Release(slot);
    }

    void DropHolder(SendSlot* slot)
    {
        if (--slot->holders == 0)
            delete slot;
    }

    // A monitor's handler lock for the calling thread, on its own dispatcher's
    // behalf (its loop, its HandlerLock): waits while a sender's handler runs.
    static void TakeHandlers(Dispatcher& d, std::unique_lock<std::mutex>& guard)
    {
        const std::thread::id me = std::this_thread::get_id();
        if (d.m_handlerDepth > 0 && d.m_handlerHolder != me) {
            ++d.m_handlerWaiters;
            d.m_handlerFree.wait(guard, [&] { return d.m_handlerDepth == 0; });
            --d.m_handlerWaiters;
        }
        d.m_handlerHolder = me;
        ++d.m_handlerDepth;
    }

    static void ReleaseHandlers(Dispatcher& d)
    {
        if (--d.m_handlerDepth > 0)
            return;
        d.m_handlerHolder = std::thread::id();
        if (d.m_handlerWaiters > 0)
            d.m_handlerFree.notify_all();
    }

    enum class Turn {
        Gone,    // the window went, or shutdown began: answer 0
        Queue,   // queue the send for the owner thread
        Here,    // run the handler now, the lock taken for it
        Nested,  // run it now: this thread held the lock already
    };

    // Where a send from this thread to `hwnd`, a monitor's window, runs. A
    // sender's handler that runs meanwhile is waited for; messages that wait
    // for the owner thread, or the owner thread holding the lock, send this
    // one to the queue too.
    Turn TakeHandlersToSend(HWND hwnd, std::unique_lock<std::mutex>& guard)
    {
        const std::thread::id me = std::this_thread::get_id();
        for (;;) {
            if (shuttingDown)
                return Turn::Gone;
            auto it = windows.find(hwnd);
            if (it == windows.end())
                return Turn::Gone;
            Dispatcher& d = *it->second.dispatcher;
            const std::thread::id owner = it->second.owner;
            if (d.m_handlerDepth > 0 && d.m_handlerHolder == me) {
                ++d.m_handlerDepth;
                return Turn::Nested;
            }
            if (d.m_handlerDepth == 0 && (owner == me || !d.m_head)) {
                d.m_handlerHolder = me;
                d.m_handlerDepth = 1;
                return Turn::Here;
            }
            if (owner != me && (d.m_head || d.m_handlerHolder == owner))
                return Turn::Queue;
            std::shared_ptr<Dispatcher> keep = it->second.dispatcher;  // should the window go meanwhile
            ++t_waitStats.blocks;
            ++d.m_handlerWaiters;
            d.m_handlerFree.wait(guard);
            --d.m_handlerWaiters;
        }
    }

    // A send to a monitor's window run on this thread, its handler lock held
    // (`took`: taken for this send). Answered 0 when the window went or shutdown
    // began meanwhile, as a send that waited for the owner thread would be.
    LRESULT RunHere(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, std::unique_lock<std::mutex>& guard, bool took)
    {
        const WindowRecord& record = windows.at(hwnd);
        MessageTarget* target = record.target;
        const std::shared_ptr<Dispatcher> dispatcher = record.dispatcher;
        const bool fromOwner = record.owner == std::this_thread::get_id();
        const HereSend outer = t_here;
        t_here = HereSend{hwnd, target, removals.load(std::memory_order_relaxed)};
        guard.unlock();
        LRESULT result = 0;
        try {
            result = target->OnMessage(msg, wParam, lParam);
            if (took && !fromOwner)
                dispatcher->HandledOnSender();
        } catch (...) {
            t_here = outer;
            guard.lock();
            WindowRegistry::ReleaseHandlers(*dispatcher);
            throw;
        }
        t_here = outer;
        guard.lock();
        WindowRegistry::ReleaseHandlers(*dispatcher);
        if (fromOwner || !took)
            return result;
        return !shuttingDown && windows.count(hwnd) ? result : 0;
    }

    // Sends waiting for a monitor's lock look again (their window went).
    static void WakeHandlerWaiters(Dispatcher& d)
    {
        if (d.m_handlerWaiters > 0)
            d.m_handlerFree.notify_all();
    }
};

namespace {

// The calling thread's send slot, given back when the thread ends.
struct ThreadSlot {
    SendSlot* slot = nullptr;
    ~ThreadSlot()
    {
        if (!slot)
            return;
        WindowRegistry& reg = WindowRegistry::Get();
        std::lock_guard<std::mutex> guard(reg.lock);
        reg.DropHolder(slot);
    }
};

thread_local ThreadSlot t_slot;

// How long a sender spins for its answer before it blocks, and a run of
// messages for the next one before it ends: a thread that blocks is woken
// late (tens to hundreds of microseconds on a virtual machine), and the
// window's thread then also pays an idle pass of its toolkit. The answer's
// spin covers a handler that adds a row; a worker that keeps sending sends
// again within a microsecond or two. After a spin ran out (the other thread
// had no processor, or the messages come far apart: a scan's stop checks)
// neither spins again until a wait shows that it would have paid.
constexpr std::chrono::microseconds kSpinForAnswer{200};
constexpr std::chrono::microseconds kSpinForNext{50};
// How often a sender whose message still waits wakes the owner thread again.
constexpr std::chrono::milliseconds kRewakeEvery{10};

thread_local SpinGovernor t_governor(UsableCoresOfThisThread);
// Whether this thread's sends spin for their answers.
thread_local SpinPayoff t_answerPayoff;

}  // namespace

Dispatcher::~Dispatcher()
{
    // Sends were released when their windows went; posts still queued are dropped.
    while (QueuedMessage* m = m_head) {
        m_head = m->next;
        if (!m->send)
            delete m;
    }
}

bool Dispatcher::Wake()
{
    Dispatch([this] { RunMessages(Clock::time_point::max(), true); });
    return true;
}

int Dispatcher::RunMessages(Clock::time_point until, bool waitForMore, const std::function<bool()>* stop)
{
    WindowRegistry& reg = WindowRegistry::Get();
    int ran = 0;
    std::unique_lock<std::mutex> guard(reg.lock);
    m_wakeOutstanding = false;
    ++m_looking;
    m_ownerCpu.store(CurrentCpu(), std::memory_order_relaxed);
    // The last run ended without spinning for the next message: had this
    // one come within a spin's time, a spin would have caught it.
    if (m_ranDryAt != Clock::time_point{} && m_head && m_firstQueuedAt >= m_ranDryAt) {
        m_nextPayoff.Waited(m_firstQueuedAt - m_ranDryAt, kSpinForNext);
        m_ranDryAt = Clock::time_point{};
    }
    // Leaves the queue to a later run: a message left waiting gets its
    // wake-up. A run that stopped for time is resumed by one in any case (the
    // owner goes back to its event loop in between), so that the messages
    // that come until then do not wake it early.
    bool outOfTime = false;
    auto leave = [&] {
        --m_looking;
        if (outOfTime && m_looking == 0 && !m_wakeOutstanding) {
            m_wakeOutstanding = true;
            reg.Wake(*this, guard);
        } else if (WindowRegistry::TakeWake(*this)) {
            reg.Wake(*this, guard);
        }
    };
    // A monitor's messages run under its handler lock, taken before the
    // message is taken from the queue (only this thread takes any): a send
    // that finds the queue empty runs after it. Its sends come on their own:
    // no wait for more.
    const bool monitor = m_sends == Sends::OnSenderThread;
    for (;;) {
        if (monitor) {
            if (!m_head)
                break;
            WindowRegistry::TakeHandlers(*this, guard);
        }
        QueuedMessage* m = WindowRegistry::Pop(*this);
        if (!m && monitor) {  // its window went while this waited for the lock
            WindowRegistry::ReleaseHandlers(*this);
            break;
        }
        if (!m) {
            if (!waitForMore || ran == 0)
                break;
            guard.unlock();
            auto queued = [&] { return m_queued.load(std::memory_order_acquire) > 0; };
            auto senderHere = [&] { return m_senderCpu.load(std::memory_order_relaxed) == CurrentCpu(); };
            Spun spun;
            SpinFor(t_governor, t_waitStats, queued, kSpinForNext, until, m_nextPayoff.Spins(), senderHere, spun);
            guard.lock();
            m = WindowRegistry::Pop(*this);
            if (!m) {
                if (spun == Spun::RanOut)
                    m_nextPayoff.RanOut();
                m_ranDryAt = m_nextPayoff.Spins() ? Clock::time_point{} : Clock::now();
                break;
            }
        }
        SendSlot* send = m->send;
        const std::uint64_t serial = send ? send->serial : 0;
        MessageTarget* target = nullptr;
        if (auto it = reg.windows.find(m->hwnd); it != reg.windows.end())
            target = it->second.target;
        if (send) {
            send->state.store(kRunning, std::memory_order_relaxed);
            ++send->holders;
            reg.running.push_back(send);
        }
        // The handler may run a nested event loop: messages that wait or come
        // meanwhile must wake it, so this run stops looking until it returns.
        --m_looking;
        if (WindowRegistry::TakeWake(*this))
            reg.Wake(*this, guard);
        LRESULT result = 0;
        auto finish = [&] {
            guard.lock();
            ++m_looking;
            if (send) {
                reg.running.erase(std::find(reg.running.begin(), reg.running.end(), send));
                if (send->serial == serial && send->state.load(std::memory_order_relaxed) == kRunning) {
                    send->result = result;
                    if (send->timeAnswer)
                        send->answeredAt = Clock::now();
                    send->state.store(kAnswered, std::memory_order_release);
                    send->answered.notify_one();
                }
                reg.DropHolder(send);
            } else {
                delete m;
            }
            if (monitor)
                WindowRegistry::ReleaseHandlers(*this);
        };
        guard.unlock();
        try {
            if (target)
                result = target->OnMessage(m->msg, m->wParam, m->lParam);
        } catch (...) {
            finish();
            leave();
            throw;
        }
        finish();
        ++ran;
        m_ownerCpu.store(CurrentCpu(), std::memory_order_relaxed);
        if (stop && *stop) {
            guard.unlock();
            const bool stopped = (*stop)();
            guard.lock();
            if (stopped)
                break;
        }
        if (Clock::now() >= until) {
            outOfTime = true;
            break;
        }
    }
    leave();
    return ran;
}

HWND RegisterWindow(MessageTarget* target, std::shared_ptr<Dispatcher> dispatcher)
{
    WindowRegistry& reg = WindowRegistry::Get();
    std::lock_guard<std::mutex> guard(reg.lock);
    HWND hwnd = reg.next++;
    if (reg.next == 0)
        reg.next = 1;
    reg.windows[hwnd] = WindowRecord{target, std::move(dispatcher), std::this_thread::get_id()};
    return hwnd;
}

void UnregisterWindow(HWND hwnd)
{
    WindowRegistry& reg = WindowRegistry::Get();
    std::shared_ptr<Dispatcher> keep;  // released outside the lock
    std::lock_guard<std::mutex> guard(reg.lock);
    auto it = reg.windows.find(hwnd);
    if (it == reg.windows.end())
        return;
    reg.removals.fetch_add(1, std::memory_order_release);
    reg.ReleaseSends(*it->second.dispatcher, hwnd);
    reg.ReleaseRunning(hwnd);
    WindowRegistry::WakeHandlerWaiters(*it->second.dispatcher);
    keep = std::move(it->second.dispatcher);
    reg.windows.erase(it);
}

bool IsWindow(HWND hwnd)
{
    WindowRegistry& reg = WindowRegistry::Get();
    // Asked by the window's own handler, run on a sender's thread.
    if (hwnd != 0 && t_here.hwnd == hwnd && reg.removals.load(std::memory_order_acquire) == t_here.removals)
        return true;
    std::lock_guard<std::mutex> guard(reg.lock);
    return reg.windows.count(hwnd) != 0;
}

LRESULT SendWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    WindowRegistry& reg = WindowRegistry::Get();
    // A handler's send to its own monitor's window (a result's stop check):
    // it holds the lock already, and its window is still there.
    if (hwnd != 0 && t_here.hwnd == hwnd && reg.removals.load(std::memory_order_acquire) == t_here.removals)
        return t_here.target->OnMessage(msg, wParam, lParam);
    std::unique_lock<std::mutex> guard(reg.lock);
    if (reg.shuttingDown)
        return 0;
    auto it = reg.windows.find(hwnd);
    if (it == reg.windows.end())
        return 0;
    if (it->second.dispatcher->SendsRun() == Dispatcher::Sends::OnSenderThread) {
        const WindowRegistry::Turn turn = reg.TakeHandlersToSend(hwnd, guard);
        if (turn == WindowRegistry::Turn::Gone)
            return 0;
        if (turn != WindowRegistry::Turn::Queue)
            return reg.RunHere(hwnd, msg, wParam, lParam, guard, turn == WindowRegistry::Turn::Here);
        it = reg.windows.find(hwnd);  // it may have waited: found again
    } else if (it->second.owner == std::this_thread::get_id()) {
        MessageTarget* target = it->second.target;
        guard.unlock();
        return target->OnMessage(msg, wParam, lParam);
    }
    if (!t_slot.slot)
        t_slot.slot = new SendSlot;
    SendSlot& slot = *t_slot.slot;
    ++slot.serial;
    slot.result = 0;
    slot.state.store(kQueued, std::memory_order_relaxed);
    slot.message.hwnd = hwnd;
    slot.message.msg = msg;
    slot.message.wParam = wParam;
    slot.message.lParam = lParam;
    slot.message.send = &slot;
    const bool spin = t_answerPayoff.Spins();
    slot.timeAnswer = !spin;
    // Kept alive while this thread looks at it, should the window go meanwhile.
    const std::shared_ptr<Dispatcher> dispatcher = it->second.dispatcher;
    dispatcher->m_senderCpu.store(CurrentCpu(), std::memory_order_relaxed);
    // Timed from before the message is queued: a sender held up after the
    // push would otherwise see a slow answer as a quick one, and spin again.
    const auto sentAt = Dispatcher::Clock::now();
    WindowRegistry::Push(*dispatcher, &slot.message);
    const bool wokeIt = WindowRegistry::TakeWake(*dispatcher);
    if (wokeIt)
        reg.Wake(*dispatcher, guard);
    guard.unlock();
    auto done = [&] { return slot.state.load(std::memory_order_acquire) >= kAnswered; };
    auto ownerHere = [&] { return dispatcher->m_ownerCpu.load(std::memory_order_relaxed) == CurrentCpu(); };
    Spun spun;
    const bool answered =
        SpinFor(t_governor, t_waitStats, done, kSpinForAnswer, Dispatcher::Clock::time_point::max(), spin, ownerHere, spun);
    if (spun == Spun::RanOut)
        t_answerPayoff.RanOut();
    if (!answered) {
        guard.lock();
        if (!done())
            ++t_waitStats.blocks;
        // Still queued: a wake-up that another asked for may be one the owner
        // thread only sees in its idle time, which a loop of its own that
        // waits for something (this send, maybe) may never reach, and a
        // toolkit may drop an idle call it was asked for. Wake it again now
        // (unless this send's own wake-up is on its way), and again each
        // while the message still waits.
        for (bool first = true; !done(); first = false) {
            if (slot.state.load(std::memory_order_relaxed) == kQueued && !(first && wokeIt))
                reg.WakeAgain(hwnd, guard, !first);
            slot.answered.wait_for(guard, kRewakeEvery, done);
        }
        guard.unlock();
    }
    if (slot.state.load(std::memory_order_acquire) != kAnswered)
        return 0;
    if (slot.timeAnswer)
        t_answerPayoff.Waited(slot.answeredAt - sentAt, kSpinForAnswer);
    return slot.result;
}

bool PostWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    WindowRegistry& reg = WindowRegistry::Get();
    auto* message = new QueuedMessage{nullptr, hwnd, msg, wParam, lParam, nullptr};
    std::unique_lock<std::mutex> guard(reg.lock);
    auto it = reg.windows.find(hwnd);
    if (it == reg.windows.end()) {
        guard.unlock();
        delete message;
        return false;
    }
    Dispatcher& dispatcher = *it->second.dispatcher;
    WindowRegistry::Push(dispatcher, message);
    if (WindowRegistry::TakeWake(dispatcher)) {
        std::shared_ptr<Dispatcher> keep = it->second.dispatcher;
        reg.Wake(dispatcher, guard);
    }
    return true;
}

void BeginShutdown()
{
    WindowRegistry& reg = WindowRegistry::Get();
    std::lock_guard<std::mutex> guard(reg.lock);
    reg.shuttingDown = true;
    reg.removals.fetch_add(1, std::memory_order_release);
    for (auto& [hwnd, record] : reg.windows) {
        reg.ReleaseSends(*record.dispatcher, 0);
        WindowRegistry::WakeHandlerWaiters(*record.dispatcher);
    }
    reg.ReleaseRunning(0);
}

bool IsShuttingDown()
{
    WindowRegistry& reg = WindowRegistry::Get();
    std::lock_guard<std::mutex> guard(reg.lock);
    return reg.shuttingDown;
}

void ResetShutdownForTests()
{
    WindowRegistry& reg = WindowRegistry::Get();
    std::lock_guard<std::mutex> guard(reg.lock);
    reg.shuttingDown = false;
}

LRESULT MessageBoxToWindow(HWND hwnd, const std::wstring& text, UINT style)
{
    return SendWindowMessage(hwnd, WM_PLATFORM_MESSAGE_BOX, style, reinterpret_cast<LPARAM>(text.c_str()));
}

WaitStats WaitStatsOfThisThread() { return t_waitStats; }

Dispatcher::HandlerLock::HandlerLock(Dispatcher& dispatcher) : m_dispatcher(dispatcher)
{
    if (dispatcher.m_sends != Sends::OnSenderThread)
        return;
    WindowRegistry& reg = WindowRegistry::Get();
    std::unique_lock<std::mutex> guard(reg.lock);
    WindowRegistry::TakeHandlers(dispatcher, guard);
}

Dispatcher::HandlerLock::~HandlerLock()
{
    if (m_dispatcher.m_sends != Sends::OnSenderThread)
        return;
    WindowRegistry& reg = WindowRegistry::Get();
    std::lock_guard<std::mutex> guard(reg.lock);
    WindowRegistry::ReleaseHandlers(m_dispatcher);
}
