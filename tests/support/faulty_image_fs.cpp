// faulty_image_fs: a FUSE file system for tests that shows one read-only file,
// the bytes of an image, whose reads fail with EIO wherever they touch one of
// the given byte ranges, as a disk with bad sectors fails them, and, with
// --hold FILE, wait as long as FILE exists, as a disk that does not answer
// (with --hold-at, only the reads that touch one of those ranges wait).
//
//     faulty_image_fs IMAGE MOUNTPOINT NAME [--hold FILE [--hold-at START:LENGTH]...] [START:LENGTH]...
//
// The file is MOUNTPOINT/NAME. While a read waits, FILE.waiting exists. A
// read that waits ends with EINTR once the thread that asked for it is being
// killed, as a read of a block device through the page cache ends: the kernel
// holds a process whose FUSE read has been taken up until it is answered.
// Reads bypass the page cache (direct I/O), so every read reaches this
// program and a failed one is never served from a cache. Writes "ready" on
// standard output once mounted; unmounts and ends on SIGTERM or SIGINT, and
// when the process that started it ends. Used through support/faulty_image.h.
#include "fuse_server_main.h"

#include <fuse_lowlevel.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct Range {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
};

struct Image {
    int fd = -1;
    std::uint64_t size = 0;
    std::string path;  // "/NAME"
    std::vector<Range> bad;
    std::string hold;         // reads wait while this file exists
    std::vector<Range> held;  // only these, when any are given
};

Image g_image;

bool Touches(const std::vector<Range>& ranges, std::uint64_t offset, std::uint64_t size)
{
    for (const Range& r : ranges) {
        if (offset < r.start + r.length && r.start < offset + size)
            return true;
    }
    return false;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info*)
{
    std::memset(st, 0, sizeof *st);
    if (std::strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0555;
        st->st_nlink = 2;
        return 0;
    }
    if (path != g_image.path)
        return -ENOENT;
    st->st_mode = S_IFREG | 0444;
    st->st_nlink = 1;
    st->st_size = static_cast<off_t>(g_image.size);
    return 0;
}

int ReadDir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags)
{
    if (std::strcmp(path, "/") != 0)
        return -ENOENT;
    fill(buf, ".", nullptr, 0, fuse_fill_dir_flags(0));
    fill(buf, "..", nullptr, 0, fuse_fill_dir_flags(0));
    fill(buf, g_image.path.c_str() + 1, nullptr, 0, fuse_fill_dir_flags(0));
    return 0;
}

int Open(const char* path, fuse_file_info* fi)
{
    if (path != g_image.path)
        return -ENOENT;
    if ((fi->flags & O_ACCMODE) != O_RDONLY)
        return -EROFS;
    fi->direct_io = 1;
    return 0;
}

// Whether thread `tid` is being killed (SIGKILL pending: its process ends),
// or is gone. 0: a reader in another PID namespace, which cannot be looked at.
bool BeingKilled(pid_t tid)
{
    if (tid <= 0)
        return false;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(tid));
    FILE* status = std::fopen(path, "re");
    if (!status)
        return true;
    bool killed = false;
    char line[256];
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "SigPnd:", 7) == 0)
            killed = (std::strtoull(line + 7, nullptr, 16) >> (SIGKILL - 1)) & 1;
    std::fclose(status);
    return killed;
}

// A test ends the wait by removing the file; the server's own end (SIGTERM,
// also when its test has ended and left the file behind) ends it too. False
// when the reader is being killed instead.
bool WaitWhileHeld(std::uint64_t offset, std::uint64_t size)
{
    if (g_image.hold.empty() || ::access(g_image.hold.c_str(), F_OK) != 0)
        return true;
    if (!g_image.held.empty() && !Touches(g_image.held, offset, size))
        return true;
    const std::string waiting = g_image.hold + ".waiting";
    ::close(::open(waiting.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    const fuse_context* context = fuse_get_context();
    fuse_session* session = fuse_get_session(context->fuse);
    const timespec pause{0, 2 * 1000 * 1000};
    bool answered = true;
    while (::access(g_image.hold.c_str(), F_OK) == 0 && !fuse_session_exited(session)) {
        if (BeingKilled(context->pid)) {
            answered = false;
            break;
        }
        ::nanosleep(&pause, nullptr);
    }
    ::unlink(waiting.c_str());
    return answered;
}

int Read(const char*, char* buf, size_t size, off_t offset, fuse_file_info*)
{
    if (!WaitWhileHeld(static_cast<std::uint64_t>(offset), size))
        return -EINTR;
    const auto at = static_cast<std::uint64_t>(offset);
    if (at >= g_image.size)
        return 0;
    size = static_cast<size_t>(std::min<std::uint64_t>(size, g_image.size - at));
    if (Touches(g_image.bad, at, size))
        return -EIO;
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(g_image.fd, buf + done, size - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -errno;
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int>(done);
}

bool ParseRange(const char* text, Range& out)
{
    char* end = nullptr;
    errno = 0;
    out.start = std::strtoull(text, &end, 10);
    if (errno || end == text || *end != ':')
        return false;
    const char* length = end + 1;
    out.length = std::strtoull(length, &end, 10);
    return !errno && end != length && *end == '\0' && out.length <= UINT64_MAX - out.start;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s IMAGE MOUNTPOINT NAME [--hold FILE [--hold-at START:LENGTH]...] [START:LENGTH]...\n",
                     argv[0]);
        return 2;
    }
    // Ends with the test that started it, so no mount outlives the test run.
    if (!EndWithParent())
        return 1;
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--hold") == 0 && i + 1 < argc) {
            g_image.hold = argv[++i];
            continue;
        }
        const bool held = std::strcmp(argv[i], "--hold-at") == 0 && i + 1 < argc;
        if (held)
            ++i;
        Range r;
        if (!ParseRange(argv[i], r)) {
            std::fprintf(stderr, "%s: bad range %s\n", argv[0], argv[i]);
            return 2;
        }
        (held ? g_image.held : g_image.bad).push_back(r);
    }
    g_image.path = std::string("/") + argv[3];
    if (g_image.path.size() < 2 || g_image.path.find('/', 1) != std::string::npos) {
        std::fprintf(stderr, "%s: NAME must be a plain file name\n", argv[0]);
        return 2;
    }
    g_image.fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (g_image.fd < 0 || ::fstat(g_image.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "%s: %s: cannot be read as an image\n", argv[0], argv[1]);
        return 1;
    }
    g_image.size = static_cast<std::uint64_t>(st.st_size);

    fuse_operations ops{};
    ops.getattr = GetAttr;
    ops.readdir = ReadDir;
    ops.open = Open;
    ops.read = Read;
    // Ends on a signal, which is how it is meant to end.
    const int status = ServeFuse(argv[0], argv[2], ops, "ro,fsname=faulty_image");
    ::close(g_image.fd);
    return status;
}
