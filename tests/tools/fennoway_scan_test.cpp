// fennoway-scan end to end: the program scans, searches and restores the
// fixture volumes with the results the readers' own tests expect.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/utilities.h"
#include "platform/text.h"
#include "support/fixtures.h"
#include "support/ntfs_fixture_contents.h"
#include "support/ntfs_mount.h"
#include "tools/scan_output.h"

namespace fs = std::filesystem;

namespace {

struct ScanRun {
    std::string out;
    int status = -1;
};

ScanRun Scan(const std::string& args)
{
    ScanRun run;
    std::string command = std::string(FENNOWAY_SCAN_PATH) + " " + args + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.out.append(buffer, n);
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

struct Line {
    char kind;
    std::string size, date, path;
};

// The entry lines (D, F, R) of the output, and its last line.
std::vector<Line> Lines(const std::string& out, char kind)
{
    std::vector<Line> lines;
    std::istringstream in(out);
    std::string text;
    while (std::getline(in, text)) {
        if (text.size() < 2 || text[0] != kind || text[1] != '\t')
            continue;
        Line line{kind, "", "", ""};
        std::vector<std::string> fields;
        std::size_t start = 2, tab;
        while ((tab = text.find('\t', start)) != std::string::npos) {
            fields.push_back(text.substr(start, tab - start));
            start = tab + 1;
        }
        fields.push_back(text.substr(start));
        if (kind == 'D') {
            line.path = fields.at(0);
        } else {
            line.size = fields.at(0);
            line.date = fields.at(1);
            line.path = fields.at(2);
        }
        lines.push_back(line);
    }
    return lines;
}

std::string LastLine(const std::string& out)
{
    std::string trimmed = out.substr(0, out.find_last_not_of('\n') + 1);
    return trimmed.substr(trimmed.rfind('\n') + 1);
}

std::map<std::string, Line> ByPath(const std::vector<Line>& lines)
{
    std::map<std::string, Line> out;
    for (const Line& line : lines)
        out[line.path] = line;
    return out;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::uint64_t ReadNumberFile(const std::string& path)
{
    return std::stoull(ReadFile(path));
}

// The report as the main window shows it, with every file restored.
std::string AllRestored(std::size_t files)
{
    std::string n = std::to_string(files);
    return "Files processed: " + n + "\r\nSucceeded: " + n + "\r\nNot restored: 0\r\n\r\nAll files have been restored";
}

struct FatVolume {
    const char* expect;
    const char* args;  // image and extent
};

struct ExpectLine {
    std::string kind, path, original;
};

std::vector<ExpectLine> ReadExpect(const std::string& path)
{
    std::vector<ExpectLine> out;
    std::ifstream in(path);
    std::string text;
    while (std::getline(in, text)) {
        std::size_t a = text.find('\t'), b = text.find('\t', a + 1);
        out.push_back({text.substr(0, a), text.substr(a + 1, b - a - 1), text.substr(b + 1)});
    }
    return out;
}

}  // namespace

TEST(FennowayScan, FatVolumesScanAndRestoreAsTheReaderFindsThem)
{
    REQUIRE_FIXTURE("fat_volumes");
    const std::string dir = FixturePath("fat_volumes/");
    const std::string disk = Quote(dir + "disk.img");
    const std::vector<std::pair<std::string, std::string>> volumes = {
        {"fat16", Quote(dir + "fat16.img")},
        {"fat32", Quote(dir + "fat32.img") + " --fs FAT32"},
        {"fat16-4k", Quote(dir + "fat16-4k.img")},
        {"fat32-4k", Quote(dir + "fat32-4k.img")},
        {"disk-p1", disk + " --offset " + std::to_string(ReadNumberFile(dir + "disk.p1offset")) + " --length " +
                        std::to_string(16384 * 512)},
        {"disk-p2", disk + " --offset " + std::to_string(ReadNumberFile(dir + "disk.p2offset"))},
    };
    for (const auto& [name, args] : volumes) {
        SCOPED_TRACE(name);
        std::string out = ScratchDir("scan_fat_" + name);
        ScanRun run = Scan(args + " --restore " + Quote(out) + " --paths");
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(LastLine(run.out), "code 0");
        std::vector<Line> files = Lines(run.out, 'F');
        std::map<std::string, Line> found = ByPath(files);
        std::size_t empty = 0;
        for (const ExpectLine& e : ReadExpect(dir + name + ".expect")) {
            SCOPED_TRACE(e.path);
            if (e.kind == "absent") {
                EXPECT_FALSE(found.count(e.path));
                continue;
            }
            ASSERT_TRUE(found.count(e.path));
            if (e.kind == "empty") {
                // An empty file has no cluster to read: the reader refuses it.
                EXPECT_EQ(found[e.path].size, "0");
                EXPECT_FALSE(fs::exists(out + "/" + e.path));
                EXPECT_NE(run.out.find(e.path.substr(e.path.rfind('/') + 1) +
                                       " NOT RESTORED: The data on the volume is not valid.\r\n"),
                          std::string::npos);
                ++empty;
                continue;
            }
            std::string original = ReadFile(dir + "orig/" + e.original);
            EXPECT_EQ(found[e.path].size, std::to_string(original.size()));
            EXPECT_EQ(found[e.path].date, "2021-03-04  05:06");
            EXPECT_EQ(ReadFile(out + "/" + e.path), original);
        }
        // Every found folder is listed before the files in it.
        std::vector<Line> folders = Lines(run.out, 'D');
        for (const Line& file : files) {
            std::size_t slash = file.path.rfind('/');
            if (slash != std::string::npos) {
                EXPECT_TRUE(std::any_of(folders.begin(), folders.end(),
                                        [&](const Line& d) { return d.path == file.path.substr(0, slash); }));
            }
        }
        if (empty == 0)
            EXPECT_NE(run.out.find(AllRestored(files.size())), std::string::npos);
        else
            EXPECT_NE(run.out.find("Files processed: " + std::to_string(files.size()) + "\r\nSucceeded: " +
                                   std::to_string(files.size() - empty) + "\r\nNot restored: " +
                                   std::to_string(empty) + "\r\n\r\n"),
                      std::string::npos);
    }
}

TEST(FennowayScan, NtfsVolumesScanAndRestoreAsTheReaderFindsThem)
{
    REQUIRE_FIXTURE("ntfs_volumes");
    const std::string dir = FixturePath("ntfs_volumes/");
    const std::map<std::string, std::string>& deleted = NtfsFixtureDeletedFiles();
    for (const char* name : {"vol_s512_c4096", "vol_s512_c512", "vol_s512_c16384", "vol_s4096_c4096"}) {
        SCOPED_TRACE(name);
        std::map<std::string, std::string> records;  // volume path -> record
        std::ifstream list(dir + name + ".ls-i.txt");
        std::string record, path;
        while (list >> record && std::getline(list >> std::ws, path))
            records[path] = record;
        std::string out = ScratchDir(std::string("scan_ntfs_") + name);
        ScanRun run = Scan(Quote(dir + name + ".img") + " --restore " + Quote(out) + " --paths");
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(LastLine(run.out), "code 0");
        std::map<std::string, Line> found = ByPath(Lines(run.out, 'F'));
        EXPECT_EQ(found.size(), deleted.size());
        for (const auto& [volumePath, treePath] : deleted) {
            SCOPED_TRACE(treePath);
            ASSERT_TRUE(found.count(treePath));
            std::string original = ReadFile(dir + name + ".ls-i.txt.content/" + records.at(volumePath));
            EXPECT_EQ(found[treePath].size, std::to_string(original.size()));
            if (volumePath != "sparse.bin") {
                EXPECT_EQ(ReadFile(out + "/" + treePath), original);
            }
        }
        // The sparse file's clusters cannot be located: the report says so.
        EXPECT_FALSE(fs::exists(out + "/sparse.bin"));
        EXPECT_NE(run.out.find("Files processed: 15\r\nSucceeded: 14\r\nNot restored: 1\r\n\r\nsparse.bin NOT "
                               "RESTORED: The file's data could not be located on the volume.\r\n"),
                  std::string::npos)
            << run.out;
    }

    // The volume inside an MBR partition.
    std::string out = ScratchDir("scan_ntfs_mbr");
    ScanRun run = Scan(Quote(dir + "mbr_disk.img") + " --offset " + std::to_string(2048 * 512) + " --restore " +
                   Quote(out) + " --paths");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(LastLine(run.out), "code 0");
    std::map<std::string, Line> found = ByPath(Lines(run.out, 'F'));
    EXPECT_EQ(found.size(), 2u);
    EXPECT_TRUE(found.count("pdir/p.txt"));
    EXPECT_TRUE(found.count("in_partition.bin"));
    EXPECT_TRUE(fs::exists(out + "/pdir/p.txt"));
    EXPECT_NE(run.out.find(AllRestored(2)), std::string::npos);
}

TEST(FennowayScan, FindListsTheMatchingFilesAndRestoresOnlyThem)
{
    REQUIRE_FIXTURE("fat_volumes");
    REQUIRE_FIXTURE("ntfs_volumes");
    for (const std::string& image : {FixturePath("fat_volumes/fat16.img"), FixturePath("ntfs_volumes/vol_s512_c4096.img")}) {
        SCOPED_TRACE(image);
        ScanRun all = Scan(Quote(image));
        std::vector<Line> expected;
        for (Line line : Lines(all.out, 'F')) {
            std::string base = line.path.substr(line.path.rfind('/') + 1);
            if (MatchWildcard(WideFromUtf8(base).c_str(), L"*.txt")) {
                line.kind = 'R';
                expected.push_back(line);
            }
        }
        ASSERT_GE(expected.size(), 3u);
        std::string out = ScratchDir("scan_find");
        ScanRun run = Scan(Quote(image) + " --find '*.txt' --restore " + Quote(out) + " --paths");
        ASSERT_EQ(run.status, 0);
        std::vector<Line> results = Lines(run.out, 'R');
        ASSERT_EQ(results.size(), expected.size());
        std::size_t withData = 0;
        for (std::size_t i = 0; i < results.size(); ++i) {
            EXPECT_EQ(results[i].path, expected[i].path);
            EXPECT_EQ(results[i].size, expected[i].size);
            EXPECT_EQ(results[i].date, expected[i].date);
            if (results[i].size != "0") {  // FAT refuses empty files
                EXPECT_TRUE(fs::exists(out + "/" + results[i].path)) << results[i].path;
                ++withData;
            }
        }
        std::size_t restored = 0;
        for (const auto& entry : fs::recursive_directory_iterator(out))
            restored += entry.is_regular_file();
        EXPECT_GE(restored, withData);
        EXPECT_LE(restored, expected.size());
        EXPECT_NE(run.out.find("Files processed: " + std::to_string(expected.size()) + "\r\nSucceeded: " +
                               std::to_string(restored) + "\r\n"),
                  std::string::npos);
    }
}

TEST(FennowayScan, UnsupportedFileSystemsEndWithWrongDisk)
{
    REQUIRE_TOOL("mkfs.fat");
    std::string dir = ScratchDir("scan_fat12");
    std::string image = dir + "/fat12.img";
    ASSERT_EQ(std::system(("PATH=$PATH:/usr/sbin:/sbin mkfs.fat -C -F 12 " + Quote(image) + " 1440 >/dev/null").c_str()),
              0);
    // FAT12 is probed as such and not handed to the FAT16 reader; a name
    // given in the wrong case is not "FAT32".
    for (const std::string& args : {Quote(image), Quote(image) + " --fs fat32"}) {
        ScanRun run = Scan(args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "code 34\n");
    }
}

TEST(FennowayScan, UsageAndIoErrorsExitWithTwo)
{
    REQUIRE_FIXTURE("fat_volumes");
    const std::string image = Quote(FixturePath("fat_volumes/fat16.img"));
    for (const std::string& args :
         {std::string(""), std::string("/nonexistent/image.img"), image + " --offset 999999999999",
          image + " --length 999999999999", image + " --offset x", image + " --paths", image + " --find",
          image + " --bogus", image + " " + image}) {
        ScanRun run = Scan(args);
        EXPECT_EQ(run.status, 2) << args;
        EXPECT_EQ(run.out, "") << args;
    }
}

TEST(FennowayScanOutput, EscapesWhatWouldBreakALineOrAPath)
{
    struct Case {
        std::wstring name;
        std::string written;
    };
    const Case cases[] = {
        {L"plain name.txt", "plain name.txt"},
        {L"a/b", "a\\x2Fb"},
        {L"a\\b", "a\\x5Cb"},
        {L"tab\there", "tab\\x09here"},
        {L"line\nbreak\r", "line\\x0Abreak\\x0D"},
        {std::wstring(L"nul") + L'\0' + L"\x7f\x85", "nul\\x00\\x7F\\x85"},
        {L"Grüße 日本", "Grüße 日本"},
        {std::wstring(1, static_cast<wchar_t>(0xD800)) + L"x", "\\u{D800}x"},
        {std::wstring(1, static_cast<wchar_t>(0x1F600)), "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EscapeComponent(c.name), c.written) << c.written;
    EXPECT_EQ(JoinComponents({L"A", L"b/c", L"d"}), "A/b\\x2Fc/d");
}

TEST(FennowayScan, RefusesToRestoreOntoTheScannedVolume)
{
    // The scanned image mounted read-write through ntfs-3g: a restore there
    // would overwrite the deleted data as it goes.
    const std::string dir = ScratchDir("scan_restore_onto_image");
    NtfsMount mount(dir + "/vol.img", dir + "/mnt");
    if (!mount.Ok())
        GTEST_SKIP() << mount.Reason();
    ScanRun run = Scan(Quote(dir + "/vol.img") + " --restore " + Quote(dir + "/mnt/out") + " --paths");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "") << "refused before the scan";
    EXPECT_FALSE(std::filesystem::exists(dir + "/mnt/out"));
    std::string err;
    if (FILE* pipe = popen((std::string(FENNOWAY_SCAN_PATH) + " " + Quote(dir + "/vol.img") + " --restore " +
                            Quote(dir + "/mnt/out") + " 2>&1 >/dev/null")
                               .c_str(),
                           "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe))
            err += buffer;
        pclose(pipe);
    }
    EXPECT_NE(err.find("lies on the volume being scanned"), std::string::npos) << err;
}
