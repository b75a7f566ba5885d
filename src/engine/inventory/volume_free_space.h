// The size and free space of a FAT16, FAT32 or NTFS volume that is not
// mounted, read from the volume itself: the free entries of the first FAT, or
// the clear bits of the NTFS cluster bitmap ($Bitmap, MFT record 6). Only the
// boot sector, the FAT or the bitmap (and on NTFS the two MFT records that
// lead to it) are read, in pieces of at most a few MiB.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win_types.h"

class ByteSource;

struct VolumeSpace {
    std::uint64_t totalBytes = 0;  // the data area: clusters x cluster size, as statvfs counts it
    std::uint64_t freeBytes = 0;
};

// The volume lies `length` bytes from `offset` on `disk`. Each returns 0, or
// the code that kept the count from being made: a boot field out of range, a
// FAT or bitmap that leaves the volume or the disk, a broken MFT record, a
// failed read. The FSInfo sector's free count is not used: it is a hint that
// a driver may leave stale.
DWORD FatVolumeSpace(ByteSource& disk, std::uint64_t offset, std::uint64_t length, bool fat32, VolumeSpace& out);
DWORD NtfsVolumeSpace(ByteSource& disk, std::uint64_t offset, std::uint64_t length, VolumeSpace& out);
// By the drive record's file-system name: "FAT" (FAT16), "FAT32" or "NTFS";
// ERROR_WRONG_DISK (no reader for it) for any other.
DWORD UnmountedVolumeSpace(ByteSource& disk, std::uint64_t offset, std::uint64_t length,
                           const std::wstring& fileSystem, VolumeSpace& out);
