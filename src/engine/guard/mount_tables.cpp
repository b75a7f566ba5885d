/*
 * Caches each process folder's mountinfo table for the life of one MountTables, keyed by the
 * folder's path, and finds mounts in them by mount number, mount point prefix or device number.
 * Other mount namespaces are found once, by scanning /proc for the first process of each distinct
 * ns/mnt link. MountsOfDevice and OwnMount look in our own table first and widen to those
 * namespaces only when that finds nothing. ProcessOf searches only tables already read, so it
 * depends on earlier lookups having loaded the mount's table.
 */
#include "engine/guard/mount_tables.h"

#include <fcntl.h>
#include <sys/sysmacros.h>

#include <set>

#include "engine/guard/storage_keys.h"

namespace fs = std::filesystem;

namespace guard {

namespace {

// Mount namespaces looked at, at most.
constexpr std::size_t kMaxNamespaces = 1024;

}  // namespace

std::string InNamespaceOf(const fs::path& process, const std::string& path)
{
    // No separator is added, so `path` must start with "/": /proc/42 and "/var/x" give
    // "/proc/42/root/var/x".
    return process.filename() == "self" ? path : (process / "root").string() + path;
}

MountTables::MountTables(fs::path proc, bool ownMachine) : m_proc(std::move(proc)), m_ownMachine(ownMachine)
{
}

const std::vector<MountEntry>& MountTables::MountsOf(const fs::path& process)
{
    // Each table is read at most once; the returned reference stays valid because std::map nodes
    // do not move when later tables are inserted.
    auto it = m_tables.find(process.string());
    if (it == m_tables.end())
        it = m_tables.emplace(process.string(), ReadMountInfo(process / "mountinfo")).first;
    return it->second;
}

const std::vector<fs::path>& MountTables::OtherNamespaces()
{
    if (m_namespacesRead)
        return m_namespaces;
    m_namespacesRead = true;
    std::set<std::string> seen;
    std::error_code ec;
    // Our own namespace is seeded into `seen`, so no process sharing it is listed.
    seen.insert(fs::read_symlink(m_proc / "self/ns/mnt", ec).string());
    ForEachEntry(m_proc, kMaxProcesses, [&](const fs::path& process) {
        std::error_code linkEc;
        const std::string ns = fs::read_symlink(process / "ns/mnt", linkEc).string();
        // Only numeric entries whose link could be read count, the first process met stands for
        // its namespace, and at most kMaxNamespaces are kept.
        if (!linkEc && IsAllDigits(process.filename().string()) && m_namespaces.size() < kMaxNamespaces &&
            seen.insert(ns).second)
            m_namespaces.push_back(process);
    });
    return m_namespaces;
}

const MountEntry* MountTables::MountById(const fs::path& process, const FileFacts& facts)
{
    if (facts.mountId.empty() || !m_ownMachine)
        return nullptr;
    for (const MountEntry& mount : MountsOf(process)) {
        if (mount.id == facts.mountId)
            return &mount;
    }
    return nullptr;
}

const MountEntry* MountTables::OwnMount(const FileFacts& facts)
{
    if (const MountEntry* mount = MountById(m_proc / "self", facts))
        return mount;
    // Checked again here so that a lookup that cannot match does not trigger the scan of every
    // namespace.
    if (facts.mountId.empty() || !m_ownMachine)
        return nullptr;
    for (const fs::path& process : OtherNamespaces()) {
        if (const MountEntry* mount = MountById(process, facts))
            return mount;
    }
    return nullptr;
}

std::vector<MountEntry> MountTables::MountsBelow(const fs::path& process, const std::string& folder)
{
    std::vector<MountEntry> found;
    if (!folder.starts_with("/"))
        return found;
    // The trailing slash keeps "/mnt/a" from matching "/mnt/ab" while still matching "/mnt/a/b"; a
    // folder of "/" matches every mount.
    const std::string prefix = folder.ends_with("/") ? folder : folder + "/";
    for (const MountEntry& mount : MountsOf(process)) {
        if (mount.point == folder || mount.point.starts_with(prefix))
            found.push_back(mount);
    }
    return found;
}

std::vector<MountEntry> MountTables::MountsOfDevice(dev_t device)
{
    const std::string number = DeviceNumberText(device);
    std::vector<MountEntry> found;
    auto collect = [&](const fs::path& process) {
        for (const MountEntry& mount : MountsOf(process)) {
            if (mount.device == number)
                found.push_back(mount);
        }
    };
    collect(m_proc / "self");
    // Only major 0, a device with no disk behind it, is looked for in other namespaces, stopping
    // at the first namespace that names it.
    if (found.empty() && major(device) == 0) {
        for (const fs::path& process : OtherNamespaces()) {
            collect(process);
            if (!found.empty())
                break;
        }
    }
    // A btrfs file reports the device of its subvolume, which no table
    // names: the btrfs mount whose folder reports that device.
    if (found.empty() && major(device) == 0) {
        // Only our own table's btrfs mounts are examined; AT_NO_AUTOMOUNT keeps the statx from
        // mounting anything.
        for (const MountEntry& mount : MountsOf(m_proc / "self")) {
            FileFacts facts;
            if (mount.type == "btrfs" &&
                Examine(AT_FDCWD, mount.point.c_str(), AT_STATX_DONT_SYNC | AT_NO_AUTOMOUNT, facts) &&
                facts.device == device)
                found.push_back(mount);
        }
    }
    return found;
}

fs::path MountTables::ProcessOf(const MountEntry& mount)
{
    // Both id and point must agree; a mount whose table was never read falls through to our own
    // process folder.
    for (const auto& [process, table] : m_tables) {
        for (const MountEntry& entry : table) {
            if (entry.id == mount.id && entry.point == mount.point)
                return process;
        }
    }
    return m_proc / "self";
}

}  // namespace guard
