// The reader of one FAT16 or FAT32 partition: boot sector, the first
// allocation table in memory, cluster chains, the two directory passes that
// build the tree of deleted files, the guess of a deleted file's clusters, and
// reading and restoring a file's data. Reads go through a ByteSource that the
// volume manager owns, at the partition's byte offset.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/fat/fat_busy_chunks.h"
#include "engine/fat/fat_entries.h"
#include "engine/fat/fat_names.h"
#include "engine/fat/fat_structs.h"
#include "engine/fat/fat_time.h"
#include "engine/restore_output.h"
#include "engine/utilities.h"
#include "platform/byte_source.h"
#include "platform/windows.h"

template <class TBootSec, class TFolder, class TDisplay, class TFile, class TPacket, class TCluster, class TDirEntry>
class CFATDriveTemplate {
public:
    static constexpr bool kFat32 = sizeof(TCluster) == 4;
    static constexpr DWORD kEntryWidth = sizeof(TCluster);
    // FAT directories hold at most 65536 slots; a longer chain is not a directory.
    static constexpr std::uint64_t kMaxDirectoryBytes = 65536ull * 32;

    using ClusterChunk = FATBusyChunks::ClusterChunk;
    using FolderEntryType = TFolder;
    using DisplayEntryType = TDisplay;
    using PacketType = TPacket;
    using ClusterType = TCluster;
    using DirEntryType = TDirEntry;

    CFATDriveTemplate() = default;
    CFATDriveTemplate(const CFATDriveTemplate&) = delete;
    CFATDriveTemplate& operator=(const CFATDriveTemplate&) = delete;
    virtual ~CFATDriveTemplate() { Reset(); }

    // Scans the partition at `partitionOffsetBytes` of `disk`: 0 (also when
    // stopped; the tree found so far is the result), the code of the first
    // failed read of a directory (the tree holds what could be read; see
    // UnreadableDirectorySectors), or the code that prevented the scan.
    DWORD ScanDrive(ByteSource* disk, std::uint64_t partitionOffsetBytes, const ExtensionFilter* filter,
                    const std::wstring& rootName, HWND notify);
    TFolder* GetRootFolder() const { return m_pRootFolder; }
    // Sectors of directories the last scan could not read, each counted once
    // however often it was tried.
    std::uint64_t UnreadableDirectorySectors() const { return m_UnreadableSectors.size(); }
    // The code of the first of those reads (0 when every directory was read).
    DWORD FirstReadError() const { return m_nReadError; }

    // The data of a deleted file: exactly its size in bytes. 0, 8, 12, 13 or
    // the code of a failed read.
    DWORD GetFileData(TDisplay* entry, std::vector<BYTE>& data);
    // Writes the deleted file into the target folder under a free name. 0 or
    // the code; at a cluster that cannot be read (also one past the disk's
    // end) the file keeps what lies before it and the read's code is returned.
    DWORD RestoreFile(TDisplay* entry, const RestoreTarget& target);

    void Reset();

    // Cluster numbers 2 up to the last cluster of the data area that the FAT describes.
    virtual BOOL IsValidCluster(DWORD cluster) const { return cluster >= 2 && cluster < m_nEntryCount; }
    virtual DWORD GetClusterSize() const { return m_nClusterSize; }
    virtual DWORD GetStartCluster(const TDirEntry& entry) const;
    // Length of the chain from `start`, counting no more than `limit`
    // clusters; 0 for none and for a chain found to loop.
    virtual DWORD CountFatClusters(DWORD start, DWORD limit = 0xFFFFFFFF) const;
    // The clusters a file of `size` bytes occupies.
    std::uint64_t ClustersForSize(std::uint64_t size) const
    {
        return m_nClusterSize ? (size + m_nClusterSize - 1) / m_nClusterSize : 0;
    }
    virtual WORD GetBytesPerSector() const { return m_BootSector.BytesPerSector(); }
    // Up to `max` clusters of the chain from `start`; stops after storing an invalid cluster.
    virtual DWORD GetClusterChain(DWORD start, std::vector<TCluster>& out, DWORD max) const;
    // The free-cluster guess from `start`: free clusters upward from it, then
    // below start / entry width from cluster 2 on. Clusters past the disk's
    // end, whose entries are not held, count as free.
    virtual DWORD GetFreeClusters(DWORD start, std::vector<TCluster>& out, DWORD max) const;
    // The clusters of a deleted file: 0 or 13.
    virtual DWORD getDeletedClusters(TDisplay* entry, std::vector<TCluster>& out) const;

