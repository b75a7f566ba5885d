// The per-user settings store: keys ("Software\Maker\Product\1.2.1") holding
// named, typed values (a 32-bit number, a text or bytes), the way a registry
// under the current user holds them. The file-backed store keeps everything in
// one file under $XDG_CONFIG_HOME and rewrites it atomically after each change,
// so a crash leaves either the old or the new content. Key paths compare exactly.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/win_types.h"

enum class SettingType { Dword, Text, Binary };

struct SettingValue {
    SettingType type = SettingType::Dword;
    DWORD number = 0;
    std::wstring text;
    std::vector<std::uint8_t> bytes;

    static SettingValue Dword(DWORD value);
    static SettingValue Text(std::wstring value);
    static SettingValue Binary(std::vector<std::uint8_t> value);
    bool operator==(const SettingValue&) const = default;
};

class SettingsStore {
public:
    using Values = std::map<std::wstring, SettingValue>;

    // In memory only (tests).
    SettingsStore() = default;
    // Backed by `path`; its content is read now. An unreadable or damaged file
    // starts the store empty (the next change replaces it).
    explicit SettingsStore(std::string path);

    bool KeyExists(const std::wstring& key) const;
    // Creates the key and its parents; false when the file cannot be written.
    bool CreateKey(const std::wstring& key);
    // Removes the key with everything below it; false when it did not exist.
    bool DeleteKeyTree(const std::wstring& key);
    // The key must exist (CreateKey); false when it does not or the file cannot be written.
    bool SetValue(const std::wstring& key, const std::wstring& name, const SettingValue& value);
    std::optional<SettingValue> GetValue(const std::wstring& key, const std::wstring& name) const;
    // The values of one key, nullptr when the key does not exist.
    const Values* GetValues(const std::wstring& key) const;

    const std::string& Path() const { return m_path; }

    // The text form of the whole store, and back (false on damaged text).
    std::string Serialize() const;
    bool Parse(const std::string& text);

    // The per-user store: $XDG_CONFIG_HOME/fennoway/registry (~/.config when unset).
    static std::string DefaultPath();

private:
    bool Persist();

    std::string m_path;
    std::map<std::wstring, Values> m_keys;
};

// The process's per-user store, opened at DefaultPath() on first use.
SettingsStore& UserSettingsStore();
// Replaces what UserSettingsStore() returns (tests); nullptr restores the default.
void SetUserSettingsStoreForTests(SettingsStore* store);

// Writes `bytes` to `path` through a temporary file beside it and a rename:
// readers see the old content or the new, never a part. 0 or errno's code.
int WriteFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes);
