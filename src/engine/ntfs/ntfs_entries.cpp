/*
 * Turns MFT record summaries into display entries and builds the scan's folder tree from them. A
 * temporary folder first holds every folder flat. ResolveFolders then adds each missing ancestor
 * by asking a summariser, usually the drive's GetFileInfo, about the parent record. BuildTree
 * moves folders under their parents, and TakeRoot gathers whatever is left on top under one root.
 * Entries are matched to folders only by record number, either by scanning the list or through the
 * index from MakeIndex. The file also converts FILETIMEs to local time for display.
 */
#include "engine/ntfs/ntfs_entries.h"

#include <fmt/format.h>
#include <fmt/printf.h>
#include <fmt/xchar.h>

#include <algorithm>
#include <ctime>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "engine/ntfs/ntfs_drive.h"
#include "engine/ntfs/ntfs_layout.h"
#include "engine/string_table.h"
#include "engine/utilities.h"
#include "platform/win_error.h"

namespace {

// FILETIME counts 100-nanosecond ticks.
constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kUnixEpochSeconds = 11644473600;  // 1601-01-01 to 1970-01-01

// Calendar fields of a FILETIME in local time; false when it cannot be
// converted (values from 2^63 on are no time).
bool LocalFields(std::uint64_t fileTime, std::tm& out)
{
    // The cast to int64 below would make these values negative.
    if (fileTime >= (std::uint64_t(1) << 63))
        return false;
    // Sub-second ticks are dropped by the division. For example, 116444736000000000 ticks is
    // 11644473600 seconds, which minus the epoch gives 0, the Unix epoch.
    std::time_t seconds = static_cast<std::time_t>(static_cast<std::int64_t>(fileTime) / kTicksPerSecond -
                                                   kUnixEpochSeconds);
    // The tm_gmtoff set here is the local offset that FileTimeToLocalOrUtc adds.
    return localtime_r(&seconds, &out) != nullptr;
}

// Appends unless an entry of the same record number is in the list.
template <class List, class Entry>
int AppendUnique(List& list, Entry* entry)
{
    for (const auto* present : list)
        if (present->m_nIndex == entry->m_nIndex)
            return 0;
    list.AddTail(entry);
    return 1;
}

}  // namespace

std::wstring NTFSUnrecoverableName(DWORD* counter)
{
    // The counter must not be null. It is raised before formatting, so the first name gets 1, and
    // a failed format still uses up a number.
    ++*counter;
    std::wstring name;
    try {
        // fmt::sprintf throws when the resource string does not fit the argument; the plain
        // resource text is used then.
        name = fmt::sprintf(LoadResString(IDS_UNRECOVERABLE_NAME), *counter);
    } catch (...) {
        name = LoadResString(IDS_UNRECOVERABLE_NAME);
    }
    if (name.size() > 259)
        name.resize(259);
    return name;
}

void FileTimeToLocalOrUtc(const std::uint64_t* utc, std::uint64_t* out)
{
    if (!utc || !out)
        return;
    std::tm fields{};
    if (!LocalFields(*utc, fields)) {
        *out = *utc;
        return;
    }
    // tm_gmtoff is in seconds east of UTC, so +3600 adds 36,000,000,000 ticks.
    std::int64_t shift = static_cast<std::int64_t>(fields.tm_gmtoff) * kTicksPerSecond;
    std::int64_t value = static_cast<std::int64_t>(*utc);
    // A sum that overflows or falls below zero (a time near 1601 west of UTC) leaves the UTC
    // value.
    std::int64_t local = 0;
    *out = (__builtin_add_overflow(value, shift, &local) || local < 0) ? *utc : static_cast<std::uint64_t>(local);
}

