#include "engine/inventory/boot_sector_probe.h"

#include <array>

#include <fmt/format.h>

#include "engine/fat/fat_boot_geometry.h"
#include "engine/inventory/drive_inventory.h"
#include "engine/ntfs/ntfs_boot_sector.h"
#include "platform/byte_source.h"
#include "platform/win_error.h"

DWORD ProbeBootSector(int fd, std::uint64_t offset, std::uint64_t length, VolumeProbe& out)
{
    std::array<std::uint8_t, 512> sector{};
    if (length < sector.size())
        return ERROR_BAD_FORMAT;
    if (DWORD code = ReadAt(fd, offset, sector); code != 0)
        return code;

    NtfsGeometry ntfs;
    if (ParseNtfsBootSector(sector, ntfs) == 0) {
        out = VolumeProbe{"ntfs", "", "", fmt::format("{:016X}", ntfs.serialNumber)};
        return 0;
    }
    FatWidth width;
    if (ClassifyFatBootSector(sector, width) != 0)
        return ERROR_BAD_FORMAT;
    const bool fat32 = width == FatWidth::Fat32;
    const FatBootIdentity id = ReadFatBootIdentity(sector, fat32);
    out = VolumeProbe{};
    out.type = "vfat";
    out.version = fat32 ? "FAT32" : width == FatWidth::Fat12 ? "FAT12" : "FAT16";
    out.label = id.label;
    if (id.serial) {
        const std::uint32_t s = *id.serial;
        out.uuid = fmt::format("{:04X}-{:04X}", s >> 16, s & 0xFFFF);
    }
    return 0;
}
