// faulty_destination_fs: a FUSE file system for tests that passes files and
// folders through to a backing folder, as a restore destination that fails
// in one chosen way:
//
//     faulty_destination_fs BACKING MOUNTPOINT MODE
//
//   write-eio:BYTES    a write reaching past BYTES of a file writes what lies
//                      before them and fails with EIO from there on
//   close-eio          every file's close fails with EIO (after its data is in)
//   create-eio         creating a file or a folder fails with EIO
//   readonly-after:N   once N files were created, creating files and folders
//                      fails with EROFS: the destination turned read-only
//                      during the restore
//
// Writes bypass the page cache (direct I/O), so each failure reaches the
// writer as it happens. Writes "ready" on standard output once mounted;
// unmounts and ends on SIGTERM or SIGINT, and when the process that started
// it ends. Used through support/faulty_destination.h.
#include "fuse_server_main.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

enum class Mode { kWriteEio, kCloseEio, kCreateEio, kReadOnlyAfter };

struct Destination {
    int backing = -1;
    Mode mode = Mode::kWriteEio;
    std::uint64_t number = 0;  // BYTES or N
    std::atomic<std::uint64_t> created{0};
};

Destination g_dest;

// The path below the backing folder ("." for the root).
std::string Below(const char* path)
{
    return path[1] == '\0' ? std::string(".") : std::string(path + 1);
}

bool ReadOnlyNow()
{
    return g_dest.mode == Mode::kReadOnlyAfter && g_dest.created.load() >= g_dest.number;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info*)
{
    return ::fstatat(g_dest.backing, Below(path).c_str(), st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

int ReadDir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags)
{
    const int fd = ::openat(g_dest.backing, Below(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return -errno;
    }
    while (dirent* entry = ::readdir(dir))
        fill(buf, entry->d_name, nullptr, 0, fuse_fill_dir_flags(0));
    ::closedir(dir);
    return 0;
}

int MakeDir(const char* path, mode_t mode)
{
    if (ReadOnlyNow())
        return -EROFS;
    if (g_dest.mode == Mode::kCreateEio)
        return -EIO;
    return ::mkdirat(g_dest.backing, Below(path).c_str(), mode) == 0 ? 0 : -errno;
}

int Create(const char* path, mode_t mode, fuse_file_info* fi)
{
    if (ReadOnlyNow())
        return -EROFS;
    if (g_dest.mode == Mode::kCreateEio)
        return -EIO;
    const int fd = ::openat(g_dest.backing, Below(path).c_str(), fi->flags | O_CLOEXEC, mode);
    if (fd < 0)
        return -errno;
    ++g_dest.created;
    fi->fh = static_cast<std::uint64_t>(fd);
    fi->direct_io = 1;
    return 0;
}

int Open(const char* path, fuse_file_info* fi)
{
    const int fd = ::openat(g_dest.backing, Below(path).c_str(), fi->flags | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    fi->fh = static_cast<std::uint64_t>(fd);
    fi->direct_io = 1;
    return 0;
}

int Read(const char*, char* buf, size_t size, off_t offset, fuse_file_info* fi)
{
    const ssize_t n = ::pread(static_cast<int>(fi->fh), buf, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int Write(const char*, const char* buf, size_t size, off_t offset, fuse_file_info* fi)
{
    if (g_dest.mode == Mode::kWriteEio) {
        const auto at = static_cast<std::uint64_t>(offset);
        if (at >= g_dest.number)
            return -EIO;
        size = static_cast<size_t>(std::min<std::uint64_t>(size, g_dest.number - at));
    }
    const ssize_t n = ::pwrite(static_cast<int>(fi->fh), buf, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int Flush(const char*, fuse_file_info*)
{
    return g_dest.mode == Mode::kCloseEio ? -EIO : 0;
}

int Release(const char*, fuse_file_info* fi)
{
    ::close(static_cast<int>(fi->fh));
    return 0;
}

int Unlink(const char* path)
{
    return ::unlinkat(g_dest.backing, Below(path).c_str(), 0) == 0 ? 0 : -errno;
}

int RemoveDir(const char* path)
{
    return ::unlinkat(g_dest.backing, Below(path).c_str(), AT_REMOVEDIR) == 0 ? 0 : -errno;
}

bool ParseMode(const std::string& text)
{
    auto number = [&](const std::string& prefix) {
        const std::string digits = text.substr(prefix.size());
        if (digits.empty() || digits.size() > 19 || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        g_dest.number = std::strtoull(digits.c_str(), nullptr, 10);
        return true;
    };
    if (text == "close-eio") {
        g_dest.mode = Mode::kCloseEio;
        return true;
    }
    if (text == "create-eio") {
        g_dest.mode = Mode::kCreateEio;
        return true;
    }
    if (text.rfind("write-eio:", 0) == 0) {
        g_dest.mode = Mode::kWriteEio;
        return number("write-eio:");
    }
    if (text.rfind("readonly-after:", 0) == 0) {
        g_dest.mode = Mode::kReadOnlyAfter;
        return number("readonly-after:");
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4 || !ParseMode(argv[3])) {
        std::fprintf(stderr, "usage: %s BACKING MOUNTPOINT write-eio:BYTES|close-eio|create-eio|readonly-after:N\n",
                     argv[0]);
        return 2;
    }
    // Ends with the test that started it, so no mount outlives the test run.
    if (!EndWithParent())
        return 1;
    g_dest.backing = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (g_dest.backing < 0) {
        std::fprintf(stderr, "%s: %s: not a folder\n", argv[0], argv[1]);
        return 1;
    }

    fuse_operations ops{};
    ops.getattr = GetAttr;
    ops.readdir = ReadDir;
    ops.mkdir = MakeDir;
    ops.create = Create;
    ops.open = Open;
    ops.read = Read;
    ops.write = Write;
    ops.flush = Flush;
    ops.release = Release;
    ops.unlink = Unlink;
    ops.rmdir = RemoveDir;
    // One request at a time: the count of files created is exact.
    const int status = ServeFuse(argv[0], argv[2], ops, "fsname=faulty_destination");
    ::close(g_dest.backing);
    return status;
}
