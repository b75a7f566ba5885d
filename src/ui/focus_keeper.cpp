#include "ui/focus_keeper.h"

FocusKeeper::FocusKeeper(wxTopLevelWindow& top, std::function<wxWindow*()> fallback)
    : m_top(top), m_fallback(std::move(fallback))
{
    wxEvtHandler::AddFilter(this);
    m_top.Bind(wxEVT_IDLE, &FocusKeeper::OnIdle, this);
}

FocusKeeper::~FocusKeeper()
{
    m_top.Unbind(wxEVT_IDLE, &FocusKeeper::OnIdle, this);
    wxEvtHandler::RemoveFilter(this);
}

int FocusKeeper::FilterEvent(wxEvent& event)
{
    if (event.GetEventType() != wxEVT_SET_FOCUS)
        return Event_Skip;
    auto* window = wxDynamicCast(event.GetEventObject(), wxWindow);
    if (!window || window == &m_top || m_top.IsBeingDeleted() || wxGetTopLevelParent(window) != &m_top)
        return Event_Skip;
    // A composite control's inner window counts as the control.
    wxWindow* focus = wxWindow::FindFocus();
    m_last = focus && wxGetTopLevelParent(focus) == &m_top ? focus : window;
    return Event_Skip;
}

void FocusKeeper::OnIdle(wxIdleEvent& event)
{
    event.Skip();
    Restore();
}

bool FocusKeeper::CanTake(wxWindow* window) const
{
    return window && !window->IsBeingDeleted() && window->IsShownOnScreen() && window->IsEnabled() &&
           wxGetTopLevelParent(window) == &m_top;
}

void FocusKeeper::Restore()
{
    // Only while this window is the one the user works in: not under a dialog
    // (disabled, or another window active) and not while it goes.
    if (m_top.IsBeingDeleted() || !m_top.IsShown() || !m_top.IsEnabled() || !m_top.IsActive() ||
        wxWindow::FindFocus())
        return;
    wxWindow* target = m_last.get();
    if (!CanTake(target))
        target = m_fallback ? m_fallback() : nullptr;
    if (CanTake(target))
        target->SetFocus();
}