std::wstring FormatNtfsDate(std::uint64_t fileTime)
{
    std::tm f{};
    if (!LocalFields(fileTime, f))
        return L"0000-00-00  00:00";
    // A time below 2^63 ticks is a year from 1601 to about 30828.
    std::wstring text;
    text.reserve(20);
    // tm_year counts from 1900 and tm_mon from 0, so tm_year 124 and tm_mon 0 print as 2024-01.
    AppendRowDate(text, static_cast<unsigned>(f.tm_year + 1900), static_cast<unsigned>(f.tm_mon + 1),
                  static_cast<unsigned>(f.tm_mday));
    AppendRowTime(text, static_cast<unsigned>(f.tm_hour), static_cast<unsigned>(f.tm_min));
    return text;
}

NTFSDisplayEntry::NTFSDisplayEntry(DWORD recordNumber, const NTFS_FILE_INFO* info) : m_nIndex(recordNumber)
{
    // With no summary only the record number is set; every other field keeps its default.
    if (!info)
        return;
    m_strName = info->szName;
    // The cast keeps only the low 32 bits of the reference and drops the upper half.
    m_nParentIndex = static_cast<DWORD>(info->n64ParentRef);
    m_nSize = info->n64DataSize;
    m_ftCreated = info->ftCreated;
    m_ftModified = info->ftModified;
    m_ftMftChanged = info->ftMftChanged;
    m_ftAccessed = info->ftAccessed;
}

// Delegating with null sets the record number; the name is then moved in and the rest copied.
NTFSDisplayEntry::NTFSDisplayEntry(DWORD recordNumber, NTFS_FILE_INFO&& info) : NTFSDisplayEntry(recordNumber, nullptr)
{
    m_strName = std::move(info.szName);
    m_nParentIndex = static_cast<DWORD>(info.n64ParentRef);
    m_nSize = info.n64DataSize;
    m_ftCreated = info.ftCreated;
    m_ftModified = info.ftModified;
    m_ftMftChanged = info.ftMftChanged;
    m_ftAccessed = info.ftAccessed;
}

void NTFSDisplayEntry::GetTimes(std::uint64_t* modified, std::uint64_t* created, std::uint64_t* accessed) const
{
    FileTimeToLocalOrUtc(&m_ftModified, modified);
    FileTimeToLocalOrUtc(&m_ftCreated, created);
    FileTimeToLocalOrUtc(&m_ftAccessed, accessed);
}

NTFSFileEntry::NTFSFileEntry(DWORD recordNumber, const NTFS_FILE_INFO* info) : NTFSDisplayEntry(recordNumber, info)
{
    m_nType = ENTRY_TYPE_FILE;
}

NTFSFileEntry::NTFSFileEntry(DWORD recordNumber, NTFS_FILE_INFO&& info)
    : NTFSDisplayEntry(recordNumber, std::move(info))
{
    m_nType = ENTRY_TYPE_FILE;
}

NTFSFolderEntry::NTFSFolderEntry()
{
    m_nType = ENTRY_TYPE_FOLDER;
}

NTFSFolderEntry::NTFSFolderEntry(DWORD recordNumber, const NTFS_FILE_INFO* info, const wchar_t* name)
    : NTFSDisplayEntry(recordNumber, info)
{
    m_nType = ENTRY_TYPE_FOLDER;
    if (name)
        SetName(name);
}

int NTFSFolderEntry::AddFileUnique(NTFSDisplayEntry* entry)
{
    return AppendUnique(m_FileList, entry);
}

int NTFSFolderEntry::AddFolderUnique(NTFSFolderEntry* folder)
{
    return AppendUnique(m_FolderList, folder);
}

int NTFSFolderEntry::AddFile(NTFSDisplayEntry* entry)
{
    // An entry whose parent record is another folder's is refused with 0 and left unchanged.
    if (!entry || entry->m_nParentIndex != m_nIndex)
        return 0;
    entry->m_pParent = this;
    return AddFileUnique(entry);
}

int NTFSFolderEntry::AddFolder(NTFSFolderEntry* folder)
{
    if (!folder || folder->m_nParentIndex != m_nIndex)
        return 0;
    folder->m_pParent = this;
    return AddFolderUnique(folder);
}

