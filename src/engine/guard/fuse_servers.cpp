#include "engine/guard/fuse_servers.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "engine/guard/file_facts.h"
#include "engine/guard/storage_keys.h"
#include "platform/system_files.h"

namespace fs = std::filesystem;

namespace guard {

namespace {

// Descriptors of one process looked at, at most.
constexpr std::size_t kMaxDescriptors = std::size_t(1) << 16;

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

bool FuseServers::MayBeServedUnseen()
{
    All();
    return m_uninspected || m_connectionsNamed;
}

const std::vector<FuseServer>& FuseServers::All()
{
    if (m_read)
        return m_servers;
    m_read = true;
    const fs::path devFuse = m_root / "dev/fuse";
    struct stat st {};
    if (::stat(devFuse.c_str(), &st) != 0)
        return m_servers;
    const Identity fuse = IdentityOf(st);
    const std::string devFolder = devFuse.parent_path().string() + "/";
    ForEachEntry(m_root / "proc", kMaxProcesses, [&](const fs::path& process) {
        if (!IsAllDigits(process.filename().string()))
            return;
        // A process that is gone is passed over; one that this one may
        // not look into is noted, as it may serve any FUSE mount.
        FuseServer server{process, {}, false, {}};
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

}  // namespace guard
