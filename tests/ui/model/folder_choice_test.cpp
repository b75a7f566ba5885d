// The folder dialog's logic: typed paths, the start folder and the last
// folder kept in the settings store beside the settings record.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/fixtures.h"
#include "ui/model/folder_choice.h"

namespace fs = std::filesystem;

TEST(FolderChoice, TypedPathsNameTheseFolders)
{
    struct Case {
        const char* typed;
        const char* folder;
    };
    const Case cases[] = {
        {"/mnt/backup", "/mnt/backup"},
        {"/mnt/backup/\r\n", "/mnt/backup"},           // pasted with a line end
        {"/mnt//backup/./x/../", "/mnt/backup"},
        {"", "/shown/here"},                            // nothing typed: the tree's folder
        {" \t", "/shown/here"},
        {"sub/dir", "/shown/here/sub/dir"},             // relative to the shown folder
        {"../other", "/shown/other"},
        {"~", "/home/user"},
        {"~/Restored", "/home/user/Restored"},
        {"~user", "/shown/here/~user"},                 // only "~" and "~/" mean home
        {"/", "/"},
        {"/ends with a blank /", "/ends with a blank "},  // a name's own blanks stay
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolveTypedFolder(c.typed, "/shown/here", "/home/user"), c.folder) << "typed '" << c.typed << "'";
    EXPECT_EQ(ResolveTypedFolder("rel", "", "/home/user"), "/home/user/rel") << "nothing shown: below home";
}

TEST(FolderChoice, StartsAtTheNearestFolderThatStillExists)
{
    const std::string dir = ScratchDir("folder_choice_start");
    fs::create_directories(dir + "/kept");
    EXPECT_EQ(StartFolderFrom(dir + "/kept", "/home/user"), dir + "/kept");
    EXPECT_EQ(StartFolderFrom(dir + "/kept/", "/home/user"), dir + "/kept");
    EXPECT_EQ(StartFolderFrom(dir + "/kept/gone/deeper", "/home/user"), dir + "/kept");
    EXPECT_EQ(StartFolderFrom("", "/home/user"), "/home/user");
    EXPECT_EQ(StartFolderFrom("relative/path", "/home/user"), "/home/user");
}

// The folder goes under its own key, byte for byte (a name need not be
// UTF-8), survives a new store on the same file, and leaves the settings
// record's key as it was.
TEST(FolderChoice, LastFolderIsKeptInTheStoreUnderItsOwnKey)
{
    const std::string dir = ScratchDir("folder_choice_store");
    const std::string file = dir + "/registry";
    SettingsLocation where;
    where.registryKey = L"Maker";
    where.profileName = L"Fennoway";
    where.versionNoBuild = L"1.2.1";
    const std::wstring key = FolderBrowseKey(where);
    EXPECT_EQ(key, L"Software\\Maker\\Fennoway\\1.2.1\\FolderBrowse");
    const std::wstring recordKey = BuildSettingsRegistryPath(where.registryKey, where.profileName, where.versionNoBuild);
    const std::string folder = "/media/disk/Wiederhergestellt \xE4";  // Latin-1 byte, not UTF-8
    {
        SettingsStore store(file);
        EXPECT_EQ(LoadLastFolder(store, key), "");
        ASSERT_TRUE(RegistryArchiveStore(store, recordKey, std::vector<std::uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));
        ASSERT_TRUE(SaveLastFolder(store, key, folder));
    }
    SettingsStore again(file);
    EXPECT_EQ(LoadLastFolder(again, key), folder);
    std::vector<std::uint8_t> record;
    ASSERT_TRUE(RegistryArchiveLoad(again, recordKey, record));
    EXPECT_EQ(record, (std::vector<std::uint8_t>{1, 0, 0, 0, 0, 0, 0, 0})) << "the record is untouched";

    again.SetValue(key, kLastFolderValue, SettingValue::Text(L"/wrong/type"));
    EXPECT_EQ(LoadLastFolder(again, key), "") << "a value of another type is not taken";
}
