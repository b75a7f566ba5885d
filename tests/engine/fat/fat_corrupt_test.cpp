// Damaged volumes: loops, cross-links, an intact deleted folder, boot sectors
// that make no volume, and images cut short. Each yields an error code or a
// skipped entry, never a crash, a hang or stale bytes as data.
#include <algorithm>
#include <filesystem>
#include <sstream>

#include <fmt/format.h>

#include "fat_test_support.h"
#include "platform/win_error.h"

namespace {

std::string Img(const std::string& name) { return FixturePath("fat_corrupt/" + name); }

template <class Drive>
DWORD Scan(Drive& drive, ByteSource* source, NotifyDouble& notify)
{
    SelectDriveOfSize(source->Size());
    return drive.ScanDrive(source, 0, nullptr, L"root", notify.Handle());
}

template <class Drive>
void CheckLoops(const std::string& image)
{
    SCOPED_TRACE(image);
    ImageScan<Drive> scan(Img(image));
    ASSERT_EQ(scan.code, 0u);
    // The folder whose cluster points to itself counts as a loop: skipped.
    EXPECT_EQ(scan.File("LOOP"), nullptr);
    // GONE.TXT starts on CYCLE.BIN's first cluster. CYCLE.BIN's chain loops
    // back to its start only after the clusters its size needs, so those are
    // its own and busy: GONE.TXT is not listed.
    EXPECT_EQ(scan.File("_ONE.TXT"), nullptr);
}

}  // namespace

TEST(FATCorrupt, LoopingChainsAreSkippedNotFollowed)
{
    REQUIRE_FIXTURE("fat_corrupt");
    CheckLoops<CFAT16Drive>("selfloop16.img");
    CheckLoops<CFAT32Drive>("selfloop32.img");
}

TEST(FATCorrupt, CrossLinkedFolderIsExpandedOnce)
{
    REQUIRE_FIXTURE("fat_corrupt");
    ImageScan<CFAT16Drive> scan(Img("crosslink16.img"));
    ASSERT_EQ(scan.code, 0u);
    EXPECT_NE(scan.File("A/_NA.TXT"), nullptr);
    EXPECT_EQ(scan.File("B"), nullptr);
}

// A deleted folder whose chain is intact is read from its first 10 clusters
// (1 KiB each: 320 slots, the first two the dot entries, three per file), so
// the files in its later clusters are not listed. By design: fls, which reads
// the whole folder, lists them all.
TEST(FATCorrupt, IntactDeletedFolderIsReadFromItsFirstTenClusters)
{
    REQUIRE_FIXTURE("fat_corrupt");
    ImageScan<CFAT16Drive> scan(Img("intact16.img"));
    ASSERT_EQ(scan.code, 0u);
    CFAT16Drive& drive = scan.drive;
    auto* big = static_cast<FAT16FolderEntry*>(FindEntry(drive.m_pRootFolder, "_IG"));
    ASSERT_NE(big, nullptr);
    ASSERT_EQ(drive.GetClusterSize(), 1024u);
    const std::size_t inTenClusters = (10 * 1024 / 32 - 2) / 3;
    EXPECT_EQ(big->m_FileList.GetCount(), inTenClusters);
    char name[32];
    std::snprintf(name, sizeof name, "_IG/%03zu deleted item.txt", inTenClusters - 1);
    auto* lastFound = static_cast<FAT16DisplayEntry*>(FindEntry(drive.m_pRootFolder, name));
    ASSERT_NE(lastFound, nullptr);
    std::snprintf(name, sizeof name, "_IG/%03zu deleted item.txt", inTenClusters);
    EXPECT_EQ(FindEntry(drive.m_pRootFolder, name), nullptr);
    std::vector<BYTE> data;
    ASSERT_EQ(drive.GetFileData(lastFound, data), 0u);
    EXPECT_EQ(std::string(data.begin(), data.end()), "item " + std::to_string(inTenClusters - 1) + "\n");
}

TEST(FATCorrupt, BootSectorsThatMakeNoVolumeAreRefused)
{
    REQUIRE_FIXTURE("fat_corrupt");
    for (const char* what : {"bps0", "bps3000", "spc0", "spc3", "res0", "nfat0", "total10", "spfhuge"}) {
        for (int bits : {16, 32}) {
            const std::string image = std::string("bad-") + what + "-" + std::to_string(bits) + ".img";
            SCOPED_TRACE(image);
            auto source = OpenImage(Img(image));
            ASSERT_TRUE(source);
            NotifyDouble notify;
            auto check = [&](auto& drive) {
                EXPECT_EQ(Scan(drive, source.get(), notify), ERROR_INVALID_DATA);
                EXPECT_EQ(drive.m_pRootFolder, nullptr);
                EXPECT_EQ(drive.m_bScanned, 0);
                EXPECT_TRUE(drive.m_pFAT.empty());
            };
            if (bits == 16) {
                CFAT16Drive drive;
                check(drive);
            } else {
                CFAT32Drive drive;
                check(drive);
            }
        }
    }
}

