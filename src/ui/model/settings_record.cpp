/*
 * Converts the two-flag settings record to and from 8 bytes and keeps it either in a portable file
 * or in a settings-store key. LoadSettings and SaveSettings pick the place from SettingsLocation:
 * a non-empty iniPath wins, then an installed location with a store. In the store, the archive
 * writes the size, then 16-byte lines grouped 128 to a subkey, then a hash text of all the bytes.
 * Loading reads lines until the size is reached and accepts the data only when the recomputed hash
 * text matches the stored one.
 */
#include "ui/model/settings_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>
#include <fmt/xchar.h>

namespace {

constexpr std::size_t kLineSize = 16;
constexpr std::size_t kLinesPerBlock = 128;

// Four accumulators take the bytes in turn, so each byte's position modulo 4 matters. Feeding a
// buffer in pieces gives the same text as feeding it whole, which lets RegistryArchiveStore feed
// it line by line.
class IntegrityHash {
public:
    void Feed(std::span<const std::uint8_t> bytes)
    {
        for (std::uint8_t byte : bytes) {
            std::uint32_t& a = m_acc[m_count++ % 4];
            // Each step shifts in four bits and folds the top nibble back into the low bits before
            // clearing it. Example: a single byte 0x41 leaves the first accumulator at 0x41.
            std::uint32_t h = (a << 4) + byte;
            std::uint32_t g = h & 0xF0000000u;
            if (g != 0)
                h = h ^ (g >> 24) ^ g;
            a = h;
        }
    }
    std::wstring Text() const
    {
        std::wstring text;
        for (std::uint32_t a : m_acc) {
            if (!text.empty())
                text += L' ';
            text += fmt::format(L"{:02X} {:02X} {:02X} {:02X}", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
        }
        return text;
    }

private:
    std::uint32_t m_acc[4] = {0, 0, 0, 0};
    std::size_t m_count = 0;
};

std::wstring BlockKey(const std::wstring& key, std::size_t line)
{
    return fmt::format(L"{}\\block_0x{:08X}", key, line / kLinesPerBlock);
}

std::wstring LineName(std::size_t line) { return fmt::format(L"data_0x{:08X}", line); }

}  // namespace

std::vector<std::uint8_t> StoreSettingsRecord(const SettingsRecord& record)
{
    std::vector<std::uint8_t> bytes;
    for (BOOL value : {record.m_bRestorePaths, record.m_bUpdateReported}) {
        auto v = static_cast<std::uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    return bytes;
}

void LoadSettingsRecord(SettingsRecord& record, std::span<const std::uint8_t> bytes)
{
    BOOL* fields[] = {&record.m_bRestorePaths, &record.m_bUpdateReported};
    // A value is read only when all four of its bytes are present: 5 bytes set the first flag and
    // leave the second alone.
    for (std::size_t i = 0; i < 2 && bytes.size() >= 4 * (i + 1); ++i) {
        std::uint32_t v = 0;
        for (std::size_t b = 0; b < 4; ++b)
            v |= static_cast<std::uint32_t>(bytes[4 * i + b]) << (8 * b);
        *fields[i] = v != 0 ? TRUE : FALSE;
    }
}

std::wstring BuildSettingsRegistryPath(const std::wstring& registryKey, const std::wstring& profileName,
                                       const std::wstring& version)
{
    std::wstring path = L"Software\\" + registryKey + L"\\" + profileName + L"\\" + version;
    for (wchar_t& ch : path) {
        if (ch == L'\r' || ch == L'\t' || ch == L'\n' || ch == L'?' || ch == L'*')
            ch = L'_';
    }
    return path;
}

std::wstring RegistryIntegrityText(std::span<const std::uint8_t> data)
{
    IntegrityHash hash;
    hash.Feed(data);
    return hash.Text();
}

bool RegistryArchiveStore(SettingsStore& store, const std::wstring& key, std::span<const std::uint8_t> data)
{
    // The old tree goes first, so no lines from a longer earlier record stay under the key.
    store.DeleteKeyTree(key);
    if (!store.CreateKey(key))
        return false;
    if (!store.SetValue(key, L"data_size", SettingValue::Dword(static_cast<DWORD>(data.size()))))
        return false;
    IntegrityHash hash;
    // 40 bytes make three lines, of 16, 16 and 8 bytes.
    for (std::size_t line = 0; line * kLineSize < data.size(); ++line) {
        auto bytes = data.subspan(line * kLineSize, std::min(kLineSize, data.size() - line * kLineSize));
        const std::wstring block = BlockKey(key, line);
        if (!store.CreateKey(block) ||
            !store.SetValue(block, LineName(line), SettingValue::Binary({bytes.begin(), bytes.end()})))
            return false;
        hash.Feed(bytes);
    }
    return store.SetValue(key, L"data_integrity", SettingValue::Text(hash.Text())) &&
           store.SetValue(key, L"data_generator", SettingValue::Text(L"Prof-UIS registry archiver rev. 0")) &&
           store.SetValue(key, L"library_version", SettingValue::Text(L"Prof-UIS v. 2.9.3.0")) &&
           store.SetValue(key, L"data_line_size", SettingValue::Dword(kLineSize)) &&
           store.SetValue(key, L"data_block_size", SettingValue::Dword(kLinesPerBlock)) &&
           store.SetValue(key, L"data_fmt_rev", SettingValue::Dword(0));
}

bool RegistryArchiveLoad(const SettingsStore& store, const std::wstring& key, std::vector<std::uint8_t>& data)
{
    data.clear();
    if (!store.KeyExists(key))
        return false;
    auto size = store.GetValue(key, L"data_size");
    if (!size || size->type != SettingType::Dword)
        return false;
    const std::size_t total = size->number;
    // An empty record succeeds at once, without reading the integrity text.
    if (total == 0)
        return true;
    IntegrityHash hash;
    // Every line comes from a stored value, so a false size cannot make this
    // read more than the store holds.
    for (std::size_t line = 0; data.size() < total; ++line) {
        auto value = store.GetValue(BlockKey(key, line), LineName(line));
        // A stored line may be shorter than expected. The loop then asks for the next line, and a
        // missing line ends the load with false.
        const std::size_t expected = std::min(kLineSize, total - data.size());
        if (!value || value->type != SettingType::Binary || value->bytes.size() > expected)
            return false;
        data.insert(data.end(), value->bytes.begin(), value->bytes.end());
        hash.Feed(value->bytes);
    }
    auto integrity = store.GetValue(key, L"data_integrity");
    // On a mismatch the partly read data is cleared, so callers never see bytes that failed the
    // check.
    if (!integrity || integrity->type != SettingType::Text || integrity->text != hash.Text()) {
        data.clear();
        return false;
    }
    return true;
}

BOOL LoadSettings(SettingsRecord& record, const SettingsLocation& where)
{
    if (!where.iniPath.empty()) {
        // A file that cannot be opened is not an error: the record keeps what it had and TRUE is
        // returned.
        int fd = ::open(where.iniPath.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return TRUE;
        std::uint8_t bytes[kSettingsRecordSize];
        std::size_t done = 0;
        // Reads are retried on EINTR and stop at end of file or on another error, so a short file
        // yields only the flags it holds whole.
        while (done < sizeof bytes) {
            ssize_t n = ::read(fd, bytes + done, sizeof bytes - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
        LoadSettingsRecord(record, std::span<const std::uint8_t>(bytes, done));
        return TRUE;
    }
    // Installed mode needs a store. With neither location set, loading and saving do nothing and
    // return TRUE.
    if (where.installed && where.store) {
        std::vector<std::uint8_t> data;
        if (!RegistryArchiveLoad(*where.store,
                                 BuildSettingsRegistryPath(where.registryKey, where.profileName, where.versionNoBuild),
                                 data))
            return FALSE;
        LoadSettingsRecord(record, data);
    }
    return TRUE;
}

BOOL SaveSettings(const SettingsRecord& record, const SettingsLocation& where)
{
    const std::vector<std::uint8_t> bytes = StoreSettingsRecord(record);
    if (!where.iniPath.empty()) {
        WriteFileAtomically(where.iniPath, bytes);
        return TRUE;
    }
    if (where.installed && where.store)
        return RegistryArchiveStore(
                   *where.store, BuildSettingsRegistryPath(where.registryKey, where.profileName, where.versionNoBuild),
                   bytes)
                   ? TRUE
                   : FALSE;
    return TRUE;
}
