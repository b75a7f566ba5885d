#include "engine/fat/fat_drive_template.h"

#include "engine/fat/fat_boot_geometry.h"

#include <algorithm>
#include <functional>
#include <new>

#include "engine/drive_record.h"
#include "engine/fat/fat_names.h"
#include "engine/globals.h"
#include "engine/logger.h"
#include "engine/string_table.h"
#include "platform/win_error.h"

#define FAT_DRIVE_TEMPLATE \
    template <class TBootSec, class TFolder, class TDisplay, class TFile, class TPacket, class TCluster, class TDirEntry>
#define FAT_DRIVE CFATDriveTemplate<TBootSec, TFolder, TDisplay, TFile, TPacket, TCluster, TDirEntry>

namespace {

// The 11 name bytes of a directory slot.
std::span<const std::uint8_t, 11> NameBytes(const std::array<std::uint8_t, 32>& raw)
{
    return std::span<const std::uint8_t, 11>(raw.data(), 11);
}

// Calls fn(first index, last index) for each run of consecutive cluster numbers, in order.
template <class TCluster, class Fn>
void ForEachRun(std::span<const TCluster> clusters, Fn&& fn)
{
    for (std::size_t i = 0; i < clusters.size();) {
        std::size_t j = i;
        while (j + 1 < clusters.size() && DWORD(clusters[j + 1]) == DWORD(clusters[j]) + 1)
            ++j;
        if (!fn(i, j))
            return;
        i = j + 1;
    }
}

// Whether a piecewise read of a directory got nothing: every slot is marked unreadable.
bool NothingRead(const std::vector<bool>& unreadable)
{
    return !unreadable.empty() && std::find(unreadable.begin(), unreadable.end(), false) == unreadable.end();
}

}  // namespace

FAT_DRIVE_TEMPLATE
void FAT_DRIVE::Reset()
{
    m_pFAT.clear();
    m_pFAT.shrink_to_fit();
    m_FreeClusters.clear();
    m_FreeClusters.shrink_to_fit();
    delete m_pRootFolder;
    m_pRootFolder = nullptr;
    m_VisitedClusters.clear();
    m_BusyChunks.Clear();
    m_nFATSize = 0;
    m_nEntryCount = 0;
    m_UnreadableSectors.clear();
    m_nReadError = 0;
}

FAT_DRIVE_TEMPLATE
DWORD FAT_DRIVE::ScanDrive(ByteSource* disk, std::uint64_t partitionOffsetBytes, const ExtensionFilter* filter,
                           const std::wstring& rootName, HWND notify)
{
    Reset();
    m_hDrive = disk;
    m_bScanned = 0;
    if (disk == nullptr)
        return ERROR_INVALID_HANDLE;
    // FAT32 keeps a backup of a boot sector that cannot be read.
    if (DWORD code = ReadFatBootSector(*disk, partitionOffsetBytes, kFat32, m_BootSector.raw); code != 0)
        return code;
    m_nPartitionOffset = static_cast<std::int64_t>(partitionOffsetBytes);
    if (DWORD code = CheckGeometry(); code != 0)
        return code;
    const std::uint64_t bps = m_BootSector.BytesPerSector();
    if (DWORD code = LoadFAT(partitionOffsetBytes + m_BootSector.ReservedSectors() * bps); code != 0) {
        Reset();
        m_bScanned = 0;
        return code;
    }

    m_pRootFolder = new TFolder();
    m_pRootFolder->SetName(rootName.c_str());
    TPacket& root = m_pRootFolder->m_Packet;
    root.dwSectorCount = kFat32 ? 0 : m_nRootDirSectors;
    root.dwStartSector = m_nDataStartSector - m_nRootDirSectors;
    root.nStartCluster = kFat32 ? static_cast<TCluster>(m_BootSector.RootCluster()) : 0;
    root.dwTotalSectors = m_BootSector.TotalSectors();
    root.nPartitionStartSector = m_nPartitionOffset / static_cast<std::int64_t>(bps);
    root.dwFirstDataSector = m_nDataStartSector;

    m_Present = FATNow::Current();
    m_bStopSeen = false;
    IdentifyBusyClusters(notify, m_pRootFolder, 0, !kFat32);
    ExpandDirectory(notify, m_pRootFolder, filter, 0, !kFat32);
    m_bScanned = 1;
    // The tree holds what could be read of the directories; the scan still
    // fails with the read's code, so that no part missing passes for a clean scan.
    if (m_nReadError != 0)
        FW_LOG(LOG_ERR, L"FAT scan: %d directory sectors could not be read", (int)m_UnreadableSectors.size());
    return m_nReadError;
}

