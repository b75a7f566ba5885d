// Names of FAT directory slots: the 8.3 name test, the 8.3 name as text and
// the long name assembled from the parts stored before a short entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"

constexpr std::size_t kFATSlotSize = 32;
constexpr std::size_t kFATLongNameMax = 256;

// Whether a slot whose first byte is `firstByte` is deleted: only 0xE5 marks
// it. A live name that begins with byte 0xE5 (CP850 'Õ', a CP932 lead byte)
// stores 0x05 there.
constexpr bool IsDeletedSlot(std::uint8_t firstByte) { return firstByte == 0xE5; }

// Whether byte `ch` may stand in an 8.3 name.
bool IsShortNameChar(std::uint8_t ch);
// Whether byte `ch` may stand at `position` (1 to 11) of an 8.3 name that
// has no long name: the signs "@#(){}$&" not at positions 1, 4, 5 and 8,
// which keeps out slots of other data.
BOOL IsValidShortNameChar(std::uint8_t ch, int position);
// The 11 name bytes of a short entry; a first byte 0x05 is taken as 0xE5.
// With `longNamed` (the entry has a long name of its own) the signs may
// stand anywhere, as in the aliases "IMG(1)~1.JPG" and "TOM&JE~1.TXT".
BOOL IsValidShortName(std::span<const std::uint8_t, 11> name, bool longNamed = false);
// The checksum a long-name part carries of its short entry's 11 name bytes.
std::uint8_t ShortNameChecksum(std::span<const std::uint8_t, 11> name);
// "NAME.EXT" of a short entry: the name up to the first blank (at most 8),
// then '.' and all three extension bytes when any of them is not a blank.
// Bytes are read in code page 437; a first byte 0x05 stands for 0xE5.
std::wstring ShortEntryName(std::span<const std::uint8_t, 11> name);

// Whether the bytes of short name `alias` after the first could have been
// made from `longName` by a writer of long names. The name part is the
// basis name (letters and digits in upper case; blanks, leading dots and
// all but the last dot dropped; '_' for other ASCII characters a writer may
// not take; for a character outside ASCII '_', one or two bytes of the
// writer's code page or the letters it is written with in ASCII): whole, or
// its first 8 bytes, or its beginning before a numeric tail ("~1"; '~' and
// hex digits), or one or two bytes of it, four hex digits and the tail. The
// extension is the first three characters after the last dot. The first
// byte is not compared.
bool AliasAgreesWithLongName(std::span<const std::uint8_t, 11> alias, std::wstring_view longName);

// The long name of the short entry at slot `index` of a directory buffer, or
// empty when it has none. The parts are the slots before it, nearest first;
// their checksum must match the short name. For a deleted entry the short
// name's first byte is gone, so the checksum takes the upper-cased low byte
// of the long name's first character in its place; when that fails, the one
// byte that makes the checksum match, if a short name may begin with it
// (IsShortNameChar, or 0x05, which stands for 0xE5). Either way the rest of
// the short name must agree with the long name (AliasAgreesWithLongName): a
// writer without long names leaves the parts of a file it deleted before
// the 8.3 entry it puts in that slot. A live entry keeps its own.
// `unreadable` marks the slots that could not be read (by slot; empty when
// all were): a name that runs into one, without its last part or its end
// read, may go on there and is not taken.
std::wstring GetLongFileName(std::span<const std::uint8_t> directory, std::size_t index, bool deleted,
                             const std::vector<bool>& unreadable = {});
