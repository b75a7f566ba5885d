// Keeps the keyboard focus inside a top-level window. GTK gives the focus to
// no window when the one that has it is hidden (the page of the navigation
// pane that a command switches away from), where other systems leave it on
// the hidden window until the next one takes it; the keys then reach none of
// the window's handlers, the ribbon's key tips among them, until the user
// clicks somewhere. The keeper remembers the last window inside that had the
// focus and, whenever the top-level window is active and enabled with the
// focus nowhere, gives it back to that window, or, when that one no longer
// shows, to the window `fallback` names.
#pragma once

#include <functional>

#include <wx/eventfilter.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

class FocusKeeper : public wxEventFilter {
public:
    FocusKeeper(wxTopLevelWindow& top, std::function<wxWindow*()> fallback);
    ~FocusKeeper() override;
    FocusKeeper(const FocusKeeper&) = delete;
    FocusKeeper& operator=(const FocusKeeper&) = delete;

    // Sees every window's focus as it arrives (focus events do not travel up).
    int FilterEvent(wxEvent& event) override;

private:
    void OnIdle(wxIdleEvent& event);
    // Gives the focus back when it is nowhere.
    void Restore();
    bool CanTake(wxWindow* window) const;

    wxTopLevelWindow& m_top;
    std::function<wxWindow*()> m_fallback;
    wxWeakRef<wxWindow> m_last;
};
