// An existing image or device mounted through a FUSE file system (fusefat,
// ntfs-3g) for the length of a test, unmounted at its end on every path.
// The mount is taken as made only when the mount point shows another file
// system: a FUSE program may end with status 0 having mounted nothing
// (fusefat as a user who may not mount). Where the mount was not made,
// REQUIRE_FUSE_MOUNT skips the test with the reason when this process cannot
// mount (not root, no /dev/fuse) and fails it otherwise.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/guard/file_facts.h"
#include "support/fixtures.h"

// Whether a process other than this one holds open the file or device node
// with these numbers. Their files are looked at as the destination guard
// looks at them, without asking their file systems (a busy FUSE server, a
// network file system).
inline bool AnotherProcessHolds(dev_t device, ino_t inode)
{
    const std::string self = std::to_string(::getpid());
    std::error_code ec;
    for (const auto& process : std::filesystem::directory_iterator("/proc", ec)) {
        if (process.path().filename() == self)
            continue;
        std::error_code fdError;
        for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", fdError)) {
            guard::FileFacts facts;
            if (guard::Examine(AT_FDCWD, fd.path().c_str(), AT_STATX_DONT_SYNC, facts) && facts.device == device &&
                facts.inode == inode)
                return true;
        }
    }
    return false;
}

class FuseMount {
public:
    // Runs `program` (with its options) on `source` and `point`.
    FuseMount(const std::string& program, const std::string& source, const std::string& point) : m_point(point)
    {
        struct stat st {};
        if (::stat(source.c_str(), &st) == 0) {
            m_sourceDevice = st.st_dev;
            m_sourceInode = st.st_ino;
        }
        std::filesystem::create_directories(point);
        const std::string command = program + " '" + source + "' '" + point + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) {
            m_reason = "could not mount: " + command;
            return;
        }
        if (!IsMountPoint(point, false)) {
            m_reason = "ended well but mounted nothing: " + command;
            return;
        }
        m_bMounted = true;
    }
    ~FuseMount()
    {
        if (!m_bMounted)
            return;
        // A server still busy with a file is detached all the same.
        if (std::system(("umount '" + m_point + "' >/dev/null 2>&1").c_str()) != 0)
            (void)std::system(("umount -l '" + m_point + "' >/dev/null 2>&1").c_str());
        // The server writes its last (fusefat the FAT's clean mark) as it
        // ends, after the unmount has returned: the source is as the mount
        // left it once no other process holds it.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (m_sourceInode != 0 && AnotherProcessHolds(m_sourceDevice, m_sourceInode) &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    FuseMount(const FuseMount&) = delete;
    FuseMount& operator=(const FuseMount&) = delete;

    bool Ok() const { return m_bMounted; }
    const std::string& Reason() const { return m_reason; }

private:
    std::string m_point;
    std::string m_reason;
    dev_t m_sourceDevice = 0;
    ino_t m_sourceInode = 0;
    bool m_bMounted = false;
};

// For FuseMount and the helpers built on it (NtfsMount, FuseDestination).
#define REQUIRE_FUSE_MOUNT(mount) REQUIRE_MOUNT_FACILITY((mount).Ok(), (mount).Reason(), "/dev/fuse")
