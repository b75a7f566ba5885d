// How fennoway-scan writes what it found: one line per entry, paths made of
// the names on the disk with every character that could break a line, a
// field or a path written as an escape.
#pragma once

#include <string>
#include <vector>

// One name as UTF-8: '/', '\', tab, newline and other control characters as
// \xHH, a lone surrogate as \u{XXXX}.
std::string EscapeComponent(const std::wstring& name);
// Escaped components joined by '/'.
std::string JoinComponents(const std::vector<std::wstring>& components);
