// While a job runs, its progress dialog (and the dialogs it owns, the
// restore's report) is the only window that takes input, as a modal dialog's
// owner is disabled; the one thing the main window still hears is the window
// manager's close (the user asks to quit; the job is then asked to stop).
//
// GTK's modal grab gives one or the other: held by another window of the
// main window's group it also swallows the main window's close; held in
// another group it leaves the main window all its input. So for the life of
// a JobModality the dialog stands in a window group of its own (the dialogs
// it owns join it there), the main window's input is held off (InputHold),
// and the close goes to `onClose`, as wx ignores a close while a modal dialog
// runs. Afterwards everything is as before.
#pragma once

#include <functional>
#include <memory>

class wxTopLevelWindow;
class wxModalDialogHook;

// For its life the main window takes no clicks, wheel or keys: they go to a
// hidden widget of the window that holds its group's grab and does nothing
// with them (a grab held inside the window lets its close through; a dialog
// shown meanwhile takes its own input). At its end, what input of the main
// window came while it lived and still waits (the window's thread was busy,
// as at a job's end) is dropped too: it was meant for a window that was not
// ready. Holds nest.
class InputHold {
public:
    explicit InputHold(wxTopLevelWindow& frame);
    ~InputHold();
    InputHold(const InputHold&) = delete;
    InputHold& operator=(const InputHold&) = delete;

private:
    void* m_sink = nullptr;  // the hidden widget holding the main window's grab
    void* m_frameWidget = nullptr;
};

// Counts the program's open modal dialogs (message boxes included) while it
// lives: no command starts while one is up.
class ModalDialogCount {
public:
    ModalDialogCount();
    ~ModalDialogCount();
    ModalDialogCount(const ModalDialogCount&) = delete;
    ModalDialogCount& operator=(const ModalDialogCount&) = delete;

    int Open() const;

private:
    std::unique_ptr<wxModalDialogHook> m_hook;
};

class JobModality {
public:
    JobModality(wxTopLevelWindow& frame, wxTopLevelWindow& dialog, std::function<void()> onClose);
    ~JobModality();
    JobModality(const JobModality&) = delete;
    JobModality& operator=(const JobModality&) = delete;

    // The toolkit's close of the main window reached onClose.
    void DeliverClose() const;

private:
    void RouteClose(wxTopLevelWindow& frame, void* frameWidget);

    std::unique_ptr<InputHold> m_inputHold;
    void* m_frameWidget = nullptr;
    void* m_wxHandlerData = nullptr;
    unsigned m_deleteSignal = 0;
    unsigned long m_closeHandler = 0;
    bool m_wxHandlerBlocked = false;
    std::function<void()> m_onClose;
};
