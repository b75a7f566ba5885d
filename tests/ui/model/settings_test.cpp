/*
 * Tests where settings are kept and how the two-flag settings record is stored.
 * DetectSettingsLocation chooses portable or installed mode from what lies beside the program.
 * Portable mode writes the record as eight raw bytes to a file. Installed mode writes it through a
 * SettingsStore as an archive of lines and blocks under a key for each version. The helpers build
 * a SettingsLocation for each mode, so the same SaveSettings and LoadSettings calls serve both.
 * The tests check exact bytes and values, then damage the stored form and check which fields keep
 * their defaults.
 */
#include <filesystem>
#include <functional>
#include <fstream>
#include <gtest/gtest.h>

#include "support/fixtures.h"
#include "ui/model/settings_location.h"
#include "ui/model/settings_record.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Truncates first, so a shorter damaged file fully replaces a longer one; an empty vector leaves
// an empty file.
void WriteBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Reads raw bytes with no newline translation, so comparisons see exactly what SaveSettings wrote;
// a file that cannot be opened gives an empty vector.
Bytes ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Only the file path is set here; Installed below is the variant that sets installed and hands
// over a store.
SettingsLocation Portable(const std::string& path)
{
    SettingsLocation where;
    where.iniPath = path;
    return where;
}

// The store is held by pointer, so it must outlive the returned location. The default version
// matches kKey, and another version selects a different key.
SettingsLocation Installed(SettingsStore& store, const std::wstring& version = L"1.2.1")
{
    SettingsLocation where;
    where.installed = true;
    where.registryKey = L"Quorbel";
    where.profileName = L"Fennoway";
    where.versionNoBuild = version;
    where.store = &store;
    return where;
}

// The key that Installed's fields produce: Software, the registry key, the profile name and the
// version, joined by backslashes.
const std::wstring kKey = L"Software\\Quorbel\\Fennoway\\1.2.1";

}  // namespace

TEST(SettingsLocation, UninstallerBesideTheProgramSelectsInstalledMode)
{
    std::string dir = ScratchDir("settings_location");
    // With no uninstaller beside the program path, portable mode is chosen and the file is cfg.ini
    // in the program's folder, so dir/fennoway gives dir/cfg.ini.
    DetectSettingsLocation(dir + "/fennoway");
    EXPECT_FALSE(g_bInstalled);
    EXPECT_EQ(g_szIniPath, dir + "/cfg.ini");

    // An empty file with the uninstaller's name is enough to select installed mode, which also
    // empties the ini path.
    WriteBytes(dir + "/Fennoway_Uninstall.exe", {});
    DetectSettingsLocation(dir + "/fennoway");
    EXPECT_TRUE(g_bInstalled);
    EXPECT_EQ(g_szIniPath, "");

    std::filesystem::remove(dir + "/Fennoway_Uninstall.exe");
    std::filesystem::create_directory(dir + "/Fennoway_Uninstall.exe");  // a folder counts too
    DetectSettingsLocation(dir + "/fennoway");
    EXPECT_TRUE(g_bInstalled);

    // Detection writes the globals g_bInstalled and g_szIniPath, so they are reset for later tests
    // that read them.
    EXPECT_FALSE(GetProgramPath().empty());
    g_bInstalled = FALSE;
    g_szIniPath.clear();
}

