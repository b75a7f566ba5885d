// The NTFS boot sector: the volume's geometry, checked before any of it is used.
#pragma once

#include <cstdint>
#include <span>

#include "platform/win_types.h"

struct NtfsGeometry {
    DWORD bytesPerSector = 0;
    DWORD bytesPerCluster = 0;
    DWORD recordSize = 0;
    std::uint64_t totalSectors = 0;
    std::uint64_t volumeBytes = 0;    // totalSectors x bytesPerSector
    std::uint64_t totalClusters = 0;  // clusters wholly inside the volume
    std::uint64_t mftCluster = 0;
    std::uint64_t serialNumber = 0;
};

// Decodes the first 512 bytes of a volume. 0; ERROR_INVALID_ACCESS when the
// id is not "NTFS"; ERROR_INVALID_DATA when a size or position is impossible
// (sector size not a power of two from 256 to 4096, cluster size over 2 MiB,
// record size not a power of two from 512 to 64 KiB, MFT outside the volume).
DWORD ParseNtfsBootSector(std::span<const std::uint8_t> sector, NtfsGeometry& out);
