#include "engine/destination_guard.h"

#include "engine/drive_record.h"
#include "engine/logger.h"
#include "platform/disk_table.h"
#include "platform/folder_walk.h"
#include "platform/system_files.h"
#include "platform/text.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kSector = 512;  // sysfs counts partition starts and sizes in 512-byte units
constexpr std::uint64_t kToEnd = UINT64_MAX;
// Places and file systems followed from one destination at most.
constexpr std::size_t kMaxStorage = 256;
// Loop devices stacked on loop devices, followed at most.
constexpr int kMaxLoopDepth = 16;
// Processes, descriptors of one process, mount namespaces and /dev entries looked at, at most.
constexpr std::size_t kMaxProcesses = std::size_t(1) << 17;
constexpr std::size_t kMaxDescriptors = std::size_t(1) << 16;
constexpr std::size_t kMaxNamespaces = 1024;
constexpr std::size_t kMaxDevEntries = 16384;
// What statfs says of a FUSE file system.
constexpr long kFuseMagic = 0x65735546;

std::uint64_t Multiply(std::uint64_t a, std::uint64_t b)
{
    return b != 0 && a > kToEnd / b ? kToEnd : a * b;
}

std::uint64_t Add(std::uint64_t a, std::uint64_t b)
{
    return a > kToEnd - b ? kToEnd : a + b;
}

bool Overlap(const DestinationGuard::Place& a, const DestinationGuard::Place& b)
{
    return a.key == b.key && a.start < Add(b.start, b.length) && b.start < Add(a.start, a.length);
}

std::string FileKey(std::uint64_t device, std::uint64_t inode)
{
    return "file:" + std::to_string(device) + ":" + std::to_string(inode);
}

std::string DeviceNumberText(dev_t device)
{
    return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

bool IsAllDigits(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// "major:minor" as a device number.
bool ParseDeviceNumber(const std::string& text, dev_t& out)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos || colon > 9 || text.size() - colon - 1 > 9 ||
        !IsAllDigits(text.substr(0, colon)) || !IsAllDigits(text.substr(colon + 1)))
        return false;
    out = makedev(static_cast<unsigned>(std::stoul(text.substr(0, colon))),
                  static_cast<unsigned>(std::stoul(text.substr(colon + 1))));
    return true;
}

bool IsFuseType(const std::string& type)
{
    return type == "fuse" || type == "fuseblk" || type.starts_with("fuse.") || type.starts_with("fuseblk.");
}

// The number FUSE gives the connection of a mount of `device`: the kernel's
// own device number (major << 20 | minor).
std::uint64_t FuseConnectionOf(dev_t device)
{
    return (static_cast<std::uint64_t>(major(device)) << 20) | minor(device);
}

// Who a node is: a device by its kind and number (the same device through any
// node), anything else by its file system and inode.
struct Identity {
    mode_t kind = 0;
    std::uint64_t a = 0, b = 0;
    bool operator==(const Identity&) const = default;
};

Identity IdentityOf(const struct stat& st)
{
    const mode_t kind = st.st_mode & S_IFMT;
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return Identity{kind, 0, static_cast<std::uint64_t>(st.st_rdev)};
    return Identity{kind, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Calls `visit` with each entry of `folder`, at most `limit`; an entry that
// vanishes while it is read (a process ending under /proc) ends the walk,
// never a throw. Returns the error that ended it, if any.
template <class Visit>
std::error_code ForEachEntry(const fs::path& folder, std::size_t limit, Visit visit)
{
    std::error_code ec;
    std::size_t n = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end && n < limit; it.increment(ec), ++n)
        visit(it->path());
    return ec;
}

// Whether an error says this process may not look: another user's process,
// or a set-user-ID one, keeps its open files from all but root.
bool IsRefusal(const std::error_code& ec)
{
    return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted;
}

// What statx says of a file: its kind, device, inode, device number (of a
// node) and mount. `flags` as statx takes them.
struct FileFacts {
    mode_t mode = 0;
    dev_t device = 0;
    std::uint64_t inode = 0;
    dev_t rdev = 0;
    std::string mountId;  // empty when the kernel does not say
};

bool Examine(int at, const char* path, int flags, FileFacts& out)
{
    struct statx sx {};
    if (::statx(at, path, flags, STATX_TYPE | STATX_INO | STATX_MNT_ID, &sx) != 0 || !(sx.stx_mask & STATX_TYPE))
        return false;
    out.mode = sx.stx_mode;
    out.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    out.inode = sx.stx_ino;
    out.rdev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
    out.mountId = (sx.stx_mask & STATX_MNT_ID) ? std::to_string(sx.stx_mnt_id) : std::string();
    return true;
}

}  // namespace

