// Scans of real volumes made by mkfs.fat and mtools: what is found, under
// which names and folders, and what reading and restoring give back.
#include <algorithm>
#include <filesystem>
#include <set>

#include "fat_test_support.h"
#include "engine/logger.h"
#include "platform/win_error.h"

namespace {

struct Volume {
    const char* image;       // in the fat_volumes recipe
    const char* expect;      // NAME of NAME.expect
    const char* offsetFile;  // file holding the partition's byte offset, or null
    bool fat32;
};

const Volume kVolumes[] = {
    {"disk.img", "disk-p1", "disk.p1offset", false},  // FAT16 at 1 MiB on a partitioned disk
    {"fat16.img", "fat16", nullptr, false},
    {"fat32.img", "fat32", nullptr, true},
    {"fat16-4k.img", "fat16-4k", nullptr, false},
    {"fat32-4k.img", "fat32-4k", nullptr, true},
    {"disk.img", "disk-p2", "disk.p2offset", true},  // FAT32, 4 KiB sectors, at a byte offset not a multiple of 4096
};

std::string Dir() { return FixturePath("fat_volumes/"); }

template <class Drive>
void CheckVolume(const Volume& v)
{
    SCOPED_TRACE(std::string(v.expect));
    auto source = OpenImage(Dir() + v.image);
    ASSERT_TRUE(source);
    const std::uint64_t offset = v.offsetFile ? ReadOffsetFile(Dir() + v.offsetFile) : 0;
    SelectDriveOfSize(source->Size());
    NotifyDouble notify;
    Drive drive;
    std::vector<BYTE> data;
    ASSERT_EQ(drive.GetFileData(nullptr, data), ERROR_INVALID_ACCESS);  // not scanned yet
    ASSERT_EQ(drive.ScanDrive(source.get(), offset, nullptr, L"sdb1: VOL", notify.Handle()), 0u);
    auto* root = drive.GetRootFolder();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root, drive.m_pRootFolder);
    EXPECT_EQ(root->m_strName, L"sdb1: VOL");
    EXPECT_TRUE(notify.boxes.empty());

    std::set<std::string> expected;
    for (const Expectation& e : ReadExpectations(Dir() + v.expect + ".expect")) {
        SCOPED_TRACE(e.path);
        auto* entry = static_cast<typename std::remove_pointer_t<decltype(root)>::DisplayType*>(FindEntry(root, e.path));
        if (e.kind == "absent") {
            EXPECT_EQ(entry, nullptr);
            continue;
        }
        expected.insert(e.path);
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(entry->m_nType, ENTRY_TYPE_FILE);
        const std::string scratch = ScratchDir("fat-scan");
        RestoreTarget target{scratch, {}};
        if (e.kind == "empty") {
            EXPECT_EQ(entry->GetSize(), 0u);
            EXPECT_EQ(drive.GetFileData(entry, data), ERROR_INVALID_DATA);
            EXPECT_EQ(drive.RestoreFile(entry, target), ERROR_INVALID_DATA);
            EXPECT_TRUE(std::filesystem::is_empty(scratch));
            continue;
        }
        const std::vector<std::uint8_t> original = ReadFileBytes(Dir() + "orig/" + e.original);
        EXPECT_EQ(entry->GetSize(), original.size());
        EXPECT_EQ(entry->GetDate(), L"2021-03-04  05:06");
        ASSERT_EQ(drive.GetFileData(entry, data), 0u);
        EXPECT_TRUE(data == original);
        // Twice into one folder: the second copy takes a numbered name.
        ASSERT_EQ(drive.RestoreFile(entry, target), 0u);
        ASSERT_EQ(drive.RestoreFile(entry, target), 0u);
        const std::string name = CleanPathComponent(entry->m_strName);
        EXPECT_TRUE(ReadFileBytes(scratch + "/" + name) == original);
        EXPECT_TRUE(ReadFileBytes(scratch + "/" + NumberedName(name, 1)) == original);
    }
    // Nothing beyond the expected files turns up (the partition's tail file is checked apart).
    std::vector<std::string> found;
    ListFiles(root, "", found);
    std::erase(found, std::string("_AIL.BIN"));
    EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), expected);
}

// The tree of `image` scanned with no directory of an outer level held:
// each is let go and read again on return.
template <class Drive>
void OutlineWithoutBudget(const std::string& image, std::vector<std::string>& outline)
{
    ImageScan<Drive> scan(image, 0, L"root", 0);
    ASSERT_TRUE(scan.source);
    ASSERT_EQ(scan.code, 0u);
    Outline(scan.drive.m_pRootFolder, "", outline);
}

}  // namespace

