// The mount tables one judgement of the destination guard looks in: this
// process's own and, for a folder reached through /proc/PID/root or a device
// no table of ours names, those of the other mount namespaces, found through
// one process of each. Each table is read once per judgement.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/guard/file_facts.h"
#include "platform/mount_info.h"

namespace guard {

// A path that a mount's options name, as this process reaches it: those of
// another namespace's mount (`process` is not "self") lie below its root.
std::string InNamespaceOf(const std::filesystem::path& process, const std::string& path);

class MountTables {
public:
    // `proc` is the /proc folder read; `ownMachine` whether it is this
    // machine's own: a fake tree's tables cannot know this machine's mount
    // numbers, so there mounts are found by device number only.
    MountTables(std::filesystem::path proc, bool ownMachine);

    // The mount a file lies on in the table of the process folder `process`,
    // by the mount number the kernel gave; null when it is not known.
    const MountEntry* MountById(const std::filesystem::path& process, const FileFacts& facts);
    // The mount of one of our own descriptors: in our table, or for a folder
    // reached in another mount namespace (/proc/PID/root), in that one's.
    const MountEntry* OwnMount(const FileFacts& facts);
    // The mounts in the table of the process folder `process` whose point is
    // `folder` (a path as that process sees it) or lies below it.
    std::vector<MountEntry> MountsBelow(const std::filesystem::path& process, const std::string& folder);
    // The mounts of `device`: in our table, else (a device with no disk
    // behind it) in another namespace's, else the btrfs mounts of ours whose
    // folder reports it (a btrfs subvolume's device).
    std::vector<MountEntry> MountsOfDevice(dev_t device);
    // The process folder whose table holds `mount` (mount numbers are unique
    // across namespaces): the paths its options name are that namespace's.
    std::filesystem::path ProcessOf(const MountEntry& mount);

private:
    const std::vector<MountEntry>& MountsOf(const std::filesystem::path& process);
    // One process of each other mount namespace.
    const std::vector<std::filesystem::path>& OtherNamespaces();

    const std::filesystem::path m_proc;
    const bool m_ownMachine;
    std::map<std::string, std::vector<MountEntry>> m_tables;
    std::vector<std::filesystem::path> m_namespaces;
    bool m_namespacesRead = false;
};

}  // namespace guard
