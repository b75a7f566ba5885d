#include "ui/wx_dispatcher.h"

#include <map>

#include <wx/app.h>
#include <wx/thread.h>

std::mutex WxDispatcher::s_lock;
bool WxDispatcher::s_closed = false;

namespace {

// How long runs of messages may keep the GUI thread from its event loop
// (input, repaints, timers), and the pause after a run that shows the loop had
// its turn: wx runs the CallAfter of a message that comes while it still
// handles the last one's without going back to the loop.
constexpr std::chrono::milliseconds kRunBudget{4};
constexpr std::chrono::milliseconds kLoopTurn{1};
// When a run waiting for idle time is resumed anyway.
constexpr int kResumeAfterMs = 20;

class ResumeTimer : public wxTimer {
public:
    explicit ResumeTimer(std::function<void()> resume) : m_resume(std::move(resume)) {}
    void Notify() override { m_resume(); }

private:
    std::function<void()> m_resume;
};

// Linked windows, touched on the GUI thread only.
std::map<const wxWindow*, HWND>& LinkedWindows()
{
    static std::map<const wxWindow*, HWND> windows;
    return windows;
}

}  // namespace

void WxDispatcher::Dispatch(std::function<void()> call)
{
    std::lock_guard<std::mutex> guard(s_lock);
    if (s_closed || !wxTheApp)
        return;
    wxTheApp->CallAfter(std::move(call));
}

bool WxDispatcher::Wake()
{
    std::lock_guard<std::mutex> guard(s_lock);
    if (s_closed || !wxTheApp)
        return false;
    if (wxThread::IsMain() && m_runDepth > 0) {
        if (m_idleApp != wxTheApp) {
            wxTheApp->Bind(wxEVT_IDLE, &WxDispatcher::OnAppIdle, this);
            m_idleApp = wxTheApp;
        }
        m_resumeOnIdle = true;
        wxTheApp->WakeUpIdle();
        if (!m_resumeTimer)
            m_resumeTimer = std::make_unique<ResumeTimer>([this] { Resume(); });
        if (!m_resumeTimer->IsRunning())
            m_resumeTimer->StartOnce(kResumeAfterMs);
        return true;
    }
    wxTheApp->CallAfter([this] { RunTurn(false); });
    return true;
}

void WxDispatcher::RunTurn(bool afterIdle)
{
    const auto now = Clock::now();
    if (afterIdle || now - m_lastRunEnd > kLoopTurn)
        m_turnStart = now;
    ++m_runDepth;
    RunMessages(m_turnStart + kRunBudget, true);
    --m_runDepth;
    m_lastRunEnd = Clock::now();
}

void WxDispatcher::OnAppIdle(wxIdleEvent& event)
{
    event.Skip();
    Resume();
    if (m_resumeOnIdle)
        event.RequestMore();
}

void WxDispatcher::Resume()
{
    if (!m_resumeOnIdle)
        return;
    m_resumeOnIdle = false;
    RunTurn(true);
}

std::shared_ptr<WxDispatcher> WxDispatcher::Get()
{
    static std::shared_ptr<WxDispatcher> dispatcher = std::make_shared<WxDispatcher>();
    return dispatcher;
}

void WxDispatcher::Close()
{
    {
        std::lock_guard<std::mutex> guard(s_lock);
        s_closed = true;
    }
    // The timer goes with the application it ticks in.
    if (wxThread::IsMain())
        Get()->m_resumeTimer.reset();
}

void WxDispatcher::Reopen()
{
    std::lock_guard<std::mutex> guard(s_lock);
    s_closed = false;
}

HWND WxWindowLink::Link(wxWindow* window, MessageTarget* target)
{
    Unlink();
    m_window = window;
    m_hwnd = RegisterWindow(target, WxDispatcher::Get());
    LinkedWindows()[window] = m_hwnd;
    window->Bind(wxEVT_DESTROY, &WxWindowLink::OnDestroy, this);
    return m_hwnd;
}

void WxWindowLink::Unlink()
{
    if (!m_window)
        return;
    m_window->Unbind(wxEVT_DESTROY, &WxWindowLink::OnDestroy, this);
    LinkedWindows().erase(m_window);
    UnregisterWindow(m_hwnd);
    m_window = nullptr;
    m_hwnd = 0;
}

void WxWindowLink::OnDestroy(wxWindowDestroyEvent& event)
{
    // Children's destruction reaches the parent's handler too.
    if (event.GetEventObject() == m_window)
        Unlink();
    event.Skip();
}

HWND HwndOfWxWindow(const wxWindow* window)
{
    auto it = LinkedWindows().find(window);
    return it == LinkedWindows().end() ? 0 : it->second;
}

void BeginGuiShutdown()
{
    BeginShutdown();
    WxDispatcher::Close();
}
