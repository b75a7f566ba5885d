// The modal "Report" window after a restore: the report as a read-only text
// that scrolls both ways (long lines are not wrapped).
#pragma once

#include <string>

#include <wx/dialog.h>
#include <wx/textctrl.h>

class CUndeleteReport : public wxDialog {
public:
    CUndeleteReport(const std::wstring& report, wxWindow* parent);

    std::wstring m_strReport;
    wxTextCtrl* m_editReport = nullptr;
};
