// The found files and folders of a FAT16 or FAT32 scan: the generic entry
// model with each entry's location record and raw directory slot.
#pragma once

#include <type_traits>

#include "engine/entry_model.h"
#include "engine/fat/fat_structs.h"
#include "engine/fat/fat_time.h"
#include "engine/logger.h"

template <class TPacket, class TDirEntry>
class FATDisplayEntry : public DisplayEntry {
public:
    std::uint64_t GetSize() const override { return m_DirEntry.FileSize(); }
    std::wstring GetDate() const override
    {
        return FATDate(m_DirEntry.LastWriteDate()).Format() + FATTime(m_DirEntry.LastWriteTime()).Format();
    }

    TPacket m_Packet{};
    TDirEntry m_DirEntry{};
};

class FAT16DisplayEntry : public FATDisplayEntry<FAT16_PACKET, FAT16_DIRECTORY_ENTRY> {};
class FAT32DisplayEntry : public FATDisplayEntry<FAT32_PACKET, FAT32_DIRECTORY_ENTRY> {};

class FAT16FileEntry : public FAT16DisplayEntry {
public:
    FAT16FileEntry() { m_nType = ENTRY_TYPE_FILE; }
};
class FAT32FileEntry : public FAT32DisplayEntry {
public:
    FAT32FileEntry() { m_nType = ENTRY_TYPE_FILE; }
};

// The folder part of a FAT folder entry, with the appending the scan uses.
// TFolder is the concrete folder class deriving from this one.
template <class TDisplay, class TFolder, class TFile>
class FATFolderEntry : public FolderEntry<TDisplay, TFolder> {
public:
    using DisplayType = std::remove_pointer_t<TDisplay>;

    // Appends a file or a folder by its type; 0 (and the caller keeps it) for any other type.
    int Add(TDisplay entry)
    {
        constexpr bool fat32 = std::is_same_v<TDisplay, FAT32DisplayEntry*>;
        if (entry->m_nType == ENTRY_TYPE_FILE) {
            FW_LOG(LOG_INF, fat32 ? L"\tFAT32 file %s; size %d" : L"\tFAT16 file %s; size %d", entry->m_strName,
                   static_cast<std::int32_t>(entry->m_DirEntry.FileSize()));
            return AddFile(entry);
        }
        if (entry->m_nType == ENTRY_TYPE_FOLDER) {
            FW_LOG(LOG_INF, fat32 ? L"\tFAT32 folder %s" : L"\tFAT16 folder %s", entry->m_strName);
            return AddFolder(static_cast<TFolder>(entry));
        }
        return 0;
    }
    int AddFile(TDisplay entry)
    {
        entry->m_pParent = static_cast<TFolder>(this);
        this->m_FileList.AddTail(entry);
        return 1;
    }
    int AddFolder(TFolder entry)
    {
        entry->m_pParent = static_cast<TFolder>(this);
        this->m_FolderList.AddTail(entry);
        return 1;
    }
};

class FAT16FolderEntry : public FATFolderEntry<FAT16DisplayEntry*, FAT16FolderEntry*, FAT16FileEntry*>,
                         public FAT16DisplayEntry {
public:
    FAT16FolderEntry() { m_nType = ENTRY_TYPE_FOLDER; }
};

class FAT32FolderEntry : public FATFolderEntry<FAT32DisplayEntry*, FAT32FolderEntry*, FAT32FileEntry*>,
                         public FAT32DisplayEntry {
public:
    FAT32FolderEntry() { m_nType = ENTRY_TYPE_FOLDER; }
};
