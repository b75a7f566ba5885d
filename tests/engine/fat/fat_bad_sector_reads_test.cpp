// Bad sectors of a folder and of the FAT. On a failing disk each try of a
// bad sector can take the drive many seconds, so a folder sector that failed
// is not asked for again in the same scan, and a stop is answered between two
// tries. A FAT sector that fails is taken from the volume's next FAT copy.
#include <fstream>

#include "fat_test_support.h"
#include "platform/win_error.h"

namespace {

std::string Dir() { return FixturePath("fat_names_read_errors/"); }

// Where a test image's FATs lie, from its boot sector.
struct FatLayout {
    std::uint64_t bytesPerSector = 0, reserved = 0, fatSectors = 0, copies = 0;
};

FatLayout FatLayoutOf(const std::string& image, bool fat32)
{
    std::ifstream in(Dir() + image + ".img", std::ios::binary);
    std::uint8_t boot[512] = {};
    in.read(reinterpret_cast<char*>(boot), sizeof boot);
    FatLayout layout;
    layout.bytesPerSector = boot[0x0B] | (boot[0x0C] << 8);
    layout.reserved = boot[0x0E] | (boot[0x0F] << 8);
    layout.fatSectors = fat32 ? (boot[0x24] | (boot[0x25] << 8) | (boot[0x26] << 16)) : (boot[0x16] | (boot[0x17] << 8));
    layout.copies = boot[0x10];
    return layout;
}

// The byte offset of the root's second sector (the first line of NAME.bad).
std::uint64_t SecondRootSector(const std::string& image)
{
    std::uint64_t at = 0;
    std::ifstream(Dir() + image + ".bad") >> at;
    return at;
}

// What a scan with a bad range gave: its code, the tries of bad bytes, the
// files found and the folder sectors it counts as unreadable.
struct BadRangeScan {
    DWORD code = 0;
    int badReads = 0;
    std::vector<std::string> files;
    std::size_t unreadable = 0;
};

// Scans `image` (no memory budget for folders with `budget` 0) with the
// bytes from `bad` on for `badLength` unreadable.
template <class Drive>
void ScanWithBadRange(const std::string& image, std::uint64_t bad, std::uint64_t badLength, std::uint64_t budget,
                      NotifyDouble& notify, BadRangeScan& out)
{
    auto source = OpenImage(Dir() + image + ".img");
    ASSERT_TRUE(source);
    SelectDriveOfSize(source->Size());
    BadRangeDisk disk(std::move(source), bad, badLength);
    Drive drive;
    drive.m_nDirectoryBufferBudget = budget;
    out.code = drive.ScanDrive(&disk, 0, nullptr, L"root", notify.Handle());
    if (drive.m_pRootFolder)
        ListFiles(drive.m_pRootFolder, "", out.files);
    out.badReads = disk.badReads;
    out.unreadable = drive.UnreadableDirectorySectors();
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
        BadRangeScan scan;
        if (c.fat32)
            ScanWithBadRange<CFAT32Drive>(c.image, bad, 512, c.budget, notify, scan);
        else
            ScanWithBadRange<CFAT16Drive>(c.image, bad, 512, c.budget, notify, scan);
        const std::vector<std::string>& files = scan.files;
        EXPECT_EQ(scan.code, DWORD(ERROR_READ_FAULT));
        EXPECT_EQ(scan.badReads, 2);
        EXPECT_EQ(scan.unreadable, 1u);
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
    BadRangeScan scan;
    ScanWithBadRange<CFAT16Drive>("root16", bad, 31 * 512, CFAT16Drive().m_nDirectoryBufferBudget, notify, scan);
    EXPECT_EQ(scan.badReads, 2);
    EXPECT_EQ(notify.polls, 2);
    EXPECT_TRUE(scan.files.empty());
}

// One unreadable sector of the first FAT costs nothing: the second copy gives
// it, and the scan finds every file. The same sector unreadable in both
// copies still ends the scan with the read's code, as nothing says which
// clusters the files use.
TEST(FATBadSectorReads, AnUnreadableFatSectorIsReadFromTheNextCopy)
{
    REQUIRE_FIXTURE("fat_names_read_errors");
    for (const bool fat32 : {false, true}) {
        const std::string image = fat32 ? "root32" : "root16";
        SCOPED_TRACE(image);
        const FatLayout layout = FatLayoutOf(image, fat32);
        ASSERT_EQ(layout.copies, 2u) << "two FAT copies";
        const std::uint64_t bps = layout.bytesPerSector, fatSectors = layout.fatSectors;
        const std::uint64_t secondFatSector = (layout.reserved + 1) * bps;
        struct Case {
            std::uint64_t length;
            DWORD code;
            std::size_t files;
        } cases[] = {
            {bps, 0, 125},                                  // in the first copy only
            {fatSectors * bps + bps, ERROR_READ_FAULT, 0},  // in both copies
        };
        for (const Case& c : cases) {
            NotifyDouble notify;
            BadRangeScan scan;
            if (fat32)
                ScanWithBadRange<CFAT32Drive>(image, secondFatSector, c.length, 0, notify, scan);
            else
                ScanWithBadRange<CFAT16Drive>(image, secondFatSector, c.length, 0, notify, scan);
            EXPECT_EQ(scan.code, c.code) << c.length;
            EXPECT_EQ(scan.files.size(), c.files) << c.length;
        }
    }
}

// Sectors of the first FAT that cannot be read are taken from the second copy
// one by one; each try of a bad sector may cost a failing drive seconds, so a
// stop asked for meanwhile ends the scan after the first, not after all of them.
TEST(FATBadSectorReads, AStopIsAnsweredBetweenTwoTriesOfBadFatSectors)
{
    REQUIRE_FIXTURE("fat_names_read_errors");
    for (const bool fat32 : {false, true}) {
        const std::string image = fat32 ? "root32" : "root16";
        SCOPED_TRACE(image);
        const FatLayout layout = FatLayoutOf(image, fat32);
        const std::uint64_t bps = layout.bytesPerSector, reserved = layout.reserved;
        NotifyDouble notify;
        notify.stopAfterPolls = 0;
        BadRangeScan scan;
        // Eight sectors of the first copy, from its second on.
        if (fat32)
            ScanWithBadRange<CFAT32Drive>(image, (reserved + 1) * bps, 8 * bps, 0, notify, scan);
        else
            ScanWithBadRange<CFAT16Drive>(image, (reserved + 1) * bps, 8 * bps, 0, notify, scan);
        EXPECT_EQ(scan.code, DWORD(ERROR_READ_FAULT));
        EXPECT_EQ(scan.badReads, 2);  // the whole piece, then its first bad sector
        EXPECT_EQ(notify.polls, 1);
        EXPECT_TRUE(scan.files.empty());
    }
}
