// mapped_image_fs: a FUSE file system for tests whose store is an image it
// reaches only through a shared memory map, as a server may that maps its
// image and closes the descriptor:
//
//     mapped_image_fs MOUNTPOINT IMAGE [--keep-descriptor] [--hold N FOLDER]
//
// Files and folders made in it are kept in memory, and every byte written to
// a file is also written into the mapped image, one after the other from its
// start (wrapping at its end): what is written there lands in the image.
// --keep-descriptor keeps the image's descriptor open too; --hold first opens
// N files FOLDER/held-I and keeps them open (more storage than the guard
// follows). Writes "ready" on standard output once mounted; unmounts and ends
// on SIGTERM or SIGINT, and when the process that started it ends.
#include "fuse_server_main.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

struct Store {
    std::uint8_t* image = nullptr;
    std::size_t size = 0;
    std::size_t cursor = 0;  // where the next written byte lands in the image
    std::set<std::string> folders{"/"};
    std::map<std::string, std::string> files;
};

Store g_store;

std::string Parent(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

int GetAttr(const char* path, struct stat* st, fuse_file_info*)
{
    std::memset(st, 0, sizeof *st);
    if (g_store.folders.contains(path)) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    auto file = g_store.files.find(path);
    if (file == g_store.files.end())
        return -ENOENT;
    st->st_mode = S_IFREG | 0644;
    st->st_nlink = 1;
    st->st_size = static_cast<off_t>(file->second.size());
    return 0;
}

int ReadDir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags)
{
    if (!g_store.folders.contains(path))
        return -ENOENT;
    fill(buf, ".", nullptr, 0, fuse_fill_dir_flags{});
    fill(buf, "..", nullptr, 0, fuse_fill_dir_flags{});
    const std::string folder = path;
    auto list = [&](const std::string& entry) {
        if (entry != "/" && Parent(entry) == folder)
            fill(buf, entry.substr(entry.rfind('/') + 1).c_str(), nullptr, 0, fuse_fill_dir_flags{});
    };
    for (const std::string& f : g_store.folders)
        list(f);
    for (const auto& [name, data] : g_store.files)
        list(name);
    return 0;
}

bool Taken(const char* path) { return g_store.folders.contains(path) || g_store.files.contains(path); }

int MakeDir(const char* path, mode_t)
{
    if (Taken(path))
        return -EEXIST;
    if (!g_store.folders.contains(Parent(path)))
        return -ENOENT;
    g_store.folders.insert(path);
    return 0;
}

int Create(const char* path, mode_t, fuse_file_info*)
{
    if (Taken(path))
        return -EEXIST;
    if (!g_store.folders.contains(Parent(path)))
        return -ENOENT;
    g_store.files[path];
    return 0;
}

int Open(const char* path, fuse_file_info*) { return g_store.files.contains(path) ? 0 : -ENOENT; }

int Read(const char* path, char* buf, size_t size, off_t offset, fuse_file_info*)
{
    auto file = g_store.files.find(path);
    if (file == g_store.files.end())
        return -ENOENT;
    const std::string& data = file->second;
    if (static_cast<std::size_t>(offset) >= data.size())
        return 0;
    const std::size_t n = std::min(size, data.size() - static_cast<std::size_t>(offset));
    std::memcpy(buf, data.data() + offset, n);
    return static_cast<int>(n);
}

int Write(const char* path, const char* buf, size_t size, off_t offset, fuse_file_info*)
{
    auto file = g_store.files.find(path);
    if (file == g_store.files.end())
        return -ENOENT;
    std::string& data = file->second;
    if (data.size() < static_cast<std::size_t>(offset) + size)
        data.resize(static_cast<std::size_t>(offset) + size);
    std::memcpy(data.data() + offset, buf, size);
    for (std::size_t i = 0; i < size; ++i) {
        g_store.image[g_store.cursor] = static_cast<std::uint8_t>(buf[i]);
        g_store.cursor = (g_store.cursor + 1) % g_store.size;
    }
    return static_cast<int>(size);
}

int Truncate(const char* path, off_t size, fuse_file_info*)
{
    auto file = g_store.files.find(path);
    if (file == g_store.files.end())
        return -ENOENT;
    file->second.resize(static_cast<std::size_t>(size));
    return 0;
}

int Unlink(const char* path) { return g_store.files.erase(path) ? 0 : -ENOENT; }

int RemoveDir(const char* path)
{
    const std::string prefix = std::string(path) + "/";
    for (const std::string& f : g_store.folders) {
        if (f.starts_with(prefix))
            return -ENOTEMPTY;
    }
    for (const auto& [name, data] : g_store.files) {
        if (name.starts_with(prefix))
            return -ENOTEMPTY;
    }
    return g_store.folders.erase(path) ? 0 : -ENOENT;
}

int Accept(const char*, mode_t, fuse_file_info*) { return 0; }
int AcceptTimes(const char*, const struct timespec*, fuse_file_info*) { return 0; }
int AcceptOwner(const char*, uid_t, gid_t, fuse_file_info*) { return 0; }

}  // namespace

int main(int argc, char** argv)
{
    bool keepDescriptor = false;
    long hold = 0;
    const char* holdFolder = nullptr;
    int i = 3;
    for (; i < argc; ++i) {
        if (std::strcmp(argv[i], "--keep-descriptor") == 0) {
            keepDescriptor = true;
        } else if (std::strcmp(argv[i], "--hold") == 0 && i + 2 < argc) {
            hold = std::strtol(argv[i + 1], nullptr, 10);
            holdFolder = argv[i + 2];
            i += 2;
        } else {
            break;
        }
    }
    if (argc < 3 || i != argc || hold < 0 || hold > 4096) {
        std::fprintf(stderr, "usage: %s MOUNTPOINT IMAGE [--keep-descriptor] [--hold N FOLDER]\n", argv[0]);
        return 2;
    }
    // Ends with the test that started it, so no mount outlives the test run.
    if (!EndWithParent())
        return 1;
    for (long n = 0; n < hold; ++n) {
        const std::string held = std::string(holdFolder) + "/held-" + std::to_string(n);
        if (::open(held.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644) < 0) {
            std::fprintf(stderr, "%s: %s: %s\n", argv[0], held.c_str(), std::strerror(errno));
            return 1;
        }
    }
    const int fd = ::open(argv[2], O_RDWR | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size <= 0) {
        std::fprintf(stderr, "%s: %s: cannot be opened\n", argv[0], argv[2]);
        return 1;
    }
    void* map = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        std::fprintf(stderr, "%s: %s: cannot be mapped\n", argv[0], argv[2]);
        return 1;
    }
    if (!keepDescriptor)
        ::close(fd);
    g_store.image = static_cast<std::uint8_t*>(map);
    g_store.size = static_cast<std::size_t>(st.st_size);

    fuse_operations ops{};
    ops.getattr = GetAttr;
    ops.readdir = ReadDir;
    ops.mkdir = MakeDir;
    ops.create = Create;
    ops.open = Open;
    ops.read = Read;
    ops.write = Write;
    ops.truncate = Truncate;
    ops.unlink = Unlink;
    ops.rmdir = RemoveDir;
    ops.chmod = Accept;
    ops.utimens = AcceptTimes;
    ops.chown = AcceptOwner;
    const int status = ServeFuse(argv[0], argv[1], ops, "fsname=mapped_image");
    ::msync(map, g_store.size, MS_SYNC);
    return status;
}
