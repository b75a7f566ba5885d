// An existing image or device mounted through a FUSE file system (fusefat,
// ntfs-3g) for the length of a test, unmounted at its end on every path.
// The mount is taken as made only when the mount point shows another file
// system: a FUSE program may end with status 0 having mounted nothing
// (fusefat as a user who may not mount). Where the mount was not made,
// REQUIRE_FUSE_MOUNT skips the test with the reason when this process cannot
// mount (not root, no /dev/fuse) and fails it otherwise.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/fixtures.h"

class FuseMount {
public:
    // Runs `program` (with its options) on `source` and `point`.
    FuseMount(const std::string& program, const std::string& source, const std::string& point) : m_point(point)
    {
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
        // A server still busy with a file is detached all the same.
        if (m_bMounted && std::system(("umount '" + m_point + "' >/dev/null 2>&1").c_str()) != 0)
            (void)std::system(("umount -l '" + m_point + "' >/dev/null 2>&1").c_str());
    }
    FuseMount(const FuseMount&) = delete;
    FuseMount& operator=(const FuseMount&) = delete;

    bool Ok() const { return m_bMounted; }
    const std::string& Reason() const { return m_reason; }

private:
    std::string m_point;
    std::string m_reason;
    bool m_bMounted = false;
};

// For FuseMount and the helpers built on it (NtfsMount, FuseDestination).
#define REQUIRE_FUSE_MOUNT(mount) REQUIRE_MOUNT_FACILITY((mount).Ok(), (mount).Reason(), "/dev/fuse")