TEST(FATScan, FindsAndRestoresTheDeletedFilesOfEveryVolume)
{
    REQUIRE_FIXTURE("fat_volumes");
    for (const Volume& v : kVolumes) {
        if (v.fat32)
            CheckVolume<CFAT32Drive>(v);
        else
            CheckVolume<CFAT16Drive>(v);
    }
}

TEST(FATScan, LiveFoldersKeepLongNamesThatBeginWithDotPlusOrNonAscii)
{
    REQUIRE_FIXTURE("fat_volumes");
    ImageScan<CFAT16Drive> scan(Dir() + "fat16.img");
    ASSERT_EQ(scan.code, 0u);
    CFAT16Drive& drive = scan.drive;
    std::vector<std::wstring> folders;
    for (auto* f : drive.m_pRootFolder->m_FolderList)
        folders.push_back(f->m_strName);
    for (const wchar_t* name : {L"Ünïcødé Ordner", L".config", L"+plus", L"DATA", L"OldStuff", L"Deep", L"Frag"})
        EXPECT_NE(std::find(folders.begin(), folders.end(), name), folders.end()) << Utf8FromWide(name);
    // A deleted folder is marked so; a live one is not.
    auto* old = static_cast<FAT16FolderEntry*>(FindEntry(drive.m_pRootFolder, "OldStuff"));
    auto* data = static_cast<FAT16FolderEntry*>(FindEntry(drive.m_pRootFolder, "DATA"));
    ASSERT_TRUE(old && data);
    EXPECT_EQ(old->m_DirEntry.FirstByte(), 0xE5);
    EXPECT_TRUE(old->m_bDeleted);
    EXPECT_FALSE(data->m_bDeleted);
}

TEST(FATScan, FilterAndStopRequestLimitWhatIsFound)
{
    REQUIRE_FIXTURE("fat_volumes");
    auto source = OpenImage(Dir() + "fat32.img");
    ASSERT_TRUE(source);
    SelectDriveOfSize(source->Size());
    NotifyDouble notify;
    CFAT32Drive drive;

    ExtensionFilter filter;
    filter.Add(L"txt");
    ASSERT_EQ(drive.ScanDrive(source.get(), 0, &filter, L"root", notify.Handle()), 0u);
    std::vector<std::string> found;
    ListFiles(drive.m_pRootFolder, "", found);
    EXPECT_FALSE(found.empty());
    for (const std::string& path : found)
        EXPECT_TRUE(MatchWildcard(WideFromUtf8(path).c_str(), L"*.txt")) << path;
    const long fullPolls = notify.polls;

    // Stopped part-way: success, scanned, and a part of the whole tree (the
    // second scan on the same object replaces the first tree).
    notify.polls = 0;
    notify.stopAfterPolls = fullPolls / 2;
    ASSERT_EQ(drive.ScanDrive(source.get(), 0, nullptr, L"root", notify.Handle()), 0u);
    EXPECT_EQ(drive.m_bScanned, 1);
    std::vector<std::string> partial;
    ListFiles(drive.m_pRootFolder, "", partial);
    notify.stopAfterPolls = -1;
    ASSERT_EQ(drive.ScanDrive(source.get(), 0, nullptr, L"root", notify.Handle()), 0u);
    std::vector<std::string> all;
    ListFiles(drive.m_pRootFolder, "", all);
    EXPECT_LT(partial.size(), all.size());
    for (const std::string& path : partial)
        EXPECT_NE(std::find(all.begin(), all.end(), path), all.end()) << path;

    // Stopped at once: an empty root, still a success.
    notify.stopAfterPolls = 0;
    notify.polls = 0;
    ASSERT_EQ(drive.ScanDrive(source.get(), 0, nullptr, L"root", notify.Handle()), 0u);
    ASSERT_NE(drive.m_pRootFolder, nullptr);
    EXPECT_TRUE(drive.m_pRootFolder->IsEmpty());
}

// The tail file's start cluster is the partition's last: its guess stays
// inside the partition instead of handing out the FAT's spare entries, which
// lie past the end and would restore the next partition's boot sector.
TEST(FATScan, GuessNeverRunsPastThePartitionEnd)
{
    REQUIRE_FIXTURE("fat_volumes");
    const DWORD last = static_cast<DWORD>(ReadOffsetFile(Dir() + "disk-p1.lastcluster"));
    ImageScan<CFAT16Drive> scan(Dir() + "disk.img", ReadOffsetFile(Dir() + "disk.p1offset"));
    ASSERT_EQ(scan.code, 0u);
    CFAT16Drive& drive = scan.drive;
    const std::uint32_t fatEntries = drive.m_BootSector.SectorsPerFAT16() * drive.m_BootSector.BytesPerSector() / 2u;
    ASSERT_GT(fatEntries, last + 1u) << "the FAT has spare entries past the last cluster";
    auto* tail = static_cast<FAT16DisplayEntry*>(FindEntry(drive.m_pRootFolder, "_AIL.BIN"));
    ASSERT_NE(tail, nullptr);
    std::vector<unsigned short> clusters;
    DWORD code = drive.getDeletedClusters(tail, clusters);
    ASSERT_TRUE(code == 0 || code == ERROR_INVALID_DATA);
    for (unsigned short c : clusters) {
        EXPECT_GE(c, 2);
        EXPECT_LE(c, last);
    }
    std::vector<BYTE> data;
    if (drive.GetFileData(tail, data) == 0) {
        const std::string text(data.begin(), data.end());
        EXPECT_EQ(text.find("PART2"), std::string::npos);
    }
}

