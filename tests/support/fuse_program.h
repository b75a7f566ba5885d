// One of the tests' own FUSE file systems (faulty_image_fs,
// faulty_destination_fs) run for the length of a test: started with its
// arguments, mounted once it says "ready", and ended (SIGTERM, then unmounted
// if it could not) by the destructor. Ok() is false, with the reason, where
// the machine cannot mount it (no /dev/fuse, not allowed to mount). The
// program also ends, and unmounts, when the thread that made the object
// ends: keep it on the test's thread.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/fixtures.h"

extern char** environ;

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
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            m_reason = "no pipe";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // "ready" once mounted; the end of the pipe when it could not mount.
        std::string said;
        pollfd p{out[0], POLLIN, 0};
        char buffer[64];
        while (m_pid > 0 && said.find('\n') == std::string::npos && ::poll(&p, 1, 60000) > 0) {
            ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            said.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(out[0]);
        if (said == "ready\n")
            m_bMounted = true;
        else
            m_reason = args[0] + " could not mount on " + point;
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
