// The GUI thread's side of the window registry: messages that other threads
// send to wx windows run on the GUI thread, inside whatever event loop runs
// there (a modal dialog's included). A burst of messages costs one wx
// CallAfter: the GUI thread then takes them as they come, for a few
// milliseconds at most before it lets its event loop run.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include <wx/event.h>
#include <wx/timer.h>
#include <wx/window.h>

#include "platform/windows.h"

class wxAppConsole;

class WxDispatcher : public Dispatcher {
public:
    // Queues the call for the GUI thread; dropped once the application is
    // gone (the waiting sender is released by BeginShutdown or UnregisterWindow).
    void Dispatch(std::function<void()> call) override;

    // The one dispatcher of the GUI thread.
    static std::shared_ptr<WxDispatcher> Get();
    // Stops queuing into the application object before it is destroyed.
    static void Close();
    // Lets a new application object be used (tests that run several).
    static void Reopen();

protected:
    // From another thread: a CallAfter. From a run on the GUI thread (out of
    // time, or a handler about to run a nested loop): the next idle time of
    // whichever loop runs, after its input, timers and repaints, or a short
    // timer's tick, should the loop drop its idle call (asking whether
    // events are pending does). (A loop that only runs pending events,
    // waiting for a thread's send, still gets that send: its sender wakes the
    // GUI thread again with a CallAfter.)
    bool Wake() override;

private:
    // Runs the messages for at most a few milliseconds of the GUI thread;
    // runs that follow one another closely share the time.
    void RunTurn(bool afterIdle);
    void OnAppIdle(wxIdleEvent& event);
    // Resumes a run that waits for idle time, as OnAppIdle does.
    void Resume();

    static std::mutex s_lock;
    static bool s_closed;
    // The GUI thread's alone.
    wxAppConsole* m_idleApp = nullptr;  // whose idle events resume runs
    bool m_resumeOnIdle = false;
    std::unique_ptr<wxTimer> m_resumeTimer;  // the idle call's stand-in
    int m_runDepth = 0;
    Clock::time_point m_turnStart{};
    Clock::time_point m_lastRunEnd{};
};

// Registers a wx window as a message target, so other threads can send and post
// to it. The window is unregistered when it is destroyed, or earlier by
// UnlinkWxWindow or the link's destructor; a send waiting for it then answers 0.
class WxWindowLink {
public:
    WxWindowLink() = default;
    ~WxWindowLink() { Unlink(); }
    WxWindowLink(const WxWindowLink&) = delete;
    WxWindowLink& operator=(const WxWindowLink&) = delete;

    HWND Link(wxWindow* window, MessageTarget* target);
    void Unlink();
    HWND GetHwnd() const { return m_hwnd; }

private:
    void OnDestroy(wxWindowDestroyEvent& event);

    wxWindow* m_window = nullptr;
    HWND m_hwnd = 0;
};

// The handle of a linked window, 0 for none.
HWND HwndOfWxWindow(const wxWindow* window);

// The application is about to end: every send answers 0 from now on and the
// dispatcher stops queuing. Closing the main window calls it before it waits
// for the worker, so a worker blocked in a send is released.
void BeginGuiShutdown();
