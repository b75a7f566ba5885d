// While a job runs, its progress dialog (and what opens above it, the
// restore's report) is the only window that takes input, as a modal dialog's
// owner is disabled; the one thing the main window still hears is the window
// manager's close (the user asks to quit; the job is then asked to stop).
//
// GTK's modal grab alone cannot give both: a grab held by another window
// also swallows the main window's close, and wx ignores a close while a
// modal dialog runs. So for the life of this object the dialog's grab holds
// in a window group of its own, the main window's input goes to a hidden
// widget of the main window that takes it and does nothing (its grab keeps
// the main window's own close coming through), and that close goes to
// `onClose` instead of wx's handler. Afterwards everything is as before.
#pragma once

#include <functional>

class wxTopLevelWindow;

class JobModality {
public:
    JobModality(wxTopLevelWindow& frame, wxTopLevelWindow& dialog, std::function<void()> onClose);
    ~JobModality();
    JobModality(const JobModality&) = delete;
    JobModality& operator=(const JobModality&) = delete;

    // The toolkit's close of the main window reached onClose.
    void DeliverClose() const;

private:
    void KeepInputOut(void* frameWidget);
    void RouteClose(wxTopLevelWindow& frame, void* frameWidget);

    void* m_inputSink = nullptr;  // the hidden widget holding the main window's grab
    void* m_frameWidget = nullptr;
    void* m_wxHandlerData = nullptr;
    unsigned m_deleteSignal = 0;
    unsigned long m_closeHandler = 0;
    bool m_wxHandlerBlocked = false;
    std::function<void()> m_onClose;
};
