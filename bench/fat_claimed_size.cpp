// The peak memory of a scan of a FAT32 boot sector that claims far more than
// its disk holds: 1,191,182,420 sectors and 5,526,424 sectors per FAT (two
// FATs of 2.6 GiB, a data area of 568 GiB) on an 8 GiB sparse image. The
// reader holds only the FAT entries of the clusters on the disk; the goal is
// a peak under 64 MiB (peak_MiB, with goal_met 1 or 0).
//
// The scan runs through the scan job (worker, volume manager, reader) in a
// child process of its own, whose whole peak is measured. The image is made
// once in $FENNOWAY_BENCH_DIR (default /tmp/fennoway-bench); it takes no room
// but its boot sector.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/recovery_thread.h"
#include "platform/win_error.h"

#include "bench_support.h"
#include "child_run.h"

namespace {

constexpr std::uint64_t kImageBytes = 8ull << 30;
constexpr std::uint32_t kClaimedSectors = 1191182420;
constexpr std::uint32_t kSectorsPerFat = 5526424;
constexpr double kGoalMiB = 64;

std::string ImagePath() { return BenchDir() + "/fat32-claims-568GiB-on-8GiB-v1.img"; }

// The boot sector alone: everything else reads as zeros (free FAT entries,
// an empty root).
bool EnsureImage(std::string& error)
{
    struct stat st;
    if (::stat(ImagePath().c_str(), &st) == 0)
        return true;
    ::mkdir(BenchDir().c_str(), 0755);
    std::array<std::uint8_t, 512> boot{};
    auto put = [&](std::size_t at, std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            boot[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    const char jump[] = {'\xEB', '\x58', '\x90', 'm', 'k', 'f', 's', '.', 'f', 'a', 't'};
    std::memcpy(boot.data(), jump, sizeof jump);
    put(0x0B, 512, 2);
    boot[0x0D] = 8;
    put(0x0E, 32, 2);
    boot[0x10] = 2;
    boot[0x15] = 0xF8;
    put(0x20, kClaimedSectors, 4);
    put(0x24, kSectorsPerFat, 4);
    put(0x2C, 2, 4);
    boot[510] = 0x55;
    boot[511] = 0xAA;
    const std::string building = ImagePath() + ".tmp";
    const int fd = ::open(building.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && ::pwrite(fd, boot.data(), boot.size(), 0) == ssize_t(boot.size()) &&
              ::ftruncate(fd, static_cast<off_t>(kImageBytes)) == 0;
    if (fd >= 0)
        ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(building.c_str(), ImagePath().c_str()) != 0) {
        error = "cannot make " + ImagePath();
        return false;
    }
    return true;
}

// In the child: the scan job on the image.
ChildOutcome ScanInThisProcess()
{
    ChildOutcome result;
    SelectBenchDrive(ImagePath(), kImageBytes, L"FAT32");
    BenchWorker worker;
    JobWindow window(*worker);
    const auto start = std::chrono::steady_clock::now();
    window.Run(WM_CALL_SCAN_DRIVE);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The empty root finds nothing: code 0 or "no deleted files".
    if (worker->m_dwLastError != 0 && worker->m_dwLastError != ERROR_FILE_NOT_FOUND)
        std::snprintf(result.error, sizeof result.error, "the scan failed (%u)", unsigned(worker->m_dwLastError));
    return result;
}

void FatClaimedSizeScan(benchmark::State& state)
{
    std::string error;
    if (!EnsureImage(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    long peak = 0;
    for (auto _ : state) {
        const ChildOutcome outcome = RunInChild<ChildOutcome>(ScanInThisProcess);
        if (outcome.error[0]) {
            state.SkipWithError(outcome.error);
            break;
        }
        state.SetIterationTime(outcome.seconds);
        peak = std::max(peak, outcome.peakKiB);
    }
    const double peakMiB = static_cast<double>(peak) / 1024;
    state.counters["peak_MiB"] = peakMiB;
    state.counters["goal_met"] = peakMiB < kGoalMiB ? 1 : 0;
    std::printf("FAT32 claiming 568 GiB on 8 GiB: peak %.1f MiB, goal < %.0f MiB: %s\n", peakMiB, kGoalMiB,
                peakMiB < kGoalMiB ? "PASS" : "MISS");
}

}  // namespace

BENCHMARK(FatClaimedSizeScan)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
