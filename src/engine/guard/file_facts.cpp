/*
 * Fills FileFacts from one statx call and reduces a stat or statx result to an Identity for
 * comparing nodes: a character or block device by kind and device number, with the file-system
 * field zero so any node of that device compares equal, anything else by file system and inode.
 */
#include "engine/guard/file_facts.h"

#include <fcntl.h>
#include <sys/sysmacros.h>

namespace guard {

bool Examine(int at, const char* path, int flags, FileFacts& out)
{
    struct statx sx {};
    // A call that succeeds but does not report the type still counts as a failure, so `out` is
    // never filled with an unknown mode.
    if (::statx(at, path, flags, STATX_TYPE | STATX_INO | STATX_MNT_ID, &sx) != 0 || !(sx.stx_mask & STATX_TYPE))
        return false;
    out.mode = sx.stx_mode;
    out.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    out.inode = sx.stx_ino;
    out.rdev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
    out.mountId = (sx.stx_mask & STATX_MNT_ID) ? std::to_string(sx.stx_mnt_id) : std::string();
    return true;
}

Identity IdentityOf(const struct stat& st)
{
    const mode_t kind = st.st_mode & S_IFMT;
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return Identity{kind, 0, static_cast<std::uint64_t>(st.st_rdev)};
    return Identity{kind, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

Identity IdentityOf(const struct statx& sx)
{
    const mode_t kind = sx.stx_mode & S_IFMT;
    if (S_ISCHR(sx.stx_mode) || S_ISBLK(sx.stx_mode))
        return Identity{kind, 0, static_cast<std::uint64_t>(makedev(sx.stx_rdev_major, sx.stx_rdev_minor))};
    return Identity{kind, static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor)), sx.stx_ino};
}

}  // namespace guard
