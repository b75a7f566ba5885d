// One of the tests' own FUSE file systems (faulty_image_fs,
// faulty_destination_fs) run for the length of a test: started with its
// arguments, mounted once it says "ready", and ended (SIGTERM, then unmounted
// if it could not) by the destructor. Ok() is false, with the reason, where
// the machine cannot mount it (no /dev/fuse, not allowed to mount). The
// program also ends, and unmounts, when the thread that made the object
// ends: keep it on the test's thread.
#pragma once

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/spawn_first_line.h"

class FuseProgram {
public:
    // Runs `args` (the program first), which mount on `point` (made here).
    FuseProgram(std::vector<std::string> args, const std::string& point) : m_point(point)
    {
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            m_reason = args[0] + " cannot mount: /dev/fuse: " + std::strerror(errno);
            return;
        }
        ::mkdir(m_point.c_str(), 0700);
        const std::string program = args[0];
        // "ready" once mounted; the end of its output when it could not mount.
        std::string said;
        m_pid = SpawnForFirstLine(std::move(args), said);
        if (said == "ready\n")
            m_bMounted = true;
        else
            m_reason = program + " could not mount on " + point;
    }
    ~FuseProgram()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        // Left behind only when the program ended before it could unmount.
        if (m_bMounted && IsMountPoint(m_point, true))
            ::umount2(m_point.c_str(), MNT_DETACH);
    }
    FuseProgram(const FuseProgram&) = delete;
    FuseProgram& operator=(const FuseProgram&) = delete;

    bool Ok() const { return m_bMounted; }
    const std::string& Reason() const { return m_reason; }

private:
    std::string m_point;
    std::string m_reason;
    pid_t m_pid = -1;
    bool m_bMounted = false;
};

// Skips the test with the reason where this process cannot mount `mount` (a
// FuseProgram or an object holding one; not root, no /dev/fuse), and fails
// it where it should have been mounted.
#define REQUIRE_MOUNTED(mount) REQUIRE_MOUNT_FACILITY((mount).Ok(), (mount).Reason(), "/dev/fuse")
