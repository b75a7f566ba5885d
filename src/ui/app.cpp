/*
 * Runs the program's start and end around the wx event loop. The constructor names the
 * application, clears the engine globals and finds where the settings live. OnInit then hands over
 * to InitInstance. InitInstance sets the settings key, derives the version strings into globals,
 * creates and shows the main frame, and opens the log only as its last step. At the end, the
 * destructor releases the engine objects but keeps the logger object while an OffThreadCall thread
 * still runs. Message boxes take the Windows-style MB_ types: WxMessageBoxStyle and
 * MessageBoxAnswer map them to wxMessageDialog styles and map the results back. ProductIcon draws
 * the product's icon once.
 */
#include "ui/app.h"

#include <wx/dcmemory.h>
#include <wx/icon.h>
#include <wx/msgdlg.h>

#include "engine/globals.h"
#include "engine/logger.h"
#include "engine/volume_manager.h"
#include "platform/settings_store.h"
#include "platform/text.h"
#include "ui/main_frame.h"
#include "ui/model/command_line.h"
#include "ui/model/settings_location.h"
#include "ui/model/version_info.h"
#include "ui/off_thread_call.h"
#include "ui/ui_strings.h"
#include "ui/wx_dispatcher.h"

void ClearEngineGlobals()
{
    g_nFileSystemType = FS_NONE;
    g_pVolumeManager = nullptr;
    g_pLogger = nullptr;
}

// With no thread left, everything is released. Otherwise only the volume manager goes, and the
// logger closes its file but stays in memory.
void ReleaseEngineObjectsAtEnd()
{
    if (OffThreadCall::RunningThreads() == 0) {
        ReleaseEngineObjects();
        return;
    }
    // A thread still waits on a disk (a drive listing, a job's check) and may
    // write to the log when the disk answers: the logger stays, without its
    // file, until the process ends.
    ReleaseVolumeManager();
    if (g_pLogger)
        g_pLogger->Close();
}

CApp::CApp()
{
    // No name of its own: the application title from the string table.
    SetAppName(LoadResString(AFX_IDS_APP_TITLE));
    SetAppDisplayName(LoadResString(AFX_IDS_APP_TITLE));
    ClearEngineGlobals();
    DetectSettingsLocation();
}

CApp::~CApp() { ReleaseEngineObjectsAtEnd(); }

// A FALSE from InitInstance makes OnInit fail, which ends the application.
bool CApp::OnInit() { return InitInstance() != FALSE; }

int CApp::OnExit()
{
    BeginGuiShutdown();
    return wxApp::OnExit();
}

void CApp::DetectSettingsLocation() { ::DetectSettingsLocation(GetProgramPath()); }

// The profile name is read from the application name, which the constructor has already set before
// InitInstance calls this.
void CApp::SetRegistryKey(const std::wstring& key)
{
    m_strRegistryKey = key;
    m_strProfileName = GetAppName().ToStdWstring();
    SetVendorName(key);
}

// A settings store is given only when g_bInstalled is set; otherwise it is nullptr and iniPath
// names the file.
SettingsLocation CApp::GetSettingsLocation() const
{
    SettingsLocation where;
    where.iniPath = g_szIniPath;
    where.installed = g_bInstalled != FALSE;
    where.registryKey = m_strRegistryKey;
    where.profileName = m_strProfileName;
    where.versionNoBuild = g_strVersionNoBuild;
    where.store = g_bInstalled ? &UserSettingsStore() : nullptr;
    return where;
}

BOOL CApp::InitInstance()
{
    SetRegistryKey(LoadResString(IDS_COMPANY_NAME));

    // The version globals are set before the main frame is created, so the windows built with it
    // can show them.
    const VersionStrings versions = DeriveVersionStrings(GetProductVersion());
    g_strProductVersion = versions.product;
    g_strVersionNoBuild = versions.noBuild;
    g_strVersionDigits = versions.digits;

    wxFrame* frame = CreateMainFrame();
    if (!frame)
        return FALSE;
    SetTopWindow(frame);
    frame->Show(true);
    frame->Raise();
    frame->SetFocus();

    // Last: nothing that happens while the main window is built is logged.
    InitLogging();
    return TRUE;
}

wxFrame* CApp::CreateMainFrame()
{
    auto* frame = new CMainFrame();
    // Once the native window exists, Destroy lets wx delete the frame safely; before that, a plain
    // delete is used.
    if (!frame->Create()) {
        if (frame->GetHandle())
            frame->Destroy();
        else
            delete frame;
        return nullptr;
    }
    return frame;
}

void CApp::InitLogging()
{
    std::vector<std::wstring> args;
    // The arguments set for tests replace the process's. Either way the list includes argv[0], as
    // ParseCommandLine receives it.
    if (m_commandLineForTests) {
        args = *m_commandLineForTests;
    } else {
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i].ToStdWstring());
    }
    CParseCommandLineInfo info;
    ParseCommandLine(info, args);
    if (!info.m_bLog)
        return;
    // A path that cannot be created, or none: the program goes on without a log.
    OpenProgramLog(Utf8FromWide(info.GetLogFile()));
}

