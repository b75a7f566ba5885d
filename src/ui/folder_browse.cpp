/*
 * Builds and runs the dialog that picks a restore destination: a label, a path field, a folder
 * tree, and a New Folder button beside OK and Cancel. The field follows the tree: a tree selection
 * writes the field without raising a text event, and SetPath moves both. New Folder and OK hand
 * their disk work (the guard, the existence checks, mkdir) to RunUnderProgress as a lambda. The
 * lambda returns its findings through a shared struct, which is read only after RunUnderProgress
 * returns true. BrowseForFolder wraps the dialog: it loads the last folder from the per-user
 * settings store and saves the chosen one back.
 */
#include "ui/folder_browse.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <memory>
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
#include "ui/off_thread_call.h"
#include "ui/ui_strings.h"

namespace fs = std::filesystem;

namespace {

// Every path this dialog passes around is a UTF-8 std::string; this is the one conversion from the
// toolkit's strings.
std::string Utf8(const wxString& text) { return std::string(text.utf8_str()); }
// Passed as the fallback start folder and as the base when the field's text is resolved.
std::string HomeFolder() { return Utf8(wxGetHomeDir()); }

}  // namespace

CFolderBrowseDialog::CFolderBrowseDialog(wxWindow* owner, const std::wstring& caption, const std::wstring& label,
                                         const std::string& start, FolderGuard guard)
    : wxDialog(owner, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_guard(std::move(guard))
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    m_lblText = new wxStaticText(this, wxID_ANY, label);
    // A hidden window takes no room in a sizer, so an empty label leaves no gap above the path
    // row.
    m_lblText->Show(!label.empty());
    sizer->Add(m_lblText, 0, wxALL | wxEXPAND, 11);

    auto* pathRow = new wxBoxSizer(wxHORIZONTAL);
    pathRow->Add(new wxStaticText(this, wxID_ANY, LoadResString(IDS_BROWSE_FOLDER_FIELD)), 0,
                 wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    m_txtPath = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
    pathRow->Add(m_txtPath, 1, wxALIGN_CENTER_VERTICAL);
    sizer->Add(pathRow, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 11);

    // The tree and the field both start at this folder.
    const std::string startFolder = StartFolderFrom(start, HomeFolder());
    // Sized in DIPs so the tree keeps its size on high-DPI screens; DIR_ONLY lists folders only.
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
    // Fits the dialog to the sizer's minimum, so the tree's size sets the initial size; the resize
    // border lets the user grow it.
    SetSizerAndFit(sizer);
    CentreOnParent();

    // ChangeValue, unlike SetValue, emits no text event.
    m_txtPath->ChangeValue(wxString::FromUTF8(startFolder));
    m_wndTree->Bind(wxEVT_DIRCTRL_SELECTIONCHANGED, &CFolderBrowseDialog::OnTreeSelection, this);
    m_btnNewFolder->Bind(wxEVT_BUTTON, &CFolderBrowseDialog::OnNewFolder, this);
    // OnOk never calls Skip, so the dialog's own OK handling does not run. The dialog closes with
    // OK only through the EndModal in OnOk, after its checks.
    Bind(wxEVT_BUTTON, &CFolderBrowseDialog::OnOk, this, wxID_OK);
    // Enter in the field goes through the same checks as OK.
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
    // Skip lets the tree's own handling of the selection go on.
    event.Skip();
    const std::string path = GetPath();
    // With no selection the field keeps whatever was typed.
    if (!path.empty())
        m_txtPath->ChangeValue(wxString::FromUTF8(path));
}

void CFolderBrowseDialog::OnNewFolder(wxCommandEvent&)
{
    std::string name;
    if (!AskNewFolderName(name))
        return;
    // What the work finds, read back on this thread once it has ended.
    struct Made {
        std::string path;
        bool guarded = false;
        int error = 0;
    };
    // Shared with the lambda, so the results outlive the call that ran it.
    auto made = std::make_shared<Made>();
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    // The new folder goes into the folder the field names when that exists,
    // else into the one selected in the tree; never onto a guarded drive.
    auto work = [made, stopped, name, typed = TypedFolder(), shown = GetPath(), home = HomeFolder(), guard = m_guard] {
        std::error_code error;
        // The error_code overload does not throw; a failed check counts as not a folder and falls
        // back to the tree's selection.
        const std::string parent = !typed.empty() && fs::is_directory(typed, error) ? typed : shown;
        if (parent.empty())
            return;
        const std::string path = ResolveTypedFolder(name, parent, home);
        if (path == parent)
            return;  // no name given
        // Recorded before the guard runs, so a refused path can be named in the warning.
        made->path = path;
        if (guard && guard(path)) {
            made->guarded = true;
            return;
        }
        // Once the caller has set the flag after a stopped progress, no folder is made.
        if (*stopped)
            return;
        // The 0777 mode is reduced by the process umask; errno is kept for the message (for
        // example EEXIST when the name is taken).
        if (::mkdir(path.c_str(), 0777) != 0)
            made->error = errno;
    };
    // A stopped run leaves the dialog as it was; the flag stops work that is still running from
    // making the folder.
    if (!RunUnderProgress(this, LoadResString(IDS_BROWSE_CHECKING), work)) {
        *stopped = true;
        return;
    }
    // An empty path means no parent was found or no name was given; both end silently.
    if (made->path.empty())
        return;
    if (made->guarded) {
        WarnGuarded(made->path);
        return;
    }
    if (made->error != 0) {
        // errno is mapped to a Win32 code so Win32ErrorText can word it.
        ShowError(fmt::sprintf(LoadResString(IDS_BROWSE_CREATE_FAILED), WideFromUtf8(made->path),
                               Win32ErrorText(Win32FromErrno(made->error))));
        return;
    }
    // The tree reads folders as it expands them: read the new one in.
    m_wndTree->ReCreateTree();
    // Selects the new folder and writes its path into the field.
    SetPath(made->path);
    // The click left the focus on New Folder, where Enter would ask for
    // another folder: Enter takes the new one.
    if (auto* ok = wxDynamicCast(FindWindow(wxID_OK), wxButton)) {
        ok->SetDefault();
        ok->SetFocus();
    }
}

void CFolderBrowseDialog::OnOk(wxCommandEvent&)
{
    const std::string folder = TypedFolder();
    // An unresolvable field with no selection leaves the dialog open, with no message.
    if (folder.empty())
        return;
    struct Verdict {
        bool file = false;
        bool guarded = false;
    };
    auto verdict = std::make_shared<Verdict>();
    auto work = [verdict, folder, guard = m_guard] {
        std::error_code error;
        // An existing file is no folder to restore into; a missing folder is made by the restore.
        verdict->file = fs::exists(folder, error) && !fs::is_directory(folder, error);
        // The guard is asked only about folders, including ones that do not exist yet.
        verdict->guarded = !verdict->file && guard && guard(folder);
    };
    // Stop keeps the dialog open and chooses nothing.
    if (!RunUnderProgress(this, LoadResString(IDS_BROWSE_CHECKING), work))
        return;
    if (verdict->file) {
        ShowError(fmt::sprintf(LoadResString(IDS_BROWSE_NOT_A_FOLDER), WideFromUtf8(folder)));
        return;
    }
    if (verdict->guarded) {
        WarnGuarded(folder);
        return;
    }
    // Set only here, so GetChosenFolder is empty unless OK passed both checks.
    m_strChosen = folder;
    EndModal(wxID_OK);
}

void CFolderBrowseDialog::WarnGuarded(const std::string& folder)
{
    ShowWarning(fmt::sprintf(LoadResString(IDS_DEST_ON_SCANNED_DRIVE), WideFromUtf8(folder)));
}

bool CFolderBrowseDialog::AskNewFolderName(std::string& name)
{
    // The third argument is the dialog's caption and the fourth the field's starting text, so the
    // proposed name is that same caption string.
    wxTextEntryDialog ask(this, LoadResString(IDS_BROWSE_NEW_FOLDER_NAME), LoadResString(IDS_BROWSE_NEW_FOLDER_CAPTION),
                          LoadResString(IDS_BROWSE_NEW_FOLDER_CAPTION));
    if (ask.ShowModal() != wxID_OK)
        return false;
    name = Utf8(ask.GetValue());
    return true;
}

void CFolderBrowseDialog::ShowError(const std::wstring& text)
{
    wxGetApp().ShowCaptionedBox(this, text, LoadResString(IDS_CAPTION_ERROR), wxICON_ERROR);
}

void CFolderBrowseDialog::ShowWarning(const std::wstring& text)
{
    wxGetApp().ShowCaptionedBox(this, text, LoadResString(IDS_CAPTION_WARNING), wxICON_WARNING);
}

bool BrowseForFolder(wxWindow* owner, std::string& folder, const std::wstring& caption, const std::wstring& label,
                     FolderGuard guard)
{
    SettingsStore& settings = UserSettingsStore();
    // The key depends on the app's settings location, so each location remembers its own last
    // folder.
    const std::wstring key = FolderBrowseKey(wxGetApp().GetSettingsLocation());
    CFolderBrowseDialog dialog(owner, caption, label, LoadLastFolder(settings, key), std::move(guard));
    if (dialog.ShowModal() != wxID_OK)
        return false;
    const std::string& path = dialog.GetChosenFolder();
    if (path.empty())
        return false;
    // Saved only for a non-empty choice; a cancel leaves both the store and `folder` untouched.
    SaveLastFolder(settings, key, path);
    folder = path;
    return true;
}
