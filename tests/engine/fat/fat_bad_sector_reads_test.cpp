// A sector of a folder that could not be read is not asked for again in the
// same scan: on a failing disk each try of a bad sector can take the drive
// many seconds, and the scan reads the root in both its passes (and a folder
// again after it was let go for the memory budget).
#include <fstream>

#include "fat_test_support.h"
#include "platform/win_error.h"

namespace {

// An image whose reads fail where they touch one bad sector, as a disk with
// a bad sector does; counts those reads.
class OneBadSector : public ByteSource {
public:
    OneBadSector(std::unique_ptr<ByteSource> image, std::uint64_t bad) : m_image(std::move(image)), m_bad(bad) {}
    DWORD Read(std::uint64_t offset, std::span<std::uint8_t> out) override
    {
        if (offset < m_bad + 512 && m_bad < offset + out.size()) {
            ++badReads;
            std::fill(out.begin(), out.end(), 0);
            return ERROR_READ_FAULT;
        }
        return m_image->Read(offset, out);
    }
    std::uint64_t Size() const override { return m_image->Size(); }

    int badReads = 0;

private:
    std::unique_ptr<ByteSource> m_image;
    std::uint64_t m_bad;
};

template <class Drive>
void ScanWithBadSector(const std::string& image, std::uint64_t bad, std::uint64_t budget, int& badReads,
                       std::vector<std::string>& files)
{
    auto source = OpenImage(image);
    ASSERT_TRUE(source);
    SelectDriveOfSize(source->Size());
    OneBadSector disk(std::move(source), bad);
    NotifyDouble notify;
    Drive drive;
    drive.m_nDirectoryBufferBudget = budget;
    EXPECT_EQ(drive.ScanDrive(&disk, 0, nullptr, L"root", notify.Handle()), DWORD(ERROR_READ_FAULT));
    EXPECT_EQ(drive.UnreadableDirectorySectors(), 1u);
    ASSERT_TRUE(drive.m_pRootFolder);
    files.clear();
    ListFiles(drive.m_pRootFolder, "", files);
    badReads = disk.badReads;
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
        const std::string dir = FixturePath("fat_names_read_errors/");
        std::uint64_t bad = 0;
        std::ifstream(dir + c.image + ".bad") >> bad;  // the root's second sector
        ASSERT_NE(bad, 0u);
        int badReads = 0;
        std::vector<std::string> files;
        if (c.fat32)
            ScanWithBadSector<CFAT32Drive>(dir + c.image + ".img", bad, c.budget, badReads, files);
        else
            ScanWithBadSector<CFAT16Drive>(dir + c.image + ".img", bad, c.budget, badReads, files);
        EXPECT_EQ(badReads, 2);
        // The 15 empty files of that sector are gone; its last slot held a
        // part of 'report 2021 q4.txt', which keeps its 8.3 name.
        EXPECT_EQ(files.size(), 125u - 15);
        EXPECT_NE(std::find(files.begin(), files.end(), "_EPORT~1.TXT"), files.end());
        EXPECT_NE(std::find(files.begin(), files.end(), "Summer photos/Beach day.jpg"), files.end());
    }
}
