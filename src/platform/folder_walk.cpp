#include "platform/folder_walk.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Symlinks followed in one walk at most, as the kernel's own limit.
constexpr int kMaxLinks = 40;

int OpenLevel(int at, const char* name, bool folder)
{
    int fd;
    do {
        fd = ::openat(at, name, O_PATH | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void CloseKeepingErrno(int fd)
{
    const int err = errno;
    ::close(fd);
    errno = err;
}

// The target of the symlink `name` in the folder `at`; false when it is none.
bool ReadLink(int at, const std::string& name, std::string& target)
{
    char buffer[4096];
    const ssize_t n = ::readlinkat(at, name.c_str(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer)
        return false;
    target.assign(buffer, static_cast<std::size_t>(n));
    return true;
}

int Walk(std::string path, bool make, const MayMakeIn& mayMakeIn = {}, bool* refused = nullptr)
{
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    int fd = OpenLevel(AT_FDCWD, path[0] == '/' ? "/" : ".", true);
    // Levels below `fd` that a making walk would have made (walked in thought only).
    std::size_t unmade = 0;
    std::size_t pos = 0;
    int links = 0;
    while (fd >= 0 && pos < path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string::npos)
            end = path.size();
        const std::string level = path.substr(pos, end - pos);
        pos = end + 1;
        if (level.empty() || level == ".")
            continue;
        if (unmade > 0) {
            unmade = level == ".." ? unmade - 1 : unmade + 1;
            continue;
        }
        const bool last = pos >= path.size();
        int next = OpenLevel(fd, level.c_str(), make || !last);
        if (next < 0 && errno == ENOENT && make && level != "..") {
            if (mayMakeIn && !mayMakeIn(fd)) {
                if (refused)
                    *refused = true;
                CloseKeepingErrno(fd);
                errno = EPERM;
                return -1;
            }
            if (::mkdirat(fd, level.c_str(), 0755) == 0 || errno == EEXIST)
                next = OpenLevel(fd, level.c_str(), true);
        }
        if (next < 0 && !make) {
            if (errno != ENOENT)
                break;  // the walk stops here, and so would the restore's
            // A file opened with O_CREAT at a dangling symlink is made where
            // the link points: the walk goes on there.
            std::string target;
            if (last && links < kMaxLinks && ReadLink(fd, level, target)) {
                ++links;
                path = std::move(target);
                pos = 0;
                if (path[0] == '/') {
                    CloseKeepingErrno(fd);
                    fd = OpenLevel(AT_FDCWD, "/", true);
                }
                continue;
            }
            unmade = 1;
            continue;
        }
        CloseKeepingErrno(fd);
        fd = next;
    }
    return fd;
}

}  // namespace

int MakeFolderPath(const std::string& path, const MayMakeIn& mayMakeIn, bool* refused)
{
    if (refused)
        *refused = false;
    return Walk(path, true, mayMakeIn, refused);
}

int OpenNearestLevel(const std::string& path)
{
    return Walk(path, false);
}
