// The update request: its address, the one GET that fetches the answer, and
// the check itself without the user interface (which shows the question).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.h"
#include "ui/model/update_check_reply.h"

// The update server's host name is configuration: FENNOWAY_UPDATE_SERVER in
// the environment gives it. The built-in value is empty, and an empty host
// turns the check off, so a build that was given no server asks nobody.
constexpr wchar_t kUpdateServerHost[] = L"";
std::wstring UpdateServerHost();

// "http://<host>/ch/index.php/upd/Fennoway/<version>/<f|u><digits>?format=raw":
// 'u' once an answer has been understood, 'f' before.
std::wstring BuildUpdateRequestUrl(const std::wstring& host, const std::wstring& versionNoBuild, BOOL updateReported,
                                   const std::wstring& versionDigits);

// The program's own file version from its version block; false when it has none.
bool GetModuleFileVersion(DWORD& ms, DWORD& ls);

// Bounds on the one request, so a slow, silent or endless server cannot hold
// up the start or fill memory.
struct UpdateRequestLimits {
    std::chrono::milliseconds connectTimeout{3000};
    std::chrono::milliseconds totalTimeout{5000};
    std::size_t maxBodyBytes = kUpdateReplyBytes;
    long maxRedirects = 3;
};

// GETs `url` (http or https; redirects only to those) and keeps at most
// maxBodyBytes of the body, the rest is not read. False when the request
// fails, times out or is answered with a status other than 2xx.
bool FetchUpdateReply(const std::wstring& url, std::vector<std::uint8_t>& body,
                      const UpdateRequestLimits& limits = {});

struct UpdateCheckOutcome {
    // 1 when the answer named a version, else 0.
    int result = 0;
    // The answer's version is newer than ours: ask the user about `newest`.
    bool newer = false;
    UpdateVersion newest;
    std::wstring pageUrl;
};

// Requests `url` and judges the answer against `own`.
UpdateCheckOutcome CheckForUpdate(const std::wstring& url, const UpdateVersion& own,
                                  const UpdateRequestLimits& limits = {});