// Rejects boot sectors whose fields make no sense as a volume before any of
// them sizes an allocation or divides.
FAT_DRIVE_TEMPLATE
DWORD FAT_DRIVE::CheckGeometry()
{
    FatBootGeometry g;
    if (CheckFatBootGeometry(m_BootSector.raw, kFat32, g) != 0) {
        FW_LOG(LOG_ERR, L"Bad boot sector: %d bytes per sector, %d sectors per cluster",
               (int)m_BootSector.BytesPerSector(), (int)m_BootSector.SectorsPerCluster());
        return ERROR_INVALID_DATA;
    }
    m_nClusterSize = g.clusterSize;
    m_nRootDirSectors = g.rootDirSectors;
    m_nDataStartSector = g.dataStartSector;
    m_nEntryCount = g.entryCount;
    m_nVolumeBytes = g.volumeSectors * g.bytesPerSector;
    return 0;
}

// Reads the part of the first FAT that describes the clusters lying on the
// disk (a cluster that begins on it counts): memory and reads follow the
// disk, not what the boot sector claims. The FAT lies before the data area,
// so that part lies on the disk too.
FAT_DRIVE_TEMPLATE
DWORD FAT_DRIVE::LoadFAT(std::uint64_t position)
{
    m_pFAT.clear();
    const std::uint64_t diskEnd = m_hDrive->Size();
    const std::uint64_t dataStart =
        static_cast<std::uint64_t>(m_nPartitionOffset) + std::uint64_t(m_nDataStartSector) * m_BootSector.BytesPerSector();
    const std::uint64_t onDisk = dataStart < diskEnd ? (diskEnd - dataStart + m_nClusterSize - 1) / m_nClusterSize : 0;
    m_nFATSize = std::min(m_nEntryCount, onDisk + 2) * kEntryWidth;
    // With no cluster on the disk only a fixed root is left to read, and
    // only of a disk that holds the whole table.
    if (position + (onDisk ? m_nFATSize : m_nEntryCount * kEntryWidth) > diskEnd)
        return ERROR_READ_FAULT;  // the table lies past the end of the disk
    try {
        m_pFAT.resize(m_nFATSize / kEntryWidth);
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    std::vector<std::uint8_t> chunk(std::min<std::uint64_t>(m_nFATSize, 1u << 20));
    std::uint64_t done = 0;
    std::size_t index = 0;
    while (done < m_nFATSize) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), m_nFATSize - done));
        if (DWORD code = ReadFatPiece(position, done, std::span<std::uint8_t>(chunk.data(), n)); code != 0) {
            m_pFAT.clear();
            return code;
        }
        for (std::size_t i = 0; i + kEntryWidth <= n; i += kEntryWidth) {
            DWORD v = chunk[i] | (DWORD(chunk[i + 1]) << 8);
            if constexpr (kFat32)
                v |= (DWORD(chunk[i + 2]) << 16) | (DWORD(chunk[i + 3]) << 24);
            m_pFAT[index++] = static_cast<TCluster>(v);
        }
        done += n;
    }
    m_FreeClusters.clear();
    for (std::size_t c = 2; c < m_pFAT.size(); ++c) {
        if (m_pFAT[c] == 0)
            m_FreeClusters.push_back(static_cast<TCluster>(c));
    }
    return 0;
}

FAT_DRIVE_TEMPLATE
DWORD FAT_DRIVE::ReadFatPiece(std::uint64_t position, std::uint64_t at, std::span<std::uint8_t> out)
{
    DWORD code = m_hDrive->Read(position + at, out);
    if (code == 0)
        return 0;
    // The volume keeps further copies of its FAT: a sector that cannot be read
    // in the first is taken from the next copy that reads.
    const std::uint64_t bps = m_BootSector.BytesPerSector();
    const std::uint64_t copyBytes =
        std::uint64_t(kFat32 ? m_BootSector.SectorsPerFAT32() : m_BootSector.SectorsPerFAT16()) * bps;
    const unsigned copies = m_BootSector.NumberOfFATs();
    for (std::size_t off = 0; off < out.size(); off += bps) {
        const std::span<std::uint8_t> sector = out.subspan(off, std::min<std::size_t>(bps, out.size() - off));
        code = m_hDrive->Read(position + at + off, sector);
        for (unsigned copy = 1; code != 0 && copy < copies; ++copy)
            code = m_hDrive->Read(position + copy * copyBytes + at + off, sector);
        if (code != 0) {
            FW_LOG(LOG_ERR, L"FAT bytes from %llu cannot be read in any copy: %d",
                   static_cast<unsigned long long>(at + off), (int)code);
            return code;
        }
    }
    return 0;
}

