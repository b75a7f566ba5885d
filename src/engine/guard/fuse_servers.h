// The processes that serve FUSE file systems, and the files, devices and
// folders they hold open or map shared, as one judgement of the destination
// guard finds them: a process that holds /dev/fuse open serves the
// connection its fdinfo names (an older kernel names none: then any FUSE
// mount). Every process's descriptors are read once per judgement, one
// statx each of the kind and number alone, which asks no file system
// (AT_STATX_DONT_SYNC: a network file system is not waited on); the paths
// are read only of what a server holds.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace guard {

// Whether a mount's type is FUSE's ("fuse", "fuseblk", "fuse.NAME").
bool IsFuseType(const std::string& type);

// A file a server holds: its /proc/PID/fd (or map_files) entry, which leads
// to the file itself, and the path the kernel gives it; for a map also the
// file's device and inode as maps gives them, for when map_files may not be
// followed (only root may).
struct HeldFile {
    std::filesystem::path link;
    std::string target;
    dev_t device = 0;
    std::uint64_t inode = 0;
};

struct FuseServer {
    std::filesystem::path process;           // its /proc folder
    std::vector<std::uint64_t> connections;  // those its fdinfo names
    bool unnamed = false;                    // it holds /dev/fuse without a name
    std::vector<HeldFile> fds;               // what it holds open
    bool fdsCut = false;                     // it holds more than are looked at
};

// What `server` holds open and maps shared (its /proc/PID/map_files entries:
// a write to such a map reaches the file though no descriptor is left open):
// the data it serves may lie in any of them. `complete` is false where it
// holds or maps more than are looked at.
std::vector<HeldFile> HeldBy(const FuseServer& server, bool& complete);

class FuseServers {
public:
    // `root` is the folder /proc and /dev are read below.
    explicit FuseServers(const std::filesystem::path& root);

    // The servers of the FUSE connection of the file system on `device`; with
    // `anyUnnamed` (the device is known to be FUSE's), also those whose
    // connection the kernel does not name.
    std::vector<const FuseServer*> Serving(dev_t device, bool anyUnnamed);
    // Why a FUSE file system none of whose servers is found may be served
    // unseen: a process could not be looked into, or none at all could
    // (another PID namespace's /proc, hidepid, no /proc), else its server
    // is out of sight (another user's, another PID namespace's).
    std::string WhyUnseen();

private:
    const std::vector<FuseServer>& All();

    const std::filesystem::path m_root;
    std::vector<FuseServer> m_servers;
    bool m_read = false;
    bool m_uninspected = false;  // a process's open files could not be looked into
    std::size_t m_processes = 0;  // processes whose open files were read
};

}  // namespace guard
