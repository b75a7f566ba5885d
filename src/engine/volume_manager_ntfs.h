// The volume manager of NTFS volumes: the generic operations over the NTFS
// entry types, with the NTFS reader underneath.
#pragma once

#include "engine/globals.h"
#include "engine/ntfs/ntfs_drive.h"
#include "engine/ntfs/ntfs_entries.h"
#include "engine/volume_manager_template.h"

class CNTFSVolumeManager : public CVolumeManagerTemplate<NTFSDisplayEntry*, NTFSFileEntry*, NTFSFolderEntry*> {
public:
    DisplayEntry* GetRootFolder() override { return AsDisplay(m_Drive.GetRootFolder()); }

    UnreadableParts GetUnreadableParts() const override
    {
        const std::uint64_t records = m_Drive.UnreadableRecordCount();
        return {UnreadableParts::Unit::MftRecords, records, records * m_Drive.GetGeometry().recordSize,
                m_Drive.FirstReadError()};
    }

    // The partition start goes to the reader as a 64-bit byte offset: a start
    // in 32-bit sectors would wrap for partitions beyond 2 TiB.
    void ScanDrive(HWND notify, DISK_EXTENT extent, const std::wstring& rootName) override
    {
        ScanWith(notify, extent, [&](ByteSource* disk, std::uint64_t offset) {
            return m_Drive.ScanDrive(disk, offset, &g_ExtensionFilter, rootName, notify);
        });
    }

    DWORD GetFileData(DisplayEntry* file, std::vector<BYTE>& data) override
    {
        return m_Drive.Read_File(AsEntry(file)->m_nIndex, data);
    }

    DWORD RestoreFile(DisplayEntry* file, const RestoreTarget& target) override
    {
        return m_Drive.RestoreFile(AsEntry(file), target);
    }

    CNTFSDrive m_Drive;
};
