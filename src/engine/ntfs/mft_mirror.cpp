/*
 * Reads one of the MFT's first four records from the disk. When that read fails, it falls back on
 * the copy in $MFTMirr. RecordOffset works out each byte position with overflow checks. The copy
 * is used only if it lies inside the volume, reads without error and starts with the FILE
 * signature. Otherwise the output is zeroed and the MFT read's error is returned.
 */
#include "engine/ntfs/mft_mirror.h"

#include <algorithm>

#include "engine/logger.h"
#include "engine/ntfs/ntfs_boot_sector.h"
#include "engine/ntfs/ntfs_layout.h"
#include "platform/byte_source.h"
#include "platform/le_bytes.h"
#include "platform/win_error.h"

namespace {

// Byte `record` records into the volume's cluster `cluster`, or false where
// that does not fit a 64-bit offset.
bool RecordOffset(std::uint64_t offset, const NtfsGeometry& g, std::uint64_t cluster, DWORD record,
                  std::uint64_t& out)
{
    // Example: offset 1 MiB, cluster 4 of 4096 bytes, record 2 of 1024 bytes gives 1048576 + 16384
    // + 2048 = 1067008.
    std::uint64_t inVolume = 0;
    if (__builtin_mul_overflow(cluster, std::uint64_t(g.bytesPerCluster), &inVolume) ||
        inVolume > UINT64_MAX - std::uint64_t(record) * g.recordSize)
        return false;
    inVolume += std::uint64_t(record) * g.recordSize;
    if (offset > UINT64_MAX - inVolume)
        return false;
    out = offset + inVolume;
    return true;
}

}  // namespace

DWORD ReadLeadingMftRecord(ByteSource& disk, std::uint64_t offset, const NtfsGeometry& g, DWORD record,
                           std::span<BYTE> out)
{
    constexpr DWORD kMirroredRecords = 4;
    if (record >= kMirroredRecords || out.size() < g.recordSize)
        return ERROR_INVALID_PARAMETER;
    const std::span<BYTE> bytes = out.first(g.recordSize);
    std::uint64_t at = 0;
    if (!RecordOffset(offset, g, g.mftCluster, record, at))
        return ERROR_INVALID_DATA;
    const DWORD code = disk.Read(at, bytes);
    // A mirror cluster of 0 is taken as no copy, so the MFT read's result is returned unchanged.
    if (code == ERROR_SUCCESS || g.mftMirrCluster == 0)
        return code;
    // The copy is taken only from inside the volume, and only as a FILE record.
    std::uint64_t copy = 0;
    if (!RecordOffset(offset, g, g.mftMirrCluster, record, copy) ||
        (copy - offset) + g.recordSize > g.volumeBytes || disk.Read(copy, bytes) != ERROR_SUCCESS ||
        LeBytes(bytes).U32(ntfs::kRecSignature) != ntfs::kFileSignature) {
        // Zeroed so that no partial bytes from either read reach the caller.
        std::fill(bytes.begin(), bytes.end(), BYTE(0));
        return code;
    }
    FW_LOG(LOG_WRN, L"MFT record %d could not be read (%d): its copy in $MFTMirr is used", record, code);
    return ERROR_SUCCESS;
}