TEST(PortableSettings, ExactBytesAndDamagedFiles)
{
    std::string dir = ScratchDir("portable_settings");
    const std::string ini = dir + "/cfg.ini";

    SettingsRecord record;
    LoadSettings(record, Portable(ini));  // no file: defaults
    EXPECT_EQ(record.m_bRestorePaths, TRUE);
    EXPECT_EQ(record.m_bUpdateReported, FALSE);

    // The file holds two four-byte little-endian values, restore paths first and update reported
    // second, so the defaults write 1 and then 0.
    SaveSettings(record, Portable(ini));
    EXPECT_EQ(ReadBytes(ini), (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
    record.m_bRestorePaths = FALSE;
    record.m_bUpdateReported = TRUE;
    SaveSettings(record, Portable(ini));
    EXPECT_EQ(ReadBytes(ini), (Bytes{0, 0, 0, 0, 1, 0, 0, 0}));
    // Counting the folder's entries checks that saving leaves only cfg.ini behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "no temporary file stays";

    // Each case writes a file as it might be found on disk, loads it, saves again and compares the
    // bytes. The written file is always exactly eight bytes, each value 0 or 1; for example 5 and
    // 0x80000000 both become 1.
    struct Case {
        Bytes file;
        BOOL restore, update;
        Bytes written;
    } cases[] = {
        {{0, 0, 0, 0, 1, 0, 0, 0, 9, 9, 9, 9}, FALSE, TRUE, {0, 0, 0, 0, 1, 0, 0, 0}},  // bytes after 8 ignored
        {{0, 0, 0, 0}, FALSE, FALSE, {0, 0, 0, 0, 0, 0, 0, 0}},                         // short: the rest default
        {{0, 0, 0, 0, 1, 0}, FALSE, FALSE, {0, 0, 0, 0, 0, 0, 0, 0}},                   // a partial value is not taken
        {{}, TRUE, FALSE, {1, 0, 0, 0, 0, 0, 0, 0}},
        {{5, 0, 0, 0, 0, 0, 0, 0x80}, TRUE, TRUE, {1, 0, 0, 0, 1, 0, 0, 0}},            // any nonzero value is set
    };
    for (const Case& c : cases) {
        WriteBytes(ini, c.file);
        SettingsRecord loaded;
        // Loading returns TRUE even for short or empty files. A four-byte value that is not wholly
        // present keeps its default; six bytes give restore 0, and the two extra bytes are not
        // used.
        EXPECT_EQ(LoadSettings(loaded, Portable(ini)), TRUE);
        EXPECT_EQ(loaded.m_bRestorePaths, c.restore);
        EXPECT_EQ(loaded.m_bUpdateReported, c.update);
        SaveSettings(loaded, Portable(ini));
        EXPECT_EQ(ReadBytes(ini), c.written);
    }
}

TEST(PortableSettings, FailedWriteChangesNothing)
{
    std::string dir = ScratchDir("portable_settings_fail");
    SettingsRecord record;
    // The result stays TRUE even when the folder is missing and nothing can be written.
    EXPECT_EQ(SaveSettings(record, Portable(dir + "/missing/cfg.ini")), TRUE);  // nothing written, nothing shown
    EXPECT_FALSE(std::filesystem::exists(dir + "/missing"));
    // A folder in the file's place: the write fails and leaves the folder as it was.
    const std::string ini = dir + "/cfg.ini";
    // A directory with content, named cfg.ini, makes both writing the file and opening it for
    // reading fail.
    std::filesystem::create_directories(ini + "/inside");
    SaveSettings(record, Portable(ini));
    EXPECT_TRUE(std::filesystem::is_directory(ini + "/inside"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "no temporary file stays";
    SettingsRecord loaded;
    loaded.m_bRestorePaths = FALSE;
    // The record starts with restore already FALSE, which shows that a failed open leaves fields
    // as they were instead of resetting them to defaults.
    EXPECT_EQ(LoadSettings(loaded, Portable(ini)), TRUE);
    EXPECT_EQ(loaded.m_bRestorePaths, FALSE) << "a settings file that cannot be opened changes nothing";
}

TEST(InstalledSettings, ArchiveLayoutIsExact)
{
    SettingsStore store;
    SettingsRecord record;
    // A default record becomes eight bytes in one line of one block, beside seven descriptive
    // values under the version key.
    EXPECT_EQ(SaveSettings(record, Installed(store)), TRUE);

    const auto* values = store.GetValues(kKey);
    ASSERT_NE(values, nullptr);
    // The data size 8 is the record's byte count; line size 16 and block size 128 match the layout
    // checked in LinesAndBlocksOfLongerData.
    const SettingsStore::Values expected = {
        {L"data_size", SettingValue::Dword(8)},
        {L"data_integrity", SettingValue::Text(L"00 00 00 10 00 00 00 00 00 00 00 00 00 00 00 00")},
        {L"data_generator", SettingValue::Text(L"Prof-UIS registry archiver rev. 0")},
        {L"library_version", SettingValue::Text(L"Prof-UIS v. 2.9.3.0")},
        {L"data_line_size", SettingValue::Dword(16)},
        {L"data_block_size", SettingValue::Dword(128)},
        {L"data_fmt_rev", SettingValue::Dword(0)},
    };
    EXPECT_EQ(*values, expected);
    // Block and line names carry eight-digit hex indices.
    const auto* block = store.GetValues(kKey + L"\\block_0x00000000");
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(*block, (SettingsStore::Values{{L"data_0x00000000", SettingValue::Binary({1, 0, 0, 0, 0, 0, 0, 0})}}));

    record.m_bRestorePaths = FALSE;
    record.m_bUpdateReported = TRUE;
    SaveSettings(record, Installed(store));
    SettingsRecord loaded;
    EXPECT_EQ(LoadSettings(loaded, Installed(store)), TRUE);
    EXPECT_EQ(loaded.m_bRestorePaths, FALSE);
    EXPECT_EQ(loaded.m_bUpdateReported, TRUE);
}

TEST(InstalledSettings, LinesAndBlocksOfLongerData)
{
    SettingsStore store;
    Bytes data(16 * 130 + 5);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_TRUE(RegistryArchiveStore(store, L"K", data));
    EXPECT_EQ(store.GetValue(L"K\\block_0x00000000", L"data_0x0000007F")->bytes.size(), 16u);
    EXPECT_FALSE(store.GetValue(L"K\\block_0x00000000", L"data_0x00000080"));
    EXPECT_EQ(store.GetValue(L"K\\block_0x00000001", L"data_0x00000080")->bytes.size(), 16u);
    EXPECT_EQ(store.GetValue(L"K\\block_0x00000001", L"data_0x00000082")->bytes,
              Bytes(data.end() - 5, data.end()));
    Bytes back;
    ASSERT_TRUE(RegistryArchiveLoad(store, L"K", back));
    EXPECT_EQ(back, data);

    // Storing empty data removes the old block keys, and loading an empty archive succeeds with an
    // empty result.
    ASSERT_TRUE(RegistryArchiveStore(store, L"K", {}));  // rewriting deletes the old lines
    EXPECT_FALSE(store.KeyExists(L"K\\block_0x00000000"));
    EXPECT_TRUE(RegistryArchiveLoad(store, L"K", back));
    EXPECT_TRUE(back.empty());
}

TEST(InstalledSettings, DamagedOrShortDataKeepsTheDefaults)
{
    const std::wstring line = kKey + L"\\block_0x00000000";
    // Each case saves a record with both flags changed, damages one part, and expects the load
    // result and flags shown. With data size 4 and an 8-byte line, the load is refused. Size zero
    // loads but yields no bytes. A consistent four-byte archive sets restore to 0 while update
    // keeps its default.
    struct Case {
        const char* what;
        std::function<void(SettingsStore&)> damage;
        BOOL loaded, restore, update;
    } cases[] = {
        {"one byte changed", [&](SettingsStore& s) { s.SetValue(line, L"data_0x00000000", SettingValue::Binary({0, 0, 0, 0, 0, 0, 0, 1})); }, FALSE, TRUE, FALSE},
        {"integrity changed", [&](SettingsStore& s) { s.SetValue(kKey, L"data_integrity", SettingValue::Text(L"00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00")); }, FALSE, TRUE, FALSE},
        {"size as text", [&](SettingsStore& s) { s.SetValue(kKey, L"data_size", SettingValue::Text(L"8")); }, FALSE, TRUE, FALSE},
        {"line missing", [&](SettingsStore& s) { s.DeleteKeyTree(line); }, FALSE, TRUE, FALSE},
        {"line too long", [&](SettingsStore& s) { s.SetValue(kKey, L"data_size", SettingValue::Dword(4)); }, FALSE, TRUE, FALSE},
        {"line as text", [&](SettingsStore& s) { s.SetValue(line, L"data_0x00000000", SettingValue::Text(L"x")); }, FALSE, TRUE, FALSE},
        {"key missing", [&](SettingsStore& s) { s.DeleteKeyTree(kKey); }, FALSE, TRUE, FALSE},
        {"size zero", [&](SettingsStore& s) { s.SetValue(kKey, L"data_size", SettingValue::Dword(0)); }, TRUE, TRUE, FALSE},
        {"four bytes", [&](SettingsStore& s) { RegistryArchiveStore(s, kKey, Bytes{0, 0, 0, 0}); }, TRUE, FALSE, FALSE},
        {"size larger than the lines", [&](SettingsStore& s) { s.SetValue(kKey, L"data_size", SettingValue::Dword(0xFFFFFFFF)); }, FALSE, TRUE, FALSE},
    };
    for (const Case& c : cases) {
        SettingsStore store;
        SettingsRecord saved;
        saved.m_bRestorePaths = FALSE;
        saved.m_bUpdateReported = TRUE;
        ASSERT_EQ(SaveSettings(saved, Installed(store)), TRUE);
        c.damage(store);
        SettingsRecord loaded;
        EXPECT_EQ(LoadSettings(loaded, Installed(store)), c.loaded) << c.what;
        EXPECT_EQ(loaded.m_bRestorePaths, c.restore) << c.what;
        EXPECT_EQ(loaded.m_bUpdateReported, c.update) << c.what;
    }
}

TEST(InstalledSettings, KeyPerVersionWithoutBuild)
{
    // In the names passed in, each of ?, *, CR, tab and LF becomes an underscore, so 1\r\t\n gives
    // 1___.
    EXPECT_EQ(BuildSettingsRegistryPath(L"Quorbel", L"Fennoway", L"1.2.1"), kKey);
    EXPECT_EQ(BuildSettingsRegistryPath(L"Q?", L"F*", L"1\r\t\n"), L"Software\\Q_\\F_\\1___");

    SettingsStore store;
    SettingsRecord off;
    off.m_bRestorePaths = FALSE;
    SaveSettings(off, Installed(store, L"1.2.1"));
    SettingsRecord other;
    // Another version reads another key, finds nothing and returns FALSE, leaving the defaults.
    EXPECT_EQ(LoadSettings(other, Installed(store, L"1.3.0")), FALSE);
    EXPECT_EQ(other.m_bRestorePaths, TRUE);
    SettingsRecord same;
    EXPECT_EQ(LoadSettings(same, Installed(store, L"1.2.1")), TRUE);
    EXPECT_EQ(same.m_bRestorePaths, FALSE);
}

TEST(InstalledSettings, IntegrityTextIsTheHashOfEveryFourthByte)
{
    // The text is sixteen bytes as hex pairs separated by spaces; empty input gives all zeros.
    EXPECT_EQ(RegistryIntegrityText({}), L"00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    // Every fourth byte goes to the same accumulator; the eighth and ninth fold the top nibble back.
    Bytes bytes;
    for (std::uint8_t b : {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xFF})
        bytes.insert(bytes.end(), {b, 0, 0, 0});
    EXPECT_EQ(RegistryIntegrityText(bytes), L"03 45 67 5F 00 00 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(RegistryIntegrityText(Bytes{0, 0xAB, 0, 0, 0, 1}), L"00 00 00 00 00 00 0A B1 00 00 00 00 00 00 00 00");
}
