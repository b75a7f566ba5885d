// The first pass: the clusters that live files hold, so that no deleted
// file's guess takes them.
#include "engine/fat/fat_drive_internal.h"

#include <algorithm>

#include "engine/logger.h"

using namespace fat_drive;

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

#define FAT_DRIVE_MEMBERS(Drive) \
    template void Drive::AddBusyClusters(std::span<const Drive::ClusterType>); \
    template BOOL Drive::IsClusterBusy(DWORD) const; \
    template void Drive::IdentifyBusyClusters(HWND, Drive::FolderEntryType*, int, BOOL);
FAT_DRIVE_FOR_BOTH(FAT_DRIVE_MEMBERS)
