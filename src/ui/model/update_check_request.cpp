/*
 * Builds the update request's address, fetches the answer with one libcurl GET, and turns it into
 * an UpdateCheckOutcome. CheckForUpdate calls FetchUpdateReply, whose WriteBody callback fills a
 * BodySink up to the byte limit, then hands the body to ParseUpdateReply and IsNewerVersion.
 * libcurl's global setup runs once per process, before the first handle is made.
 */
#include "ui/model/update_check_request.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <fmt/xchar.h>

#include "platform/text.h"
#include "version.h"

std::wstring UpdateServerHost()
{
    // The environment variable wins over the built-in host, and its value is read as UTF-8.
    if (const char* host = std::getenv("FENNOWAY_UPDATE_SERVER"))
        return WideFromUtf8(host);
    return kUpdateServerHost;
}

std::wstring BuildUpdateRequestUrl(const std::wstring& host, const std::wstring& versionNoBuild, BOOL updateReported,
                                   const std::wstring& versionDigits)
{
    return fmt::format(L"http://{}/ch/index.php/upd/Fennoway/{}/{}{}?format=raw", host, versionNoBuild,
                       updateReported ? L'u' : L'f', versionDigits);
}

bool GetModuleFileVersion(DWORD& ms, DWORD& ls)
{
    // Packed from the build's version.h numbers, so it always returns true.
    ms = static_cast<DWORD>(FENNOWAY_VERSION_MAJOR) << 16 | static_cast<DWORD>(FENNOWAY_VERSION_MINOR);
    ls = static_cast<DWORD>(FENNOWAY_VERSION_PATCH) << 16 | static_cast<DWORD>(FENNOWAY_VERSION_BUILD);
    return true;
}

namespace {

struct BodySink {
    std::vector<std::uint8_t>& body;
    std::size_t maxBytes;
    bool full = false;
};

// Keeps what fits and stops the transfer once the body is full: the rest of
// the answer is never read.
std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& sink = *static_cast<BodySink*>(user);
    const std::size_t length = size * count;
    // The room left is maxBytes minus what is already held: with 1024 allowed and 1000 held, a
    // 100-byte chunk keeps 24.
    const std::size_t take = std::min(length, sink.maxBytes - sink.body.size());
    sink.body.insert(sink.body.end(), data, data + take);
    if (take < length) {
        sink.full = true;
        // Returning less than the chunk makes libcurl end the transfer with CURLE_WRITE_ERROR;
        // `full` tells that case apart from a real failure.
        return 0;
    }
    return length;
}

struct CurlDeleter {
    // The two overloads let one deleter type free both the easy handle and the header list.
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

bool FetchUpdateReply(const std::wstring& url, std::vector<std::uint8_t>& body, const UpdateRequestLimits& limits)
{
    body.clear();
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return false;
    // Always from the server, never from a cache on the way.
    std::unique_ptr<curl_slist, CurlDeleter> headers(curl_slist_append(nullptr, "Pragma: no-cache"));
    // If the second append fails it returns null, and the list held by `headers` still frees the
    // first entry on return.
    if (!headers || !curl_slist_append(headers.get(), "Cache-Control: no-cache"))
        return false;

    const std::string target = Utf8FromWide(url);
    // `sink` and `headers` must live until curl_easy_perform returns, because the handle keeps
    // their addresses.
    BodySink sink{body, limits.maxBodyBytes};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, target.c_str());
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Update search");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    // Only http and https are allowed, both for the first request and for every redirect.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, limits.maxRedirects);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.totalTimeout.count()));
    // Time-outs without signals: the check runs on the GUI thread beside others.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);

    const CURLcode code = curl_easy_perform(c);
    // A write error caused by a full body counts as success: the bytes kept are the answer.
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && sink.full))
        return false;
    long status = 0;
    // Status stays 0 when no response code was received, which fails the 2xx test.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // An error page is not an answer.
    return status >= 200 && status <= 299;
}

UpdateCheckOutcome CheckForUpdate(const std::wstring& url, const UpdateVersion& own, const UpdateRequestLimits& limits)
{
    UpdateCheckOutcome outcome;
    std::vector<std::uint8_t> body;
    // A failed fetch or an empty body leaves result 0 and newer false.
    if (!FetchUpdateReply(url, body, limits) || body.empty())
        return outcome;
    UpdateReply reply = ParseUpdateReply(body);
    if (!reply.valid)
        return outcome;
    outcome.result = 1;
    outcome.newest = reply.newest;
    if (IsNewerVersion(reply.newest, own)) {
        outcome.newer = true;
        // The page address is passed on only when the version is newer.
        outcome.pageUrl = std::move(reply.pageUrl);
    }
    return outcome;
}
