#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <unistd.h>

#include "platform/byte_source.h"
#include "platform/disk_table.h"
#include "platform/win_error.h"
#include "support/faulty_image.h"
#include "support/fixtures.h"
#include "support/loop_device.h"

namespace {

std::string WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
}

std::vector<std::uint8_t> Counting(std::size_t n)
{
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(i);
    return v;
}

}  // namespace

TEST(FileByteSource, ReadsWithinAndFailsPastTheEndWithoutStaleBytes)
{
    std::string path = WriteFile(ScratchDir("byte_source") + "/img", Counting(1000));
    DWORD error = 99;
    auto src = FileByteSource::Open(path, error);
    ASSERT_TRUE(src);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(src->Size(), 1000u);

    std::vector<std::uint8_t> buf(100, 0xEE);
    ASSERT_EQ(src->Read(900, buf), 0u);
    EXPECT_EQ(buf[0], static_cast<std::uint8_t>(900));
    EXPECT_EQ(buf[99], static_cast<std::uint8_t>(999));

    // A read that runs over the end: 30, and nothing of the last read is left.
    std::vector<std::uint8_t> over(100, 0xEE);
    EXPECT_EQ(src->Read(950, over), ERROR_READ_FAULT);
    EXPECT_EQ(over, std::vector<std::uint8_t>(100, 0));
    EXPECT_EQ(src->Read(1000, over), ERROR_READ_FAULT);
    EXPECT_EQ(src->Read(UINT64_MAX - 10, over), ERROR_READ_FAULT);
    EXPECT_EQ(src->Read(static_cast<std::uint64_t>(INT64_MAX), over), ERROR_READ_FAULT);
    EXPECT_EQ(src->Read(1000, std::span<std::uint8_t>()), 0u);
}

// One bad sector of a disk: a device reads through the page cache, which
// fails every read that touches the sector's page (and its read-ahead). After
// such a failure the source reads around the cache, so every other sector
// reads, on the image and on a loop device over it alike; the bad sector is
// remembered and not asked for again (a read then waits at the faulty file
// system, which this one does not).
TEST(FileByteSource, ABadSectorCostsOnlyItselfAndIsReadOnce)
{
    const std::string dir = ScratchDir("byte_source_bad_sector");
    std::vector<std::uint8_t> bytes = Counting(64 << 10);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 512);
    const std::string image = WriteFile(dir + "/disk.img", bytes);
    const std::uint64_t bad = 17 * 512;  // in the page from 8192
    const std::string hold = dir + "/hold";
    FaultyImage faulty(image, {{bad, 512}}, "byte_source_bad_sector_mount", hold);
    REQUIRE_MOUNTED(faulty);
    for (const bool device : {false, true}) {
        const FileOrLoopDevice via(faulty.File(), device);
        SCOPED_TRACE(via.What());
        REQUIRE_FILE_OR_LOOP_DEVICE(via);
        const std::string& path = via.Path();
        DWORD error = 0;
        auto source = FileByteSource::Open(path, error);
        ASSERT_TRUE(source) << error;
        std::vector<std::uint8_t> out(8192, 0xAA);
        EXPECT_EQ(source->Read(8192, out), DWORD(ERROR_READ_FAULT));
        EXPECT_EQ(std::count(out.begin(), out.end(), 0), 8192);
        for (std::uint64_t at = 0; at < bytes.size(); at += 512) {
            std::vector<std::uint8_t> sector(512);
            const DWORD code = source->Read(at, sector);
            EXPECT_EQ(code, at == bad ? DWORD(ERROR_READ_FAULT) : DWORD(0)) << at;
            if (at != bad) {
                EXPECT_TRUE(std::equal(sector.begin(), sector.end(), bytes.begin() + at)) << at;
            }
        }
        // A read across the pages beside it, not touching it.
        std::vector<std::uint8_t> around(bad - 4096 + 100);
        EXPECT_EQ(source->Read(4096 - 100, around), DWORD(0));
        EXPECT_TRUE(std::equal(around.begin(), around.end(), bytes.begin() + 4096 - 100));
        // While every read of the file system waits, a read touching the bad
        // sector fails at once.
        std::ofstream(hold).put('x');
        auto read = std::async(std::launch::async, [&] {
            std::vector<std::uint8_t> part(100);
            return source->Read(bad + 200, part);
        });
        // Not a measure of speed: a read that went to the disk waits until
        // the hold is gone, which this ends after a minute.
        const bool answered = read.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        EXPECT_TRUE(answered);
        EXPECT_FALSE(faulty.HoldWaiting());
        ::unlink(hold.c_str());
        EXPECT_EQ(read.get(), DWORD(ERROR_READ_FAULT));
    }
}

TEST(FileByteSource, ReadsBeyondFourGiBOnASparseFile)
{
    std::string path = ScratchDir("byte_source_sparse") + "/sparse";
    const std::uint64_t far = (5ull << 30) + 123;  // past 4 GiB, not sector aligned
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::uint8_t mark[] = {'F', 'A', 'R', '!'};
    ASSERT_EQ(::pwrite(fd, mark, sizeof mark, static_cast<off_t>(far)), 4);
    ::close(fd);

    DWORD error = 0;
    auto src = FileByteSource::Open(path, error);
    ASSERT_TRUE(src);
    EXPECT_EQ(src->Size(), far + 4);
    std::uint8_t buf[6] = {};
    EXPECT_EQ(src->Read(far - 2, buf), 0u);
    EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 6), (std::vector<std::uint8_t>{0, 0, 'F', 'A', 'R', '!'}));
    EXPECT_EQ(src->Read(far + 1, buf), ERROR_READ_FAULT);
    std::uint8_t low[4] = {};
    EXPECT_EQ(src->Read(far & 0xFFFFFFFFu, low), 0u);  // the truncated offset holds zeros
    EXPECT_EQ(low[0], 0);
}

