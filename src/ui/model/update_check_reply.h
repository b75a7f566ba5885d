// The update server's answer: UTF-16LE text of fields separated by '|' (0 is
// ignored, 1-4 the newest version's major, minor, patch and build, 5 the page
// of that version), and the comparison of versions held as a version
// resource's MS and LS values (major << 16 | minor, patch << 16 | build).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/win_types.h"

// Only the first 1024 bytes of an answer are read.
constexpr std::size_t kUpdateReplyBytes = 1024;

struct UpdateVersion {
    DWORD ms = 0;
    DWORD ls = 0;
    bool operator==(const UpdateVersion&) const = default;
};

struct UpdateReply {
    // Both MS and LS nonzero: the answer names a version.
    bool valid = false;
    UpdateVersion newest;
    std::wstring pageUrl;
};

// The answer's text: its first kUpdateReplyBytes bytes as UTF-16LE, an odd last
// byte dropped, ended at the first zero character.
std::wstring UpdateReplyText(std::span<const std::uint8_t> bytes);
// Field `index` of `text` (numbered from 0); empty when missing.
std::wstring_view UpdateReplyField(std::wstring_view text, std::size_t index);
// A decimal number read as the C library's wide atoi reads it (blanks, a sign,
// digits up to the first other character; none gives 0), low 16 bits kept.
WORD ReadUpdateNumber(std::wstring_view field);
UpdateReply ParseUpdateReply(std::span<const std::uint8_t> bytes);

// Newer: a greater MS, or the same MS and a greater LS.
bool IsNewerVersion(const UpdateVersion& newest, const UpdateVersion& own);
// The question put to the user: both versions as major.minor.patch and build.
std::wstring UpdateMessageText(const UpdateVersion& own, const UpdateVersion& newest);

// A page the browser may be given: an http or https address with a host and
// no blanks or control characters. Blanks around it are dropped first
// (answers often end in a line break); empty when it is not such a page.
std::wstring WebPageUrl(std::wstring_view url);
