// Speed and peak memory of the NTFS scan on a volume of 100,000 files, half of
// them deleted, beside The Sleuth Kit's `fls -r -d` and ntfs-3g's
// `ntfsundelete -f -s` on the same image. The volume is built once in a temp
// dir through an ntfs-3g mount (needs root and /dev/fuse) and kept for later
// runs; --image scans a given NTFS image instead (the volume of
// scan_end_to_end_volumes.sh, say). All timings are from the page cache (each
// tool runs once before it is timed). The peak memory is that of a child
// process that does nothing but one scan.
//
//   bench_ntfs_scan_bench [--files=N | --image=PATH] [benchmark options]
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/globals.h"
#include "engine/ntfs/ntfs_drive.h"
#include "engine/ntfs/ntfs_layout.h"
#include "platform/byte_source.h"

namespace fs = std::filesystem;

namespace {

int Run(const std::string& command)
{
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Builds DIR/volume.img: `files` empty files in folders of 1,000, every
// second one deleted, plus a few with content. Returns the image path or "".
std::string BuildVolume(const fs::path& dir, int files)
{
    fs::path image = dir / ("volume_" + std::to_string(files) + ".img");
    if (fs::exists(image))
        return image.string();
    fs::create_directories(dir);
    fs::path mnt = dir / "mnt";
    fs::create_directories(mnt);
    std::string img = image.string() + ".tmp";
    std::string script =
        "set -e\n"
        "export PATH=$PATH:/usr/sbin:/sbin\n"
        "rm -f '" + img + "'\n"
        "truncate -s 2G '" + img + "'\n"
        "mkntfs -F -Q -q '" + img + "' >/dev/null 2>&1\n"
        "ntfs-3g '" + img + "' '" + mnt.string() + "'\n"
        "trap \"umount '" + mnt.string() + "'\" EXIT\n"
        "cd '" + mnt.string() + "'\n"
        "n=" + std::to_string(files) + "\n"
        "for ((d = 0; d * 1000 < n; d++)); do\n"
        "  mkdir dir$d\n"
        "  end=$(( (d + 1) * 1000 < n ? (d + 1) * 1000 : n ))\n"
        "  (cd dir$d && seq -f 'file%06g.txt' $((d * 1000)) $((end - 1)) | xargs touch)\n"
        "  head -c 3000 /dev/urandom > dir$d/content.bin\n"
        "done\n"
        "for ((d = 0; d * 1000 < n; d++)); do\n"
        "  (cd dir$d && ls | awk 'NR % 2 == 0' | xargs rm -f)\n"
        "done\n"
        "cd /\n"
        "sync\n";
    std::fprintf(stderr, "building %s (%d files) ...\n", image.c_str(), files);
    auto start = std::chrono::steady_clock::now();
    if (Run("bash -c " + std::string("'") + [&] {
            std::string quoted;
            for (char c : script)
                quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
            return quoted;
        }() + "'") != 0) {
        std::fprintf(stderr, "could not build the volume (root and /dev/fuse are needed)\n");
        return "";
    }
    fs::rename(img, image);
    std::fprintf(stderr, "built in %.1f s\n",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return image.string();
}

double TimeCommand(const std::string& command)
{
    Run(command);  // into the page cache
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        auto start = std::chrono::steady_clock::now();
        if (Run(command) != 0)
            return -1;
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

struct ScanResult {
    std::uint64_t records = 0;
    std::size_t files = 0;
};

ScanResult ScanOnce(ByteSource& disk)
{
    CNTFSDrive drive;
    DWORD code = drive.ScanDrive(&disk, 0, nullptr, L"root", 0);
    ScanResult r;
    r.records = drive.GetRecordCount();
    g_StatusTextQueue.Clear();  // as the progress dialog drains it
    if (code == 0) {
        std::vector<NTFSFolderEntry*> pending{drive.GetRootFolder()};
        while (!pending.empty()) {
            NTFSFolderEntry* f = pending.back();
            pending.pop_back();
            r.files += f->m_FileList.GetCount();
            for (NTFSFolderEntry* sub : f->m_FolderList)
                pending.push_back(sub);
        }
    }
    return r;
}

// This process's peak resident memory in KiB.
long OwnPeakKiB()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    long kib = -1;
    char line[256];
    while (status && std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
            break;
    if (status)
        std::fclose(status);
    return kib;
}

// Peak resident memory in KiB of this program started afresh to scan `image`
// once (or, with "", to do nothing: the floor of code, libraries and heap).
long PeakKiB(const std::string& image)
{
    std::string command = "/proc/" + std::to_string(::getpid()) + "/exe --scan-once='" + image + "'";
    std::FILE* child = ::popen(command.c_str(), "r");
    long kib = -1;
    if (child && std::fscanf(child, "%ld", &kib) != 1)
        kib = -1;
    if (child && ::pclose(child) != 0)
        kib = -1;
    return kib;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]).starts_with("--scan-once=")) {
        std::string image = argv[1] + 12;
        if (!image.empty()) {
            DWORD error = 0;
            auto disk = FileByteSource::Open(image, error);
            if (!disk || ScanOnce(*disk).files == 0)
                return 1;
        }
        std::printf("%ld\n", OwnPeakKiB());
        return 0;
    }
    int files = 100000;
    std::string given;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.starts_with("--files="))
            files = std::max(1000, std::atoi(arg.c_str() + 8));
        else if (arg.starts_with("--image="))
            given = arg.substr(8);
        else
            rest.push_back(argv[i]);
    }
    fs::path dir = fs::temp_directory_path() / "fennoway-ntfs-bench";
    std::string image = given.empty() ? BuildVolume(dir, files) : given;
    if (image.empty())
        return 1;
    DWORD error = 0;
    auto disk = FileByteSource::Open(image, error);
    if (!disk) {
        std::fprintf(stderr, "cannot open %s: %u\n", image.c_str(), error);
        return 1;
    }

    ScanResult result = ScanOnce(*disk);
    std::fprintf(stderr, "MFT records: %llu, deleted files found: %zu\n",
                 static_cast<unsigned long long>(result.records), result.files);
    long base = PeakKiB(""), peak = PeakKiB(image);
    std::fprintf(stderr, "peak memory of a process that scans once: %ld KiB (one that only starts: %ld KiB)\n", peak,
                 base);

    benchmark::RegisterBenchmark("NtfsScanDrive", [&](benchmark::State& state) {
        for (auto _ : state) {
            ScanResult r = ScanOnce(*disk);
            benchmark::DoNotOptimize(r.files);
        }
        state.counters["records/s"] =
            benchmark::Counter(double(result.records) * state.iterations(), benchmark::Counter::kIsRate);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("NtfsReadMftOnly", [&](benchmark::State& state) {
        // The bytes of the MFT (taken as one run) read in pieces of 1 MiB into
        // one buffer, as the scan reads them: the floor under any scan.
        std::vector<std::uint8_t> buffer(1u << 20);
        CNTFSDrive probe;
        probe.ScanDrive(disk.get(), 0, nullptr, L"", 0);
        const NtfsGeometry& g = probe.GetGeometry();
        std::uint64_t offset = g.mftCluster * g.bytesPerCluster, bytes = result.records * g.recordSize;
        for (auto _ : state)
            for (std::uint64_t done = 0; done < bytes; done += buffer.size())
                benchmark::DoNotOptimize(disk->Read(offset + done, buffer));
    })->Unit(benchmark::kMillisecond);

    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i)
        ScanOnce(*disk);
    double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / 5;
    double fls = TimeCommand("fls -r -d '" + image + "' >/dev/null 2>&1");
    double undelete = TimeCommand("PATH=$PATH:/usr/sbin ntfsundelete -f -s '" + image + "' >/dev/null 2>&1");
    std::printf("\n%-28s %10s %16s\n", "tool", "seconds", "records/s");
    auto row = [&](const char* name, double seconds) {
        if (seconds < 0)
            std::printf("%-28s %10s %16s\n", name, "failed", "-");
        else
            std::printf("%-28s %10.4f %16.0f\n", name, seconds, double(result.records) / seconds);
    };
    row("ScanDrive (tree included)", ours);
    row("fls -r -d", fls);
    row("ntfsundelete -f -s", undelete);
    if (given.empty())
        std::printf("\nthe volume stays in %s for the next run\n", dir.c_str());
    return 0;
}