// One judgement: the storage below one destination, followed place by place
// (each once) until a place shares a byte with a scanned one or nothing is
// left. What it reads of /proc is read once per judgement.
class DestinationGuard::StorageWalk {
public:
    StorageWalk(const DestinationGuard& guard, std::vector<Place> scanned)
        : m_guard(guard), m_scanned(std::move(scanned)), m_proc(fs::path(guard.m_root) / "proc")
    {
    }

    bool FromDescriptor(int fd)
    {
        FileFacts facts;
        if (m_scanned.empty() || !Examine(fd, "", AT_EMPTY_PATH, facts))
            return false;
        // A file or device named itself (a log's path) is written in place.
        Place place;
        if (S_ISREG(facts.mode))
            AddPlace(Place{FileKey(facts.device, facts.inode), 0, kToEnd});
        else if (S_ISBLK(facts.mode) && m_guard.LocateDeviceNumber(DeviceNumberText(facts.rdev), place))
            AddPlace(place);
        struct statfs sfs {};
        const bool fuse = ::fstatfs(fd, &sfs) == 0 && sfs.f_type == kFuseMagic;
        AddFileSystem(facts.device, OwnMount(facts), fuse);
        return Run();
    }

    bool FromFileSystem(dev_t device)
    {
        if (m_scanned.empty())
            return false;
        AddFileSystem(device, nullptr, false);
        return Run();
    }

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

    // A process that holds /dev/fuse open: the connections its fdinfo names
    // (none named: an older kernel's, any FUSE mount) and its descriptors.
    struct Server {
        fs::path process;
        std::vector<std::uint64_t> connections;
        bool unnamed = false;
        std::vector<fs::path> fds;
    };

    void Push(Item item, std::string key)
    {
        if (m_hit || m_items.size() >= kMaxStorage || !m_seen.insert(std::move(key)).second)
            return;
        m_items.push_back(std::move(item));
    }

    void AddPlace(const Place& place)
    {
        for (const Place& scanned : m_scanned) {
            if (Overlap(place, scanned))
                m_hit = true;
        }
        Item item;
        item.place = place;
        Push(std::move(item), place.key + "@" + std::to_string(place.start) + "+" + std::to_string(place.length));
    }

    void AddFileSystem(dev_t device, const MountEntry* mount, bool fuse)
    {
        Item item;
        item.fileSystem = true;
        item.device = device;
        item.fuse = fuse;
        if (mount) {
            item.mountKnown = true;
            item.type = mount->type;
            item.source = mount->source;
        }
        std::string key = "fs:" + DeviceNumberText(device) + (fuse ? "+fuse" : "");
        if (mount)
            key += "|" + mount->type + "|" + mount->source;
        Push(std::move(item), std::move(key));
    }

    bool Run()
    {
        for (std::size_t i = 0; i < m_items.size() && !m_hit; ++i) {
            const Item item = m_items[i];
            if (item.fileSystem)
                ExpandFileSystem(item);
            else
                ExpandPlace(item.place);
        }
        return m_hit;
    }

    // A file lies on the file system that holds it; a device-mapper or RAID
    // device (LVM, dm-crypt, md) on its members.
    void ExpandPlace(const Place& place)
    {
        if (place.key.starts_with("file:")) {
            const std::string number = place.key.substr(5, place.key.find(':', 5) - 5);
            AddFileSystem(static_cast<dev_t>(std::strtoull(number.c_str(), nullptr, 10)), nullptr, false);
            return;
        }
        const fs::path slaves = fs::path(m_guard.m_root) / "sys/block" / place.key.substr(4) / "slaves";
        ForEachEntry(slaves, kMaxStorage, [&](const fs::path& slave) {
            Place below;
            if (m_guard.LocateDevice(slave.filename().string(), below))
                AddPlace(below);
        });
    }

