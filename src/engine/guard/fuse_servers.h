// The processes that serve FUSE file systems, and the files, devices and
// folders they hold open, as one judgement of the destination guard finds
// them: a process that holds /dev/fuse open serves the connection its fdinfo
// names (an older kernel names none: then any FUSE mount). Found once per
// judgement. Only nodes below /dev are looked at before a process is known
// to serve FUSE: a stat of any other open file could wait on a network file
// system.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace guard {

// Whether a mount's type is FUSE's ("fuse", "fuseblk", "fuse.NAME").
bool IsFuseType(const std::string& type);

struct FuseServer {
    std::filesystem::path process;           // its /proc folder
    std::vector<std::uint64_t> connections;  // those its fdinfo names
    bool unnamed = false;                    // it holds /dev/fuse without a name
    std::vector<std::filesystem::path> fds;  // its /proc/PID/fd entries
};

class FuseServers {
public:
    // `root` is the folder /proc and /dev are read below.
    explicit FuseServers(const std::filesystem::path& root);

    // The servers of the FUSE connection of the file system on `device`; with
    // `anyUnnamed` (the device is known to be FUSE's), also those whose
    // connection the kernel does not name.
    std::vector<const FuseServer*> Serving(dev_t device, bool anyUnnamed);
    // Whether a FUSE file system none of whose servers is found may be
    // served unseen, and so lie on anything: a process could not be looked
    // into (its server may be that one), or the kernel names each server's
    // connection (its server is out of sight: another user's, another PID
    // namespace's).
    bool MayBeServedUnseen();

private:
    const std::vector<FuseServer>& All();

    const std::filesystem::path m_root;
    std::vector<FuseServer> m_servers;
    bool m_read = false;
    bool m_uninspected = false;       // a process's open files could not be looked into
    bool m_connectionsNamed = false;  // a server's fdinfo named its connection
};

}  // namespace guard
