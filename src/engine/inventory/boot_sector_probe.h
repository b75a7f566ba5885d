// A volume recognised by its own first sector, for when libblkid's probe
// could not read what it looks at (a bad sector among the forty or so places
// it reads): the FAT and NTFS readers' own checks of the boot sector decide.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

struct VolumeProbe;

// Reads the first sector of the `length` bytes at `offset` of the open
// descriptor `fd` (not closed), or where it cannot be read, the backup a
// FAT32 (sector 6) or NTFS (the last sector) volume keeps. 0 with `out` as
// libblkid would fill it (type "vfat" with version FAT12, FAT16 or FAT32, or
// "ntfs"; the boot sector's label, where it keeps one, and serial number as
// the UUID); ERROR_BAD_FORMAT when the sector is none of those; the first
// sector's read code when it fails and no backup is found.
DWORD ProbeBootSector(int fd, std::uint64_t offset, std::uint64_t length, VolumeProbe& out);
