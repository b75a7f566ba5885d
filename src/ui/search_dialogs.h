// The search among the found files: the modal "Search" dialog that asks for a
// wildcard or a full name, and the pane of the "Search Result" page that tells
// what the last search found and ticks or clears every result at once.
#pragma once

#include <string>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

class CSearchCreteriaDlg : public wxDialog {
public:
    // OK stores the query, exactly as typed, in *query.
    CSearchCreteriaDlg(wxWindow* parent, std::wstring* query);

    void OnBnClickedOk(wxCommandEvent& event);

    wxButton* m_btnOK = nullptr;
    wxButton* m_btnCancel = nullptr;
    wxTextCtrl* m_editQuery = nullptr;
    wxStaticText* m_lblHint = nullptr;
    std::wstring* m_pQuery;
};

class CSearchResultCurViewDlg : public wxPanel {
public:
    CSearchResultCurViewDlg() = default;
    bool Create(wxWindow* parent, wxWindowID id = wxID_ANY);

    void SetInfoText(const std::wstring& text);
    std::wstring GetInfoText() const;
    // Places the info text for a pane of width x height pixels.
    void LayoutStatusLabel(int width, int height);

    void OnBnClickedSelectAll(wxCommandEvent& event);
    void OnBnClickedDeselectAll(wxCommandEvent& event);

    bool m_bShownOnce = false;
    wxButton* m_btnSelectAll = nullptr;
    wxButton* m_btnDeselectAll = nullptr;
    wxStaticText* m_lblStatus = nullptr;

private:
    void OnShowWindow(wxShowEvent& event);
    void OnSize(wxSizeEvent& event);
    void SetAllChecks(int state);
};
