// Looping cluster chains, as a damaged or crafted volume may hold. Each volume
// is laid out in memory (boot sector, table and root directory); the rest of
// it reads as zeros.
// - BM_ScanLooping*: a FAT32 table of 2^20 entries whose root holds files or
//   folders each starting on a cluster that points to itself; the argument is
//   their number.
// - BM_*Cycle*: a FAT32 table of 2^22 entries whose clusters past the root
//   form one cycle, with 4,096 files of 4 KiB (8 clusters) starting on it,
//   live or deleted. A file's walk goes no further than its size needs, so
//   the live variant scans about as fast as the deleted one, a stop is
//   answered at once and each deleted file is refused at once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/drive_record.h"
#include "engine/fat/fat_drive_template.h"
#include "engine/globals.h"
#include "platform/byte_source.h"
#include "platform/event_pump.h"
#include "platform/win_error.h"
#include "platform/windows.h"

#include "bench_support.h"

namespace {

constexpr std::uint32_t kEntries = 1u << 20;  // FAT entries, clusters 0 .. 2^20 - 1
constexpr std::uint32_t kReserved = 32;
constexpr std::uint32_t kFirstLooping = 100000;

// The first bytes of a volume held in memory; everything after them reads as zeros.
class HeadByteSource : public ByteSource {
public:
    HeadByteSource(std::vector<std::uint8_t> head, std::uint64_t size) : m_head(std::move(head)), m_size(size) {}
    DWORD Read(std::uint64_t offset, std::span<std::uint8_t> out) override
    {
        std::fill(out.begin(), out.end(), 0);
        if (offset > m_size || out.size() > m_size - offset)
            return ERROR_READ_FAULT;
        if (offset < m_head.size()) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), m_head.size() - offset));
            std::memcpy(out.data(), m_head.data() + offset, n);
        }
        return 0;
    }
    std::uint64_t Size() const override { return m_size; }

private:
    std::vector<std::uint8_t> m_head;
    std::uint64_t m_size;
};

void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

// The head of a FAT32 volume of one 512-byte sector per cluster whose table
// has `entries` entries: boot sector, table and a root directory on clusters
// 2 .. 2 + rootClusters - 1, chained.
class Fat32Head {
public:
    Fat32Head(std::uint32_t entries, std::uint32_t rootClusters)
        : m_dataSector(kReserved + entries * 4 / 512), m_total(m_dataSector + entries - 2),
          m_bytes((std::size_t(m_dataSector) + rootClusters) * 512, 0)
    {
        Put16(m_bytes, 11, 512);
        m_bytes[13] = 1;
        Put16(m_bytes, 14, kReserved);
        m_bytes[16] = 1;
        Put32(m_bytes, 32, m_total);
        Put32(m_bytes, 36, entries * 4 / 512);
        Put32(m_bytes, 44, 2);
        Fat(0, 0x0FFFFFF8);
        Fat(1, 0x0FFFFFFF);
        for (std::uint32_t c = 2; c < 2 + rootClusters; ++c)
            Fat(c, c + 1 < 2 + rootClusters ? c + 1 : 0x0FFFFFFF);
    }
    void Fat(std::uint32_t cluster, std::uint32_t value)
    {
        Put32(m_bytes, kReserved * 512 + std::size_t(cluster) * 4, value);
    }
    // Root slot `i`: an entry dated 2021-03-04; a first byte 0xE5 in `name11` marks it deleted.
    void Entry(std::uint32_t i, const char* name11, std::uint8_t attr, std::uint32_t cluster, std::uint32_t size)
    {
        const std::size_t at = std::size_t(m_dataSector) * 512 + std::size_t(i) * 32;
        const std::uint16_t date = (41 << 9) | (3 << 5) | 4, time = (5 << 11) | (6 << 5);
        std::memcpy(&m_bytes[at], name11, 11);
        m_bytes[at + 11] = attr;
        Put16(m_bytes, at + 14, time);
        Put16(m_bytes, at + 16, date);
        Put16(m_bytes, at + 18, date);
        Put16(m_bytes, at + 20, cluster >> 16);
        Put16(m_bytes, at + 22, time);
        Put16(m_bytes, at + 24, date);
        Put16(m_bytes, at + 26, cluster & 0xFFFF);
        Put32(m_bytes, at + 28, size);
    }
    std::unique_ptr<HeadByteSource> Source()
    {
        return std::make_unique<HeadByteSource>(std::move(m_bytes), std::uint64_t(m_total) * 512);
    }

private:
    std::uint32_t m_dataSector, m_total;
    std::vector<std::uint8_t> m_bytes;
};

// `count` live files (or folders) in the root, the i-th starting on cluster
// kFirstLooping + i, whose table entry points to itself.
std::unique_ptr<HeadByteSource> LoopingVolume(std::uint32_t count, bool folders)
{
    Fat32Head head(kEntries, std::max<std::uint32_t>(1, (count * 32 + 511) / 512));
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t cluster = kFirstLooping + i;
        head.Fat(cluster, cluster);
        char name[24];
        std::snprintf(name, sizeof name, folders ? "D%07u   " : "F%07uBIN", i);
        head.Entry(i, name, folders ? 0x10 : 0x20, cluster, folders ? 0 : 4096);
    }
    return head.Source();
}

// Makes the volume the selected drive, whose size the entry test reads.
void SelectVolume(const ByteSource& source)
{
    g_DriveDescriptors.assign(1, DriveDescriptor_st{});
    g_DriveDescriptors[0].ullTotalBytes = source.Size();
    g_nSelectedDrive = 0;
}

