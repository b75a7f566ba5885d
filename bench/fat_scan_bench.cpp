// Scanning a FAT32 volume of 100,400 directory entries (400 folders of 250
// files with long names, every fifth file deleted), beside `fls -r -d` of
// The Sleuth Kit on the same image, and guessing the clusters of every
// deleted file. The volume is built once per run in a temporary folder with
// mkfs.fat and mtools. items_per_second counts directory entries.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/drive_record.h"
#include "engine/fat/fat_drive_template.h"
#include "engine/globals.h"
#include "platform/byte_source.h"
#include "platform/event_pump.h"
#include "platform/windows.h"

#include "bench_support.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFolders = 400;
constexpr int kFilesPerFolder = 250;
constexpr std::int64_t kEntries = kFolders + std::int64_t(kFolders) * kFilesPerFolder;

int Run(const std::string& command)
{
    return std::system(command.c_str());
}

// The temporary folder of the volume, removed at exit.
struct TempDir {
    fs::path path;
    ~TempDir()
    {
        std::error_code ec;
        if (!path.empty())
            fs::remove_all(path, ec);
    }
};

// The image, built on first use; empty when the tools are missing.
const std::string& Volume()
{
    static TempDir temp;
    static std::string image = [] {
        std::string tmpl = (fs::temp_directory_path() / "fennoway-fat-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            return std::string();
        temp.path = tmpl;
        const fs::path dir = tmpl;
        const fs::path src = dir / "src";
        for (int d = 0; d < kFolders; ++d) {
            char folder[32];
            std::snprintf(folder, sizeof folder, "Folder %03d", d);
            fs::create_directories(src / folder);
            for (int f = 0; f < kFilesPerFolder; ++f) {
                char name[32];
                std::snprintf(name, sizeof name, "%03d Item %03d.bin", f, d);
                std::ofstream(src / folder / name) << "folder " << d << " file " << f << '\n';
            }
        }
        const std::string img = (dir / "volume.img").string();
        std::string script = "set -e; export MTOOLS_SKIP_CHECK=1 PATH=$PATH:/usr/sbin:/sbin; cd '" + dir.string() +
                             "'; truncate -s 256M volume.img; mkfs.fat -F 32 -s 1 --invariant volume.img >/dev/null;"
                             " mcopy -s -i volume.img src/* ::/;"
                             " for d in $(seq -w 0 399); do mdel -i volume.img \"::/Folder $d/*[05] Item *\"; done;"
                             " rm -rf src";
        setenv("FAT_BENCH_SCRIPT", script.c_str(), 1);
        if (Run("bash -c \"$FAT_BENCH_SCRIPT\"") != 0)
            return std::string();
        std::fprintf(stderr, "volume: %s\n", img.c_str());
        return img;
    }();
    return image;
}

// The volume, with drive record 0 selected and sized to it; null (and the
// benchmark skipped) when it could not be built.
std::unique_ptr<FileByteSource> OpenVolume(benchmark::State& state)
{
    const std::string& image = Volume();
    DWORD error = 0;
    auto source = image.empty() ? nullptr : FileByteSource::Open(image, error);
    if (!source) {
        state.SkipWithError("the benchmark volume could not be built (mkfs.fat, mtools)");
        return nullptr;
    }
    g_DriveDescriptors.assign(1, DriveDescriptor_st{});
    g_DriveDescriptors[0].ullTotalBytes = source->Size();
    g_nSelectedDrive = 0;
    return source;
}

void BM_ScanFAT32(benchmark::State& state)
{
    auto source = OpenVolume(state);
    if (!source)
        return;
    NeverStop notify;
    CFAT32Drive drive;
    std::size_t deleted = 0;
    for (auto _ : state) {
        DWORD code = drive.ScanDrive(source.get(), 0, nullptr, L"bench", notify.hwnd);
        benchmark::DoNotOptimize(code);
        g_StatusTextQueue.Clear();
        deleted = 0;
        for (auto* folder : drive.m_pRootFolder->m_FolderList)
            deleted += folder->m_FileList.GetCount();
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
    state.counters["deleted_found"] = static_cast<double>(deleted);
}
BENCHMARK(BM_ScanFAT32)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SleuthKitFls(benchmark::State& state)
{
    const std::string& image = Volume();
    if (image.empty()) {
        state.SkipWithError("the benchmark volume could not be built (mkfs.fat, mtools)");
        return;
    }
    const std::string command = "fls -r -d '" + image + "' > /dev/null";
    for (auto _ : state) {
        if (Run(command) != 0) {
            state.SkipWithError("fls failed or is missing");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_SleuthKitFls)->Unit(benchmark::kMillisecond)->UseRealTime();

// The cluster guess of every deleted file, as a restore of all of them asks it.
void BM_GuessEveryDeletedFile(benchmark::State& state)
{
    auto source = OpenVolume(state);
    if (!source)
        return;
    NeverStop notify;
    CFAT32Drive drive;
    drive.ScanDrive(source.get(), 0, nullptr, L"bench", notify.hwnd);
    g_StatusTextQueue.Clear();
    std::vector<std::uint32_t> clusters;
    std::int64_t files = 0;
    for (auto _ : state) {
        files = 0;
        for (auto* folder : drive.m_pRootFolder->m_FolderList) {
            for (auto* file : folder->m_FileList) {
                benchmark::DoNotOptimize(drive.getDeletedClusters(file, clusters));
                ++files;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * files);
}
BENCHMARK(BM_GuessEveryDeletedFile)->Unit(benchmark::kMillisecond);

}  // namespace
