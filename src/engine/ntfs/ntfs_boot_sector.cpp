/*
 * Turns a volume's first 512 bytes into an NtfsGeometry and finds those bytes on the disk.
 * ParseNtfsBootSector checks each field before the next one is derived from it: sector size,
 * cluster size, record size, sector count, then the MFT and $MFTMirr positions. ReadNtfsBootSector
 * reads the volume's first sector. Only when that read fails does it use ReadNtfsBackupBootSector,
 * which looks for the copy in the volume's last sector.
 */
#include "engine/ntfs/ntfs_boot_sector.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/logger.h"
#include "engine/ntfs/ntfs_layout.h"
#include "platform/byte_source.h"
#include "platform/le_bytes.h"
#include "platform/win_error.h"

namespace {

// Caps on the cluster size (2 MiB) and on the record size (512 bytes to 64 KiB).
constexpr DWORD kMaxClusterSize = 2u << 20;
constexpr DWORD kMinRecordSize = 512;
constexpr DWORD kMaxRecordSize = 64u << 10;

}  // namespace

DWORD ParseNtfsBootSector(std::span<const std::uint8_t> sector, NtfsGeometry& out)
{
    using namespace ntfs;
    LeBytes boot(sector);
    if (!boot.Has(0, kBootSectorSize) || std::memcmp(sector.data() + kBootOemId, "NTFS", 4) != 0)
        return ERROR_INVALID_ACCESS;

    NtfsGeometry g;
    g.bytesPerSector = boot.U16(kBootBytesPerSector);
    if (g.bytesPerSector < 256 || g.bytesPerSector > 4096 || !std::has_single_bit(g.bytesPerSector))
        return ERROR_INVALID_DATA;

    // Up to 128 sectors the byte is the count; from 0xF4 on it is a negative
    // power of two (2^(256 - value)), as used for clusters over 64 KiB.
    BYTE spc = boot.U8(kBootSectorsPerCluster);
    DWORD sectorsPerCluster = 0;
    // Bytes from 0x81 to 0xF3, and counts that are not powers of two, are rejected. For example,
    // 0xF5 gives 2^11 = 2048 sectors, which is 1 MiB with 512-byte sectors.
    if (spc >= 1 && spc <= 0x80 && std::has_single_bit(static_cast<unsigned>(spc)))
        sectorsPerCluster = spc;
    else if (spc >= 0xF4)
        sectorsPerCluster = DWORD(1) << (256 - spc);
    else
        return ERROR_INVALID_DATA;
    std::uint64_t cluster = std::uint64_t(g.bytesPerSector) * sectorsPerCluster;
    if (cluster > kMaxClusterSize)
        return ERROR_INVALID_DATA;
    g.bytesPerCluster = static_cast<DWORD>(cluster);

    // Negative: 2^(-value) bytes; positive: that many clusters.
    auto perRecord = static_cast<std::int8_t>(boot.U8(kBootClustersPerRecord));
    std::uint64_t record = 0;
    if (perRecord < 0) {
        // A byte of 0xF6 is -10, giving 1024-byte records. A byte of 0 leaves record at 0, which
        // the range check below rejects.
        int shift = -perRecord;
        if (shift < 9 || shift > 16)
            return ERROR_INVALID_DATA;
        record = std::uint64_t(1) << shift;
    } else if (perRecord > 0) {
        record = std::uint64_t(perRecord) * g.bytesPerCluster;
    }
    if (record < kMinRecordSize || record > kMaxRecordSize || !std::has_single_bit(record))
        return ERROR_INVALID_DATA;
    g.recordSize = static_cast<DWORD>(record);

    g.totalSectors = boot.U64(kBootTotalSectors);
    // Rejects a count whose byte size would overflow 64 bits when multiplied by the sector size.
    if (g.totalSectors == 0 || g.totalSectors > UINT64_MAX / g.bytesPerSector)
        return ERROR_INVALID_DATA;
    g.volumeBytes = g.totalSectors * g.bytesPerSector;
    g.totalClusters = g.volumeBytes / g.bytesPerCluster;
    g.mftCluster = boot.U64(kBootMftCluster);
    // The MFT must start inside the volume and leave room for at least one whole record.
    if (g.mftCluster >= g.totalClusters ||
        (g.totalClusters - g.mftCluster) * g.bytesPerCluster < g.recordSize)
        return ERROR_INVALID_DATA;
    g.mftMirrCluster = boot.U64(kBootMftMirrCluster);
    // A bad mirror position is zeroed instead of failing, since the mirror is only a fallback.
    if (g.mftMirrCluster >= g.totalClusters || (g.totalClusters - g.mftMirrCluster) * g.bytesPerCluster < g.recordSize)
        g.mftMirrCluster = 0;
    g.serialNumber = boot.U64(kBootSerialNumber);
    out = g;
    return ERROR_SUCCESS;
}

DWORD ReadNtfsBackupBootSector(ByteSource& disk, std::uint64_t offset, std::uint64_t length,
                               std::span<std::uint8_t> sector)
{
    using namespace ntfs;
    if (sector.size() < kBootSectorSize)
        return ERROR_INVALID_PARAMETER;
    const std::span<std::uint8_t> boot = sector.first(kBootSectorSize);
    // The volume counts every sector but the backup's, the last whole one of
    // the partition; its size is not known while the first sector is unread.
    if (offset > UINT64_MAX - length)
        return ERROR_READ_FAULT;
    // The sector size is unknown, so each power of two is tried. The backup is accepted only where
    // its own size and count place it in the last whole sector. For example, with length 1,000,000
    // and bps 512 there are 1953 sectors, so the backup is read at 1952 * 512 and must claim 1952
    // sectors.
    for (std::uint64_t bps = 512; bps <= 4096; bps *= 2) {
        const std::uint64_t sectors = length / bps;
        if (sectors < 2)
            continue;
        const std::uint64_t at = (sectors - 1) * bps;
        NtfsGeometry g;
        if (disk.Read(offset + at, boot) == ERROR_SUCCESS && ParseNtfsBootSector(boot, g) == ERROR_SUCCESS &&
            g.bytesPerSector == bps && g.totalSectors == sectors - 1)
            return ERROR_SUCCESS;
    }
    // Clears the last candidate so a rejected sector is never left in the buffer.
    std::fill(boot.begin(), boot.end(), std::uint8_t(0));
    return ERROR_READ_FAULT;
}

DWORD ReadNtfsBootSector(ByteSource& disk, std::uint64_t offset, std::uint64_t length, std::span<std::uint8_t> sector)
{
    using namespace ntfs;
    if (sector.size() < kBootSectorSize)
        return ERROR_INVALID_PARAMETER;
    const DWORD code = disk.Read(offset, sector.first(kBootSectorSize));
    // A successful first read is returned unchecked. When the backup also fails, the first read's
    // code is returned.
    if (code == ERROR_SUCCESS || ReadNtfsBackupBootSector(disk, offset, length, sector) != ERROR_SUCCESS)
        return code;
    FW_LOG(LOG_WRN, L"NTFS boot sector at %d could not be read (%d): its backup in the volume's last sector is used",
           static_cast<std::int64_t>(offset), code);
    return ERROR_SUCCESS;
}
