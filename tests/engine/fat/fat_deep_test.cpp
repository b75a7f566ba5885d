// Real volumes with folders nested 300 deep, a deleted file on every level,
// and deleted files whose start cluster was cleared to 0 or 1 (the fat_deep
// recipe): every level is listed and restores, below all its folders.
#include <algorithm>

#include "fat_test_support.h"

namespace {

constexpr int kLevels = 300;

std::string Img(const std::string& name) { return FixturePath("fat_deep/" + name); }

// "D/D/.../Level NNN.txt" of level n (1 to 300).
std::string LevelPath(int n)
{
    std::string path;
    for (int i = 0; i < n; ++i)
        path += "D/";
    char name[32];
    std::snprintf(name, sizeof name, "Level %03d.txt", n);
    return path + name;
}

std::string LevelText(int n)
{
    char text[32];
    std::snprintf(text, sizeof text, "level %03d\n", n);
    return text;
}

template <class Drive>
void CheckDeepVolume(const std::string& image)
{
    SCOPED_TRACE(image);
    ImageScan<Drive> scan(Img(image));
    ASSERT_EQ(scan.code, 0u);
    Drive& drive = scan.drive;

    std::vector<std::string> expected = {"_ERO.TXT", "_NE.TXT"};
    for (int n = 1; n <= kLevels; ++n)
        expected.push_back(LevelPath(n));
    std::vector<std::string> files;
    ListFiles(drive.m_pRootFolder, "", files);
    EXPECT_EQ(files, expected);

    std::vector<BYTE> data;
    for (int n = 1; n <= kLevels; ++n) {
        SCOPED_TRACE(n);
        auto* entry = scan.File(LevelPath(n));
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(drive.GetFileData(entry, data), 0u);
        EXPECT_EQ(std::string(data.begin(), data.end()), LevelText(n));
    }

    // Restored with its path: below all 300 folders.
    auto* deepest = scan.File(LevelPath(kLevels));
    ASSERT_NE(deepest, nullptr);
    const RestoreTarget target = TargetWithPath(ScratchDir("fat-deep-volume"), deepest);
    ASSERT_EQ(target.subfolders.size(), std::size_t(kLevels));
    ASSERT_EQ(drive.RestoreFile(deepest, target), 0u);
    const std::vector<std::uint8_t> restored = ReadFileBytes(target.folder + "/" + LevelPath(kLevels));
    EXPECT_EQ(std::string(restored.begin(), restored.end()), LevelText(kLevels));

    // Start cluster 0 or 1: listed with their sizes, but nothing to read.
    for (auto [name, size] : {std::pair{"_ERO.TXT", 1000u}, std::pair{"_NE.TXT", 3000u}}) {
        SCOPED_TRACE(name);
        auto* entry = scan.File(name);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->GetSize(), size);
        ExpectUnreadable(drive, entry, "fat-deep-cleared");
    }
}

// Every file the scan of `image` lists, by path.
template <class Drive>
std::vector<std::string> ScannedFiles(const std::string& image)
{
    ImageScan<Drive> scan(image);
    std::vector<std::string> files;
    ListFiles(scan.drive.m_pRootFolder, "", files);
    return files;
}

}  // namespace

TEST(FATDeep, EveryLevelIsListedAndRestores)
{
    REQUIRE_FIXTURE("fat_deep");
    CheckDeepVolume<CFAT16Drive>("deep16.img");
    CheckDeepVolume<CFAT32Drive>("deep32.img");
}

// Every deleted file that fls lists we list too. fls itself stops at 128
// levels and leaves out the file whose start cluster is 0.
TEST(FATDeep, FindsWhatSleuthKitFinds)
{
    REQUIRE_FIXTURE("fat_deep");
    REQUIRE_TOOL("fls");
    for (auto [image, filesOf] :
         {std::pair{"deep16.img", &ScannedFiles<CFAT16Drive>}, std::pair{"deep32.img", &ScannedFiles<CFAT32Drive>}}) {
        SCOPED_TRACE(image);
        const std::vector<std::string> ours = filesOf(Img(image));
        int listed = 0;
        for (const auto& deleted : ListDeleted(Img(image))) {
            const std::string& path = deleted.second.path;
            EXPECT_NE(std::find(ours.begin(), ours.end(), path), ours.end()) << path;
            ++listed;
        }
        EXPECT_GE(listed, 100);
    }
}