    static BOOL IsEndOfChain(DWORD value)
    {
        if constexpr (kFat32)
            return value == 1 || (value & 0x0FFFFFFF) >= 0x0FFFFFF8;
        else
            return value == 1 || (value & 0xFFFF) >= 0xFFF8;
    }
    static BOOL IsDeletedEntry(const TDirEntry& entry) { return IsDeletedSlot(entry.FirstByte()); }

    // Registers the clusters as busy, one range per run of consecutive clusters.
    void AddBusyClusters(std::span<const TCluster> clusters);
    BOOL IsClusterBusy(DWORD cluster) const;
    BOOL verifyFATEntry(const TDirEntry& entry, BOOL relaxed, bool longNamed = false) const;

    BOOL ReadSectors(const TPacket& packet, std::span<std::uint8_t> buffer) const;
    // Reads the clusters in array order into consecutive cluster-sized parts of `buffer`.
    BOOL ReadFATEntry(const TPacket& packet, std::span<const TCluster> clusters, std::span<std::uint8_t> buffer) const
    {
        return ReadClusters(packet, clusters, buffer) == 0;
    }
    // The same, logged as ReadFATEntry: 0, the failed read's code, or
    // ERROR_INVALID_DATA for a cluster the volume does not have or a buffer
    // too small.
    DWORD ReadClusters(const TPacket& packet, std::span<const TCluster> clusters, std::span<std::uint8_t> buffer) const;

    ByteSource* m_hDrive = nullptr;
    std::int64_t m_nPartitionOffset = 0;
    BYTE m_bScanned = 0;
    TBootSec m_BootSector{};
    // Entries 0 .. the last cluster lying on the disk, of the first FAT: a
    // boot sector may claim a volume, and a FAT, far larger than the disk.
    std::vector<TCluster> m_pFAT;
    std::uint64_t m_nFATSize = 0;    // bytes of m_pFAT as on disk
    std::uint64_t m_nEntryCount = 0; // entries that describe the volume's clusters, held or not
    TFolder* m_pRootFolder = nullptr;
    CDiskObject m_Disk;
    std::unordered_set<DWORD> m_VisitedClusters;
    FATBusyChunks m_BusyChunks;
    // Bytes of directories the folder expansion keeps in memory for the levels
    // it is inside; beyond it the outer levels read theirs again on return.
    std::uint64_t m_nDirectoryBufferBudget = 64ull << 20;

protected:
    DWORD CheckGeometry();
    DWORD LoadFAT(std::uint64_t position);
    // Bytes `at` on of the FAT that starts at `position`; what the first copy
    // cannot give is read sector by sector, from a further copy where needed.
    // A stop asked for between two failed tries ends it with the read's code.
    DWORD ReadFatPiece(std::uint64_t position, std::uint64_t at, std::span<std::uint8_t> out);
    // A valid cluster's entry; 0 for one past the disk's end, whose entry is not held.
    TCluster Entry(DWORD cluster) const { return cluster < m_pFAT.size() ? m_pFAT[cluster] : TCluster(0); }
    TCluster ChainNext(DWORD cluster) const
    {
        if constexpr (kFat32)
            return Entry(cluster) & 0x0FFFFFFF;
        else
            return Entry(cluster);
    }
    std::uint64_t ClusterByteOffset(const TPacket& packet, DWORD cluster) const;
    // Once a stop was answered the scan ends at every level without asking again.
    bool StopRequested(HWND notify);
    // Reads the directory of `folder` into `buffer`; false when it yields
    // nothing. Slots of the root that could not be read are zeros, marked in
    // `unreadable` (left empty when every slot was read).
    bool ReadDirectory(TFolder* folder, bool fixedRoot, bool deletedPass, std::vector<std::uint8_t>& buffer,
                       std::vector<bool>* unreadable = nullptr);
    // The fixed root into `buffer`: 0, or the code of a failed read (see ReadDirectoryPieces).
    DWORD ReadFixedRoot(const TPacket& packet, std::span<std::uint8_t> buffer, std::vector<bool>& unreadable);
    // After a failed read of a directory: reads it again sector by sector
    // (`positionOf` gives the disk position of each), keeping every sector
    // that can be read and zeros for the others, whose slots are marked in
    // `unreadable` and which are counted as unreadable (one counted already
    // is not read again). Returns the first failure's code (0 when all could
    // be read this time), which also becomes the scan's.
    DWORD ReadDirectoryPieces(std::span<std::uint8_t> buffer, std::size_t pieceBytes,
                              const std::function<std::uint64_t(std::size_t)>& positionOf,
                              std::vector<bool>& unreadable);
    // Whether a directory sector that failed earlier in this scan lies in the
    // `length` bytes at disk position `position`: a read of them would fail
    // again, and each try of a bad sector may cost the drive seconds.
    bool HoldsUnreadableSector(std::uint64_t position, std::uint64_t length) const;
    void IdentifyBusyClusters(HWND notify, TFolder* folder, int depth, BOOL fixedRoot);
    void ExpandDirectory(HWND notify, TFolder* folder, const ExtensionFilter* filter, int depth, BOOL fixedRoot);
    // One folder level of the expansion: its directory and the next slot to examine.
    struct DirectoryFrame {
        TFolder* folder = nullptr;        // the folder being filled
        std::unique_ptr<TFolder> owned;   // a subfolder, until it joins its parent
        std::vector<std::uint8_t> dir;    // the part read; empty while let go for the budget
        std::vector<bool> unreadable;     // slots that could not be read (see ReadDirectory)
        std::size_t slots = 0;            // slots of the part read
        std::size_t next = 0;             // the next slot to examine
        bool fixedRoot = false;
    };
    // Opens a level: announces it, polls for a stop and reads its directory.
    // False (nothing pushed) when the notify window is gone.
    bool EnterDirectory(HWND notify, TFolder* folder, std::unique_ptr<TFolder> owned, bool root, bool fixedRoot,
                        std::vector<DirectoryFrame>& stack);
    // The first `n` clusters of the folder's chain into `buffer`, their
    // numbers into `clusters`; what can be read is kept (see ReadDirectoryPieces).
    bool ReadDirectoryClusters(TFolder* f, DWORD n, std::vector<std::uint8_t>& buffer, std::vector<TCluster>& clusters,
                               std::vector<bool>& unreadable);
    // Reads a level's directory again after it was let go; false when the read fails.
    bool ReadDirectoryAgain(DirectoryFrame& frame);
    // The name of the entry at slot `index`: its long name, else its 8.3 name
    // ('_' for the deleted mark). `unreadable` as ReadDirectory fills it.
    std::wstring SlotName(std::span<const std::uint8_t> directory, std::size_t index, bool& longName,
                          const std::vector<bool>& unreadable) const;
    void DumpBlocks(std::span<const TCluster> clusters) const;

