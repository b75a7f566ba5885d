// The modal window of every worker job: the job's title, the engine's latest
// status text, an endless bar and a Stop button. Its modal loop is where the
// worker's sends to the main window are answered. Only the main window ends
// it (OnJobEnded, then RequestClose, when the job has ended); Escape and the
// window manager's close are ignored, so the dialog never ends while its job
// still runs. It also stands over work of the window's own that may wait on a
// disk (RunUnderProgress); its Stop then ends that.
#pragma once

#include <functional>
#include <string>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/timer.h>

class CProgressDialog : public wxDialog {
public:
    // `title` may be null: the caption stays empty.
    CProgressDialog(wxWindow* parent, const wchar_t* title);
    ~CProgressDialog() override;

    int ShowModal() override;
    // Ends the modal loop with wxID_CANCEL; asked before the loop runs, it
    // ends as soon as it starts.
    void RequestClose();
    // The job has ended: the bar and the status line stop, so the dialog
    // costs nothing while the job's outcome is shown above it.
    void OnJobEnded();

    // The bar's or the status line's timer is running.
    bool AreTimersRunning() const { return m_barTimer.IsRunning() || m_timer.IsRunning(); }

    // Stop: the dialog says the job is stopping and asks the main window to
    // stop it, or runs the stop action when one is set.
    void OnBnClickedStop(wxCommandEvent& event);
    void SetStopAction(std::function<void()> action) { m_stopAction = std::move(action); }
    // Stop can no longer be pressed and the title says "Stopping" (the stop itself is asked elsewhere).
    void ShowStopping();

    wxButton* m_btnStop = nullptr;
    wxGauge* m_wndProgress = nullptr;
    wxStaticText* m_lblStatus = nullptr;
    std::wstring m_strTitle;

    static constexpr int kRange = 1000;

private:
    void OnTimer(wxTimerEvent& event);
    void OnBarTimer(wxTimerEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnCloseWindow(wxCloseEvent& event);
    void ShowQueuedStatus();

    wxTimer m_timer;
    wxTimer m_barTimer;
    std::function<void()> m_stopAction;
    bool m_bCloseRequested = false;
};
