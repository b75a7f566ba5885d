// The NTFS reader of one volume: boot sector, the master file table loaded
// once into memory, the walk over its records that finds deleted files, the
// folder tree, and the data of a deleted file for thumbnails and restores.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/ntfs/ntfs_boot_sector.h"
#include "engine/ntfs/ntfs_entries.h"
#include "engine/restore_output.h"
#include "platform/win_types.h"

class ByteSource;
class ExtensionFilter;

// Releases the mapped memory of the MFT copy.
struct NtfsMftBufferFree {
    std::size_t bytes = 0;
    void operator()(BYTE* p) const;
};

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
    // sector or MFT load. The disk is not owned and must outlive the drive.
    DWORD ScanDrive(ByteSource* disk, std::uint64_t partitionOffsetBytes, const ExtensionFilter* filter,
                    const std::wstring& rootName, HWND notify);
    // Loads record 0's unnamed $DATA (the MFT), as far as its own runs reach,
    // and fixes up every record in it.
    DWORD LoadMFT(std::uint64_t mftCluster);
    // Summary of record `recordNumber`: 0; ERROR_INVALID_ACCESS before a load;
    // ERROR_NO_MORE_FILES past the MFT; ERROR_INVALID_PARAMETER for no FILE
    // record; ERROR_BAD_FORMAT for a broken update sequence. `out` is left
    // alone on failure.
    DWORD GetFileInfo(std::uint64_t recordNumber, NTFS_FILE_INFO* out) const;
    // The file's content (its unnamed $DATA stream, exactly its size) into `data`.
    DWORD Read_File(std::uint64_t recordIndex, std::vector<BYTE>& data);
    // Writes the entry's content into a new file below target.folder.
    virtual DWORD RestoreFile(NTFSDisplayEntry* entry, const RestoreTarget& target);
    // Releases the MFT copy and the tree.
    void Reset();

    NTFSFolderEntry* GetRootFolder() const { return m_pRootFolder; }
    std::uint64_t GetRecordCount() const { return m_nRecordCount; }
    // Records of the last scan that could not be decoded and were passed over.
    DWORD GetSkippedRecordCount() const { return m_nSkippedRecords; }
    const NtfsGeometry& GetGeometry() const { return m_Geometry; }
    // How many records pass between two stop polls (at least 1).
    void SetStopPollInterval(std::uint64_t records) { m_nStopPollInterval = records ? records : 1; }

    NTFSFolderEntry* m_pRootFolder = nullptr;  // owned
    DWORD m_nUnrecoverableCount = 0;
    CDiskObject m_Disk;

private:
    enum RecordState : std::uint8_t { RECORD_OK = 0, RECORD_NOT_FILE = 1, RECORD_BAD_FIXUP = 2 };
    DWORD DecodeRecord(std::uint64_t recordNumber, class CMFTRecord& record, bool sizeOnly) const;
    void InitRecord(class CMFTRecord& record) const;
    std::span<const BYTE> RecordBytes(std::uint64_t recordNumber) const;

    ByteSource* m_pSource = nullptr;
    std::uint64_t m_nPartitionOffset = 0;
    bool m_bInitialized = false;
    NtfsGeometry m_Geometry;
    DWORD m_nBytesPerCluster = 0;
    DWORD m_nBytesPerSector = 512;  // update-sequence block
    DWORD m_nRecordSize = 0;
    std::unique_ptr<BYTE[], NtfsMftBufferFree> m_pMFT;
    std::uint64_t m_nMFTSize = 0;
    std::uint64_t m_nRecordCount = 0;
    std::vector<std::uint8_t> m_RecordState;
    DWORD m_nSkippedRecords = 0;
    // The stop flag lives on another thread: asking costs a round trip.
    std::uint64_t m_nStopPollInterval = 1024;
};
