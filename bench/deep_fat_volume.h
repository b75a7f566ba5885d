// A FAT32 volume of folders nested `levels` deep, for the deep restore
// benchmark: mkfs.fat formats the image (512-byte clusters), then the folders
// are written straight into it, since no tool takes paths that long.
//
//   ::/D0000001/D0000002/.../D<levels>, each folder one cluster; in folder N
//   the deleted F<N>.TXT (listed as _<N>.TXT, N with seven digits), 14 bytes
//   "level NNNNNNN\n" in one free cluster.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace deep_fat {

inline void Put16(std::uint8_t* p, unsigned v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
inline void Put32(std::uint8_t* p, std::uint32_t v)
{
    Put16(p, v & 0xFFFF);
    Put16(p + 2, v >> 16);
}
inline unsigned Get16(const std::uint8_t* p) { return unsigned(p[0]) | unsigned(p[1]) << 8; }
inline std::uint32_t Get32(const std::uint8_t* p) { return Get16(p) | std::uint32_t(Get16(p + 2)) << 16; }

// One 32-byte directory entry; `name` is the 11-byte 8.3 name.
inline void Entry(std::uint8_t* slot, const char* name, std::uint8_t attr, std::uint32_t cluster, std::uint32_t size)
{
    std::memcpy(slot, name, 11);
    slot[11] = attr;
    const unsigned date = (2021 - 1980) << 9 | 3 << 5 | 4;  // 2021-03-04 05:06:06
    const unsigned time = 5 << 11 | 6 << 5 | 3;
    Put16(slot + 14, time);
    Put16(slot + 16, date);
    Put16(slot + 18, date);
    Put16(slot + 20, cluster >> 16);
    Put16(slot + 22, time);
    Put16(slot + 24, date);
    Put16(slot + 26, cluster & 0xFFFF);
    Put32(slot + 28, size);
}

inline std::string Name83(char first, int n, const char* ext)
{
    char name[16];
    std::snprintf(name, sizeof name, "%c%07d%-3s", first, n, ext);
    return name;
}

// Builds the volume at `path`; false with `error` set when that failed.
inline bool Build(const std::string& path, int levels, std::string& error)
{
    const std::uint64_t clusters = std::max<std::uint64_t>(70000, 2 * std::uint64_t(levels) + 1000);
    const std::uint64_t bytes = ((clusters + 2 * (clusters / 128 + 1) + 64) * 512 + (1 << 20) - 1) & ~((1ull << 20) - 1);
    ::unlink(path.c_str());
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::ftruncate(fd, off_t(bytes)) != 0) {
        error = "cannot make " + path;
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    ::close(fd);
    const std::string mkfs = "PATH=\"$PATH:/usr/sbin:/sbin\" mkfs.fat -F 32 -s 1 -S 512 --invariant '" + path +
                             "' >/dev/null 2>&1";
    if (std::system(mkfs.c_str()) != 0) {
        error = "mkfs.fat failed";
        return false;
    }
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    std::uint8_t boot[512];
    if (fd < 0 || ::pread(fd, boot, sizeof boot, 0) != ssize_t(sizeof boot)) {
        error = "cannot read the boot sector";
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    const std::uint64_t sector = Get16(boot + 11);
    const std::uint64_t reserved = Get16(boot + 14);
    const unsigned fats = boot[16];
    const std::uint64_t fatSectors = Get32(boot + 36);
    const std::uint32_t root = Get32(boot + 44);
    const std::uint64_t fsInfo = Get16(boot + 48);
    const std::uint64_t dataStart = (reserved + fats * fatSectors) * sector;
    const std::uint32_t first = root + 1;
    const std::uint32_t last = first + 2 * std::uint32_t(levels);  // one past the last cluster used
    if (sector != 512 || boot[13] != 1 || last + 1 > fatSectors * sector / 4) {
        error = "mkfs.fat made an unexpected layout";
        ::close(fd);
        return false;
    }
    auto at = [&](std::uint32_t cluster) { return dataStart + std::uint64_t(cluster - 2) * sector; };

    // Level n's folder is cluster first + 2(n-1), its deleted file's data the cluster after it.
    auto folderOf = [&](int n) { return n == 0 ? root : first + 2 * std::uint32_t(n - 1); };
    std::vector<std::uint8_t> rootDir(sector);
    bool ok = ::pread(fd, rootDir.data(), sector, off_t(at(root))) == ssize_t(sector);
    std::uint8_t* slot = rootDir.data();
    while (slot < rootDir.data() + sector && slot[0] != 0)
        slot += 32;
    if (slot == rootDir.data() + sector) {
        ::close(fd);
        error = "no room in the root folder";
        return false;
    }
    Entry(slot, Name83('D', 1, "").c_str(), 0x10, folderOf(1), 0);
    ok = ok && ::pwrite(fd, rootDir.data(), sector, off_t(at(root))) == ssize_t(sector);

    std::vector<std::uint8_t> area(std::size_t(last - first) * sector, 0);
    for (int n = 1; n <= levels; ++n) {
        std::uint8_t* dir = &area[std::size_t(folderOf(n) - first) * sector];
        Entry(dir, ".          ", 0x10, folderOf(n), 0);
        Entry(dir + 32, "..         ", 0x10, n == 1 ? 0 : folderOf(n - 1), 0);
        char text[32];
        const int length = std::snprintf(text, sizeof text, "level %07d\n", n);
        Entry(dir + 64, Name83('F', n, "TXT").c_str(), 0x20, folderOf(n) + 1, std::uint32_t(length));
        dir[64] = 0xE5;
        if (n < levels)
            Entry(dir + 96, Name83('D', n + 1, "").c_str(), 0x10, folderOf(n + 1), 0);
        std::memcpy(dir + sector, text, std::size_t(length));
    }
    ok = ok && ::pwrite(fd, area.data(), area.size(), off_t(at(first))) == ssize_t(area.size());

    // The folders' clusters end their chains; the files' clusters stay free.
    std::vector<std::uint8_t> fat(std::size_t(last) * 4);
    for (unsigned copy = 0; ok && copy < fats; ++copy) {
        const off_t where = off_t((reserved + copy * fatSectors) * sector);
        ok = ::pread(fd, fat.data(), fat.size(), where) == ssize_t(fat.size());
        for (int n = 1; n <= levels; ++n)
            Put32(&fat[std::size_t(folderOf(n)) * 4], 0x0FFFFFFF);
        ok = ok && ::pwrite(fd, fat.data(), fat.size(), where) == ssize_t(fat.size());
    }
    // Free count and next free cluster unknown.
    std::uint8_t info[8];
    Put32(info, 0xFFFFFFFF);
    Put32(info + 4, 0xFFFFFFFF);
    ok = ok && ::pwrite(fd, info, sizeof info, off_t(fsInfo * sector + 488)) == ssize_t(sizeof info);
    ok = ::close(fd) == 0 && ok;
    if (!ok)
        error = "cannot write " + path;
    return ok;
}

}  // namespace deep_fat
