// A deleted file's data: read whole, or restored into a folder cluster run
// by cluster run.
#include "engine/fat/fat_drive_internal.h"

#include <algorithm>
#include <new>

#include "platform/win_error.h"

// Needs a finished scan. It reads the whole cluster chain given by getDeletedClusters into whole
// clusters, then trims the data to the entry's size.
FAT_DRIVE_TEMPLATE
DWORD FAT_DRIVE::GetFileData(TDisplay* entry, std::vector<BYTE>& data)
{
    if (!m_bScanned)
        return ERROR_INVALID_ACCESS;
    data.clear();
    std::vector<TCluster> clusters;
    DWORD r = getDeletedClusters(entry, clusters);
    if (r != 0)
        return r;
    try {
        // If the allocation fails, this returns ERROR_NOT_ENOUGH_MEMORY instead of throwing.
        data.resize(clusters.size() * std::size_t(m_nClusterSize));
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    if (DWORD code = ReadClusters(entry->m_Packet, clusters, data); code != 0) {
        // On a failed read the data is cleared, so the caller gets no partial bytes.
        data.clear();
        return code;
    }
    // Drops the last cluster's slack: 3 clusters of 4096 bytes give 12288 bytes, trimmed to a file
    // size of 10000.
    data.resize(entry->m_DirEntry.FileSize());
    return 0;
}

FAT_DRIVE_TEMPLATE
DWORD FAT_DRIVE::RestoreFile(TDisplay* entry, const RestoreTarget& target)
{
    if (!m_bScanned)
        return ERROR_INVALID_ACCESS;
    std::vector<TCluster> clusters;
    DWORD r = getDeletedClusters(entry, clusters);
    if (r != 0)
        return r;
    // The callback streams the clusters into the output that WriteRestoredFile gives it, one chunk
    // at a time.
    return WriteRestoredFile(m_Disk, target, entry->GetName(), [&](RestoreOutputFile& out) -> DWORD {
        // Up to 1 MiB of clusters per read (runs of consecutive clusters are one read).
        const std::size_t cs = m_nClusterSize;
        // With 4096-byte clusters a chunk is 256 clusters. A cluster larger than 1 MiB still makes
        // a chunk of one.
        const std::size_t perChunk = std::max<std::size_t>(1, (std::size_t(1) << 20) / cs);
        std::vector<std::uint8_t> buffer;
        try {
            buffer.resize(std::min(perChunk, clusters.size()) * cs);
        } catch (const std::bad_alloc&) {
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        const std::span<const TCluster> all(clusters);
        std::uint64_t remaining = entry->m_DirEntry.FileSize();
        for (std::size_t i = 0; i < all.size(); i += perChunk) {
            const std::span<const TCluster> chunk = all.subspan(i, std::min(perChunk, all.size() - i));
            std::size_t readable = chunk.size();
            // If the chunk read fails, each cluster is read on its own. `readable` ends as the
            // count of clusters before the first one that fails.
            DWORD failed = ReadClusters(entry->m_Packet, chunk, buffer);
            if (failed != 0) {
                // Cluster by cluster, so that what lies before the failure is kept.
                readable = 0;
                while (readable < chunk.size() &&
                       (failed = ReadClusters(entry->m_Packet, chunk.subspan(readable, 1),
                                              std::span<std::uint8_t>(buffer).subspan(readable * cs, cs))) == 0)
                    ++readable;
            }
            // The write is capped by the bytes of the file still owed, so the last cluster's slack
            // is never written.
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, readable * cs));
            remaining -= n;
            if (DWORD code = out.Write(std::span<const std::uint8_t>(buffer.data(), n)); code != 0)
                return code;
            // Stops after the good clusters before a failure are written, and returns the code of
            // the failing read.
            if (readable < chunk.size())
                return failed != 0 ? failed : DWORD(ERROR_INVALID_DATA);
        }
        return DWORD(0);
    });
}

#define FAT_DRIVE_MEMBERS(Drive) \
    template DWORD Drive::GetFileData(Drive::DisplayEntryType*, std::vector<BYTE>&); \
    template DWORD Drive::RestoreFile(Drive::DisplayEntryType*, const RestoreTarget&);
// Instantiates both members for each drive type.
FAT_DRIVE_FOR_BOTH(FAT_DRIVE_MEMBERS)
