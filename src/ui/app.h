// The application object: decides where the settings live, derives the
// version strings, creates and shows the main window, then reads the command
// line and opens the optional log. Every message box of the program goes
// through DoMessageBox or ShowCaptionedBox.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/msgdlg.h>

#include "platform/win_types.h"
#include "ui/model/settings_record.h"

class CApp : public wxApp {
public:
    CApp();
    ~CApp() override;

    // wx's own start-up (its command-line parser among it, which would reject
    // our parameters and exit) is replaced by InitInstance.
    bool OnInit() override;
    int OnExit() override;

    virtual BOOL InitInstance();
    // The UI kit's message box: owned by the active window or the main window,
    // no caption of its own (the kit then shows the program's name), no icon
    // unless `type` asks for one. Returns IDOK, IDYES, ...
    virtual int DoMessageBox(const wchar_t* prompt, UINT type, UINT helpId);
    // A box with an OK button, its own caption and icon (a wx style), owned by
    // `owner`; shown as DoMessageBox's are. Returns IDOK.
    int ShowCaptionedBox(wxWindow* owner, const std::wstring& text, const std::wstring& caption, long style);

    void DetectSettingsLocation();
    // Reads the command line and opens the log when it asks for one.
    void InitLogging();

    // The maker's name and the application title: the settings key's first parts.
    void SetRegistryKey(const std::wstring& key);
    const std::wstring& GetRegistryKey() const { return m_strRegistryKey; }
    const std::wstring& GetProfileName() const { return m_strProfileName; }
    // Where LoadSettings and SaveSettings find the record.
    SettingsLocation GetSettingsLocation() const;

    // The parameters InitLogging reads instead of the process's (tests).
    void SetCommandLineForTests(std::vector<std::wstring> args) { m_commandLineForTests = std::move(args); }

protected:
    // Shows the box DoMessageBox made, modally; returns IDOK, IDYES, ... for `type`.
    virtual int RunMessageBox(wxMessageDialog& dialog, UINT type);
    // Creates the main window; it is shown by InitInstance. The frame with its
    // client area, settings, update check, ribbon and worker comes here.
    virtual wxFrame* CreateMainFrame();

private:
    std::wstring m_strRegistryKey;
    std::wstring m_strProfileName;
    std::optional<std::vector<std::wstring>> m_commandLineForTests;
};

wxDECLARE_APP(CApp);

// The engine's objects the application owns: cleared by its constructor before
// anything can use them (the volume manager, the file-system kind, the
// logger), released by its destructor once every window and the worker are
// gone (ReleaseEngineObjectsAtEnd).
void ClearEngineGlobals();
// ReleaseEngineObjects; while an OffThreadCall's thread still runs, the
// logger only closes its file and is left for that thread.
void ReleaseEngineObjectsAtEnd();

// Message-box types and answers as the program's callers give and expect them.
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// wxMessageDialog's style for a message-box type (buttons, icon, default button).
long WxMessageBoxStyle(UINT type);
// The answer for wxMessageDialog's result under that type.
int MessageBoxAnswer(UINT type, int wxResult);

// The product's icon, drawn once.
const wxIcon& ProductIcon();
