#include "platform/windows.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct PendingCall {
    bool done = false;
    LRESULT result = 0;
};

struct WindowRecord {
    MessageTarget* target;
    std::shared_ptr<Dispatcher> dispatcher;
    std::thread::id owner;
    std::vector<std::shared_ptr<PendingCall>> pending;
};

struct Registry {
    std::mutex lock;
    std::condition_variable answered;
    std::map<HWND, WindowRecord> windows;
    HWND next = 1;
    bool shuttingDown = false;

    static Registry& Get()
    {
        static Registry registry;
        return registry;
    }

    void ReleasePending(WindowRecord& record)
    {
        for (auto& call : record.pending)
            call->done = true;  // result stays 0
        record.pending.clear();
    }
};

// Runs a sent message on the owner thread, unless the send was released meanwhile.
void RunCall(HWND hwnd, const std::shared_ptr<PendingCall>& call, UINT msg, WPARAM wParam, LPARAM lParam)
{
    Registry& reg = Registry::Get();
    MessageTarget* target = nullptr;
    {
        std::lock_guard<std::mutex> guard(reg.lock);
        if (call->done)
            return;
        auto it = reg.windows.find(hwnd);
        if (it == reg.windows.end())
            return;
        target = it->second.target;
    }
    LRESULT result = target->OnMessage(msg, wParam, lParam);
    std::lock_guard<std::mutex> guard(reg.lock);
    if (!call->done) {
        call->done = true;
        call->result = result;
        auto it = reg.windows.find(hwnd);
        if (it != reg.windows.end())
            std::erase(it->second.pending, call);
    }
    reg.answered.notify_all();
}

}  // namespace

HWND RegisterWindow(MessageTarget* target, std::shared_ptr<Dispatcher> dispatcher)
{
    Registry& reg = Registry::Get();
    std::lock_guard<std::mutex> guard(reg.lock);
    HWND hwnd = reg.next++;
    if (reg.next == 0)
        reg.next = 1;
    reg.windows[hwnd] = WindowRecord{target, std::move(dispatcher), std::this_thread::get_id(), {}};
    return hwnd;
}

void UnregisterWindow(HWND hwnd)
{
    Registry& reg = Registry::Get();
    std::shared_ptr<Dispatcher> keep;  // released outside the lock
    {
        std::lock_guard<std::mutex> guard(reg.lock);
        auto it = reg.windows.find(hwnd);
        if (it == reg.windows.end())
            return;
        reg.ReleasePending(it->second);
        keep = std::move(it->second.dispatcher);
        reg.windows.erase(it);
    }
    reg.answered.notify_all();
}

bool IsWindow(HWND hwnd)
{
    Registry& reg = Registry::Get();
    std::lock_guard<std::mutex> guard(reg.lock);
    return reg.windows.count(hwnd) != 0;
}

LRESULT SendWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    Registry& reg = Registry::Get();
    std::unique_lock<std::mutex> guard(reg.lock);
    if (reg.shuttingDown)
        return 0;
    auto it = reg.windows.find(hwnd);
    if (it == reg.windows.end())
        return 0;
    if (it->second.owner == std::this_thread::get_id()) {
        MessageTarget* target = it->second.target;
        guard.unlock();
        return target->OnMessage(msg, wParam, lParam);
    }
    auto call = std::make_shared<PendingCall>();
    it->second.pending.push_back(call);
    std::shared_ptr<Dispatcher> dispatcher = it->second.dispatcher;
    guard.unlock();
    dispatcher->Dispatch([hwnd, call, msg, wParam, lParam] { RunCall(hwnd, call, msg, wParam, lParam); });
    guard.lock();
    reg.answered.wait(guard, [&] { return call->done; });
    return call->result;
}

bool PostWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    Registry& reg = Registry::Get();
    std::shared_ptr<Dispatcher> dispatcher;
    {
        std::lock_guard<std::mutex> guard(reg.lock);
        auto it = reg.windows.find(hwnd);
        if (it == reg.windows.end())
            return false;
        dispatcher = it->second.dispatcher;
    }
    dispatcher->Dispatch([hwnd, msg, wParam, lParam] {
        Registry& r = Registry::Get();
        MessageTarget* target = nullptr;
        {
            std::lock_guard<std::mutex> guard(r.lock);
            auto it = r.windows.find(hwnd);
            if (it == r.windows.end())
                return;
            target = it->second.target;
        }
        target->OnMessage(msg, wParam, lParam);
    });
    return true;
}

void BeginShutdown()
{
    Registry& reg = Registry::Get();
    {
        std::lock_guard<std::mutex> guard(reg.lock);
        reg.shuttingDown = true;
        for (auto& [hwnd, record] : reg.windows)
            reg.ReleasePending(record);
    }
    reg.answered.notify_all();
}

bool IsShuttingDown()
{
    Registry& reg = Registry::Get();
    std::lock_guard<std::mutex> guard(reg.lock);
    return reg.shuttingDown;
}

void ResetShutdownForTests()
{
    Registry& reg = Registry::Get();
    std::lock_guard<std::mutex> guard(reg.lock);
    reg.shuttingDown = false;
}

LRESULT MessageBoxToWindow(HWND hwnd, const std::wstring& text, UINT style)
{
    return SendWindowMessage(hwnd, WM_PLATFORM_MESSAGE_BOX, style, reinterpret_cast<LPARAM>(text.c_str()));
}
