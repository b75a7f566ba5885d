#include "tools/stop_signals.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// Guards the ends RunUnlessStopped waits for: a stop signal, its work's end.
// Never destroyed: a thread may still use them while the process ends.
std::mutex& g_lock = *new std::mutex;
std::condition_variable& g_wake = *new std::condition_variable;
std::atomic<int> g_stopSignal{0};
std::atomic<int> g_threadsRunning{0};

sigset_t StopSignalSet()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

void* TakeStopSignals(void*)
{
    const sigset_t signals = StopSignalSet();
    for (;;) {
        int sig = 0;
        if (sigwait(&signals, &sig) != 0)
            continue;
        if (g_stopSignal.load() == 0) {
            {
                std::lock_guard<std::mutex> lock(g_lock);
                g_stopSignal = sig;
            }
            g_wake.notify_all();
            continue;
        }
        // The second: the signal's own action, on this thread, which is never
        // in a read. It ends every thread, one waiting in a read included.
        std::signal(sig, SIG_DFL);
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
        std::raise(sig);
        std::_Exit(128 + sig);
    }
    return nullptr;
}

}  // namespace

void CatchStopSignals()
{
    const sigset_t signals = StopSignalSet();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Taken whatever the disposition the program was started with: a SIGINT
    // ignored there (a command a script starts with `&`) stops the run too.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);  // it only waits
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int err = pthread_create(&thread, &attr, TakeStopSignals, nullptr);
    pthread_attr_destroy(&attr);
    if (err != 0)
        throw std::system_error(err, std::generic_category(), "the stop signals' thread");
}

bool StopSignalled()
{
    return g_stopSignal.load() != 0;
}

bool RunUnlessStopped(std::function<void()> work)
{
    struct State {
        bool ended = false;  // under g_lock
        std::exception_ptr error;
    };
    auto state = std::make_shared<State>();
    if (StopSignalled())
        return false;
    ++g_threadsRunning;
    try {
        std::thread([work = std::move(work), state]() mutable {
            try {
                work();
            } catch (...) {
                state->error = std::current_exception();
            }
            work = nullptr;  // what it holds goes here, not on the waiting thread
            --g_threadsRunning;
            std::lock_guard<std::mutex> lock(g_lock);
            state->ended = true;
            g_wake.notify_all();
        }).detach();
    } catch (...) {
        --g_threadsRunning;
        throw;
    }
    std::unique_lock<std::mutex> lock(g_lock);
    g_wake.wait(lock, [&] { return state->ended || StopSignalled(); });
    if (!state->ended)
        return false;
    if (state->error)
        std::rethrow_exception(state->error);
    return true;
}

int ThreadsLeftRunning()
{
    return g_threadsRunning.load();
}
