/*
 * Shows a restore report in a resizable modal window: a read-only text control that does not wrap
 * lines, and an OK button that is the default. The constructor converts the report's line ends,
 * sizes the window to fit the controls and maps Escape to OK.
 */
#include "ui/report_dialog.h"

#include <wx/button.h>
#include <wx/sizer.h>

#include "engine/utilities.h"
#include "platform/text.h"
#include "ui/ui_strings.h"

CUndeleteReport::CUndeleteReport(const std::wstring& report, wxWindow* parent)
    : wxDialog(parent, wxID_ANY, LoadResString(IDS_REPORT_CAPTION), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxCLIP_CHILDREN),
      m_strReport(report)
{
    m_editReport = new wxTextCtrl(this, 6017, wxEmptyString, wxDefaultPosition, FromDIP(wxSize(600, 300)),
                                  wxTE_MULTILINE | wxTE_READONLY | wxHSCROLL | wxVSCROLL | wxTE_DONTWRAP);
    // The report keeps Windows line ends; the control wants plain ones.
    std::wstring text = m_strReport;
    std::wstring::size_type at = 0;
    // Each erase removes only the '\r', so "a\r\nb" becomes "a\nb". The next search starts at the
    // kept '\n', which cannot begin another "\r\n".
    while ((at = text.find(L"\r\n", at)) != std::wstring::npos)
        text.erase(at, 1);
    m_editReport->ChangeValue(ShownText(text));
    auto* ok = new wxButton(this, wxID_OK, LoadResString(IDS_BUTTON_OK));
    ok->SetDefault();

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_editReport, 1, wxEXPAND | wxALL, 11);
    sizer->Add(ok, 0, wxALIGN_RIGHT | wxRIGHT | wxBOTTOM, 11);
    SetSizerAndFit(sizer);
    // Escape closes the window with wxID_OK, so the dialog has no cancel path.
    SetEscapeId(wxID_OK);
}
