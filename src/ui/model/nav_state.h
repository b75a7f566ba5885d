// The navigation pane's saved state in the per-user store: the key path, the
// byte stream of page and pane flags, and the page order as a serialised array
// of 32-bit numbers (a count of 2 bytes, or 0xFFFF and 4 more, then the values,
// all little-endian). The stored bytes are outside input: every read is bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/win_types.h"

class SettingsStore;

// Value names under the state's key.
inline constexpr const wchar_t* kNavValueExpandedCount = L"ItemsExpandedCount";
inline constexpr const wchar_t* kNavValueOrder = L"ItemsOrder";
inline constexpr const wchar_t* kNavValueProperties = L"ItemsProperties";

// A byte stream that is either written (storing) or read (loading).
class NavStateArchive {
public:
    // Storing.
    NavStateArchive() = default;
    // Loading from `bytes`.
    explicit NavStateArchive(std::span<const std::uint8_t> bytes) : m_loading(true), m_in(bytes) {}

    bool IsStoring() const { return !m_loading; }
    void WriteByte(BYTE value) { m_out.push_back(value); }
    // False, and `value` untouched, once the data has ended.
    bool ReadByte(BYTE& value);
    const std::vector<std::uint8_t>& Bytes() const { return m_out; }

private:
    bool m_loading = false;
    std::span<const std::uint8_t> m_in;
    std::size_t m_pos = 0;
    std::vector<std::uint8_t> m_out;
};

std::vector<std::uint8_t> StoreDWordArray(const std::vector<DWORD>& values);
// False, `values` untouched, unless `bytes` holds exactly one serialised array.
bool LoadDWordArray(std::span<const std::uint8_t> bytes, std::vector<DWORD>& values);

// "Software\first\second\ProfUIS\third"; a null string counts as empty.
std::wstring NavStateKeyPath(const wchar_t* first, const wchar_t* second, const wchar_t* third);

// The bytes of a binary value under `key` (or its `subKey` when not null);
// false, nothing returned, for a missing key or value or another type.
bool ReadRegistryBinaryValue(const SettingsStore& store, const std::wstring& key, const wchar_t* subKey,
                             const wchar_t* valueName, std::vector<std::uint8_t>& data);
