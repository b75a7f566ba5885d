// Entries of the NTFS scan: deleted files and the folders that hold them,
// found by MFT record number, and the building of the folder tree.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "engine/entry_model.h"
#include "platform/win_types.h"

class CNTFSDrive;

// Summary of one MFT record.
struct NTFS_FILE_INFO {
    std::uint64_t n64ParentRef = 0;  // low 32 bits: the parent's record number
    std::wstring szName;             // the record's last $FILE_NAME
    std::uint64_t ftCreated = 0;     // FILETIMEs, UTC
    std::uint64_t ftModified = 0;
    std::uint64_t ftMftChanged = 0;
    std::uint64_t ftAccessed = 0;
    DWORD dwFileNameFlags = 0;       // 0x10000000: directory
    std::uint64_t n64DataSize = 0;   // size of the unnamed $DATA stream (the file's content)
    BYTE bDeleted = 0;
    BYTE bDamaged = 0;               // the walk met an attribute it could not read
};

// FILETIME (UTC) to the same count in local time; the UTC value when the
// conversion fails.
void FileTimeToLocalOrUtc(const std::uint64_t* utc, std::uint64_t* out);
// "%04d-%02d-%02d  %02d:%02d" of a FILETIME (UTC) in local time; every field
// 0 when it cannot be converted.
std::wstring FormatNtfsDate(std::uint64_t fileTime);

// Increases the counter and gives the name of a folder whose record is no
// directory: "Unrecoverable Name #n".
std::wstring NTFSUnrecoverableName(DWORD* counter);

class NTFSDisplayEntry : public DisplayEntry {
public:
    NTFSDisplayEntry() = default;
    NTFSDisplayEntry(DWORD recordNumber, const NTFS_FILE_INFO* info);
    // The same, taking the summary's name instead of copying it.
    NTFSDisplayEntry(DWORD recordNumber, NTFS_FILE_INFO&& info);

    std::uint64_t GetSize() const override { return m_nSize; }
    std::wstring GetDate() const override { return FormatNtfsDate(m_ftModified); }
    // Each non-null pointer receives the local-time form of the stored time.
    void GetTimes(std::uint64_t* modified, std::uint64_t* created, std::uint64_t* accessed) const;

    DWORD m_nIndex = 0xFFFFFFFF;
    DWORD m_nParentIndex = 0xFFFFFFFF;
    std::uint64_t m_nSize = 0;
    std::uint64_t m_ftCreated = 0;
    std::uint64_t m_ftModified = 0;
    std::uint64_t m_ftMftChanged = 0;
    std::uint64_t m_ftAccessed = 0;
};

class NTFSFileEntry : public NTFSDisplayEntry {
public:
    NTFSFileEntry(DWORD recordNumber, const NTFS_FILE_INFO* info);
    NTFSFileEntry(DWORD recordNumber, NTFS_FILE_INFO&& info);
};

class NTFSFolderEntry;
using NTFSFolderIndex = std::unordered_map<DWORD, NTFSFolderEntry*>;
// Summarises a record: 0 and the summary, or the code.
using NTFSSummariser = std::function<DWORD(DWORD recordNumber, NTFS_FILE_INFO* out)>;

class NTFSFolderEntry : public FolderEntry<NTFSDisplayEntry*, NTFSFolderEntry*>, public NTFSDisplayEntry {
public:
    // The scan's temporary folder that collects the folders flat.
    NTFSFolderEntry();
    // `name`, when given, replaces the summary's name.
    NTFSFolderEntry(DWORD recordNumber, const NTFS_FILE_INFO* info, const wchar_t* name);

    // Appends unless an entry of the same record number is there: 1, else 0.
    int AddFileUnique(NTFSDisplayEntry* entry);
    int AddFolderUnique(NTFSFolderEntry* folder);
    // Only an entry whose parent record is this folder's: sets its parent and adds it.
    int AddFile(NTFSDisplayEntry* entry);
    int AddFolder(NTFSFolderEntry* folder);
    int Add(NTFSDisplayEntry* entry);
    // Appends an entry whose record number is in none of this folder's lists
    // (the caller knows it from its index), without the linear search.
    void AddNew(NTFSDisplayEntry* entry);
    // Hands the entry to the folder of its parent record in this folder's
    // folder list (found through `index` when given): that folder's Add, or 0.
    int FindParentAndAdd(NTFSDisplayEntry* entry, const NTFSFolderIndex* index = nullptr);

    // On the temporary folder: adds the missing ancestors of the flat folders
    // until each chain reaches the volume root (named `rootName`) or a record
    // that cannot be summarised. Folders of records that are no directory are
    // named "Unrecoverable Name #n" with ++*counter.
    void ResolveFolders(CNTFSDrive* drive, DWORD* counter, const std::wstring& rootName);
    void ResolveFolders(const NTFSSummariser& summarise, DWORD* counter, const std::wstring& rootName);
    // On the temporary folder: moves every flat folder whose parent is in the
    // list into it (leaves first, each parent's subfolders in the order they
    // are lifted). Folders in a cycle stay. TRUE when any moved.
    BOOL BuildTree();
    // On the temporary folder, after BuildTree: takes the folders left out of
    // the flat list and returns the root of the tree: the volume root when it
    // is there, else the first folder; every other one is put under it, so no
    // found file is dropped. Null when the list is empty.
    NTFSFolderEntry* TakeRoot();

    BOOL m_bHasChildFolder = FALSE;

private:
    NTFSFolderIndex MakeIndex();
};
