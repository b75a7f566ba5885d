// Restoring every file of a FAT32 volume of folders nested 5,000 to 40,000
// deep (one deleted file in each, deep_fat_volume.h), with the folder paths
// and without, through the whole road of a restore job (worker, volume
// manager, reader, restore session; the job frame's pauses left out).
//
// Each run is a child process of its own: the time is the restore job's, the
// peak memory (peak_MiB) the child's whole peak, scan included. The last
// entry, DeepRestoreRatio, gives the time of each depth over that of half the
// depth (median runs): about 2 where the work is linear in the depth, 4
// where it is quadratic.
//
// The volumes are built once into $FENNOWAY_BENCH_DIR (default
// /tmp/fennoway-bench); needs mkfs.fat.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/entry_model.h"
#include "engine/globals.h"
#include "engine/memory_views.h"
#include "engine/recovery_thread.h"
#include "engine/volume_manager.h"

#include "bench_support.h"
#include "child_run.h"
#include "deep_fat_volume.h"

namespace {

// Bump when the volume's layout changes, so old images are not used.
constexpr int kVolumeVersion = 1;

std::string VolumePath(int levels)
{
    return BenchDir() + "/deep-v" + std::to_string(kVolumeVersion) + "-" + std::to_string(levels) + ".img";
}

bool EnsureVolume(int levels, std::string& error)
{
    const std::string path = VolumePath(levels);
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        return true;
    ::mkdir(BenchDir().c_str(), 0755);
    const std::string building = path + ".tmp";
    if (!deep_fat::Build(building, levels, error))
        return false;
    return ::rename(building.c_str(), path.c_str()) == 0;
}

struct Outcome : ChildOutcome {
    int restored = 0;
};

// In the child: scans the volume, checks every file and restores them into `out`.
Outcome ScanAndRestore(const std::string& image, const std::string& out, bool paths)
{
    Outcome result;
    struct stat st;
    ::stat(image.c_str(), &st);
    SelectBenchDrive(image, static_cast<std::uint64_t>(st.st_size), L"FAT32", L"Deep");
    BenchWorker worker;
    JobWindow window(*worker);
    window.Run(WM_CALL_SCAN_DRIVE);
    CVolumeManager* manager = g_pVolumeManager.load();
    if (!manager || worker->m_dwLastError != 0) {
        std::snprintf(result.error, sizeof result.error, "the scan failed (%u)", unsigned(worker->m_dwLastError));
        return result;
    }
    g_StatusTextQueue.Clear();
    // Every folder checked, and with it its files.
    MemoryFolderTree tree;
    manager->PopulateFolderTree(tree);
    for (const MemoryFolderTree::Node& node : tree.m_nodes)
        manager->SetEntryCheck(node.data, CHECK_STATE_CHECKED);
    worker->SetRestoreTarget(out, paths ? TRUE : FALSE);
    const auto start = std::chrono::steady_clock::now();
    window.Run(WM_CALL_RESTORE_FILES);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.restored = worker->m_nSucceeded;
    if (worker->m_nNotRestored != 0)
        std::snprintf(result.error, sizeof result.error, "%d files not restored", worker->m_nNotRestored);
    return result;
}

// Median restore time per (levels, paths), for the ratio: on a shared
// machine steadier than the fastest run.
std::map<std::pair<int, bool>, double>& Medians()
{
    static std::map<std::pair<int, bool>, double> medians;
    return medians;
}

void DeepRestore(benchmark::State& state)
{
    const int levels = static_cast<int>(state.range(0));
    const bool paths = state.range(1) != 0;
    std::string error;
    if (!EnsureVolume(levels, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // Removed with rm, which goes down a tree deeper than a path may be long.
    const std::string out = BenchDir() + "/deep-out-" + std::to_string(::getpid());
    const std::string remove = "rm -rf '" + out + "'";
    std::vector<double> times;
    long peak = 0;
    for (auto _ : state) {
        (void)std::system(remove.c_str());
        const Outcome outcome = RunInChild<Outcome>([&] { return ScanAndRestore(VolumePath(levels), out, paths); });
        if (outcome.error[0] || outcome.restored != levels) {
            state.SkipWithError(outcome.error[0] ? outcome.error : ("restored " + std::to_string(outcome.restored) + " of the files").c_str());
            break;
        }
        state.SetIterationTime(outcome.seconds);
        times.push_back(outcome.seconds);
        peak = std::max(peak, outcome.peakKiB);
    }
    (void)std::system(remove.c_str());
    state.counters["peak_MiB"] = static_cast<double>(peak) / 1024;
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        Medians()[{levels, paths}] = times[times.size() / 2];
    }
}

void DeepRestoreRatio(benchmark::State& state)
{
    for (auto _ : state) {
    }
    for (const auto& [key, seconds] : Medians()) {
        auto half = Medians().find({key.first / 2, key.second});
        if (half != Medians().end())
            state.counters[std::string(key.second ? "paths_" : "flat_") + std::to_string(key.first)] =
                seconds / half->second;
    }
}

}  // namespace

// Arguments: levels, and 1 for folder paths or 0 without.
BENCHMARK(DeepRestore)
    ->ArgsProduct({{5000, 10000, 20000, 40000}, {1, 0}})
    ->ArgNames({"levels", "paths"})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(DeepRestoreRatio)->Iterations(1);
