/*
 * Runs one test of this program's own binary in a child process, started with posix_spawn. The
 * filter names that test, and disabled tests are allowed to run. The child is polled until it ends
 * or the timeout passes. A child still running then is killed and reaped, and nullopt is returned.
 */
#include "child_test.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "ui/model/settings_location.h"

extern char** environ;

std::optional<int> RunChildTest(const std::string& name, const std::vector<std::string>& env,
                                std::chrono::seconds timeout)
{
    std::vector<std::string> args = {GetProgramPath(), "--gtest_also_run_disabled_tests", "--gtest_filter=" + name};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The added variables come first in the child's environment, ahead of every inherited one.
    std::vector<std::string> vars = env;
    for (char** e = environ; *e; ++e)
        vars.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : vars)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, args[0].c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        return std::nullopt;
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + timeout;
    // Polls with WNOHANG every 20 ms rather than blocking, so the deadline can be checked between
    // tries; waitpid returns pid only once the child has ended.
    while (::waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status;
}