    void ExpandFileSystem(const Item& item)
    {
        Place place;
        if (major(item.device) != 0 && m_guard.LocateDeviceNumber(DeviceNumberText(item.device), place))
            AddPlace(place);
        if (!item.mountKnown) {
            // Each mount of the device says what it is and what it was mounted from.
            const std::vector<MountEntry> mounts = MountsOfDevice(item.device);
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
        if (item.fuse || IsFuseType(item.type))
            AddServedBy(item.device, true);
    }

    // What the processes serving the FUSE connection of `device` hold; with
    // `fuse` (the device is known to be FUSE's), also what those hold whose
    // connection the kernel does not name. A FUSE file system none of whose
    // servers is found may lie on anything, the scanned source too: it
    // counts as on it where a process could not be looked into (its server
    // may be that one), or where the kernel names each server's connection
    // (its server is out of sight).
    void AddServedBy(dev_t device, bool fuse)
    {
        const std::uint64_t connection = FuseConnectionOf(device);
        bool found = false;
        for (const Server& server : Servers()) {
            bool serves = fuse && server.unnamed;
            for (std::uint64_t c : server.connections)
                serves = serves || c == connection;
            if (serves) {
                found = true;
                AddHeldBy(server);
            }
        }
        if (fuse && !found && (m_uninspected || m_connectionsNamed)) {
            FW_LOG(LOG_WRN, L"No server of FUSE connection %s could be looked into: taken as on the scanned source",
                   WideFromUtf8(DeviceNumberText(device)));
            m_hit = true;
        }
    }

    // Every file, device and folder a FUSE server holds open: the data it
    // serves may lie in any of them.
    void AddHeldBy(const Server& server)
    {
        for (const fs::path& fd : server.fds) {
            std::error_code ec;
            const std::string target = fs::read_symlink(fd, ec).string();
            FileFacts facts;
            // Pipes, sockets and anonymous files name no path and hold no data.
            if (ec || !target.starts_with("/") || !Examine(AT_FDCWD, fd.c_str(), AT_STATX_DONT_SYNC, facts))
                continue;
            Place place;
            if (S_ISCHR(facts.mode))
                continue;
            if (S_ISBLK(facts.mode)) {
                if (m_guard.LocateDeviceNumber(DeviceNumberText(facts.rdev), place))
                    AddPlace(place);
                continue;
            }
            if (S_ISREG(facts.mode))
                AddPlace(Place{FileKey(facts.device, facts.inode), 0, kToEnd});
            AddFileSystem(facts.device, MountById(server.process, facts), false);
        }
    }

    // The mount table of the process folder `process`, read once.
    const std::vector<MountEntry>& MountsOf(const fs::path& process)
    {
        auto it = m_mountTables.find(process.string());
        if (it == m_mountTables.end())
            it = m_mountTables.emplace(process.string(), ReadMountInfo(process / "mountinfo")).first;
        return it->second;
    }

    // One process of each other mount namespace, once.
    const std::vector<fs::path>& OtherNamespaces()
    {
        if (m_namespacesRead)
            return m_namespaces;
        m_namespacesRead = true;
        std::set<std::string> seen;
        std::error_code ec;
        seen.insert(fs::read_symlink(m_proc / "self/ns/mnt", ec).string());
        ForEachEntry(m_proc, kMaxProcesses, [&](const fs::path& process) {
            std::error_code linkEc;
            const std::string ns = fs::read_symlink(process / "ns/mnt", linkEc).string();
            if (!linkEc && IsAllDigits(process.filename().string()) && m_namespaces.size() < kMaxNamespaces &&
                seen.insert(ns).second)
                m_namespaces.push_back(process);
        });
        return m_namespaces;
    }

    // The mount a file lies on, by the mount number the kernel gave; null
    // when it is not known. A fake tree's table cannot know this machine's
    // numbers: there mounts are found by device number only.
    const MountEntry* MountById(const fs::path& process, const FileFacts& facts)
    {
        if (facts.mountId.empty() || m_guard.m_root != "/")
            return nullptr;
        for (const MountEntry& mount : MountsOf(process)) {
            if (mount.id == facts.mountId)
                return &mount;
        }
        return nullptr;
    }

    // The mount of one of our own descriptors: in our mount table, or for a
    // folder reached in another mount namespace (/proc/PID/root), in that one's.
    const MountEntry* OwnMount(const FileFacts& facts)
    {
        if (const MountEntry* mount = MountById(m_proc / "self", facts))
            return mount;
        if (facts.mountId.empty() || m_guard.m_root != "/")
            return nullptr;
        for (const fs::path& process : OtherNamespaces()) {
            if (const MountEntry* mount = MountById(process, facts))
                return mount;
        }
        return nullptr;
    }

    // The mounts of `device`: in our mount table, else in another namespace's.
    std::vector<MountEntry> MountsOfDevice(dev_t device)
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
        if (found.empty() && major(device) == 0) {
            for (const fs::path& process : OtherNamespaces()) {
                collect(process);
                if (!found.empty())
                    break;
            }
        }
        return found;
    }

