/*
 * Recognises a FAT or NTFS volume from its boot sector alone, read through the same byte source
 * the scan uses, and fills a VolumeProbe in libblkid's terms. When the first sector cannot be read
 * a backup copy is tried, and the first read's error is what fails.
 */
#include "engine/inventory/boot_sector_probe.h"

#include <fcntl.h>

#include <array>
#include <memory>

#include <fmt/format.h>

#include "engine/fat/fat_boot_geometry.h"
#include "engine/inventory/drive_inventory.h"
#include "engine/logger.h"
#include "engine/ntfs/ntfs_boot_sector.h"
#include "platform/byte_source.h"
#include "platform/win_error.h"

DWORD ProbeBootSector(int fd, std::uint64_t offset, std::uint64_t length, VolumeProbe& out)
{
    std::array<std::uint8_t, 512> sector{};
    // A range shorter than one sector cannot hold a boot sector.
    if (length < sector.size())
        return ERROR_BAD_FORMAT;
    // Read as the readers read the volume, so the probe fares as the scan will.
    DWORD error = 0;
    // The byte source is given a duplicate of fd, not fd itself, so the caller's descriptor stays
    // the caller's.
    const std::unique_ptr<FileByteSource> disk = FileByteSource::FromDescriptor(::fcntl(fd, F_DUPFD_CLOEXEC, 0), error);
    if (!disk)
        return error;
    if (DWORD code = disk->Read(offset, sector); code != 0) {
        // The backups the volume may keep: FAT32's in sector 6, NTFS's in its last sector.
        if (ReadFat32BackupBootSector(*disk, offset, sector) != 0 &&
            ReadNtfsBackupBootSector(*disk, offset, length, sector) != 0)
            return code;
        FW_LOG(LOG_WRN, L"The boot sector at %d could not be read (%d): its backup is used",
               static_cast<std::int64_t>(offset), code);
    }

    NtfsGeometry ntfs;
    // NTFS is parsed first, so a sector its checks accept never reaches the FAT classification.
    if (ParseNtfsBootSector(sector, ntfs) == 0) {
        out = VolumeProbe{"ntfs", "", "", fmt::format("{:016X}", ntfs.serialNumber)};
        return 0;
    }
    FatWidth width;
    if (ClassifyFatBootSector(sector, width) != 0)
        return ERROR_BAD_FORMAT;
    const bool fat32 = width == FatWidth::Fat32;
    const FatBootIdentity id = ReadFatBootIdentity(sector, fat32);
    // Reset first, so a field left unset (an absent label or serial) does not keep an earlier
    // value.
    out = VolumeProbe{};
    out.type = "vfat";
    out.version = fat32 ? "FAT32" : width == FatWidth::Fat12 ? "FAT12" : "FAT16";
    out.label = id.label;
    if (id.serial) {
        const std::uint32_t s = *id.serial;
        // The upper half, then the lower: serial 0x1234ABCD gives "1234-ABCD".
        out.uuid = fmt::format("{:04X}-{:04X}", s >> 16, s & 0xFFFF);
    }
    return 0;
}
