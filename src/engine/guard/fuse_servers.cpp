#include "engine/guard/fuse_servers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "engine/guard/file_facts.h"
#include "engine/guard/storage_keys.h"
#include "platform/system_files.h"

namespace fs = std::filesystem;

namespace guard {

namespace {

// Descriptors of one process looked at, at most.
constexpr std::size_t kMaxDescriptors = std::size_t(1) << 16;

// Shared maps of one process looked at, at most.
constexpr std::size_t kMaxMaps = std::size_t(1) << 16;
// FUSE's device node is the misc device 229 (10:229) wherever it lies.
constexpr unsigned kMiscMajor = 10, kFuseMinor = 229;

// The number FUSE gives the connection of a mount of `device`: the kernel's
// own device number (major << 20 | minor).
std::uint64_t FuseConnectionOf(dev_t device)
{
    return (static_cast<std::uint64_t>(major(device)) << 20) | minor(device);
}

}  // namespace

bool IsFuseType(const std::string& type)
{
    return type == "fuse" || type == "fuseblk" || type.starts_with("fuse.") || type.starts_with("fuseblk.");
}

FuseServers::FuseServers(const fs::path& root) : m_root(root)
{
}

std::vector<const FuseServer*> FuseServers::Serving(dev_t device, bool anyUnnamed)
{
    const std::uint64_t connection = FuseConnectionOf(device);
    std::vector<const FuseServer*> serving;
    for (const FuseServer& server : All()) {
        bool serves = anyUnnamed && server.unnamed;
        for (std::uint64_t c : server.connections)
            serves = serves || c == connection;
        if (serves)
            serving.push_back(&server);
    }
    return serving;
}

std::string FuseServers::WhyUnseen()
{
    All();
    if (m_processes == 0)
        return "no process could be looked into (another PID namespace's /proc, or hidden)";
    if (m_uninspected)
        return "a process could not be looked into";
    return "its server is out of sight (another PID namespace's, or hidden)";
}

namespace {

// The files `process` maps shared; `complete` false where there are more than are looked at.
std::vector<HeldFile> SharedMaps(const fs::path& process, bool& complete)
{
    // maps says which are shared ("rw-s"); map_files leads to each file.
    std::vector<HeldFile> maps;
    std::ifstream in(process / "maps");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, path;
        if (!(fields >> range >> perms >> offset >> device >> inode) || perms.size() < 4 || perms[3] != 's' ||
            inode == "0")
            continue;
        std::getline(fields >> std::ws, path);
        // maps gives the device in hex ("fd:01").
        unsigned long major = 0, minor = 0;
        std::uint64_t number = 0;
        if (std::sscanf(device.c_str(), "%lx:%lx", &major, &minor) != 2 ||
            std::sscanf(inode.c_str(), "%" SCNu64, &number) != 1)
            continue;
        if (maps.size() >= kMaxMaps) {
            complete = false;
            break;
        }
        maps.push_back(HeldFile{process / "map_files" / range, path,
                                makedev(static_cast<unsigned>(major), static_cast<unsigned>(minor)), number});
    }
    return maps;
}

}  // namespace

const std::vector<FuseServer>& FuseServers::All()
{
    if (m_read)
        return m_servers;
    m_read = true;
    const fs::path devFuse = m_root / "dev/fuse";
    struct stat st {};
    // Without the node (a chroot with no /dev) the device is known by its number.
    const Identity fuse = ::stat(devFuse.c_str(), &st) == 0 ? IdentityOf(st)
                                                           : Identity{S_IFCHR, 0, makedev(kMiscMajor, kFuseMinor)};
    ForEachEntry(m_root / "proc", kMaxProcesses, [&](const fs::path& process) {
        if (!IsAllDigits(process.filename().string()))
            return;
        // A process that is gone is passed over; one that this one may
        // not look into is noted, as it may serve any FUSE mount.
        FuseServer server{process, {}, false, {}};
        bool serves = false;
        // Each descriptor by one statx relative to the open fd folder (this
        // runs for every descriptor of every process), of its kind and
        // number alone and without asking the file system (AT_STATX_DONT_SYNC:
        // a network or FUSE file system is not waited on). FUSE's node is
        // known by its number wherever it lies.
        const fs::path fdFolder = process / "fd";
        const int folder = ::open(fdFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* listing = folder >= 0 ? ::fdopendir(folder) : nullptr;
        if (!listing) {
            if (errno == EACCES || errno == EPERM)
                m_uninspected = true;
            if (folder >= 0)
                ::close(folder);
            return;
        }
        ++m_processes;
        std::size_t seen = 0;
        while (const dirent* entry = ::readdir(listing)) {
            if (entry->d_name[0] == '.')
                continue;
            if (++seen > kMaxDescriptors)
                break;  // a server past them goes unseen: its mount is refused
            struct statx sx {};
            if (::statx(folder, entry->d_name, AT_STATX_DONT_SYNC, STATX_TYPE | STATX_INO, &sx) != 0) {
                if (errno == EACCES || errno == EPERM)
                    m_uninspected = true;
                continue;
            }
            if (IdentityOf(sx) != fuse)
                continue;
            serves = true;
            std::uint64_t served = 0;
            if (ReadKeyedNumber(process / "fdinfo" / entry->d_name, "fuse_connection", served))
                server.connections.push_back(served);
            else
                server.unnamed = true;
        }
        // What a server holds, by the paths the kernel gives them.
        if (serves) {
            ::rewinddir(listing);
            seen = 0;
            char buffer[4096];
            while (const dirent* entry = ::readdir(listing)) {
                if (entry->d_name[0] == '.')
                    continue;
                if (++seen > kMaxDescriptors) {
                    server.fdsCut = true;
                    break;
                }
                const ssize_t n = ::readlinkat(folder, entry->d_name, buffer, sizeof buffer);
                // Pipes, sockets and anonymous files name no path and hold no data.
                if (n > 0 && buffer[0] == '/')
                    server.fds.push_back(
                        HeldFile{fdFolder / entry->d_name, std::string(buffer, static_cast<std::size_t>(n))});
            }
        }
        ::closedir(listing);
        if (serves)
            m_servers.push_back(std::move(server));
    });
    return m_servers;
}

std::vector<HeldFile> HeldBy(const FuseServer& server, bool& complete)
{
    complete = !server.fdsCut;
    std::vector<HeldFile> held = server.fds;
    for (HeldFile& map : SharedMaps(server.process, complete))
        held.push_back(std::move(map));
    return held;
}

}  // namespace guard
