/*
 * Keeps the navigation pane's saved state: a byte archive that only appends while storing and
 * reads with bounds while loading, the count-prefixed array of 32-bit values, the key path, and
 * the fetch of one binary value from the settings store.
 */
#include "ui/model/nav_state.h"

#include "platform/le_bytes.h"
#include "platform/settings_store.h"

bool NavStateArchive::ReadByte(BYTE& value)
{
    // A storing archive has nothing to read, so it also returns false here.
    if (!m_loading || m_pos >= m_in.size())
        return false;
    value = m_in[m_pos++];
    return true;
}

namespace {

// Counts from 0xFFFF up write this mark and then a 4-byte count; e.g. 3 values give 03 00 and 12
// bytes, 70000 values give FF FF 70 11 01 00 and then the values.
constexpr std::uint32_t kLongCountMark = 0xFFFF;

void AppendLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> StoreDWordArray(const std::vector<DWORD>& values)
{
    std::vector<std::uint8_t> out;
    const auto count = static_cast<std::uint32_t>(values.size());
    if (count < kLongCountMark) {
        AppendLe(out, count, 2);
    } else {
        AppendLe(out, kLongCountMark, 2);
        AppendLe(out, count, 4);
    }
    for (DWORD value : values)
        AppendLe(out, value, 4);
    return out;
}

bool LoadDWordArray(std::span<const std::uint8_t> bytes, std::vector<DWORD>& values)
{
    const LeBytes in(bytes);
    if (!in.Has(0, 2))
        return false;
    std::size_t pos = 2;
    // A long count can claim more values than the bytes hold; the size check below rejects it
    // before the reserve.
    std::uint64_t count = in.U16(0);
    if (count == kLongCountMark) {
        if (!in.Has(pos, 4))
            return false;
        count = in.U32(pos);
        pos += 4;
    }
    // The count must match the bytes that follow, before anything is allocated.
    if ((bytes.size() - pos) % 4 != 0 || (bytes.size() - pos) / 4 != count)
        return false;
    std::vector<DWORD> read;
    read.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i, pos += 4)
        read.push_back(in.U32(pos));
    values = std::move(read);
    return true;
}

std::wstring NavStateKeyPath(const wchar_t* first, const wchar_t* second, const wchar_t* third)
{
    auto part = [](const wchar_t* text) { return std::wstring(text ? text : L""); };
    return L"Software\\" + part(first) + L"\\" + part(second) + L"\\ProfUIS\\" + part(third);
}

bool ReadRegistryBinaryValue(const SettingsStore& store, const std::wstring& key, const wchar_t* subKey,
                             const wchar_t* valueName, std::vector<std::uint8_t>& data)
{
    // A null subKey reads the key itself, and a null value name is looked up as an empty name.
    const std::wstring path = subKey ? key + L"\\" + subKey : key;
    auto value = store.GetValue(path, valueName ? valueName : L"");
    // A value of another type is refused rather than reinterpreted as bytes.
    if (!value || value->type != SettingType::Binary)
        return false;
    data = std::move(value->bytes);
    return true;
}
