// A measure taken in a child process of its own, so that the peak memory
// reported is the work's alone.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <type_traits>

// What a child's run hands back: its time, its whole peak and what failed
// (empty when nothing did). A run that hands back more derives from it.
struct ChildOutcome {
    double seconds = 0;
    long peakKiB = 0;
    char error[120] = {};
};

// Calls `run` (returning an Outcome derived from ChildOutcome) in a child
// process and returns what it gave, with the child's peak memory.
template <class Outcome, class Run>
Outcome RunInChild(Run run)
{
    static_assert(std::is_base_of_v<ChildOutcome, Outcome> && std::is_trivially_copyable_v<Outcome>);
    Outcome result;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        std::strcpy(result.error, "no pipe");
        return result;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        Outcome outcome = run();
        struct rusage usage;
        ::getrusage(RUSAGE_SELF, &usage);
        outcome.peakKiB = usage.ru_maxrss;
        const ssize_t written = ::write(pipeFds[1], &outcome, sizeof outcome);
        ::_exit(written == ssize_t(sizeof outcome) ? 0 : 1);
    }
    ::close(pipeFds[1]);
    const ssize_t got = child > 0 ? ::read(pipeFds[0], &result, sizeof result) : -1;
    ::close(pipeFds[0]);
    int status = 0;
    if (child > 0)
        ::waitpid(child, &status, 0);
    if (got != ssize_t(sizeof result))
        std::strcpy(result.error, "the child process failed (out of memory?)");
    return result;
}
