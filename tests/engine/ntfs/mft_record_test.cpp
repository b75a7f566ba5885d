/*
 * Tests CMFTRecord against MFT records made by RecordBuilder and read from an in-memory disk. It
 * covers the fixup of each record's per-block sequence numbers, the walk over a record's
 * attributes, and the reading of a file's content from a resident value or from cluster runs. A
 * record needs its disk and geometry set before use; ExtractFile checks and fixes a record's
 * bytes, after which Decode may read the same bytes again, for the sizes only or for the full
 * content. StreamData hands the content to a callback piece by piece, and the last test follows
 * how much of it survives a disk that fails partway.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

#include "engine/ntfs/mft_record.h"
#include "ntfs_test_util.h"

using namespace ntfs_test;

namespace {

// 200 clusters of 512 bytes make a 100 KiB disk, all zeros until a test fills a cluster.
constexpr DWORD kCluster = 512;
constexpr std::uint64_t kClusters = 200;

struct Fixture {
    MemoryByteSource disk{std::vector<std::uint8_t>(kCluster * kClusters, 0)};
    CMFTRecord record;
    std::vector<std::uint8_t> bytes;

    explicit Fixture(std::size_t recordSize = 1024)
    {
        // The record reads its clusters from this in-memory disk; a SetGeometry result of 0 means
        // the sizes were accepted.
        record.SetHandle(&disk);
        EXPECT_EQ(record.SetGeometry(0, static_cast<DWORD>(recordSize), kCluster, 512, kClusters), 0u);
    }
    // Writes `value` over one whole cluster, starting at byte cluster × 512.
    void FillCluster(std::uint64_t cluster, std::uint8_t value)
    {
        std::fill_n(disk.Bytes().begin() + cluster * kCluster, kCluster, value);
    }
    // The first call checks and fixes the record up; later ones decode it again.
    DWORD Extract(bool sizeOnly = false)
    {
        if (prepared)
            return record.Decode(bytes, sizeOnly);
        // Set before the call, so a failing ExtractFile is not run again: the next Extract decodes
        // the bytes as they were left.
        prepared = true;
        return record.ExtractFile(bytes, sizeOnly);
    }
    bool prepared = false;
};

// A buffer of `n` bytes, each one `v`.
std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t v)
{
    return std::vector<std::uint8_t>(n, v);
}

}  // namespace

TEST(MftRecordFixup, RestoresEveryBlockAndStopsAtTheFirstMismatch)
{
    // 1024 bytes hold 2 blocks of 512 and 4096 hold 8; each block's last two bytes get a value of
    // their own, which PrepareRecord must put back.
    for (std::size_t size : {1024u, 4096u}) {
        RecordBuilder b(size);
        for (std::size_t block = 0; block < size / 512; ++block)
            b.Put16(block * 512 + 510, static_cast<std::uint16_t>(0xA000 + block));
        Fixture f(size);
        f.bytes = b.Finish();
        EXPECT_EQ(f.record.PrepareRecord(f.bytes), 0u) << size;
        for (std::size_t block = 0; block < size / 512; ++block)
            EXPECT_EQ(LeBytes(f.bytes).U16(block * 512 + 510), 0xA000 + block) << size << " block " << block;
    }
    RecordBuilder b;
    // The values the two blocks of a 1024-byte record must end in once they are fixed.
    b.Put16(510, 0x1111);
    b.Put16(1022, 0x2222);
    Fixture f;
    f.bytes = b.Finish();
    f.bytes[1022] ^= 0xFF;  // the second block no longer ends in the sequence number
    EXPECT_EQ(f.record.PrepareRecord(f.bytes), static_cast<DWORD>(ERROR_BAD_FORMAT));
    EXPECT_EQ(LeBytes(f.bytes).U16(510), 0x1111);  // the first block stays fixed
}

TEST(MftRecordFixup, RejectsHeadersThatDoNotFit)
{
    struct Case {
        const char* what;
        std::size_t at;
        std::uint16_t value;
        DWORD code;
    } cases[] = {
        {"count for another record size", 0x06, 5, ERROR_BAD_FORMAT},
        {"array past the first block", 0x04, 0x1F8, ERROR_BAD_FORMAT},
        {"odd offset", 0x04, 0x31, ERROR_BAD_FORMAT},
        {"no FILE signature", 0x00, 0x4142, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        Fixture f;
        RecordBuilder b;
        f.bytes = b.Finish();
        // Each case overwrites one 16-bit field of a good record, low byte first, and expects its
        // own code.
        f.bytes[c.at] = c.value & 0xFF;
        f.bytes[c.at + 1] = c.value >> 8;
        EXPECT_EQ(f.record.PrepareRecord(f.bytes), c.code) << c.what;
    }
    Fixture f;
    f.bytes = RecordBuilder().Finish();
    f.bytes.resize(1000);
    // A buffer shorter than the 1024-byte record the geometry gave is refused.
    EXPECT_EQ(f.record.PrepareRecord(f.bytes), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << "short buffer";
    CMFTRecord r;
    // A record size of 1000 is refused by SetGeometry itself.
    EXPECT_EQ(r.SetGeometry(0, 1000, 512, 512, 10), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // More blocks than a 64 KiB record has: refused, not copied.
    std::vector<std::uint8_t> big = RecordBuilder(1024).Finish();
    big.resize(128 * 1024);
    // A 128 KiB record size is accepted here; the refusal comes only from PrepareRecord.
    EXPECT_EQ(r.SetGeometry(0, 128 * 1024, 512, 512, 10), 0u);
    EXPECT_EQ(r.PrepareRecord(big), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(r.SetGeometry(0, 1024, 512, 2, 10), 0u);
    EXPECT_EQ(r.PrepareRecord(big), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // A cluster size of 0 is refused.
    EXPECT_EQ(r.SetGeometry(0, 1024, 0, 512, 10), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(MftRecordWalk, TheLastFileNameWinsExactly)
{
    // In either order, whichever $FILE_NAME comes last gives both the name and the parent, be it
    // long or short.
    for (bool shortLast : {true, false}) {
        RecordBuilder b;
        b.Resident(ntfs::kTypeStandardInfo, RecordBuilder::StandardInfo(1));
        std::u16string longName = u"a rather long file name.txt", shortName = u"ARATHE~1.TXT";
        b.Resident(ntfs::kTypeFileName, RecordBuilder::FileName(5, shortLast ? longName : shortName));
        // This parent reference has 3 in its top 16 bits and 291 in its low bits; only the low 32
        // bits are compared below.
        b.Resident(ntfs::kTypeFileName, RecordBuilder::FileName((std::uint64_t(3) << 48) | 291,
                                                                shortLast ? shortName : longName));
        Fixture f;
        f.bytes = b.Finish();
        ASSERT_EQ(f.Extract(true), 0u);
        EXPECT_EQ(f.record.m_FileName.strName, shortLast ? L"ARATHE~1.TXT" : L"a rather long file name.txt");
        EXPECT_EQ(static_cast<DWORD>(f.record.m_FileName.n64ParentRef), 291u);
        EXPECT_EQ(f.record.m_bInUse, 0);
        // ftModified is the value handed to StandardInfo.
        EXPECT_EQ(f.record.m_StdInfo.ftModified, 1u);
    }
}

TEST(MftRecordWalk, TheContentIsTheUnnamedStreamOnly)
{
    RecordBuilder b;
    b.Resident(ntfs::kTypeFileName, RecordBuilder::FileName(5, u"f.txt"));
    // Named streams before and after the unnamed one must be passed over.
    b.Resident(ntfs::kTypeData, Bytes(10, 'z'), u"Zone.Identifier");
    b.Resident(ntfs::kTypeData, Bytes(300, 'm'));
    b.Resident(ntfs::kTypeData, Bytes(40, 'x'), u"extra");
    Fixture f;
    f.bytes = b.Finish();
    ASSERT_EQ(f.Extract(true), 0u);
    // The size-only pass already gives the unnamed stream's 300 bytes.
    EXPECT_EQ(f.record.m_nDataSize, 300u);
    ASSERT_EQ(f.Extract(false), 0u);
    EXPECT_EQ(f.record.m_Data, Bytes(300, 'm'));
}

TEST(MftRecordWalk, ImpossibleAttributeLengthsEndTheWalk)
{
    // Each length is written into the $DATA attribute's length field at offset 4; the test expects
    // every one of them to stop the walk at that attribute.
    for (std::uint32_t length : {0u, 8u, 23u, 0x4Cu, 0xFFFFFFF8u, 0x10000u}) {
        RecordBuilder b;
        b.Resident(ntfs::kTypeFileName, RecordBuilder::FileName(5, u"kept.txt"));
        std::size_t data = b.Resident(ntfs::kTypeData, Bytes(20, 'd'));
        b.Resident(ntfs::kTypeFileName, RecordBuilder::FileName(5, u"never.txt"));
        b.Put32(data + 4, length);
        Fixture f;
        f.bytes = b.Finish();
        // The walk stops without an error: the name read before the broken attribute stays, and
        // never.txt after it is never reached.
        EXPECT_EQ(f.Extract(true), 0u) << length;
        EXPECT_EQ(f.record.m_FileName.strName, L"kept.txt") << length;
        EXPECT_FALSE(f.record.m_bHasData) << length;
        // The content went with the broken attribute: no empty file for it.
        EXPECT_EQ(f.Extract(false), static_cast<DWORD>(ERROR_INVALID_DATA)) << length;
    }
}

// Without $DATA a record's content is empty, unless an attribute list says
// that attributes live in extension records (not followed): then the content
// cannot be had, and no empty file stands for it.
TEST(MftRecordWalk, ContentInExtensionRecordsIsNoEmptyFile)
{
    for (bool list : {false, true}) {
        RecordBuilder b;
        b.Resident(ntfs::kTypeStandardInfo, RecordBuilder::StandardInfo(1));
        if (list)
            b.Resident(ntfs::kTypeAttributeList, Bytes(32, 0));
        b.Resident(ntfs::kTypeFileName, RecordBuilder::FileName(5, u"big.bin"));
        Fixture f;
        f.bytes = b.Finish();
        ASSERT_EQ(f.Extract(true), 0u) << list;
        EXPECT_EQ(f.record.m_FileName.strName, L"big.bin") << list;
        // With the list the content is refused with ERROR_INVALID_DATA; without it the content is
        // empty and reading it succeeds.
        DWORD expected = list ? ERROR_INVALID_DATA : ERROR_SUCCESS;
        std::vector<NtfsExtent> extents;
        std::span<const BYTE> resident;
        // MapData answers the same way the full extract does.
        EXPECT_EQ(f.record.MapData(extents, resident, false), expected) << list;
        EXPECT_EQ(f.Extract(false), expected) << list;
        EXPECT_TRUE(f.record.m_Data.empty()) << list;
    }
}

TEST(MftRecordWalk, ADirectoryEndsAtItsIndexRoot)
{
    RecordBuilder b;
    b.Resident(ntfs::kTypeFileName, RecordBuilder::FileName(5, u"dir", true));
    b.Resident(ntfs::kTypeIndexRoot, Bytes(32, 0));
    // This $DATA comes after the index root and so is never reached.
    b.Resident(ntfs::kTypeData, Bytes(20, 'd'));
    Fixture f;
    f.bytes = b.Finish();
    EXPECT_EQ(f.Extract(false), 0u);
    EXPECT_FALSE(f.record.m_bHasData);
}

TEST(MftRecordData, RunsAreRelativeAndCutToTheDataSize)
{
    Fixture f;
    f.FillCluster(150, 'A');
    f.FillCluster(22, 'B');
    RecordBuilder b;
    b.Resident(ntfs::kTypeFileName, RecordBuilder::FileName(5, u"runs.bin"));
    // Cluster 150, then an offset byte of 0x80: 128 clusters back, cluster 22.
    b.NonResident(ntfs::kTypeData, {0x21, 0x01, 0x96, 0x00, 0x11, 0x01, 0x80, 0x00}, 1024, 1000, 1000);
    f.bytes = b.Finish();
    ASSERT_EQ(f.Extract(false), 0u);
    // 1000 bytes, though the runs cover 1024: the first 512 come from cluster 150, the remaining
    // 488 from cluster 22, and the last 24 bytes of that cluster are cut off.
    std::vector<std::uint8_t> expected(1000, 'B');
    std::fill_n(expected.begin(), 512, 'A');
    EXPECT_EQ(f.record.m_Data, expected);

    std::vector<std::uint8_t> streamed;
    // StreamData must hand over, piece by piece, the same bytes that ExtractFile put into m_Data.
    EXPECT_EQ(f.record.StreamData([&](std::span<const BYTE> piece) {
        streamed.insert(streamed.end(), piece.begin(), piece.end());
        return DWORD(0);
    }),
              0u);
    EXPECT_EQ(streamed, expected);
}

TEST(MftRecordData, BytesPastTheInitialisedSizeReadAsZeros)
{
    Fixture f;
    f.FillCluster(10, 'A');
    f.FillCluster(11, 'A');
    RecordBuilder b;
    // Data size 900 and initialised size 700: only the first 700 bytes come from the filled
    // clusters.
    b.NonResident(ntfs::kTypeData, {0x11, 0x02, 0x0A, 0x00}, 1024, 900, 700);
    f.bytes = b.Finish();
    ASSERT_EQ(f.Extract(false), 0u);
    std::vector<std::uint8_t> expected(900, 0);
    // 700 bytes from the disk, then 200 zeros, although the disk holds 'A' there.
    std::fill_n(expected.begin(), 700, 'A');
    EXPECT_EQ(f.record.m_Data, expected);
}

TEST(MftRecordData, RefusesStreamsItCannotReadExactly)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> runs;
        std::uint64_t allocated, dataSize;
        std::uint16_t flags;
        DWORD code;
    } cases[] = {
        {"sparse run", {0x11, 0x01, 0x0A, 0x01, 0x01, 0x00}, 1024, 1000, 0, ERROR_INVALID_BLOCK},
        {"compressed", {0x11, 0x02, 0x0A, 0x00}, 1024, 1000, 0x0001, ERROR_INVALID_BLOCK},
        {"run past the volume", {0x21, 0x02, 0xC7, 0x00, 0x00}, 1024, 1000, 0, ERROR_INVALID_DATA},
        {"run before cluster 0", {0x11, 0x01, 0x0A, 0x11, 0x01, 0xF0, 0x00}, 1024, 1000, 0, ERROR_INVALID_DATA},
        {"more clusters than allocated", {0x11, 0x05, 0x0A, 0x00}, 1024, 1000, 0, ERROR_INVALID_DATA},
        {"field wider than 8 bytes", {0x19, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x0A, 0x00}, 1024, 1000, 0, ERROR_INVALID_DATA},
        {"runs end before the data", {0x11, 0x01, 0x0A, 0x00}, 1024, 1000, 0, ERROR_INVALID_DATA},
        {"data size over allocated", {0x11, 0x02, 0x0A, 0x00}, 1024, 5000, 0, ERROR_INVALID_DATA},
        // Cluster 10, then an offset of 2^63 - 1 from there.
        {"offset sum overflows",
         {0x11, 0x01, 0x0A, 0x81, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00},
         1024, 1000, 0, ERROR_INVALID_DATA},
    };
    for (const Case& c : cases) {
        Fixture f;
        RecordBuilder b;
        // Each case is one $DATA with its own runs, allocated size and flags; the data and
        // initialised sizes are equal.
        b.NonResident(ntfs::kTypeData, c.runs, c.allocated, c.dataSize, c.dataSize, u"", c.flags);
        f.bytes = b.Finish();
        EXPECT_EQ(f.Extract(true), 0u) << c.what;  // the summary does not read the runs
        // The full extract fails with the case's code and leaves m_Data empty.
        EXPECT_EQ(f.Extract(false), c.code) << c.what;
        EXPECT_TRUE(f.record.m_Data.empty()) << c.what;
    }
}

TEST(MftRecordData, ResidentValueMustLieInsideItsAttribute)
{
    RecordBuilder b;
    std::size_t data = b.Resident(ntfs::kTypeData, Bytes(16, 'd'));
    b.Put32(data + 0x10, 5000);  // value length past the attribute
    Fixture f;
    f.bytes = b.Finish();
    EXPECT_EQ(f.Extract(false), static_cast<DWORD>(ERROR_INVALID_DATA));
}

// A data size that the runs cannot fill is refused before a buffer of that
// size is made: with room for far less than the 3 GiB claimed, the answer is
// the runs' error, not a failed allocation (nor gigabytes of zeros first).
TEST(MftRecordData, ASizeTheRunsCannotFillClaimsNoMemory)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve address space beyond any limit";
#else
    Fixture f;
    f.FillCluster(10, 'A');
    RecordBuilder b;
    // 3 GiB is claimed for the data, the allocation and the initialised size alike, and the runs
    // cannot fill it.
    b.NonResident(ntfs::kTypeData, {0x11, 0x01, 0x0A, 0x00}, 3ull << 30, 3ull << 30, 3ull << 30);
    f.bytes = b.Finish();
    // EXPECT_EXIT runs the block in a child process, so the address-space limit stays there. Exit
    // 100 marks a limit that could not be set and fails the expectation; otherwise the child exits
    // with Extract's own code.
    EXPECT_EXIT(
        {
            if (!LimitAddressSpace(256u << 20))
                ::_exit(100);
            ::_exit(static_cast<int>(f.Extract(false)));
        },
        ::testing::ExitedWithCode(static_cast<int>(ERROR_INVALID_DATA)), "");
#endif
}

// A read that fails at an unreadable cluster keeps every byte before it: a
// piece of the stream that cannot be read whole is read again cluster by
// cluster, and the read's own code ends the stream.
TEST(MftRecordData, AnUnreadableClusterEndsTheStreamAfterEveryByteBeforeIt)
{
    // 4 KiB clusters; the image below spans 2500 of them, about 9.8 MiB.
    constexpr DWORD cluster = 4096;
    constexpr std::uint64_t mib = 1 << 20;
    // Reads that touch the bad byte fail, as a disk's bad sector does.
    struct BadByteSource : ByteSource {
        explicit BadByteSource(std::vector<std::uint8_t> bytes) : inner(std::move(bytes)) {}
        DWORD Read(std::uint64_t offset, std::span<std::uint8_t> out) override
        {
            // A read fails when its range covers `bad`; the UINT64_MAX default lies past every
            // range read here, so nothing fails until a case sets it.
            if (offset <= bad && bad < offset + out.size()) {
                // The buffer is zeroed before ERROR_CRC is returned, so no byte of a failed read
                // can pass for good data.
                std::fill(out.begin(), out.end(), 0);
                return ERROR_CRC;
            }
            return inner.Read(offset, out);
        }
        std::uint64_t Size() const override { return inner.Size(); }
        MemoryByteSource inner;
        std::uint64_t bad = UINT64_MAX;
    };
    std::vector<std::uint8_t> image(2500 * cluster);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
    BadByteSource disk(image);

    // 2304 clusters (9 MiB) from cluster 16, then 4 from cluster 2416; the
    // data ends 1000 bytes before the last cluster does.
    RecordBuilder b;
    // 2308 clusters are allocated, and the data size stops 1000 bytes short of their end.
    const std::uint64_t allocated = 2308ull * cluster, dataSize = allocated - 1000;
    b.NonResident(ntfs::kTypeData, {0x22, 0x00, 0x09, 0x10, 0x00, 0x21, 0x04, 0x60, 0x09, 0x00}, allocated,
                  dataSize, dataSize);
    std::vector<std::uint8_t> bytes = b.Finish();
    CMFTRecord record;
    record.SetHandle(&disk);
    ASSERT_EQ(record.SetGeometry(0, 1024, cluster, 512, 2500), 0u);
    ASSERT_EQ(record.ExtractFile(bytes, true), 0u);
    // The expected content: clusters 16 to 2319 whole, then clusters 2416 to 2419 less their last
    // 1000 bytes.
    std::vector<std::uint8_t> content(image.begin() + 16 * cluster, image.begin() + 2320 * cluster);
    content.insert(content.end(), image.begin() + 2416 * cluster, image.begin() + 2416 * cluster + 4 * cluster - 1000);
    ASSERT_EQ(content.size(), dataSize);

    // kept counts the content up to the start of the cluster that holds the bad byte. 3 MiB + 1536
    // lies in the cluster that starts 3 MiB in, so 3 MiB is kept; a bad byte in cluster 2417 keeps
    // the first run's 9 MiB plus cluster 2416. A bad byte outside the runs, or past the data's
    // end, leaves the whole content and code 0.
    struct Case {
        const char* what;
        std::uint64_t bad;   // disk byte
        std::uint64_t kept;  // bytes of the content handed over
        DWORD code;
    } cases[] = {
        {"in the first cluster", 16 * cluster + 100, 0, ERROR_CRC},
        {"3 MiB in, inside the first piece", 16 * cluster + 3 * mib + 1536, 3 * mib, ERROR_CRC},
        {"5 MiB in, inside the second piece", 16 * cluster + 5 * mib, 5 * mib, ERROR_CRC},
        {"in the second run", 2417 * cluster + 10, 9 * mib + cluster, ERROR_CRC},
        {"between the runs", 2400 * cluster, dataSize, 0},
        {"past the data in its last cluster", 2420 * cluster - 1, dataSize, 0},
    };
    for (const Case& c : cases) {
        // Each case moves the single bad byte and streams the same record, prepared once above.
        disk.bad = c.bad;
        std::vector<std::uint8_t> streamed;
        EXPECT_EQ(record.StreamData([&](std::span<const BYTE> piece) {
            streamed.insert(streamed.end(), piece.begin(), piece.end());
            return DWORD(0);
        }),
                  c.code)
            << c.what;
        // The bytes handed over must be exactly the content's first bytes, not merely the right
        // count.
        ASSERT_EQ(streamed.size(), c.kept) << c.what;
        EXPECT_TRUE(std::equal(streamed.begin(), streamed.end(), content.begin())) << c.what;
    }
}
