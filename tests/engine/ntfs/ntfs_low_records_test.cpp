// Deleted files in the low records 27 to 29 of the MFT, where volumes made by
// Windows XP hold their first user files; the files under $Extend stay out.
#include <gtest/gtest.h>

#include "engine/ntfs/ntfs_drive.h"
#include "ntfs_test_util.h"

using namespace ntfs_test;

TEST(NtfsLowRecords, FindsAndRestoresFilesFromRecord24OnButNotThoseInExtend)
{
    REQUIRE_FIXTURE(kLowRecipe);
    const std::string dir = FixturePath(std::string(kLowRecipe) + "/");
    std::unique_ptr<FileByteSource> disk = OpenImage(dir + "low_records.img");
    ASSERT_TRUE(disk);
    CNTFSDrive drive;
    ASSERT_EQ(drive.ScanDrive(disk.get(), 0, nullptr, L"root", 0), 0u);
    EXPECT_EQ(drive.GetSkippedRecordCount(), 0u);
    std::map<DWORD, std::string> paths;
    std::map<DWORD, FoundFile> found = CollectFiles(drive.GetRootFolder());
    for (auto& [record, file] : found)
        paths[record] = PathOf(file);
    // What the recipe moved where, less the file in $Extend.
    std::map<std::string, DWORD> moved = ReadRecordList(dir + "low_records.txt");
    ASSERT_EQ(moved.size(), 3u);
    EXPECT_EQ(moved.at("$Extend/in_extend.txt"), 28u);
    EXPECT_EQ(paths, (std::map<DWORD, std::string>{{moved.at("small.txt"), "small.txt"},
                                                   {moved.at("low/frag1.dat"), "low/frag1.dat"}}));

    std::string out = ScratchDir("ntfs_low_records");
    for (DWORD record : {27u, 29u}) {
        SCOPED_TRACE(record);
        ASSERT_TRUE(found.count(record));
        std::vector<std::uint8_t> original = ReadFileBytes(dir + "low_records.content/" + std::to_string(record));
        ASSERT_FALSE(original.empty());
        NTFSDisplayEntry* entry = found[record].entry;
        EXPECT_EQ(entry->GetSize(), original.size());
        std::vector<BYTE> data;
        ASSERT_EQ(drive.Read_File(record, data), 0u);
        EXPECT_EQ(data, original);
        ASSERT_EQ(drive.RestoreFile(entry, RestoreTarget{out, {}}), 0u);
        EXPECT_EQ(ReadFileBytes(out + "/" + Utf8FromWide(entry->m_strName)), original);
    }

    // The record in $Extend is a sound deleted file, only in the wrong place.
    NTFS_FILE_INFO info;
    ASSERT_EQ(drive.GetFileInfo(28, &info), 0u);
    EXPECT_EQ(info.szName, L"in_extend.txt");
    EXPECT_EQ(static_cast<DWORD>(info.n64ParentRef), 11u);
    EXPECT_EQ(info.bDeleted, 1);
}
