#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/restore_output.h"
#include "engine/test_entries.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "support/faulty_destination.h"
#include "support/file_size_limit.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace {

void Touch(const std::string& path, const std::string& content = "old")
{
    std::ofstream(path, std::ios::binary) << content;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::uint8_t> Bytes(const std::string& text)
{
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

bool ValidUtf8(const std::string& text)
{
    return WideFromUtf8(text).find(L'\xFFFD') == std::wstring::npos;
}

}  // namespace

TEST(CleanPathComponent, ReplacesUnsafeCharactersAndGuardsDotNames)
{
    const std::wstring nul(L"a\0b", 3);
    const struct {
        std::wstring in;
        std::string out;
    } cases[] = {
        {L"plain.txt", "plain.txt"},
        {L"a/b", "a_b"},
        {L"a\\b", "a_b"},
        {nul, "a_b"},
        {L"tab\there", "tab_here"},
        {L"del\x7F", "del_"},
        {L"c1\x85", "c1_"},
        {std::wstring(L"x") + wchar_t(0xD800) + L"y", "x_y"},
        {std::wstring(1, wchar_t(0xDC00)), "_"},
        {L"", "_"},
        {L"   ", "_"},
        {L".", "_"},
        {L"..", "_"},
        {L"...", "_"},
        {L" .. ", "_"},
        // Windows drops trailing blanks and dots; Linux would keep them.
        {L"_ODO.MD ", "_ODO.MD"},
        {L"name. . ", "name"},
        {L" lead", " lead"},
        {L".profile", ".profile"},
        {L"a:b*c?d", "a:b*c?d"},
        {L"\x00E9t\x00E9", "\xC3\xA9t\xC3\xA9"},
        {std::wstring(1, wchar_t(0x1F600)), "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CleanPathComponent(c.in), c.out) << Utf8FromWide(c.in);
}

TEST(CleanPathComponent, CutsLongNamesOnCharacterBoundariesKeepingExtension)
{
    std::string ascii = CleanPathComponent(std::wstring(300, L'a') + L".txt");
    EXPECT_EQ(ascii.size(), 255u - 8u);
    EXPECT_EQ(ascii.substr(ascii.size() - 4), ".txt");

    // Two-, three- and four-byte characters never leave half a character.
    for (wchar_t ch : {wchar_t(0x00E9), wchar_t(0x4E2D), wchar_t(0x1F600)}) {
        std::string cut = CleanPathComponent(std::wstring(200, ch) + L".doc");
        EXPECT_LE(cut.size() + 8, 255u);
        EXPECT_GT(cut.size() + 8 + 4, 255u);
        EXPECT_TRUE(ValidUtf8(cut));
        EXPECT_EQ(cut.substr(cut.size() - 4), ".doc");
    }

    // An extension too long to keep is cut with the rest; a name of exactly 255 bytes stays.
    std::string noExt = CleanPathComponent(L"a." + std::wstring(300, L'b'));
    EXPECT_EQ(noExt.size(), 247u);
    EXPECT_EQ(noExt.substr(0, 3), "a.b");
    EXPECT_EQ(CleanPathComponent(std::wstring(255, L'z')).size(), 255u);
}

TEST(NumberedName, PutsTheNumberBeforeTheLastDot)
{
    const struct {
        const char* in;
        int n;
        const char* out;
    } cases[] = {
        {"a.txt", 1, "a(1).txt"},
        {"a.txt", 999999, "a(999999).txt"},
        {"archive.tar.gz", 1, "archive.tar(1).gz"},
        {"README", 2, "README(2)"},
        {".profile", 1, "(1).profile"},
        {"trailing.", 3, "trailing(3)."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NumberedName(c.in, c.n), c.out);
}

TEST(MakeUniqueFileName, TakesTheFirstFreeNumberInTheSameFolder)
{
    std::string dir = ScratchDir("unique_name");
    CDiskObject disk;
    EXPECT_EQ(MakeUniqueFileName(dir + "/a.txt", &disk), dir + "/a.txt");
    Touch(dir + "/a.txt");
    EXPECT_EQ(MakeUniqueFileName(dir + "/a.txt", &disk), dir + "/a(1).txt");
    Touch(dir + "/a(1).txt");
    EXPECT_EQ(MakeUniqueFileName(dir + "/a.txt", &disk), dir + "/a(2).txt");

    Touch(dir + "/archive.tar.gz");
    EXPECT_EQ(MakeUniqueFileName(dir + "/archive.tar.gz", &disk), dir + "/archive.tar(1).gz");
    Touch(dir + "/.profile");
    EXPECT_EQ(MakeUniqueFileName(dir + "/.profile", &disk), dir + "/(1).profile");

    fs::create_directory(dir + "/my.dir");
    Touch(dir + "/my.dir/README");
    EXPECT_EQ(MakeUniqueFileName(dir + "/my.dir/README", nullptr), dir + "/my.dir/README(1)");

    // A dangling symlink and a folder occupy a name as well.
    fs::create_symlink(dir + "/nowhere", dir + "/link");
    EXPECT_EQ(MakeUniqueFileName(dir + "/link", &disk), dir + "/link(1)");
    fs::create_directory(dir + "/sub");
    EXPECT_EQ(MakeUniqueFileName(dir + "/sub", &disk), dir + "/sub(1)");
}

TEST(CDiskObject, ErrorTexts)
{
    CDiskObject disk;
    EXPECT_FALSE(disk.FileExists(""));
    EXPECT_EQ(disk.m_strError, L"CDiskObject internal error - check call parameters");
    EXPECT_TRUE(disk.DirectoryExists("/"));  // a new test clears the last error
    EXPECT_EQ(disk.m_strError, L"");

    disk.SetSystemErrorMessage(ERROR_PATH_NOT_FOUND, L"/no/such");
    EXPECT_EQ(disk.m_strError, L"The path could not be found. /no/such");
    disk.SetSystemErrorMessage(ERROR_DISK_FULL, L"");
    EXPECT_EQ(disk.m_strError, L"There is not enough space on the destination.");
}

TEST(CDiskObject, ExistenceTestsDoNotFollowSymlinks)
{
    std::string dir = ScratchDir("exists");
    fs::create_directory(dir + "/d");
    Touch(dir + "/f");
    fs::create_directory_symlink(dir + "/d", dir + "/dlink");
    CDiskObject disk;
    EXPECT_TRUE(disk.DirectoryExists(dir + "/d"));
    EXPECT_FALSE(disk.DirectoryExists(dir + "/f"));
    EXPECT_FALSE(disk.DirectoryExists(dir + "/dlink"));
    EXPECT_FALSE(disk.DirectoryExists(dir + "/missing"));
    EXPECT_TRUE(disk.FileExists(dir + "/f"));
    EXPECT_TRUE(disk.FileExists(dir + "/dlink"));
    EXPECT_FALSE(disk.FileExists(dir + "/missing"));
}

TEST(ClaimUniqueName, TriesTheNameThenItsNumbersFromTheFirstGiven)
{
    const struct {
        const char* name;
        int first;
        std::vector<std::string> taken;
        int err;  // what `claim` answers for a name it does not take
        int result;
        int number;
        std::vector<std::string> tried;
    } cases[] = {
        {"a.txt", 0, {}, EEXIST, 0, 0, {"a.txt"}},
        {"a.txt", 0, {"a.txt", "a(1).txt"}, EEXIST, 0, 2, {"a.txt", "a(1).txt", "a(2).txt"}},
        {"a.txt", 5, {}, EEXIST, 0, 5, {"a(5).txt"}},
        {"README", 0, {"README"}, EEXIST, 0, 1, {"README", "README(1)"}},
        {"x", 999999, {"x(999999)"}, EEXIST, EEXIST, -1, {"x(999999)"}},
        {"bad", 0, {"bad"}, EACCES, EACCES, -1, {"bad"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> tried;
        int number = -1;
        int result = ClaimUniqueName(c.name, c.first,
                                     [&](const std::string& candidate) {
                                         tried.push_back(candidate);
                                         return std::find(c.taken.begin(), c.taken.end(), candidate) != c.taken.end()
                                                    ? c.err
                                                    : 0;
                                     },
                                     number);
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(number, c.number) << c.name;
        EXPECT_EQ(tried, c.tried) << c.name;
    }
    // Every numbered name keeps within 255 bytes.
    const std::string longName = std::string(251, 'n') + ".txt";
    int number = 0;
    std::string got;
    ASSERT_EQ(ClaimUniqueName(longName, 999999,
                              [&](const std::string& candidate) {
                                  got = candidate;
                                  return 0;
                              },
                              number),
              0);
    EXPECT_EQ(got.size(), 255u);
    EXPECT_EQ(got.substr(got.size() - 12), "(999999).txt");
}

TEST(RestoreSession, CreatesTheMissingLevelsOfTheChosenFolder)
{
    std::string dir = ScratchDir("session_chosen");
    std::string elsewhere = ScratchDir("session_chosen_elsewhere");
    // A level the user named may be a symlink: it is followed.
    fs::create_directory_symlink(elsewhere, dir + "/link");
    const fs::path cwd = fs::current_path();
    RestoreSession session(dir + "/link/new/deeper");
    RestoreOutputFile out;
    ASSERT_EQ(session.CreateFile({}, L"f.txt", out), 0u);
    EXPECT_EQ(out.Path(), dir + "/link/new/deeper/f.txt");
    EXPECT_EQ(out.Finish(), 0u);
    EXPECT_TRUE(fs::is_regular_file(elsewhere + "/new/deeper/f.txt"));
    EXPECT_EQ(fs::current_path(), cwd);

    // A chosen folder that cannot be made fails every file with its code.
    Touch(dir + "/plain");
    RestoreSession blocked(dir + "/plain/sub");
    EXPECT_EQ(blocked.CreateFile({}, L"a", out), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(blocked.CreateFile({L"x"}, L"b", out), ERROR_PATH_NOT_FOUND);
    RestoreSession none("");
    EXPECT_EQ(none.CreateFile({}, L"a", out), ERROR_INVALID_PARAMETER);
}

// Opening the chosen folder judges it once: the levels made below the folder
// judged lie on its mount, and a judgement of a FUSE destination reads every
// process's descriptors. A level on another mount is judged by itself.
TEST(RestoreSession, TheChosenFolderIsJudgedOncePerMount)
{
    const std::string dir = ScratchDir("session_judged_once");
    std::vector<std::string> judged;
    auto judge = [&](int fd) {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
        judged.push_back(fs::read_symlink(path).string());
        return false;
    };
    RestoreSession made(dir + "/new/deeper/deepest", judge);
    RestoreOutputFile out;
    ASSERT_EQ(made.CreateFile({}, L"f.txt", out), 0u);
    EXPECT_EQ(out.Finish(), 0u);
    EXPECT_EQ(judged, std::vector<std::string>{dir}) << "the folder the levels were made in";

    judged.clear();
    RestoreSession existing(dir + "/new/deeper", judge);
    ASSERT_EQ(existing.CreateFile({}, L"g.txt", out), 0u);
    EXPECT_EQ(judged, std::vector<std::string>{dir + "/new/deeper"});
}

TEST(RestoreSession, CreatesMissingLevelsBelowAndKeepsHostileNamesInside)
{
    std::string dir = ScratchDir("session_levels");
    fs::create_directories(dir + "/chosen/a");
    Touch(dir + "/chosen/a/keep", "x");
    RestoreSession session(dir + "/chosen");
    RestoreOutputFile out;
    ASSERT_EQ(session.CreateFile({L"a", L"b", L"c"}, L"f", out), 0u);
    EXPECT_EQ(out.Path(), dir + "/chosen/a/b/c/f");
    EXPECT_EQ(ReadAll(dir + "/chosen/a/keep"), "x");
    EXPECT_EQ(fs::status(dir + "/chosen/a/b").permissions() & fs::perms::owner_all, fs::perms::owner_all);

    ASSERT_EQ(session.CreateFile({L"..", L"../../etc", L"", L"."}, L"g", out), 0u);
    EXPECT_EQ(out.Path(), dir + "/chosen/_/.._.._etc/_/_/g");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir))
        ++entries;
    EXPECT_EQ(entries, 1) << "nothing appeared next to the chosen folder";
}

TEST(RestoreSession, AFolderLevelInTheWayOfAFileTakesTheNextNumberForTheRestOfTheJob)
{
    std::string dir = ScratchDir("session_taken_level");
    std::string outside = ScratchDir("session_taken_level_outside");
    Touch(dir + "/docs");
    fs::create_directory_symlink(outside, dir + "/link");
    RestoreSession session(dir);
    RestoreOutputFile out;
    ASSERT_EQ(session.CreateFile({L"docs"}, L"1.txt", out), 0u);
    EXPECT_EQ(out.Path(), dir + "/docs(1)/1.txt");
    ASSERT_EQ(session.CreateFile({L"other"}, L"x", out), 0u);
    ASSERT_EQ(session.CreateFile({L"docs"}, L"2.txt", out), 0u);
    EXPECT_EQ(out.Path(), dir + "/docs(1)/2.txt");
    EXPECT_EQ(session.FolderPath({L"docs"}), "docs(1)");
    // A symlink in the way is taken, never followed.
    ASSERT_EQ(session.CreateFile({L"link"}, L"3.txt", out), 0u);
    EXPECT_EQ(out.Path(), dir + "/link(1)/3.txt");
    EXPECT_TRUE(fs::is_empty(outside));

    // Names from the disk that clean alike: a file "a/b" made by this job is in
    // the way of the folder "a\b"; a file "." of the folder ".".
    ASSERT_EQ(session.CreateFile({}, L"a/b", out), 0u);
    ASSERT_EQ(session.CreateFile({L"a\\b"}, L"in.txt", out), 0u);
    EXPECT_EQ(out.Path(), dir + "/a_b(1)/in.txt");
    ASSERT_EQ(session.CreateFile({}, L".", out), 0u);
    EXPECT_EQ(out.Path(), dir + "/_");
    ASSERT_EQ(session.CreateFile({L"."}, L"in.txt", out), 0u);
    EXPECT_EQ(out.Path(), dir + "/_(1)/in.txt");
    // And the other way round: a folder made first moves the file to a number.
    ASSERT_EQ(session.CreateFile({}, L"_", out), 0u);
    EXPECT_EQ(out.Path(), dir + "/_(2)");
}

TEST(RestoreSession, TheChosenFolderIsHeldForTheWholeJob)
{
    // Someone who can write where the chosen folder lies swaps it (and a level
    // made below it) for symlinks to elsewhere in the middle of a job.
    std::string dir = ScratchDir("session_swapped");
    std::string outside = ScratchDir("session_swapped_outside");
    fs::create_directory(dir + "/chosen");
    RestoreSession session(dir + "/chosen");
    RestoreOutputFile out;
    ASSERT_EQ(session.CreateFile({L"a"}, L"1", out), 0u);
    fs::rename(dir + "/chosen", dir + "/moved");
    fs::create_directory_symlink(outside, dir + "/chosen");
    ASSERT_EQ(session.CreateFile({}, L"2", out), 0u);
    ASSERT_EQ(session.CreateFile({L"a"}, L"3", out), 0u);
    fs::rename(dir + "/moved/a", dir + "/moved/a-moved");
    fs::create_directory_symlink(outside, dir + "/moved/a");
    ASSERT_EQ(session.CreateFile({L"a"}, L"4", out), 0u) << "the level is held open";
    ASSERT_EQ(session.CreateFile({L"b"}, L"5", out), 0u);
    EXPECT_NE(session.CreateFile({L"a"}, L"6", out), 0u) << "opened again, never followed";
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_TRUE(fs::exists(dir + "/moved/2"));
    EXPECT_TRUE(fs::exists(dir + "/moved/a-moved/1"));
    EXPECT_TRUE(fs::exists(dir + "/moved/a-moved/3"));
    EXPECT_TRUE(fs::exists(dir + "/moved/a-moved/4"));
    EXPECT_TRUE(fs::exists(dir + "/moved/b/5"));
}

// The restore job's route: each file names the folder entry it lies in. The
// folders below the scan root are made under their trimmed, cleaned names,
// once; folders whose names clean alike share one; the root's own files and
// a file without a folder go into the chosen folder.
TEST(RestoreSession, FoldersOfEntriesAreMadeBelowTheScanRoot)
{
    const std::string dir = ScratchDir("session_entries");
    TestFolderEntry root(L"sdx1: Data");
    TestFolderEntry* docs = root.AddFolder(L" docs ");
    const TestFolderEntry* slash = docs->AddFolder(L"x/y");
    const TestFolderEntry* c = docs->AddFolder(L"c");
    const TestFolderEntry* alike = root.AddFolder(L"docs");
    RestoreSession session(dir);
    RestoreOutputFile out;
    const struct {
        const DisplayEntry* folder;
        const wchar_t* name;
        std::string path;
    } cases[] = {
        {slash, L"1", "docs/x_y/1"}, {c, L"2", "docs/c/2"}, {alike, L"3", "docs/3"},
        {&root, L"4", "4"},          {nullptr, L"5", "5"},  {slash, L"6", "docs/x_y/6"},
    };
    for (const auto& item : cases) {
        ASSERT_EQ(session.CreateFile(item.folder, item.name, out), 0u) << item.path;
        EXPECT_EQ(out.Path(), dir + "/" + item.path);
        ASSERT_EQ(out.Finish(), 0u);
        EXPECT_TRUE(fs::is_regular_file(dir + "/" + item.path)) << item.path;
    }
}

// The next file's folder is reached from the last one up by "..": a folder
// moved away in the meantime has another folder above it, which is not
// climbed into; the way down from the chosen folder is taken instead.
TEST(RestoreSession, AFolderMovedAwayIsNotClimbedOutOf)
{
    const std::string dir = ScratchDir("session_moved_away");
    const std::string outside = ScratchDir("session_moved_away_outside");
    TestFolderEntry root(L"sdx1: Data");
    TestFolderEntry* x = root.AddFolder(L"A")->AddFolder(L"X");
    const TestFolderEntry* b = x->AddFolder(L"B");
    const TestFolderEntry* c = x->AddFolder(L"C");
    RestoreSession session(dir);
    RestoreOutputFile out;
    ASSERT_EQ(session.CreateFile(b, L"1", out), 0u);
    ASSERT_EQ(out.Finish(), 0u);
    fs::rename(dir + "/A/X/B", outside + "/B");
    ASSERT_EQ(session.CreateFile(c, L"2", out), 0u);
    ASSERT_EQ(out.Finish(), 0u);
    EXPECT_TRUE(fs::is_regular_file(dir + "/A/X/C/2"));
    EXPECT_TRUE(fs::is_regular_file(outside + "/B/1"));
    EXPECT_FALSE(fs::exists(outside + "/C"));
}

TEST(RestoreSession, ATakenNameStartsAtTheLastNumberTakenInThisJob)
{
    std::string dir = ScratchDir("session_numbers");
    for (const char* name : {"a.txt", "a(1).txt", "a(2).txt", "a(3).txt"})
        Touch(dir + "/" + name);
    RestoreSession session(dir);
    RestoreOutputFile out;
    ASSERT_EQ(session.CreateFile({}, L"a.txt", out), 0u);
    EXPECT_EQ(out.Path(), dir + "/a(4).txt");
    // A gap that opens lower down is not gone back to: the next try is (5).
    fs::remove(dir + "/a(1).txt");
    ASSERT_EQ(session.CreateFile({}, L"a.txt", out), 0u);
    EXPECT_EQ(out.Path(), dir + "/a(5).txt");
    // Per folder: another folder starts from the name itself.
    ASSERT_EQ(session.CreateFile({L"sub"}, L"a.txt", out), 0u);
    EXPECT_EQ(out.Path(), dir + "/sub/a.txt");
    // A name taken by another writer meanwhile is still passed over.
    Touch(dir + "/a(6).txt");
    ASSERT_EQ(session.CreateFile({}, L"a.txt", out), 0u);
    EXPECT_EQ(out.Path(), dir + "/a(7).txt");
}
TEST(RestoreOutputFile, NeverOverwritesOrFollowsAndNumbersTheName)
{
    std::string dir = ScratchDir("output_exists");
    std::string outside = ScratchDir("output_outside");
    Touch(dir + "/a.txt", "original");
    fs::create_symlink(outside + "/victim", dir + "/b.txt");

    RestoreOutputFile out;
    ASSERT_EQ(out.Create(dir, L"a.txt"), 0u);
    EXPECT_EQ(out.Path(), dir + "/a(1).txt");
    auto data = Bytes("restored");
    ASSERT_EQ(out.Write(data), 0u);
    ASSERT_EQ(out.Finish(), 0u);
    EXPECT_EQ(ReadAll(dir + "/a.txt"), "original");
    EXPECT_EQ(ReadAll(dir + "/a(1).txt"), "restored");

    struct stat st;
    ASSERT_EQ(::stat(out.Path().c_str(), &st), 0);
    mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);

    RestoreOutputFile viaLink;
    ASSERT_EQ(viaLink.Create(dir, L"b.txt"), 0u);
    EXPECT_EQ(viaLink.Path(), dir + "/b(1).txt");
    EXPECT_EQ(viaLink.Finish(), 0u);
    EXPECT_FALSE(fs::exists(outside + "/victim"));

    // The disk name is cleaned before it is used.
    RestoreOutputFile hostile;
    ASSERT_EQ(hostile.Create(dir, L"../escape"), 0u);
    EXPECT_EQ(hostile.Path(), dir + "/.._escape");
    EXPECT_EQ(hostile.Finish(), 0u);
}

TEST(RestoreOutputFile, NumberedLongNamesStayWithinTheLimit)
{
    std::string dir = ScratchDir("output_long");
    std::string name(251, 'n');
    name += ".txt";  // exactly 255 bytes
    Touch(dir + "/" + name);
    RestoreOutputFile out;
    ASSERT_EQ(out.Create(dir, WideFromUtf8(name)), 0u);
    std::string created = fs::path(out.Path()).filename().string();
    EXPECT_LE(created.size(), 255u);
    EXPECT_EQ(created.substr(created.size() - 7), "(1).txt");
    EXPECT_EQ(out.Finish(), 0u);
}

TEST(RestoreOutputFile, FailuresAndDiscard)
{
    std::string dir = ScratchDir("output_fail");
    Touch(dir + "/file");
    RestoreOutputFile out;
    EXPECT_EQ(out.Create(dir + "/file/below", L"x"), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(out.Write(Bytes("x")), ERROR_INVALID_HANDLE);

    ASSERT_EQ(out.Create(dir, L"partial"), 0u);
    ASSERT_EQ(out.Write(Bytes("some")), 0u);
    out.Discard();
    EXPECT_FALSE(fs::exists(dir + "/partial"));

    // Given up part way: what was written stays; nothing written, nothing stays.
    ASSERT_EQ(out.Create(dir, L"half"), 0u);
    ASSERT_EQ(out.Write(Bytes("half")), 0u);
    out.Abandon();
    EXPECT_EQ(ReadAll(dir + "/half"), "half");
    {
        RestoreOutputFile empty;
        ASSERT_EQ(empty.Create(dir, L"empty"), 0u);
    }
    EXPECT_FALSE(fs::exists(dir + "/empty"));
}

TEST(RestoreOutputFile, ShortWritesAreRetriedAndAFullDestinationGives112)
{
    std::string dir = ScratchDir("output_full");
    // A file-size limit makes the kernel write part of a buffer, then refuse with EFBIG.
    RestoreOutputFile fits, over, big;
    DWORD createFits, writeFits, finishFits, createOver, writeOver, writeOver2, finishOver, createBig, writeBig;
    {
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.Ok());
        createFits = fits.Create(dir, L"fits");
        writeFits = fits.Write(std::vector<std::uint8_t>(4096, 1));
        finishFits = fits.Finish();
        createOver = over.Create(dir, L"over");
        writeOver = over.Write(std::vector<std::uint8_t>(3000, 2));
        writeOver2 = over.Write(std::vector<std::uint8_t>(3000, 3));
        finishOver = over.Finish();  // small writes are gathered: the failure shows here
        createBig = big.Create(dir, L"big");
        writeBig = big.Write(std::vector<std::uint8_t>(std::size_t(2) << 20, 4));
    }

    EXPECT_EQ(createFits, 0u);
    EXPECT_EQ(writeFits, 0u);
    EXPECT_EQ(finishFits, 0u);
    EXPECT_EQ(createOver, 0u);
    EXPECT_EQ(writeOver, 0u);
    EXPECT_EQ(writeOver2, 0u);
    EXPECT_EQ(finishOver, ERROR_DISK_FULL);
    EXPECT_EQ(createBig, 0u);
    EXPECT_EQ(writeBig, ERROR_DISK_FULL);
    big.Abandon();
    EXPECT_EQ(fs::file_size(dir + "/fits"), 4096u);
    EXPECT_EQ(fs::file_size(dir + "/over"), 4096u) << "what fitted stays";
    EXPECT_EQ(fs::file_size(dir + "/big"), 4096u);
}

TEST(WriteRestoredFile, KeepsWhatWasWrittenOfAFailedFile)
{
    std::string dir = ScratchDir("write_restored");
    CDiskObject disk;
    RestoreTarget target{dir, {L"docs", L"2024"}};
    std::string written;
    DWORD code = WriteRestoredFile(disk, target, L"note.txt", [&](RestoreOutputFile& out) {
        written = out.Path();
        return out.Write(Bytes("hello"));
    });
    ASSERT_EQ(code, 0u);
    EXPECT_EQ(written, dir + "/docs/2024/note.txt");
    EXPECT_EQ(ReadAll(written), "hello");

    // A read error part way: the recovered bytes stay under the file's name.
    code = WriteRestoredFile(disk, target, L"note.txt", [&](RestoreOutputFile& out) {
        written = out.Path();
        out.Write(Bytes("half"));
        return ERROR_READ_FAULT;
    });
    EXPECT_EQ(code, ERROR_READ_FAULT);
    EXPECT_EQ(written, dir + "/docs/2024/note(1).txt");
    EXPECT_EQ(ReadAll(written), "half");
    EXPECT_EQ(ReadAll(dir + "/docs/2024/note.txt"), "hello");
    EXPECT_EQ(disk.m_strError, L"The volume could not be read. note.txt") << Utf8FromWide(disk.m_strError);

    // Nothing could be read: nothing stays.
    code = WriteRestoredFile(disk, target, L"none.txt", [&](RestoreOutputFile&) { return ERROR_INVALID_DATA; });
    EXPECT_EQ(code, ERROR_INVALID_DATA);
    EXPECT_FALSE(fs::exists(dir + "/docs/2024/none.txt"));

    // The job's session is told the kept file's name as written.
    RestoreSession session(dir);
    RestoreTarget inSession{dir, {L"docs", L"2024"}, &session};
    code = WriteRestoredFile(disk, inSession, L"note.txt", [&](RestoreOutputFile& out) {
        out.Write(Bytes("x"));
        return ERROR_DISK_FULL;
    });
    EXPECT_EQ(code, ERROR_DISK_FULL);
    EXPECT_EQ(session.KeptName(), "note(2).txt");
    code = WriteRestoredFile(disk, inSession, L"none.txt", [&](RestoreOutputFile&) { return ERROR_INVALID_DATA; });
    EXPECT_EQ(session.KeptName(), "");

    // A full destination that took none of the bytes: nothing stays, and
    // nothing is named as kept.
    {
        FileSizeLimit limit(0);
        ASSERT_TRUE(limit.Ok());
        code = WriteRestoredFile(disk, inSession, L"full.txt", [&](RestoreOutputFile& out) {
            return out.Write(Bytes("gathered, never written"));
        });
    }
    EXPECT_EQ(code, ERROR_DISK_FULL);
    EXPECT_FALSE(fs::exists(dir + "/docs/2024/full.txt"));
    EXPECT_EQ(session.KeptName(), "");
}

// A destination that fails a write, a close or a file's creation, or turns
// read-only during the job is named as the side that failed; the volume being
// recovered is never said to be unreadable. What reached the file before a
// failed write stays.
TEST(WriteRestoredFile, ADestinationThatFailsIsNamedAsTheSideThatFailed)
{
    const struct {
        const char* mode;
        DWORD first, second;       // the codes of two files in a row
        std::uintmax_t kept;       // bytes of the first file that stay
        const char* why;
    } cases[] = {
        {"write-eio:4096", ERROR_WRITE_FAULT, ERROR_WRITE_FAULT, 4096, "a write that fails part way"},
        {"write-eio:0", ERROR_WRITE_FAULT, ERROR_WRITE_FAULT, 0, "a write that fails at once"},
        {"close-eio", ERROR_WRITE_FAULT, ERROR_WRITE_FAULT, 10000, "a close that fails"},
        {"create-eio", ERROR_WRITE_FAULT, ERROR_WRITE_FAULT, 0, "a file's creation that fails"},
        {"readonly-after:1", ERROR_SUCCESS, ERROR_WRITE_PROTECT, 10000, "a destination turned read-only"},
    };
    const std::vector<std::uint8_t> data(10000, 'd');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        FaultyDestination dest(c.mode);
        REQUIRE_MOUNTED(dest);
        RestoreSession session(dest.Point());
        CDiskObject disk;
        DWORD codes[2];
        const wchar_t* names[2] = {L"first.bin", L"second.bin"};
        for (int i = 0; i < 2; ++i) {
            codes[i] = WriteRestoredFile(disk, RestoreTarget{dest.Point(), {}, &session}, names[i],
                                         [&](RestoreOutputFile& out) { return out.Write(data); });
            EXPECT_EQ(disk.m_strError.find(L"The volume could not be read."), std::wstring::npos);
        }
        EXPECT_EQ(codes[0], c.first);
        EXPECT_EQ(codes[1], c.second);
        std::error_code ec;
        EXPECT_EQ(fs::exists(dest.Backing() + "/first.bin") ? fs::file_size(dest.Backing() + "/first.bin", ec) : 0,
                  c.kept);
    }
}