// Times scans of `source`, as the selected drive, with a window that never asks to stop.
void TimeScans(benchmark::State& state, ByteSource& source, CFAT32Drive& drive)
{
    SelectVolume(source);
    NeverStop notify;
    for (auto _ : state) {
        DWORD code = drive.ScanDrive(&source, 0, nullptr, L"bench", notify.hwnd);
        benchmark::DoNotOptimize(code);
        g_StatusTextQueue.Clear();
    }
}

void ScanLooping(benchmark::State& state, bool folders)
{
    const auto count = static_cast<std::uint32_t>(state.range(0));
    auto source = LoopingVolume(count, folders);
    CFAT32Drive drive;
    TimeScans(state, *source, drive);
    // Each looping chain counts 0: nothing of it is registered or listed.
    state.counters["busy_ranges"] = static_cast<double>(drive.m_BusyChunks.Count());
    state.SetItemsProcessed(state.iterations() * count);
}

// Live files: the busy-cluster pass counts each chain.
void BM_ScanLoopingFiles(benchmark::State& state) { ScanLooping(state, false); }
BENCHMARK(BM_ScanLoopingFiles)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();

// Live folders: the deleted-entry pass counts each folder's chain before reading it.
void BM_ScanLoopingFolders(benchmark::State& state) { ScanLooping(state, true); }
BENCHMARK(BM_ScanLoopingFolders)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr std::uint32_t kCycleEntries = 1u << 22;
constexpr std::uint32_t kCycleFiles = 4096;
constexpr std::uint32_t kCycleFirst = 2 + kCycleFiles * 32 / 512;  // the cycle: kCycleFirst .. kCycleEntries - 1

// The root holds kCycleFiles files of 4096 bytes, the i-th starting on cycle
// cluster kCycleFirst + i * stride; with `deleted` their first byte is 0xE5.
std::unique_ptr<HeadByteSource> CycleVolume(bool deleted)
{
    Fat32Head head(kCycleEntries, kCycleFirst - 2);
    for (std::uint32_t c = kCycleFirst; c < kCycleEntries; ++c)
        head.Fat(c, c + 1 < kCycleEntries ? c + 1 : kCycleFirst);
    const std::uint32_t stride = (kCycleEntries - kCycleFirst) / kCycleFiles;
    for (std::uint32_t i = 0; i < kCycleFiles; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "F%07uBIN", i);
        if (deleted)
            name[0] = '\xE5';
        head.Entry(i, name, 0x20, kCycleFirst + i * stride, 4096);
    }
    return head.Source();
}

// A window that asks the reader to stop from its `stopAtPoll`-th poll on.
class StopAtPoll : public MessageTarget {
public:
    explicit StopAtPoll(long stopAtPoll) : m_stopAt(stopAtPoll), m_pump(std::make_shared<EventPump>())
    {
        hwnd = RegisterWindow(this, m_pump);
    }
    ~StopAtPoll() override { UnregisterWindow(hwnd); }
    LRESULT OnMessage(UINT msg, WPARAM, LPARAM) override
    {
        return msg == WM_CALL_CHECK_STOP && ++polls >= m_stopAt;
    }
    HWND hwnd = 0;
    long polls = 0;

private:
    long m_stopAt;
    std::shared_ptr<EventPump> m_pump;
};

// The scan of the cycle volume; argument 0: live files, 1: deleted files.
void BM_ScanCycle(benchmark::State& state)
{
    const bool deleted = state.range(0) != 0;
    state.SetLabel(deleted ? "deleted" : "live");
    auto source = CycleVolume(deleted);
    CFAT32Drive drive;
    TimeScans(state, *source, drive);
    state.counters["files_listed"] = static_cast<double>(drive.GetRootFolder()->m_FileList.GetCount());
    state.SetItemsProcessed(state.iterations() * kCycleFiles);
}
BENCHMARK(BM_ScanCycle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A stop asked for at the busy pass's second slot poll, once 256 live files
// were walked: the time until the scan returns.
void BM_StopCycleLive(benchmark::State& state)
{
    auto source = CycleVolume(false);
    SelectVolume(*source);
    CFAT32Drive drive;
    for (auto _ : state) {
        StopAtPoll notify(3);  // the root, its first slot, then slot 256
        DWORD code = drive.ScanDrive(source.get(), 0, nullptr, L"bench", notify.hwnd);
        benchmark::DoNotOptimize(code);
        g_StatusTextQueue.Clear();
    }
}
BENCHMARK(BM_StopCycleLive)->Unit(benchmark::kMillisecond)->UseRealTime();

// Restoring the 4,096 deleted files: each starts on the cycle, in use, so
// each is refused (13) and nothing is written.
void BM_RestoreCycleDeleted(benchmark::State& state)
{
    auto source = CycleVolume(true);
    SelectVolume(*source);
    NeverStop notify;
    CFAT32Drive drive;
    drive.ScanDrive(source.get(), 0, nullptr, L"bench", notify.hwnd);
    g_StatusTextQueue.Clear();
    const std::string folder = (std::filesystem::temp_directory_path() / "fennoway-cycle-restore").string();
    std::size_t refused = 0;
    for (auto _ : state) {
        refused = 0;
        for (FAT32DisplayEntry* file : drive.GetRootFolder()->m_FileList)
            refused += drive.RestoreFile(file, RestoreTarget{folder, {}}) == ERROR_INVALID_DATA;
    }
    state.counters["refused"] = static_cast<double>(refused);
    state.SetItemsProcessed(state.iterations() * kCycleFiles);
}
BENCHMARK(BM_RestoreCycleDeleted)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
