// Mounts, loop devices and a mount namespace made for the length of a test,
// each undone in the reverse order it was made, however the test ends.
// A mount counts when something is mounted on its point (a FUSE program may
// end well having mounted nothing), not by the program's exit status. Ok() is
// false, with the reason, from the first step that failed on.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/fuse_program.h"
#include "support/loop_device.h"
#include "support/spawn_first_line.h"

class MountStack {
public:
    MountStack() = default;
    ~MountStack()
    {
        for (auto it = m_undo.rbegin(); it != m_undo.rend(); ++it)
            (*it)();
    }
    MountStack(const MountStack&) = delete;
    MountStack& operator=(const MountStack&) = delete;

    bool Ok() const { return m_reason.empty(); }
    const std::string& Reason() const { return m_reason; }

    // Runs a shell command that makes something nothing need undo.
    bool Run(const std::string& command)
    {
        if (!Ok())
            return false;
        if (std::system(Quiet(command).c_str()) != 0)
            m_reason = "could not run: " + command;
        return Ok();
    }

    // Mounts by `command` (which names `point`, made here) and checks that
    // something is mounted there.
    bool Mount(const std::string& command, const std::string& point)
    {
        if (!Ok())
            return false;
        std::error_code ec;
        std::filesystem::create_directories(point, ec);
        (void)std::system(Quiet(command).c_str());
        if (!IsMountPoint(point)) {
            m_reason = "nothing was mounted by: " + command;
            return false;
        }
        m_undo.push_back([point] {
            if (std::system(("umount '" + point + "' >/dev/null 2>&1").c_str()) != 0)
                (void)std::system(("umount -l '" + point + "' >/dev/null 2>&1").c_str());
        });
        return true;
    }

    // One of the tests' own FUSE programs (`args`, the program first), which
    // mounts on `point`, ended at its turn.
    bool Serve(std::vector<std::string> args, const std::string& point)
    {
        if (!Ok())
            return false;
        std::error_code ec;
        std::filesystem::create_directories(point, ec);
        auto program = std::make_shared<FuseProgram>(std::move(args), point);
        if (!program->Ok()) {
            m_reason = program->Reason();
            return false;
        }
        m_undo.push_back([program]() mutable { program.reset(); });
        return true;
    }

    // A loop device made by `losetup OPTIONS -f --show FILE`, detached at
    // the end; empty when none could be had.
    std::string Loop(const std::string& options, const std::string& file)
    {
        if (!Ok())
            return std::string();
        const std::string device = AttachLoopDevice(options, file, m_reason);
        if (!device.empty())
            m_undo.push_back([device] { DetachLoopDevice(device); });
        return device;
    }

    // Mounts by `command` in a mount namespace of its own (unshare -m), where
    // no other process sees it; the folder that namespace's root is reached
    // through (/proc/PID/root), or empty.
    std::string MountInNamespace(const std::string& command, const std::string& point)
    {
        if (!Ok())
            return std::string();
        std::error_code ec;
        std::filesystem::create_directories(point, ec);
        // The shell says its number once mounted, and unmounts when its input ends.
        const std::string script = command + " >/dev/null 2>&1 || exit 1; echo $$; read x; umount '" + point +
                                   "' || umount -l '" + point + "'";
        int in[2];
        if (::pipe2(in, O_CLOEXEC) != 0) {
            m_reason = "no pipe";
            return std::string();
        }
        std::string said;
        const pid_t pid =
            SpawnForFirstLine({"unshare", "-m", "--propagation", "private", "sh", "-c", script}, said, in[0]);
        ::close(in[0]);
        const int stdinOfShell = in[1];
        m_undo.push_back([pid, stdinOfShell] {
            ::close(stdinOfShell);
            int status = 0;
            while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        });
        const std::string root = said.empty() ? std::string() : "/proc/" + said.substr(0, said.find('\n')) + "/root";
        if (root.empty() || !IsMountPoint(root + point)) {
            m_reason = "nothing was mounted in a namespace of its own by: " + command;
            return std::string();
        }
        return root;
    }

    // `command` run saying nothing.
    static std::string Quiet(const std::string& command) { return "(" + command + ") >/dev/null 2>&1"; }

    // By the mount the kernel gives each side, so a bind of a folder of the
    // same file system counts too; by device where it does not say.
    static bool IsMountPoint(const std::string& point)
    {
        struct statx at {}, above {};
        if (::statx(AT_FDCWD, point.c_str(), 0, STATX_MNT_ID, &at) == 0 &&
            ::statx(AT_FDCWD, (point + "/..").c_str(), 0, STATX_MNT_ID, &above) == 0 &&
            (at.stx_mask & above.stx_mask & STATX_MNT_ID))
            return at.stx_mnt_id != above.stx_mnt_id;
        return ::IsMountPoint(point, false);
    }

private:
    std::vector<std::function<void()>> m_undo;
    std::string m_reason;
};