TEST(FileByteSource, OpenFailures)
{
    DWORD error = 0;
    EXPECT_FALSE(FileByteSource::Open(ScratchDir("byte_source_open") + "/missing", error));
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(FileByteSource::Open("/dev/null", error));  // neither a block device nor a file
    EXPECT_EQ(error, ERROR_BAD_DEVICE);
}

TEST(FileByteSource, RefusesAFifoWithoutWaitingForAWriter)
{
    std::string fifo = ScratchDir("byte_source_fifo") + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A plain blocking open would wait for a writer for ever: open in the
    // background and give it a generous while before calling it hung.
    auto opened = std::async(std::launch::async, [fifo] {
        DWORD error = 0;
        bool refused = !FileByteSource::Open(fifo, error);
        return std::make_pair(refused, error);
    });
    if (opened.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        // Let the stuck open go so the test can end, then fail.
        int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        opened.wait();
        ::close(writer);
        FAIL() << "opening a FIFO waited for a writer";
    }
    auto [refused, error] = opened.get();
    EXPECT_TRUE(refused);
    EXPECT_EQ(error, ERROR_BAD_DEVICE);
}

TEST(WindowByteSource, ReadsOnlyInsideItsWindowAtTheSameOffsets)
{
    WindowByteSource src(std::make_unique<MemoryByteSource>(Counting(100)), 40, 20);
    EXPECT_EQ(src.Size(), 60u);
    struct Case {
        std::uint64_t offset;
        std::size_t size;
        DWORD code;
    };
    const Case cases[] = {
        {40, 20, 0},                 // the whole window
        {50, 10, 0},                 // up to its end
        {60, 0, 0},                  // nothing, at the end
        {39, 2, ERROR_READ_FAULT},   // starts before it
        {0, 4, ERROR_READ_FAULT},    // wholly before it
        {55, 6, ERROR_READ_FAULT},   // runs over its end, though the source goes on
        {60, 1, ERROR_READ_FAULT},   // past it
        {UINT64_MAX - 2, 4, ERROR_READ_FAULT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        std::vector<std::uint8_t> buf(c.size, 0xEE);
        EXPECT_EQ(src.Read(c.offset, buf), c.code);
        for (std::size_t i = 0; i < c.size; ++i)
            EXPECT_EQ(buf[i], c.code == 0 ? static_cast<std::uint8_t>(c.offset + i) : 0);
    }
    // A window reaching past the largest offset ends there.
    WindowByteSource far(std::make_unique<MemoryByteSource>(Counting(8)), 4, UINT64_MAX);
    EXPECT_EQ(far.Size(), UINT64_MAX);
    std::uint8_t b[2];
    EXPECT_EQ(far.Read(6, b), 0u);
    EXPECT_EQ(far.Read(2, b), ERROR_READ_FAULT);
}

TEST(MemoryByteSource, Bounds)
{
    MemoryByteSource src(Counting(16));
    std::uint8_t buf[4] = {1, 1, 1, 1};
    EXPECT_EQ(src.Read(12, buf), 0u);
    EXPECT_EQ(buf[0], 12);
    EXPECT_EQ(src.Read(13, buf), ERROR_READ_FAULT);
    EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 4), std::vector<std::uint8_t>(4, 0));
    EXPECT_EQ(src.Read(UINT64_MAX, buf), ERROR_READ_FAULT);
    EXPECT_EQ(src.Read(UINT64_MAX - 1, buf), ERROR_READ_FAULT);
    EXPECT_EQ(src.Read(16, std::span<std::uint8_t>()), 0u);
    EXPECT_EQ(src.Read(17, std::span<std::uint8_t>()), ERROR_READ_FAULT);
}

TEST(DiskTable, NumbersEntriesAndOpensThem)
{
    std::string dir = ScratchDir("disk_table");
    std::string img = WriteFile(dir + "/disk0", Counting(64));
    DiskTable& table = DiskTable::Instance();
    table.Clear();
    EXPECT_EQ(table.Add({img, 64}), 0u);
    EXPECT_EQ(table.Add({dir + "/gone", 10}), 1u);
    EXPECT_EQ(table.Count(), 2u);

    DWORD error = 99;
    auto disk = table.Open(0, error);
    ASSERT_TRUE(disk);
    EXPECT_EQ(error, 0u);
    std::uint8_t b[1];
    EXPECT_EQ(disk->Read(63, b), 0u);
    EXPECT_EQ(b[0], 63);

    EXPECT_FALSE(table.Open(1, error));
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(table.Open(2, error));
    EXPECT_EQ(error, ERROR_INVALID_HANDLE);
    DiskTableEntry entry;
    EXPECT_FALSE(table.Get(0xFFFFFFFFu, entry));

    table.Assign({{img, 64}});
    EXPECT_EQ(table.Count(), 1u);
    table.Clear();
    EXPECT_EQ(table.Count(), 0u);
}
