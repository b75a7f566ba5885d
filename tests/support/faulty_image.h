// An image with bad sectors: the image shown through a small FUSE file system
// (faulty_image_fs) whose reads fail with EIO wherever they touch one of the
// given byte ranges, for the length of a test. File() is the path to read.
// With a hold file, every read waits while that file exists (a disk that
// does not answer); HoldWaiting() tells whether a read waits now.
// Mounted on a fresh scratch folder, and unmounted again by the destructor;
// Ok() is false, with the reason, where the machine cannot mount it (no
// /dev/fuse, not allowed to mount). The program also ends, and unmounts,
// when the thread that made the object ends: keep it on the test's thread.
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
#include <cstdint>
#include <string>
#include <vector>

#include "support/fixtures.h"

extern char** environ;

class FaultyImage {
public:
    struct Range {
        std::uint64_t start = 0;
        std::uint64_t length = 0;
    };

    // `scratch` names the scratch folder mounted on (one per test at a time).
    FaultyImage(const std::string& image, const std::vector<Range>& bad, const std::string& scratch = "faulty_image",
                const std::string& holdFile = "")
        : m_point(ScratchDir(scratch) + "/mnt"), m_file(m_point + "/disk.img"), m_hold(holdFile)
    {
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            m_reason = "FUSE is not available (/dev/fuse)";
            return;
        }
        ::mkdir(m_point.c_str(), 0700);
        std::vector<std::string> args = {FENNOWAY_FAULTY_IMAGE_FS, image, m_point, "disk.img"};
        if (!m_hold.empty()) {
            args.push_back("--hold");
            args.push_back(m_hold);
        }
        for (const Range& r : bad)
            args.push_back(std::to_string(r.start) + ":" + std::to_string(r.length));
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
            m_reason = "faulty_image_fs could not mount " + image + " here";
    }
    ~FaultyImage()
    {
        if (!m_hold.empty())
            ::unlink(m_hold.c_str());  // a read that waits ends
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        // Left behind only when the program ended before it could unmount.
        if (m_bMounted && IsMountPoint())
            ::umount2(m_point.c_str(), MNT_DETACH);
    }
    FaultyImage(const FaultyImage&) = delete;
    FaultyImage& operator=(const FaultyImage&) = delete;

    bool Ok() const { return m_bMounted; }
    bool HoldWaiting() const { return !m_hold.empty() && ::access((m_hold + ".waiting").c_str(), F_OK) == 0; }
    const std::string& Reason() const { return m_reason; }
    const std::string& File() const { return m_file; }

private:
    bool IsMountPoint() const
    {
        struct stat point {}, parent {};
        return ::stat(m_point.c_str(), &point) != 0 || ::stat((m_point + "/..").c_str(), &parent) != 0 ||
               point.st_dev != parent.st_dev;
    }

    std::string m_point;
    std::string m_file;
    std::string m_hold;
    std::string m_reason;
    pid_t m_pid = -1;
    bool m_bMounted = false;
};

// Skips the test (fails it under CI) when `image` could not be mounted.
#define REQUIRE_MOUNTED(image)                                                                  \
    do {                                                                                        \
        if (!(image).Ok()) {                                                                    \
            if (RunningInCI())                                                                  \
                FAIL() << (image).Reason();                                                     \
            else                                                                                \
                GTEST_SKIP() << (image).Reason();                                               \
        }                                                                                       \
    } while (0)
