/*
 * Checks how the NTFS scan treats a fixture volume with damaged MFT records. Records whose update
 * sequence, header or attribute walk is broken are skipped, and later records are still read. Odd
 * names on the disk are kept as stored but stay inside the chosen folder on restore. Data runs
 * past the volume or the allocation are refused. A last test damages bytes of a real image over
 * many seeded rounds and undoes them after each scan, requiring that scanning never fails to
 * finish and that each successful read matches the entry's size.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "engine/ntfs/ntfs_drive.h"
#include "ntfs_test_util.h"

using namespace ntfs_test;
namespace fs = std::filesystem;

namespace {

// Collects every path under dir, recursively, as strings; comparing the set before and after the
// restores shows which entries they created.
std::set<std::string> EntriesBelow(const fs::path& dir)
{
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        out.insert(e.path().string());
    return out;
}

}  // namespace

TEST(NtfsCorrupt, BrokenRecordsArePassedOverAndTheScanGoesOn)
{
    REQUIRE_FIXTURE(kRecipe);
    FixtureVolume v("corrupt", "corrupt.txt");
    ASSERT_TRUE(v.disk);
    ASSERT_EQ(v.Scan(), 0u);
    // The broken update sequence, and the two records whose walk breaks
    // before their name (victim_len0, victim_wrap).
    EXPECT_EQ(v.drive.GetSkippedRecordCount(), 3u);
    // std::tie yields a tuple of references, so these names alias v's members and do not copy the
    // scan's results.
    auto [records, drive, found] = std::tie(v.records, v.drive, v.found);

    // No name can be read: not listed. The zeroed record is no FILE record.
    for (const char* gone : {"victim_usn.txt", "victim_zero.txt", "victim_len0.txt", "victim_wrap.txt"})
        EXPECT_FALSE(found.count(records.at(gone))) << gone;
    NTFS_FILE_INFO info;
    // The two failures give different codes, so a broken update sequence stays distinguishable
    // from a record that is no FILE record.
    EXPECT_EQ(drive.GetFileInfo(records.at("victim_usn.txt"), &info), static_cast<DWORD>(ERROR_BAD_FORMAT));
    EXPECT_EQ(drive.GetFileInfo(records.at("victim_zero.txt"), &info), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    // The walk ends at the too-short $DATA: named, without content, and
    // its content cannot be read (not an empty file).
    DWORD small = records.at("victim_small.txt");
    ASSERT_TRUE(found.count(small));
    EXPECT_EQ(found[small].entry->GetSize(), 0u);
    std::vector<BYTE> none;
    EXPECT_EQ(drive.Read_File(small, none), static_cast<DWORD>(ERROR_INVALID_DATA));

    // Names are kept as the disk has them; only restore output cleans them.
    const std::map<std::string, std::wstring> names = {
        {"name_dotdot.txt", L".."},     {"name_slash.txt", L"a/b"},      {"name_bslash.txt", L"a\\b"},
        {"name_ctrl.txt", L"a\x01" L"b"}, {"name_surr.txt", std::wstring{L'a', wchar_t(0xD800), L'b'}},
    };
    // Each name must match exactly, including "..", both separators, a control character and a
    // lone 0xD800 between letters.
    for (const auto& [file, name] : names) {
        ASSERT_TRUE(found.count(records.at(file))) << file;
        EXPECT_EQ(found[records.at(file)].entry->m_strName, name) << file;
    }

    std::vector<BYTE> data;
    // A run past the volume's end is refused before any byte lands in the buffer, so data stays
    // empty.
    EXPECT_EQ(drive.Read_File(records.at("runs_past_volume.bin"), data), static_cast<DWORD>(ERROR_INVALID_DATA));
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(drive.Read_File(records.at("runs_past_alloc.bin"), data), static_cast<DWORD>(ERROR_INVALID_DATA));
    DWORD last = records.at("survivor_last.bin");
    ASSERT_TRUE(found.count(last)) << "records after the broken ones are still read";
    // The record after the broken ones must read in full and match the fixture's own copy of its
    // bytes.
    ASSERT_EQ(drive.Read_File(last, data), 0u);
    EXPECT_EQ(data, v.Original(last));
}

TEST(NtfsCorrupt, NamesFromTheDiskStayInsideTheChosenFolder)
{
    REQUIRE_FIXTURE(kRecipe);
    FixtureVolume v("corrupt", "corrupt.txt");
    ASSERT_TRUE(v.disk);
    ASSERT_EQ(v.Scan(), 0u);
    fs::path out = ScratchDir("ntfs_corrupt_restore");
    fs::path chosen = out / "chosen";
    fs::create_directories(chosen);
    // Snapshots what already exists under out, chosen included, so only entries made by the
    // restores are checked below.
    std::set<std::string> outside = EntriesBelow(out);
    for (const char* file : {"name_dotdot.txt", "name_slash.txt", "name_bslash.txt", "name_ctrl.txt", "name_surr.txt"}) {
        NTFSDisplayEntry* entry = v.Entry(file);
        // Each target adds path parts that climb upward plus the disk's own name; the test
        // requires the result to stay under chosen regardless.
        RestoreTarget target{chosen.string(), {L"..", L"x/../..", entry->m_strName}};
        EXPECT_EQ(v.drive.RestoreFile(entry, target), 0u) << file;
    }
    // Broken files fail with ERROR_INVALID_DATA and must leave no file behind under their plain
    // name.
    for (const char* file : {"runs_past_volume.bin", "victim_small.txt"}) {
        NTFSDisplayEntry* broken = v.Entry(file);
        EXPECT_EQ(v.drive.RestoreFile(broken, RestoreTarget{chosen.string(), {}}),
                  static_cast<DWORD>(ERROR_INVALID_DATA))
            << file;
        EXPECT_FALSE(fs::exists(chosen / file)) << file;
    }

    std::set<std::string> after = EntriesBelow(out);
    std::size_t files = 0;
    for (const std::string& path : after) {
        if (outside.count(path))
            continue;
        // A new entry that escaped to out or above would not start with chosen plus a slash and
        // fails here.
        EXPECT_TRUE(path.starts_with(chosen.string() + "/")) << path;
        files += fs::is_regular_file(path);
    }
    // Only regular files count: one per odd name, none from the two failed restores.
    EXPECT_EQ(files, 5u);
}

// Random damage to real records, the same every run: no crash, no hang, and
// no read beyond what the record allows (the sanitizer build checks that).
TEST(NtfsCorrupt, MutatedRecordsNeverCrashOrHang)
{
    REQUIRE_FIXTURE(kRecipe);
    std::vector<std::uint8_t> image = ReadFileBytes(Vol("vol_s512_c4096.img"));
    ASSERT_GT(image.size(), 1u << 20);
    NtfsGeometry g;
    ASSERT_EQ(ParseNtfsBootSector(std::span(image).first(512), g), 0u);
    // The MFT's byte offset is its first cluster times the cluster size, both from the boot
    // sector.
    std::uint64_t mft = g.mftCluster * g.bytesPerCluster;
    std::vector<DWORD> targets = {0, 5};
    for (auto& [path, record] : ReadRecordList(Vol("vol_s512_c4096.ls-i.txt")))
        targets.push_back(record);

    MemoryByteSource disk(image);
    // With a fixed seed a round reported below can be replayed exactly.
    std::mt19937 rng(20261212);
    int scans = 0, found = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<std::pair<std::size_t, std::uint8_t>> undo;
        // One to six changes per round, all inside a single target record.
        int flips = 1 + static_cast<int>(rng() % 6);
        DWORD record = targets[rng() % targets.size()];
        for (int i = 0; i < flips; ++i) {
            // Mostly the header and the first attributes, where lengths and offsets lie.
            std::size_t at = mft + std::size_t(record) * g.recordSize + (rng() % 3 ? rng() % 0x180 : rng() % g.recordSize);
            // Each original byte is saved before it is changed.
            undo.emplace_back(at, disk.Bytes()[at]);
            // A quarter of the changes write 0xFF, the largest byte value; the rest write a random
            // byte.
            std::uint8_t value = rng() % 4 == 0 ? 0xFF : static_cast<std::uint8_t>(rng());
            disk.Bytes()[at] = value;
        }
        // A fresh drive each round, so no state from an earlier damaged scan carries over.
        CNTFSDrive drive;
        DWORD code = drive.ScanDrive(&disk, 0, nullptr, L"root", 0);
        ++scans;
        // A scan may fail; only a successful one has its files read.
        if (code == 0) {
            for (auto& [r, file] : CollectFiles(drive.GetRootFolder())) {
                std::vector<BYTE> data;
                if (drive.Read_File(r, data) == 0) {
                    EXPECT_EQ(data.size(), file.entry->GetSize()) << "round " << round;
                    ++found;
                }
            }
        }
        // Undone in reverse so a byte changed twice gets its first saved value back.
        for (auto it = undo.rbegin(); it != undo.rend(); ++it)
            disk.Bytes()[it->first] = it->second;
    }
    // Every round must reach the end of a scan, and across all rounds at least one read must
    // succeed.
    EXPECT_EQ(scans, 400);
    EXPECT_GT(found, 0);
}
