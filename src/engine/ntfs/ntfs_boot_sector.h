// The NTFS boot sector: the volume's geometry, checked before any of it is used.
#pragma once

#include <cstdint>
#include <span>

#include "platform/win_types.h"

class ByteSource;

struct NtfsGeometry {
    DWORD bytesPerSector = 0;
    DWORD bytesPerCluster = 0;
    DWORD recordSize = 0;
    std::uint64_t totalSectors = 0;
    std::uint64_t volumeBytes = 0;    // totalSectors x bytesPerSector
    std::uint64_t totalClusters = 0;  // clusters wholly inside the volume
    std::uint64_t mftCluster = 0;
    // $MFTMirr, the copy of the MFT's first records; 0 where the field lies
    // outside the volume (it is not needed unless record 0 cannot be read).
    std::uint64_t mftMirrCluster = 0;
    std::uint64_t serialNumber = 0;
};

// Decodes the first 512 bytes of a volume. 0; ERROR_INVALID_ACCESS when the
// id is not "NTFS"; ERROR_INVALID_DATA when a size or position is impossible
// (sector size not a power of two from 256 to 4096, cluster size over 2 MiB,
// record size not a power of two from 512 to 64 KiB, MFT outside the volume).
DWORD ParseNtfsBootSector(std::span<const std::uint8_t> sector, NtfsGeometry& out);

// The volume's boot sector into `sector` (512 bytes), not yet checked: the
// first sector of the `length` bytes at `offset` of `disk`, or where that
// cannot be read, the backup NTFS keeps in the volume's last sector (found
// there only where it passes ParseNtfsBootSector and its own sector count
// puts it there). 0, or the first sector's read code when neither is had.
DWORD ReadNtfsBootSector(ByteSource& disk, std::uint64_t offset, std::uint64_t length, std::span<std::uint8_t> sector);
// The backup alone: 0 with `sector` filled, or ERROR_READ_FAULT.
DWORD ReadNtfsBackupBootSector(ByteSource& disk, std::uint64_t offset, std::uint64_t length,
                               std::span<std::uint8_t> sector);
