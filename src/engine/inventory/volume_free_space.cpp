/*
 * Works out the size and free space of an unmounted FAT or NTFS volume by reading its own
 * structures from a ByteSource. The extent is first cut at the disk's end. FAT space comes from
 * counting zero entries in the FAT, read in pieces of up to 1 MiB. NTFS space follows a chain of
 * reads: the boot sector, MFT record 0 to map the MFT's runs, record 6 through those runs, then
 * the $Bitmap stream, whose set bits are counted. UnmountedVolumeSpace picks the reader from the
 * record's file-system name.
 */
#include "engine/inventory/volume_free_space.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "engine/fat/fat_boot_geometry.h"
#include "engine/ntfs/mft_mirror.h"
#include "engine/ntfs/mft_record.h"
#include "engine/ntfs/ntfs_boot_sector.h"
#include "platform/byte_source.h"
#include "platform/win_error.h"

namespace {

// The largest piece of a FAT read at once.
constexpr std::size_t kFatChunk = 1u << 20;
constexpr DWORD kBitmapRecord = 6;

// The part of the disk the volume may use: its extent, cut at the disk's end.
bool VolumeLength(const ByteSource& disk, std::uint64_t offset, std::uint64_t& length)
{
    // An extent starting at or past the disk's end is refused. Otherwise its length is cut to what
    // the disk holds: disk 1000 bytes, offset 600, length 1000 gives 400.
    if (offset >= disk.Size())
        return false;
    length = std::min(length, disk.Size() - offset);
    return true;
}

// Stops the bitmap's stream once every cluster's bit was counted; never returned.
constexpr DWORD kEnoughBits = 0xFFFFFFFF;

}  // namespace

DWORD FatVolumeSpace(ByteSource& disk, std::uint64_t offset, std::uint64_t length, bool fat32, VolumeSpace& out)
{
    std::array<std::uint8_t, 512> boot{};
    if (!VolumeLength(disk, offset, length) || length < boot.size())
        return ERROR_READ_FAULT;
    if (DWORD code = ReadFatBootSector(disk, offset, fat32, boot); code != 0)
        return code;
    FatBootGeometry g;
    if (DWORD code = CheckFatBootGeometry(boot, fat32, g); code != 0)
        return code;
    // The volume, and so its FAT, must lie inside the extent.
    if (g.volumeSectors > length / g.bytesPerSector || g.fatOffset + g.fatBytes > length)
        return ERROR_INVALID_DATA;

    const std::uint64_t width = fat32 ? 4 : 2;
    // The buffer is no larger than the FAT, so a small FAT does not allocate a whole MiB.
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(g.fatBytes, kFatChunk)));
    std::uint64_t entry = 0, freeClusters = 0;
    for (std::uint64_t done = 0; done < g.fatBytes;) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), g.fatBytes - done));
        std::span<std::uint8_t> piece(chunk.data(), n);
        if (DWORD code = disk.Read(offset + g.fatOffset + done, piece); code != 0)
            return code;
        // 1 MiB is a multiple of both widths, so no entry straddles two pieces, and `entry`
        // carries the numbering across pieces. Trailing bytes too short for a whole entry are not
        // counted.
        for (std::size_t i = 0; i + width <= n; i += width, ++entry) {
            std::uint32_t v = piece[i] | (std::uint32_t(piece[i + 1]) << 8);
            // FAT32 entries use 28 bits; the top four are masked off, so 0x10000000 counts as
            // free.
            if (fat32)
                v |= (std::uint32_t(piece[i + 2]) << 16) | (std::uint32_t(piece[i + 3] & 0x0F) << 24);
            // Entries 0 and 1 hold the media byte and flags, not clusters.
            if (entry >= 2 && v == 0)
                ++freeClusters;
        }
        done += n;
    }
    // The first two entries are not clusters: 1002 entries of 4096-byte clusters give 1000 * 4096
    // = 4,096,000 bytes.
    out.totalBytes = (g.entryCount - 2) * g.clusterSize;
    out.freeBytes = freeClusters * g.clusterSize;
    return ERROR_SUCCESS;
}