    // The processes that hold /dev/fuse open, found once. Only nodes below
    // /dev are looked at before a process is known to serve FUSE: a stat of
    // any other open file could wait on a network file system.
    const std::vector<Server>& Servers()
    {
        if (m_serversRead)
            return m_servers;
        m_serversRead = true;
        const fs::path devFuse = fs::path(m_guard.m_root) / "dev/fuse";
        struct stat st {};
        if (::stat(devFuse.c_str(), &st) != 0)
            return m_servers;
        const Identity fuse = IdentityOf(st);
        const std::string devFolder = devFuse.parent_path().string() + "/";
        ForEachEntry(m_proc, kMaxProcesses, [&](const fs::path& process) {
            if (!IsAllDigits(process.filename().string()))
                return;
            // A process that is gone is passed over; one that this one may
            // not look into is noted, as it may serve any FUSE mount.
            Server server{process, {}, false, {}};
            bool serves = false;
            const std::error_code listed = ForEachEntry(process / "fd", kMaxDescriptors, [&](const fs::path& fd) {
                server.fds.push_back(fd);
                std::error_code ec;
                const std::string target = fs::read_symlink(fd, ec).string();
                if (IsRefusal(ec))
                    m_uninspected = true;
                if (ec || !target.starts_with(devFolder) || ::stat(fd.c_str(), &st) != 0 || IdentityOf(st) != fuse)
                    return;
                serves = true;
                std::uint64_t served = 0;
                if (ReadKeyedNumber(process / "fdinfo" / fd.filename(), "fuse_connection", served)) {
                    server.connections.push_back(served);
                    m_connectionsNamed = true;
                } else {
                    server.unnamed = true;
                }
            });
            if (IsRefusal(listed))
                m_uninspected = true;
            if (serves)
                m_servers.push_back(std::move(server));
        });
        return m_servers;
    }

    const DestinationGuard& m_guard;
    const std::vector<Place> m_scanned;
    const fs::path m_proc;
    std::vector<Item> m_items;
    std::set<std::string> m_seen;
    bool m_hit = false;
    std::map<std::string, std::vector<MountEntry>> m_mountTables;
    std::vector<fs::path> m_namespaces;
    bool m_namespacesRead = false;
    std::vector<Server> m_servers;
    bool m_serversRead = false;
    bool m_uninspected = false;       // a process's open files could not be looked into
    bool m_connectionsNamed = false;  // a server's fdinfo named its connection
};

DestinationGuard::DestinationGuard(std::string root) : m_root(root.empty() ? std::string(1, '/') : std::move(root))
{
}

bool DestinationGuard::LocateDevice(const std::string& name, Place& out, int depth) const
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return false;
    const fs::path sysBlock = fs::path(m_root) / "sys/block";
    std::error_code ec;
    std::string disk;
    std::uint64_t start = 0;
    std::uint64_t length = kToEnd;
    if (fs::exists(sysBlock / name, ec)) {
        disk = name;
    } else {
        // A partition: /sys/block/DISK/NAME holds its start and size.
        ForEachEntry(sysBlock, kMaxDevEntries, [&](const fs::path& entry) {
            const fs::path part = entry / name;
            std::error_code partEc;
            if (disk.empty() && fs::exists(part / "partition", partEc)) {
                disk = entry.filename().string();
                start = Multiply(ReadSysNumber(part / "start", 0), kSector);
                length = Multiply(ReadSysNumber(part / "size", kToEnd), kSector);
            }
        });
    }
    if (disk.empty()) {
        out = Place{"dev:" + name, 0, kToEnd};  // unknown to sysfs: the device alone
        return true;
    }
    // A loop device stands for a range of its backing.
    Place backing;
    std::uint64_t offset = 0, sizeLimit = 0;
    if (LocateLoopBacking(disk, backing, offset, sizeLimit, depth)) {
        std::uint64_t loopLength =
            backing.length == kToEnd ? kToEnd : backing.length - std::min(offset, backing.length);
        if (sizeLimit != 0)
            loopLength = std::min(loopLength, sizeLimit);
        if (loopLength != kToEnd)
            length = start < loopLength ? std::min(length, loopLength - start) : 0;
        out = Place{backing.key, Add(Add(backing.start, offset), start), length};
        return true;
    }
    out = Place{"dev:" + disk, start, length};
    return true;
}

