// Asks for the destination folder of a restore: the warning to choose a
// folder on another drive, a path field that takes a typed or pasted path, a
// folder tree, and a button that makes a new folder. It starts at the folder
// chosen last, kept across runs in the per-user settings store. A guard, when
// given, refuses folders (those on the drive being recovered): New Folder
// makes none there and OK takes none. What looks at the disk (the guard, the
// check of a typed path, making the folder) runs off the window's thread,
// under a progress window with Stop.
#pragma once

#include <functional>
#include <string>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/dirctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

// True for a folder (that need not exist yet) the dialog must not make or take.
using FolderGuard = std::function<bool(const std::string& folder)>;

class CFolderBrowseDialog : public wxDialog {
public:
    // An empty label is hidden. Starts at `start` (or the nearest folder
    // above it that exists), else at the user's home folder.
    CFolderBrowseDialog(wxWindow* owner, const std::wstring& caption, const std::wstring& label,
                        const std::string& start = {}, FolderGuard guard = {});

    // The folder the tree shows selected (UTF-8), empty when none.
    std::string GetPath() const;
    // Selects `path` in the tree; the field shows it.
    void SetPath(const std::string& path);
    // The folder chosen with OK: the field's text resolved (a folder that does
    // not exist is returned as typed), else the tree's selection.
    const std::string& GetChosenFolder() const { return m_strChosen; }

    wxStaticText* m_lblText = nullptr;
    wxTextCtrl* m_txtPath = nullptr;
    wxGenericDirCtrl* m_wndTree = nullptr;
    wxButton* m_btnNewFolder = nullptr;

protected:
    // The new folder's name; false when the user cancelled.
    virtual bool AskNewFolderName(std::string& name);
    virtual void ShowError(const std::wstring& text);
    virtual void ShowWarning(const std::wstring& text);

private:
    void OnTreeSelection(wxTreeEvent& event);
    void OnNewFolder(wxCommandEvent& event);
    void OnOk(wxCommandEvent& event);
    // The field's text as a folder path.
    std::string TypedFolder() const;
    // The guard's warning that `folder` lies on the drive being recovered.
    void WarnGuarded(const std::string& folder);

    std::string m_strChosen;
    FolderGuard m_guard;
};

// True with the chosen folder in `folder`; false (and `folder` untouched) when
// cancelled or when nothing with a path was chosen. The process's current
// folder is not changed. The choice is remembered in the per-user settings
// store for the next dialog, in this run or a later one.
bool BrowseForFolder(wxWindow* owner, std::string& folder, const std::wstring& caption, const std::wstring& label,
                     FolderGuard guard = {});
