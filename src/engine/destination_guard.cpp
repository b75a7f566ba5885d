#include "engine/destination_guard.h"

#include "engine/drive_record.h"
#include "platform/system_files.h"
#include "engine/logger.h"
#include "platform/disk_table.h"
#include "platform/text.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kSector = 512;  // sysfs counts partition starts and sizes in 512-byte units
constexpr std::uint64_t kToEnd = UINT64_MAX;
// Devices followed below one place of storage at most (members of members included).
constexpr std::size_t kMaxStorage = 64;

std::uint64_t Multiply(std::uint64_t a, std::uint64_t b)
{
    return b != 0 && a > kToEnd / b ? kToEnd : a * b;
}

std::uint64_t Add(std::uint64_t a, std::uint64_t b)
{
    return a > kToEnd - b ? kToEnd : a + b;
}

// Whether `base` is `path` or a folder above it, by whole components.
bool IsAtOrAbove(const fs::path& base, const fs::path& path)
{
    auto b = base.begin();
    auto p = path.begin();
    for (; b != base.end(); ++b, ++p) {
        if (b->empty())
            continue;  // a trailing separator
        if (p == path.end() || *b != *p)
            return false;
    }
    return true;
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

bool IsFuseType(const std::string& type)
{
    return type == "fuse" || type == "fuseblk" || type.starts_with("fuse.") || type.starts_with("fuseblk.");
}

// The number FUSE gives the connection of a mount of device "major:minor":
// the kernel's own device number (major << 20 | minor).
bool FuseConnectionOf(const std::string& device, std::uint64_t& out)
{
    const std::size_t colon = device.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == device.size() || colon > 9 ||
        device.size() - colon - 1 > 9 || device.find_first_not_of("0123456789:") != std::string::npos ||
        device.find(':', colon + 1) != std::string::npos)
        return false;
    out = (std::stoull(device.substr(0, colon)) << 20) | std::stoull(device.substr(colon + 1));
    return true;
}

// Who an open file or a node is: a device by its kind and number (the same
// device through any node), anything else by its file system and inode.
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

// Calls `visit` with each entry of `folder`; an entry that vanishes while
// it is read (a process ending under /proc) ends the walk, never a throw.
template <class Visit>
void ForEachEntry(const fs::path& folder, Visit visit)
{
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        visit(it->path());
}

bool IsAllDigits(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

DestinationGuard::DestinationGuard(std::string root) : m_root(root.empty() ? std::string(1, '/') : std::move(root))
{
}

bool DestinationGuard::LocateDevice(const std::string& name, Place& out) const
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
        for (const fs::directory_entry& entry : fs::directory_iterator(sysBlock, ec)) {
            const fs::path part = entry.path() / name;
            if (fs::exists(part / "partition", ec)) {
                disk = entry.path().filename().string();
                start = Multiply(ReadSysNumber(part / "start", 0), kSector);
                length = Multiply(ReadSysNumber(part / "size", kToEnd), kSector);
                break;
            }
        }
    }
    if (disk.empty()) {
        out = Place{"dev:" + name, 0, kToEnd};  // unknown to sysfs: the device alone
        return true;
    }
    // A loop device stands for a range of its backing file.
    Place backing;
    if (LocateLoopBacking(disk, backing)) {
        const std::uint64_t sizeLimit = backing.length;
        if (sizeLimit != 0 && start < sizeLimit)
            length = std::min(length, sizeLimit - start);
        out = Place{backing.key, Add(backing.start, start), length};
        return true;
    }
    out = Place{"dev:" + disk, start, length};
    return true;
}

