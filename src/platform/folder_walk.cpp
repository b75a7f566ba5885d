#include "platform/folder_walk.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

int Walk(const std::string& path, bool make, const MayMakeIn& mayMakeIn = {}, bool* refused = nullptr)
{
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    int fd = OpenLevel(AT_FDCWD, path[0] == '/' ? "/" : ".", true);
    // Levels below `fd` that a making walk would have made (walked in thought only).
    std::size_t unmade = 0;
    std::size_t pos = 0;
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
            if (errno == ENOENT)
                unmade = 1;
            else
                break;  // the walk stops here, and so would the restore's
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
