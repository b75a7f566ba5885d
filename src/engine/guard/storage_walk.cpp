/*
 * Walks the storage below a destination descriptor breadth-first. FromDescriptor seeds a work list
 * with the descriptor's file or block device and its file system, and Run expands each queued item
 * in turn: file systems to their device, mount sources, overlay folders, btrfs members and FUSE
 * servers' held files, disks to their device-mapper or RAID members. Every place added is compared
 * at once with the scanned places gathered at construction, and a match sets m_hit, which stops
 * the walk. Keys in m_seen let each item be queued once, and anything that cannot be followed sets
 * m_hit through Unjudged.
 */
#include "engine/guard/storage_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <filesystem>

#include "engine/guard/file_facts.h"
#include "engine/guard/storage_keys.h"
#include "engine/logger.h"
#include "platform/text.h"

namespace fs = std::filesystem;
using namespace guard;

namespace {

// What statfs says of a FUSE file system.
constexpr long kFuseMagic = 0x65735546;

}  // namespace

DestinationGuard::StorageWalk::StorageWalk(const DestinationGuard& guard, const std::vector<ScannedSource>& sources)
    : m_guard(guard), m_mounts(fs::path(guard.m_root) / "proc", guard.m_root == "/"), m_servers(guard.m_root)
{
    // This fills m_scanned, which every later AddPlace compares against, so it must come before
    // any walk.
    FollowScanned(sources);
}

bool DestinationGuard::StorageWalk::FromDescriptor(int fd)
{
    // A scanned side that could not be followed fully makes any destination count as on it, before
    // the descriptor is looked at.
    if (m_scannedUnjudged) {
        Unjudged(L"the scanned source lies on storage that cannot be followed to its end");
        return true;
    }
    FileFacts facts;
    // With no scanned place nothing can match, so the walk is skipped; a descriptor that cannot be
    // examined is also false.
    if (m_scanned.empty() || !Examine(fd, "", AT_EMPTY_PATH, facts))
        return false;
    // A file or device named itself (a log's path) is written in place.
    Place place;
    if (S_ISREG(facts.mode))
        AddPlace(Place{FileKey(facts.device, facts.inode), 0, kToEnd});
    else if (S_ISBLK(facts.mode) && m_guard.LocateDeviceNumber(DeviceNumberText(facts.rdev), place))
        AddPlace(place);
    struct statfs sfs {};
    // A failed fstatfs leaves fuse false; the file system is then judged by its mount's type in
    // ExpandFileSystem.
    const bool fuse = ::fstatfs(fd, &sfs) == 0 && sfs.f_type == kFuseMagic;
    // A null mount here makes ExpandFileSystem look the device up in the mount tables instead.
    AddFileSystem(facts.device, m_mounts.OwnMount(facts), fuse);
    return Run();
}

void DestinationGuard::StorageWalk::Push(Item item, std::string key)
{
    // Duplicate keys are dropped, which ends cycles between mounts and servers; after a hit
    // nothing more is queued.
    if (m_hit || m_seen.contains(key))
        return;
    // What lies past the limit cannot be judged: it may be the scanned source.
    if (m_items.size() >= kMaxStorage) {
        // Unjudged sets m_hit, so Run stops at its next check.
        Unjudged(L"more than " + std::to_wstring(kMaxStorage) + L" places of storage below the folder");
        return;
    }
    m_seen.insert(std::move(key));
    m_items.push_back(std::move(item));
}

void DestinationGuard::StorageWalk::AddPlace(const Place& place)
{
    // Judged on adding, so a hit is known before the item is ever expanded.
    for (const Place& scanned : m_scanned) {
        if (Overlap(place, scanned))
            m_hit = true;
    }
    // A file's range is not queued itself; only the file system holding it is, so its device and
    // mounts are followed next.
    if (dev_t holder = 0; FileKeyDevice(place.key, holder)) {
        AddFileSystem(holder, nullptr, false);
        return;
    }
    Item item;
    item.place = place;
    // Start and length are in the key so that two ranges of one disk are both followed.
    Push(std::move(item), place.key + "@" + std::to_string(place.start) + "+" + std::to_string(place.length));
}

