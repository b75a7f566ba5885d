#include "ui/progress_dialog.h"

#include <wx/app.h>
#include <wx/sizer.h>

#include "engine/globals.h"
#include "engine/utilities.h"
#include "platform/text.h"
#include "ui/main_frame.h"
#include "ui/model/main_frame_model.h"
#include "ui/ui_strings.h"

namespace {
// Both timers asked for 1 ms; a desktop's timers tick no faster than this.
constexpr int kTickMs = 10;
constexpr int kBarTimerId = 1;
constexpr int kStatusTimerId = 0;
}  // namespace

CProgressDialog::CProgressDialog(wxWindow* parent, const wchar_t* title)
    : wxDialog(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxRESIZE_BORDER | wxCLIP_CHILDREN),
      m_strTitle(title ? title : L""), m_timer(this, kStatusTimerId), m_barTimer(this, kBarTimerId)
{
    m_lblStatus = new wxStaticText(this, 6008, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
    m_wndProgress = new wxGauge(this, 6100, kRange, wxDefaultPosition, wxSize(-1, 22), wxGA_HORIZONTAL);
    m_btnStop = new wxButton(this, 6101, LoadResString(IDS_PROGRESS_STOP));

    // The bar stretches with the width; Stop stays centred at the bottom; the
    // status line keeps its place.
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_lblStatus, 0, wxLEFT | wxRIGHT | wxTOP, 11);
    sizer->Add(m_wndProgress, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 11);
    sizer->AddStretchSpacer(1);
    sizer->Add(m_btnStop, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 11);
    SetSizer(sizer);
    SetMinSize(wxSize(430, 120));
    SetSize(wxSize(430, 120));
    m_lblStatus->SetMinSize(wxSize(408, -1));

    m_wndProgress->SetRange(kRange);
    m_wndProgress->SetValue(0);
    SetTitle(m_strTitle);

    Bind(wxEVT_TIMER, &CProgressDialog::OnTimer, this, kStatusTimerId);
    Bind(wxEVT_TIMER, &CProgressDialog::OnBarTimer, this, kBarTimerId);
    Bind(wxEVT_BUTTON, &CProgressDialog::OnBnClickedStop, this, 6101);
    Bind(wxEVT_CHAR_HOOK, &CProgressDialog::OnCharHook, this);
    Bind(wxEVT_CLOSE_WINDOW, &CProgressDialog::OnCloseWindow, this);
}

CProgressDialog::~CProgressDialog()
{
    m_barTimer.Stop();
    m_timer.Stop();
    // Texts that came after the last tick are dropped with the dialog.
    DrainStatusTexts(g_StatusTextQueue);
}

int CProgressDialog::ShowModal()
{
    if (m_bCloseRequested)
        return wxID_CANCEL;
    CentreOnParent();
    m_barTimer.Start(kTickMs);
    m_timer.Start(kTickMs);
    const int result = wxDialog::ShowModal();
    m_barTimer.Stop();
    m_timer.Stop();
    return result;
}

void CProgressDialog::RequestClose()
{
    m_bCloseRequested = true;
    if (IsModal())
        EndModal(wxID_CANCEL);
}

void CProgressDialog::OnJobEnded()
{
    // While the loop is still being entered the status tick is what ends it
    // once it runs (RequestClose): the timers stay.
    if (!IsModal())
        return;
    m_barTimer.Stop();
    m_timer.Stop();
}

void CProgressDialog::OnBnClickedStop(wxCommandEvent&)
{
    if (m_stopAction) {
        ShowStopping();
        m_stopAction();
        return;
    }
    auto* frame = wxTheApp ? dynamic_cast<CMainFrame*>(wxTheApp->GetTopWindow()) : nullptr;
    if (!frame || frame->IsBeingDeleted())
        return;
    ShowStopping();
    frame->RequestStop();
}

void CProgressDialog::ShowStopping()
{
    m_btnStop->Disable();
    SetTitle(LoadResString(IDS_PROGRESS_STOPPING));
}

void CProgressDialog::ShowQueuedStatus()
{
    // The texts are names from the disk: '&' in them is text, not a mnemonic.
    if (std::optional<std::wstring> text = DrainStatusTexts(g_StatusTextQueue))
        m_lblStatus->SetLabelText(ShownText(*text));
}

void CProgressDialog::OnTimer(wxTimerEvent&)
{
    ShowQueuedStatus();
    // A close asked for while the loop was being entered.
    if (m_bCloseRequested && IsModal())
        EndModal(wxID_CANCEL);
}

void CProgressDialog::OnBarTimer(wxTimerEvent&)
{
    const int next = m_wndProgress->GetValue() + 1;
    m_wndProgress->SetValue(next > kRange ? 0 : next);
}

void CProgressDialog::OnCharHook(wxKeyEvent& event)
{
    if (event.GetKeyCode() == WXK_ESCAPE)
        return;  // the job goes on; Stop is the way to end it
    event.Skip();
}

void CProgressDialog::OnCloseWindow(wxCloseEvent& event)
{
    if (event.CanVeto() && !m_bCloseRequested) {
        event.Veto();
        return;
    }
    if (IsModal())
        EndModal(wxID_CANCEL);
}
