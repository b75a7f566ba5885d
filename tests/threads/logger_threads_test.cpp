// Lines printed from several threads at once: each reaches the file whole,
// none mixed with another, although every line is built in one buffer the
// logger keeps.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "engine/logger.h"
#include "platform/text.h"
#include "support/fixtures.h"

TEST(CLoggerThreads, LinesFromManyThreadsStayWhole)
{
    const std::string path = ScratchDir("logger_threads") + "/log.txt";
    constexpr int kThreads = 4;
    constexpr int kLines = 300;
    {
        // The time, name and level prefixes produce the date, time, "T" and "INF" fields that the
        // parsing below skips or checks.
        CLogger logger(LOG_INF, L"T", LOG_PREFIX_TIME | LOG_PREFIX_NAME | LOG_PREFIX_LEVEL);
        ASSERT_EQ(logger.Open(path), 0u);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&logger, t] {
                for (int i = 0; i < kLines; ++i)
                    logger.Print(LOG_INF, L"src/x.cpp", i, L"F", L"thread %d line %d %ls", t, i,
                                 std::wstring(static_cast<std::size_t>(i % 50), L'x').c_str());
            });
        for (std::thread& thread : threads)
            thread.join();
    }
    // The logger has gone out of scope at the closing brace above, before its file is read.
    std::vector<std::uint8_t> bytes = ReadFileBytes(path);
    ASSERT_GE(bytes.size(), 2u);
    // The file starts with the bytes FF FE, and the text is UTF-16LE, so decoding starts at byte
    // 2.
    ASSERT_EQ(bytes[0], 0xFF);
    ASSERT_EQ(bytes[1], 0xFE);
    std::wistringstream text(WideFromUtf16LE(std::span(bytes).subspan(2)));
    std::set<std::pair<int, int>> seen;
    std::wstring line;
    while (std::getline(text, line)) {
        // "MM/DD/YY HH:MM:SS T INF thread N line M xxx"
        std::wistringstream fields(line);
        std::wstring date, time, name, tag, word1, word2, tail;
        int t = -1, i = -1;
        fields >> date >> time >> name >> tag >> word1 >> t >> word2 >> i;
        std::getline(fields, tail);
        // A line mixed with another would break these fixed words or the tail length checked next.
        ASSERT_EQ(name + L" " + tag + L" " + word1 + L" " + word2, L"T INF thread line") << Utf8FromWide(line);
        ASSERT_EQ(tail, L" " + std::wstring(static_cast<std::size_t>(i % 50), L'x'))
            << Utf8FromWide(line);
        // Each (thread, line) pair may appear once. Together with the count of 4 × 300 = 1200
        // below, this means every line arrived exactly once.
        EXPECT_TRUE(seen.emplace(t, i).second) << "twice: " << Utf8FromWide(line);
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
}
