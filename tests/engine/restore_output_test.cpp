#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/restore_output.h"
#include "platform/text.h"
#include "platform/win_error.h"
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
        {L"   ", "_   "},
        {L".", "_."},
        {L"..", "_.."},
        {L"...", "..."},
        {L" .. ", " .. "},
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

TEST(CreateTargetFolder, CreatesMissingLevelsAndKeepsTheCurrentDirectory)
{
    std::string dir = ScratchDir("target_levels");
    fs::create_directory(dir + "/a");
    Touch(dir + "/a/keep", "x");
    const fs::path cwd = fs::current_path();

    CDiskObject disk;
    OutputFolder out;
    ASSERT_EQ(disk.CreateTargetFolder({dir, {L"a", L"b", L"c"}}, out), 0u);
    EXPECT_EQ(out.Path(), dir + "/a/b/c");
    EXPECT_TRUE(fs::is_directory(out.Path()));
    EXPECT_EQ(ReadAll(dir + "/a/keep"), "x");
    EXPECT_EQ(fs::current_path(), cwd);
    EXPECT_EQ(fs::status(dir + "/a/b").permissions() & fs::perms::owner_all, fs::perms::owner_all);

    // No levels: the chosen folder itself; a trailing '/' is not doubled.
    ASSERT_EQ(disk.CreateTargetFolder({dir + "/", {}}, out), 0u);
    EXPECT_EQ(out.Path(), dir + "/");
}

TEST(CreateTargetFolder, HostileNamesStayInsideTheChosenFolder)
{
    std::string dir = ScratchDir("target_hostile");
    fs::create_directory(dir + "/chosen");
    CDiskObject disk;
    OutputFolder out;
    ASSERT_EQ(disk.CreateTargetFolder({dir + "/chosen", {L"..", L"../../etc", L"", L"."}}, out), 0u);
    EXPECT_EQ(out.Path(), dir + "/chosen/_../.._.._etc/_/_.");
    EXPECT_TRUE(fs::is_directory(out.Path()));
    // Nothing appeared next to the chosen folder.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(CreateTargetFolder, AnythingButAFolderInTheWayFails)
{
    std::string dir = ScratchDir("target_blocked");
    std::string outside = ScratchDir("target_blocked_outside");
    fs::create_directory(dir + "/chosen");
    Touch(dir + "/chosen/file");
    fs::create_directory_symlink(outside, dir + "/chosen/link");

    CDiskObject disk;
    OutputFolder out;
    DWORD code = disk.CreateTargetFolder({dir + "/chosen", {L"file", L"x"}}, out);
    EXPECT_NE(code, 0u);
    EXPECT_LT(out.Fd(), 0);
    EXPECT_NE(disk.m_strError.find(WideFromUtf8(dir + "/chosen/file")), std::wstring::npos) << Utf8FromWide(disk.m_strError);

    code = disk.CreateTargetFolder({dir + "/chosen", {L"link", L"x"}}, out);
    EXPECT_NE(code, 0u);
    EXPECT_TRUE(fs::is_empty(outside));

    code = disk.CreateTargetFolder({dir + "/missing", {L"x"}}, out);
    EXPECT_EQ(code, ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(disk.m_strError, L"The path could not be found. " + WideFromUtf8(dir + "/missing"));

    code = disk.CreateTargetFolder({"", {L"x"}}, out);
    EXPECT_EQ(code, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(disk.m_strError, L"CDiskObject internal error - check call parameters");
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
    RestoreOutputFile out;
    EXPECT_EQ(out.Create(dir + "/missing", L"x"), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(out.Write(Bytes("x")), ERROR_INVALID_HANDLE);

    ASSERT_EQ(out.Create(dir, L"partial"), 0u);
    ASSERT_EQ(out.Write(Bytes("some")), 0u);
    out.Discard();
    EXPECT_FALSE(fs::exists(dir + "/partial"));
}

TEST(RestoreOutputFile, ShortWritesAreRetriedAndAFullDestinationGives112)
{
    std::string dir = ScratchDir("output_full");
    // A file-size limit makes the kernel write part of a buffer, then refuse with EFBIG.
    RestoreOutputFile fits;
    RestoreOutputFile over;
    DWORD createFits, writeFits, createOver, writeOver, writeOver2;
    {
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.Ok());
        createFits = fits.Create(dir, L"fits");
        writeFits = fits.Write(std::vector<std::uint8_t>(4096, 1));
        createOver = over.Create(dir, L"over");
        writeOver = over.Write(std::vector<std::uint8_t>(3000, 2));
        writeOver2 = over.Write(std::vector<std::uint8_t>(3000, 3));
    }

    EXPECT_EQ(createFits, 0u);
    EXPECT_EQ(writeFits, 0u);
    EXPECT_EQ(createOver, 0u);
    EXPECT_EQ(writeOver, 0u);
    EXPECT_EQ(writeOver2, ERROR_DISK_FULL);
    EXPECT_EQ(fits.Finish(), 0u);
    over.Discard();
    EXPECT_EQ(fs::file_size(dir + "/fits"), 4096u);
    EXPECT_FALSE(fs::exists(dir + "/over"));
}

TEST(WriteRestoredFile, WritesOrRemovesThePartialFile)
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

    code = WriteRestoredFile(disk, target, L"note.txt", [&](RestoreOutputFile& out) {
        written = out.Path();
        out.Write(Bytes("half"));
        return ERROR_READ_FAULT;
    });
    EXPECT_EQ(code, ERROR_READ_FAULT);
    EXPECT_EQ(written, dir + "/docs/2024/note(1).txt");
    EXPECT_FALSE(fs::exists(written));
    EXPECT_EQ(ReadAll(dir + "/docs/2024/note.txt"), "hello");
}

TEST(CreateTargetFolder, AFolderSwappedForASymlinkBeforeTheFileIsMadeIsNotFollowed)
{
    // Someone who can write into the chosen folder swaps a level we just made
    // for a symlink to elsewhere before the file is created in it.
    std::string dir = ScratchDir("target_swapped");
    std::string outside = ScratchDir("target_swapped_outside");
    fs::create_directory(dir + "/chosen");
    CDiskObject disk;
    OutputFolder folder;
    ASSERT_EQ(disk.CreateTargetFolder({dir + "/chosen", {L"a"}}, folder), 0u);
    fs::rename(dir + "/chosen/a", dir + "/chosen/a-moved");
    fs::create_directory_symlink(outside, dir + "/chosen/a");

    RestoreOutputFile out;
    ASSERT_EQ(out.Create(folder, L"f.txt"), 0u);
    EXPECT_EQ(out.Finish(), 0u);
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_TRUE(fs::exists(dir + "/chosen/a-moved/f.txt"));
}
