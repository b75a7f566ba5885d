// How often a scan tries a bad sector of a folder: on a failing disk each try
// can take the drive many seconds, so a sector that failed is not asked for
// again in the same scan, and a stop is answered between two tries.
#include <fstream>

#include "fat_test_support.h"
#include "platform/win_error.h"

namespace {

std::string Dir() { return FixturePath("fat_names_read_errors/"); }

// The byte offset of the root's second sector (the first line of NAME.bad).
std::uint64_t SecondRootSector(const std::string& image)
{
    std::uint64_t at = 0;
    std::ifstream(Dir() + image + ".bad") >> at;
    return at;
}

// Scans `image` (no memory budget for folders with `budget` 0) with the
// bytes from `bad` on for `badLength` unreadable.
template <class Drive>
void ScanWithBadRange(const std::string& image, std::uint64_t bad, std::uint64_t badLength, std::uint64_t budget,
                      NotifyDouble& notify, int& badReads, std::vector<std::string>& files, DWORD& code)
{
    auto source = OpenImage(Dir() + image + ".img");
    ASSERT_TRUE(source);
    SelectDriveOfSize(source->Size());
    BadRangeDisk disk(std::move(source), bad, badLength);
    Drive drive;
    drive.m_nDirectoryBufferBudget = budget;
    code = drive.ScanDrive(&disk, 0, nullptr, L"root", notify.Handle());
    files.clear();
    if (drive.m_pRootFolder)
        ListFiles(drive.m_pRootFolder, "", files);
    badReads = disk.badReads;
    if (notify.stopAfterPolls < 0) {
        EXPECT_EQ(drive.UnreadableDirectorySectors(), 1u);
    }
}

}  // namespace

// A bad sector of the root (the fixed FAT16 root; a FAT32 root's cluster) is
// tried once in a read of the whole folder and once alone, then no more:
// neither the second pass nor a read of the root after its folder 'Summer
// photos' (with no memory budget) asks for it. The files found are the same.
TEST(FATBadSectorReads, AnUnreadableFolderSectorIsTriedOnlyUntilItFails)
{
    REQUIRE_FIXTURE("fat_names_read_errors");
    struct Case {
        const char* image;
        bool fat32;
        std::uint64_t budget;
    } cases[] = {
        {"root16", false, CFAT16Drive().m_nDirectoryBufferBudget},
        {"root16", false, 0},
        {"root32", true, CFAT32Drive().m_nDirectoryBufferBudget},
        {"root32", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.image) + " budget " + std::to_string(c.budget));
        const std::uint64_t bad = SecondRootSector(c.image);
        ASSERT_NE(bad, 0u);
        NotifyDouble notify;
        int badReads = 0;
        std::vector<std::string> files;
        DWORD code = 0;
        if (c.fat32)
            ScanWithBadRange<CFAT32Drive>(c.image, bad, 512, c.budget, notify, badReads, files, code);
        else
            ScanWithBadRange<CFAT16Drive>(c.image, bad, 512, c.budget, notify, badReads, files, code);
        EXPECT_EQ(code, DWORD(ERROR_READ_FAULT));
        EXPECT_EQ(badReads, 2);
        // The 15 empty files of that sector are gone; its last slot held a
        // part of 'report 2021 q4.txt', which keeps its 8.3 name.
        EXPECT_EQ(files.size(), 125u - 15);
        EXPECT_NE(std::find(files.begin(), files.end(), "_EPORT~1.TXT"), files.end());
        EXPECT_NE(std::find(files.begin(), files.end(), "Summer photos/Beach day.jpg"), files.end());
    }
}

// The fixed root's sectors from the second on cannot be read: the read of the
// whole root fails, then the first sector read alone fails, and the stop the
// user asked for meanwhile is answered there, not after the other 30 tries.
TEST(FATBadSectorReads, AStopIsAnsweredBetweenTwoTriesOfBadSectors)
{
    REQUIRE_FIXTURE("fat_names_read_errors");
    const std::uint64_t bad = SecondRootSector("root16");
    ASSERT_NE(bad, 0u);
    NotifyDouble notify;
    notify.stopAfterPolls = 1;  // the poll before the root is read passes
    int badReads = 0;
    std::vector<std::string> files;
    DWORD code = 0;
    ScanWithBadRange<CFAT16Drive>("root16", bad, 31 * 512, CFAT16Drive().m_nDirectoryBufferBudget, notify, badReads,
                                  files, code);
    EXPECT_EQ(badReads, 2);
    EXPECT_EQ(notify.polls, 2);
    EXPECT_TRUE(files.empty());
}