void DestinationGuard::StorageWalk::AddFileSystem(dev_t device, const MountEntry* mount, bool fuse)
{
    Item item;
    item.fileSystem = true;
    item.device = device;
    item.fuse = fuse;
    if (mount) {
        item.mountKnown = true;
        item.type = mount->type;
        item.source = mount->source;
        item.options = mount->superOptions;
        item.process = m_mounts.ProcessOf(*mount);
    }
    // The bare device item and each of its mounts get distinct keys, so ExpandFileSystem can queue
    // one per mount without being dropped as seen.
    std::string key = "fs:" + DeviceNumberText(device) + (fuse ? "+fuse" : "");
    if (mount)
        key += "|" + mount->type + "|" + mount->source;
    Push(std::move(item), std::move(key));
}

bool DestinationGuard::StorageWalk::Run()
{
    // An index, not an iterator: expansions push onto m_items, which may reallocate.
    for (std::size_t i = 0; i < m_items.size() && !m_hit; ++i) {
        const Item item = m_items[i];  // a copy: the expansion adds items
        if (item.fileSystem)
            ExpandFileSystem(item);
        else
            ExpandPlace(item.place);
    }
    return m_hit;
}

void DestinationGuard::StorageWalk::ExpandPlace(const Place& place)
{
    // substr(4) drops the "dev:" prefix: "dev:dm-0" reads sys/block/dm-0/slaves.
    const fs::path slaves = fs::path(m_guard.m_root) / "sys/block" / place.key.substr(4) / "slaves";
    ForEachEntry(slaves, kMaxStorage, [&](const fs::path& slave) {
        Place below;
        if (m_guard.LocateDevice(slave.filename().string(), below))
            AddPlace(below);
    });
}

void DestinationGuard::StorageWalk::ExpandFileSystem(const Item& item)
{
    Place place;
    // Major 0 is the kernel's unnamed devices (FUSE, overlay, tmpfs), which have no block device
    // to locate.
    if (major(item.device) != 0 && m_guard.LocateDeviceNumber(DeviceNumberText(item.device), place))
        AddPlace(place);
    // An item without a mount is re-queued once for each mount of its device; those copies take
    // the branch below.
    if (!item.mountKnown) {
        // Each mount of the device says what it is and what it was mounted from.
        const std::vector<MountEntry> mounts = m_mounts.MountsOfDevice(item.device);
        for (const MountEntry& mount : mounts)
            AddFileSystem(item.device, &mount, item.fuse);
        // A device no mount table names may still be a FUSE connection.
        if (mounts.empty() && (item.fuse || major(item.device) == 0))
            AddServedBy(item.device, item.fuse);
        return;
    }
    // The source names the device, or for FUSE (ntfs-3g) also an image file.
    if (item.source.starts_with("/") && m_guard.Locate(item.source, place))
        AddPlace(place);
    if (item.type == "overlay")
        AddOverlayWrites(item);
    else if (item.type == "btrfs")
        AddMemberDevices(item);
    // Either a fuse flag from fstatfs or a FUSE mount type is enough to follow its servers.
    if (item.fuse || IsFuseType(item.type))
        AddServedBy(item.device, true);
}

bool DestinationGuard::StorageWalk::ServedThroughFolders(int fd)
{
    FileFacts facts;
    struct statfs sfs {};
    if (!Examine(fd, "", AT_EMPTY_PATH, facts) || ::fstatfs(fd, &sfs) != 0 || sfs.f_type != kFuseMagic)
        return false;
    const std::vector<const FuseServer*> serving = m_servers.Serving(facts.device, true);
    for (const FuseServer* server : serving) {
        for (const HeldFile& file : server->fds) {
            FileFacts held;
            if (Examine(AT_FDCWD, file.link.c_str(), AT_STATX_DONT_SYNC, held) && S_ISDIR(held.mode))
                return true;
        }
    }
    // True when no server is found; false when servers are found and none holds a folder.
    return serving.empty();
}

