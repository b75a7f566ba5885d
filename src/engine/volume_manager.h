// The one object through which the program reaches the volume scanned last:
// its reader, the tree of found entries, check marks, the checked-file walk,
// the search and its result list. At most one exists, g_pVolumeManager.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/drive_record.h"
#include "engine/file_list_view.h"
#include "engine/folder_tree_view.h"
#include "engine/restore_output.h"
#include "platform/byte_source.h"
#include "platform/win_types.h"
#include "platform/windows.h"

class DisplayEntry;

// Puts a text into the progress dialog's status queue.
void PushStatusText(const std::wstring& text);

// The trimmed names of the folders between the scan root (the folder without
// a parent, left out) and `folder`, from the top; empty for the root.
std::vector<std::wstring> FolderNamesBelowRoot(const DisplayEntry* folder);
// The restore's status text for a file in `folder`: those names joined by
// '\'; when longer than kStatusPathLimit characters, "...\" and as many of
// the deepest names as fit (at least one), so it costs the same however deep.
constexpr std::size_t kStatusPathLimit = 260;
std::wstring RestoreStatusText(const DisplayEntry* folder);

// What the last scan could not read of the volume, in the units its reader
// reads by: the sectors of FAT folders, the records of the NTFS MFT.
struct UnreadableParts {
    enum class Unit { FolderSectors, MftRecords };
    Unit unit = Unit::FolderSectors;
    std::uint64_t count = 0;
    std::uint64_t bytes = 0;
    DWORD code = 0;  // the code the scan ended with for them: that of the first failed read
};
// What a user is told of them: "Parts of the volume could not be read: ...".
std::wstring UnreadablePartsText(const UnreadableParts& parts);

class CVolumeManager {
public:
    CVolumeManager() = default;
    CVolumeManager(const CVolumeManager&) = delete;
    CVolumeManager& operator=(const CVolumeManager&) = delete;
    virtual ~CVolumeManager() = default;

    // The scan root, or null when no scan left one.
    virtual DisplayEntry* GetRootFolder() = 0;
    // What the last scan could not read; a count of 0 when it read all it looked at.
    virtual UnreadableParts GetUnreadableParts() const { return {}; }
    // Opens the extent's disk and lets the reader build the tree (worker thread).
    virtual void ScanDrive(HWND notify, DISK_EXTENT extent, const std::wstring& rootName) = 0;
    // Adds the subfolders below `parent`, and below those, to the tree.
    virtual void FillFolderTree(FolderTreeView& tree, FolderTreeView::Item parent) = 0;
    virtual void FillFileList(FileListView* list, DisplayEntry* folder)
    {
        (void)list;
        (void)folder;
    }
    // A deleted file's data (thumbnail thread, under g_csDeviceAccess). 0 or the reader's code.
    virtual DWORD GetFileData(DisplayEntry* file, std::vector<BYTE>& data) = 0;
    virtual std::wstring GetEntryName(DisplayEntry* entry) = 0;
    virtual std::uint64_t GetEntrySize(DisplayEntry* entry) = 0;
    virtual BOOL IsEntryChecked(DisplayEntry* entry) = 0;
    virtual void SetEntryCheck(DisplayEntry* entry, int state) = 0;
    virtual void SetAllResultsCheck(int state) = 0;
    virtual int GetEntryCheck(DisplayEntry* entry) = 0;
    virtual int GetEntryCheckRaw(DisplayEntry* entry) = 0;
    // The checked-file walk. `relPath` gets the folders between the root and
    // the file joined by '\', `components` (when given) the same names as a
    // list.
    virtual DisplayEntry* GetFirstCheckedFile(std::wstring& relPath, BOOL resultsOnly,
                                              std::vector<std::wstring>* components)
    {
        (void)relPath;
        (void)resultsOnly;
        (void)components;
        return nullptr;
    }
    virtual DisplayEntry* GetNextCheckedFile(std::wstring& relPath, BOOL resultsOnly,
                                             std::vector<std::wstring>* components)
    {
        (void)relPath;
        (void)resultsOnly;
        (void)components;
        return nullptr;
    }
    // The same walk without the folder path, as the restore job takes it: the
    // first file when `first`, else the next. A file's folders are its
    // parents (m_pParent) below the root; building them from the root for
    // every file would cost the square of the depth.
    virtual DisplayEntry* NextCheckedFile(bool first, BOOL resultsOnly)
    {
        (void)first;
        (void)resultsOnly;
        return nullptr;
    }
    // Restores one file into the target (worker thread, under g_csDeviceAccess).
    virtual DWORD RestoreFile(DisplayEntry* file, const RestoreTarget& target) = 0;
    // Any checked file in the tree, or null.
    virtual DisplayEntry* GetFirstCheckedFileInTree() = 0;
    virtual void Search(const std::wstring* query, HWND notify) = 0;
    virtual BOOL IsResultListEmpty() = 0;
    virtual void BeginResultsFill(FileListView* list) = 0;
    // Adds one result row; FALSE when all are in, the search was stopped or the window is gone.
    virtual BOOL AddNextResult(HWND notify, FileListView* list) = 0;
    virtual void ClearResults() = 0;
    // After a stopped fill: the results the fill did not reach are dropped,
    // so the results are the rows the list shows.
    virtual void KeepFilledResults() = 0;
    virtual int GetResultCount() = 0;