FAT_DRIVE_TEMPLATE
DWORD FAT_DRIVE::GetStartCluster(const TDirEntry& entry) const
{
    if constexpr (kFat32)
        return (DWORD(entry.ClusterHigh()) << 16) + entry.ClusterLow();
    else
        return entry.ClusterLow();
}

FAT_DRIVE_TEMPLATE
DWORD FAT_DRIVE::CountFatClusters(DWORD start, DWORD limit) const
{
    if constexpr (kFat32)
        start &= 0x0FFFFFFF;
    if (start == 0 || IsEndOfChain(start) || limit == 0)
        return 0;
    // A loop is found in steps proportional to the chain, without memory
    // (Brent): a mark is left on the walk at steps 1, 2, 4, 8, ... and the
    // walk reaching the mark again is a loop.
    DWORD count = 1;
    DWORD cur = start;
    DWORD mark = start;
    DWORD lap = 1, sinceMark = 0;
    while (count < limit && IsValidCluster(cur)) {
        DWORD next = ChainNext(cur);
        if (next == 0 || IsEndOfChain(next))
            break;
        ++count;
        cur = next;
        if (cur == mark) {
            FW_LOG(LOG_WRN, L"Cyclic cluster chain from %d", start);
            return 0;
        }
        if (++sinceMark == lap) {
            mark = cur;
            lap *= 2;
            sinceMark = 0;
        }
    }
    // The runs are logged only now that the chain is known to end: a loop
    // would write a line for every lap.
    if (g_pLogger) {
        DWORD runFirst = start;
        int run = 0;
        cur = start;
        for (DWORD i = 1; i < count; ++i) {
            DWORD next = ChainNext(cur);
            if (next != cur + 1) {
                FW_LOG(LOG_INF, L"CHUNK #%d %d - %d", run++, runFirst, cur);
                runFirst = next;
            }
            cur = next;
        }
        FW_LOG(LOG_INF, L"CHUNK #%d %d - %d", run, runFirst, cur);
    }
    return count;
}

FAT_DRIVE_TEMPLATE
DWORD FAT_DRIVE::GetClusterChain(DWORD start, std::vector<TCluster>& out, DWORD max) const
{
    out.clear();
    DWORD c = kFat32 ? (start & 0x0FFFFFFF) : start;
    DWORD i = 0;
    while (i < max) {
        if (!IsValidCluster(c))
            break;
        out.push_back(static_cast<TCluster>(c));
        c = ChainNext(c);
        ++i;
    }
    return i;
}

FAT_DRIVE_TEMPLATE
DWORD FAT_DRIVE::GetFreeClusters(DWORD start, std::vector<TCluster>& out, DWORD max) const
{
    out.clear();
    if (max == 0 || !IsValidCluster(start) || Entry(start) != 0)
        return 0;
    // Upward from the start cluster to the end of the table, past the disk's end too.
    for (auto it = std::lower_bound(m_FreeClusters.begin(), m_FreeClusters.end(), start);
         it != m_FreeClusters.end() && out.size() < max; ++it)
        out.push_back(*it);
    for (std::uint64_t c = std::max<std::uint64_t>(start, m_pFAT.size()); c < m_nEntryCount && out.size() < max; ++c)
        out.push_back(static_cast<TCluster>(c));
    // Then from the beginning, as long as cluster x entry width stays below the start.
    for (auto it = m_FreeClusters.begin();
         it != m_FreeClusters.end() && out.size() < max && std::uint64_t(*it) * kEntryWidth < start; ++it)
        out.push_back(*it);
    return static_cast<DWORD>(out.size());
}

FAT_DRIVE_TEMPLATE
DWORD FAT_DRIVE::getDeletedClusters(TDisplay* entry, std::vector<TCluster>& out) const
{
    out.clear();
    const std::uint64_t n = ClustersForSize(entry->m_DirEntry.FileSize());
    if (n == 0 || n > m_nEntryCount)
        return ERROR_INVALID_DATA;  // empty, or more clusters than the volume has
    const DWORD start = GetStartCluster(entry->m_DirEntry);
    DWORD count = GetFreeClusters(start, out, static_cast<DWORD>(n));
    FW_LOG(LOG_INF, L"DUMP \"%s\"", entry->m_strName);
    DumpBlocks(out);
    if (count == n)
        return 0;
    // An entry listed with start cluster 0 or 1 has no data to guess from.
    // A chain that ends after exactly n clusters is known one step past them,
    // so the walk stops there: a longer chain, or a loop, is never followed
    // further than the file could reach.
    if (IsValidCluster(start) && CountFatClusters(start, static_cast<DWORD>(n + 1)) == n &&
        GetClusterChain(start, out, static_cast<DWORD>(n)) == n)
        return 0;
    out.clear();
    return ERROR_INVALID_DATA;
}

