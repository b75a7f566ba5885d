// The volume managers of FAT16 ("FAT") and FAT32 volumes: the generic
// operations over the FAT entry types, with the FAT reader underneath.
#pragma once

#include "engine/fat/fat_drive_template.h"
#include "engine/fat/fat_entries.h"
#include "engine/globals.h"
#include "engine/volume_manager_template.h"

// Every override hands its work to m_Drive, converting between the generic DisplayEntry pointer
// and this file system's entry types through the base's casts.
template <class TDrive, class TDisplay, class TFile, class TFolder>
class CFATVolumeManager : public CVolumeManagerTemplate<TDisplay*, TFile*, TFolder*> {
    using Base = CVolumeManagerTemplate<TDisplay*, TFile*, TFolder*>;

public:
    // Base members are named through Base:: or this-> because the base class depends on the
    // template parameters, so unqualified lookup would not find them here.
    DisplayEntry* GetRootFolder() override { return Base::AsDisplay(m_Drive.GetRootFolder()); }

    UnreadableParts GetUnreadableParts() const override
    {
        // Unreadable parts are counted in folder sectors, and the byte total is that count times
        // the sector size: 3 sectors of 512 bytes give 1536.
        const std::uint64_t sectors = m_Drive.UnreadableDirectorySectors();
        return {UnreadableParts::Unit::FolderSectors, sectors, sectors * m_Drive.GetBytesPerSector(),
                m_Drive.FirstReadError()};
    }

    void ScanDrive(HWND notify, DISK_EXTENT extent, const std::wstring& rootName) override
    {
        this->ScanWith(notify, extent, [&](ByteSource* disk, std::uint64_t offset) {
            return m_Drive.ScanDrive(disk, offset, &g_ExtensionFilter, rootName, notify);
        });
    }

    DWORD GetFileData(DisplayEntry* file, std::vector<BYTE>& data) override
    {
        return m_Drive.GetFileData(Base::AsEntry(file), data);
    }

    DWORD RestoreFile(DisplayEntry* file, const RestoreTarget& target) override
    {
        return m_Drive.RestoreFile(Base::AsEntry(file), target);
    }

    // The reader is held by value, so it lives and dies with the manager.
    TDrive m_Drive;
};

class CFAT16VolumeManager
    : public CFATVolumeManager<CFAT16Drive, FAT16DisplayEntry, FAT16FileEntry, FAT16FolderEntry> {};
class CFAT32VolumeManager
    : public CFATVolumeManager<CFAT32Drive, FAT32DisplayEntry, FAT32FileEntry, FAT32FolderEntry> {};
