// What the diagnostic log costs a scan: the FAT32 and NTFS readers' scans of
// the large end-to-end volumes, without a logger and with the program's own
// (level INF, time and level prefix, the file in a temporary folder). The
// "log_bytes" counter is the size of one scan's log, "lines" its line count.
//
// "cold" scans read the image from the disk: its pages are dropped from the
// page cache before each scan (posix_fadvise on the image alone), as a scan
// of a real disk reads it. "warm" scans read from the page cache, where the
// reader's work per file is smallest and the log's share largest.
//
// The volumes are built once into $FENNOWAY_BENCH_DIR (default
// /tmp/fennoway-bench) by scan_end_to_end_volumes.sh.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/fat/fat_drive_template.h"
#include "engine/globals.h"
#include "engine/logger.h"
#include "engine/ntfs/ntfs_drive.h"
#include "platform/byte_source.h"
#include "platform/event_pump.h"

#include "bench_support.h"

namespace fs = std::filesystem;

namespace {

std::uint64_t CountLines(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::uint64_t lines = 0;
    char unit[2];
    while (in.read(unit, 2))
        lines += unit[0] == '\n' && unit[1] == 0;
    return lines;
}

template <class Drive>
void Scan(benchmark::State& state, const char* name, const wchar_t* fileSystem, bool logged, bool cold)
{
    if (!BenchVolumes()) {
        state.SkipWithError("the benchmark volumes could not be built");
        return;
    }
    const std::string image = BenchDir() + "/" + name;
    DWORD error = 0;
    auto disk = FileByteSource::Open(image, error);
    if (!disk) {
        state.SkipWithError("the volume cannot be opened");
        return;
    }
    // The FAT scan weighs entry sizes against the selected drive's size.
    DriveDescriptor_st drive{};
    std::wcscpy(drive.szFileSystemName, fileSystem);
    drive.ullTotalBytes = disk->Size();
    g_DriveDescriptors = {drive};
    g_nSelectedDrive = 0;

    NeverStop target;
    const HWND hwnd = target.hwnd;
    const std::string logPath = (fs::temp_directory_path() / ("fennoway-log-bench-" + std::to_string(::getpid()))).string();
    std::uintmax_t logBytes = 0;
    const int imageFd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            ::posix_fadvise(imageFd, 0, 0, POSIX_FADV_DONTNEED);
            state.ResumeTiming();
        }
        CLogger logger(LOG_INF, L"", LOG_PREFIX_TIME | LOG_PREFIX_LEVEL);
        if (logged) {
            if (logger.Open(logPath) != 0) {
                state.SkipWithError("the log file cannot be created");
                break;
            }
            g_pLogger = &logger;
        }
        Drive reader;
        DWORD code = reader.ScanDrive(disk.get(), 0, &g_ExtensionFilter, L"bench: Local Disk", hwnd);
        g_pLogger = nullptr;
        if (code != 0)
            state.SkipWithError("the reader's scan failed");
        benchmark::DoNotOptimize(reader.GetRootFolder());
        state.PauseTiming();
        std::error_code ec;
        logBytes = logged ? fs::file_size(logPath, ec) : 0;
        g_StatusTextQueue.Clear();
        state.ResumeTiming();
    }
    state.counters["log_bytes"] = static_cast<double>(logBytes);
    // Lines in the log: each ends with the UTF-16 line feed 0A 00.
    state.counters["lines"] = static_cast<double>(logBytes ? CountLines(logPath) : 0);
    if (imageFd >= 0)
        ::close(imageFd);
    std::error_code ec;
    fs::remove(logPath, ec);
}

}  // namespace

void Fat32Scan(benchmark::State& state, bool logged, bool cold)
{
    Scan<CFAT32Drive>(state, "fat32.img", L"FAT32", logged, cold);
}
void NtfsScan(benchmark::State& state, bool logged, bool cold) { Scan<CNTFSDrive>(state, "ntfs.img", L"NTFS", logged, cold); }

BENCHMARK_CAPTURE(Fat32Scan, cold_without_log, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Fat32Scan, cold_with_log, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Fat32Scan, warm_without_log, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Fat32Scan, warm_with_log, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(NtfsScan, cold_without_log, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(NtfsScan, cold_with_log, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(NtfsScan, warm_without_log, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(NtfsScan, warm_with_log, true, false)->Unit(benchmark::kMillisecond);
