/*
 * Validates a FAT boot sector and derives the volume's layout from it, then uses that check to
 * tell FAT12, FAT16 and FAT32 apart. It also reads the serial number and label from the extended
 * boot record. ReadFatBootSector reads a volume's first sector and, for FAT32 only, falls back to
 * ReadFat32BackupBootSector. That fallback tries sector 6 at each possible sector size. Both
 * readers return raw bytes, which still have to go through CheckFatBootGeometry or
 * ClassifyFatBootSector.
 */
#include "engine/fat/fat_boot_geometry.h"

#include <algorithm>

#include "engine/fat/fat_structs.h"
#include "engine/logger.h"
#include "platform/byte_source.h"
#include "platform/le_bytes.h"
#include "platform/win_error.h"

DWORD CheckFatBootGeometry(std::span<const std::uint8_t> sector, bool fat32, FatBootGeometry& out)
{
    FATBootSectorBytes<0> b;
    // A span shorter than the boot-sector struct is refused before anything is copied, so the
    // accessors never read past the input.
    if (sector.size() < b.raw.size())
        return ERROR_INVALID_DATA;
    std::copy_n(sector.begin(), b.raw.size(), b.raw.begin());

    const std::uint64_t entryWidth = fat32 ? 4 : 2;
    const std::uint64_t bps = b.BytesPerSector();
    const std::uint64_t spc = b.SectorsPerCluster();
    const std::uint64_t spf = fat32 ? b.SectorsPerFAT32() : b.SectorsPerFAT16();
    const bool bpsOk = bps == 512 || bps == 1024 || bps == 2048 || bps == 4096;
    // A power of two shares no bits with itself minus one: 8 & 7 is 0, while 6 & 5 is 4, so 6 is
    // refused.
    const bool spcOk = spc != 0 && spc <= 128 && (spc & (spc - 1)) == 0;
    if (!bpsOk || !spcOk || b.ReservedSectors() == 0 || b.NumberOfFATs() == 0 || spf == 0 ||
        (!fat32 && b.RootEntryCount() == 0))
        return ERROR_INVALID_DATA;
    // The fixed root is rounded up to whole sectors: 512 entries x 32 bytes = 16384 bytes, which
    // is 32 sectors of 512.
    const std::uint64_t rootSectors = fat32 ? 0 : (b.RootEntryCount() * 32ull + bps - 1) / bps;
    const std::uint64_t dataStart = b.ReservedSectors() + b.NumberOfFATs() * spf + rootSectors;
    const std::uint64_t total = b.TotalSectors();
    // The first test keeps the subtraction from wrapping; the second demands at least one whole
    // cluster in the data area.
    if (total <= dataStart || (total - dataStart) / spc == 0)
        return ERROR_INVALID_DATA;
    // Cluster numbers that the data area, the FAT's size and the entry width allow.
    const std::uint64_t maxNumber = fat32 ? 0x0FFFFFF7ull : 0xFFF7ull;
    // Entries 0 and 1 describe no cluster, hence the +2. Example: FAT16 with 256 FAT sectors of
    // 512 bytes gives 65536 entries, and 30000 data clusters give 30002, so limit is 30002.
    std::uint64_t limit = std::min((total - dataStart) / spc + 2, spf * bps / entryWidth);
    limit = std::min(limit, maxNumber);
    if (limit <= 2)
        return ERROR_INVALID_DATA;

    FatBootGeometry g;
    g.bytesPerSector = static_cast<DWORD>(bps);
    g.clusterSize = static_cast<DWORD>(bps * spc);
    g.rootDirSectors = static_cast<DWORD>(rootSectors);
    g.dataStartSector = static_cast<DWORD>(dataStart);
    g.fatOffset = b.ReservedSectors() * bps;
    g.entryCount = limit;
    // Sized from limit rather than the FAT's sector count, so the tail of the FAT that describes
    // no cluster is never read.
    g.fatBytes = limit * entryWidth;
    g.volumeSectors = total;
    g.dataClusters = (total - dataStart) / spc;
    out = g;
    return ERROR_SUCCESS;
}

