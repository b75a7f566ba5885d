#include "ui/folder_browse.h"

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/sizer.h>

#include "engine/utilities.h"
#include "ui/ui_strings.h"

std::string CFolderBrowseDialog::s_strLastFolder;

CFolderBrowseDialog::CFolderBrowseDialog(wxWindow* owner, const std::wstring& caption, const std::wstring& label)
    : wxDialog(owner, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    m_lblText = new wxStaticText(this, wxID_ANY, label);
    m_lblText->Show(!label.empty());
    sizer->Add(m_lblText, 0, wxALL | wxEXPAND, 11);
    const wxString start = s_strLastFolder.empty() ? wxGetHomeDir() : wxString::FromUTF8(s_strLastFolder);
    m_wndTree = new wxGenericDirCtrl(this, wxID_ANY, start, wxDefaultPosition, FromDIP(wxSize(360, 320)),
                                     wxDIRCTRL_DIR_ONLY | wxDIRCTRL_3D_INTERNAL);
    sizer->Add(m_wndTree, 1, wxLEFT | wxRIGHT | wxEXPAND, 11);
    auto* buttons = new wxStdDialogButtonSizer();
    buttons->AddButton(new wxButton(this, wxID_OK, LoadResString(IDS_BUTTON_OK)));
    buttons->AddButton(new wxButton(this, wxID_CANCEL, LoadResString(IDS_BUTTON_CANCEL)));
    buttons->Realize();
    sizer->Add(buttons, 0, wxALL | wxEXPAND, 11);
    SetSizerAndFit(sizer);
    CentreOnParent();
}

std::string CFolderBrowseDialog::GetPath() const
{
    return std::string(m_wndTree->GetPath().utf8_str());
}

void CFolderBrowseDialog::SetPath(const std::string& path) { m_wndTree->SetPath(wxString::FromUTF8(path)); }

bool BrowseForFolder(wxWindow* owner, std::string& folder, const std::wstring& caption, const std::wstring& label)
{
    CFolderBrowseDialog dialog(owner, caption, label);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    const std::string path = dialog.GetPath();
    if (path.empty() || !wxFileName::DirExists(wxString::FromUTF8(path)))
        return false;
    CFolderBrowseDialog::s_strLastFolder = path;
    folder = path;
    return true;
}
