/*
 * Holds the global current manager, with text helpers for scan and restore status, drive opening,
 * and tree filling. g_pVolumeManager changes only through the exchange in ReleaseVolumeManager,
 * done while g_csDeviceAccess is held. Engine teardown releases the manager first and then closes
 * the log.
 */
#include "engine/volume_manager.h"

#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "engine/entry_model.h"
#include "engine/globals.h"
#include "engine/logger.h"
#include "engine/volume_manager_template.h"
#include "platform/disk_table.h"
#include "platform/text.h"
#include "platform/win_error.h"

std::atomic<CVolumeManager*> g_pVolumeManager{nullptr};
std::atomic<int> g_nFileSystemType{FS_NONE};

void PushStatusText(const std::wstring& text)
{
    g_StatusTextQueue.Push(text);
}

std::wstring FormatSizeKB(std::uint64_t bytes)
{
    // Rounds down: 1536 bytes shows as "1 KB".
    std::wstring text;
    text.reserve(24);
    AppendDecimal(text, bytes / 1024);
    text += L" KB";
    return text;
}

std::wstring JoinFolderPath(const std::vector<std::wstring>& components)
{
    std::wstring path;
    // Puts separators only between components, so an empty list gives an empty string and one name
    // gives that name alone.
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i > 0)
            path += L'\\';
        path += components[i];
    }
    return path;
}

std::vector<std::wstring> FolderNamesBelowRoot(const DisplayEntry* folder)
{
    std::vector<std::wstring> names;
    // Stops at the entry that has no parent, which leaves the root out. A null folder gives an
    // empty list.
    for (; folder && folder->m_pParent; folder = folder->m_pParent)
        names.push_back(TrimmedFolderName(folder->m_strName));
    std::reverse(names.begin(), names.end());
    return names;
}

std::wstring RestoreStatusText(const DisplayEntry* folder)
{
    // Gathered from the deepest name up, reversed at the end.
    std::wstring text;
    for (; folder && folder->m_pParent; folder = folder->m_pParent) {
        std::wstring name = TrimmedFolderName(folder->m_strName);
        if (!text.empty()) {
            // The first name always fits, because text is still empty then. The check applies only
            // when a further name and its separator would pass the limit.
            if (text.size() + 1 + name.size() > kStatusPathLimit) {
                // Appended in reverse here, this becomes the leading "...\" after the final
                // reverse.
                text += L"\\...";
                break;
            }
            text += L'\\';
        }
        // Each name is appended reversed so that the final reverse restores it. For deepest "B"
        // under "A", the text builds as "B\A", which reverses to "A\B".
        text.append(name.rbegin(), name.rend());
    }
    std::reverse(text.begin(), text.end());
    return text;
}

std::wstring UnreadablePartsText(const UnreadableParts& parts)
{
    const bool sectors = parts.unit == UnreadableParts::Unit::FolderSectors;
    // A count of 1 takes the singular word: for example, 2 MFT records gives "2 records of its
    // file table (MFT)".
    const char* unit = sectors ? (parts.count == 1 ? "sector of its folders" : "sectors of its folders")
                               : (parts.count == 1 ? "record of its file table (MFT)" : "records of its file table (MFT)");
    return WideFromUtf8(fmt::format("Parts of the volume could not be read: {} {} ({} bytes). The files listed are "
                                    "those found in the rest; deleted files recorded there are missing.",
                                    parts.count, unit, parts.bytes));
}

std::wstring PartialScanWarning(DWORD scanCode, const CVolumeManager* manager)
{
    if (!manager || scanCode == 0)
        return std::wstring();
    const UnreadableParts parts = manager->GetUnreadableParts();
    // The warning appears only when the scan's own code is the one recorded for the unreadable
    // parts, so a scan that failed for another reason gets an empty text.
    return parts.count != 0 && parts.code == scanCode ? UnreadablePartsText(parts) : std::wstring();
}

std::unique_ptr<ByteSource> CVolumeManager::GetDriveHandle(HWND notify, const DISK_EXTENT& extent)
{
    FW_LOG(LOG_INF, L"dExt.DiskNumber = %d", static_cast<int>(extent.DiskNumber));
    DWORD error = 0;
    std::unique_ptr<ByteSource> disk = DiskTable::Instance().Open(extent.DiskNumber, error);
    if (disk)
        return disk;
    // Raw disks are readable by root only: say so rather than "cannot be opened".
    DWORD code = error == ERROR_ACCESS_DENIED ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE;
    // Root refused a disk (a container's device rules) gains nothing from being told to become root.
    FW_LOG(LOG_ERR, L"disk %d cannot be opened (code %d)%s", static_cast<int>(extent.DiskNumber),
           static_cast<int>(error),
           code == ERROR_ACCESS_DENIED && ::geteuid() != 0 ? L": reading a disk needs root" : L"");
    SendWindowMessage(notify, WM_CALL_SET_ERROR, code, 0);
    return nullptr;
}

void CVolumeManager::PopulateFolderTree(FolderTreeView& tree)
{
    // The tree is cleared before the root check, so when no scan root exists the tree is left
    // empty.
    tree.DeleteAllItems();
    DisplayEntry* root = GetRootFolder();
    if (!root)
        return;
    FolderTreeView::Item item = tree.InsertItem(GetEntryName(root), FolderTreeView::kNoItem, 0, 0);
    tree.InitItemCheck(item);
    // Storing the root's pointer as item data is how later handlers reach the entry behind the
    // item.
    tree.SetItemData(item, root);
    FillFolderTree(tree, item);
    tree.Expand(item);
}

void ReleaseVolumeManager()
{
    CVolumeManager* manager;
    {
        // The thumbnail thread reads file data of the current manager under this
        // lock; deleting it under the same lock keeps that read from a freed reader.
        std::lock_guard<std::mutex> guard(g_csDeviceAccess);
        // Taking the pointer out before the delete means a reader that takes the lock afterwards
        // finds null instead of the deleted object.
        manager = g_pVolumeManager.exchange(nullptr);
        g_nFileSystemType = FS_NONE;
        delete manager;
    }
}

void ReleaseEngineObjects()
{
    ReleaseVolumeManager();
    CloseProgramLog();
}
