#include "engine/fat/fat_names.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/fat/code_page_437.h"
#include "platform/le_bytes.h"
#include "platform/text.h"

BOOL IsValidShortNameChar(std::uint8_t ch, int position)
{
    if (ch < 0x20 || ch == 0x7F)
        return FALSE;
    if (ch >= 'a' && ch <= 'z')
        return FALSE;
    if (std::strchr("\"*/:<>?\\|+,.;=[]", ch) != nullptr)
        return FALSE;
    if ((position == 1 || position == 4 || position == 5 || position == 8) && std::strchr("@#(){}$&", ch) != nullptr)
        return FALSE;
    return TRUE;
}

BOOL IsValidShortName(std::span<const std::uint8_t, 11> name)
{
    for (int i = 0; i < 11; ++i) {
        if (!IsValidShortNameChar(name[i], i + 1))
            return FALSE;
    }
    return TRUE;
}

std::uint8_t ShortNameChecksum(std::span<const std::uint8_t, 11> name)
{
    unsigned sum = 0;
    for (std::uint8_t b : name)
        sum = (((sum & 1) << 7) + (sum >> 1) + b) & 0xFF;
    return static_cast<std::uint8_t>(sum);
}

std::wstring ShortEntryName(std::span<const std::uint8_t, 11> name)
{
    std::wstring text;
    for (int i = 0; i < 8 && name[i] != ' '; ++i)
        text += CodePage437Character(i == 0 && name[i] == 0x05 ? 0xE5 : name[i]);
    if (name[8] != ' ' || name[9] != ' ' || name[10] != ' ') {
        text += L'.';
        for (int i = 8; i < 11; ++i)
            text += CodePage437Character(name[i]);
    }
    return text;
}

namespace {

// Whether a short name may begin with byte `ch`: a valid first character that
// is neither a deleted mark, a blank nor '.'.
bool MayBeginShortName(std::uint8_t ch)
{
    return IsValidShortNameChar(ch, 1) && ch != 0xE5 && ch != 0x05 && ch != ' ' && ch != '.';
}

}  // namespace

std::wstring GetLongFileName(std::span<const std::uint8_t> directory, std::size_t index, bool deleted)
{
    static constexpr std::size_t kCharOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    auto slot = [&](std::size_t i) { return LeBytes(directory.subspan(i * kFATSlotSize, kFATSlotSize)); };
    auto isLongPart = [&](std::size_t i) { return (slot(i).U8(11) & 0x0F) == 0x0F; };

    if (index == 0 || (index + 1) * kFATSlotSize > directory.size() || !isLongPart(index - 1))
        return {};
    std::array<std::uint8_t, 11> shortName{};
    std::memcpy(shortName.data(), directory.data() + index * kFATSlotSize, 11);
    if (deleted) {
        std::uint8_t first = slot(index - 1).U8(1);
        shortName[0] = (first >= 'a' && first <= 'z') ? static_cast<std::uint8_t>(first - 'a' + 'A') : first;
        // The guess fails for long names that do not begin with the short
        // name's first character ('.', '+', a letter outside ASCII). The
        // checksum then fixes that byte: the first byte enters the sum before
        // the others, so exactly one value gives the checksum the parts carry.
        const std::uint8_t carried = slot(index - 1).U8(13);
        if (ShortNameChecksum(shortName) != carried) {
            for (unsigned b = 0; b < 256; ++b) {
                shortName[0] = static_cast<std::uint8_t>(b);
                if (ShortNameChecksum(shortName) == carried)
                    break;
            }
            if (!MayBeginShortName(shortName[0]))
                return {};
        }
    }
    const std::uint8_t sum = ShortNameChecksum(shortName);

    std::u16string units;
    for (std::size_t i = index; i-- > 0;) {
        LeBytes part = slot(i);
        if ((part.U8(11) & 0x0F) != 0x0F)
            break;
        if (part.U8(13) != sum)
            return {};
        for (std::size_t offset : kCharOffsets) {
            char16_t ch = part.U16(offset);
            if (ch == 0)
                return WideFromUtf16(units);
            units += ch;
            if (units.size() >= kFATLongNameMax)
                return {};
        }
    }
    return WideFromUtf16(units);
}