int NTFSFolderEntry::Add(NTFSDisplayEntry* entry)
{
    if (!entry)
        return 0;
    if (entry->m_nType == ENTRY_TYPE_FILE)
        return AddFile(entry);
    if (entry->m_nType == ENTRY_TYPE_FOLDER)
        return AddFolder(static_cast<NTFSFolderEntry*>(entry));
    // Entries of any other type are not added.
    return 0;
}

void NTFSFolderEntry::AddNew(NTFSDisplayEntry* entry)
{
    // No duplicate check is made: the caller must know the record number is new to both lists.
    entry->m_pParent = this;
    if (entry->m_nType == ENTRY_TYPE_FOLDER)
        m_FolderList.AddTail(static_cast<NTFSFolderEntry*>(entry));
    else
        m_FileList.AddTail(entry);
}

int NTFSFolderEntry::FindParentAndAdd(NTFSDisplayEntry* entry, const NTFSFolderIndex* index)
{
    if (!entry)
        return 0;
    if (index) {
        auto it = index->find(entry->m_nParentIndex);
        // The index holds the first folder of each record number, the same one the linear search
        // below would find.
        return it == index->end() ? 0 : it->second->Add(entry);
    }
    for (NTFSFolderEntry* folder : m_FolderList)
        if (folder->m_nIndex == entry->m_nParentIndex)
            return folder->Add(entry);
    return 0;
}

NTFSFolderIndex NTFSFolderEntry::MakeIndex()
{
    NTFSFolderIndex index;
    index.reserve(m_FolderList.GetCount() * 2);
    for (NTFSFolderEntry* folder : m_FolderList)
        index.emplace(folder->m_nIndex, folder);  // the first of a record number wins
    return index;
}

void NTFSFolderEntry::ResolveFolders(CNTFSDrive* drive, DWORD* counter, const std::wstring& rootName)
{
    ResolveFolders(
        [drive](DWORD record, NTFS_FILE_INFO* out) {
            return drive ? drive->GetFileInfo(record, out) : ERROR_INVALID_ACCESS;
        },
        counter, rootName);
}

void NTFSFolderEntry::ResolveFolders(const NTFSSummariser& summarise, DWORD* counter, const std::wstring& rootName)
{
    // A null counter still gets numbered names, counted only for this call.
    DWORD localCounter = 0;
    if (!counter)
        counter = &localCounter;
    NTFSFolderIndex index = MakeIndex();
    // A parent that could not be summarised is not asked for again by its
    // other folders: on a failing disk each try may cost seconds.
    std::unordered_set<DWORD> failed;
    // Folders appended here are visited by this same loop, so each chain is
    // followed up to the root; the index adds a record at most once.
    for (auto it = m_FolderList.begin(); it != m_FolderList.end(); ++it) {
        NTFSFolderEntry* folder = *it;
        // Links from an earlier build are cleared so BuildTree starts from the flat list.
        folder->m_pParent = nullptr;
        folder->m_bHasChildFolder = FALSE;
        // A folder that is its own parent is the top of its chain; no ancestor is looked up for
        // it.
        if (folder->m_nIndex == folder->m_nParentIndex) {
            folder->SetName(rootName.c_str());
            continue;
        }
        // A parent already in the list, or one that already failed, is not summarised again.
        if (index.count(folder->m_nParentIndex) || failed.count(folder->m_nParentIndex))
            continue;
        NTFS_FILE_INFO info;
        if (summarise(folder->m_nParentIndex, &info) != 0) {
            failed.insert(folder->m_nParentIndex);
            continue;
        }
        std::wstring name;
        // A parent record that is not a directory still gets a folder, so its children keep a
        // place in the tree.
        if (!(info.dwFileNameFlags & ntfs::kFnFlagDirectory))
            name = NTFSUnrecoverableName(counter);
        auto* parent = new NTFSFolderEntry(folder->m_nParentIndex, &info, name.empty() ? nullptr : name.c_str());
        m_FolderList.AddTail(parent);
        index.emplace(parent->m_nIndex, parent);
    }
}

