/*
 * Tests for CLogger that read back the log file each run writes. LogText checks for the UTF-16LE
 * byte-order mark and decodes the rest, and Matches requires a regular expression to cover the
 * whole text. The tests cover opening, level filtering, the order of prefix items, cutting long
 * messages, missing files and failed writes, and one write per line through an injected
 * Utf16FileIo. They also cover a line surviving an abort, the FW_LOG macro through g_pLogger, and
 * the name helpers. Each test writes into its own scratch directory; CountedIo's static counters
 * are reset by the one test that uses them.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <thread>

#include "engine/logger.h"
#include "platform/text.h"
#include "support/file_size_limit.h"
#include "support/fixtures.h"

namespace {

constexpr DWORD kAppFlags = LOG_PREFIX_TIME | LOG_PREFIX_LEVEL;
// A wide regular expression for six two-digit groups, as in "dd/dd/dd dd:dd:dd".
const wchar_t* const kTime = L"\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d";

// The log's text after the byte-order mark, which must be there.
std::wstring LogText(const std::string& path)
{
    std::vector<std::uint8_t> bytes = ReadFileBytes(path);
    // A missing mark fails the test but returns empty text, so the caller's own comparison still
    // runs and reports.
    if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xFE) {
        ADD_FAILURE() << "no FF FE at the start of " << path;
        return L"";
    }
    return WideFromUtf16LE(std::span(bytes).subspan(2));
}

bool Matches(const std::wstring& text, const std::wstring& pattern)
{
    // regex_match must cover the whole text, so an extra line or a missing final line feed fails.
    return std::regex_match(text, std::wregex(pattern));
}

}  // namespace

TEST(CLogger, NewFileStartsWithTheMarkAndReplacesAnOldOne)
{
    std::string path = ScratchDir("logger_new") + "/log.txt";
    // The old text is longer than the new log will be, so Open must truncate rather than overwrite
    // in place.
    std::ofstream(path) << "an older log that is much longer than the new one will be";
    CLogger logger(LOG_INF, L"", kAppFlags);
    ASSERT_EQ(logger.Open(path), 0u);
    logger.Print(LOG_INF, L"src/x.cpp", 1, L"F", L"value %d of %ls", 42, L"many");
    std::vector<std::uint8_t> bytes = ReadFileBytes(path);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFE);
    // The last two bytes are 0A 00: a line feed as one UTF-16LE unit, with no carriage return
    // before it.
    EXPECT_EQ(bytes[bytes.size() - 2], 0x0A);  // LF only, as one UTF-16 unit
    EXPECT_EQ(bytes[bytes.size() - 1], 0x00);
    std::wstring text = LogText(path);
    EXPECT_TRUE(Matches(text, std::wstring(kTime) + L" INF value 42 of many\n")) << Utf8FromWide(text);
}

TEST(CLogger, LevelsWithTheApplicationsSettings)
{
    std::string path = ScratchDir("logger_levels") + "/log.txt";
    CLogger logger(LOG_INF, L"", kAppFlags);
    ASSERT_EQ(logger.Open(path), 0u);
    logger.Print(LOG_DBG, L"", 0, L"", L"debug");
    // Below the INF threshold, both LOG_DBG and -1 produce no line. The empty message still gives
    // its prefix and the trailing space.
    logger.Print(-1, L"", 0, L"", L"negative");
    logger.Print(LOG_ERR, L"", 0, L"", L"e");
    logger.Print(LOG_WRN, L"", 0, L"", L"w");
    logger.Print(LOG_INF, L"", 0, L"", L"\tindented");
    logger.Print(LOG_INF, L"", 0, L"", L"");
    std::wstring t(kTime);
    std::wstring text = LogText(path);
    EXPECT_TRUE(Matches(text, t + L" ERR e\n" + t + L" WRN w\n" + t + L" INF \tindented\n" + t + L" INF \n"))
        << Utf8FromWide(text);
}

TEST(CLogger, PrefixItemsInTheirOrder)
{
    std::string dir = ScratchDir("logger_prefix");
    const struct {
        DWORD flags;
        std::wstring line;
    } cases[] = {
        {0, L"message\n"},
        {0x80 | 0x02 | 0x10, L"message\n"},  // bits without an item
        {LOG_PREFIX_TIME | LOG_PREFIX_NAME | LOG_PREFIX_LEVEL | LOG_PREFIX_FUNCTION | LOG_PREFIX_FILE,
         std::wstring(kTime) + L" Log WRN CVolumeManager::Scan src/engine/a\\.cpp message\n"},
        {LOG_PREFIX_FILE | LOG_PREFIX_FUNCTION, L"CVolumeManager::Scan src/engine/a\\.cpp message\n"},
        {LOG_PREFIX_NAME, L"Log message\n"},
        {LOG_PREFIX_LEVEL, L"WRN message\n"},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string path = dir + "/log" + std::to_string(n++);
        CLogger logger(LOG_DBG, L"Log", c.flags);
        ASSERT_EQ(logger.Open(path), 0u);
        logger.Print(LOG_WRN, L"src/engine/a.cpp", 77, L"CVolumeManager::Scan", L"message");
        std::wstring text = LogText(path);
        EXPECT_TRUE(Matches(text, c.line)) << c.flags << ": " << Utf8FromWide(text);
    }
}

TEST(CLogger, LongMessageIsCut)
{
    std::string path = ScratchDir("logger_long") + "/log.txt";
    CLogger logger(LOG_INF, L"", 0);
    ASSERT_EQ(logger.Open(path), 0u);
    // A 5000-unit message keeps only 1023 units, while a 1023-unit one passes whole, so 1023 is
    // the limit.
    std::wstring big(5000, L'x');
    logger.Print(LOG_INF, L"", 0, L"", L"%ls", big.c_str());
    logger.Print(LOG_INF, L"", 0, L"", L"%ls", std::wstring(1023, L'y').c_str());
    EXPECT_EQ(LogText(path), std::wstring(1023, L'x') + L"\n" + std::wstring(1023, L'y') + L"\n");
}

TEST(CLogger, WithoutAFileNothingHappens)
{
    CLogger logger(LOG_INF, L"", kAppFlags);
    // Print before any Open must not crash.
    logger.Print(LOG_ERR, L"", 0, L"", L"nowhere");  // must not crash
    std::string dir = ScratchDir("logger_nofile");
    // Open into a directory that does not exist returns a code, and the logger stays without a
    // file.
    EXPECT_NE(logger.Open(dir + "/missing/log.txt"), 0u);
    logger.Print(LOG_ERR, L"", 0, L"", L"nowhere");
}

TEST(CLogger, FailedWriteLeavesTheLockFreeAndTheNextLineWorks)
{
    {
        CLogger full(LOG_INF, L"", kAppFlags);
        // /dev/full opens fine, but every write to it fails with no space left.
        ASSERT_EQ(full.Open("/dev/full"), 0u);
        full.Print(LOG_ERR, L"", 0, L"", L"lost");
        std::thread other([&] { full.Print(LOG_ERR, L"", 0, L"", L"lost too"); });
        // The second Print runs on another thread, so it would block forever if the failed Print
        // had kept the lock.
        other.join();  // would hang if the lock had been kept
    }

    // A size limit fails the middle of one line; the next line is whole.
    std::string path = ScratchDir("logger_fail") + "/log.txt";
    CLogger logger(LOG_INF, L"", 0);
    ASSERT_EQ(logger.Open(path), 0u);
    logger.Print(LOG_INF, L"", 0, L"", L"first");
    {
        // At 20 bytes the file holds only the mark (2), "first\n" (12) and three units of the next
        // line (6).
        FileSizeLimit limit(20);
        ASSERT_TRUE(limit.Ok());
        logger.Print(LOG_INF, L"", 0, L"", L"cut short");
    }
    logger.Print(LOG_INF, L"", 0, L"", L"after");
    // The cut line gets no line feed, so "after" follows "cut" directly. The limit is gone by
    // then, so that line is written whole.
    EXPECT_EQ(LogText(path), L"first\ncut" L"after\n");  // 2 + 12 + 6 bytes
}

namespace {

// The system calls of the log file, counted: each write's bytes are kept.
struct CountedIo {
    // These are static so the plain function pointers in kIo can reach them. They persist between
    // tests, so users must clear them first.
    static inline std::vector<std::vector<std::uint8_t>> writes;
    static inline int syncs = 0;
    static ssize_t Write(int fd, const void* data, std::size_t size)
    {
        // Only the bytes the kernel took are recorded, so a short write records just its prefix.
        ssize_t n = ::write(fd, data, size);
        if (n > 0)
            writes.emplace_back(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + n);
        return n;
    }
    static int Sync(int fd)
    {
        ++syncs;
        return ::fdatasync(fd);
    }
    static constexpr Utf16FileIo kIo{&Write, &Sync};
};

}  // namespace

// A line in the kernel survives a crash of the program; a sync to the disk per
// line made a logged scan 50 times slower. So one write per line, no sync.
TEST(CLogger, EachLineIsOneWriteWithoutASync)
{
    std::string path = ScratchDir("logger_one_write") + "/log.txt";
    CountedIo::writes.clear();
    CountedIo::syncs = 0;
    CLogger logger(LOG_INF, L"Log", kAppFlags | LOG_PREFIX_NAME | LOG_PREFIX_FUNCTION);
    ASSERT_EQ(logger.Open(path, CountedIo::kIo), 0u);
    logger.Print(LOG_INF, L"src/a.cpp", 1, L"F", L"first %d", 1);
    logger.Print(LOG_ERR, L"src/a.cpp", 2, L"G", L"second");
    // The LOG_DBG line is below the INF threshold and must cause no write, so exactly two writes
    // are expected.
    logger.Print(LOG_DBG, L"src/a.cpp", 3, L"H", L"dropped");
    ASSERT_EQ(CountedIo::writes.size(), 2u);
    EXPECT_EQ(CountedIo::syncs, 0);
    // The first write carries the byte-order mark; each ends with its line feed.
    std::vector<std::uint8_t> file = ReadFileBytes(path);
    std::vector<std::uint8_t> joined = CountedIo::writes[0];
    joined.insert(joined.end(), CountedIo::writes[1].begin(), CountedIo::writes[1].end());
    // The two writes joined equal the whole file, so the byte-order mark went out in the same
    // write as the first line.
    EXPECT_EQ(joined, file);
    for (const auto& w : CountedIo::writes) {
        ASSERT_GE(w.size(), 2u);
        EXPECT_EQ(w[w.size() - 2], 0x0A);
        EXPECT_EQ(w[w.size() - 1], 0x00);
    }
    std::wstring text = LogText(path);
    EXPECT_TRUE(Matches(text, std::wstring(kTime) + L" Log INF F first 1\n" + kTime + L" Log ERR G second\n"))
        << Utf8FromWide(text);
}

// A process that dies right after a line leaves that line whole in the file.
TEST(CLoggerDeathTest, LineBeforeAnAbruptEndIsInTheFile)
{
    // The "threadsafe" style runs the child by starting the test binary again, so the child
    // repeats this test from the top.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this test again from the start: it takes the parent's path.
    const char* inherited = std::getenv("FENNOWAY_ABORT_LOG");
    std::string path = inherited ? inherited : ScratchDir("logger_abort") + "/log.txt";
    // The parent sets the variable before EXPECT_EXIT, so the re-run child finds it and opens the
    // same file the parent reads afterwards.
    setenv("FENNOWAY_ABORT_LOG", path.c_str(), 1);
    EXPECT_EXIT(
        {
            CLogger logger(LOG_INF, L"", 0);
            if (logger.Open(path) == 0) {
                logger.Print(LOG_INF, L"", 0, L"", L"last words %d", 7);
                // abort skips the logger's destructor, so the line must already have been written
                // when Print returned. If Open fails, _Exit(3) makes the death check fail.
                std::abort();
            }
            std::_Exit(3);
        },
        testing::KilledBySignal(SIGABRT), "");
    // Cleared so later tests do not inherit this test's path.
    unsetenv("FENNOWAY_ABORT_LOG");
    EXPECT_EQ(LogText(path), L"last words 7\n");
}

TEST(LogMacro, TestsTheGlobalLoggerAndPassesTheCaller)
{
    // The macro must do nothing while no global logger is set.
    ASSERT_EQ(g_pLogger, nullptr);
    FW_LOG(LOG_ERR, L"no logger %d", 1);  // nothing to do

    std::string path = ScratchDir("logger_macro") + "/log.txt";
    CLogger logger(LOG_INF, L"", LOG_PREFIX_FUNCTION);
    ASSERT_EQ(logger.Open(path), 0u);
    g_pLogger = &logger;
    FW_LOG(LOG_INF, L"with logger %d", 2);
    g_pLogger = nullptr;
    std::wstring text = LogText(path);
    // The caller's function name ends in TestBody; \S* accepts whatever qualified prefix the test
    // framework gives it.
    EXPECT_TRUE(Matches(text, L"\\S*TestBody with logger 2\n")) << Utf8FromWide(text);
}

TEST(LogHelpers, FunctionAndSourceNames)
{
    // The return type and parameter list are dropped and the qualifier kept. This holds even when
    // the return type has template arguments with a comma and the parameters hold nested
    // parentheses; nullptr gives an empty name.
    EXPECT_EQ(QualifiedFunctionName("DWORD CVolumeManager::GetDriveHandle(int)"), L"CVolumeManager::GetDriveHandle");
    EXPECT_EQ(QualifiedFunctionName("void Scan()"), L"Scan");
    EXPECT_EQ(QualifiedFunctionName("std::map<int, int> Ns::Build(std::function<void(int)>)"), L"Ns::Build");
    EXPECT_EQ(QualifiedFunctionName(nullptr), L"");
    // The path is kept from its last "src/" component, as "/x/src/y/src/z.cpp" shows. A path
    // without one comes back whole, and nullptr gives an empty string.
    EXPECT_STREQ(SourcePathOf(L"/home/build/fennoway/src/engine/fat/scan.cpp"), L"src/engine/fat/scan.cpp");
    EXPECT_STREQ(SourcePathOf(L"/x/src/y/src/z.cpp"), L"src/z.cpp");
    EXPECT_STREQ(SourcePathOf(L"plain.cpp"), L"plain.cpp");
    EXPECT_STREQ(SourcePathOf(nullptr), L"");
}
