/*
 * Asks the update server whether a newer version exists and, when one does, offers to open its web
 * page. Check reads the program's own version, sends the request under a busy cursor and, when the
 * answer is newer, hands both versions and the page address to OnNewVersion. OnNewVersion asks Yes
 * or No and opens only an address that WebPageUrl accepts. RunStartupUpdateCheck builds the
 * request address from the host and the version globals, and records in the caller's flag whether
 * an answer came.
 */
#include "ui/update_check.h"

#include <wx/utils.h>

#include "engine/globals.h"
#include "engine/utilities.h"
#include "ui/app.h"
#include "ui/ui_strings.h"

int CUpdateCheck::Check(const std::wstring& url)
{
    UpdateVersion own;
    // Without a version of its own the program sends no request and reports 0.
    if (!GetOwnVersion(own.ms, own.ls))
        return 0;
    UpdateCheckOutcome outcome;
    {
        // The busy cursor lives only for the request, so it is gone before any message box opens.
        wxBusyCursor wait;
        outcome = CheckForUpdate(url, own);
    }
    if (outcome.newer)
        OnNewVersion(own.ms, own.ls, outcome.newest.ms, outcome.newest.ls, &outcome.pageUrl);
    // The outcome's result is returned whether or not the answer was newer.
    return outcome.result;
}

int CUpdateCheck::CheckFromResource(UINT stringId) { return Check(LoadResString(stringId)); }

void CUpdateCheck::OnNewVersion(DWORD ownMs, DWORD ownLs, DWORD newMs, DWORD newLs, const std::wstring* url)
{
    const std::wstring text = UpdateMessageText({ownMs, ownLs}, {newMs, newLs});
    // Answering No, or having no address, ends here with nothing opened.
    if (ShowMessageBox(text, MB_YESNO | MB_ICONINFORMATION) != IDYES || !url)
        return;
    // The address comes from the server: only a web page goes to the browser.
    const std::wstring page = WebPageUrl(*url);
    if (!page.empty())
        OpenPage(page);
}

void CUpdateCheck::OnNoUpdate() { ShowMessageBox(LoadResString(IDS_UPDATE_NO_UPDATE), MB_OK | MB_ICONINFORMATION); }

void CUpdateCheck::OnCheckFailed()
{
    ShowMessageBox(LoadResString(IDS_UPDATE_CHECK_FAILED), MB_OK | MB_ICONINFORMATION);
}

int CUpdateCheck::ShowMessageBox(const std::wstring& text, UINT type)
{
    return wxGetApp().DoMessageBox(text.c_str(), type, 0);
}

void CUpdateCheck::OpenPage(const std::wstring& url) { OpenUrl(url); }

bool OpenUrl(const std::wstring& url)
{
    const std::wstring page = WebPageUrl(url);
    // An empty result means WebPageUrl refused the address, so no browser is started.
    if (page.empty())
        return false;
    return wxLaunchDefaultBrowser(wxString(page));
}

void RunStartupUpdateCheck(CUpdateCheck& check, BOOL& updateReported, const std::wstring& host)
{
    if (host.empty())
        return;
    const std::wstring url = BuildUpdateRequestUrl(host, g_strVersionNoBuild, updateReported, g_strVersionDigits);
    // A zero result leaves the flag as it was, so a flag that is already TRUE stays TRUE.
    if (check.Check(url) != 0)
        updateReported = TRUE;
}

void RunStartupUpdateCheck(BOOL& updateReported)
{
    CUpdateCheck check;
    RunStartupUpdateCheck(check, updateReported, UpdateServerHost());
}
