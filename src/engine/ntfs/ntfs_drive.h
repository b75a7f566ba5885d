// The NTFS reader of one volume: boot sector, where the master file table
// lies, the walk over its records (read in chunks of a few MiB) that finds
// deleted files, the folder tree, and the data of a deleted file for
// thumbnails and restores. Memory grows with the files found, not with the
// MFT: a record needed after the walk is read again from the disk.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "engine/ntfs/mft_record.h"
#include "engine/ntfs/ntfs_boot_sector.h"
#include "engine/ntfs/ntfs_entries.h"
#include "engine/restore_output.h"
#include "platform/win_types.h"

class ByteSource;
class ExtensionFilter;

class CNTFSDrive {
public:
    CNTFSDrive() = default;
    CNTFSDrive(const CNTFSDrive&) = delete;
    CNTFSDrive& operator=(const CNTFSDrive&) = delete;
    virtual ~CNTFSDrive();

    // Reads the volume at `partitionOffsetBytes` of `disk` and builds the tree
    // of its deleted files under m_pRootFolder (named `rootName`). Polls
    // WM_CALL_CHECK_STOP at `notify`; a stop keeps what was found. 0, or
    // ERROR_FILE_NOT_FOUND when nothing was found, or the code of the boot
    // sector or of record 0. Records that cannot be read are passed over
    // (UnreadableRecordCount): the tree holds what the others gave, and the
    // scan ends with the first failed read's code. The disk is not owned and
    // must outlive the drive; nothing past its end is read.
    DWORD ScanDrive(ByteSource* disk, std::uint64_t partitionOffsetBytes, const ExtensionFilter* filter,
                    const std::wstring& rootName, HWND notify);
    // Finds where record 0's unnamed $DATA (the MFT) lies, as far as its own
    // runs and the disk reach. Reads record 0 only.
    DWORD LoadMFT(std::uint64_t mftCluster);
    // Summary of record `recordNumber`: 0; ERROR_INVALID_ACCESS before a load;
    // ERROR_NO_MORE_FILES past the MFT; ERROR_INVALID_PARAMETER for no FILE
    // record; ERROR_BAD_FORMAT for a broken update sequence. `out` is left
    // alone on failure.
    DWORD GetFileInfo(std::uint64_t recordNumber, NTFS_FILE_INFO* out) const;
    // The file's content (its unnamed $DATA stream, exactly its size) into `data`.
    DWORD Read_File(std::uint64_t recordIndex, std::vector<BYTE>& data);
    // Writes the entry's content into a new file below target.folder. At a
    // cluster that cannot be read (also one past the disk's end) the file
    // keeps what lies before it and the read's code is returned.
    virtual DWORD RestoreFile(NTFSDisplayEntry* entry, const RestoreTarget& target);
    // Forgets the MFT and releases the tree.
    void Reset();

    NTFSFolderEntry* GetRootFolder() const { return m_pRootFolder; }
    std::uint64_t GetRecordCount() const { return m_nRecordCount; }
    // Records of the last scan that could not be decoded and were passed over.
    DWORD GetSkippedRecordCount() const { return m_nSkippedRecords; }
    // Records of the last scan's walk that could not be read.
    std::uint64_t UnreadableRecordCount() const { return m_nUnreadableRecords; }
    // The code of the first of those reads (0 when every record was read).
    DWORD FirstReadError() const { return m_nReadError; }
    const NtfsGeometry& GetGeometry() const { return m_Geometry; }
    // How many records pass between two stop polls (at least 1).
    void SetStopPollInterval(std::uint64_t records) { m_nStopPollInterval = records ? records : 1; }

    NTFSFolderEntry* m_pRootFolder = nullptr;  // owned
    DWORD m_nUnrecoverableCount = 0;
    CDiskObject m_Disk;

private:
    // Records [first, first + count) of the MFT as they are on the disk (not
    // fixed up) into the first count x record size bytes of `out`; the parts
    // of the MFT that are not on the disk read as zeros.
    // A record that failed to read once fails again at once, with the same
    // code, without a read: each try of a bad sector may cost the drive seconds.
    DWORD ReadRecords(std::uint64_t first, std::uint64_t count, std::span<BYTE> out) const;
    // The byte of the volume where record `record` begins, for the log
    // (UINT64_MAX where the MFT is not on the disk).
    std::uint64_t RecordVolumeOffset(std::uint64_t record) const;
    // Reads record `recordNumber` into `record` and decodes it there.
    DWORD DecodeRecord(std::uint64_t recordNumber, CMFTRecord& record, bool sizeOnly) const;
    void InitRecord(CMFTRecord& record) const;
    static NTFS_FILE_INFO SummaryOf(CMFTRecord& record);

    ByteSource* m_pSource = nullptr;
    std::uint64_t m_nPartitionOffset = 0;
    bool m_bInitialized = false;
    NtfsGeometry m_Geometry;
    DWORD m_nBytesPerCluster = 0;
    DWORD m_nBytesPerSector = 512;  // update-sequence block
    DWORD m_nRecordSize = 0;
    // Nothing at or past this byte of the disk is read: its end, or the
    // end of the volume's extent.
    std::uint64_t m_nDiskEnd = 0;
    // Clusters of the volume that lie on the disk: every data run must, but
    // for a restore, which keeps the part of a file that lies on the disk.
    std::uint64_t m_nClustersOnDisk = 0;
    bool m_bMftLoaded = false;
    // The MFT's bytes in order: pieces of the disk, or zeros where it is not
    // on the disk.
    std::vector<NtfsExtent> m_MftExtents;
    std::uint64_t m_nRecordCount = 0;
    DWORD m_nSkippedRecords = 0;
    std::uint64_t m_nUnreadableRecords = 0;
    DWORD m_nReadError = 0;
    // Records that could not be read (record -> the read's code); the scan,
    // a restore and the thumbnails read records on their own threads.
    mutable std::mutex m_unreadableMutex;
    mutable std::map<std::uint64_t, DWORD> m_UnreadableRecords;
    // The stop flag lives on another thread: asking costs a round trip.
    std::uint64_t m_nStopPollInterval = 1024;
};
