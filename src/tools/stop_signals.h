// fennoway-scan's stop signals, and the work that waits on a disk while they
// are answered.
//
// SIGINT and SIGTERM are taken by a thread of their own; every other thread
// has them blocked, so a thread waiting in a read of a disk that does not
// answer neither holds them up nor has its read cut short by them. The first
// is noted (StopSignalled): the driver turns it into the worker's stop as the
// progress window's Stop does, and it ends a wait of RunUnlessStopped. A
// second one ends the program at once, by that signal, whatever its threads
// wait for: a thread blocked in a read cannot be ended, the process can.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// Blocks the stop signals in the calling thread (the main thread, before it
// starts any other: they inherit the block) and starts the thread that takes
// them. Throws std::system_error when that thread cannot be started.
void CatchStopSignals();
bool StopSignalled();

// Runs `work` on a thread of its own and waits until it has ended (true) or a
// stop signal came (false, also when one had come before). A read that hangs
// cannot be cut short, so a thread that is stopped waiting is left to end
// with the program and what it found goes unused: `work` must own what it
// touches. What `work` throws is thrown here.
bool RunUnlessStopped(std::function<void()> work);

// RunUnlessStopped for work that gives a result: empty when stopped.
template <class Work>
auto CallUnlessStopped(Work work) -> std::optional<decltype(work())>
{
    auto result = std::make_shared<std::optional<decltype(work())>>();
    if (!RunUnlessStopped([result, work = std::move(work)]() mutable { result->emplace(work()); }))
        return std::nullopt;
    return std::move(*result);
}

// How many threads of RunUnlessStopped still run: those left waiting on a
// disk after a stop. While any does, the program's objects they may touch
// (the log) must stay, and the process ends without destroying them.
int ThreadsLeftRunning();
