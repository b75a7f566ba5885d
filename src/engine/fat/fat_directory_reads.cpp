// Reads of sectors and clusters, and of folders: a folder that cannot be read
// whole is read again sector by sector, keeping what reads.
#include "engine/fat/fat_drive_internal.h"

#include <algorithm>
#include <functional>
#include <new>

#include "engine/logger.h"
#include "engine/string_table.h"
#include "platform/win_error.h"

using namespace fat_drive;

FAT_DRIVE_TEMPLATE
std::uint64_t FAT_DRIVE::ClusterByteOffset(const TPacket& packet, DWORD cluster) const
{
    const std::uint64_t bps = m_BootSector.BytesPerSector();
    // Cluster 2 is the first data cluster: with dwStartSector 100 and 8 sectors per cluster,
    // cluster 5 sits at sector 100 + 3 x 8 = 124.
    const std::uint64_t sector = packet.dwStartSector + std::uint64_t(cluster - 2) * m_BootSector.SectorsPerCluster();
    return static_cast<std::uint64_t>(m_nPartitionOffset) + sector * bps;
}

FAT_DRIVE_TEMPLATE
BOOL FAT_DRIVE::ReadSectors(const TPacket& packet, std::span<std::uint8_t> buffer) const
{
    const std::uint64_t bps = m_BootSector.BytesPerSector();
    const std::uint64_t length = std::uint64_t(packet.dwSectorCount) * bps;
    // Refuses a packet whose sectors would overrun the buffer; only dwSectorCount sectors are
    // read, even if the buffer is larger.
    if (m_hDrive == nullptr || length > buffer.size())
        return FALSE;
    const std::uint64_t position = static_cast<std::uint64_t>(m_nPartitionOffset) + packet.dwStartSector * bps;
    return m_hDrive->Read(position, buffer.first(static_cast<std::size_t>(length))) == 0;
}

FAT_DRIVE_TEMPLATE
DWORD FAT_DRIVE::ReadClusters(const TPacket& packet, std::span<const TCluster> clusters,
                              std::span<std::uint8_t> buffer) const
{
    FW_LOG(LOG_DBG, L">> ReadFATEntry Clusters: %d", (int)clusters.size());
    const std::size_t cs = m_nClusterSize;
    // The buffer must hold one whole cluster per listed cluster.
    if (m_hDrive == nullptr || buffer.size() / cs < clusters.size()) {
        FW_LOG(LOG_DBG, L"<< ReadFATEntry: FALSE");
        return ERROR_INVALID_DATA;
    }
    // Runs of consecutive clusters are read in one go; the result is the same.
    DWORD code = 0;
    ForEachRun(clusters, [&](std::size_t i, std::size_t j) {
        // Only the two ends of each run are checked as cluster numbers.
        if (!IsValidCluster(clusters[i]) || !IsValidCluster(clusters[j]))
            code = ERROR_INVALID_DATA;
        else
            code = m_hDrive->Read(ClusterByteOffset(packet, clusters[i]), buffer.subspan(i * cs, (j - i + 1) * cs));
        // Returning false stops at the first failed run, and `code` keeps that failure.
        return code == 0;
    });
    FW_LOG(LOG_DBG, code == 0 ? L"<< ReadFATEntry: TRUE" : L"<< ReadFATEntry: FALSE");
    return code;
}

