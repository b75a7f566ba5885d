/*
 * Tests that scanning NTFS images for deleted files finds the right files with the right paths,
 * sizes and contents. Each test opens a named fixture image as a FixtureVolume and scans it with a
 * CNTFSDrive, either through ScanDrive or through the fixture's Scan. It then walks the resulting
 * root folder with CollectFiles, keyed by MFT record number, and checks file data through
 * Read_File or RestoreFile. Other tests cover the filter and stop paths, boot-sector validation,
 * status text and log output. The global status queue and g_pLogger are shared state, so each test
 * drains or resets them around its own scan.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/globals.h"
#include "engine/logger.h"
#include "engine/ntfs/ntfs_drive.h"
#include "engine/string_table.h"
#include "engine/utilities.h"
#include "ntfs_test_util.h"
#include "support/ntfs_fixture_contents.h"
#include "platform/event_pump.h"
#include "platform/windows.h"

using namespace ntfs_test;
namespace fs = std::filesystem;

namespace {

// Pops every queued status string in order; the call before a scan discards leftovers from earlier
// tests, so the later count covers only this scan.
std::vector<std::wstring> DrainStatus()
{
    std::vector<std::wstring> out;
    std::wstring text;
    while (g_StatusTextQueue.Pop(text))
        out.push_back(text);
    return out;
}

// Maps each deleted fixture path to the path the scan is expected to report for it.
const std::map<std::string, std::string>& kDeleted = NtfsFixtureDeletedFiles();

}  // namespace

class NtfsStandardVolume : public ::testing::TestWithParam<const char*> {};

TEST_P(NtfsStandardVolume, FindsEveryDeletedFileWithItsPathSizeAndContent)
{
    REQUIRE_FIXTURE(kRecipe);
    FixtureVolume v(GetParam());
    ASSERT_TRUE(v.disk);
    // std::tie yields a tuple of references, so `records` and `drive` alias the fixture's own
    // members rather than copies.
    auto [records, drive] = std::tie(v.records, v.drive);
    DrainStatus();
    // The display name passed here becomes the root folder's name, and MFT record 5 is the NTFS
    // root directory, as the next checks expect.
    ASSERT_EQ(drive.ScanDrive(v.disk.get(), 0, nullptr, L"sdb1: fixture", 0), 0u);
    ASSERT_NE(drive.GetRootFolder(), nullptr);
    EXPECT_EQ(drive.GetRootFolder()->m_strName, L"sdb1: fixture");
    EXPECT_EQ(drive.GetRootFolder()->m_nIndex, 5u);
    EXPECT_EQ(drive.GetSkippedRecordCount(), 0u);

    auto found = CollectFiles(drive.GetRootFolder());
    std::map<std::string, std::string> got;
    // `found` is keyed by record number and `records` by path; matching the two maps each found
    // record back to its fixture path, so `got` can be compared against kDeleted.
    for (auto& [record, file] : found)
        for (auto& [path, r] : records)
            if (r == record)
                got[path] = PathOf(file);
    EXPECT_EQ(got, kDeleted);
    // The size check also catches found files whose record matched no fixture path and so never
    // entered `got`.
    EXPECT_EQ(found.size(), kDeleted.size());

    for (const auto& [path, expectedPath] : kDeleted) {
        DWORD record = records.at(path);
        ASSERT_TRUE(found.count(record)) << path;
        NTFSDisplayEntry* entry = found[record].entry;
        std::vector<std::uint8_t> original = v.Original(record);
        EXPECT_EQ(entry->GetSize(), original.size()) << path;
        std::vector<BYTE> data;
        DWORD code = drive.Read_File(record, data);
        // sparse.bin reports its full size, but Read_File refuses it with ERROR_INVALID_BLOCK, so
        // its content is not compared.
        if (path == "sparse.bin") {
            EXPECT_EQ(code, static_cast<DWORD>(ERROR_INVALID_BLOCK));
            continue;
        }
        ASSERT_EQ(code, 0u) << path;
        EXPECT_EQ(data, original) << path;
    }

    std::vector<std::wstring> status = DrainStatus();
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back(), LoadResString(IDS_FINALIZING_SCAN));
    // One status line per deleted file, plus the closing finalizing line.
    EXPECT_EQ(status.size(), kDeleted.size() + 1);
}

// The same test runs once per named image.
INSTANTIATE_TEST_SUITE_P(Geometries, NtfsStandardVolume,
                         ::testing::Values("vol_s512_c4096", "vol_s512_c512", "vol_s512_c16384", "vol_s4096_c4096"));

TEST(NtfsVolume, FindsTheVolumeInsideAnMbrPartition)
{
    REQUIRE_FIXTURE(kRecipe);
    FixtureVolume v("mbr_disk");
    ASSERT_TRUE(v.disk);
    std::vector<std::uint8_t> mbr(512);
    ASSERT_EQ(v.disk->Read(0, mbr), 0u);
    // The MBR partition table starts at byte 446, and bytes 8–11 of its first entry hold the
    // starting LBA. The fixture's LBA 2048 times 512 gives offset 1048576.
    std::uint64_t start = LeBytes(mbr).U32(446 + 8) * std::uint64_t(512);
    ASSERT_EQ(start, 2048u * 512);
    // Offset 0 holds the MBR rather than an NTFS boot sector, so the scan must fail there.
    EXPECT_NE(v.Scan(0), 0u) << "the MBR is no NTFS boot sector";
    ASSERT_EQ(v.Scan(start), 0u);
    ASSERT_EQ(v.found.size(), 2u);
    EXPECT_EQ(PathOf(v.found.at(v.records.at("pdir/p.txt"))), "pdir/p.txt");
    std::vector<BYTE> data;
    DWORD record = v.records.at("in_partition.bin");
    ASSERT_EQ(v.drive.Read_File(record, data), 0u);
    EXPECT_EQ(data, v.Original(record));
}

TEST(NtfsVolume, ExtensionFilterAndStop)
{
    REQUIRE_FIXTURE(kRecipe);
    FixtureVolume v("vol_s512_c4096");
    ASSERT_TRUE(v.disk);
    auto [disk, records] = std::tie(v.disk, v.records);
    {
        ExtensionFilter filter;
        // The extension is given in upper case, yet the found files end in ".bin", so the filter
        // match ignores case.
        filter.Add(L"BIN");
        ASSERT_EQ(v.Scan(0, &filter), 0u);
        for (auto& [record, file] : v.found)
            EXPECT_TRUE(PathOf(file).ends_with(".bin")) << PathOf(file);
        EXPECT_EQ(v.found.size(), 6u);
        // A filter that matches nothing fails the scan with ERROR_FILE_NOT_FOUND and leaves no
        // root folder behind.
        filter.m_lstExtensions = {L"none"};
        EXPECT_EQ(v.Scan(0, &filter), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        EXPECT_EQ(v.drive.GetRootFolder(), nullptr);
    }
    for (int at : {1, 50}) {
        NotifyDouble notify;
        // stopAfterPolls is at-1, so at=1 stops on the very first poll. An interval of 1 makes the
        // drive poll on every record.
        notify.stopAfterPolls = at - 1;
        CNTFSDrive drive;
        drive.SetStopPollInterval(1);
        DWORD code = drive.ScanDrive(disk.get(), 0, nullptr, L"r", notify.Handle());
        if (at == 1) {
            EXPECT_EQ(code, static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << "stopped before anything was found";
            continue;
        }
        // Polled at records 30, 31, ...: the 50th poll stops at record 79.
        ASSERT_EQ(code, 0u);
        auto found = CollectFiles(drive.GetRootFolder());
        EXPECT_TRUE(found.count(records.at("resident600.txt")));
        for (auto& [record, file] : found)
            EXPECT_LT(record, 79u) << PathOf(file);
    }
}

TEST(NtfsRestore, WritesExactlyTheContentUnderTheChosenFolder)
{
    REQUIRE_FIXTURE(kRecipe);
    FixtureVolume v("vol_s512_c4096");
    ASSERT_TRUE(v.disk);
    NTFSDisplayEntry dummy;
    // RestoreFile on a default entry before any scan is refused with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(v.drive.RestoreFile(&dummy, {}), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    ASSERT_EQ(v.Scan(), 0u);
    auto [records, drive, found] = std::tie(v.records, v.drive, v.found);
    std::string out = ScratchDir("ntfs_restore");
    // The folder list {"new","sub"} is created under `out`, so each file lands in out/new/sub
    // under its entry's m_strName.
    RestoreTarget target{out, {L"new", L"sub"}};
    for (const char* path : {"resident600.txt", "nonres700.bin", "streams5000.bin", "fragmented.bin", "empty.txt",
                             "tree/a/b/c/in_c.bin"}) {
        DWORD record = records.at(path);
        NTFSDisplayEntry* entry = found.at(record).entry;
        ASSERT_EQ(drive.RestoreFile(entry, target), 0u) << path;
        std::string written = out + "/new/sub/" + Utf8FromWide(entry->m_strName);
        EXPECT_EQ(ReadFileBytes(written), v.Original(record)) << path;
    }
    // A second restore of the same file takes the next free name.
    NTFSDisplayEntry* resident = found.at(records.at("resident600.txt")).entry;
    ASSERT_EQ(drive.RestoreFile(resident, target), 0u);
    EXPECT_TRUE(fs::exists(out + "/new/sub/resident600(1).txt"));
    // A sparse file cannot be read: nothing is left behind for it.
    NTFSDisplayEntry* sparse = found.at(records.at("sparse.bin")).entry;
    // The failed restore must leave neither the file nor the "sparse" folder requested for it.
    EXPECT_EQ(drive.RestoreFile(sparse, RestoreTarget{out, {L"sparse"}}), static_cast<DWORD>(ERROR_INVALID_BLOCK));
    EXPECT_FALSE(fs::exists(out + "/new/sub/sparse.bin"));
    EXPECT_FALSE(fs::exists(out + "/sparse"));
}

TEST(NtfsVolume, RefusesBootSectorsItCannotTrust)
{
    REQUIRE_FIXTURE(kRecipe);
    // Each case overwrites bytes of a copy of the first sector at a standard NTFS boot-sector
    // offset. These are: 3 OEM id, 0x0B bytes per sector, 0x0D sectors per cluster, 0x28 total
    // sectors, 0x30 MFT cluster, 0x40 clusters per record.
    std::vector<std::uint8_t> image = ReadFileBytes(Vol("vol_s512_c4096.img"));
    ASSERT_GT(image.size(), 4096u);
    struct Case {
        const char* what;
        std::size_t at;
        std::vector<std::uint8_t> bytes;
        DWORD code;
    } cases[] = {
        {"no NTFS id", 3, {'F', 'A', 'T', ' '}, ERROR_INVALID_ACCESS},
        {"sector size 0", 0x0B, {0, 0}, ERROR_INVALID_DATA},
        {"sector size 520", 0x0B, {0x08, 0x02}, ERROR_INVALID_DATA},
        {"sectors per cluster 0", 0x0D, {0}, ERROR_INVALID_DATA},
        {"sectors per cluster 3", 0x0D, {3}, ERROR_INVALID_DATA},
        {"sectors per cluster 0x90", 0x0D, {0x90}, ERROR_INVALID_DATA},
        {"clusters per record 0", 0x40, {0}, ERROR_INVALID_DATA},
        {"record shift 0x80 (-128)", 0x40, {0x80}, ERROR_INVALID_DATA},
        {"record shift 0xE0 (-32)", 0x40, {0xE0}, ERROR_INVALID_DATA},
        {"record of 127 clusters", 0x40, {0x7F}, ERROR_INVALID_DATA},
        {"no sectors", 0x28, {0, 0, 0, 0, 0, 0, 0, 0}, ERROR_INVALID_DATA},
        {"sector count overflows", 0x28, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, ERROR_INVALID_DATA},
        {"MFT past the volume", 0x30, {0, 0, 0, 0, 0, 0, 0, 0x10}, ERROR_INVALID_DATA},
        {"2 MiB clusters (0xF4): MFT past the volume", 0x0D, {0xF4}, ERROR_INVALID_DATA},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> copy = image;
        std::copy(c.bytes.begin(), c.bytes.end(), copy.begin() + c.at);
        MemoryByteSource disk(std::move(copy));
        CNTFSDrive drive;
        EXPECT_EQ(drive.ScanDrive(&disk, 0, nullptr, L"r", 0), c.code) << c.what;
        std::vector<BYTE> data;
        // After any refused scan no volume is loaded, so reading record 64 fails with
        // ERROR_INVALID_ACCESS.
        EXPECT_EQ(drive.Read_File(64, data), static_cast<DWORD>(ERROR_INVALID_ACCESS)) << c.what;
    }
    // The same geometry in the other encoding: 1 KiB records as 0xF6 and as
    // one cluster of 1 KiB (two sectors per cluster).
    NtfsGeometry g;
    std::vector<std::uint8_t> boot(image.begin(), image.begin() + 512);
    ASSERT_EQ(ParseNtfsBootSector(boot, g), 0u);
    // The image stores its record size as a negative shift: 0xF6 is -10, so records are 2^10 =
    // 1024 bytes.
    EXPECT_EQ(g.recordSize, 1024u);
    // Two 512-byte sectors per cluster make 1024-byte clusters, and one cluster per record then
    // gives the same 1024-byte record.
    boot[0x0D] = 2;
    boot[0x40] = 1;
    ASSERT_EQ(ParseNtfsBootSector(boot, g), 0u);
    EXPECT_EQ(g.bytesPerCluster, 1024u);
    EXPECT_EQ(g.recordSize, 1024u);
    // A 100-byte source is shorter than one boot sector, so the scan fails with ERROR_READ_FAULT
    // rather than a validation error.
    MemoryByteSource shortDisk(std::vector<std::uint8_t>(100, 0));
    CNTFSDrive drive;
    EXPECT_EQ(drive.ScanDrive(&shortDisk, 0, nullptr, L"r", 0), static_cast<DWORD>(ERROR_READ_FAULT));
}

TEST(NtfsVolume, WritesItsLogLines)
{
    REQUIRE_FIXTURE(kRecipe);
    FixtureVolume v("vol_s512_c4096");
    ASSERT_TRUE(v.disk);
    auto [disk, records] = std::tie(v.disk, v.records);
    std::string log = ScratchDir("ntfs_log") + "/scan.log";
    // The logger is set to LOG_INF, so the later absence of "DBG" shows that lower-level lines are
    // filtered out.
    CLogger logger(LOG_INF, L"test", LOG_PREFIX_LEVEL | LOG_PREFIX_FUNCTION);
    ASSERT_EQ(logger.Open(log), 0u);
    g_pLogger = &logger;
    CNTFSDrive drive;
    DWORD code = drive.ScanDrive(disk.get(), 0, nullptr, L"r", 0);
    std::vector<BYTE> data;
    DWORD read = drive.Read_File(records.at("resident600.txt"), data);
    // g_pLogger is cleared before any ASSERT can return early, so it never outlives the local
    // logger it points to.
    g_pLogger = nullptr;
    ASSERT_EQ(code, 0u);
    ASSERT_EQ(read, 0u);
    std::vector<std::uint8_t> bytes = ReadFileBytes(log);
    ASSERT_GT(bytes.size(), 2u);
    // Skips two leading bytes before decoding the rest of the file as UTF-16LE.
    std::wstring text = WideFromUtf16LE(std::span(bytes).subspan(2));
    std::wstring resident = std::to_wstring(records.at("resident600.txt"));
    for (std::wstring line : {std::wstring(L"LoadMFT nStartCluster: 0x"),
                              L"NTFS FileName resident600.txt; idx = " + resident + L"; parent idx = 5",
                              std::wstring(L"NTFS FileName keep; parent is a Directory"),
                              std::wstring(L"FILE_NAME(0x30): resident600.txt"), L"Read_File nFileSeq: " + resident})
        EXPECT_NE(text.find(line), std::wstring::npos) << Utf8FromWide(line);
    EXPECT_EQ(text.find(L"DBG"), std::wstring::npos);
}
