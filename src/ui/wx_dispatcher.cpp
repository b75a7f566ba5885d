#include "ui/wx_dispatcher.h"

#include <map>

#include <wx/app.h>

std::mutex WxDispatcher::s_lock;
bool WxDispatcher::s_closed = false;

namespace {

// How long one run of messages may keep the GUI thread from its event loop
// (input, repaints, timers).
constexpr std::chrono::milliseconds kRunBudget{4};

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
    wxTheApp->CallAfter([this] { RunMessages(Clock::now() + kRunBudget, true); });
    return true;
}

std::shared_ptr<WxDispatcher> WxDispatcher::Get()
{
    static std::shared_ptr<WxDispatcher> dispatcher = std::make_shared<WxDispatcher>();
    return dispatcher;
}

void WxDispatcher::Close()
{
    std::lock_guard<std::mutex> guard(s_lock);
    s_closed = true;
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