DWORD NtfsVolumeSpace(ByteSource& disk, std::uint64_t offset, std::uint64_t length, VolumeSpace& out)
{
    std::array<std::uint8_t, 512> boot{};
    if (!VolumeLength(disk, offset, length) || length < boot.size())
        return ERROR_READ_FAULT;
    if (DWORD code = ReadNtfsBootSector(disk, offset, length, boot); code != 0)
        return code;
    NtfsGeometry g;
    if (DWORD code = ParseNtfsBootSector(boot, g); code != 0)
        return code;
    // Runs are checked against the cluster count: the clusters must lie in the extent.
    if (g.totalClusters > length / g.bytesPerCluster)
        return ERROR_INVALID_DATA;

    // Record 0 ($MFT) tells where the MFT's records lie, record 6 where the bitmap does.
    std::vector<BYTE> mftRecord(g.recordSize), bitmapRecord(g.recordSize);
    if (DWORD code = ReadLeadingMftRecord(disk, offset, g, 0, mftRecord); code != 0)
        return code;
    CMFTRecord mft;
    mft.SetHandle(&disk);
    if (DWORD code = mft.SetGeometry(offset, g.recordSize, g.bytesPerCluster, 512, g.totalClusters); code != 0)
        return code;
    if (DWORD code = mft.ExtractFile(mftRecord, true); code != 0)
        return code;
    // The MFT's data must reach past record 6: with 1024-byte records, at least 7 * 1024 = 7168
    // bytes.
    if (mft.m_FileName.strName != L"$MFT" ||
        mft.m_nDataSize < std::uint64_t(kBitmapRecord + 1) * g.recordSize)
        return ERROR_INVALID_DATA;
    std::vector<NtfsExtent> mftExtents;
    std::span<const BYTE> resident;
    if (DWORD code = mft.MapData(mftExtents, resident, false); code != 0)
        return code;
    // Record 6 is read at byte 6 * recordSize of the MFT's mapped runs, so a fragmented MFT is
    // still followed.
    if (DWORD code = ReadExtents(disk, mftExtents, std::uint64_t(kBitmapRecord) * g.recordSize, bitmapRecord);
        code != 0)
        return code;

    CMFTRecord bitmap;
    bitmap.SetHandle(&disk);
    bitmap.SetGeometry(offset, g.recordSize, g.bytesPerCluster, 512, g.totalClusters);
    if (DWORD code = bitmap.ExtractFile(bitmapRecord, true); code != 0)
        return code;
    // One bit per cluster: a shorter bitmap leaves clusters unaccounted for.
    const std::uint64_t neededBytes = (g.totalClusters + 7) / 8;
    if (bitmap.m_FileName.strName != L"$Bitmap" || !bitmap.m_bHasData || bitmap.m_nDataSize < neededBytes)
        return ERROR_INVALID_DATA;

    // Bits past the cluster count are not clusters: the last byte may hold some.
    const std::uint64_t wholeBytes = g.totalClusters / 8;
    std::uint64_t seen = 0, usedClusters = 0;
    DWORD code = bitmap.StreamData([&](std::span<const BYTE> piece) -> DWORD {
        // `n` stops at the bytes still needed; `whole` stops at the bytes whose eight bits are all
        // clusters.
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), neededBytes - seen));
        std::size_t whole = static_cast<std::size_t>(std::min<std::uint64_t>(n, wholeBytes - std::min(seen, wholeBytes)));
        std::size_t i = 0;
        // Eight bytes are counted at a time; byte order does not change a count of set bits.
        for (; i + 8 <= whole; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, piece.data() + i, 8);
            usedClusters += std::popcount(word);
        }
        for (; i < whole; ++i)
            usedClusters += std::popcount(static_cast<unsigned>(piece[i]));
        if (whole < n)  // the byte with the last clusters
            usedClusters += std::popcount(piece[whole] & ((1u << (g.totalClusters % 8)) - 1));
        seen += n;
        // Returning kEnoughBits stops the stream early; it is turned back into success just below,
        // so callers never see it.
        return seen == neededBytes ? kEnoughBits : ERROR_SUCCESS;
    });
    if (code == kEnoughBits)
        code = ERROR_SUCCESS;
    if (code != ERROR_SUCCESS)
        return code;
    // The stream ended before every cluster's bit was read.
    if (seen != neededBytes)
        return ERROR_INVALID_DATA;
    out.totalBytes = g.totalClusters * g.bytesPerCluster;
    // Clusters whose bit is clear are free: total minus the set bits, times the cluster size.
    out.freeBytes = (g.totalClusters - usedClusters) * g.bytesPerCluster;
    return ERROR_SUCCESS;
}

DWORD UnmountedVolumeSpace(ByteSource& disk, std::uint64_t offset, std::uint64_t length,
                           const std::wstring& fileSystem, VolumeSpace& out)
{
    // The record names FAT16 "FAT"; any name without a reader, such as exFAT, gets
    // ERROR_WRONG_DISK.
    if (fileSystem == L"FAT")
        return FatVolumeSpace(disk, offset, length, false, out);
    if (fileSystem == L"FAT32")
        return FatVolumeSpace(disk, offset, length, true, out);
    if (fileSystem == L"NTFS")
        return NtfsVolumeSpace(disk, offset, length, out);
    return ERROR_WRONG_DISK;
}
