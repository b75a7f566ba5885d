// One judgement of the destination guard: the storage below one destination,
// followed place by place (each once) until a place shares a byte with a
// scanned one or nothing is left. More than kMaxStorage places, which cannot
// all be judged, count as a place that does. A place is a disk's or
// a file's byte range; a file system leads to its device, its mounts'
// sources and, for FUSE, what its servers hold open.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

#include "engine/destination_guard.h"
#include "engine/guard/fuse_servers.h"
#include "engine/guard/mount_tables.h"

class DestinationGuard::StorageWalk {
public:
    StorageWalk(const DestinationGuard& guard, std::vector<Place> scanned);

    // Whether what the descriptor lies on (and, for a file or a block device,
    // the file or device itself) reaches a scanned place.
    bool FromDescriptor(int fd);
    // Whether the file system of `device` reaches a scanned place.
    bool FromFileSystem(dev_t device);
    // Whether the descriptor lies on a FUSE file system one of whose servers
    // holds a folder, or none of whose servers is found.
    bool ServedThroughFolders(int fd);

private:
    // A place of storage, or a file system (its device, and its mount where known).
    struct Item {
        bool fileSystem = false;
        Place place;
        dev_t device = 0;
        bool mountKnown = false;
        std::string type, source;
        bool fuse = false;
    };

    void Push(Item item, std::string key);
    void AddPlace(const Place& place);
    void AddFileSystem(dev_t device, const MountEntry* mount, bool fuse);
    bool Run();
    // A file lies on the file system that holds it; a device-mapper or RAID
    // device (LVM, dm-crypt, md) on its members.
    void ExpandPlace(const Place& place);
    void ExpandFileSystem(const Item& item);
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
    const std::vector<Place> m_scanned;
    guard::MountTables m_mounts;
    guard::FuseServers m_servers;
    std::vector<Item> m_items;
    std::set<std::string> m_seen;
    bool m_hit = false;
};