// With the log on, a scan and a read write their lines (and nothing in the
// formatting trips over the entries' names).
TEST(FATScan, WritesItsLogLines)
{
    REQUIRE_FIXTURE("fat_volumes");
    auto source = OpenImage(Dir() + "fat16.img");
    ASSERT_TRUE(source);
    SelectDriveOfSize(source->Size());
    const std::string path = ScratchDir("fat-log") + "/scan.log";
    CLogger logger(LOG_DBG, L"", LOG_PREFIX_LEVEL);
    ASSERT_EQ(logger.Open(path), 0u);
    g_pLogger = &logger;
    NotifyDouble notify;
    CFAT16Drive drive;
    DWORD code = drive.ScanDrive(source.get(), 0, nullptr, L"root", notify.Handle());
    std::vector<BYTE> data;
    auto* report = static_cast<FAT16DisplayEntry*>(FindEntry(drive.m_pRootFolder, "_EPORT.TXT"));
    DWORD read = report ? drive.GetFileData(report, data) : 1;
    notify.stopAfterPolls = 3;
    notify.polls = 0;
    drive.ScanDrive(source.get(), 0, nullptr, L"root", notify.Handle());
    g_pLogger = nullptr;
    ASSERT_EQ(code, 0u);
    ASSERT_EQ(read, 0u);
    const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
    ASSERT_GT(bytes.size(), 2u);
    const std::string text = Utf8FromWide(WideFromUtf16LE(std::span(bytes).subspan(2)));
    for (const char* line : {"Busy CHUNK added", "Checking Quarterly report.docx", "\tFAT16 file _EPORT.TXT; size 10000",
                             "Dir added DATA, Starts at 0x", "DUMP \"_EPORT.TXT\"", "Cluster count #10",
                             "FAT Root directory size 16384", "FAT drive scan terminated", "Bad name"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

// The tree in list order, folders and files at every level, as the scan has
// always built it (depth first; a folder's subfolders in the order of their slots).
TEST(FATScan, TreeOrderOfTheFullVolumes)
{
    REQUIRE_FIXTURE("fat_volumes");
    const std::vector<std::string> expected = {
        "_EPORT.TXT", "Quarterly report.docx", "_MPTY.TXT",
        "Frag/", "Frag/_RAG.BIN",
        "DATA/", "DATA/_OWER.TXT",
        "OldStuff/", "OldStuff/Keep-One.bin", "OldStuff/Some Notes.txt",
        "Ünïcødé Ordner/", "Ünïcødé Ordner/Grüße 日本.txt",
        ".config/", ".config/Settings File.ini",
        "+plus/", "+plus/Plus Data.bin",
        "Deep/", "Deep/Er/", "Deep/Er/Est/", "Deep/Er/Est/Bottom File.dat",
    };
    std::vector<std::string> fat16, fat32;
    ImageScan<CFAT16Drive> scan16(Dir() + "fat16.img");
    ASSERT_EQ(scan16.code, 0u);
    Outline(scan16.drive.m_pRootFolder, "", fat16);
    EXPECT_EQ(fat16, expected);
    ImageScan<CFAT32Drive> scan32(Dir() + "fat32.img");
    ASSERT_EQ(scan32.code, 0u);
    Outline(scan32.drive.m_pRootFolder, "", fat32);
    EXPECT_EQ(fat32, expected);

    // Again with every outer level's directory (the fixed FAT16 root's, the
    // FAT32 root's chain) let go and read again on return.
    for (auto [image, outlineOf] : {std::pair{"fat16.img", &OutlineWithoutBudget<CFAT16Drive>},
                                    std::pair{"fat32.img", &OutlineWithoutBudget<CFAT32Drive>}}) {
        SCOPED_TRACE(image);
        std::vector<std::string> outline;
        outlineOf(Dir() + image, outline);
        EXPECT_EQ(outline, expected);
    }
}
