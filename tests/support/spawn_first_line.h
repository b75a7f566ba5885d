// Starts a program that says one line when it is ready (a FUSE program's
// "ready", a shell's process number) and reads that line.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

// Starts `args` (the program found on PATH) with its standard output into a
// pipe, and its standard input from `input` where given, and reads what it
// says up to its first line end, or until it closes its output or a minute
// passes, into `said`. The process id, or -1 where it could not be started.
inline pid_t SpawnForFirstLine(std::vector<std::string> args, std::string& said, int input = -1)
{
    said.clear();
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0)
        posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    pollfd p{out[0], POLLIN, 0};
    char buffer[64];
    while (pid > 0 && said.find('\n') == std::string::npos && ::poll(&p, 1, 60000) > 0) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        said.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    return pid;
}