FAT_DRIVE_TEMPLATE
void FAT_DRIVE::DumpBlocks(std::span<const TCluster> clusters) const
{
    if (!g_pLogger)
        return;
    int run = 0;
    ForEachRun(clusters, [&](std::size_t i, std::size_t j) {
        FW_LOG(LOG_INF, L"CHUNK #%d %d - %d", run++, (DWORD)clusters[i], (DWORD)clusters[j]);
        return true;
    });
    FW_LOG(LOG_INF, L"Cluster count #%d", (int)clusters.size());
    FW_LOG(LOG_INF, L"");
}

FAT_DRIVE_TEMPLATE
void FAT_DRIVE::AddBusyClusters(std::span<const TCluster> clusters)
{
    ForEachRun(clusters, [&](std::size_t i, std::size_t j) {
        FW_LOG(LOG_INF, L"Busy CHUNK added %d - %d", (DWORD)clusters[i], (DWORD)clusters[j]);
        m_BusyChunks.Add(clusters[i], clusters[j]);
        return true;
    });
}

FAT_DRIVE_TEMPLATE
BOOL FAT_DRIVE::IsClusterBusy(DWORD cluster) const
{
    ClusterChunk chunk{};
    if (!m_BusyChunks.Find(cluster, chunk))
        return FALSE;
    FW_LOG(LOG_DBG, L"\tThe cluster 0x%x belongs to chunk 0x%x - 0x%x", cluster, chunk.nFirst, chunk.nLast);
    return TRUE;
}

FAT_DRIVE_TEMPLATE
BOOL FAT_DRIVE::verifyFATEntry(const TDirEntry& e, BOOL relaxed, bool longNamed) const
{
    // The volume's own size, not the part of it being read: a file of an
    // image cut short is still listed, and keeps what can be read.
    const DWORD size = e.FileSize();
    if (size > m_nVolumeBytes) {
        FW_LOG(LOG_DBG, L"\t\tBad entry size %d", (int)size);
        return FALSE;
    }
    const BYTE attr = e.Attributes();
    if (attr & 0x08) {
        FW_LOG(LOG_DBG, L"\t\tThis is a volume");
        return FALSE;
    }
    if (attr & 0x80) {
        FW_LOG(LOG_DBG, L"\t\tBad Attribute: RESERVED");
        return FALSE;
    }
    if (attr & 0x40) {
        FW_LOG(LOG_DBG, L"\t\tBad Attribute: DEVICE ");
        return FALSE;
    }
    if (e.IsDirectory()) {
        if (size & ~DWORD(0x0000F000)) {
            FW_LOG(LOG_DBG, L"\t\tBad dir size %x", size);
            return FALSE;
        }
        if (e.FirstByte() == '.') {
            FW_LOG(LOG_DBG, L"\t\tRoot directory in a subdir");
            return FALSE;
        }
    }
    if (!relaxed && !IsValidShortName(NameBytes(e.raw), longNamed)) {
        FW_LOG(LOG_DBG, L"\t\tBad name");
        return FALSE;
    }
    if (!relaxed && !IsValidEntryDateTime(e.LastWriteDate(), e.LastWriteTime(), e.CreationDate(), e.CreationTime(),
                                          e.LastAccessDate(), m_Present)) {
        FW_LOG(LOG_DBG, L"\t\tBad time");
        return FALSE;
    }
    // The start cluster's entry must lie in the table. Clusters 0 and 1 have
    // entries too: an empty file starts at 0, and a deleted entry starting at
    // 0 or 1 is still listed so its name is seen, though no data can be had.
    const DWORD start = GetStartCluster(e);
    if (start >= m_nEntryCount) {
        FW_LOG(LOG_DBG, L"\t\tBad start cluster");
        return FALSE;
    }
    if (!relaxed && IsClusterBusy(start)) {
        FW_LOG(LOG_DBG, L"\t\tThe start cluster is busy");
        return FALSE;
    }
    return TRUE;
}

