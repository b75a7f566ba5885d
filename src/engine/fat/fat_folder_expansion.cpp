// The second pass: the tree of folders and the deleted files in them, each
// slot checked as a directory entry before it counts.
#include "engine/fat/fat_drive_internal.h"

#include <algorithm>
#include <new>

#include "engine/fat/fat_names.h"
#include "engine/globals.h"
#include "engine/logger.h"

using namespace fat_drive;

FAT_DRIVE_TEMPLATE
BOOL FAT_DRIVE::verifyFATEntry(const TDirEntry& e, BOOL relaxed, bool longNamed) const
{
    // The volume's own size, not the part of it being read: a file of an
    // image cut short is still listed, and keeps what can be read.
    const DWORD size = e.FileSize();
    if (size > m_nVolumeBytes) {
        FW_LOG(LOG_DBG, L"\t\tBad entry size %d", (int)size);
        return FALSE;
    }
    const BYTE attr = e.Attributes();
    if (attr & 0x08) {
        FW_LOG(LOG_DBG, L"\t\tThis is a volume");
        return FALSE;
    }
    if (attr & 0x80) {
        FW_LOG(LOG_DBG, L"\t\tBad Attribute: RESERVED");
        return FALSE;
    }
    if (attr & 0x40) {
        FW_LOG(LOG_DBG, L"\t\tBad Attribute: DEVICE ");
        return FALSE;
    }
    if (e.IsDirectory()) {
        if (size & ~DWORD(0x0000F000)) {
            FW_LOG(LOG_DBG, L"\t\tBad dir size %x", size);
            return FALSE;
        }
        if (e.FirstByte() == '.') {
            FW_LOG(LOG_DBG, L"\t\tRoot directory in a subdir");
            return FALSE;
        }
    }
    if (!relaxed && !IsValidShortName(NameBytes(e.raw), longNamed)) {
        FW_LOG(LOG_DBG, L"\t\tBad name");
        return FALSE;
    }
    if (!relaxed && !IsValidEntryDateTime(e.LastWriteDate(), e.LastWriteTime(), e.CreationDate(), e.CreationTime(),
                                          e.LastAccessDate(), m_Present)) {
        FW_LOG(LOG_DBG, L"\t\tBad time");
        return FALSE;
    }
    // The start cluster's entry must lie in the table. Clusters 0 and 1 have
    // entries too: an empty file starts at 0, and a deleted entry starting at
    // 0 or 1 is still listed so its name is seen, though no data can be had.
    const DWORD start = GetStartCluster(e);
    if (start >= m_nEntryCount) {
        FW_LOG(LOG_DBG, L"\t\tBad start cluster");
        return FALSE;
    }
    if (!relaxed && IsClusterBusy(start)) {
        FW_LOG(LOG_DBG, L"\t\tThe start cluster is busy");
        return FALSE;
    }
    return TRUE;
}

FAT_DRIVE_TEMPLATE
std::wstring FAT_DRIVE::SlotName(std::span<const std::uint8_t> directory, std::size_t index, bool& longName,
                                const std::vector<bool>& unreadable) const
{
    const bool deleted = IsDeletedSlot(directory[index * 32]);
    std::wstring name = GetLongFileName(directory, index, deleted, unreadable);
    longName = !name.empty();
    if (!longName) {
        name = ShortEntryName(std::span<const std::uint8_t, 11>(directory.data() + index * 32, 11));
        if (deleted && !name.empty())
            name[0] = L'_';
    }
    return name;
}

FAT_DRIVE_TEMPLATE
bool FAT_DRIVE::EnterDirectory(HWND notify, TFolder* f, std::unique_ptr<TFolder> owned, bool root, bool fixedRoot,
                               std::vector<DirectoryFrame>& stack)
{
    if (!IsWindow(notify))
        return false;
    m_notify = notify;
    FW_LOG(LOG_DBG, L">> ExpandDirectory %s", f->m_strName);
    g_StatusTextQueue.Push(f->m_strName);
    DirectoryFrame frame;
    frame.folder = f;
    frame.owned = std::move(owned);
    frame.fixedRoot = fixedRoot;
    if (!StopRequested(notify)) {
        if (root)
            m_VisitedClusters.insert(f->m_Packet.nStartCluster);
        if (ReadDirectory(f, fixedRoot, true, frame.dir, &frame.unreadable))
            frame.slots = frame.dir.size() / 32;
    }
    stack.push_back(std::move(frame));
    return true;
}

FAT_DRIVE_TEMPLATE
bool FAT_DRIVE::ReadDirectoryAgain(DirectoryFrame& frame)
{
    const std::size_t size = frame.slots * 32;
    std::vector<bool>& unreadable = frame.unreadable;
    if (!frame.fixedRoot) {
        std::vector<TCluster> clusters;
        return ReadDirectoryClusters(frame.folder, static_cast<DWORD>(size / m_nClusterSize), frame.dir, clusters,
                                     unreadable);
    }
    try {
        frame.dir.resize(size);
    } catch (const std::bad_alloc&) {
        frame.dir.clear();
        return false;
    }
    if (ReadFixedRoot(frame.folder->m_Packet, frame.dir, unreadable) != 0 && NothingRead(unreadable)) {
        FW_LOG(LOG_DBG, L"Failed to read the directory into RAM");
        frame.dir.clear();
        return false;
    }
    return true;
}

