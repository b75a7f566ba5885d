/*
 * Turns the update server's raw answer into a version and a page address. ParseUpdateReply decodes
 * the bytes with UpdateReplyText, picks fields 1 to 5 with UpdateReplyField and reads each number
 * with ReadUpdateNumber. IsNewerVersion and UpdateMessageText then work on the packed MS and LS
 * values, and WebPageUrl checks the page address before a browser is given it.
 */
#include "ui/model/update_check_reply.h"

#include <algorithm>
#include <climits>

#include <fmt/printf.h>
#include <fmt/xchar.h>

#include "engine/utilities.h"
#include "platform/text.h"
#include "ui/ui_strings.h"

std::wstring UpdateReplyText(std::span<const std::uint8_t> bytes)
{
    // The answer is capped before decoding, so bytes past kUpdateReplyBytes never reach the text;
    // anything after the first zero character is then cut off.
    std::wstring text = WideFromUtf16LE(bytes.first(std::min(bytes.size(), kUpdateReplyBytes)));
    const std::size_t zero = text.find(L'\0');
    if (zero != std::wstring::npos)
        text.resize(zero);
    return text;
}

std::wstring_view UpdateReplyField(std::wstring_view text, std::size_t index)
{
    std::size_t begin = 0;
    // Skips `index` bars: for "x|1|2", index 2 starts after the second bar and gives "2"; too few
    // bars give an empty field.
    for (std::size_t i = 0; i < index; ++i) {
        const std::size_t bar = text.find(L'|', begin);
        if (bar == std::wstring_view::npos)
            return {};
        begin = bar + 1;
    }
    const std::size_t end = text.find(L'|', begin);
    // The last field runs to the end of the text, so a trailing line break stays in it until
    // WebPageUrl trims it.
    return text.substr(begin, end == std::wstring_view::npos ? std::wstring_view::npos : end - begin);
}

WORD ReadUpdateNumber(std::wstring_view field)
{
    std::size_t i = 0;
    while (i < field.size() && IsWideSpace(field[i]))
        ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == L'+' || field[i] == L'-')) {
        negative = field[i] == L'-';
        ++i;
    }
    // Out of range saturates at INT_MAX or INT_MIN, as the C library's does.
    long long value = 0;
    for (; i < field.size() && field[i] >= L'0' && field[i] <= L'9'; ++i)
        value = std::min<long long>(value * 10 + (field[i] - L'0'), static_cast<long long>(INT_MAX) + 1);
    value = negative ? -value : std::min<long long>(value, INT_MAX);
    // Negative values wrap through the unsigned cast, so "-1" becomes 0xFFFF.
    return static_cast<WORD>(static_cast<std::uint64_t>(value) & 0xFFFF);
}

UpdateReply ParseUpdateReply(std::span<const std::uint8_t> bytes)
{
    const std::wstring text = UpdateReplyText(bytes);
    auto number = [&](std::size_t index) { return static_cast<DWORD>(ReadUpdateNumber(UpdateReplyField(text, index))); };
    UpdateReply reply;
    // Each part keeps only 16 bits, so "x|1|2|3|4" gives ms 0x00010002 and ls 0x00030004.
    reply.newest.ms = number(1) << 16 | number(2);
    reply.newest.ls = number(3) << 16 | number(4);
    // A version whose patch and build are both zero makes ls 0, so such an answer counts as naming
    // no version.
    reply.valid = reply.newest.ms != 0 && reply.newest.ls != 0;
    if (reply.valid)
        reply.pageUrl = UpdateReplyField(text, 5);
    return reply;
}

bool IsNewerVersion(const UpdateVersion& newest, const UpdateVersion& own)
{
    return newest.ms > own.ms || (newest.ms == own.ms && newest.ls > own.ls);
}

std::wstring UpdateMessageText(const UpdateVersion& own, const UpdateVersion& newest)
{
    // The eight numbers go in this order (own major, minor, patch, build, then the newest's) to
    // fill the resource string's placeholders.
    return fmt::sprintf(LoadResString(IDS_UPDATE_NEW_VERSION), own.ms >> 16, own.ms & 0xFFFF, own.ls >> 16,
                        own.ls & 0xFFFF, newest.ms >> 16, newest.ms & 0xFFFF, newest.ls >> 16, newest.ls & 0xFFFF);
}

namespace {

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // Only the first prefix.size() characters of `text` are compared, each after SimpleUpper.
        if (SimpleUpper(text[i]) != SimpleUpper(prefix[i]))
            return false;
    }
    return true;
}

}  // namespace

std::wstring WebPageUrl(std::wstring_view url)
{
    while (!url.empty() && IsWideSpace(url.front()))
        url.remove_prefix(1);
    while (!url.empty() && IsWideSpace(url.back()))
        url.remove_suffix(1);

    std::size_t hostStart = 0;
    if (StartsWithNoCase(url, L"http://"))
        hostStart = 7;
    else if (StartsWithNoCase(url, L"https://"))
        hostStart = 8;
    else
        return {};
    // The browser gets the address as one argument: nothing in it may read as a
    // second one or as a line of its own.
    for (wchar_t ch : url) {
        // Rejects C0 controls, DEL, C1 controls and every blank, so a space inside the address
        // also empties the result.
        if (ch < 0x20 || ch == 0x7F || (ch >= 0x80 && ch < 0xA0) || IsWideSpace(ch))
            return {};
    }
    if (hostStart >= url.size() || url[hostStart] == L'/')
        return {};
    return std::wstring(url);
}
