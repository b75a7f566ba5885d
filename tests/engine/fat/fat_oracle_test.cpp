// The reader against The Sleuth Kit on the same volumes: for deleted files
// whose start cluster is free and whose clusters lie in order, the path we
// find and the bytes we restore agree with fls and icat and with the original.
// Differences by design are checked as such:
// - the NT lower-case flag is ignored, so an 8.3 name stays upper case where
//   fls shows it in lower case;
// - an entry whose last write lies in the future fails the date rule and is
//   not listed, while fls lists it;
// - a deleted folder whose chain is still intact is read from its first 10
//   clusters only (fat_corrupt's deleted-intact image; see FATCorrupt).
// - 8.3 names are read in code page 437, where fls shows '^' for each byte
//   from 0x80 up;
// - a deleted file whose start cluster a live file of the root now holds is
//   not listed (its data is gone), while fls lists it;
// - an 8.3 file that a writer without long names put in the slot of a file
//   it deleted keeps its 8.3 name, where fls gives it the long name of the
//   file it replaced.
// The fixture's expectation gives fls's path for these.
// Long names of deleted files agree with fls's also where they do not begin
// with the short name's first character (the fat_names recipe).
#include <algorithm>
#include <map>
#include <set>

#include "fat_test_support.h"

namespace {

struct OracleVolume {
    const char* image;
    const char* expect;
    const char* offsetFile;
    bool fat32;
};

// With `everyFlsFile`, also: every deleted file that fls lists is found, under
// the name fls gives it.
template <class Drive>
void CompareWithSleuthKit(const std::string& recipe, const OracleVolume& v, bool everyFlsFile = false)
{
    SCOPED_TRACE(std::string(v.expect));
    const std::string dir = FixturePath(recipe + "/");
    const std::string image = dir + v.image;
    const std::uint64_t offset = v.offsetFile ? ReadOffsetFile(dir + v.offsetFile) : 0;
    auto source = OpenImage(image);
    ASSERT_TRUE(source);
    SelectDriveOfSize(source->Size());
    NotifyDouble notify;
    Drive drive;
    ASSERT_EQ(drive.ScanDrive(source.get(), offset, nullptr, L"root", notify.Handle()), 0u);
    const auto fls = ListDeleted(image, offset / 512);
    ASSERT_FALSE(fls.empty());

    int compared = 0;
    for (const Expectation& e : ReadExpectations(dir + v.expect + ".expect")) {
        SCOPED_TRACE(e.path);
        auto it = fls.find(Lower(e.fls.empty() ? e.path : e.fls));
        if (e.kind == "absent") {
            // fls lists it; the date rule or a busy start cluster keeps it out.
            EXPECT_NE(it, fls.end());
            EXPECT_EQ(FindEntry(drive.m_pRootFolder, e.path), nullptr);
            continue;
        }
        if (e.kind != "oracle")
            continue;
        ASSERT_NE(it, fls.end()) << "fls does not list it";
        if (!e.fls.empty()) {
            EXPECT_EQ(it->second.path, e.fls);
        } else if (it->second.path != e.path) {
            // Only the case of an 8.3 name may differ (the NT lower-case flag).
            EXPECT_EQ(Lower(it->second.path), Lower(e.path));
            EXPECT_NE(e.path.find('_'), std::string::npos);
        }
        auto* entry = static_cast<typename Drive::DisplayEntryType*>(FindEntry(drive.m_pRootFolder, e.path));
        if (entry == nullptr) {
            ADD_FAILURE() << "not found";  // the others are still compared
            continue;
        }
        std::vector<BYTE> ours;
        ASSERT_EQ(drive.GetFileData(entry, ours), 0u);
        const std::string icat =
            RunCommand("icat -o " + std::to_string(offset / 512) + " '" + image + "' " + it->second.inode);
        const std::vector<std::uint8_t> original = ReadFileBytes(dir + "orig/" + e.original);
        EXPECT_TRUE(std::vector<std::uint8_t>(icat.begin(), icat.end()) == original) << "icat";
        EXPECT_TRUE(ours == original) << "ours";
        ++compared;
    }
    EXPECT_GE(compared, 5);
    if (everyFlsFile) {
        std::vector<std::string> ours;
        ListFiles(drive.m_pRootFolder, "", ours);
        std::map<std::string, std::string> named;  // fls's path to ours, where they differ by design
        std::set<std::string> absent;               // fls's paths of the files left out by design
        for (const Expectation& e : ReadExpectations(dir + v.expect + ".expect")) {
            if (e.kind == "absent")
                absent.insert(e.fls.empty() ? e.path : e.fls);
            else if (!e.fls.empty())
                named[e.fls] = e.path;
        }
        std::vector<std::string> theirs;
        for (const auto& [lower, entry] : fls) {
            if (!absent.count(entry.path))
                theirs.push_back(named.count(entry.path) ? named[entry.path] : entry.path);
        }
        std::sort(ours.begin(), ours.end());
        std::sort(theirs.begin(), theirs.end());
        EXPECT_EQ(ours, theirs);
    }
}

}  // namespace

TEST(FATOracle, AgreesWithSleuthKitOnDeletedFiles)
{
    REQUIRE_FIXTURE("fat_volumes");
    REQUIRE_TOOL("fls");
    REQUIRE_TOOL("icat");
    const OracleVolume volumes[] = {
        {"fat16.img", "fat16", nullptr, false},        {"fat32.img", "fat32", nullptr, true},
        {"fat16-4k.img", "fat16-4k", nullptr, false},  {"fat32-4k.img", "fat32-4k", nullptr, true},
        {"disk.img", "disk-p1", "disk.p1offset", false}, {"disk.img", "disk-p2", "disk.p2offset", true},
    };
    for (const OracleVolume& v : volumes) {
        if (v.fat32)
            CompareWithSleuthKit<CFAT32Drive>("fat_volumes", v);
        else
            CompareWithSleuthKit<CFAT16Drive>("fat_volumes", v);
    }
}

// Deleted files whose long names begin with '.', '+', '[' or a letter outside
// ASCII (also 'Õ', whose short name begins with 0x05), made by mtools: the
// short name's lost first byte is not the long name's first character, and
// the checksum gives it back. Named as fls names them, all of them, and
// restored whole; 8.3 names with bytes from 0x80 up in code page 437; the 8.3
// files a writer without long names put in the slots of long-named files it
// deleted by their own names, also where the guess from the long name's first
// letter matches the checksum. Files whose aliases hold signs anywhere
// ("IMG(1)~1.JPG", "&&~1.SWP") are listed, and a live folder's ("TRIP(2~1")
// is entered. Live names whose first byte 0xE5 is stored as 0x05 are live:
// their folders are entered and their clusters busy.
TEST(FATOracle, DeletedLongNamesThatDoNotBeginWithTheShortNamesLetter)
{
    REQUIRE_FIXTURE("fat_names");
    REQUIRE_TOOL("fls");
    REQUIRE_TOOL("icat");
    CompareWithSleuthKit<CFAT16Drive>("fat_names", {"names16.img", "names16", nullptr, false}, true);
    CompareWithSleuthKit<CFAT32Drive>("fat_names", {"names32.img", "names32", nullptr, true}, true);
}
