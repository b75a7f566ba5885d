#include "ui/off_thread_call.h"

#include <atomic>
#include <thread>
#include <utility>

#include "ui/progress_dialog.h"
#include "ui/wx_dispatcher.h"

namespace {
std::atomic<int> g_runningThreads{0};
}  // namespace

// Touched on the window's thread only: `then` is empty once it has run or
// the call was dropped.
struct OffThreadCall::State {
    std::function<void()> then;
};

OffThreadCall::OffThreadCall(std::function<void()> work, std::function<void()> then)
    : m_state(std::make_shared<State>())
{
    m_state->then = std::move(then);
    // Held by the thread: the dispatcher outlives a thread still in a read at exit.
    std::shared_ptr<WxDispatcher> dispatcher = WxDispatcher::Get();
    ++g_runningThreads;
    std::thread([work = std::move(work), state = m_state, dispatcher]() mutable {
        work();
        work = nullptr;  // what it holds goes here, not on the window's thread
        dispatcher->Dispatch([state] {
            if (const std::function<void()> then = std::exchange(state->then, nullptr))
                then();
        });
        --g_runningThreads;
    }).detach();
}

OffThreadCall::~OffThreadCall() { Drop(); }

void OffThreadCall::Drop() { m_state->then = nullptr; }

int OffThreadCall::RunningThreads() { return g_runningThreads.load(); }

bool RunUnderProgress(wxWindow* parent, const std::wstring& caption, std::function<void()> work)
{
    CProgressDialog dialog(parent, caption.c_str());
    bool ended = false;
    OffThreadCall call(std::move(work), [&] {
        ended = true;
        dialog.RequestClose();
    });
    dialog.SetStopAction([&] {
        call.Drop();
        dialog.RequestClose();
    });
    dialog.ShowModal();
    return ended;
}
