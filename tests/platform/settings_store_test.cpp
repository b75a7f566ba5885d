/*
 * Tests SettingsStore, a tree of backslash-separated, case-sensitive keys that hold typed values,
 * either in memory or in a file that is loaded on construction. The tests check how keys are
 * created and deleted, and that a file round trip keeps awkward text and every value type. A
 * damaged file loads as an empty store, and the next change overwrites it. They also check how the
 * default path is chosen, and that WriteFileAtomically replaces whole files and leaves no
 * temporary file behind.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "platform/settings_store.h"
#include "support/fixtures.h"

namespace {

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(SettingsStore, KeysAndTypedValues)
{
    SettingsStore store;
    EXPECT_FALSE(store.SetValue(L"A\\B", L"x", SettingValue::Dword(1))) << "the key must exist";
    ASSERT_TRUE(store.CreateKey(L"A\\B"));
    // Creating a key also creates its parent keys.
    EXPECT_TRUE(store.KeyExists(L"A"));
    EXPECT_FALSE(store.KeyExists(L"a\\b"));
    ASSERT_TRUE(store.CreateKey(L"A\\BC"));
    ASSERT_TRUE(store.CreateKey(L"A\\B\\C"));
    EXPECT_TRUE(store.SetValue(L"A\\B", L"n", SettingValue::Dword(0xFFFFFFFF)));
    // Setting an existing name replaces its value, even with a value of another type.
    EXPECT_TRUE(store.SetValue(L"A\\B", L"n", SettingValue::Text(L"replaced")));
    EXPECT_EQ(store.GetValue(L"A\\B", L"n"), SettingValue::Text(L"replaced"));
    // GetValue's result tests false both for a missing name and for a missing key.
    EXPECT_FALSE(store.GetValue(L"A\\B", L"missing"));
    EXPECT_FALSE(store.GetValue(L"Z", L"n"));

    // DeleteKeyTree removes the key and every key below it, matching whole path parts only, and
    // returns false once there is nothing to delete.
    EXPECT_TRUE(store.DeleteKeyTree(L"A\\B"));
    EXPECT_FALSE(store.KeyExists(L"A\\B"));
    EXPECT_FALSE(store.KeyExists(L"A\\B\\C"));
    EXPECT_TRUE(store.KeyExists(L"A\\BC")) << "a sibling sharing the name's start stays";
    EXPECT_FALSE(store.DeleteKeyTree(L"A\\B"));
}

TEST(SettingsStore, FileRoundTripKeepsEveryText)
{
    std::string dir = ScratchDir("settings_store");
    const std::string path = dir + "/sub/registry";
    // The name and text mix quotes, backslashes, control characters, non-ASCII and astral
    // characters and a lone high surrogate, and all of these must come back unchanged from the
    // file.
    const std::wstring odd = L"quote \" backslash \\ line\nbreak tab\t \u00e9\u4e2d \U0001F600 lone \xD800 end";
    {
        // The inner scope destroys this store before the file is read back into a second store.
        SettingsStore store(path);
        ASSERT_TRUE(store.CreateKey(L"Software\\Q \"x\"\\V"));
        ASSERT_TRUE(store.SetValue(L"Software\\Q \"x\"\\V", odd, SettingValue::Text(odd)));
        ASSERT_TRUE(store.SetValue(L"Software\\Q \"x\"\\V", L"n", SettingValue::Dword(0x8000000F)));
        ASSERT_TRUE(store.SetValue(L"Software\\Q \"x\"\\V", L"b", SettingValue::Binary({0, 0xFF, 0x10})));
        // An empty binary value must come back as a value, not as a missing one.
        ASSERT_TRUE(store.SetValue(L"Software\\Q \"x\"\\V", L"e", SettingValue::Binary({})));
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir + "/sub"), {}), 1) << "no temporary file stays";
    SettingsStore back(path);
    EXPECT_EQ(back.GetValue(L"Software\\Q \"x\"\\V", odd), SettingValue::Text(odd));
    EXPECT_EQ(back.GetValue(L"Software\\Q \"x\"\\V", L"n"), SettingValue::Dword(0x8000000F));
    EXPECT_EQ(back.GetValue(L"Software\\Q \"x\"\\V", L"b"), SettingValue::Binary({0, 0xFF, 0x10}));
    EXPECT_EQ(back.GetValue(L"Software\\Q \"x\"\\V", L"e"), SettingValue::Binary({}));
    EXPECT_TRUE(back.KeyExists(L"Software"));
    // Serialize must give exactly the text that the file holds.
    EXPECT_EQ(back.Serialize(), ReadText(path));
}

TEST(SettingsStore, DamagedFileStartsEmpty)
{
    // Each text breaks one rule: a value before any key, a dword of one digit, a hex value of one
    // digit, an unclosed string, an unknown escape, an unknown type, an unclosed key, or an empty
    // key name.
    const char* damaged[] = {
        "\"orphan\"=dword:00000001\n",
        "[\"K\"]\n\"n\"=dword:1\n",
        "[\"K\"]\n\"n\"=hex:0\n",
        "[\"K\"]\n\"n\"=sz:\"open\n",
        "[\"K\"]\n\"n\"=sz:\"\\q\"\n",
        "[\"K\"]\n\"n\"=word:00000001\n",
        "[\"K\"\n",
        "[\"\"]\n",
    };
    std::string dir = ScratchDir("settings_store_damaged");
    for (const char* text : damaged) {
        {
            std::ofstream out(dir + "/registry", std::ios::trunc);
            // A valid key follows each damaged line, so the test shows that one bad line discards
            // the whole file, not just that line.
            out << text << "[\"Good\"]\n\"v\"=dword:00000002\n";
        }
        SettingsStore store(dir + "/registry");
        EXPECT_FALSE(store.KeyExists(L"Good")) << text;
        // The next change replaces the damaged file.
        ASSERT_TRUE(store.CreateKey(L"New"));
        EXPECT_TRUE(SettingsStore(dir + "/registry").KeyExists(L"New"));
    }
}

TEST(SettingsStore, DefaultPathFollowsXdgConfigHome)
{
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    std::string keep = saved ? saved : "";
    ::setenv("XDG_CONFIG_HOME", "/cfg/home", 1);
    // An absolute XDG_CONFIG_HOME is used as the base, with fennoway/registry appended.
    EXPECT_EQ(SettingsStore::DefaultPath(), "/cfg/home/fennoway/registry");
    ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
    ::setenv("HOME", std::getenv("HOME") ? std::getenv("HOME") : "/root", 1);
    EXPECT_EQ(SettingsStore::DefaultPath(), std::string(std::getenv("HOME")) + "/.config/fennoway/registry");
    if (saved)
        ::setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

TEST(SettingsStore, AtomicWriteReplacesWholeFilesOnly)
{
    std::string dir = ScratchDir("atomic_write");
    // The result is zero on success and nonzero when the folder is missing; at the end only the
    // target file is left in the folder.
    EXPECT_EQ(WriteFileAtomically(dir + "/f", {1, 2, 3}), 0);
    EXPECT_EQ(ReadText(dir + "/f"), std::string("\x01\x02\x03"));
    EXPECT_EQ(WriteFileAtomically(dir + "/f", {}), 0);
    EXPECT_EQ(ReadText(dir + "/f"), "");
    EXPECT_NE(WriteFileAtomically(dir + "/no/such/f", {1}), 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}