bool DestinationGuard::LocateLoopBacking(const std::string& disk, Place& backing, std::uint64_t& offset,
                                         std::uint64_t& sizeLimit, int depth) const
{
    const fs::path loop = fs::path(m_root) / "sys/block" / disk / "loop";
    std::error_code ec;
    if (!fs::is_directory(loop, ec))
        return false;  // not a loop device: no node is opened
    std::string path = ReadSysLine(loop / "backing_file");
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.ends_with(deleted))
        path.resize(path.size() - deleted.size());
    struct stat st {};
    const bool named = !path.empty() && ::stat(path.c_str(), &st) == 0;
    // A backing device node: the device it names, which may be a loop device itself.
    auto device = [&](dev_t number) {
        return depth < kMaxLoopDepth && LocateDeviceNumber(DeviceNumberText(number), backing, depth + 1);
    };

    // The driver knows the backing by identity, which holds after it was
    // renamed or deleted; its path in sysfs is only what it is called now.
    const std::string number = ReadSysLine(fs::path(m_root) / "sys/block" / disk / "dev");
    const int fd = number.empty() ? -1 : ::open((fs::path(m_root) / "dev" / disk).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        struct stat node {};
        loop_info64 info{};
        const bool known = ::fstat(fd, &node) == 0 && S_ISBLK(node.st_mode) &&
                           DeviceNumberText(node.st_rdev) == number && ::ioctl(fd, LOOP_GET_STATUS64, &info) == 0;
        ::close(fd);
        if (known) {
            // The driver's device number is the kernel's encoding: minor bits 0-7 and 20-31, major bits 8-19.
            const std::uint64_t d = info.lo_device;
            const dev_t holder = makedev(static_cast<unsigned>((d >> 8) & 0xfff),
                                         static_cast<unsigned>((d & 0xff) | ((d >> 12) & 0xfff00)));
            offset = info.lo_offset;
            sizeLimit = info.lo_sizelimit;
            auto isBacking = [&](const struct stat& s) { return s.st_dev == holder && s.st_ino == info.lo_inode; };
            if (named && isBacking(st) && S_ISBLK(st.st_mode))
                return device(st.st_rdev);
            if (named && isBacking(st)) {
                backing = Place{FileKey(holder, info.lo_inode), 0, kToEnd};
                return true;
            }
            // Not the file or node of that path (renamed, deleted or replaced since):
            // a node is found in /dev by its identity, a file stands for itself.
            struct stat devFolder {};
            const fs::path dev = fs::path(m_root) / "dev";
            bool found = false;
            if (::stat(dev.c_str(), &devFolder) == 0 && devFolder.st_dev == holder) {
                ForEachEntry(dev, kMaxDevEntries, [&](const fs::path& entry) {
                    struct stat s {};
                    if (!found && ::lstat(entry.c_str(), &s) == 0 && S_ISBLK(s.st_mode) && isBacking(s))
                        found = device(s.st_rdev);
                });
            }
            if (!found)
                backing = Place{FileKey(holder, info.lo_inode), 0, kToEnd};
            return true;
        }
    }
    if (!named || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)))
        return false;
    offset = ReadSysNumber(loop / "offset", 0);
    sizeLimit = ReadSysNumber(loop / "sizelimit", 0);
    if (S_ISBLK(st.st_mode))
        return device(st.st_rdev);
    backing = Place{FileKey(st.st_dev, st.st_ino), 0, kToEnd};
    return true;
}

bool DestinationGuard::LocateDeviceNumber(const std::string& device, Place& out, int depth) const
{
    std::error_code ec;
    const fs::path link = fs::read_symlink(fs::path(m_root) / "sys/dev/block" / device, ec);
    return !ec && LocateDevice(link.filename().string(), out, depth);
}