    // Opens the extent's disk for reading. On failure sends WM_CALL_SET_ERROR
    // to `notify` and returns null: ERROR_ACCESS_DENIED when permission was
    // refused (raw disks need root), else ERROR_INVALID_HANDLE.
    static std::unique_ptr<ByteSource> GetDriveHandle(HWND notify, const DISK_EXTENT& extent);
    // Replaces the tree's items by the scanned folders.
    void PopulateFolderTree(FolderTreeView& tree);

    // 0 no walk yet, 1 a walk is running, 2 the last walk has ended.
    int m_nRestoreState = 0;

protected:
    // The steps every leaf's ScanDrive shares: opens the disk, then runs
    // `scan` (disk, partition offset in bytes) -> code, and reports a failure.
    template <class Scan>
    void ScanWith(HWND notify, const DISK_EXTENT& extent, Scan&& scan);

    // The disk the last ScanDrive opened. Declared in the base so it is closed
    // after the reader (a leaf member) that keeps a raw pointer to it.
    std::unique_ptr<ByteSource> m_pDisk;
};

template <class Scan>
void CVolumeManager::ScanWith(HWND notify, const DISK_EXTENT& extent, Scan&& scan)
{
    if (!IsWindow(notify))
        return;
    ClearResults();
    std::unique_ptr<ByteSource> disk = GetDriveHandle(notify, extent);
    if (!disk)
        return;  // the reader keeps the disk of an earlier scan, if any, with its tree
    // The reader sees the disk only as far as the volume's extent reaches: a
    // chain or run from the volume that points past it reads nothing of the
    // next partition.
    if (extent.ExtentLength != 0 && extent.StartingOffset < disk->Size()) {
        const std::uint64_t length = std::min(extent.ExtentLength, disk->Size() - extent.StartingOffset);
        disk = std::make_unique<WindowByteSource>(std::move(disk), extent.StartingOffset, length);
    }
    m_pDisk = std::move(disk);
    PushStatusText(L"Initializing the drive scanner...");
    DWORD code = scan(m_pDisk.get(), extent.StartingOffset);
    if (code != 0)
        SendWindowMessage(notify, WM_CALL_SET_ERROR, code, 0);
}

// After a scan job that ended with `scanCode`: the warning that parts of the
// volume could not be read, when that is why it ended so (the found files
// are then shown as after any scan); empty otherwise.
std::wstring PartialScanWarning(DWORD scanCode, const CVolumeManager* manager);

// The current manager. Read by the thumbnail thread while the GUI thread or
// the worker may release it: it is released only under g_csDeviceAccess, so a
// reader that holds that lock sees either a live manager or null.
extern std::atomic<CVolumeManager*> g_pVolumeManager;
extern std::atomic<int> g_nFileSystemType;

// Releases the current manager and creates one for g_CurrentDrive's file
// system ("FAT", "FAT32" or "NTFS", compared exactly); any other name leaves none.
void CreateVolumeManager();
// Deletes the current manager under g_csDeviceAccess.
void ReleaseVolumeManager();
// At the end of a run: the volume manager (which holds the scanned disk open
// and writes to the log), then the log.
void ReleaseEngineObjects();
