// Names of FAT directory slots: the 8.3 name test, the 8.3 name as text and
// the long name assembled from the parts stored before a short entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/win_types.h"

constexpr std::size_t kFATSlotSize = 32;
constexpr std::size_t kFATLongNameMax = 256;

// Whether byte `ch` may stand at `position` (1 to 11) of an 8.3 name.
BOOL IsValidShortNameChar(std::uint8_t ch, int position);
// The 11 name bytes of a short entry.
BOOL IsValidShortName(std::span<const std::uint8_t, 11> name);
// The checksum a long-name part carries of its short entry's 11 name bytes.
std::uint8_t ShortNameChecksum(std::span<const std::uint8_t, 11> name);
// "NAME.EXT" of a short entry: the name up to the first blank (at most 8),
// then '.' and all three extension bytes when any of them is not a blank.
std::wstring ShortEntryName(std::span<const std::uint8_t, 11> name);

// The long name of the short entry at slot `index` of a directory buffer, or
// empty when it has none. The parts are the slots before it, nearest first;
// their checksum must match the short name. For a deleted entry the short
// name's first byte is gone, so the checksum takes the upper-cased low byte
// of the long name's first character in its place; when that fails, the one
// byte that makes the checksum match, if a short name may begin with it. A
// live entry keeps its own.
std::wstring GetLongFileName(std::span<const std::uint8_t> directory, std::size_t index, bool deleted);
