// Cluster chains by the FAT, and the guess of a deleted file's clusters.
#include "engine/fat/fat_drive_internal.h"

#include <algorithm>

#include "engine/logger.h"
#include "platform/win_error.h"

using namespace fat_drive;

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

#define FAT_DRIVE_MEMBERS(Drive) \
    template DWORD Drive::GetStartCluster(const Drive::DirEntryType&) const; \
    template DWORD Drive::CountFatClusters(DWORD, DWORD) const; \
    template DWORD Drive::GetClusterChain(DWORD, std::vector<Drive::ClusterType>&, DWORD) const; \
    template DWORD Drive::GetFreeClusters(DWORD, std::vector<Drive::ClusterType>&, DWORD) const; \
    template DWORD Drive::getDeletedClusters(Drive::DisplayEntryType*, std::vector<Drive::ClusterType>&) const; \
    template void Drive::DumpBlocks(std::span<const Drive::ClusterType>) const;
FAT_DRIVE_FOR_BOTH(FAT_DRIVE_MEMBERS)
