/*
 * Tests the update check in two layers. ParseUpdateReply and its helpers turn a UTF-16 reply of
 * pipe-separated fields into a version and a page address. CheckForUpdate fetches that reply over
 * HTTP from a local TestServer and compares it with the program's own version. Each network test
 * starts its own server with a handler, so the requests it records belong only to that test. The
 * outcome's result is 1 only when a usable answer was read, and newer and pageUrl are filled only
 * for a newer version.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/fixtures.h"

#include "ui/model/update_check_reply.h"
#include "ui/model/update_check_request.h"
#include "update_check_test_server.h"

using namespace update_test;

namespace {

// Copies the raw bytes of a string, UTF-16 bodies included, into the byte vector that the parser
// and CheckForUpdate take.
std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// MS holds major and minor in its high and low 16 bits, and LS holds patch and build, so
// 0x00010110 is patch 1, build 0x110 = 272.
constexpr UpdateVersion kOwn{0x00010002, 0x00010110};  // 1.2.1 build 272

// Short bounds where a test waits for a time-out.
UpdateRequestLimits QuickLimits()
{
    UpdateRequestLimits limits;
    limits.connectTimeout = std::chrono::milliseconds(1000);
    limits.totalTimeout = std::chrono::milliseconds(300);
    return limits;
}

}  // namespace

TEST(UpdateReply, FieldsVersionsAndPage)
{
    // A reply reads name|major|minor|patch|build|page. MS is major<<16|minor and LS is
    // patch<<16|build, so 1|2|1|300 gives 0x10002 and 0x1012C. The name field is not checked, and
    // fields after the page are ignored. A true second argument to Utf16Body adds a byte-order
    // mark, which parses the same.
    struct Case {
        std::string bytes;
        bool valid;
        DWORD ms, ls;
        std::wstring url;
    };
    const Case cases[] = {
        {Utf16Body(u"Fennoway|1|2|1|300|http://q.test/dl"), true, 0x10002, 0x1012C, L"http://q.test/dl"},
        {Utf16Body(u"Fennoway|1|2|1|300|http://q.test/dl", true), true, 0x10002, 0x1012C, L"http://q.test/dl"},
        {Utf16Body(u"|2|0|7|1|page|more|fields"), true, 0x20000, 0x70001, L"page"},
        // A version without a page: the field is empty.
        {Utf16Body(u"x|1|2|1|300"), true, 0x10002, 0x1012C, L""},
        // 70000 keeps its low 16 bits, 4464.
        {Utf16Body(u"x|70000|2|1|1|u"), true, 0x11700002, 0x10001, L"u"},
        // LS 0: not an answer, whatever MS says.
        {Utf16Body(u"x|1|3|0|0|u"), false, 0, 0, L""},
        {Utf16Body(u"x|1|2"), false, 0, 0, L""},
        {Utf16Body(u"x|a|b|c|d|e"), false, 0, 0, L""},
        // Plain ASCII (an HTML page, say) reads as UTF-16 garbage.
        {"<html><body>1|2|1|300|http://q.test</body></html>", false, 0, 0, L""},
        {"", false, 0, 0, L""},
        // A zero character ends the text.
        {Utf16Body(std::u16string(u"x|1|2|\0|1|3|4|p", 16)), false, 0, 0, L""},
        // An odd byte count: the incomplete last character is dropped.
        {Utf16Body(u"x|1|2|1|300|http://q.test/ab") + "c", true, 0x10002, 0x1012C, L"http://q.test/ab"},
    };
    // Invalid replies are checked only for the flag; their version and page are not compared.
    for (const Case& c : cases) {
        const UpdateReply reply = ParseUpdateReply(Bytes(c.bytes));
        EXPECT_EQ(reply.valid, c.valid) << c.bytes;
        if (!c.valid)
            continue;
        EXPECT_EQ(reply.newest, (UpdateVersion{c.ms, c.ls})) << c.bytes;
        EXPECT_EQ(reply.pageUrl, c.url) << c.bytes;
    }
}

TEST(UpdateReply, OnlyTheFirst1024BytesCount)
{
    // The 12 characters before the page plus 14 of address and 1000 letters make 1026 characters,
    // more than the 512 UTF-16 units in 1024 bytes, so the page keeps 500.
    std::u16string text = u"x|1|2|1|300|http://q.test/";
    text += std::u16string(1000, u'a');
    const UpdateReply reply = ParseUpdateReply(Bytes(Utf16Body(text)));
    ASSERT_TRUE(reply.valid);
    // 512 characters in all; the page address is used as cut.
    EXPECT_EQ(reply.pageUrl.size(), 512u - 12u);
    EXPECT_EQ(reply.pageUrl.substr(0, 15), L"http://q.test/a");
}

TEST(UpdateReply, NumbersReadLikeWideAtoi)
{
    // Blanks are skipped, then an optional sign and digits up to the first other character are
    // read. The value is clamped to the int range and then keeps its low 16 bits. So -1 and
    // INT_MAX both give 0xFFFF, and INT_MIN gives 0. A sign followed by a blank reads as 0.
    const std::pair<std::wstring, WORD> cases[] = {
        {L"", 0},          {L"abc", 0},       {L"12abc", 12},         {L"  \t7", 7},     {L"+5", 5},
        {L"-1", 0xFFFF},   {L"70000", 4464},  {L"65536", 0},          {L"1 2", 1},       {L"- 3", 0},
        {L"99999999999999999999", 0xFFFF},  // saturates at INT_MAX
        {L"-99999999999999999999", 0},      // and at INT_MIN
    };
    for (const auto& [field, value] : cases)
        EXPECT_EQ(ReadUpdateNumber(field), value) << std::string(field.begin(), field.end());
}

TEST(UpdateReply, NewerOnlyAboveTheOwnVersion)
{
    // A version is newer when MS is greater, or when MS is equal and LS is greater; equal versions
    // are not newer.
    EXPECT_FALSE(IsNewerVersion(kOwn, kOwn));
    EXPECT_TRUE(IsNewerVersion({0x10002, 0x1012C}, kOwn));   // build 300
    EXPECT_TRUE(IsNewerVersion({0x10003, 0x00001}, kOwn));   // 1.3.0.1: greater MS, smaller LS
    EXPECT_FALSE(IsNewerVersion({0x00009, 0x903E7}, kOwn));  // 0.9.9 build 999
    EXPECT_FALSE(IsNewerVersion({0x10002, 0x10100}, kOwn));  // build 256
}

TEST(UpdateReply, QuestionNamesBothVersions)
{
    // Each version prints as major.minor.patch build n, taken from its four 16-bit halves.
    EXPECT_EQ(UpdateMessageText(kOwn, {0x10002, 0x1012C}),
              L"You currently run version 1.2.1 build 272 of the software.\n"
              L"The latest version available for download is 1.2.1 build 300\n"
              L"Do you want to open the web page?");
}

TEST(UpdateReply, OnlyWebPagesGoToTheBrowser)
{
    // Accepted pages are http or https in any letter case, with a host and no spaces or control
    // characters; blanks and line ends around them are trimmed. Other schemes, bare paths and an
    // empty host all give an empty text.
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"http://q.test/dl", L"http://q.test/dl"},
        {L"HTTPS://q.test/dl?v=1.2.1#x", L"HTTPS://q.test/dl?v=1.2.1#x"},
        {L"  https://q.test/dl\r\n", L"https://q.test/dl"},
        {L"", L""},
        {L"http://", L""},
        {L"http:///etc/passwd", L""},
        {L"file:///etc/passwd", L""},
        {L"javascript:alert(1)", L""},
        {L"/usr/bin/xterm", L""},
        {L"ftp://q.test/setup.exe", L""},
        {L"http://q.test/a b", L""},
        {L"http://q.test/a\nhttp://other.test", L""},
        {L"http://q.test/\x1b[2J", L""},
    };
    for (const auto& [url, page] : cases)
        EXPECT_EQ(WebPageUrl(url), page) << std::string(url.begin(), url.end());
}

TEST(UpdateRequest, AddressAndOwnVersion)
{
    // The code argument gets the prefix f when the flag is FALSE and u when it is TRUE, after the
    // product name and the version, with format=raw as the query.
    EXPECT_EQ(BuildUpdateRequestUrl(L"upd.test", L"1.2.1", FALSE, L"121"),
              L"http://upd.test/ch/index.php/upd/Fennoway/1.2.1/f121?format=raw");
    EXPECT_EQ(BuildUpdateRequestUrl(L"upd.test", L"1.2.1", TRUE, L"121"),
              L"http://upd.test/ch/index.php/upd/Fennoway/1.2.1/u121?format=raw");
    DWORD ms = 0, ls = 0;
    // The built program's own file version must equal kOwn.
    ASSERT_TRUE(GetModuleFileVersion(ms, ls));
    EXPECT_EQ((UpdateVersion{ms, ls}), kOwn);
}

TEST(UpdateRequest, ServerHostIsASettingTheEnvironmentMayReplace)
{
    // The variable is saved and restored so later tests see the environment unchanged. When it is
    // unset the built-in host is used, while a set but empty value is used as it stands.
    const char* saved = std::getenv("FENNOWAY_UPDATE_SERVER");
    const std::string restore = saved ? saved : "";
    ::unsetenv("FENNOWAY_UPDATE_SERVER");
    EXPECT_EQ(UpdateServerHost(), kUpdateServerHost);
    ::setenv("FENNOWAY_UPDATE_SERVER", "", 1);
    EXPECT_EQ(UpdateServerHost(), L"");
    ::setenv("FENNOWAY_UPDATE_SERVER", "127.0.0.1:1", 1);
    EXPECT_EQ(UpdateServerHost(), L"127.0.0.1:1");
    if (saved)
        ::setenv("FENNOWAY_UPDATE_SERVER", restore.c_str(), 1);
    else
        ::unsetenv("FENNOWAY_UPDATE_SERVER");
}

TEST(UpdateRequest, NewerSameAndOlderAnswers)
{
    struct Case {
        std::u16string text;
        bool bom;
        int result;
        bool newer;
    };
    // Builds 300 and 272 against the own build 272 show that only a greater version counts as
    // newer. The answer with LS 0 is not an answer at all, so its result is 0.
    const Case cases[] = {
        {u"Fennoway|1|2|1|300|http://q.test/dl", false, 1, true},
        {u"Fennoway|1|2|1|300|http://q.test/dl", true, 1, true},
        {u"Fennoway|1|2|1|272|http://q.test/dl", true, 1, false},
        {u"Fennoway|0|9|9|999|http://q.test/dl", false, 1, false},
        {u"Fennoway|1|3|0|0|http://q.test/dl", false, 0, false},
    };
    for (const Case& c : cases) {
        TestServer server(Answer(HttpAnswer(Utf16Body(c.text, c.bom))));
        const std::wstring path = L"/ch/index.php/upd/Fennoway/1.2.1/f121?format=raw";
        const UpdateCheckOutcome outcome =
            CheckForUpdate(BuildUpdateRequestUrl(server.Host(), L"1.2.1", FALSE, L"121"), kOwn);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.newer, c.newer);
        EXPECT_EQ(outcome.pageUrl, c.newer ? L"http://q.test/dl" : L"");
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].target, std::string(path.begin(), path.end()));
        EXPECT_NE(requests[0].head.find("User-Agent: Update search\r\n"), std::string::npos);
        EXPECT_NE(requests[0].head.find("Pragma: no-cache\r\n"), std::string::npos);
    }
}

TEST(UpdateRequest, NoUsableAnswerGivesZero)
{
    const std::string valid = Utf16Body(u"x|1|2|1|300|http://q.test/dl");
    // Every case must give result 0. The cases are a reply that is not HTTP, a body that is not
    // valid UTF-16 or is empty, an error status even with a valid body, a redirect to a scheme
    // other than HTTP, and a connection closed with no reply.
    const std::pair<const char*, std::string> cases[] = {
        {"garbage", "Not HTTP at all\r\n\r\n" + valid},
        {"garbage body", HttpAnswer("<html>Fennoway|1|2|1|300</html>")},
        {"empty body", HttpAnswer("")},
        {"error page", HttpAnswer(valid, "404 Not Found")},
        {"server error", HttpAnswer(valid, "500 Internal Server Error")},
        {"redirect elsewhere", HttpAnswer("", "302 Found", "Location: ftp://127.0.0.1/\r\n")},
        {"closed at once", ""},
    };
    for (const auto& [name, answer] : cases) {
        TestServer server(Answer(answer));
        EXPECT_EQ(CheckForUpdate(server.Url("/u"), kOwn, QuickLimits()).result, 0) << name;
    }
}

TEST(UpdateRequest, OnlyHttpIsEverFetched)
{
    // A local file holding a valid answer: neither the address nor a redirect may reach it.
    const std::string file = ScratchDir("update_check") + "/answer.txt";
    // The file holds exactly a valid body, so result 0 shows that a file address is refused both
    // directly and as a redirect target.
    std::ofstream(file, std::ios::binary) << Utf16Body(u"x|1|2|1|300|http://q.test/dl");
    const std::wstring fileUrl = L"file://" + std::wstring(file.begin(), file.end());
    EXPECT_EQ(CheckForUpdate(fileUrl, kOwn, QuickLimits()).result, 0);
    TestServer server(Answer(HttpAnswer("", "302 Found", "Location: file://" + file + "\r\n")));
    EXPECT_EQ(CheckForUpdate(server.Url("/u"), kOwn, QuickLimits()).result, 0);
}

TEST(UpdateRequest, NoServerOrASilentOneGivesZero)
{
    // A port with no listener refuses the connection; the servers below accept and then send
    // nothing, or send only headers that promise 100 body bytes.
    const std::wstring refused = L"http://127.0.0.1:" + std::to_wstring(UnusedLoopbackPort()) + L"/u";
    EXPECT_EQ(CheckForUpdate(refused, kOwn, QuickLimits()).result, 0);

    TestServer silent([](const Request&, Connection& c) { c.HoldUntilClientLeaves(); });
    EXPECT_EQ(CheckForUpdate(silent.Url("/u"), kOwn, QuickLimits()).result, 0);
    // Headers sent, then the body never comes.
    TestServer stalled([](const Request&, Connection& c) {
        c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n");
        c.HoldUntilClientLeaves();
    });
    EXPECT_EQ(CheckForUpdate(stalled.Url("/u"), kOwn, QuickLimits()).result, 0);
}

TEST(UpdateRequest, AnEndlessAnswerIsCutAfter1024Bytes)
{
    // Set when a send fails, which shows the client closed the connection instead of reading all
    // the filler.
    std::atomic<bool> clientLeft{false};
    TestServer server([&](const Request&, Connection& c) {
        c.Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        c.Send(Utf16Body(u"x|1|2|1|300|http://q.test/"));
        // Each filler chunk is 32768 UTF-16 units, 64 KiB.
        const std::string filler = Utf16Body(std::u16string(32768, u'z'));
        // At most 64 MiB: the client is expected to hang up long before.
        for (int i = 0; i < 1024; ++i) {
            if (!c.Send(filler)) {
                clientLeft = true;
                return;
            }
        }
    });
    // FetchUpdateReply stops after kUpdateReplyBytes of body, so the body has exactly that length
    // although the server never ends it.
    std::vector<std::uint8_t> body;
    ASSERT_TRUE(FetchUpdateReply(server.Url("/u"), body));
    EXPECT_EQ(body.size(), kUpdateReplyBytes);

    // The full check reads the same cut body, so the page keeps 500 characters as in
    // OnlyTheFirst1024BytesCount.
    const UpdateCheckOutcome outcome = CheckForUpdate(server.Url("/u"), kOwn);
    EXPECT_EQ(outcome.result, 1);
    EXPECT_EQ(outcome.pageUrl.size(), 512u - 12u);
    EXPECT_TRUE(clientLeft);
}

TEST(UpdateRequest, RedirectsAreFollowedWithinBounds)
{
    // /moved leads to a valid answer after one redirect; any other target, /loop included,
    // redirects to /loop again.
    TestServer server([](const Request& r, Connection& c) {
        if (r.target == "/moved")
            c.Send(HttpAnswer("", "302 Found", "Location: /answer\r\n"));
        else if (r.target == "/answer")
            c.Send(HttpAnswer(Utf16Body(u"x|1|2|1|300|http://q.test/dl")));
        else
            c.Send(HttpAnswer("", "302 Found", "Location: /loop\r\n"));
    });
    EXPECT_EQ(CheckForUpdate(server.Url("/moved"), kOwn).result, 1);
    EXPECT_EQ(CheckForUpdate(server.Url("/loop"), kOwn).result, 0);
    std::size_t loops = 0;
    for (const Request& r : server.Requests())
        loops += r.target == "/loop";
    // One request for the start plus one for each redirect followed, so /loop is asked for 1 +
    // maxRedirects times before the check gives up with 0.
    EXPECT_EQ(loops, 1u + static_cast<std::size_t>(UpdateRequestLimits{}.maxRedirects));
}