// The low four bits choose the buttons and the next four the icon. For example, MB_YESNO |
// MB_ICONQUESTION | MB_DEFBUTTON2 (0x124) gives wxYES_NO | wxICON_QUESTION | wxNO_DEFAULT.
// Abort/Retry/Ignore borrows the three Yes/No/Cancel buttons and Retry/Cancel borrows OK/Cancel;
// DoMessageBox relabels them.
long WxMessageBoxStyle(UINT type)
{
    long style = 0;
    switch (type & 0xF) {
    case MB_OKCANCEL:
    case MB_RETRYCANCEL: style = wxOK | wxCANCEL; break;
    case MB_ABORTRETRYIGNORE:
    case MB_YESNOCANCEL: style = wxYES_NO | wxCANCEL; break;
    case MB_YESNO: style = wxYES_NO; break;
    default: style = wxOK; break;
    }
    switch (type & 0xF0) {
    case MB_ICONERROR: style |= wxICON_ERROR; break;
    case MB_ICONQUESTION: style |= wxICON_QUESTION; break;
    case MB_ICONWARNING: style |= wxICON_WARNING; break;
    case MB_ICONINFORMATION: style |= wxICON_INFORMATION; break;
    default: style |= wxICON_NONE; break;
    }
    // The second button is No in a box with Yes and No, and Cancel otherwise.
    if (type & MB_DEFBUTTON2)
        style |= (style & wxYES_NO) ? wxNO_DEFAULT : wxCANCEL_DEFAULT;
    return style;
}

// This reverses the borrowed layouts. In an Abort/Retry/Ignore box, wxID_NO means Retry, and OK in
// a Retry/Cancel box means Retry. Any other result counts as IDCANCEL.
int MessageBoxAnswer(UINT type, int wxResult)
{
    const UINT buttons = type & 0xF;
    switch (wxResult) {
    case wxID_OK: return buttons == MB_RETRYCANCEL ? IDRETRY : IDOK;
    case wxID_YES: return buttons == MB_ABORTRETRYIGNORE ? IDABORT : IDYES;
    case wxID_NO: return buttons == MB_ABORTRETRYIGNORE ? IDRETRY : IDNO;
    case wxID_CANCEL: return buttons == MB_ABORTRETRYIGNORE ? IDIGNORE : IDCANCEL;
    default: return IDCANCEL;
    }
}

int CApp::DoMessageBox(const wchar_t* prompt, UINT type, UINT helpId)
{
    (void)helpId;  // no help system
    wxWindow* owner = wxGetActiveWindow();
    if (!owner)
        owner = GetTopWindow();
    // The kit's box given no caption shows the program's name, as the main window does.
    wxMessageDialog dialog(owner, prompt ? prompt : L"", GetAppDisplayName(), WxMessageBoxStyle(type));
    // These labels follow the same button order that MessageBoxAnswer assumes.
    switch (type & 0xF) {
    case MB_ABORTRETRYIGNORE: dialog.SetYesNoCancelLabels(_("&Abort"), _("&Retry"), _("&Ignore")); break;
    case MB_RETRYCANCEL: dialog.SetOKCancelLabels(_("&Retry"), _("Cancel")); break;
    default: break;
    }
    return RunMessageBox(dialog, type);
}

int CApp::ShowCaptionedBox(wxWindow* owner, const std::wstring& text, const std::wstring& caption, long style)
{
    // Only the icon bits of style are kept; the box always has the single OK button.
    wxMessageDialog dialog(owner, text, caption, wxOK | (style & wxICON_MASK));
    return RunMessageBox(dialog, MB_OK);
}

int CApp::RunMessageBox(wxMessageDialog& dialog, UINT type) { return MessageBoxAnswer(type, dialog.ShowModal()); }

const wxIcon& ProductIcon()
{
    // A function-local static is built on the first call only, and C++ makes that first build
    // happen once even across threads.
    static const wxIcon icon = [] {
        // A blue tile with a white "F": the product's mark.
        wxBitmap bitmap(32, 32, 24);
        {
            wxMemoryDC dc(bitmap);
            dc.SetBackground(wxBrush(wxColour(0x1F, 0x5F, 0xA8)));
            dc.Clear();
            dc.SetBrush(*wxWHITE_BRUSH);
            dc.SetPen(*wxTRANSPARENT_PEN);
            // Three white rectangles make up the letter: the stem, the top bar and a shorter
            // middle bar.
            dc.DrawRectangle(9, 6, 5, 20);
            dc.DrawRectangle(9, 6, 15, 5);
            dc.DrawRectangle(9, 14, 11, 4);
        }
        // The braces above have already destroyed the DC, so the bitmap is free to be copied into
        // the icon.
        wxIcon result;
        result.CopyFromBitmap(bitmap);
        return result;
    }();
    return icon;
}