FAT_DRIVE_TEMPLATE
std::uint64_t FAT_DRIVE::ClusterByteOffset(const TPacket& packet, DWORD cluster) const
{
    const std::uint64_t bps = m_BootSector.BytesPerSector();
    const std::uint64_t sector = packet.dwStartSector + std::uint64_t(cluster - 2) * m_BootSector.SectorsPerCluster();
    return static_cast<std::uint64_t>(m_nPartitionOffset) + sector * bps;
}

FAT_DRIVE_TEMPLATE
BOOL FAT_DRIVE::ReadSectors(const TPacket& packet, std::span<std::uint8_t> buffer) const
{
    const std::uint64_t bps = m_BootSector.BytesPerSector();
    const std::uint64_t length = std::uint64_t(packet.dwSectorCount) * bps;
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
    if (m_hDrive == nullptr || buffer.size() / cs < clusters.size()) {
        FW_LOG(LOG_DBG, L"<< ReadFATEntry: FALSE");
        return ERROR_INVALID_DATA;
    }
    // Runs of consecutive clusters are read in one go; the result is the same.
    DWORD code = 0;
    ForEachRun(clusters, [&](std::size_t i, std::size_t j) {
        if (!IsValidCluster(clusters[i]) || !IsValidCluster(clusters[j]))
            code = ERROR_INVALID_DATA;
        else
            code = m_hDrive->Read(ClusterByteOffset(packet, clusters[i]), buffer.subspan(i * cs, (j - i + 1) * cs));
        return code == 0;
    });
    FW_LOG(LOG_DBG, code == 0 ? L"<< ReadFATEntry: TRUE" : L"<< ReadFATEntry: FALSE");
    return code;
}

// A stop poll is a round trip to the window's thread and costs far more than
// examining a slot: large directories ask once every so many slots.
constexpr std::size_t kSlotsPerStopPoll = 256;

FAT_DRIVE_TEMPLATE
bool FAT_DRIVE::StopRequested(HWND notify)
{
    if (!m_bStopSeen && SendWindowMessage(notify, WM_CALL_CHECK_STOP, 0, 0) == 0)
        return false;
    m_bStopSeen = true;
    FW_LOG(LOG_INF, L"FAT drive scan terminated");
    return true;
}

