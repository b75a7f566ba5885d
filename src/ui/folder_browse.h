// Asks for the destination folder of a restore: a folder tree with the
// warning above it to choose a folder on another drive.
#pragma once

#include <string>

#include <wx/dialog.h>
#include <wx/dirctrl.h>
#include <wx/stattext.h>

class CFolderBrowseDialog : public wxDialog {
public:
    // An empty label is hidden. Starts at the folder chosen last (this run),
    // else at the user's home folder.
    CFolderBrowseDialog(wxWindow* owner, const std::wstring& caption, const std::wstring& label);

    // The selected folder's path (UTF-8), empty when none is selected.
    std::string GetPath() const;
    void SetPath(const std::string& path);

    wxStaticText* m_lblText = nullptr;
    wxGenericDirCtrl* m_wndTree = nullptr;

    // Where the next dialog starts.
    static std::string s_strLastFolder;
};

// True with the chosen folder in `folder`; false (and `folder` untouched) when
// cancelled or when nothing with a path was chosen. The process's current
// folder is not changed.
bool BrowseForFolder(wxWindow* owner, std::string& folder, const std::wstring& caption, const std::wstring& label);
