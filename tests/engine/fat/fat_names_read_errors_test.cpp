// Long names beside root sectors that cannot be read, on volumes made by
// mtools (the fat_names_read_errors recipe) shown through the faulty image
// file system: a sector read as zeros must not cut a name short.
#include <algorithm>
#include <fstream>
#include <optional>

#include "fat_test_support.h"
#include "platform/win_error.h"
#include "support/faulty_image.h"
#include "support/loop_device.h"

namespace {

std::string Dir() { return FixturePath("fat_names_read_errors/"); }

// Every deleted file of `image`, scanned through `Drive`; with `budget`, the
// drive holds at most that many bytes of outer directories.
template <class Drive>
void ScanFiles(const std::string& image, DWORD expectedCode, std::vector<std::string>& files,
               std::optional<std::uint64_t> budget = std::nullopt)
{
    files.clear();
    ImageScan<Drive> scan(image, 0, L"root", budget);
    ASSERT_TRUE(scan.source);
    EXPECT_EQ(scan.code, expectedCode);
    ListFiles(scan.drive.m_pRootFolder, "", files);
    std::sort(files.begin(), files.end());
}

}  // namespace

// Sectors 2, 4, 6 and 8 of the root cannot be read (FAT32: those clusters,
// the root being re-read cluster by cluster there):
// - 'report 2021 q4.txt' has its first stored part in sector 2: its long
//   name is not known whole, so it keeps its 8.3 name, not the 13 characters
//   of the part that was read;
// - 'notes 1.txt' follows sector 4, its terminator read: named in full;
// - 'plan 2021.txt' follows sector 6 with 13 characters and no terminator:
//   it may go on in the sector not read, so it keeps its 8.3 name;
// - the live folder 'Summer photos' follows sector 8, its part marked last:
//   named in full, with its deleted file.
// Nothing else is named otherwise than on the whole volume, where fls gives
// every file the name we give it. The same when the root is let go while its
// folder is read, and read again.
TEST(FATNamesReadErrors, LongNamesBesideUnreadableRootSectors)
{
    REQUIRE_FIXTURE("fat_names_read_errors");
    struct Volume {
        const char* image;
        bool fat32;
    } volumes[] = {{"root16", false}, {"root32", true}};
    for (const Volume& v : volumes) {
        SCOPED_TRACE(v.image);
        const std::string image = Dir() + v.image + ".img";
        std::vector<FaultyImage::Range> bad;
        std::ifstream offsets(Dir() + v.image + ".bad");
        for (std::uint64_t at = 0; offsets >> at;)
            bad.push_back({at, 512});
        ASSERT_EQ(bad.size(), 4u);

        std::vector<std::string> whole, faulty;
        if (v.fat32)
            ScanFiles<CFAT32Drive>(image, 0, whole);
        else
            ScanFiles<CFAT16Drive>(image, 0, whole);
        if (!FindTool("fls").empty()) {
            std::vector<std::string> fls;
            for (const auto& [lower, entry] : ListDeleted(image))
                fls.push_back(entry.path);
            std::sort(fls.begin(), fls.end());
            EXPECT_EQ(whole, fls);
        }
        EXPECT_EQ(whole.size(), 125u);
        for (const char* name : {"report 2021 q4.txt", "notes 1.txt", "plan 2021.txt", "Summer photos/Beach day.jpg"})
            EXPECT_TRUE(std::binary_search(whole.begin(), whole.end(), name)) << name;

        FaultyImage mounted(image, bad, "fat_names_read_errors");
        REQUIRE_MOUNTED(mounted);
        // Also on a loop device over the image, whose page cache fails whole
        // pages: the sectors beside a bad one still read.
        for (const bool device : {false, true}) {
            const FileOrLoopDevice via(mounted.File(), device);
            SCOPED_TRACE(via.What());
            REQUIRE_FILE_OR_LOOP_DEVICE(via);
            const std::string& path = via.Path();
            for (std::uint64_t budget : {CFAT16Drive().m_nDirectoryBufferBudget, std::uint64_t(0)}) {
                SCOPED_TRACE(budget);
                if (v.fat32)
                    ScanFiles<CFAT32Drive>(path, ERROR_READ_FAULT, faulty, budget);
                else
                    ScanFiles<CFAT16Drive>(path, ERROR_READ_FAULT, faulty, budget);
                for (const char* name :
                     {"_EPORT~1.TXT", "notes 1.txt", "_LAN20~1.TXT", "Summer photos/Beach day.jpg"})
                    EXPECT_TRUE(std::binary_search(faulty.begin(), faulty.end(), name)) << name;
                for (const std::string& name : faulty) {
                    const bool eightDotThree = name == "_EPORT~1.TXT" || name == "_LAN20~1.TXT";
                    EXPECT_TRUE(eightDotThree || std::binary_search(whole.begin(), whole.end(), name)) << name;
                }
                // Of the 121 empty files, the 63 in those sectors are gone (the
                // second also holds the first stored part of 'report 2021 q4.txt').
                EXPECT_EQ(faulty.size(), whole.size() - 63);
            }
        }
    }
}