FAT_DRIVE_TEMPLATE
DWORD FAT_DRIVE::ReadDirectoryPieces(std::span<std::uint8_t> buffer, std::size_t pieceBytes,
                                     const std::function<std::uint64_t(std::size_t)>& positionOf,
                                     std::vector<bool>& unreadable)
{
    // One flag per 32-byte directory slot, all clear until a piece fails.
    unreadable.assign(buffer.size() / 32, false);
    DWORD first = 0;
    for (std::size_t i = 0; i * pieceBytes < buffer.size(); ++i) {
        const std::size_t at = i * pieceBytes;
        // The last piece may be shorter than pieceBytes.
        const std::span<std::uint8_t> piece = buffer.subspan(at, std::min(pieceBytes, buffer.size() - at));
        const std::uint64_t position = positionOf(i);
        // A sector that failed before in this scan is not tried again.
        const bool known = m_UnreadableSectors.contains(position);
        // A known-bad position does not touch the drive and reports the scan's recorded error
        // instead.
        const DWORD code = known ? m_nReadError : m_hDrive->Read(position, piece);
        if (code == 0)
            continue;
        const std::size_t end = at + piece.size();
        // The failed piece is zeroed and its slots flagged, so callers do not take the zeros for
        // an end-of-directory mark.
        std::fill(piece.begin(), piece.end(), 0);
        std::fill(unreadable.begin() + at / 32, unreadable.begin() + end / 32, true);
        m_UnreadableSectors.insert(position);
        FW_LOG(LOG_ERR, L"Directory sector at byte %llu of the volume cannot be read: %d",
               static_cast<unsigned long long>(position - static_cast<std::uint64_t>(m_nPartitionOffset)), (int)code);
        // The result is the first failure's code; 0 means every piece read.
        if (first == 0)
            first = code;
        // Each try of a bad sector may cost the drive seconds: a stop asked
        // for meanwhile is answered before the next, the rest left unread.
        if (!known && end < buffer.size() && StopRequested(m_notify)) {
            std::fill(buffer.begin() + end, buffer.end(), 0);
            std::fill(unreadable.begin() + end / 32, unreadable.end(), true);
            break;
        }
    }
    // m_nReadError keeps the first read error of the whole scan, and later known-bad hits reuse
    // it.
    if (m_nReadError == 0)
        m_nReadError = first;
    return first;
}

FAT_DRIVE_TEMPLATE
bool FAT_DRIVE::HoldsUnreadableSector(std::uint64_t position, std::uint64_t length) const
{
    const auto it = m_UnreadableSectors.lower_bound(position);
    // The first recorded position at or after `position` lies inside the range if it is less than
    // `length` away. Example: position 4096, length 2048, recorded 5120 gives 1024 < 2048, so
    // true.
    return it != m_UnreadableSectors.end() && *it - position < length;
}

FAT_DRIVE_TEMPLATE
DWORD FAT_DRIVE::ReadFixedRoot(const TPacket& packet, std::span<std::uint8_t> buffer, std::vector<bool>& unreadable)
{
    unreadable.clear();
    const std::uint64_t bps = m_BootSector.BytesPerSector();
    const std::uint64_t first = static_cast<std::uint64_t>(m_nPartitionOffset) + packet.dwStartSector * bps;
    // The whole root is read in one go unless a sector inside it already failed, which would only
    // be retried at a cost.
    if (!HoldsUnreadableSector(first, buffer.size()) && ReadSectors(packet, buffer))
        return 0;
    return ReadDirectoryPieces(buffer, bps, [&](std::size_t i) { return first + i * bps; }, unreadable);
}

FAT_DRIVE_TEMPLATE
bool FAT_DRIVE::ReadDirectory(TFolder* f, bool fixedRoot, bool deletedPass, std::vector<std::uint8_t>& buffer,
                              std::vector<bool>* unreadable)
{
    buffer.clear();
    std::vector<bool> unread;
    if (fixedRoot) {
        const std::uint64_t size = std::uint64_t(m_BootSector.BytesPerSector()) * f->m_Packet.dwSectorCount;
        FW_LOG(LOG_INF, L"FAT Root directory size %d", (int)size);
        try {
            buffer.resize(static_cast<std::size_t>(size));
        } catch (const std::bad_alloc&) {
            FW_LOG(LOG_DBG, L"Not enough memory for the root directory");
            return false;
        }
        // A partial read warns the user but keeps the readable slots; only a root where nothing
        // read is given up.
        if (ReadFixedRoot(f->m_Packet, buffer, unread) != 0) {
            MessageBoxToWindow(m_notify, LoadResString(IDS_ROOT_NOT_ACCESSIBLE), MB_OK);
            if (NothingRead(unread)) {
                buffer.clear();
                return false;
            }
        }
        if (unreadable)
            *unreadable = std::move(unread);
        return true;
    }
    // Zero here means a start of 0 or end-of-chain, or a cyclic chain.
    DWORD n = CountFatClusters(f->m_Packet.nStartCluster);
    if (n == 0) {
        FW_LOG(LOG_DBG, L"No valid clusters in the directory");
        return false;
    }
    // Capped at kMaxDirectoryBytes worth of clusters, but never below one, even when a single
    // cluster exceeds the cap.
    n = static_cast<DWORD>(std::min<std::uint64_t>(n, std::max<std::uint64_t>(1, kMaxDirectoryBytes / m_nClusterSize)));
    // In the deleted pass, a deleted folder is read for at most 10 clusters of its chain.
    if (deletedPass && f->m_bDeleted && n >= 10)
        n = 10;
    FW_LOG(LOG_INF, L"Directory size %d", (int)(std::uint64_t(n) * m_nClusterSize));
    std::vector<TCluster> clusters;
    if (!ReadDirectoryClusters(f, n, buffer, clusters, unread))
        return false;
    // In the deleted pass, the folder's own clusters are registered as busy.
    if (deletedPass)
        AddBusyClusters(clusters);
    if (unreadable)
        *unreadable = std::move(unread);
    return true;
}

