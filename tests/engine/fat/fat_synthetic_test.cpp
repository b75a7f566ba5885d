// A FAT16 volume laid out by hand in memory, for the chain, guess and entry
// rules that need exact cluster numbers: 512-byte sectors, one sector per
// cluster, one FAT of 32 sectors (8192 entries) but only 8000 clusters.
#include <cstring>

#include "engine/logger.h"
#include "fat_test_support.h"
#include "platform/win_error.h"

namespace {

class SynthFAT16 {
public:
    static constexpr DWORD kClusters = 8000;
    static constexpr DWORD kFatSectors = 32, kRootSectors = 32;
    static constexpr DWORD kDataSector = 1 + kFatSectors + kRootSectors;
    static constexpr WORD kDate = (41 << 9) | (3 << 5) | 4;  // 2021-03-04
    static constexpr WORD kTime = (5 << 11) | (6 << 5);

    SynthFAT16() : bytes((kDataSector + kClusters) * 512, 0)
    {
        Put16(11, 512);
        bytes[13] = 1;
        Put16(14, 1);
        bytes[16] = 1;
        Put16(17, kRootSectors * 512 / 32);
        Put16(19, static_cast<WORD>(kDataSector + kClusters));
        Put16(22, kFatSectors);
        SetFat(0, 0xFFF8);
        SetFat(1, 0xFFFF);
    }
    void Put16(std::size_t at, WORD v)
    {
        bytes[at] = static_cast<std::uint8_t>(v);
        bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    void Put32(std::size_t at, DWORD v)
    {
        Put16(at, static_cast<WORD>(v));
        Put16(at + 2, static_cast<WORD>(v >> 16));
    }
    void SetFat(DWORD c, WORD v) { Put16(512 + c * 2, v); }
    void Chain(std::initializer_list<WORD> clusters)
    {
        const WORD* c = clusters.begin();
        for (std::size_t i = 0; i < clusters.size(); ++i)
            SetFat(c[i], i + 1 < clusters.size() ? c[i + 1] : 0xFFFF);
    }
    void FillFat(WORD v)
    {
        for (DWORD c = 2; c < kClusters + 2; ++c)
            SetFat(c, v);
    }
    std::size_t ClusterAt(DWORD c) const { return (kDataSector + c - 2) * 512; }
    std::size_t RootSlot(DWORD i) const { return (1 + kFatSectors) * 512 + i * 32; }
    // A short entry at byte `at`; a first byte 0xE5 in `name` marks it deleted.
    void Entry(std::size_t at, const char* name11, std::uint8_t attr, WORD cluster, DWORD size, WORD date = kDate)
    {
        std::memcpy(&bytes[at], name11, 11);
        bytes[at + 11] = attr;
        Put16(at + 14, kTime);
        Put16(at + 16, kDate);
        Put16(at + 18, kDate);
        Put16(at + 22, kTime);
        Put16(at + 24, date);
        Put16(at + 26, cluster);
        Put32(at + 28, size);
    }
    // A directory in cluster `c` with its dot entries.
    void Directory(DWORD c, WORD parent)
    {
        Entry(ClusterAt(c), ".          ", 0x10, static_cast<WORD>(c), 0);
        Entry(ClusterAt(c) + 32, "..         ", 0x10, parent, 0);
        SetFat(c, 0xFFFF);
    }
    void Fill(DWORD c, char ch) { std::memset(&bytes[ClusterAt(c)], ch, 512); }

    std::vector<std::uint8_t> bytes;
};

// The volume's bytes, with reads that touch bytes [from, to) failing as a
// bad sector's do.
class FailingRange : public MemoryByteSource {
public:
    FailingRange(std::vector<std::uint8_t> bytes, std::uint64_t from = 0, std::uint64_t to = 0)
        : MemoryByteSource(std::move(bytes)), m_from(from), m_to(to)
    {
    }
    DWORD Read(std::uint64_t offset, std::span<std::uint8_t> out) override
    {
        if (offset < m_to && offset + out.size() > m_from) {
            std::fill(out.begin(), out.end(), 0);
            return ERROR_CRC;
        }
        return MemoryByteSource::Read(offset, out);
    }

private:
    std::uint64_t m_from, m_to;
};

struct Scanned {
    // `budget`: bytes of directories the expansion may hold for the levels it
    // is inside; reads of bytes [failFrom, failTo) fail.
    explicit Scanned(SynthFAT16& volume, std::uint64_t budget = CFAT16Drive().m_nDirectoryBufferBudget,
                     std::uint64_t failFrom = 0, std::uint64_t failTo = 0)
        : source(volume.bytes, failFrom, failTo)
    {
        SelectDriveOfSize(source.Size());
        drive.m_nDirectoryBufferBudget = budget;
        code = drive.ScanDrive(&source, 0, nullptr, L"root", notify.Handle());
    }
    FailingRange source;
    NotifyDouble notify;
    CFAT16Drive drive;
    DWORD code = 0;
};

}  // namespace

TEST(FATChains, CountingAndCollecting)
{
    SynthFAT16 v;
    v.Chain({10, 11, 12, 13, 14});
    v.SetFat(20, 20);                      // loops on itself
    v.Chain({30, 31});
    v.SetFat(31, 30);                      // loops back
    v.SetFat(40, 8100);                    // leads past the last cluster (the FAT has room for it)
    v.Chain({50, 0xFFF7, 52});             // the bad-cluster mark as a link
    Scanned s(v);
    ASSERT_EQ(s.code, 0u);
    CFAT16Drive& d = s.drive;
    EXPECT_FALSE(d.IsValidCluster(0));
    EXPECT_FALSE(d.IsValidCluster(1));
    EXPECT_TRUE(d.IsValidCluster(2));
    EXPECT_TRUE(d.IsValidCluster(SynthFAT16::kClusters + 1));
    EXPECT_FALSE(d.IsValidCluster(SynthFAT16::kClusters + 2));  // still inside the FAT's sectors
    EXPECT_EQ(d.CountFatClusters(0), 0u);
    EXPECT_EQ(d.CountFatClusters(1), 0u);
    EXPECT_EQ(d.CountFatClusters(0xFFF8), 0u);
    EXPECT_EQ(d.CountFatClusters(100), 1u);  // a freed chain counts its start
    EXPECT_EQ(d.CountFatClusters(10), 5u);
    EXPECT_EQ(d.CountFatClusters(20), 0u);
    EXPECT_EQ(d.CountFatClusters(30), 0u);
    EXPECT_EQ(d.CountFatClusters(40), 2u);
    EXPECT_EQ(d.CountFatClusters(50), 2u);  // 0xFFF7 is past the last cluster here
    std::vector<unsigned short> out;
    EXPECT_EQ(d.GetClusterChain(10, out, 3), 3u);
    EXPECT_EQ(out, (std::vector<unsigned short>{10, 11, 12}));
    EXPECT_EQ(d.GetClusterChain(40, out, 2), 1u);  // the invalid cluster is not counted
}

// Chains over most of the table: a loop is found wherever it closes (on the
// start, late in a long chain, or after a long lead-in), and a long chain
// that ends, or runs out of the table, still counts every cluster.
TEST(FATChains, LongChainsAndLateLoops)
{
    constexpr DWORD kLast = SynthFAT16::kClusters + 1;  // the last valid cluster
    struct Case {
        const char* what;
        DWORD closeAt;  // the last cluster's entry: 0xFFFF ends the chain, else the cluster it loops back to
        DWORD expected;
    };
    const Case cases[] = {
        {"every cluster, in one chain that ends", 0xFFFF, SynthFAT16::kClusters},
        {"every cluster, back to the first", 2, 0},
        {"every cluster, back to the second", 3, 0},
        {"every cluster, back to the middle", 4000, 0},
        {"every cluster, back to the one before the last", kLast - 1, 0},
        {"every cluster, back to itself", kLast, 0},
        {"every cluster, then past the table", kLast + 1, SynthFAT16::kClusters + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SynthFAT16 v;
        for (DWORD k = 2; k < kLast; ++k)
            v.SetFat(k, static_cast<WORD>(k + 1));
        v.SetFat(kLast, static_cast<WORD>(c.closeAt));
        Scanned s(v);
        ASSERT_EQ(s.code, 0u);
        EXPECT_EQ(s.drive.CountFatClusters(2), c.expected);
        // From further in, a loop is still a loop and an end still counts the rest.
        EXPECT_EQ(s.drive.CountFatClusters(5000),
                  c.expected == 0 ? 0u : c.expected - (5000 - 2));
    }
    // Chains in reverse and in strides of 7: the loop is still found.
    SynthFAT16 v;
    for (DWORD k = 3; k <= kLast; ++k)
        v.SetFat(k, static_cast<WORD>(k - 1));
    v.SetFat(2, static_cast<WORD>(kLast));
    Scanned s(v);
    EXPECT_EQ(s.drive.CountFatClusters(kLast), 0u);
    EXPECT_EQ(s.drive.CountFatClusters(100), 0u);
    SynthFAT16 w;
    const DWORD n = SynthFAT16::kClusters;  // clusters 2 .. kLast, visited as 2 + (7 i mod n)
    for (DWORD i = 0; i < n; ++i)
        w.SetFat(2 + (7 * i) % n, static_cast<WORD>(2 + (7 * (i + 1)) % n));
    w.SetFat(2 + (7 * (n - 1)) % n, 0xFFFF);
    Scanned t(w);
    EXPECT_EQ(t.drive.CountFatClusters(2), n);
    w.SetFat(2 + (7 * (n - 1)) % n, static_cast<WORD>(2 + (7 * 1234) % n));
    Scanned u(w);
    EXPECT_EQ(u.drive.CountFatClusters(2), 0u);
}

TEST(FATChains, ReadFATEntryReadsClustersInArrayOrder)
{
    SynthFAT16 v;
    v.Fill(7, 'a');
    v.Fill(3, 'b');
    v.Fill(4, 'c');
    Scanned s(v);
    FAT16_PACKET packet{};
    packet.dwStartSector = SynthFAT16::kDataSector;
    std::vector<std::uint8_t> buffer(3 * 512);
    const unsigned short clusters[] = {7, 3, 4};
    ASSERT_TRUE(s.drive.ReadFATEntry(packet, clusters, buffer));
    EXPECT_EQ(buffer[0], 'a');
    EXPECT_EQ(buffer[511], 'a');
    EXPECT_EQ(buffer[512], 'b');
    EXPECT_EQ(buffer[1024], 'c');
    const unsigned short beyond[] = {7, SynthFAT16::kClusters + 2};
    EXPECT_FALSE(s.drive.ReadFATEntry(packet, beyond, buffer));
}

TEST(FATGuess, FreeClustersUpwardThenBelowAQuarterOrHalf)
{
    SynthFAT16 v;
    v.FillFat(0xFFFF);
    for (WORD c : {100, 101, 103})
        v.SetFat(c, 0);
    for (WORD c : {1000, 1001, 300, 450, 600, 700})
        v.SetFat(c, 0);
    v.SetFat(2, 0);
    Scanned s(v);
    std::vector<unsigned short> out;
    EXPECT_EQ(s.drive.GetFreeClusters(100, out, 3), 3u);
    EXPECT_EQ(out, (std::vector<unsigned short>{100, 101, 103}));
    EXPECT_EQ(s.drive.GetFreeClusters(102, out, 3), 0u);  // the start is in use
    // Five from 1000: two upward, then from cluster 2 while cluster x 2 < 1000.
    EXPECT_EQ(s.drive.GetFreeClusters(1000, out, 5), 5u);
    EXPECT_EQ(out, (std::vector<unsigned short>{1000, 1001, 2, 100, 101}));
    EXPECT_EQ(s.drive.GetFreeClusters(1000, out, 9), 8u);
    EXPECT_EQ(out, (std::vector<unsigned short>{1000, 1001, 2, 100, 101, 103, 300, 450}));  // not 600 and 700
}

TEST(FATScanRules, BusyStartsSizesAndLiveChains)
{
    SynthFAT16 v;
    v.Chain({5, 6, 7, 8, 9});
    v.Entry(v.RootSlot(0), "LIVE    BIN", 0x20, 5, 5 * 512);
    v.Entry(v.RootSlot(1), "\xE5" "EL1    TXT", 0x20, 7, 1000);  // starts on LIVE.BIN
    v.Entry(v.RootSlot(2), "\xE5" "EL2    TXT", 0x20, 50, 1500);
    for (DWORD c : {50, 51, 52})
        v.Fill(c, static_cast<char>('0' + c - 50));
    v.Entry(v.RootSlot(3), "\xE5" "MPTY   TXT", 0x20, 0, 0);
    v.Entry(v.RootSlot(4), "\xE5" "UTURE  TXT", 0x20, 200, 10, static_cast<WORD>(119 << 9 | 1 << 5 | 1));
    // A live name beginning with byte 0xE5 stores 0x05 there: its clusters
    // are busy, and a live folder so named is entered.
    v.Chain({210, 211});
    v.Entry(v.RootSlot(5), "\x05" "KANJI  TXT", 0x20, 210, 2 * 512);
    v.Entry(v.RootSlot(8), "\xE5" "EL3    TXT", 0x20, 210, 1000);  // starts on it, as long as it
    v.Entry(v.RootSlot(9), "\x05" "OLDER     ", 0x10, 62, 0);
    v.Directory(62, 0);
    v.Entry(v.ClusterAt(62) + 64, "\xE5" "NNER   TXT", 0x20, 100, 10);
    v.Entry(v.RootSlot(6), "\xE5" "IG     TXT", 0x20, 220, 0xFFFFFF);  // larger than the drive
    v.Entry(v.RootSlot(7), "SUB        ", 0x10, 60, 0);
    v.Directory(60, 0);
    v.Chain({70, 71, 72});
    v.Entry(v.ClusterAt(60) + 64, "SUBLIVE BIN", 0x20, 70, 3 * 512);
    v.Fill(71, 'x');
    v.Fill(72, 'y');
    // Starts on a live chain in a folder (only the root's live files are
    // registered as busy); that chain is exactly as long as the file.
    v.Entry(v.ClusterAt(60) + 96, "\xE5" "UBDEL  BIN", 0x20, 71, 2 * 512);
    v.Entry(v.ClusterAt(60) + 128, "\xE5" "UBBAD  BIN", 0x20, 70, 2 * 512);  // a chain of another length
    Scanned s(v);
    ASSERT_EQ(s.code, 0u);
    auto* root = s.drive.m_pRootFolder;
    EXPECT_EQ(FindEntry(root, "_EL1.TXT"), nullptr);
    EXPECT_EQ(FindEntry(root, "_UTURE.TXT"), nullptr);
    EXPECT_EQ(FindEntry(root, "_KANJI.TXT"), nullptr);
    EXPECT_EQ(FindEntry(root, "σKANJI.TXT"), nullptr);
    EXPECT_TRUE(s.drive.IsClusterBusy(210));
    EXPECT_EQ(FindEntry(root, "_EL3.TXT"), nullptr);
    EXPECT_NE(FindEntry(root, "σOLDER/_NNER.TXT"), nullptr);
    EXPECT_EQ(FindEntry(root, "_IG.TXT"), nullptr);
    std::vector<BYTE> data;
    auto* del2 = static_cast<FAT16DisplayEntry*>(FindEntry(root, "_EL2.TXT"));
    ASSERT_NE(del2, nullptr);
    ASSERT_EQ(s.drive.GetFileData(del2, data), 0u);
    ASSERT_EQ(data.size(), 1500u);
    EXPECT_EQ(data[0], '0');
    EXPECT_EQ(data[512], '1');
    EXPECT_EQ(data[1499], '2');
    auto* empty = static_cast<FAT16DisplayEntry*>(FindEntry(root, "_MPTY.TXT"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(s.drive.GetFileData(empty, data), ERROR_INVALID_DATA);
    auto* subdel = static_cast<FAT16DisplayEntry*>(FindEntry(root, "SUB/_UBDEL.BIN"));
    ASSERT_NE(subdel, nullptr);
    ASSERT_EQ(s.drive.GetFileData(subdel, data), 0u);
    EXPECT_EQ(data[0], 'x');
    EXPECT_EQ(data[1023], 'y');
    auto* subbad = static_cast<FAT16DisplayEntry*>(FindEntry(root, "SUB/_UBBAD.BIN"));
    ASSERT_NE(subbad, nullptr);
    EXPECT_EQ(s.drive.GetFileData(subbad, data), ERROR_INVALID_DATA);
}

// Folders nest 300 deep, each holding a deleted file: every level is listed,
// and the deepest file restores below all 300 folders of its path.
TEST(FATScanRules, EveryLevelOfDeepNestingIsListed)
{
    SynthFAT16 v;
    constexpr DWORD kDepth = 300, kFirst = 1000, kData = 3000;
    v.Entry(v.RootSlot(0), "N          ", 0x10, kFirst, 0);
    for (DWORD i = 0; i < kDepth; ++i) {
        const DWORD c = kFirst + i;
        v.Directory(c, i == 0 ? 0 : static_cast<WORD>(c - 1));
        if (i + 1 < kDepth)
            v.Entry(v.ClusterAt(c) + 64, "N          ", 0x10, static_cast<WORD>(c + 1), 0);
        v.Entry(v.ClusterAt(c) + 96, "\xE5" "ILE    TXT", 0x20, static_cast<WORD>(kData + i), 10);
        v.Fill(kData + i, static_cast<char>('a' + i % 26));
    }
    Scanned s(v);
    ASSERT_EQ(s.code, 0u);
    std::vector<std::string> files;
    ListFiles(s.drive.m_pRootFolder, "", files);
    ASSERT_EQ(files.size(), kDepth);
    std::string path;
    for (DWORD i = 0; i < kDepth; ++i) {
        path += "N/";
        EXPECT_EQ(files[i], path + "_ILE.TXT");
    }
    // Holding no directory of the outer levels (each is read again on return)
    // changes nothing.
    Scanned again(v, 0);
    std::vector<std::string> filesAgain;
    ListFiles(again.drive.m_pRootFolder, "", filesAgain);
    EXPECT_EQ(filesAgain, files);

    // The restore takes the folders of the file's path, all 300 of them.
    auto* deepest = static_cast<FAT16DisplayEntry*>(FindEntry(s.drive.m_pRootFolder, path + "_ILE.TXT"));
    ASSERT_NE(deepest, nullptr);
    const RestoreTarget target = TargetWithPath(ScratchDir("fat-deep"), deepest);
    ASSERT_EQ(target.subfolders.size(), kDepth);
    ASSERT_EQ(s.drive.RestoreFile(deepest, target), 0u);
    const char last = static_cast<char>('a' + (kDepth - 1) % 26);
    EXPECT_EQ(ReadFileBytes(target.folder + "/" + path + "_ILE.TXT"), std::vector<std::uint8_t>(10, last));
}

// A tree with files and folders at several levels, a folder that stays empty,
// a deleted folder, a loop back to an ancestor, and deleted files whose start
// cluster is a folder read before or after them: the scan's list order, and
// what the walk order decides (a folder's clusters are busy once it was read).
TEST(FATScanRules, TreeOrderAndWalkOrder)
{
    SynthFAT16 v;
    v.Entry(v.RootSlot(0), "A          ", 0x10, 60, 0);
    v.Entry(v.RootSlot(1), "\xE5" "R1     TXT", 0x20, 100, 10);
    v.Entry(v.RootSlot(2), "\xE5" "DIR       ", 0x10, 70, 0);
    v.Entry(v.RootSlot(3), "C          ", 0x10, 80, 0);
    v.Entry(v.RootSlot(4), "\xE5" "R2     TXT", 0x20, 61, 10);  // on SUB1's cluster, read by then
    v.Entry(v.RootSlot(5), "D          ", 0x10, 90, 0);
    v.Entry(v.RootSlot(6), "\xE5" "R3     TXT", 0x20, 107, 10);

    v.Directory(60, 0);
    v.Entry(v.ClusterAt(60) + 64, "\xE5" "A1     TXT", 0x20, 90, 10);  // on D's cluster, not read yet
    v.Entry(v.ClusterAt(60) + 96, "SUB1       ", 0x10, 61, 0);
    v.Entry(v.ClusterAt(60) + 128, "\xE5" "A2     TXT", 0x20, 101, 10);
    v.Entry(v.ClusterAt(60) + 160, "SUB2       ", 0x10, 62, 0);
    v.Entry(v.ClusterAt(60) + 192, "SUB3       ", 0x10, 63, 0);
    v.Directory(61, 60);
    v.Entry(v.ClusterAt(61) + 64, "\xE5" "S1     TXT", 0x20, 103, 10);
    v.Directory(62, 60);  // nothing deleted in it
    v.Directory(63, 60);
    v.Entry(v.ClusterAt(63) + 64, "SUB3X      ", 0x10, 64, 0);
    v.Directory(64, 63);
    v.Entry(v.ClusterAt(64) + 64, "\xE5" "DEEP   TXT", 0x20, 102, 10);
    v.Entry(v.ClusterAt(64) + 96, "UP         ", 0x10, 60, 0);  // back to A: not expanded again

    v.Directory(70, 0);
    v.Entry(v.ClusterAt(70) + 64, "\xE5" "B1     TXT", 0x20, 104, 10);
    v.Entry(v.ClusterAt(70) + 96, "BSUB       ", 0x10, 71, 0);
    v.Directory(71, 70);
    v.Entry(v.ClusterAt(71) + 64, "\xE5" "B2     TXT", 0x20, 105, 10);

    v.Directory(80, 0);
    v.Chain({110});
    v.Entry(v.ClusterAt(80) + 64, "LIVE    BIN", 0x20, 110, 10);

    v.Directory(90, 0);
    v.Entry(v.ClusterAt(90) + 64, "\xE5" "D1     TXT", 0x20, 106, 10);

    const std::vector<std::string> expected = {
        "_R1.TXT", "_R3.TXT",
        "A/", "A/_A1.TXT", "A/_A2.TXT",
        "A/SUB1/", "A/SUB1/_S1.TXT",
        "A/SUB3/", "A/SUB3/SUB3X/", "A/SUB3/SUB3X/_DEEP.TXT",
        "_DIR/", "_DIR/_B1.TXT", "_DIR/BSUB/", "_DIR/BSUB/_B2.TXT",
        "D/", "D/_D1.TXT",
    };
    // The same with every outer level's directory let go and read again on return.
    for (std::uint64_t budget : {CFAT16Drive().m_nDirectoryBufferBudget, std::uint64_t(0)}) {
        SCOPED_TRACE(budget);
        Scanned s(v, budget);
        ASSERT_EQ(s.code, 0u);
        std::vector<std::string> outline;
        Outline(s.drive.m_pRootFolder, "", outline);
        EXPECT_EQ(outline, expected);
        auto* deleted = static_cast<FAT16FolderEntry*>(FindEntry(s.drive.m_pRootFolder, "_DIR"));
        ASSERT_NE(deleted, nullptr);
        EXPECT_TRUE(deleted->m_bDeleted);
        auto* a1 = static_cast<FAT16DisplayEntry*>(FindEntry(s.drive.m_pRootFolder, "A/_A1.TXT"));
        ASSERT_NE(a1, nullptr);
        EXPECT_EQ(a1->m_Packet.nStartCluster, 90);
    }
}

// A deleted file whose start cluster is 0 or 1 but whose size is not 0 is
// listed, so its name is seen; it cannot be read or restored (13), also when
// the table's first two entries read 0.
TEST(FATScanRules, DeletedFilesStartingOnClusterZeroOrOneAreListed)
{
    for (bool zeroedHead : {false, true}) {
        SCOPED_TRACE(zeroedHead ? "entries 0 and 1 are 0" : "entries 0 and 1 as formatted");
        SynthFAT16 v;
        if (zeroedHead) {
            v.SetFat(0, 0);
            v.SetFat(1, 0);
        }
        v.Entry(v.RootSlot(0), "\xE5" "ERO    TXT", 0x20, 0, 1000);
        v.Entry(v.RootSlot(1), "\xE5" "NE     TXT", 0x20, 1, 3000);
        v.Entry(v.RootSlot(2), "\xE5" "MPTY   TXT", 0x20, 0, 0);
        Scanned s(v);
        ASSERT_EQ(s.code, 0u);
        std::vector<std::string> files;
        ListFiles(s.drive.m_pRootFolder, "", files);
        EXPECT_EQ(files, (std::vector<std::string>{"_ERO.TXT", "_NE.TXT", "_MPTY.TXT"}));
        for (const char* name : {"_ERO.TXT", "_NE.TXT", "_MPTY.TXT"}) {
            SCOPED_TRACE(name);
            auto* entry = static_cast<FAT16DisplayEntry*>(FindEntry(s.drive.m_pRootFolder, name));
            ASSERT_NE(entry, nullptr);
            ExpectUnreadable(s.drive, entry, "fat-cluster-below-two");
        }
        EXPECT_EQ(FindEntry(s.drive.m_pRootFolder, "_ERO.TXT")->GetSize(), 1000u);
    }
}

// A stop noticed in a folder ends every level above it at once: the root
// examines nothing after that folder, and no level asks again.
TEST(FATScanRules, StopInAFolderEndsTheLevelsAboveIt)
{
    SynthFAT16 v;
    v.Entry(v.RootSlot(0), "A          ", 0x10, 60, 0);
    v.Directory(60, 0);
    v.Entry(v.ClusterAt(60) + 64, "\xE5" "NA     TXT", 0x20, 100, 10);
    v.Entry(v.RootSlot(1), "\xE5" "FTER   TXT", 0x20, 110, 10);
    v.Entry(v.RootSlot(2), "B          ", 0x10, 70, 0);
    v.Directory(70, 0);
    v.Entry(v.ClusterAt(70) + 64, "\xE5" "NB     TXT", 0x20, 120, 10);
    MemoryByteSource source(v.bytes);
    SelectDriveOfSize(source.Size());
    NotifyDouble notify;
    CFAT16Drive drive;
    // Asked at the root and its first slot by each pass, then on entering A.
    notify.stopAfterPolls = 4;
    ASSERT_EQ(drive.ScanDrive(&source, 0, nullptr, L"root", notify.Handle()), 0u);
    ASSERT_NE(drive.m_pRootFolder, nullptr);
    EXPECT_TRUE(drive.m_pRootFolder->IsEmpty());
    EXPECT_EQ(notify.polls, 5);

    // Unstopped, the same volume has all three.
    notify.stopAfterPolls = -1;
    ASSERT_EQ(drive.ScanDrive(&source, 0, nullptr, L"root", notify.Handle()), 0u);
    std::vector<std::string> files;
    ListFiles(drive.m_pRootFolder, "", files);
    EXPECT_EQ(files, (std::vector<std::string>{"_FTER.TXT", "A/_NA.TXT", "B/_NB.TXT"}));
}

// With the log on, a chain's runs are written once it is known to end: a
// looping chain gives its warning, not a line for every lap up to the FAT's size.
TEST(FATChains, LoggedRunsOfLoopingAndIntactChains)
{
    SynthFAT16 v;
    v.SetFat(20, 20);
    v.Entry(v.RootSlot(0), "LOOP    BIN", 0x20, 20, 4 * 512);
    v.Chain({5, 6, 7, 30, 31});
    v.Entry(v.RootSlot(1), "LIVE    BIN", 0x20, 5, 5 * 512);
    const std::string path = ScratchDir("fat-chain-log") + "/scan.log";
    CLogger logger(LOG_DBG, L"", LOG_PREFIX_LEVEL);
    ASSERT_EQ(logger.Open(path), 0u);
    g_pLogger = &logger;
    {
        Scanned s(v);
        EXPECT_EQ(s.code, 0u);
    }
    g_pLogger = nullptr;
    const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
    ASSERT_GT(bytes.size(), 2u);
    const std::string text = Utf8FromWide(WideFromUtf16LE(std::span(bytes).subspan(2)));
    EXPECT_NE(text.find("Cyclic cluster chain from 20"), std::string::npos);
    EXPECT_NE(text.find("CHUNK #0 5 - 7"), std::string::npos);
    EXPECT_NE(text.find("CHUNK #1 30 - 31"), std::string::npos);
    std::size_t chunks = 0;
    for (std::size_t at = text.find("CHUNK #"); at != std::string::npos; at = text.find("CHUNK #", at + 1))
        ++chunks;
    EXPECT_LE(chunks, 2u);
}

// A file holds no more clusters than its size needs, so no walk of a file's
// chain goes further: a live file on a chain that loops through nearly the
// whole table has its clusters registered as busy (not nothing, as a chain
// found to loop would), one whose chain runs on past its size only those its
// size needs, an empty one none; a deleted file on the loop is refused
// without the loop being walked round.
TEST(FATChains, FileWalksStopAtTheClustersTheSizeNeeds)
{
    SynthFAT16 v;
    constexpr DWORD kLoopFirst = 1000, kLoopLast = SynthFAT16::kClusters + 1;
    for (DWORD c = kLoopFirst; c < kLoopLast; ++c)
        v.SetFat(c, static_cast<WORD>(c + 1));
    v.SetFat(kLoopLast, static_cast<WORD>(kLoopFirst));
    v.Entry(v.RootSlot(0), "ONLOOP  BIN", 0x20, 2000, 3 * 512);
    v.Chain({100, 101, 102, 103, 104, 105});
    v.Entry(v.RootSlot(1), "LONGER  BIN", 0x20, 100, 2 * 512);
    v.Chain({200, 201});
    v.Entry(v.RootSlot(2), "EMPTY   BIN", 0x20, 200, 0);
    v.Entry(v.RootSlot(3), "\xE5" "N1     BIN", 0x20, 2001, 512);  // on ONLOOP.BIN's second cluster
    v.Entry(v.RootSlot(4), "\xE5" "N2     BIN", 0x20, 5000, 2 * 512);  // on the loop, past any live file
    v.Entry(v.RootSlot(5), "\xE5" "ONG    BIN", 0x20, 102, 4 * 512);   // the rest of LONGER.BIN's chain
    v.Entry(v.RootSlot(6), "\xE5" "MPTY   BIN", 0x20, 200, 2 * 512);   // on EMPTY.BIN's chain
    for (DWORD c = 102; c <= 105; ++c)
        v.Fill(c, static_cast<char>('a' + c - 102));
    Scanned s(v);
    ASSERT_EQ(s.code, 0u);
    CFAT16Drive& d = s.drive;
    EXPECT_EQ(d.CountFatClusters(2000), 0u);  // a folder's walk still finds the loop
    EXPECT_EQ(d.CountFatClusters(2000, 3), 3u);
    EXPECT_EQ(d.CountFatClusters(100, 4), 4u);
    EXPECT_EQ(d.CountFatClusters(100, 7), 6u);
    for (DWORD c : {2000, 2001, 2002, 100, 101})
        EXPECT_TRUE(d.IsClusterBusy(c)) << c;
    for (DWORD c : {2003, 102, 200})
        EXPECT_FALSE(d.IsClusterBusy(c)) << c;

    std::vector<std::string> files;
    ListFiles(d.m_pRootFolder, "", files);
    EXPECT_EQ(files, (std::vector<std::string>{"_N2.BIN", "_ONG.BIN", "_MPTY.BIN"}));
    auto* onLoop = static_cast<FAT16DisplayEntry*>(FindEntry(d.m_pRootFolder, "_N2.BIN"));
    auto* rest = static_cast<FAT16DisplayEntry*>(FindEntry(d.m_pRootFolder, "_ONG.BIN"));
    ASSERT_TRUE(onLoop && rest);
    ExpectUnreadable(d, onLoop, "fat-on-loop");
    // A chain that ends exactly where the size does is the file's.
    std::vector<BYTE> data;
    ASSERT_EQ(d.GetFileData(rest, data), 0u);
    ASSERT_EQ(data.size(), 4u * 512);
    EXPECT_EQ(data[0], 'a');
    EXPECT_EQ(data[3 * 512], 'd');
}

// A fixed root with a sector that cannot be read: the entries of the sectors
// around it are kept, the busy pass goes on past the unreadable sector's
// zeros, and the scan fails with the read's code. The same when the root is
// let go and read again during the walk.
TEST(FATScanRules, RootWithAnUnreadableSectorKeepsTheOthers)
{
    SynthFAT16 v;
    v.Entry(v.RootSlot(0), "\xE5" "EFORE  TXT", 0x20, 300, 10);
    v.Entry(v.RootSlot(1), "\xE5" "NLIVE  TXT", 0x20, 6, 10);  // on LIVE.BIN, whose slot lies past the bad sector
    for (DWORD i = 2; i < 16; ++i)  // deleted, dated in the future: no end mark before the bad sector
        v.Entry(v.RootSlot(i), "\xE5" "UTURE  TXT", 0x20, 0, 0, static_cast<WORD>(119 << 9 | 1 << 5 | 1));
    v.Entry(v.RootSlot(16), "\xE5" "NSIDE  TXT", 0x20, 301, 10);
    v.Chain({5, 6, 7});
    v.Entry(v.RootSlot(32), "LIVE    BIN", 0x20, 5, 3 * 512);
    v.Entry(v.RootSlot(33), "\xE5" "FTER   TXT", 0x20, 302, 10);
    v.Entry(v.RootSlot(34), "SUB        ", 0x10, 60, 0);
    v.Directory(60, 0);
    v.Entry(v.ClusterAt(60) + 64, "\xE5" "NSUB   TXT", 0x20, 303, 10);
    const std::uint64_t bad = v.RootSlot(16);
    for (std::uint64_t budget : {CFAT16Drive().m_nDirectoryBufferBudget, std::uint64_t(0)}) {
        SCOPED_TRACE(budget);
        Scanned s(v, budget, bad + 100, bad + 101);
        EXPECT_EQ(s.code, DWORD(ERROR_CRC));
        EXPECT_EQ(s.drive.m_bScanned, 1);
        std::vector<std::string> outline;
        Outline(s.drive.m_pRootFolder, "", outline);
        EXPECT_EQ(outline, (std::vector<std::string>{"_EFORE.TXT", "_FTER.TXT", "SUB/", "SUB/_NSUB.TXT"}));
        ASSERT_EQ(s.notify.boxes.size(), 2u);
        EXPECT_EQ(s.notify.boxes[1], L"The Root Directory is not accessible!");
    }
    // Read whole, the same volume has every file and no box.
    Scanned whole(v);
    EXPECT_EQ(whole.code, 0u);
    EXPECT_NE(FindEntry(whole.drive.m_pRootFolder, "_NSIDE.TXT"), nullptr);
    EXPECT_TRUE(whole.notify.boxes.empty());
}
