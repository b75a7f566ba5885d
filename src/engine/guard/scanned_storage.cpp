// The scanned side of a judgement: what a scan reads, followed down its
// storage as a destination is, so that a destination on the file below a
// passthrough FUSE layer or an overlay is found on the scanned source too.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "engine/guard/file_facts.h"
#include "engine/guard/fuse_servers.h"
#include "engine/guard/storage_keys.h"
#include "engine/guard/storage_walk.h"

namespace fs = std::filesystem;
using namespace guard;

namespace {

// Places the scanned side reaches, at most: each file a passthrough server
// over the image holds is one.
constexpr std::size_t kMaxScanned = std::size_t(1) << 16;

// An overlay's lower folders: "lowerdir=A:B" (a colon in a name written
// "\:", "::" before data-only layers), or one "lowerdir+=" or "datadir+=" each.
std::vector<std::string> OverlayLayers(const std::string& options)
{
    std::vector<std::string> layers = MountOptionValues(options, "upperdir");
    for (const char* name : {"lowerdir+", "datadir+"}) {
        for (const std::string& folder : MountOptionValues(options, name))
            layers.push_back(folder);
    }
    for (const std::string& list : MountOptionValues(options, "lowerdir")) {
        std::string folder;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i] == '\\' && i + 1 < list.size()) {
                folder += list[++i];
            } else if (list[i] == ':') {
                if (!folder.empty())
                    layers.push_back(folder);
                folder.clear();
            } else {
                folder += list[i];
            }
        }
        if (!folder.empty())
            layers.push_back(folder);
    }
    return layers;
}

}  // namespace

DestinationGuard::StorageWalk::~StorageWalk()
{
    for (int fd : m_held)
        ::close(fd);
}

void DestinationGuard::StorageWalk::FollowScanned(const std::vector<ScannedSource>& sources)
{
    for (const ScannedSource& source : sources) {
        Place scanned;
        if (!(source.opened ? m_guard.Locate(*source.opened, source.path, scanned)
                            : m_guard.Locate(source.path, scanned)))
            continue;
        scanned.start = Add(scanned.start, source.offset);
        if (scanned.length != kToEnd)
            scanned.length = source.offset < scanned.length ? scanned.length - source.offset : 0;
        if (source.length != 0)
            scanned.length = std::min(scanned.length, source.length);
        // An image file is held open for the walk: a passthrough server then
        // holds the file below it. What the scan opened counts, not a file
        // that took its name since.
        std::string opener;
        struct stat st {};
        if (::stat(source.path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            const int fd = ::open(source.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                (!source.opened || IdentityOf(*source.opened) == IdentityOf(st))) {
                m_held.push_back(fd);
                opener = "/proc/self/fd/" + std::to_string(fd);
            } else if (fd >= 0) {
                ::close(fd);
            }
        }
        AddScanned(ScannedItem{scanned, opener, fs::path(m_guard.m_root) / "proc/self"});
    }
    for (std::size_t i = 0; i < m_scannedItems.size(); ++i) {
        const ScannedItem item = m_scannedItems[i];  // a copy: the expansion adds items
        ExpandScanned(item);
    }
}

void DestinationGuard::StorageWalk::AddScanned(ScannedItem item)
{
    const std::string key =
        item.place.key + "@" + std::to_string(item.place.start) + "+" + std::to_string(item.place.length);
    if (m_scannedSeen.contains(key))
        return;
    // Past the limit the scanned bytes may lie anywhere.
    if (m_scannedItems.size() >= kMaxScanned) {
        m_scannedUnjudged = true;
        return;
    }
    m_scannedSeen.insert(key);
    m_scanned.push_back(item.place);
    m_scannedItems.push_back(std::move(item));
}

void DestinationGuard::StorageWalk::ExpandScanned(const ScannedItem& item)
{
    // Only a file can lie in other storage as a whole: a device's place is its disk already.
    dev_t device = 0;
    if (!FileKeyDevice(item.place.key, device))
        return;
    std::vector<std::pair<MountEntry, fs::path>> mounts;
    FileFacts facts;
    if (!item.opener.empty() && Examine(AT_FDCWD, item.opener.c_str(), AT_STATX_DONT_SYNC, facts) &&
        FileKey(facts.device, facts.inode) == item.place.key) {
        if (const MountEntry* mount = m_mounts.MountById(item.process, facts))
            mounts.emplace_back(*mount, item.process);
    }
    if (mounts.empty()) {
        for (const MountEntry& mount : m_mounts.MountsOfDevice(device))
            mounts.emplace_back(mount, m_mounts.ProcessOf(mount));
    }
    bool served = false;
    for (const auto& [mount, process] : mounts) {
        if (mount.type == "overlay") {
            AddScannedLayers(item, mount, process);
            continue;
        }
        if (!IsFuseType(mount.type))
            continue;
        // ntfs-3g names its image or device; the file lies somewhere in it.
        Place place;
        const std::string source = InNamespaceOf(process, mount.source);
        if (mount.source.starts_with("/") && m_guard.Locate(source, place))
            AddScanned(ScannedItem{place, source, process});
        served = true;
    }
    if (!served)
        return;
    // Any file or device the servers hold may hold the file's bytes; a
    // server out of sight, or one that holds more than is looked at, may
    // hold them anywhere.
    const std::vector<const FuseServer*> serving = m_servers.Serving(device, true);
    if (serving.empty())
        m_scannedUnjudged = true;
    for (const FuseServer* server : serving) {
        const bool complete = ForEachHeld(*server, [&](const HeldFile& file, const FileFacts& held) {
            Place place;
            if (S_ISREG(held.mode))
                AddScanned(ScannedItem{Place{FileKey(held.device, held.inode), 0, kToEnd}, file.link.string(),
                                       server->process});
            else if (S_ISBLK(held.mode) && m_guard.LocateDeviceNumber(DeviceNumberText(held.rdev), place))
                AddScanned(ScannedItem{place, std::string(), server->process});
        });
        if (!complete)
            m_scannedUnjudged = true;
    }
}

void DestinationGuard::StorageWalk::AddScannedLayers(const ScannedItem& item, const MountEntry& overlay,
                                                     const fs::path& process)
{
    // The file's path below the overlay's root, as the kernel names it: the
    // same path in each layer is the file it shows, or was copied up from.
    std::error_code ec;
    const std::string path = item.opener.empty() ? std::string() : fs::read_symlink(item.opener, ec).string();
    const std::string point = overlay.point == "/" ? std::string() : overlay.point;
    if (ec || path.size() <= point.size() || !path.starts_with(point) || path[point.size()] != '/')
        return;
    const std::string below = (overlay.root == "/" ? std::string() : overlay.root) + path.substr(point.size());
    for (const std::string& layer : OverlayLayers(overlay.superOptions)) {
        if (!layer.starts_with("/"))
            continue;
        const std::string file = InNamespaceOf(process, layer + below);
        FileFacts facts;
        if (Examine(AT_FDCWD, file.c_str(), AT_STATX_DONT_SYNC, facts) && S_ISREG(facts.mode))
            AddScanned(ScannedItem{Place{FileKey(facts.device, facts.inode), item.place.start, item.place.length},
                                   file, process});
    }
}