FAT_DRIVE_TEMPLATE
bool FAT_DRIVE::ReadDirectoryClusters(TFolder* f, DWORD n, std::vector<std::uint8_t>& buffer,
                                      std::vector<TCluster>& clusters, std::vector<bool>& unreadable)
{
    unreadable.clear();
    // Allocation sits inside the try, so a huge n fails with false instead of throwing.
    try {
        clusters.reserve(n);
        buffer.resize(static_cast<std::size_t>(std::uint64_t(n) * m_nClusterSize));
    } catch (const std::bad_alloc&) {
        FW_LOG(LOG_DBG, L"Not enough memory for the directory");
        buffer.clear();
        return false;
    }
    // Any chain that gives fewer than n valid clusters is refused; the buffer is already sized for
    // n.
    if (GetClusterChain(f->m_Packet.nStartCluster, clusters, n) != n) {
        FW_LOG(LOG_DBG, L"Cannot get the clusters list");
        buffer.clear();
        return false;
    }
    bool knownBad = false;
    // Stops at the first run holding a known-bad sector, which sends the folder straight to the
    // sector-by-sector read.
    ForEachRun(std::span<const TCluster>(clusters), [&](std::size_t i, std::size_t j) {
        knownBad = HoldsUnreadableSector(ClusterByteOffset(f->m_Packet, clusters[i]), (j - i + 1) * m_nClusterSize);
        return !knownBad;
    });
    if (knownBad || !ReadFATEntry(f->m_Packet, clusters, buffer)) {
        // Sector by sector: a bad sector costs the folder only its own slots.
        const std::size_t bps = m_BootSector.BytesPerSector();
        // Maps piece i to the disk: with 512-byte sectors and 4096-byte clusters, piece 9 starts
        // at buffer byte 4608, which is byte 512 of clusters[1].
        auto position = [&](std::size_t i) {
            const std::size_t at = i * bps;
            return ClusterByteOffset(f->m_Packet, clusters[at / m_nClusterSize]) + at % m_nClusterSize;
        };
        // Succeeds when every sector read, or when at least some slots did.
        if (ReadDirectoryPieces(buffer, bps, position, unreadable) == 0 || !NothingRead(unreadable))
            return true;
        FW_LOG(LOG_DBG, L"Failed to read the directory into RAM");
        buffer.clear();
        return false;
    }
    return true;
}

#define FAT_DRIVE_MEMBERS(Drive) \
    template std::uint64_t Drive::ClusterByteOffset(const Drive::PacketType&, DWORD) const; \
    template BOOL Drive::ReadSectors(const Drive::PacketType&, std::span<std::uint8_t>) const; \
    template DWORD Drive::ReadClusters(const Drive::PacketType&, std::span<const Drive::ClusterType>, std::span<std::uint8_t>) const; \
    template DWORD Drive::ReadDirectoryPieces(std::span<std::uint8_t>, std::size_t, const std::function<std::uint64_t(std::size_t)>&, std::vector<bool>&); \
    template bool Drive::HoldsUnreadableSector(std::uint64_t, std::uint64_t) const; \
    template DWORD Drive::ReadFixedRoot(const Drive::PacketType&, std::span<std::uint8_t>, std::vector<bool>&); \
    template bool Drive::ReadDirectory(Drive::FolderEntryType*, bool, bool, std::vector<std::uint8_t>&, std::vector<bool>*); \
    template bool Drive::ReadDirectoryClusters(Drive::FolderEntryType*, DWORD, std::vector<std::uint8_t>&, std::vector<Drive::ClusterType>&, std::vector<bool>&);
// Instantiates each listed member for every drive type that FAT_DRIVE_FOR_BOTH passes to the
// macro.
FAT_DRIVE_FOR_BOTH(FAT_DRIVE_MEMBERS)