    DWORD m_nClusterSize = 0;
    DWORD m_nDataStartSector = 0;
    DWORD m_nRootDirSectors = 0;
    std::vector<TCluster> m_FreeClusters;  // ascending: valid clusters whose whole entry is 0
    FATNow m_Present;                      // the moment the scan judges dates against
    HWND m_notify = 0;                     // the window of the running scan
    bool m_bStopSeen = false;              // the running scan was told to stop
    DWORD m_nReadError = 0;                // the first failed read of a directory in the running scan
    std::set<std::uint64_t> m_UnreadableSectors;  // disk positions of directory sectors that failed
    std::uint64_t m_nVolumeBytes = 0;      // the volume's size by its boot sector
};

class CFAT16Drive : public CFATDriveTemplate<struct FAT16_PART_BOOT_SEC, class FAT16FolderEntry, class FAT16DisplayEntry,
                                             class FAT16FileEntry, struct FAT16_PACKET, unsigned short,
                                             struct FAT16_DIRECTORY_ENTRY> {};

class CFAT32Drive : public CFATDriveTemplate<struct FAT32_PART_BOOT_SEC, class FAT32FolderEntry, class FAT32DisplayEntry,
                                             class FAT32FileEntry, struct FAT32_PACKET, std::uint32_t,
                                             struct FAT32_DIRECTORY_ENTRY> {};

extern template class CFATDriveTemplate<FAT16_PART_BOOT_SEC, FAT16FolderEntry, FAT16DisplayEntry, FAT16FileEntry,
                                        FAT16_PACKET, unsigned short, FAT16_DIRECTORY_ENTRY>;
extern template class CFATDriveTemplate<FAT32_PART_BOOT_SEC, FAT32FolderEntry, FAT32DisplayEntry, FAT32FileEntry,
                                        FAT32_PACKET, std::uint32_t, FAT32_DIRECTORY_ENTRY>;
