/*
 * Tests the start-up update check against a local test server. RecordingCheck keeps the check's
 * message boxes and opened pages instead of showing them, and can act as if the program had no
 * version of its own. Each test passes the server's host to RunStartupUpdateCheck, then reads back
 * the reported flag, the recorded boxes and pages, and the requests the server saw. The fixture
 * sets the version globals first, and the expected paths and box text depend on them.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/globals.h"
#include "ui/app.h"
#include "ui/model/update_check_test_server.h"
#include "ui/update_check.h"

using namespace update_test;

namespace {

// The check with its message box and browser recorded instead of shown.
class RecordingCheck : public CUpdateCheck {
public:
    bool hasVersion = true;
    int answer = IDNO;
    std::vector<std::pair<std::wstring, UINT>> boxes;
    std::vector<std::wstring> opened;

protected:
    bool GetOwnVersion(DWORD& ms, DWORD& ls) override
    {
        // With hasVersion false, the short-circuit skips the base lookup, so the check sees no
        // version at all.
        return hasVersion && CUpdateCheck::GetOwnVersion(ms, ls);
    }
    int ShowMessageBox(const std::wstring& text, UINT type) override
    {
        boxes.emplace_back(text, type);
        return answer;
    }
    void OpenPage(const std::wstring& url) override { opened.push_back(url); }
};

// A reply naming build 300, newer than the running build 272 in the expected box text, with a
// download page on a test host.
const std::string kNewer = HttpAnswer(Utf16Body(u"Fennoway|1|2|1|300|http://q.test/dl\r\n", true));

class StartupUpdateCheck : public testing::Test {
protected:
    void SetUp() override
    {
        // The request paths below carry these values, as in /upd/Fennoway/1.2.1/f121.
        g_strVersionNoBuild = L"1.2.1";
        g_strVersionDigits = L"121";
    }
};

}  // namespace

TEST_F(StartupUpdateCheck, AnAnsweredCheckMakesTheNextRequestCarryU)
{
    // The reply names build 272, the running one, so the check is answered but has nothing to
    // report.
    TestServer server(Answer(HttpAnswer(Utf16Body(u"Fennoway|1|2|1|272|http://q.test/dl"))));
    RecordingCheck check;
    BOOL reported = FALSE;
    RunStartupUpdateCheck(check, reported, server.Host());
    EXPECT_EQ(reported, TRUE);
    RunStartupUpdateCheck(check, reported, server.Host());
    EXPECT_EQ(reported, TRUE);
    EXPECT_TRUE(check.boxes.empty()) << "the same version is not reported";

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/ch/index.php/upd/Fennoway/1.2.1/f121?format=raw");
    // The first request carries f121; once a check has been answered, the next carries u121.
    EXPECT_EQ(requests[1].target, "/ch/index.php/upd/Fennoway/1.2.1/u121?format=raw");
}

TEST_F(StartupUpdateCheck, ANewerVersionAsksAndOpensOnlyAWebPageOnYes)
{
    struct Case {
        int answer;
        std::string reply;
        std::vector<std::wstring> opened;
    };
    // Only the plain http address answered with Yes is opened. A file URL, a bare program path or
    // a reply with no address still shows the box but opens nothing.
    const Case cases[] = {
        {IDNO, kNewer, {}},
        {IDYES, kNewer, {L"http://q.test/dl"}},
        {IDYES, HttpAnswer(Utf16Body(u"x|1|2|1|300|file:///etc/passwd")), {}},
        {IDYES, HttpAnswer(Utf16Body(u"x|1|2|1|300|/usr/bin/xterm")), {}},
        {IDYES, HttpAnswer(Utf16Body(u"x|1|2|1|300")), {}},
    };
    for (const Case& c : cases) {
        TestServer server(Answer(c.reply));
        RecordingCheck check;
        check.answer = c.answer;
        BOOL reported = FALSE;
        RunStartupUpdateCheck(check, reported, server.Host());
        EXPECT_EQ(reported, TRUE);
        ASSERT_EQ(check.boxes.size(), 1u);
        EXPECT_EQ(check.boxes[0].first,
                  L"You currently run version 1.2.1 build 272 of the software.\n"
                  L"The latest version available for download is 1.2.1 build 300\n"
                  L"Do you want to open the web page?");
        EXPECT_EQ(check.boxes[0].second, MB_YESNO | MB_ICONINFORMATION);
        EXPECT_EQ(check.opened, c.opened);
    }
}

TEST_F(StartupUpdateCheck, SilentWithoutAUsableAnswer)
{
    TestServer garbage(Answer(HttpAnswer("<html>Service unavailable</html>")));
    TestServer newer(Answer(kNewer));
    const std::wstring refused = L"127.0.0.1:" + std::to_wstring(UnusedLoopbackPort());

    // A reply that is not a version, a port nothing listens on and an empty host each leave
    // reported FALSE and show nothing.
    for (const std::wstring& host : {garbage.Host(), refused, std::wstring()}) {
        RecordingCheck check;
        BOOL reported = FALSE;
        RunStartupUpdateCheck(check, reported, host);
        EXPECT_EQ(reported, FALSE);
        EXPECT_TRUE(check.boxes.empty());
    }
    // Without a version of its own the program asks nothing at all.
    RecordingCheck check;
    check.hasVersion = false;
    BOOL reported = FALSE;
    RunStartupUpdateCheck(check, reported, newer.Host());
    EXPECT_EQ(reported, FALSE);
    EXPECT_TRUE(check.boxes.empty());
    EXPECT_TRUE(newer.Requests().empty());
}

TEST(UpdateCheck, NotesAndRefusedAddresses)
{
    RecordingCheck check;
    check.OnNoUpdate();
    check.OnCheckFailed();
    ASSERT_EQ(check.boxes.size(), 2u);
    EXPECT_EQ(check.boxes[0], std::make_pair(std::wstring(L"No Updates available."), MB_OK | MB_ICONINFORMATION));
    EXPECT_EQ(check.boxes[1],
              std::make_pair(std::wstring(L"Unable to check for updates."), MB_OK | MB_ICONINFORMATION));

    // The failure message narrows each wide character to a byte, which is enough for these ASCII
    // addresses.
    for (const wchar_t* url : {L"file:///etc/passwd", L"javascript:alert(1)", L"xterm -e sh", L""})
        EXPECT_FALSE(OpenUrl(url)) << std::string(url, url + std::wcslen(url));
}
