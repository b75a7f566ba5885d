#include "engine/destination_guard.h"

#include "engine/drive_record.h"
#include "engine/inventory/system_files.h"
#include "platform/disk_table.h"
#include "platform/text.h"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kSector = 512;  // sysfs counts partition starts and sizes in 512-byte units
constexpr std::uint64_t kToEnd = UINT64_MAX;
// Devices followed below one mount at most (members of members included).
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
    const fs::path loop = sysBlock / disk / "loop";
    std::string backing = ReadSysLine(loop / "backing_file");
    if (!backing.empty()) {
        const std::string deleted = " (deleted)";
        if (backing.size() > deleted.size() && backing.ends_with(deleted))
            backing.resize(backing.size() - deleted.size());
        struct stat st {};
        if (::stat(backing.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            const std::uint64_t loopOffset = ReadSysNumber(loop / "offset", 0);
            const std::uint64_t sizeLimit = ReadSysNumber(loop / "sizelimit", 0);
            if (sizeLimit != 0 && start < sizeLimit)
                length = std::min(length, sizeLimit - start);
            out = Place{"file:" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino), Add(loopOffset, start),
                        length};
            return true;
        }
    }
    out = Place{"dev:" + disk, start, length};
    return true;
}

bool DestinationGuard::Locate(const std::string& path, Place& out) const
{
    if (path.empty())
        return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode)) {
            out = Place{"file:" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino), 0, kToEnd};
            return true;
        }
        if (!S_ISBLK(st.st_mode))
            return false;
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
    Place scanned;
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
    Place place;
    // The source names the device, or for FUSE (ntfs-3g, fusefat) also an image file.
    if (on->source.starts_with("/") && Locate(on->source, place))
        storage.push_back(place);
    // The device number, for block file systems whose source is not a usable path.
    if (!on->device.starts_with("0:")) {
        std::error_code linkEc;
        const fs::path link = fs::read_symlink(fs::path(m_root) / "sys/dev/block" / on->device, linkEc);
        if (!linkEc && LocateDevice(link.filename().string(), place))
            storage.push_back(place);
    }
    // A device-mapper or RAID device (LVM, dm-crypt, md) lies on its members;
    // a file (behind a loop device or a FUSE mount) on the device of the file
    // system that holds it, somewhere in that device's range.
    const fs::path sysBlock = fs::path(m_root) / "sys/block";
    for (std::size_t i = 0; i < storage.size() && storage.size() < kMaxStorage; ++i) {
        if (storage[i].key.starts_with("file:")) {
            const std::string number = storage[i].key.substr(5, storage[i].key.find(':', 5) - 5);
            const dev_t holder = static_cast<dev_t>(std::strtoull(number.c_str(), nullptr, 10));
            const std::string device = std::to_string(major(holder)) + ":" + std::to_string(minor(holder));
            std::error_code linkEc;
            const fs::path link = fs::read_symlink(fs::path(m_root) / "sys/dev/block" / device, linkEc);
            if (!linkEc && LocateDevice(link.filename().string(), place))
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
    for (const Place& p : storage) {
        if (Overlap(p, scanned))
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