DWORD ClassifyFatBootSector(std::span<const std::uint8_t> sector, FatWidth& out)
{
    if (sector.size() < 512)
        return ERROR_INVALID_DATA;
    // A zero 16-bit sectors-per-FAT field at 0x16 is what marks FAT32.
    const bool fat32 = LeBytes(sector).U16(0x16) == 0;
    FatBootGeometry g;
    if (DWORD code = CheckFatBootGeometry(sector, fat32, g); code != 0)
        return code;
    // The cluster count that tells the entry width, as FAT drivers decide it.
    out = fat32 ? FatWidth::Fat32 : g.dataClusters < 4085 ? FatWidth::Fat12 : FatWidth::Fat16;
    return ERROR_SUCCESS;
}

FatBootIdentity ReadFatBootIdentity(std::span<const std::uint8_t> sector, bool fat32)
{
    FatBootIdentity id;
    const LeBytes b(sector);
    // The extended record: signature 0x29 (serial and label) or 0x28 (serial only).
    const std::size_t at = fat32 ? 0x42 : 0x26;
    // 16 bytes are needed: the signature, a 4-byte serial and an 11-byte label.
    if (!b.Has(at, 16))
        return id;
    const std::uint8_t signature = b.U8(at);
    if (signature != 0x28 && signature != 0x29)
        return id;
    id.serial = b.U32(at + 1);
    if (signature == 0x29) {
        std::string label(reinterpret_cast<const char*>(sector.data() + at + 5), 11);
        // An all-blank or all-NUL label makes find_last_not_of return npos, and npos + 1 wraps to
        // 0, so the label becomes empty.
        label.erase(label.find_last_not_of(std::string(" \0", 2)) + 1);
        // The label's code page is not known: only ASCII is taken as it is.
        for (char& c : label)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
                c = '_';
        // Compared after trimming, so the padded "NO NAME    " matches too.
        if (label != "NO NAME")
            id.label = std::move(label);
    }
    return id;
}

DWORD ReadFat32BackupBootSector(ByteSource& disk, std::uint64_t offset, std::span<std::uint8_t> sector)
{
    constexpr std::uint64_t kBackupSector = 6;
    if (sector.size() < 512)
        return ERROR_INVALID_PARAMETER;
    const std::span<std::uint8_t> boot = sector.first(512);
    // The sector size is the unread sector's to say: each one a volume may have is tried.
    for (std::uint64_t bps = 512; bps <= 4096; bps *= 2) {
        // Stops before offset + 6 x bps could overflow.
        if (offset > UINT64_MAX - kBackupSector * bps)
            break;
        FatWidth width;
        FATBootSectorBytes<0> b;
        if (disk.Read(offset + kBackupSector * bps, boot) != ERROR_SUCCESS ||
            ClassifyFatBootSector(boot, width) != ERROR_SUCCESS || width != FatWidth::Fat32)
            continue;
        std::copy_n(boot.begin(), b.raw.size(), b.raw.begin());
        // A FAT32 sector found there counts only if it claims the sector size used to find it and
        // names sector 6 as its backup.
        if (b.BytesPerSector() == bps && b.BackupBootSector() == kBackupSector)
            return ERROR_SUCCESS;
    }
    // On failure nothing read during the probes is left in the caller's buffer.
    std::fill(boot.begin(), boot.end(), std::uint8_t(0));
    return ERROR_READ_FAULT;
}

DWORD ReadFatBootSector(ByteSource& disk, std::uint64_t offset, bool fat32, std::span<std::uint8_t> sector)
{
    if (sector.size() < 512)
        return ERROR_INVALID_PARAMETER;
    const DWORD code = disk.Read(offset, sector.first(512));
    // The first read's code is returned unless that read failed on FAT32 and the backup was found;
    // in that case the backup's bytes are already in `sector`.
    if (code == ERROR_SUCCESS || !fat32 || ReadFat32BackupBootSector(disk, offset, sector) != ERROR_SUCCESS)
        return code;
    FW_LOG(LOG_WRN, L"FAT32 boot sector at %d could not be read (%d): its backup is used",
           static_cast<std::int64_t>(offset), code);
    return ERROR_SUCCESS;
}
