#include "ui/folder_browse.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fmt/printf.h>
#include <fmt/xchar.h>

#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/textdlg.h>

#include "engine/utilities.h"
#include "platform/settings_store.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "ui/app.h"
#include "ui/model/folder_choice.h"
#include "ui/ui_strings.h"

namespace fs = std::filesystem;

namespace {

std::string Utf8(const wxString& text) { return std::string(text.utf8_str()); }
std::string HomeFolder() { return Utf8(wxGetHomeDir()); }

}  // namespace

CFolderBrowseDialog::CFolderBrowseDialog(wxWindow* owner, const std::wstring& caption, const std::wstring& label,
                                         const std::string& start)
    : wxDialog(owner, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    m_lblText = new wxStaticText(this, wxID_ANY, label);
    m_lblText->Show(!label.empty());
    sizer->Add(m_lblText, 0, wxALL | wxEXPAND, 11);

    auto* pathRow = new wxBoxSizer(wxHORIZONTAL);
    pathRow->Add(new wxStaticText(this, wxID_ANY, LoadResString(IDS_BROWSE_FOLDER_FIELD)), 0,
                 wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    m_txtPath = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
    pathRow->Add(m_txtPath, 1, wxALIGN_CENTER_VERTICAL);
    sizer->Add(pathRow, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 11);

    const std::string startFolder = StartFolderFrom(start, HomeFolder());
    m_wndTree = new wxGenericDirCtrl(this, wxID_ANY, wxString::FromUTF8(startFolder), wxDefaultPosition,
                                     FromDIP(wxSize(360, 320)), wxDIRCTRL_DIR_ONLY | wxDIRCTRL_3D_INTERNAL);
    sizer->Add(m_wndTree, 1, wxLEFT | wxRIGHT | wxEXPAND, 11);

    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    m_btnNewFolder = new wxButton(this, wxID_ANY, LoadResString(IDS_BROWSE_NEW_FOLDER));
    bottom->Add(m_btnNewFolder, 0, wxALIGN_CENTER_VERTICAL);
    bottom->AddStretchSpacer(1);
    auto* buttons = new wxStdDialogButtonSizer();
    buttons->AddButton(new wxButton(this, wxID_OK, LoadResString(IDS_BUTTON_OK)));
    buttons->AddButton(new wxButton(this, wxID_CANCEL, LoadResString(IDS_BUTTON_CANCEL)));
    buttons->Realize();
    bottom->Add(buttons, 0, wxALIGN_CENTER_VERTICAL);
    sizer->Add(bottom, 0, wxALL | wxEXPAND, 11);
    SetSizerAndFit(sizer);
    CentreOnParent();

    m_txtPath->ChangeValue(wxString::FromUTF8(startFolder));
    m_wndTree->Bind(wxEVT_DIRCTRL_SELECTIONCHANGED, &CFolderBrowseDialog::OnTreeSelection, this);
    m_btnNewFolder->Bind(wxEVT_BUTTON, &CFolderBrowseDialog::OnNewFolder, this);
    Bind(wxEVT_BUTTON, &CFolderBrowseDialog::OnOk, this, wxID_OK);
    m_txtPath->Bind(wxEVT_TEXT_ENTER, &CFolderBrowseDialog::OnOk, this);
}

std::string CFolderBrowseDialog::GetPath() const { return Utf8(m_wndTree->GetPath()); }

void CFolderBrowseDialog::SetPath(const std::string& path)
{
    m_wndTree->SetPath(wxString::FromUTF8(path));
    m_txtPath->ChangeValue(wxString::FromUTF8(path));
}

std::string CFolderBrowseDialog::TypedFolder() const
{
    return ResolveTypedFolder(Utf8(m_txtPath->GetValue()), GetPath(), HomeFolder());
}

void CFolderBrowseDialog::OnTreeSelection(wxTreeEvent& event)
{
    event.Skip();
    const std::string path = GetPath();
    if (!path.empty())
        m_txtPath->ChangeValue(wxString::FromUTF8(path));
}

void CFolderBrowseDialog::OnNewFolder(wxCommandEvent&)
{
    // The new folder goes into the folder the field names when that exists,
    // else into the one selected in the tree.
    std::error_code error;
    std::string parent = TypedFolder();
    if (parent.empty() || !fs::is_directory(parent, error))
        parent = GetPath();
    if (parent.empty())
        return;
    std::string name;
    if (!AskNewFolderName(name))
        return;
    const std::string path = ResolveTypedFolder(name, parent, HomeFolder());
    if (path == parent)
        return;  // no name given
    if (::mkdir(path.c_str(), 0777) != 0) {
        const int code = errno;
        ShowError(fmt::sprintf(LoadResString(IDS_BROWSE_CREATE_FAILED), WideFromUtf8(path),
                               Win32ErrorText(Win32FromErrno(code))));
        return;
    }
    // The tree reads folders as it expands them: read the new one in.
    m_wndTree->ReCreateTree();
    SetPath(path);
}

void CFolderBrowseDialog::OnOk(wxCommandEvent&)
{
    const std::string folder = TypedFolder();
    if (folder.empty())
        return;
    std::error_code error;
    // An existing file is no folder to restore into; a missing folder is made by the restore.
    if (fs::exists(folder, error) && !fs::is_directory(folder, error)) {
        ShowError(fmt::sprintf(LoadResString(IDS_BROWSE_NOT_A_FOLDER), WideFromUtf8(folder)));
        return;
    }
    m_strChosen = folder;
    EndModal(wxID_OK);
}

bool CFolderBrowseDialog::AskNewFolderName(std::string& name)
{
    wxTextEntryDialog ask(this, LoadResString(IDS_BROWSE_NEW_FOLDER_NAME), LoadResString(IDS_BROWSE_NEW_FOLDER_CAPTION),
                          LoadResString(IDS_BROWSE_NEW_FOLDER_CAPTION));
    if (ask.ShowModal() != wxID_OK)
        return false;
    name = Utf8(ask.GetValue());
    return true;
}

void CFolderBrowseDialog::ShowError(const std::wstring& text)
{
    wxMessageDialog box(this, text, LoadResString(IDS_CAPTION_ERROR), wxOK | wxICON_ERROR);
    box.ShowModal();
}

bool BrowseForFolder(wxWindow* owner, std::string& folder, const std::wstring& caption, const std::wstring& label)
{
    SettingsStore& settings = UserSettingsStore();
    const std::wstring key = FolderBrowseKey(wxGetApp().GetSettingsLocation());
    CFolderBrowseDialog dialog(owner, caption, label, LoadLastFolder(settings, key));
    if (dialog.ShowModal() != wxID_OK)
        return false;
    const std::string& path = dialog.GetChosenFolder();
    if (path.empty())
        return false;
    SaveLastFolder(settings, key, path);
    folder = path;
    return true;
}