BOOL NTFSFolderEntry::BuildTree()
{
    std::vector<NTFSFolderEntry*> flat;
    // Positions in this vector stand for the folders in the arrays below; for a duplicated record
    // number, only the first is taken as a parent.
    flat.reserve(m_FolderList.GetCount());
    for (NTFSFolderEntry* folder : m_FolderList)
        flat.push_back(folder);
    const std::size_t n = flat.size();
    std::unordered_map<DWORD, std::size_t> position;
    position.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i)
        position.emplace(flat[i]->m_nIndex, i);

    constexpr std::size_t kNone = SIZE_MAX;
    std::vector<std::size_t> parent(n, kNone), pending(n, 0), height(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        flat[i]->m_pParent = nullptr;
        flat[i]->m_bHasChildFolder = FALSE;
        auto it = position.find(flat[i]->m_nParentIndex);
        // A self-parented folder has no parent here, so it always stays on top.
        if (it != position.end() && it->second != i) {
            parent[i] = it->second;
            ++pending[it->second];
        }
    }
    // Leaves first, then each folder once all its subfolders are placed: the
    // order in which repeated passes of lifting leaves would move them.
    // Folders in a cycle never come free and stay.
    std::vector<std::size_t> ready;
    for (std::size_t i = 0; i < n; ++i)
        if (pending[i] == 0)
            ready.push_back(i);
    // Sorting by height, then position, places leaves first. For A holding B holding C, C gives
    // (0,C) and B gives (1,B), so C is added under B before B goes under A.
    std::vector<std::tuple<std::size_t, std::size_t>> moves;  // (height, position)
    while (!ready.empty()) {
        std::size_t i = ready.back();
        ready.pop_back();
        std::size_t p = parent[i];
        if (p == kNone)
            continue;
        moves.emplace_back(height[i], i);
        height[p] = std::max(height[p], height[i] + 1);
        if (--pending[p] == 0)
            ready.push_back(p);
    }
    // With nothing to move, the list stays as it was; only folders with a subfolder that never
    // came free are flagged.
    if (moves.empty()) {
        for (std::size_t i = 0; i < n; ++i)
            if (pending[i] != 0)
                flat[i]->m_bHasChildFolder = TRUE;
        return FALSE;
    }
    std::sort(moves.begin(), moves.end());
    std::vector<bool> moved(n, false);
    for (const auto& [h, i] : moves)
        moved[i] = true;
    // The list is rebuilt. Moved folders go under their parents in sorted order, and the rest come
    // back in their former order.
    m_FolderList.DetachAll();
    for (const auto& [h, i] : moves)
        flat[parent[i]]->AddNew(flat[i]);
    for (std::size_t i = 0; i < n; ++i) {
        if (moved[i])
            continue;
        // pending stays nonzero only when a subfolder never came free, as in a cycle.
        flat[i]->m_bHasChildFolder = pending[i] != 0;
        m_FolderList.AddTail(flat[i]);
    }
    return TRUE;
}

NTFSFolderEntry* NTFSFolderEntry::TakeRoot()
{
    auto tops = m_FolderList.DetachAll();
    if (tops.empty())
        return nullptr;
    NTFSFolderEntry* root = nullptr;
    // When several folders match, the last one wins.
    for (NTFSFolderEntry* folder : tops)
        if (folder->m_nIndex == ntfs::kRootRecord && folder->m_nParentIndex == ntfs::kRootRecord)
            root = folder;
    // Without such a folder, the first self-parented one is taken, then the first folder of all.
    for (NTFSFolderEntry* folder : tops)
        if (!root && folder->m_nIndex == folder->m_nParentIndex)
            root = folder;
    if (!root)
        root = tops.front();
    root->m_pParent = nullptr;
    // Every other top folder, including any cycle left by BuildTree, is placed under the root.
    for (NTFSFolderEntry* folder : tops)
        if (folder != root)
            root->AddNew(folder);
    return root;
}
