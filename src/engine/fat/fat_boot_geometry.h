// The layout of a FAT16 or FAT32 volume worked out from its boot sector, with
// the checks that keep an impossible boot sector from sizing a read or
// dividing by zero. A free function, so that code outside the FAT reader (the
// drive inventory's free-space count) applies the reader's rules to a volume.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/win_types.h"

class ByteSource;

struct FatBootGeometry {
    DWORD bytesPerSector = 0;
    DWORD clusterSize = 0;
    DWORD rootDirSectors = 0;     // FAT16's fixed root directory; 0 on FAT32
    DWORD dataStartSector = 0;    // sector of cluster 2, from the volume's start
    std::uint64_t fatOffset = 0;  // bytes from the volume's start to the first FAT
    std::uint64_t entryCount = 0; // FAT entries that describe clusters: 0 .. entryCount - 1
    std::uint64_t fatBytes = 0;   // entryCount x entry width: the part of the first FAT to read
    std::uint64_t volumeSectors = 0;
    std::uint64_t dataClusters = 0;  // clusters the data area holds, whatever the FAT's size
};

// Decodes the first 512 bytes of a FAT16 (`fat32` false) or FAT32 volume.
// 0, or ERROR_INVALID_DATA when a field makes no sense as a volume: sector
// size not 512 to 4096 as a power of two, sectors per cluster not a power of
// two up to 128, no reserved sector, no FAT, an empty FAT or (FAT16) root
// directory, no data area, or a FAT that describes no cluster.
DWORD CheckFatBootGeometry(std::span<const std::uint8_t> sector, bool fat32, FatBootGeometry& out);

// FAT12, FAT16 or FAT32 by the boot sector, as the volume's own fields define
// it: FAT32 when the 16-bit FAT size is 0, else FAT12 below 4085 data
// clusters. 0, or ERROR_INVALID_DATA when neither check above accepts it.
enum class FatWidth { Fat12, Fat16, Fat32 };
DWORD ClassifyFatBootSector(std::span<const std::uint8_t> sector, FatWidth& out);

// The extended boot record's volume label (blanks at the end dropped; empty
// for "NO NAME" or without the record) and serial number (none without the
// record).
struct FatBootIdentity {
    std::string label;
    std::optional<std::uint32_t> serial;
};
FatBootIdentity ReadFatBootIdentity(std::span<const std::uint8_t> sector, bool fat32);

// The boot sector of the FAT volume at `offset` of `disk` into `sector` (512
// bytes), not yet checked: the volume's first sector, or where that cannot be
// read and the volume is FAT32 (`fat32`), its backup (ReadFat32BackupBootSector).
// 0, or the first sector's read code when neither is had.
DWORD ReadFatBootSector(ByteSource& disk, std::uint64_t offset, bool fat32, std::span<std::uint8_t> sector);
// The FAT32 backup alone: sector 6, where formatters put it and where the
// first sector, unread, would name it; found there only as a FAT32 boot
// sector that passes ClassifyFatBootSector, of that sector size and naming
// itself the backup. 0 with `sector` filled, or ERROR_READ_FAULT.
DWORD ReadFat32BackupBootSector(ByteSource& disk, std::uint64_t offset, std::span<std::uint8_t> sector);
