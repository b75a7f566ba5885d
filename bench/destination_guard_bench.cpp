// What one check of the destination guard costs on a busy machine: 100
// processes hold 1,000 descriptors each (files, /dev/null, pipes), and a
// folder is checked on a fusefat mount of another image (FUSE: every
// process's descriptors are looked at to find the servers) and on a plain
// folder, as the folder dialog's OK and each restore check it. Needs root,
// fusefat and /dev/fuse; made in $FENNOWAY_BENCH_DIR/guard (default
// /tmp/fennoway-bench/guard). "processes" and "descriptors" say what was held.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "engine/destination_guard.h"

namespace {

constexpr int kProcesses = 100;
constexpr int kDescriptorsEach = 1000;

std::string Dir() { return BenchDir() + "/guard"; }

// The scanned image, another one mounted by fusefat, and a plain folder;
// unmounted when the program ends.
struct Mounts {
    bool ok = false;
    Mounts()
    {
        const std::string dir = Dir();
        const std::string script = "set -e; export PATH=$PATH:/usr/sbin:/sbin; mkdir -p '" + dir + "/fat' '" + dir +
                                   "/plain'; cd '" + dir +
                                   "'\n"
                                   "fusermount3 -u fat 2>/dev/null || umount fat 2>/dev/null || true\n"
                                   "for i in scanned other; do rm -f $i.img; truncate -s 16M $i.img;"
                                   " mkfs.fat -F 16 $i.img >/dev/null; done\n"
                                   "fusefat -o rw+ other.img fat >/dev/null 2>&1\n"
                                   "mountpoint -q fat\n";
        ok = std::system(script.c_str()) == 0;
    }
    ~Mounts()
    {
        if (ok)
            (void)std::system(("umount '" + Dir() + "/fat' >/dev/null 2>&1").c_str());
    }
};

// Processes that hold many descriptors, until the object ends.
struct Holders {
    std::vector<pid_t> pids;
    int descriptors = 0;
    explicit Holders(int processes)
    {
        const std::string file = Dir() + "/held";
        for (int p = 0; p < processes; ++p) {
            int ready[2];
            if (::pipe(ready) != 0)
                break;
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(ready[0]);
                rlimit limit{kDescriptorsEach + 64, kDescriptorsEach + 64};
                ::setrlimit(RLIMIT_NOFILE, &limit);
                for (int i = 0; i < kDescriptorsEach; ++i) {
                    int fd = -1;
                    if (i % 3 == 0)
                        fd = ::open("/dev/null", O_RDONLY);
                    else if (i % 3 == 1)
                        fd = ::open(file.c_str(), O_RDONLY | O_CREAT, 0600);
                    else {
                        int fds[2];
                        if (::pipe(fds) == 0) {
                            fd = fds[0];
                            ++i;
                        }
                    }
                    if (fd < 0)
                        break;
                }
                const char one = 1;
                (void)!::write(ready[1], &one, 1);
                ::close(ready[1]);
                ::pause();
                ::_exit(0);
            }
            ::close(ready[1]);
            char one = 0;
            if (pid > 0 && ::read(ready[0], &one, 1) == 1) {
                pids.push_back(pid);
                descriptors += kDescriptorsEach;
            }
            ::close(ready[0]);
        }
    }
    ~Holders()
    {
        for (pid_t pid : pids)
            ::kill(pid, SIGKILL);
        for (pid_t pid : pids)
            ::waitpid(pid, nullptr, 0);
    }
};

void Check(benchmark::State& state, const char* folder, bool busy)
{
    static Mounts mounts;
    if (!mounts.ok) {
        state.SkipWithError("the fusefat mount could not be made (root, fusefat, /dev/fuse)");
        return;
    }
    const Holders holders(busy ? kProcesses : 0);
    const ScannedSource scanned{Dir() + "/scanned.img"};
    const std::string path = Dir() + "/" + folder + "/out";
    const DestinationGuard guard;
    for (auto _ : state) {
        if (guard.IsOnScannedSources({scanned}, path)) {
            state.SkipWithError("the folder was judged to lie on the scanned image");
            return;
        }
    }
    state.counters["processes"] = static_cast<double>(holders.pids.size());
    state.counters["descriptors"] = holders.descriptors;
}

}  // namespace

BENCHMARK_CAPTURE(Check, fuse_busy, "fat", true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Check, plain_busy, "plain", true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Check, fuse_idle, "fat", false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Check, plain_idle, "plain", false)->Unit(benchmark::kMillisecond)->UseRealTime();
