/*
 * Holds the modal query dialog and the pane of the search-result page. The dialog writes a
 * non-empty query into the caller's string only when OK is pressed. The pane keeps its status
 * label placed by SearchPaneStatusRect on size and show events, and asks the main frame to show
 * the result view each time the pane appears. Its two buttons set every result's check through the
 * volume manager and then refresh the list's checks.
 */
#include "ui/search_dialogs.h"

#include <wx/app.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include "engine/drive_record.h"
#include "engine/utilities.h"
#include "engine/volume_manager.h"
#include "ui/app.h"
#include "ui/file_list.h"
#include "ui/main_frame.h"
#include "ui/model/main_frame_model.h"
#include "ui/ui_strings.h"
#include "ui/wx_dispatcher.h"

namespace {

CMainFrame* MainFrame()
{
    // The top window counts as the main frame only when dynamic_cast succeeds; a frame being
    // deleted counts as none, so handlers that run during shutdown do nothing.
    auto* frame = wxTheApp ? dynamic_cast<CMainFrame*>(wxTheApp->GetTopWindow()) : nullptr;
    return frame && !frame->IsBeingDeleted() ? frame : nullptr;
}

}  // namespace

CSearchCreteriaDlg::CSearchCreteriaDlg(wxWindow* parent, std::wstring* query)
    : wxDialog(parent, wxID_ANY, LoadResString(IDS_SEARCH_CAPTION), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_pQuery(query)
{
    m_lblHint = new wxStaticText(this, 6010, LoadResString(IDS_SEARCH_HINT));
    m_lblHint->Wrap(FromDIP(240));
    // Always empty at the start: the previous query is not offered again.
    m_editQuery = new wxTextCtrl(this, 6009, wxEmptyString);
    m_btnOK = new wxButton(this, wxID_OK, LoadResString(IDS_BUTTON_OK));
    m_btnCancel = new wxButton(this, wxID_CANCEL, LoadResString(IDS_BUTTON_CANCEL));
    // Enter in the text field presses OK, so it goes through the same empty-query check.
    m_btnOK->SetDefault();

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(m_btnOK, 0, wxRIGHT, 24);
    buttons->Add(m_btnCancel);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_lblHint, 0, wxALL | wxEXPAND, 11);
    sizer->Add(m_editQuery, 0, wxLEFT | wxRIGHT | wxEXPAND, 28);
    sizer->Add(buttons, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 14);
    SetSizerAndFit(sizer);
    m_editQuery->SetFocus();

    // Only OK is bound; Cancel keeps wxDialog's own handling and leaves *m_pQuery untouched.
    Bind(wxEVT_BUTTON, &CSearchCreteriaDlg::OnBnClickedOk, this, wxID_OK);
}

void CSearchCreteriaDlg::OnBnClickedOk(wxCommandEvent&)
{
    const std::wstring text = m_editQuery->GetValue().ToStdWstring();
    // An empty field keeps the dialog open after the message box; a query of spaces alone is not
    // empty and passes.
    if (text.empty()) {
        wxGetApp().DoMessageBox(LoadResString(IDS_EMPTY_QUERY).c_str(), MB_OK, 0);
        return;
    }
    if (m_pQuery)
        *m_pQuery = text;
    EndModal(wxID_OK);
}

bool CSearchResultCurViewDlg::Create(wxWindow* parent, wxWindowID id)
{
    if (!wxPanel::Create(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxCLIP_CHILDREN))
        return false;
    // A plain window-coloured area with its three controls.
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
    m_btnSelectAll = new wxButton(this, 6015, LoadResString(IDS_SELECT_ALL), FromDIP(wxPoint(18, 11)));
    m_btnDeselectAll = new wxButton(this, 6016, LoadResString(IDS_DESELECT_ALL), FromDIP(wxPoint(18, 46)));
    // These pixel coordinates only hold until the first size or show event, when LayoutStatusLabel
    // replaces them.
    m_lblStatus = new wxStaticText(this, 6018, wxEmptyString, wxPoint(20, 100), wxSize(100, 100),
                                   wxST_NO_AUTORESIZE);
    m_lblStatus->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
    // Must come after the label exists, since SetInfoText does nothing while m_lblStatus is null.
    SetInfoText(LoadResString(IDS_NO_SEARCH_YET));

    Bind(wxEVT_SHOW, &CSearchResultCurViewDlg::OnShowWindow, this);
    Bind(wxEVT_SIZE, &CSearchResultCurViewDlg::OnSize, this);
    Bind(wxEVT_BUTTON, &CSearchResultCurViewDlg::OnBnClickedSelectAll, this, 6015);
    Bind(wxEVT_BUTTON, &CSearchResultCurViewDlg::OnBnClickedDeselectAll, this, 6016);
    return true;
}

void CSearchResultCurViewDlg::SetInfoText(const std::wstring& text)
{
    if (!m_lblStatus)
        return;
    // '&' is text here, not a mnemonic.
    m_lblStatus->SetLabelText(text);
    Refresh();
}

std::wstring CSearchResultCurViewDlg::GetInfoText() const
{
    return m_lblStatus ? m_lblStatus->GetLabelText().ToStdWstring() : std::wstring();
}

void CSearchResultCurViewDlg::LayoutStatusLabel(int width, int height)
{
    if (!m_lblStatus)
        return;
    const UiRect rc = SearchPaneStatusRect(width, height);
    m_lblStatus->SetSize(rc.left, rc.top, rc.Width(), rc.Height());
}

void CSearchResultCurViewDlg::OnSize(wxSizeEvent& event)
{
    event.Skip();
    // A hidden pane is not laid out here; OnShowWindow places the label when the pane appears.
    if (IsShown()) {
        const wxSize size = GetClientSize();
        LayoutStatusLabel(size.GetWidth(), size.GetHeight());
    }
}

void CSearchResultCurViewDlg::OnShowWindow(wxShowEvent& event)
{
    event.Skip();
    // Only the pane's own show event is handled.
    if (event.GetEventObject() != this)
        return;
    // Here the whole window size is used, where OnSize uses the client size.
    const wxSize size = GetSize();
    LayoutStatusLabel(size.GetWidth(), size.GetHeight());
    if (!event.IsShown())
        return;
    CMainFrame* frame = MainFrame();
    if (!frame)
        return;
    frame->ShowSearchResultView(TRUE, FALSE);
    // The first showing only sets the flag; each later showing posts WM_CALL_CHECK_SCANNED_SEARCH
    // to the frame.
    if (m_bShownOnce)
        PostWindowMessage(frame->GetSafeHwnd(), WM_CALL_CHECK_SCANNED_SEARCH, 0, 0);
    else
        m_bShownOnce = true;
}

void CSearchResultCurViewDlg::SetAllChecks(int state)
{
    CMainFrame* frame = MainFrame();
    if (!frame)
        return;
    CVolumeManager* manager = g_pVolumeManager.load();
    if (!manager)
        return;
    // The busy cursor stays up until `wait` leaves scope, through both the check update and the
    // list refresh.
    wxBusyCursor wait;
    manager->SetAllResultsCheck(state);
    frame->m_wndList->RefreshChecks();
}

// State 1 ticks every result and state 0 clears them; both go through SetAllChecks.
void CSearchResultCurViewDlg::OnBnClickedSelectAll(wxCommandEvent&) { SetAllChecks(1); }

void CSearchResultCurViewDlg::OnBnClickedDeselectAll(wxCommandEvent&) { SetAllChecks(0); }