bool DestinationGuard::LocateLoopBacking(const std::string& disk, Place& out) const
{
    const fs::path loop = fs::path(m_root) / "sys/block" / disk / "loop";
    std::error_code ec;
    if (!fs::is_directory(loop, ec))
        return false;  // not a loop device: no node is opened
    // The driver knows the file by identity, which holds after the file was
    // renamed or deleted; its path in sysfs is only what the file is called now.
    const std::string number = ReadSysLine(fs::path(m_root) / "sys/block" / disk / "dev");
    const int fd = number.empty() ? -1 : ::open((fs::path(m_root) / "dev" / disk).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st {};
        loop_info64 info{};
        const bool known = ::fstat(fd, &st) == 0 && S_ISBLK(st.st_mode) && DeviceNumberText(st.st_rdev) == number &&
                           ::ioctl(fd, LOOP_GET_STATUS64, &info) == 0;
        ::close(fd);
        if (known) {
            // The driver's device number is the kernel's encoding: minor bits 0-7 and 20-31, major bits 8-19.
            const std::uint64_t d = info.lo_device;
            const dev_t device = makedev(static_cast<unsigned>((d >> 8) & 0xfff),
                                         static_cast<unsigned>((d & 0xff) | ((d >> 12) & 0xfff00)));
            out = Place{FileKey(device, info.lo_inode), info.lo_offset, info.lo_sizelimit};
            return true;
        }
    }
    std::string backing = ReadSysLine(loop / "backing_file");
    const std::string deleted = " (deleted)";
    if (backing.size() > deleted.size() && backing.ends_with(deleted))
        backing.resize(backing.size() - deleted.size());
    struct stat st {};
    if (backing.empty() || ::stat(backing.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    out = Place{FileKey(st.st_dev, st.st_ino), ReadSysNumber(loop / "offset", 0), ReadSysNumber(loop / "sizelimit", 0)};
    return true;
}

bool DestinationGuard::LocateDeviceNumber(const std::string& device, Place& out) const
{
    std::error_code ec;
    const fs::path link = fs::read_symlink(fs::path(m_root) / "sys/dev/block" / device, ec);
    return !ec && LocateDevice(link.filename().string(), out);
}

std::vector<DestinationGuard::Place> DestinationGuard::HeldByFuseServers(const std::string& device) const
{
    std::vector<Place> held;
    std::uint64_t connection = 0;
    const fs::path devFuse = fs::path(m_root) / "dev/fuse";
    struct stat st {};
    if (!FuseConnectionOf(device, connection) || ::stat(devFuse.c_str(), &st) != 0)
        return held;
    const Identity fuse = IdentityOf(st);
    // Only nodes below /dev are looked at before a process is known to serve
    // FUSE: a stat of any other open file could wait on a network file system.
    const std::string devFolder = devFuse.parent_path().string() + "/";
    ForEachEntry(fs::path(m_root) / "proc", [&](const fs::path& process) {
        if (!IsAllDigits(process.filename().string()))
            return;
        // A process that is gone, or that this one may not look into, is passed over.
        std::vector<fs::path> fds;
        bool serves = false;
        ForEachEntry(process / "fd", [&](const fs::path& fd) {
            fds.push_back(fd);
            std::error_code ec;
            const std::string target = fs::read_symlink(fd, ec).string();
            if (ec || !target.starts_with(devFolder) || ::stat(fd.c_str(), &st) != 0 || IdentityOf(st) != fuse)
                return;
            // Without the kernel's word on its connection, the server may serve this mount.
            std::uint64_t served = 0;
            if (!ReadKeyedNumber(process / "fdinfo" / fd.filename(), "fuse_connection", served) ||
                served == connection)
                serves = true;
        });
        if (!serves)
            return;
        for (const fs::path& fd : fds) {
            Place place;
            if (::stat(fd.c_str(), &st) != 0)
                continue;
            if (S_ISREG(st.st_mode))
                held.push_back(Place{FileKey(st.st_dev, st.st_ino), 0, kToEnd});
            else if (S_ISBLK(st.st_mode) && LocateDeviceNumber(DeviceNumberText(st.st_rdev), place))
                held.push_back(place);
        }
    });
    return held;
}

bool DestinationGuard::Reaches(const Place& from, const Place& scanned) const
{
    // A device-mapper or RAID device (LVM, dm-crypt, md) lies on its members;
    // a file (behind a loop device or a FUSE mount) on the device of the file
    // system that holds it, somewhere in that device's range.
    std::vector<Place> storage{from};
    const fs::path sysBlock = fs::path(m_root) / "sys/block";
    Place place;
    for (std::size_t i = 0; i < storage.size(); ++i) {
        if (Overlap(storage[i], scanned))
            return true;
        if (storage.size() >= kMaxStorage)
            continue;
        if (storage[i].key.starts_with("file:")) {
            const std::string number = storage[i].key.substr(5, storage[i].key.find(':', 5) - 5);
            const dev_t holder = static_cast<dev_t>(std::strtoull(number.c_str(), nullptr, 10));
            if (LocateDeviceNumber(DeviceNumberText(holder), place))
                storage.push_back(place);
            continue;
        }
        std::error_code slavesEc;
        for (const fs::directory_entry& slave :
             fs::directory_iterator(sysBlock / storage[i].key.substr(4) / "slaves", slavesEc)) {
            if (storage.size() < kMaxStorage && LocateDevice(slave.path().filename().string(), place))
                storage.push_back(place);
        }
    }
    return false;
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

bool DestinationGuard::IsOnScannedSource(const ScannedSource& source, const std::string& folder) const
{
    Place scanned, place;
    if (folder.empty() || !Locate(source.path, scanned))
        return false;
    scanned.start = Add(scanned.start, source.offset);
    if (scanned.length != kToEnd)
        scanned.length = source.offset < scanned.length ? scanned.length - source.offset : 0;
    if (source.length != 0)
        scanned.length = std::min(scanned.length, source.length);

    std::error_code ec;
    const fs::path target = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    if (ec)
        return false;
    // A file or device named itself (a log's path) is written in place.
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) &&
        Locate(target.string(), place) && Reaches(place, scanned))
        return true;
    // The file system the folder is on: the longest mount point above it, the later of equals.
    const std::vector<MountEntry> mounts = ReadMountInfo(fs::path(m_root) / "proc/self/mountinfo");
    const MountEntry* on = nullptr;
    std::size_t best = 0;
    for (const MountEntry& m : mounts) {
        const fs::path point = fs::path(m.point).lexically_normal();
        if (!point.is_absolute() || !IsAtOrAbove(point, target))
            continue;
        const std::size_t depth = std::distance(point.begin(), point.end());
        if (!on || depth >= best) {
            on = &m;
            best = depth;
        }
    }
    if (!on)
        return false;

    std::vector<Place> storage;
    // The source names the device, or for FUSE (ntfs-3g, fusefat) also an image file.
    if (on->source.starts_with("/") && Locate(on->source, place))
        storage.push_back(place);
    // The device number, for block file systems whose source is not a usable path.
    if (!on->device.starts_with("0:") && LocateDeviceNumber(on->device, place))
        storage.push_back(place);
    if (IsFuseType(on->type)) {
        const std::vector<Place> held = HeldByFuseServers(on->device);
        storage.insert(storage.end(), held.begin(), held.end());
    }
    for (const Place& p : storage) {
        if (Reaches(p, scanned))
            return true;
    }
    return false;
}

bool DestinationOnScannedSource(const ScannedSource& source, const std::string& folder)
{
    return DestinationGuard().IsOnScannedSource(source, folder);
}

bool DestinationOnScannedDrive(const DriveDescriptor_st& drive, const std::string& folder,
                               const DestinationGuard& guard)
{
    const DISK_EXTENT& extent = drive.diskExtent;
    DiskTableEntry disk;
    if (DiskTable::Instance().Get(extent.DiskNumber, disk) &&
        guard.IsOnScannedSource(ScannedSource{disk.path, extent.StartingOffset, extent.ExtentLength}, folder))
        return true;
    const std::string name = Utf8FromWide(DriveFieldText(drive.szDeviceName));
    return !name.empty() && guard.IsOnScannedSource(ScannedSource{"/dev/" + name, 0, 0}, folder);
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
