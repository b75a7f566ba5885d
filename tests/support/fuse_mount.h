// An existing image or device mounted through a FUSE file system (fusefat,
// ntfs-3g) for the length of a test, unmounted at its end on every path.
// Where the mount fails, the test fails, unless the machine has no FUSE at
// all (no /dev/fuse): REQUIRE_FUSE_MOUNT then skips it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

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

#define REQUIRE_FUSE_MOUNT(mount)                                                  \
    do {                                                                           \
        if (!(mount).Ok()) {                                                       \
            if (!std::filesystem::exists("/dev/fuse"))                             \
                GTEST_SKIP() << "no /dev/fuse: this machine cannot mount FUSE"; \
            FAIL() << (mount).Reason();                                            \
        }                                                                          \
    } while (0)
