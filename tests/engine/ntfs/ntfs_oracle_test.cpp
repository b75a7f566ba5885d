// The reader against The Sleuth Kit on the same volumes: the deleted records
// found, their paths, their dates and their content must agree. Differences
// by design, left out of the comparison:
// - records below 24, and the files in $Extend (record 11), are the file
//   system's own and never listed by the reader;
// - a file whose folder's record was reused for a file sits, for the reader,
//   in a folder named "Unrecoverable Name #n", for fls under $OrphanFiles;
// - the name is the record's last $FILE_NAME (fls may show the long name
//   where the DOS name stands last);
// - a sparse file is not read (ERROR_INVALID_BLOCK), icat gives its zeros.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "engine/ntfs/ntfs_drive.h"
#include "ntfs_test_util.h"

using namespace ntfs_test;

namespace {

struct TskEntry {
    DWORD record;
    std::string path;
};

// Deleted files of `fls -r -d -p`, records from 24 on outside $Extend,
// default streams only.
std::vector<TskEntry> DeletedByFls(const std::string& image, std::uint64_t sectorOffset)
{
    std::string out = RunCommand("fls -r -d -p -o " + std::to_string(sectorOffset) + " '" + image + "'");
    std::vector<TskEntry> entries;
    std::regex line(R"(^(\S+) \* (\d+)(?:-\d+-\d+)?(\s*\(realloc\))?:\t(.*)$)");
    std::istringstream lines(out);
    std::string text;
    while (std::getline(lines, text)) {
        std::smatch m;
        if (!std::regex_match(text, m, line) || m[3].matched)
            continue;
        std::string type = m[1], path = m[4];
        DWORD record = static_cast<DWORD>(std::stoul(m[2]));
        if (type.back() != 'r' || record < 24 || path.starts_with("$Extend/") || path.find(':') != std::string::npos)
            continue;
        entries.push_back({record, path});
    }
    return entries;
}

// "YYYY-MM-DD  HH:MM" of the first "File Modified:" line of istat ($STANDARD_INFORMATION).
std::wstring ModifiedByIstat(const std::string& image, std::uint64_t sectorOffset, DWORD record)
{
    std::string out = RunCommand("TZ=UTC istat -o " + std::to_string(sectorOffset) + " '" + image + "' " +
                                 std::to_string(record));
    std::smatch m;
    std::regex modified(R"(File Modified:\s+(\d{4}-\d\d-\d\d) (\d\d:\d\d))");
    if (!std::regex_search(out, m, modified))
        return L"";
    return WideFromUtf8(m[1].str() + "  " + m[2].str());
}

void CompareWithSleuthKit(const std::string& image, std::uint64_t sectorOffset)
{
    std::unique_ptr<FileByteSource> disk = OpenImage(image);
    ASSERT_TRUE(disk);
    CNTFSDrive drive;
    ASSERT_EQ(drive.ScanDrive(disk.get(), sectorOffset * 512, nullptr, L"root", 0), 0u);
    std::map<DWORD, FoundFile> found = CollectFiles(drive.GetRootFolder());

    std::vector<TskEntry> tsk = DeletedByFls(image, sectorOffset);
    ASSERT_FALSE(tsk.empty()) << image;
    std::set<DWORD> ours, theirs;
    for (auto& [record, file] : found)
        ours.insert(record);
    for (const TskEntry& e : tsk)
        theirs.insert(e.record);
    EXPECT_EQ(ours, theirs) << image;

    const std::string orphans = "$OrphanFiles/";
    for (const TskEntry& e : tsk) {
        auto it = found.find(e.record);
        if (it == found.end())
            continue;
        std::string path = PathOf(it->second);
        if (e.path.starts_with(orphans)) {
            EXPECT_TRUE(path.starts_with("Unrecoverable Name #")) << path;
            std::string tail(1, '/');
            tail.append(e.path, orphans.size());
            EXPECT_TRUE(path.ends_with(tail)) << path << " vs " << e.path;
        } else {
            EXPECT_EQ(path, e.path) << image;
        }
        EXPECT_EQ(it->second.entry->GetDate(), ModifiedByIstat(image, sectorOffset, e.record)) << e.path;

        std::vector<BYTE> data;
        DWORD code = drive.Read_File(e.record, data);
        std::string icat = RunCommand("icat -o " + std::to_string(sectorOffset) + " '" + image + "' " +
                                      std::to_string(e.record));
        if (code == ERROR_INVALID_BLOCK)
            continue;  // sparse: by design
        ASSERT_EQ(code, 0u) << e.path;
        EXPECT_EQ(std::string(data.begin(), data.end()), icat) << e.path;
        EXPECT_EQ(it->second.entry->GetSize(), data.size()) << e.path;

        // The restored file holds the same bytes.
        std::string out = ScratchDir("ntfs_oracle_restore");
        ASSERT_EQ(drive.RestoreFile(it->second.entry, RestoreTarget{out, {}}), 0u) << e.path;
        std::vector<std::uint8_t> restored = ReadFileBytes(out + "/" + CleanPathComponent(it->second.entry->m_strName));
        EXPECT_EQ(std::string(restored.begin(), restored.end()), icat) << e.path;
    }
}

}  // namespace

TEST(NtfsOracle, AgreesWithTheSleuthKit)
{
    REQUIRE_FIXTURE(kRecipe);
    REQUIRE_TOOL("fls");
    REQUIRE_TOOL("icat");
    REQUIRE_TOOL("istat");
    for (const char* name : {"vol_s512_c4096", "vol_s512_c512", "vol_s512_c16384", "vol_s4096_c4096"}) {
        SCOPED_TRACE(name);
        CompareWithSleuthKit(FixturePath(std::string(kRecipe) + "/" + name + ".img"), 0);
    }
    SCOPED_TRACE("mbr_disk");
    CompareWithSleuthKit(FixturePath(std::string(kRecipe) + "/mbr_disk.img"), 2048);
}

// Deleted files in records 27 to 29, where Windows XP puts its first files.
TEST(NtfsOracle, AgreesWithTheSleuthKitOnTheLowRecords)
{
    REQUIRE_FIXTURE(kLowRecipe);
    REQUIRE_TOOL("fls");
    REQUIRE_TOOL("icat");
    REQUIRE_TOOL("istat");
    CompareWithSleuthKit(FixturePath(std::string(kLowRecipe) + "/low_records.img"), 0);
}
