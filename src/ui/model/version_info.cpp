/*
 * Serves version strings from an in-memory version block built once from version.h.
 * GetVersionString builds the block's query path from its translation, FormatVersionString turns
 * comma-separated numbers into a dotted form, and GetProductVersion and GetLegalCopyright keep
 * their results in file-level strings. DeriveVersionStrings splits a dotted version into the
 * shorter forms.
 */
#include "ui/model/version_info.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "platform/text.h"
#include "version.h"

namespace {

// The language a missing translation falls back to (US English).
constexpr WORD kUserDefaultLangId = 0x0409;

std::wstring g_strCachedProductVersion;
std::wstring g_strCachedLegalCopyright;

}  // namespace

const VersionBlock& ProgramVersionBlock()
{
    // As a function-local static, the block is built on the first call only, and the language
    // makes that first build thread-safe.
    static const VersionBlock block = [] {
        VersionBlock b;
        b.translation = static_cast<DWORD>(FENNOWAY_TRANSLATION_LANGUAGE) |
                        (static_cast<DWORD>(FENNOWAY_TRANSLATION_CODEPAGE) << 16);
        // Language then code page, four hex digits each: 0x0409 and 0x04B0 give
        // \StringFileInfo\040904B0\.
        const std::wstring prefix = fmt::format(L"\\StringFileInfo\\{:04X}{:04X}\\", FENNOWAY_TRANSLATION_LANGUAGE,
                                                FENNOWAY_TRANSLATION_CODEPAGE);
        b.strings[prefix + L"ProductVersion"] = FENNOWAY_PRODUCT_VERSION;
        b.strings[prefix + L"LegalCopyright"] = FENNOWAY_LEGAL_COPYRIGHT;
        return b;
    }();
    return block;
}

std::wstring GetVersionString(const VersionBlock* block, const std::wstring& key)
{
    if (!block)
        block = &ProgramVersionBlock();
    std::wstring subBlock;
    if (block->translation) {
        // The translation's bytes: language high, language low, code page high, code page low.
        const DWORD t = *block->translation;
        // Printing the bytes in this order rebuilds the path the block was made with: translation
        // 0x04B00409 gives 040904B0.
        subBlock = fmt::format(L"\\StringFileInfo\\{:02X}{:02X}{:02X}{:02X}\\{}", (t >> 8) & 0xFF, t & 0xFF,
                               (t >> 24) & 0xFF, (t >> 16) & 0xFF, key);
    } else {
        // Without a translation the path is fixed at language 0x0409 and code page 04B0.
        subBlock = fmt::format(L"\\StringFileInfo\\{:04X}04B0\\{}", kUserDefaultLangId, key);
    }
    auto it = block->strings.find(subBlock);
    return it == block->strings.end() ? std::wstring() : it->second;
}

std::wstring FormatVersionString(const std::wstring& text)
{
    std::size_t end = text.size();
    while (end > 0 && IsWideSpace(text[end - 1]))
        --end;
    std::wstring trimmed = text.substr(0, end);
    // Trailing blanks are cut first, so text of blanks alone is empty; text without a comma is not
    // taken as a version.
    if (trimmed.empty() || trimmed.find(L',') == std::wstring::npos)
        return L"";
    std::size_t begin = 0;
    while (begin < trimmed.size() && IsWideSpace(trimmed[begin]))
        ++begin;
    trimmed.erase(0, begin);

    std::size_t comma = trimmed.find(L',');
    std::wstring result = trimmed.substr(0, comma);
    while (comma != std::wstring::npos) {
        std::size_t part = comma + 1;
        while (part < trimmed.size() && IsWideSpace(trimmed[part]))
            ++part;
        comma = trimmed.find(L',', part);
        result += L'.';
        result += trimmed.substr(part, comma == std::wstring::npos ? std::wstring::npos : comma - part);
    }
    return result;
}

std::wstring GetProductVersion()
{
    if (g_strCachedProductVersion.empty())
        g_strCachedProductVersion = FormatVersionString(GetVersionString(nullptr, L"ProductVersion"));
    return g_strCachedProductVersion;
}

std::wstring GetLegalCopyright()
{
    if (g_strCachedLegalCopyright.empty())
        g_strCachedLegalCopyright = GetVersionString(nullptr, L"LegalCopyright");
    return g_strCachedLegalCopyright;
}

VersionStrings DeriveVersionStrings(const std::wstring& productVersion)
{
    VersionStrings v;
    v.product = productVersion;
    std::size_t dot = productVersion.rfind(L'.');
    if (dot != std::wstring::npos)
        v.noBuild = productVersion.substr(0, dot);
    for (wchar_t ch : v.noBuild) {
        if (ch != L'.')
            v.digits += ch;
    }
    return v;
}
