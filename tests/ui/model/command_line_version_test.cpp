/*
 * Checks, case by case, how argument lists become log settings and how version resource text is
 * formatted and looked up. Each command-line case puts a program name first, parses, then compares
 * the log flag, the log file path and the pending option. Each version case feeds the output of
 * FormatVersionString into DeriveVersionStrings, so both steps are checked together. The last two
 * tests look up strings by key in version blocks, one of them with a non-default translation.
 */
#include <gtest/gtest.h>

#include "ui/model/command_line.h"
#include "ui/model/version_info.h"

TEST(CommandLine, LogOptionsAndPath)
{
    // Each case holds the arguments that follow the program name, the expected log flag and the
    // expected log file path.
    struct Case {
        std::vector<std::wstring> args;
        bool log;
        std::wstring path;
    } cases[] = {
        {{L"-p", L"/var/log/x.log", L"-l"}, true, L"/var/log/x.log"},  // an absolute path stays whole
        {{L"-l"}, true, L""},
        {{L"-L"}, false, L""},
        {{L"-l", L"-p"}, true, L""},                 // p last: no path
        {{L"log"}, true, L""},                       // any parameter beginning with l
        {{L"lunch"}, true, L""},
        {{L"/l"}, false, L""},                       // '/' is no option mark here
        {{L"-p", L"-l"}, false, L"l"},               // the parameter after p is the path, less its '-'
        {{L"-p", L"--weird"}, false, L"-weird"},
        {{L"-pX", L"rel.log", L"-x", L"-"}, false, L"rel.log"},
        {{L"-P", L"x"}, false, L""},
        {{L"--unknown", L"", L"-l"}, true, L""},
        {{L"-p", L"a", L"-p", L"b", L"-l"}, true, L"b"},
    };
    for (const Case& c : cases) {
        // The program name goes in the first slot, as argv[0] would, so the parser sees the case's
        // arguments from the second slot on.
        std::vector<std::wstring> args{L"fennoway"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CParseCommandLineInfo info;
        ParseCommandLine(info, args);
        // The arguments are joined with spaces so that a failed expectation names its case; the
        // narrowing copy below only suits ASCII text, which every case uses.
        std::wstring shown;
        for (const auto& a : c.args)
            shown += a + L" ";
        EXPECT_EQ(info.m_bLog != FALSE, c.log) << std::string(shown.begin(), shown.end());
        EXPECT_EQ(info.GetLogFile(), c.path) << std::string(shown.begin(), shown.end());
        // Expects 0 only when the last argument is "-p", for example in {"-l", "-p"}, where the
        // path option waits for a value that never comes; every other case expects -1.
        EXPECT_EQ(info.m_nPendingOption, c.args.back() == L"-p" ? 0 : -1);
    }
}

TEST(VersionStrings, FormatAndDerive)
{
    struct Case {
        std::wstring text;
        std::wstring product, noBuild, digits;
    } cases[] = {
        {L"1, 2, 1, 272", L"1.2.1.272", L"1.2.1", L"121"},
        {L"1,2", L"1.2", L"1", L"1"},
        {L"7", L"", L"", L""},
        {L"  1, 2  ", L"1.2", L"1", L"1"},
        {L"1 , 2", L"1 .2", L"1 ", L"1 "},  // blanks before a comma stay
        {L"", L"", L"", L""},
        {L"   ", L"", L"", L""},
        {L"1,\t 2,,3", L"1.2..3", L"1.2.", L"12"},
    };
    for (const Case& c : cases) {
        std::wstring product = FormatVersionString(c.text);
        EXPECT_EQ(product, c.product) << std::string(c.text.begin(), c.text.end());
        // The derived strings come from the formatted product, so a text that formats to empty,
        // such as "7", also derives empty strings.
        VersionStrings v = DeriveVersionStrings(product);
        EXPECT_EQ(v.noBuild, c.noBuild);
        EXPECT_EQ(v.digits, c.digits);
    }
}

TEST(VersionStrings, ProgramVersionBlock)
{
    // Passing nullptr asks for the program's own version block.
    EXPECT_EQ(GetVersionString(nullptr, L"ProductVersion"), L"1, 2, 1, 272");
    EXPECT_EQ(GetProductVersion(), L"1.2.1.272");
    EXPECT_FALSE(GetLegalCopyright().empty());
    EXPECT_EQ(GetVersionString(nullptr, L"Missing"), L"");
    EXPECT_EQ(ProgramVersionBlock().strings.count(L"\\StringFileInfo\\040904B0\\ProductVersion"), 1u);
}

TEST(VersionStrings, QueryPathFollowsTheTranslation)
{
    VersionBlock german;
    // The low word 0407 becomes the language and the high word 04B0 the code page, which gives the
    // key segment 040704B0 used on the next line.
    german.translation = 0x04B00407;
    german.strings[L"\\StringFileInfo\\040704B0\\ProductVersion"] = L"3, 0";
    EXPECT_EQ(GetVersionString(&german, L"ProductVersion"), L"3, 0");

    VersionBlock none;  // no translation: the user's default language with code page 04B0
    none.strings[L"\\StringFileInfo\\040904B0\\ProductVersion"] = L"4, 1";
    EXPECT_EQ(GetVersionString(&none, L"ProductVersion"), L"4, 1");

    // A block with no strings answers an empty string.
    VersionBlock empty;
    EXPECT_EQ(GetVersionString(&empty, L"ProductVersion"), L"");
}
