// While a job runs, its progress dialog (and the dialogs it owns, the
// restore's report) is the only window that takes input, as a modal dialog's
// owner is disabled; the one thing the main window still hears is the window
// manager's close (the user asks to quit; the job is then asked to stop).
//
// GTK's modal grab gives one or the other: held by another window of the
// main window's group it also swallows the main window's close; held in
// another group it leaves the main window all its input. So for the life of
// this object the dialog stands in a window group of its own (the dialogs it
// owns join it there), the main window's clicks, wheel and keys go to a
// hidden widget of the main window that holds its group's grab and does
// nothing with them (a grab held inside the window lets its close through),
// and the close goes to `onClose`, as wx ignores a close while a modal dialog
// runs. Afterwards everything is as before.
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
