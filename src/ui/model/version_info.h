// The version block built into the program (from the build's generated
// version.h) and the three version strings derived from it.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/win_types.h"

// The string part of a version block: one translation (language, code page),
// strings found by their query path ("\StringFileInfo\040904B0\ProductVersion").
struct VersionBlock {
    std::optional<DWORD> translation;  // language in the low word, code page in the high word
    std::map<std::wstring, std::wstring> strings;
};

// This build's block: ProductVersion and LegalCopyright, language 0x0409, code page 0x04B0.
const VersionBlock& ProgramVersionBlock();

// The value of `key` in `block` (nullptr: the program's); empty when absent.
std::wstring GetVersionString(const VersionBlock* block, const std::wstring& key);
// "1, 2, 1, 272" -> "1.2.1.272"; "" when the text holds no comma.
std::wstring FormatVersionString(const std::wstring& text);
// Cached; an empty result is looked up again next time.
std::wstring GetProductVersion();
std::wstring GetLegalCopyright();

struct VersionStrings {
    std::wstring product;  // 1.2.1.272
    std::wstring noBuild;  // 1.2.1
    std::wstring digits;   // 121
};
VersionStrings DeriveVersionStrings(const std::wstring& productVersion);