FAT_DRIVE_TEMPLATE
DWORD FAT_DRIVE::ReadDirectoryPieces(std::span<std::uint8_t> buffer, std::size_t pieceBytes,
                                     const std::function<std::uint64_t(std::size_t)>& positionOf,
                                     std::vector<bool>& unreadable)
{
    unreadable.assign(buffer.size() / 32, false);
    DWORD first = 0;
    for (std::size_t i = 0; i * pieceBytes < buffer.size(); ++i) {
        const std::size_t at = i * pieceBytes;
        const std::span<std::uint8_t> piece = buffer.subspan(at, std::min(pieceBytes, buffer.size() - at));
        const std::uint64_t position = positionOf(i);
        // A sector that failed before in this scan is not tried again.
        const bool known = m_UnreadableSectors.contains(position);
        const DWORD code = known ? m_nReadError : m_hDrive->Read(position, piece);
        if (code == 0)
            continue;
        const std::size_t end = at + piece.size();
        std::fill(piece.begin(), piece.end(), 0);
        std::fill(unreadable.begin() + at / 32, unreadable.begin() + end / 32, true);
        m_UnreadableSectors.insert(position);
        FW_LOG(LOG_ERR, L"Directory bytes %d to %d cannot be read: %d", (int)at, (int)end, (int)code);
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
    if (m_nReadError == 0)
        m_nReadError = first;
    return first;
}

FAT_DRIVE_TEMPLATE
bool FAT_DRIVE::HoldsUnreadableSector(std::uint64_t position, std::uint64_t length) const
{
    const auto it = m_UnreadableSectors.lower_bound(position);
    return it != m_UnreadableSectors.end() && *it - position < length;
}

FAT_DRIVE_TEMPLATE
DWORD FAT_DRIVE::ReadFixedRoot(const TPacket& packet, std::span<std::uint8_t> buffer, std::vector<bool>& unreadable)
{
    unreadable.clear();
    const std::uint64_t bps = m_BootSector.BytesPerSector();
    const std::uint64_t first = static_cast<std::uint64_t>(m_nPartitionOffset) + packet.dwStartSector * bps;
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
    DWORD n = CountFatClusters(f->m_Packet.nStartCluster);
    if (n == 0) {
        FW_LOG(LOG_DBG, L"No valid clusters in the directory");
        return false;
    }
    n = static_cast<DWORD>(std::min<std::uint64_t>(n, std::max<std::uint64_t>(1, kMaxDirectoryBytes / m_nClusterSize)));
    if (deletedPass && f->m_bDeleted && n >= 10)
        n = 10;
    FW_LOG(LOG_INF, L"Directory size %d", (int)(std::uint64_t(n) * m_nClusterSize));
    std::vector<TCluster> clusters;
    if (!ReadDirectoryClusters(f, n, buffer, clusters, unread))
        return false;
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
    try {
        clusters.reserve(n);
        buffer.resize(static_cast<std::size_t>(std::uint64_t(n) * m_nClusterSize));
    } catch (const std::bad_alloc&) {
        FW_LOG(LOG_DBG, L"Not enough memory for the directory");
        buffer.clear();
        return false;
    }
    if (GetClusterChain(f->m_Packet.nStartCluster, clusters, n) != n) {
        FW_LOG(LOG_DBG, L"Cannot get the clusters list");
        buffer.clear();
        return false;
    }
    bool knownBad = false;
    ForEachRun(std::span<const TCluster>(clusters), [&](std::size_t i, std::size_t j) {
        knownBad = HoldsUnreadableSector(ClusterByteOffset(f->m_Packet, clusters[i]), (j - i + 1) * m_nClusterSize);
        return !knownBad;
    });
    if (knownBad || !ReadFATEntry(f->m_Packet, clusters, buffer)) {
        // Sector by sector: a bad sector costs the folder only its own slots.
        const std::size_t bps = m_BootSector.BytesPerSector();
        auto position = [&](std::size_t i) {
            const std::size_t at = i * bps;
            return ClusterByteOffset(f->m_Packet, clusters[at / m_nClusterSize]) + at % m_nClusterSize;
        };
        if (ReadDirectoryPieces(buffer, bps, position, unreadable) == 0 || !NothingRead(unreadable))
            return true;
        FW_LOG(LOG_DBG, L"Failed to read the directory into RAM");
        buffer.clear();
        return false;
    }
    return true;
}

FAT_DRIVE_TEMPLATE
std::wstring FAT_DRIVE::SlotName(std::span<const std::uint8_t> directory, std::size_t index, bool& longName,
                                const std::vector<bool>& unreadable) const
{
    const bool deleted = IsDeletedSlot(directory[index * 32]);
    std::wstring name = GetLongFileName(directory, index, deleted, unreadable);
    longName = !name.empty();
    if (!longName) {
        name = ShortEntryName(std::span<const std::uint8_t, 11>(directory.data() + index * 32, 11));
        if (deleted && !name.empty())
            name[0] = L'_';
    }
    return name;
}

FAT_DRIVE_TEMPLATE
void FAT_DRIVE::IdentifyBusyClusters(HWND notify, TFolder* f, int depth, BOOL fixedRoot)
{
    if (!IsWindow(notify))
        return;
    m_notify = notify;
    FW_LOG(LOG_DBG, L">> IdentifyBusyClusters %s", f->m_strName);
    std::vector<std::uint8_t> dir;
    std::vector<bool> unreadable;  // by slot; empty when every slot was read
    if (!StopRequested(notify)) {
        if (depth == 0)
            m_VisitedClusters.insert(f->m_Packet.nStartCluster);
        if (ReadDirectory(f, fixedRoot, false, dir, &unreadable)) {
            std::vector<TCluster> chain;
            for (std::size_t i = 0; i < dir.size() / 32; ++i) {
                TDirEntry slot;
                std::copy_n(dir.begin() + i * 32, 32, slot.raw.begin());
                // The zeros of a part that could not be read end nothing.
                if (slot.FirstByte() == 0x00 && (unreadable.empty() || !unreadable[i]))
                    break;
                if (i % kSlotsPerStopPoll == 0) {
                    FW_LOG(LOG_DBG, L"Check if terminated");
                    if (StopRequested(notify))
                        break;
                }
                if (IsDeletedEntry(slot) || !verifyFATEntry(slot, TRUE))
                    continue;
                if (g_pLogger) {
                    bool longName = false;
                    FW_LOG(LOG_DBG, L"Checking %s for busy clusters", SlotName(dir, i, longName, unreadable));
                }
                if (slot.IsDirectory())
                    continue;
                // A file holds no more clusters than its size needs: the walk
                // stops there, also on a chain that runs on or loops.
                const std::uint64_t need = ClustersForSize(slot.FileSize());
                DWORD c = need ? CountFatClusters(GetStartCluster(slot), static_cast<DWORD>(need)) : 0;
                if (c != 0 && GetClusterChain(GetStartCluster(slot), chain, c) == c)
                    AddBusyClusters(chain);
            }
        }
    }
    FW_LOG(LOG_DBG, L"<< IdentifyBusyClusters %s", f->m_strName);
}

FAT_DRIVE_TEMPLATE
bool FAT_DRIVE::EnterDirectory(HWND notify, TFolder* f, std::unique_ptr<TFolder> owned, bool root, bool fixedRoot,
                               std::vector<DirectoryFrame>& stack)
{
    if (!IsWindow(notify))
        return false;
    m_notify = notify;
    FW_LOG(LOG_DBG, L">> ExpandDirectory %s", f->m_strName);
    g_StatusTextQueue.Push(f->m_strName);
    DirectoryFrame frame;
    frame.folder = f;
    frame.owned = std::move(owned);
    frame.fixedRoot = fixedRoot;
    if (!StopRequested(notify)) {
        if (root)
            m_VisitedClusters.insert(f->m_Packet.nStartCluster);
        if (ReadDirectory(f, fixedRoot, true, frame.dir, &frame.unreadable))
            frame.slots = frame.dir.size() / 32;
    }
    stack.push_back(std::move(frame));
    return true;
}

FAT_DRIVE_TEMPLATE
bool FAT_DRIVE::ReadDirectoryAgain(DirectoryFrame& frame)
{
    const std::size_t size = frame.slots * 32;
    std::vector<bool>& unreadable = frame.unreadable;
    if (!frame.fixedRoot) {
        std::vector<TCluster> clusters;
        return ReadDirectoryClusters(frame.folder, static_cast<DWORD>(size / m_nClusterSize), frame.dir, clusters,
                                     unreadable);
    }
    try {
        frame.dir.resize(size);
    } catch (const std::bad_alloc&) {
        frame.dir.clear();
        return false;
    }
    if (ReadFixedRoot(frame.folder->m_Packet, frame.dir, unreadable) != 0 && NothingRead(unreadable)) {
        FW_LOG(LOG_DBG, L"Failed to read the directory into RAM");
        frame.dir.clear();
        return false;
    }
    return true;
}

// Depth first with an explicit stack, since the depth comes from the disk: a
// folder joins its parent once its own directory is done, so each folder list
// holds its subfolders in the order of their slots. The visited clusters keep
// loops out. Each level on the stack holds its directory in memory; past
// m_nDirectoryBufferBudget bytes the outermost levels let theirs go and read
// them again when their turn comes back.
FAT_DRIVE_TEMPLATE
void FAT_DRIVE::ExpandDirectory(HWND notify, TFolder* root, const ExtensionFilter* filter, int depth, BOOL fixedRoot)
{
    std::vector<DirectoryFrame> stack;
    if (!EnterDirectory(notify, root, nullptr, depth == 0, fixedRoot != FALSE, stack))
        return;
    std::uint64_t held = stack.back().dir.size();
    // Levels below this one have let their directories go (or are the ones
    // read again), so the next walk over the stack starts here, not at the
    // bottom: a deep tree costs no walk over every level at every step.
    std::size_t firstHeld = 0;
    // Lets the directories of the outer levels go (not the innermost one's)
    // while more than the budget is held.
    auto keepWithinBudget = [&] {
        std::size_t k = std::min(firstHeld, stack.size() - 1);
        for (; k + 1 < stack.size() && held > m_nDirectoryBufferBudget; ++k) {
            held -= stack[k].dir.size();
            stack[k].dir.clear();
            stack[k].dir.shrink_to_fit();
        }
        firstHeld = k;
    };

    while (!stack.empty()) {
        bool descended = false;
        while (!descended && stack.back().next < stack.back().slots) {
            DirectoryFrame& top = stack.back();
            const std::size_t i = top.next++;
            // A folder below that was stopped ends this one too.
            if ((i % kSlotsPerStopPoll == 0 || m_bStopSeen) && StopRequested(notify)) {
                top.next = top.slots;
                break;
            }
            if (top.dir.empty()) {
                if (!ReadDirectoryAgain(top)) {
                    top.next = top.slots;
                    break;
                }
                held += top.dir.size();
                keepWithinBudget();
            }
            TFolder* f = top.folder;
            TDirEntry slot;
            std::copy_n(top.dir.begin() + i * 32, 32, slot.raw.begin());
            // An entry with a long name of its own is a real one, whose alias
            // may hold signs where other slots may not.
            bool longName = false;
            std::wstring name = SlotName(top.dir, i, longName, top.unreadable);
            if (!verifyFATEntry(slot, FALSE, longName))
                continue;
            const DWORD start = GetStartCluster(slot);
            if (slot.IsDirectory()) {
                if (!m_VisitedClusters.insert(start).second) {
                    FW_LOG(LOG_DBG, L"\tThe start 0x%x cluster is busy", start);
                    continue;
                }
            }
            const bool deleted = IsDeletedEntry(slot);

            TPacket packet{};
            packet.dwSectorCount = 0;
            packet.dwStartSector = f->m_Packet.dwStartSector + f->m_Packet.dwSectorCount;
            packet.nStartCluster = static_cast<TCluster>(start);
            packet.dwTotalSectors = f->m_Packet.dwTotalSectors;
            packet.nPartitionStartSector = f->m_Packet.nPartitionStartSector;
            packet.dwFirstDataSector = f->m_Packet.dwFirstDataSector;
            FW_LOG(LOG_INF, L"Checking %s", name);

            if (slot.IsDirectory()) {
                std::unique_ptr<TFolder> d(new TFolder());
                if (deleted)
                    d->m_bDeleted = true;
                d->m_Packet = packet;
                d->m_DirEntry = slot;
                d->SetName(name.c_str());
                TFolder* sub = d.get();
                // Not entered (the window is gone): it stays empty and is dropped.
                if (EnterDirectory(notify, sub, std::move(d), false, false, stack)) {
                    held += stack.back().dir.size();
                    keepWithinBudget();
                    descended = true;
                }
            } else if (deleted && (filter == nullptr || filter->Match(name))) {
                auto* file = new TFile();
                file->m_Packet = packet;
                file->m_DirEntry = slot;
                file->SetName(name.c_str());
                f->Add(file);
            }
        }
        if (descended)
            continue;
        DirectoryFrame done = std::move(stack.back());
        stack.pop_back();
        held -= done.dir.size();
        // The level below is read again when the walk returns to it.
        if (!stack.empty())
            firstHeld = std::min(firstHeld, stack.size() - 1);
        FW_LOG(LOG_DBG, L"<< ExpandDirectory %s", done.folder->m_strName);
        if (done.owned && !done.owned->IsEmpty()) {
            TFolder* added = done.owned.release();
            stack.back().folder->Add(added);
            FW_LOG(LOG_INF, L"Dir added %s, Starts at 0x%x", added->m_strName, (DWORD)added->m_Packet.nStartCluster);
        }
    }
}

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
        data.resize(clusters.size() * std::size_t(m_nClusterSize));
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    if (DWORD code = ReadClusters(entry->m_Packet, clusters, data); code != 0) {
        data.clear();
        return code;
    }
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
    return WriteRestoredFile(m_Disk, target, entry->GetName(), [&](RestoreOutputFile& out) -> DWORD {
        // Up to 1 MiB of clusters per read (runs of consecutive clusters are one read).
        const std::size_t cs = m_nClusterSize;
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
            DWORD failed = ReadClusters(entry->m_Packet, chunk, buffer);
            if (failed != 0) {
                // Cluster by cluster, so that what lies before the failure is kept.
                readable = 0;
                while (readable < chunk.size() &&
                       (failed = ReadClusters(entry->m_Packet, chunk.subspan(readable, 1),
                                              std::span<std::uint8_t>(buffer).subspan(readable * cs, cs))) == 0)
                    ++readable;
            }
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, readable * cs));
            remaining -= n;
            if (DWORD code = out.Write(std::span<const std::uint8_t>(buffer.data(), n)); code != 0)
                return code;
            if (readable < chunk.size())
                return failed != 0 ? failed : DWORD(ERROR_INVALID_DATA);
        }
        return DWORD(0);
    });
}

template class CFATDriveTemplate<FAT16_PART_BOOT_SEC, FAT16FolderEntry, FAT16DisplayEntry, FAT16FileEntry,
                                 FAT16_PACKET, unsigned short, FAT16_DIRECTORY_ENTRY>;
template class CFATDriveTemplate<FAT32_PART_BOOT_SEC, FAT32FolderEntry, FAT32DisplayEntry, FAT32FileEntry,
                                 FAT32_PACKET, std::uint32_t, FAT32_DIRECTORY_ENTRY>;
