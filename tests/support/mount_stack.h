// Mounts, loop devices and a mount namespace made for the length of a test,
// each undone in the reverse order it was made, however the test ends.
// A mount counts when something is mounted on its point (a FUSE program may
// end well having mounted nothing), not by the program's exit status. Ok() is
// false, with the reason, from the first step that failed on.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/fixtures.h"

extern char** environ;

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

    // A loop device made by `losetup OPTIONS -f --show FILE`, detached at
    // the end; empty when none could be had.
    std::string Loop(const std::string& options, const std::string& file)
    {
        if (!Ok())
            return std::string();
        std::string device;
        const std::string command = "losetup " + options + " -f --show '" + file + "' 2>/dev/null";
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char line[256] = {};
            if (fgets(line, sizeof line, pipe))
                device = line;
            if (pclose(pipe) != 0)
                device.clear();
        }
        while (!device.empty() && (device.back() == '\n' || device.back() == ' '))
            device.pop_back();
        if (device.empty()) {
            m_reason = "no loop device to be had: " + command;
            return device;
        }
        m_undo.push_back([device] { (void)std::system(("losetup -d '" + device + "' >/dev/null 2>&1").c_str()); });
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
        const std::string script = "PATH=\"$PATH:/usr/sbin:/sbin\"; " + command +
                                   " >/dev/null 2>&1 || exit 1; echo $$; read x; umount '" + point + "' || umount -l '" +
                                   point + "'";
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            m_reason = "no pipe";
            return std::string();
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const char* argv[] = {"unshare", "-m", "--propagation", "private", "sh", "-c", script.c_str(), nullptr};
        pid_t pid = -1;
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        std::string said;
        pollfd p{out[0], POLLIN, 0};
        char buffer[64];
        while (pid > 0 && said.find('\n') == std::string::npos && ::poll(&p, 1, 60000) > 0) {
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            said.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(out[0]);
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

    // `command` run with the system folders on its path, saying nothing.
    static std::string Quiet(const std::string& command)
    {
        return "PATH=\"$PATH:/usr/sbin:/sbin\"; (" + command + ") >/dev/null 2>&1";
    }

    static bool IsMountPoint(const std::string& point) { return ::IsMountPoint(point, false); }

private:
    std::vector<std::function<void()>> m_undo;
    std::string m_reason;
};
