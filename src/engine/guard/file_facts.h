// What the destination guard learns of a file, a node or a folder of /proc:
// what statx says of it, who a node is, and a folder's entries, a bounded
// number of them, without a throw when one vanishes while it is read.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace guard {

// Processes looked at in /proc, at most.
constexpr std::size_t kMaxProcesses = std::size_t(1) << 17;

// What statx says of a file: its kind, device, inode, device number (of a
// node) and mount.
struct FileFacts {
    mode_t mode = 0;
    dev_t device = 0;
    std::uint64_t inode = 0;
    dev_t rdev = 0;
    std::string mountId;  // empty when the kernel does not say
};
// `flags` as statx takes them; false when it fails.
bool Examine(int at, const char* path, int flags, FileFacts& out);

// Who a node is: a device by its kind and number (the same device through any
// node), anything else by its file system and inode.
struct Identity {
    mode_t kind = 0;
    std::uint64_t a = 0, b = 0;
    bool operator==(const Identity&) const = default;
};
Identity IdentityOf(const struct stat& st);
Identity IdentityOf(const struct statx& sx);

// Calls `visit` with each entry of `folder`, at most `limit`; an entry that
// vanishes while it is read (a process ending under /proc) ends the walk,
// never a throw. Returns the error that ended it, if any.
template <class Visit>
std::error_code ForEachEntry(const std::filesystem::path& folder, std::size_t limit, Visit visit)
{
    std::error_code ec;
    std::size_t n = 0;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end && n < limit;
         it.increment(ec), ++n)
        visit(it->path());
    return ec;
}

}  // namespace guard
