// One judgement of the destination guard: the storage below one destination,
// followed place by place (each once) until a place shares a byte with a
// scanned one or nothing is left. More than kMaxStorage places, which cannot
// all be judged, count as a place that does. A place is a disk's or
// a file's byte range; a file system leads to its device, its mounts'
// sources and, for FUSE, what its servers hold open.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/destination_guard.h"
#include "engine/guard/file_facts.h"
#include "engine/guard/fuse_servers.h"
#include "engine/guard/mount_tables.h"

class DestinationGuard::StorageWalk {
public:
    // The scanned sources are followed down their storage first (FollowScanned).
    StorageWalk(const DestinationGuard& guard, const std::vector<ScannedSource>& sources);
    ~StorageWalk();
    StorageWalk(const StorageWalk&) = delete;
    StorageWalk& operator=(const StorageWalk&) = delete;

    // Whether what the descriptor lies on (and, for a file or a block device,
    // the file or device itself) reaches a scanned place.
    bool FromDescriptor(int fd);
    // Whether the descriptor lies on a FUSE file system one of whose servers
    // holds a folder, or none of whose servers is found.
    bool ServedThroughFolders(int fd);

private:
    // A scanned place still to be followed down, and how to reach the file
    // it names: a path this process may examine (empty: none), and the
    // process folder in whose mount namespace that file's path reads.
    struct ScannedItem {
        Place place;
        std::string opener;
        std::filesystem::path process;
    };
    // A place of storage, or a file system (its device, and its mount where known).
    struct Item {
        bool fileSystem = false;
        Place place;
        dev_t device = 0;
        bool mountKnown = false;
        std::string type, source;
        bool fuse = false;
        std::string options;            // the mount's superOptions
        std::filesystem::path process;  // whose mount table it was found in
    };

    // The scanned sources as places, and what lies below them: the bytes of
    // a file on a FUSE file system may lie in any file or device its servers
    // hold, and those of a file on an overlay in the file of the same path in
    // each of its layers. A scanned image file is held open meanwhile, so
    // that a passthrough server holds the file it stands for.
    void FollowScanned(const std::vector<ScannedSource>& sources);
    void AddScanned(ScannedItem item);
    void ExpandScanned(const ScannedItem& item);
    void AddScannedLayers(const ScannedItem& item, const MountEntry& overlay, const std::filesystem::path& process);

    // What cannot be judged counts as on the scanned source: said in the log, once.
    void Unjudged(const std::wstring& why);
    // Each file, device and folder `server` holds or maps, as statx gives it
    // (a map that may not be followed as maps gives it: a regular file).
    // False when it holds more than are looked at.
    bool ForEachHeld(const guard::FuseServer& server,
                     const std::function<void(const guard::HeldFile&, const guard::FileFacts&)>& visit);

    void Push(Item item, std::string key);
    // A disk's range is followed below; a file's range is judged at once and
    // leads to its file system (a server's many files are not places to follow).
    void AddPlace(const Place& place);
    void AddFileSystem(dev_t device, const MountEntry* mount, bool fuse);
    bool Run();
    // A device-mapper or RAID device (LVM, dm-crypt, md) lies on its members.
    void ExpandPlace(const Place& place);
    void ExpandFileSystem(const Item& item);
    // An overlay writes to its upper and work folders (upperdir, workdir):
    // their file systems. One whose folders cannot be found counts as on the
    // scanned source.
    void AddOverlayWrites(const Item& item);
    // The devices of a file system that spans several (btrfs lists them in
    // /sys/fs/btrfs/UUID/devices), beside the one its mount names.
    void AddMemberDevices(const Item& item);
    // What the processes serving the FUSE connection of `device` hold; with
    // `fuse` (the device is known to be FUSE's), also what those hold whose
    // connection the kernel does not name. A FUSE file system none of whose
    // servers is found cannot be judged and counts as on the scanned source.
    void AddServedBy(dev_t device, bool fuse);
    // Every file, device and folder a FUSE server holds open or maps shared,
    // and every mount below such a folder in the server's mount table: the
    // data it serves may lie in any of them.
    void AddHeldBy(const guard::FuseServer& server);

    const DestinationGuard& m_guard;
    std::vector<Place> m_scanned;
    std::vector<ScannedItem> m_scannedItems;
    std::set<std::string> m_scannedSeen;
    std::vector<int> m_held;  // scanned files held open for the walk
    guard::MountTables m_mounts;
    guard::FuseServers m_servers;
    std::vector<Item> m_items;
    std::set<std::string> m_seen;
    bool m_hit = false;
    bool m_scannedUnjudged = false;  // the scanned side reached what cannot be judged
};