// Depth first with an explicit stack, since the depth comes from the disk: a
// folder joins its parent once its own directory is done, so each folder list
// holds its subfolders in the order of their slots. The visited clusters keep
// loops out. Each level on the stack holds its directory in memory; past
// m_nDirectoryBufferBudget bytes the outermost levels let theirs go and read
// them again when their turn comes back.
FAT_DRIVE_TEMPLATE
void FAT_DRIVE::ExpandDirectory(HWND notify, TFolder* root, const ExtensionFilter* filter, int depth, BOOL fixedRoot)
{
    std::vector<DirectoryFrame> stack;
    if (!EnterDirectory(notify, root, nullptr, depth == 0, fixedRoot != FALSE, stack))
        return;
    std::uint64_t held = stack.back().dir.size();
    // Levels below this one have let their directories go (or are the ones
    // read again), so the next walk over the stack starts here, not at the
    // bottom: a deep tree costs no walk over every level at every step.
    std::size_t firstHeld = 0;
    // Lets the directories of the outer levels go (not the innermost one's)
    // while more than the budget is held.
    auto keepWithinBudget = [&] {
        std::size_t k = std::min(firstHeld, stack.size() - 1);
        for (; k + 1 < stack.size() && held > m_nDirectoryBufferBudget; ++k) {
            held -= stack[k].dir.size();
            stack[k].dir.clear();
            stack[k].dir.shrink_to_fit();
        }
        firstHeld = k;
    };

    while (!stack.empty()) {
        bool descended = false;
        while (!descended && stack.back().next < stack.back().slots) {
            DirectoryFrame& top = stack.back();
            const std::size_t i = top.next++;
            // A folder below that was stopped ends this one too.
            if ((i % kSlotsPerStopPoll == 0 || m_bStopSeen) && StopRequested(notify)) {
                top.next = top.slots;
                break;
            }
            if (top.dir.empty()) {
                if (!ReadDirectoryAgain(top)) {
                    top.next = top.slots;
                    break;
                }
                held += top.dir.size();
                keepWithinBudget();
            }
            TFolder* f = top.folder;
            TDirEntry slot;
            std::copy_n(top.dir.begin() + i * 32, 32, slot.raw.begin());
            // The cheap checks first (the signs allowed anywhere); then the
            // name, which only an entry with a long name of its own may keep
            // them with: without one, a sign where an alias has none marks
            // other data.
            if (!verifyFATEntry(slot, FALSE, true))
                continue;
            bool longName = false;
            std::wstring name = SlotName(top.dir, i, longName, top.unreadable);
            if (!longName && !IsValidShortName(NameBytes(slot.raw))) {
                FW_LOG(LOG_DBG, L"\t\tBad name");
                continue;
            }
            const DWORD start = GetStartCluster(slot);
            if (slot.IsDirectory()) {
                if (!m_VisitedClusters.insert(start).second) {
                    FW_LOG(LOG_DBG, L"\tThe start 0x%x cluster is busy", start);
                    continue;
                }
            }
            const bool deleted = IsDeletedEntry(slot);

            TPacket packet{};
            packet.dwSectorCount = 0;
            packet.dwStartSector = f->m_Packet.dwStartSector + f->m_Packet.dwSectorCount;
            packet.nStartCluster = static_cast<TCluster>(start);
            packet.dwTotalSectors = f->m_Packet.dwTotalSectors;
            packet.nPartitionStartSector = f->m_Packet.nPartitionStartSector;
            packet.dwFirstDataSector = f->m_Packet.dwFirstDataSector;
            FW_LOG(LOG_INF, L"Checking %s", name);

            if (slot.IsDirectory()) {
                std::unique_ptr<TFolder> d(new TFolder());
                if (deleted)
                    d->m_bDeleted = true;
                d->m_Packet = packet;
                d->m_DirEntry = slot;
                d->SetName(name.c_str());
                TFolder* sub = d.get();
                // Not entered (the window is gone): it stays empty and is dropped.
                if (EnterDirectory(notify, sub, std::move(d), false, false, stack)) {
                    held += stack.back().dir.size();
                    keepWithinBudget();
                    descended = true;
                }
            } else if (deleted && (filter == nullptr || filter->Match(name))) {
                auto* file = new TFile();
                file->m_Packet = packet;
                file->m_DirEntry = slot;
                file->SetName(name.c_str());
                f->Add(file);
            }
        }
        if (descended)
            continue;
        DirectoryFrame done = std::move(stack.back());
        stack.pop_back();
        held -= done.dir.size();
        // The level below is read again when the walk returns to it.
        if (!stack.empty())
            firstHeld = std::min(firstHeld, stack.size() - 1);
        FW_LOG(LOG_DBG, L"<< ExpandDirectory %s", done.folder->m_strName);
        if (done.owned && !done.owned->IsEmpty()) {
            TFolder* added = done.owned.release();
            stack.back().folder->Add(added);
            FW_LOG(LOG_INF, L"Dir added %s, Starts at 0x%x", added->m_strName, (DWORD)added->m_Packet.nStartCluster);
        }
    }
}

#define FAT_DRIVE_MEMBERS(Drive) \
    template BOOL Drive::verifyFATEntry(const Drive::DirEntryType&, BOOL, bool) const; \
    template std::wstring Drive::SlotName(std::span<const std::uint8_t>, std::size_t, bool&, const std::vector<bool>&) const; \
    template bool Drive::EnterDirectory(HWND, Drive::FolderEntryType*, std::unique_ptr<Drive::FolderEntryType>, bool, bool, std::vector<Drive::DirectoryFrame>&); \
    template bool Drive::ReadDirectoryAgain(Drive::DirectoryFrame&); \
    template void Drive::ExpandDirectory(HWND, Drive::FolderEntryType*, const ExtensionFilter*, int, BOOL);
FAT_DRIVE_FOR_BOTH(FAT_DRIVE_MEMBERS)