void DestinationGuard::StorageWalk::AddServedBy(dev_t device, bool fuse)
{
    const std::vector<const FuseServer*> serving = m_servers.Serving(device, fuse);
    for (const FuseServer* server : serving)
        AddHeldBy(*server);
    // A server out of sight may hold anything: what it serves cannot be judged.
    if (fuse && serving.empty())
        Unjudged(L"no server of FUSE connection " + WideFromUtf8(DeviceNumberText(device)) + L" is found (" +
                 WideFromUtf8(m_servers.WhyUnseen()) + L")");
}

void DestinationGuard::StorageWalk::Unjudged(const std::wstring& why)
{
    // Only the first reason reaches the log; later ones are dropped once m_hit is set.
    if (m_hit)
        return;
    FW_LOG(LOG_WRN, L"%s: taken as on the scanned source", why);
    m_hit = true;
}

bool DestinationGuard::StorageWalk::ForEachHeld(const FuseServer& server,
                                                const std::function<void(const HeldFile&, const FileFacts&)>& visit)
{
    bool complete = true;
    // HeldBy fills complete; it is returned even when the loop stops early on a hit.
    for (const HeldFile& file : HeldBy(server, complete)) {
        if (m_hit)
            break;
        // Pipes, sockets and anonymous files name no path and hold no data.
        if (!file.target.starts_with("/"))
            continue;
        FileFacts facts;
        // A network file system is not asked (AT_STATX_DONT_SYNC).
        if (!Examine(AT_FDCWD, file.link.c_str(), AT_STATX_DONT_SYNC, facts)) {
            // A file that cannot be examined and carries no inode is skipped; with device and
            // inode it is taken as a regular file, so its whole range is judged.
            if (file.inode == 0)
                continue;
            facts = FileFacts{S_IFREG, file.device, file.inode, 0, {}};
        }
        visit(file, facts);
    }
    return complete;
}

void DestinationGuard::StorageWalk::AddHeldBy(const FuseServer& server)
{
    // Its mount table names points from its own root (a chroot's).
    std::error_code ec;
    // An unreadable root link or "/" leaves no prefix to strip.
    std::string root = fs::read_symlink(server.process / "root", ec).string();
    if (ec || root == "/")
        root.clear();
    const bool complete = ForEachHeld(server, [&](const HeldFile& file, const FileFacts& facts) {
        // Character devices are skipped: they are not followed as storage.
        if (S_ISCHR(facts.mode))
            return;
        Place place;
        if (S_ISBLK(facts.mode)) {
            if (m_guard.LocateDeviceNumber(DeviceNumberText(facts.rdev), place))
                AddPlace(place);
            return;
        }
        if (S_ISREG(facts.mode))
            AddPlace(Place{FileKey(facts.device, facts.inode), 0, kToEnd});
        // Every held file but a block device leads to its file system, folders included.
        AddFileSystem(facts.device, m_mounts.MountById(server.process, facts), false);
        // A folder leads to every mount below it as the server sees them.
        if (!S_ISDIR(facts.mode))
            return;
        // Root "/srv/jail" and target "/srv/jail/data" give "/data", as the server's own mount
        // table names it; a target outside the root is kept as is.
        const bool inRoot = !root.empty() && file.target.starts_with(root + "/");
        const std::string folder = inRoot ? file.target.substr(root.size()) : file.target;
        for (const MountEntry& mount : m_mounts.MountsBelow(server.process, folder)) {
            dev_t below = 0;
            // Mounts whose device field is not "major:minor" are skipped.
            if (ParseDeviceNumber(mount.device, below))
                AddFileSystem(below, &mount, false);
        }
    });
    if (!complete)
        Unjudged(L"a FUSE server holds more files than are looked at (" + WideFromUtf8(server.process.string()) +
                 L")");
}
