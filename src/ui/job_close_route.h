// While a job's modal progress dialog runs, the main window must still hear
// the window manager's close (the user asks to quit; the job is then asked to
// stop). GTK drops that close twice over: its modal grab keeps the event from
// the main window, and wx ignores a close of a window that a modal dialog has
// disabled. For the life of this object the dialog's grab covers only the
// dialog itself and the main window's close goes to `onClose` instead of
// wx's own handler; afterwards wx's handling is back as before.
#pragma once

#include <functional>

class wxTopLevelWindow;

class JobCloseRoute {
public:
    JobCloseRoute(wxTopLevelWindow& frame, wxTopLevelWindow& dialog, std::function<void()> onClose);
    ~JobCloseRoute();
    JobCloseRoute(const JobCloseRoute&) = delete;
    JobCloseRoute& operator=(const JobCloseRoute&) = delete;

    // The toolkit's close reached onClose (for the toolkit's callback).
    void Deliver() const;

private:
    void* m_frameWidget = nullptr;
    void* m_wxHandlerData = nullptr;
    unsigned m_signal = 0;
    unsigned long m_handler = 0;
    bool m_blocked = false;
    std::function<void()> m_onClose;
};
