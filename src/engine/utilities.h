// Small helpers shared by the engine and the user interface.
#pragma once

#include <list>
#include <string>

#include "platform/win_types.h"

// The file-name extensions a scan accepts; empty accepts every name.
class ExtensionFilter {
public:
    virtual ~ExtensionFilter() = default;
    BOOL Match(const std::wstring& name) const;
    void Add(const std::wstring& extension) { m_lstExtensions.push_back(extension); }

    std::list<std::wstring> m_lstExtensions;  // without the leading dot
};

// Whole-name, case-insensitive match against a pattern of '?' and '*'.
// Left to right, backtracking only to the most recent star: linear in practice.
bool MatchWildcard(const wchar_t* name, const wchar_t* pattern);

// Whether a 64-bit size (low and high halves) is too large for a 32-bit buffer:
// any nonzero high half is.
BOOL IsSizeOver4GiB(DWORD low, LONG high);

// The text of string-table entry `id`, or "???" when there is none.
std::wstring LoadResString(UINT id);
