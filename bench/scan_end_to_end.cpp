// Scan time of large FAT32 and NTFS volumes: the reader's own scan (its stop
// polls answered by a window of the same thread, so they cost a call) beside
// the whole road of a scan job (worker, volume manager, every stop poll a
// round trip to the window's thread, the folder tree and every folder's file
// list). The job frame's 250 ms pauses are left out, so the figures compare
// the work done.
//
// The volumes are built once into $FENNOWAY_BENCH_DIR (default
// /tmp/fennoway-bench) by scan_end_to_end_volumes.sh.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/fat/fat_drive_template.h"
#include "engine/globals.h"
#include "engine/memory_views.h"
#include "engine/ntfs/ntfs_drive.h"
#include "engine/recovery_thread.h"
#include "engine/volume_manager.h"
#include "platform/byte_source.h"

#include "bench_support.h"

namespace {

std::string Image(const char* name) { return BenchDir() + "/" + name; }

void SelectDrive(const std::string& image, const wchar_t* fileSystem)
{
    DWORD error = 0;
    auto source = FileByteSource::Open(image, error);
    SelectBenchDrive(image, source ? source->Size() : 0, fileSystem, L"Local Disk");
}

template <class Drive>
void ReaderScan(benchmark::State& state, const char* image, const wchar_t* fileSystem)
{
    if (!BenchVolumes()) {
        state.SkipWithError("the benchmark volumes could not be built");
        return;
    }
    SelectDrive(Image(image), fileSystem);
    DWORD error = 0;
    auto disk = FileByteSource::Open(Image(image), error);
    NeverStop target;
    const HWND hwnd = target.hwnd;
    for (auto _ : state) {
        Drive drive;
        DWORD code = drive.ScanDrive(disk.get(), 0, &g_ExtensionFilter, L"bench: Local Disk", hwnd);
        if (code != 0)
            state.SkipWithError("the reader's scan failed");
        benchmark::DoNotOptimize(drive.GetRootFolder());
    }
    g_StatusTextQueue.Clear();
}

void EndToEndScan(benchmark::State& state, const char* image, const wchar_t* fileSystem)
{
    if (!BenchVolumes()) {
        state.SkipWithError("the benchmark volumes could not be built");
        return;
    }
    SelectDrive(Image(image), fileSystem);
    std::size_t files = 0;
    {
        BenchWorker worker;
        JobWindow window(*worker);
        for (auto _ : state) {
            window.Run(WM_CALL_SCAN_DRIVE);
            CVolumeManager* manager = g_pVolumeManager.load();
            if (!manager || worker->m_dwLastError != 0) {
                state.SkipWithError("the scan job failed");
                break;
            }
            MemoryFolderTree tree;
            manager->PopulateFolderTree(tree);
            MemoryFileList list;
            files = 0;
            for (const MemoryFolderTree::Node& node : tree.m_nodes) {
                manager->FillFileList(&list, node.data);
                files += list.m_rows.size();
            }
        }
    }
    state.counters["files"] = static_cast<double>(files);
    ReleaseVolumeManager();
}

}  // namespace

void Fat32ReaderScan(benchmark::State& state, const char* image, const wchar_t* fs) { ReaderScan<CFAT32Drive>(state, image, fs); }
void NtfsReaderScan(benchmark::State& state, const char* image, const wchar_t* fs) { ReaderScan<CNTFSDrive>(state, image, fs); }

BENCHMARK_CAPTURE(Fat32ReaderScan, fat32_reader, "fat32.img", L"FAT32")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EndToEndScan, fat32_end_to_end, "fat32.img", L"FAT32")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(NtfsReaderScan, ntfs_reader, "ntfs.img", L"NTFS")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EndToEndScan, ntfs_end_to_end, "ntfs.img", L"NTFS")->Unit(benchmark::kMillisecond);
