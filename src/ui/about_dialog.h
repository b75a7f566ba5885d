// The About box: the product's picture, links to the home page and to the
// support address, the version and the copyright line. No title bar.
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/hyperlink.h>
#include <wx/stattext.h>

class CAboutDlg : public wxDialog {
public:
    explicit CAboutDlg(wxWindow* parent = nullptr);

    wxButton* m_btnOK = nullptr;
    wxHyperlinkCtrl* m_linkWeb = nullptr;
    wxHyperlinkCtrl* m_linkMail = nullptr;
    wxStaticText* m_lblVersion = nullptr;
    wxStaticText* m_lblCopyright = nullptr;
};
