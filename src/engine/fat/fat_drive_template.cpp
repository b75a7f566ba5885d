// The scan's entry: the boot sector's geometry, the FAT, then the two passes
// over the folders (busy clusters, then the deleted files).
#include "engine/fat/fat_drive_internal.h"

#include "engine/fat/fat_boot_geometry.h"
#include "engine/globals.h"
#include "engine/logger.h"
#include "platform/win_error.h"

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
    m_notify = notify;
    m_bStopSeen = false;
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

FAT_DRIVE_TEMPLATE
bool FAT_DRIVE::StopRequested(HWND notify)
{
    if (!m_bStopSeen && SendWindowMessage(notify, WM_CALL_CHECK_STOP, 0, 0) == 0)
        return false;
    m_bStopSeen = true;
    FW_LOG(LOG_INF, L"FAT drive scan terminated");
    return true;
}

template class CFATDriveTemplate<FAT16_PART_BOOT_SEC, FAT16FolderEntry, FAT16DisplayEntry, FAT16FileEntry,
                                 FAT16_PACKET, unsigned short, FAT16_DIRECTORY_ENTRY>;
template class CFATDriveTemplate<FAT32_PART_BOOT_SEC, FAT32FolderEntry, FAT32DisplayEntry, FAT32FileEntry,
                                 FAT32_PACKET, std::uint32_t, FAT32_DIRECTORY_ENTRY>;
