// The check for a newer version at start: one request to the update server,
// and when its answer names a newer version, a question whether to open that
// version's web page in the browser. Silent in every other case.
#pragma once

#include <string>

#include "platform/win_types.h"
#include "ui/model/update_check_request.h"

class CUpdateCheck {
public:
    // 1 when the answer named a version (newer or not), 0 otherwise.
    virtual int Check(const std::wstring& url);
    virtual int CheckFromResource(const std::wstring& url) { return Check(url); }
    virtual int CheckFromResource(UINT stringId);
    virtual ~CUpdateCheck() = default;

    // Asks whether to open `url`, the newest version's page, and opens it on Yes.
    virtual void OnNewVersion(DWORD ownMs, DWORD ownLs, DWORD newMs, DWORD newLs, const std::wstring* url);
    virtual void OnNoUpdate();
    virtual void OnCheckFailed();

protected:
    // The program's version; false when it has none (then nothing is asked).
    virtual bool GetOwnVersion(DWORD& ms, DWORD& ls) { return GetModuleFileVersion(ms, ls); }
    // The application's message box; returns IDYES, IDNO, ...
    virtual int ShowMessageBox(const std::wstring& text, UINT type);
    // Hands an http or https page to the browser.
    virtual void OpenPage(const std::wstring& url);
};

// Opens an http or https page in the user's browser; anything else is
// refused (false) and nothing is run.
bool OpenUrl(const std::wstring& url);

// The main window's check at creation: the request names the version without
// its build number, 'u' or 'f' by `updateReported` and the version digits;
// an answer that named a version sets `updateReported`. An empty host (the
// check turned off) makes no request.
void RunStartupUpdateCheck(CUpdateCheck& check, BOOL& updateReported, const std::wstring& host);
void RunStartupUpdateCheck(BOOL& updateReported);