TEST(FATCorrupt, ImagesCutShort)
{
    REQUIRE_FIXTURE("fat_corrupt");
    NotifyDouble notify;
    {
        // Cut inside the FAT: the scan fails with the read's code and keeps nothing.
        auto source = OpenImage(Img("fatcut32.img"));
        ASSERT_TRUE(source);
        CFAT32Drive drive;
        EXPECT_EQ(Scan(drive, source.get(), notify), ERROR_READ_FAULT);
        EXPECT_EQ(drive.m_pRootFolder, nullptr);
        EXPECT_EQ(drive.m_bScanned, 0);
        std::vector<BYTE> data;
        EXPECT_EQ(drive.GetFileData(nullptr, data), ERROR_INVALID_ACCESS);
    }
    {
        // Cut inside a deleted file's data, after its third cluster: a short
        // read is a failure with the read's code, and the restore keeps the
        // three clusters it read.
        ImageScan<CFAT32Drive> scan(Img("datacut32.img"));
        ASSERT_EQ(scan.code, 0u);
        auto* big = scan.File("_IGFILE.BIN");
        ASSERT_NE(big, nullptr);
        std::vector<BYTE> data;
        EXPECT_EQ(scan.drive.GetFileData(big, data), ERROR_READ_FAULT);
        EXPECT_TRUE(data.empty());
        const std::string scratch = ScratchDir("fat-cut");
        EXPECT_EQ(scan.drive.RestoreFile(big, RestoreTarget{scratch, {}}), ERROR_READ_FAULT);
        std::string original;  // what the recipe wrote: "bigfile-00000001\n" and on
        for (int line = 1; original.size() < 200000; ++line)
            original += fmt::format("bigfile-{:08d}\n", line);
        const std::vector<std::uint8_t> kept = ReadFileBytes(scratch + "/_IGFILE.BIN");
        ASSERT_EQ(kept.size(), 3u * scan.drive.GetClusterSize());
        EXPECT_TRUE(std::equal(kept.begin(), kept.end(), original.begin()));
    }
    {
        // Cut before the fixed root: the box is shown by each pass, and the
        // scan fails with the read's code, leaving an empty root.
        auto source = OpenImage(Img("noroot16.img"));
        ASSERT_TRUE(source);
        CFAT16Drive drive;
        ASSERT_EQ(Scan(drive, source.get(), notify), ERROR_READ_FAULT);
        ASSERT_NE(drive.m_pRootFolder, nullptr);
        EXPECT_TRUE(drive.m_pRootFolder->IsEmpty());
        ASSERT_EQ(notify.boxes.size(), 2u);
        EXPECT_EQ(notify.boxes[0], L"The Root Directory is not accessible!");
    }
}

// Roots cut inside: the files of the part that could be read (the fixed
// root's first sector, the FAT32 root's first cluster) are listed, and the
// scan fails with the read's code. Only the fixed root has its box, once per
// pass. The same when the root is let go and read again during the walk.
TEST(FATCorrupt, RootsCutInsideListWhatCouldBeReadAndFail)
{
    REQUIRE_FIXTURE("fat_corrupt");
    for (std::uint64_t budget : {CFAT16Drive().m_nDirectoryBufferBudget, std::uint64_t(0)}) {
        SCOPED_TRACE(budget);
        auto check = [&](auto& scan, const char* readable, std::size_t boxes) {
            SCOPED_TRACE(readable);
            EXPECT_EQ(scan.code, ERROR_READ_FAULT);
            EXPECT_EQ(scan.drive.m_bScanned, 1);
            std::vector<std::string> files;
            ListFiles(scan.drive.m_pRootFolder, "", files);
            std::vector<std::string> expected;
            std::istringstream lines(ReadFileText(Img(readable)));
            for (std::string line; std::getline(lines, line);)
                expected.push_back(line);
            ASSERT_EQ(expected.size(), 16u);
            EXPECT_EQ(files, expected);
            ASSERT_EQ(scan.notify.boxes.size(), boxes);
        };
        ImageScan<CFAT16Drive> scan16(Img("rootcut16.img"), 0, L"root", budget);
        check(scan16, "rootcut16.readable", 2);
        ImageScan<CFAT32Drive> scan32(Img("rootcut32.img"), 0, L"root", budget);
        check(scan32, "rootcut32.readable", 0);
    }
}
