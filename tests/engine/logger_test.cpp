#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <thread>

#include "engine/logger.h"
#include "platform/text.h"
#include "support/file_size_limit.h"
#include "support/fixtures.h"

namespace {

constexpr DWORD kAppFlags = LOG_PREFIX_TIME | LOG_PREFIX_LEVEL;
const wchar_t* const kTime = L"\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d";

std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The log's text after the byte-order mark, which must be there.
std::wstring LogText(const std::string& path)
{
    std::vector<std::uint8_t> bytes = ReadBytes(path);
    if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xFE) {
        ADD_FAILURE() << "no FF FE at the start of " << path;
        return L"";
    }
    return WideFromUtf16LE(std::span(bytes).subspan(2));
}

bool Matches(const std::wstring& text, const std::wstring& pattern)
{
    return std::regex_match(text, std::wregex(pattern));
}

}  // namespace

TEST(CLogger, NewFileStartsWithTheMarkAndReplacesAnOldOne)
{
    std::string path = ScratchDir("logger_new") + "/log.txt";
    std::ofstream(path) << "an older log that is much longer than the new one will be";
    CLogger logger(LOG_INF, L"", kAppFlags);
    ASSERT_EQ(logger.Open(path), 0u);
    logger.Print(LOG_INF, L"src/x.cpp", 1, L"F", L"value %d of %ls", 42, L"many");
    std::vector<std::uint8_t> bytes = ReadBytes(path);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFE);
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
    std::wstring big(5000, L'x');
    logger.Print(LOG_INF, L"", 0, L"", L"%ls", big.c_str());
    logger.Print(LOG_INF, L"", 0, L"", L"%ls", std::wstring(1023, L'y').c_str());
    EXPECT_EQ(LogText(path), std::wstring(1023, L'x') + L"\n" + std::wstring(1023, L'y') + L"\n");
}

TEST(CLogger, WithoutAFileNothingHappens)
{
    CLogger logger(LOG_INF, L"", kAppFlags);
    logger.Print(LOG_ERR, L"", 0, L"", L"nowhere");  // must not crash
    std::string dir = ScratchDir("logger_nofile");
    EXPECT_NE(logger.Open(dir + "/missing/log.txt"), 0u);
    logger.Print(LOG_ERR, L"", 0, L"", L"nowhere");
}

TEST(CLogger, FailedWriteLeavesTheLockFreeAndTheNextLineWorks)
{
    {
        CLogger full(LOG_INF, L"", kAppFlags);
        ASSERT_EQ(full.Open("/dev/full"), 0u);
        full.Print(LOG_ERR, L"", 0, L"", L"lost");
        std::thread other([&] { full.Print(LOG_ERR, L"", 0, L"", L"lost too"); });
        other.join();  // would hang if the lock had been kept
    }

    // A size limit fails the middle of one line; the next line is whole.
    std::string path = ScratchDir("logger_fail") + "/log.txt";
    CLogger logger(LOG_INF, L"", 0);
    ASSERT_EQ(logger.Open(path), 0u);
    logger.Print(LOG_INF, L"", 0, L"", L"first");
    {
        FileSizeLimit limit(20);
        ASSERT_TRUE(limit.Ok());
        logger.Print(LOG_INF, L"", 0, L"", L"cut short");
    }
    logger.Print(LOG_INF, L"", 0, L"", L"after");
    EXPECT_EQ(LogText(path), L"first\ncut" L"after\n");  // 2 + 12 + 6 bytes
}

TEST(LogMacro, TestsTheGlobalLoggerAndPassesTheCaller)
{
    ASSERT_EQ(g_pLogger, nullptr);
    FW_LOG(LOG_ERR, L"no logger %d", 1);  // nothing to do

    std::string path = ScratchDir("logger_macro") + "/log.txt";
    CLogger logger(LOG_INF, L"", LOG_PREFIX_FUNCTION);
    ASSERT_EQ(logger.Open(path), 0u);
    g_pLogger = &logger;
    FW_LOG(LOG_INF, L"with logger %d", 2);
    g_pLogger = nullptr;
    std::wstring text = LogText(path);
    EXPECT_TRUE(Matches(text, L"\\S*TestBody with logger 2\n")) << Utf8FromWide(text);
}

TEST(LogHelpers, FunctionAndSourceNames)
{
    EXPECT_EQ(QualifiedFunctionName("DWORD CVolumeManager::GetDriveHandle(int)"), L"CVolumeManager::GetDriveHandle");
    EXPECT_EQ(QualifiedFunctionName("void Scan()"), L"Scan");
    EXPECT_EQ(QualifiedFunctionName("std::map<int, int> Ns::Build(std::function<void(int)>)"), L"Ns::Build");
    EXPECT_EQ(QualifiedFunctionName(nullptr), L"");
    EXPECT_STREQ(SourcePathOf(L"/home/build/fennoway/src/engine/fat/scan.cpp"), L"src/engine/fat/scan.cpp");
    EXPECT_STREQ(SourcePathOf(L"/x/src/y/src/z.cpp"), L"src/z.cpp");
    EXPECT_STREQ(SourcePathOf(L"plain.cpp"), L"plain.cpp");
    EXPECT_STREQ(SourcePathOf(nullptr), L"");
}