bool DestinationGuard::Locate(const std::string& path, Place& out) const
{
    if (path.empty())
        return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode)) {
            out = Place{FileKey(st.st_dev, st.st_ino), 0, kToEnd};
            return true;
        }
        if (!S_ISBLK(st.st_mode))
            return false;
        if (LocateDeviceNumber(DeviceNumberText(st.st_rdev), out))
            return true;
        // The kernel's name of the node (/dev/disk/by-id/... and /dev/mapper/... are links).
        std::error_code ec;
        fs::path real = fs::canonical(path, ec);
        return LocateDevice(ec ? fs::path(path).filename().string() : real.filename().string(), out);
    }
    // Not on this machine (a fake tree's device): its name is enough.
    if (path.starts_with("/dev/"))
        return LocateDevice(fs::path(path).filename().string(), out);
    return false;
}

std::vector<DestinationGuard::Place> DestinationGuard::ScannedPlaces(const std::vector<ScannedSource>& sources) const
{
    std::vector<Place> places;
    for (const ScannedSource& source : sources) {
        Place scanned;
        if (!Locate(source.path, scanned))
            continue;
        scanned.start = Add(scanned.start, source.offset);
        if (scanned.length != kToEnd)
            scanned.length = source.offset < scanned.length ? scanned.length - source.offset : 0;
        if (source.length != 0)
            scanned.length = std::min(scanned.length, source.length);
        places.push_back(scanned);
    }
    return places;
}

bool DestinationGuard::IsDescriptorOnScannedSources(const std::vector<ScannedSource>& sources, int fd) const
{
    return fd >= 0 && StorageWalk(*this, ScannedPlaces(sources)).FromDescriptor(fd);
}

bool DestinationGuard::IsOnScannedSources(const std::vector<ScannedSource>& sources, const std::string& path) const
{
    if (path.empty())
        return false;
    std::vector<Place> scanned = ScannedPlaces(sources);
    if (scanned.empty())
        return false;
    // What the restore would reach: the path walked as it walks it.
    const int fd = OpenNearestLevel(path);
    if (fd < 0)
        return false;
    const bool on = StorageWalk(*this, std::move(scanned)).FromDescriptor(fd);
    ::close(fd);
    return on;
}

bool DestinationGuard::IsOnScannedSource(const ScannedSource& source, const std::string& path) const
{
    return IsOnScannedSources({source}, path);
}

bool DestinationGuard::IsFileSystemOnScannedSource(const ScannedSource& source, const std::string& device) const
{
    dev_t number = 0;
    return ParseDeviceNumber(device, number) && StorageWalk(*this, ScannedPlaces({source})).FromFileSystem(number);
}

bool DestinationOnScannedSource(const ScannedSource& source, const std::string& folder)
{
    return DestinationGuard().IsOnScannedSource(source, folder);
}

bool DescriptorOnScannedSource(const ScannedSource& source, int fd)
{
    return DestinationGuard().IsDescriptorOnScannedSources({source}, fd);
}

std::vector<ScannedSource> ScannedSourcesOf(const DriveDescriptor_st& drive)
{
    std::vector<ScannedSource> sources;
    const DISK_EXTENT& extent = drive.diskExtent;
    DiskTableEntry disk;
    bool image = false;
    if (DiskTable::Instance().Get(extent.DiskNumber, disk)) {
        sources.push_back(ScannedSource{disk.path, extent.StartingOffset, extent.ExtentLength});
        struct stat st {};
        image = ::stat(disk.path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    // An image's drive is named for the file, which is no device of this machine.
    const std::string name = Utf8FromWide(DriveFieldText(drive.szDeviceName));
    if (!image && !name.empty())
        sources.push_back(ScannedSource{"/dev/" + name, 0, 0});
    return sources;
}

bool DestinationOnScannedDrive(const DriveDescriptor_st& drive, const std::string& folder,
                               const DestinationGuard& guard)
{
    return guard.IsOnScannedSources(ScannedSourcesOf(drive), folder);
}

bool DescriptorOnScannedDrive(const DriveDescriptor_st& drive, int fd, const DestinationGuard& guard)
{
    return guard.IsDescriptorOnScannedSources(ScannedSourcesOf(drive), fd);
}

std::string CloseProgramLogOnScannedDrive(const DriveDescriptor_st& drive, const DestinationGuard& guard)
{
    if (!g_pLogger)
        return std::string();
    const std::string path = g_pLogger->Path();
    if (path.empty() || !DestinationOnScannedDrive(drive, path, guard))
        return std::string();
    g_pLogger->Close();
    return path;
}
