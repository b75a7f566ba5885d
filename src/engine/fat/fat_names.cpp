#include "engine/fat/fat_names.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/fat/code_page_437.h"
#include "platform/le_bytes.h"
#include "platform/text.h"

bool IsShortNameChar(std::uint8_t ch)
{
    if (ch < 0x20 || ch == 0x7F)
        return false;
    if (ch >= 'a' && ch <= 'z')
        return false;
    return std::strchr("\"*/:<>?\\|+,.;=[]", ch) == nullptr;
}

BOOL IsValidShortNameChar(std::uint8_t ch, int position)
{
    if (!IsShortNameChar(ch))
        return FALSE;
    if ((position == 1 || position == 4 || position == 5 || position == 8) && std::strchr("@#(){}$&", ch) != nullptr)
        return FALSE;
    return TRUE;
}

namespace {

// Byte `i` of a short name as written: a first byte 0x05 stands for 0xE5.
std::uint8_t NameByte(std::span<const std::uint8_t, 11> name, int i)
{
    return i == 0 && name[0] == 0x05 ? 0xE5 : name[i];
}

}  // namespace

BOOL IsValidShortName(std::span<const std::uint8_t, 11> name, bool longNamed)
{
    for (int i = 0; i < 11; ++i) {
        const std::uint8_t ch = NameByte(name, i);
        if (longNamed ? !IsShortNameChar(ch) : !IsValidShortNameChar(ch, i + 1))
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
        text += CodePage437Character(NameByte(name, i));
    if (name[8] != ' ' || name[9] != ' ' || name[10] != ' ') {
        text += L'.';
        for (int i = 8; i < 11; ++i)
            text += CodePage437Character(name[i]);
    }
    return text;
}

namespace {

// Whether a short name may begin with byte `ch`: a character valid in a short
// name (the signs too: "..&&.swp" gets "&&~1.SWP") that is neither the
// deleted mark, a blank nor '.', or 0x05, which a name whose first byte is
// 0xE5 holds in its place.
bool MayBeginShortName(std::uint8_t ch)
{
    return ch == 0x05 || (IsShortNameChar(ch) && !IsDeletedSlot(ch) && ch != ' ' && ch != '.');
}

bool IsAscii(wchar_t ch) { return ch >= 0 && ch < 0x80; }
bool IsAsciiLetter(std::uint8_t b) { return b >= 'A' && b <= 'Z'; }
// A combining mark (of a name stored decomposed) may give no byte at all.
bool MayGiveNoByte(wchar_t ch) { return ch >= 0x300 && ch <= 0x36F; }

// Whether alias byte `b` is what one character `ch` of a basis name gives: a
// letter or digit in upper case; another ASCII character itself or '_'; a
// character outside ASCII a byte of the writer's code page, '_', or what it
// is written with in ASCII ('Ł' as 'L', the first of 'œ' as "OE", '–' as '-').
bool OneByteFor(std::uint8_t b, wchar_t ch)
{
    if (!IsAscii(ch))
        return b >= 0x80 || (IsShortNameChar(b) && b != ' ');
    if ((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z'))
        return b == ch;
    if (ch >= 'a' && ch <= 'z')
        return b == ch - 'a' + 'A';
    return b == ch || b == '_';
}

// Whether two alias bytes are what one character outside ASCII gives: a lead
// and a trail byte of a double-byte code page, '_' for each half of a pair of
// UTF-16 surrogates, or two letters it is written with in ASCII ("OE", "SS").
bool TwoBytesFor(std::uint8_t lead, std::uint8_t trail)
{
    return (lead >= 0x81 && trail >= 0x40 && trail != 0x7F) || (lead == '_' && trail == '_') ||
           (IsAsciiLetter(lead) && IsAsciiLetter(trail));
}

// Whether `bytes` spell the first characters of `basis` (all of them with
// `whole`). With `firstUnknown`, the first byte is taken as whatever the
// character it stands in for gives. The ways to spell a character branch,
// so the (bytes, characters) pairs reached are kept: at most 9 x 257.
bool Spells(std::span<const std::uint8_t> bytes, std::wstring_view basis, bool firstUnknown, bool whole)
{
    const std::size_t n = bytes.size(), m = basis.size();
    std::vector<bool> reached((n + 1) * (m + 1), false);
    auto reach = [&](std::size_t i, std::size_t j) { reached[i * (m + 1) + j] = true; };
    auto at = [&](std::size_t i, std::size_t j) { return reached[i * (m + 1) + j]; };
    reach(0, 0);
    for (std::size_t i = 0; i <= n; ++i) {
        for (std::size_t j = 0; j < m; ++j) {
            if (!at(i, j))
                continue;
            if (MayGiveNoByte(basis[j]))
                reach(i, j + 1);
            if (i == n)
                continue;
            const bool unknown = firstUnknown && i == 0;
            if (unknown || OneByteFor(bytes[i], basis[j]))
                reach(i + 1, j + 1);
            if (!IsAscii(basis[j]) && i + 1 < n && (unknown || TwoBytesFor(bytes[i], bytes[i + 1])))
                reach(i + 2, j + 1);
        }
    }
    for (std::size_t j = whole ? m : 0; j <= m; ++j) {
        if (at(n, j))
            return true;
    }
    return false;
}

bool IsHexDigit(std::uint8_t b) { return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'F'); }

// The length of `bytes` without its trailing blanks.
std::size_t Trimmed(std::span<const std::uint8_t> bytes)
{
    std::size_t n = bytes.size();
    while (n > 0 && bytes[n - 1] == ' ')
        --n;
    return n;
}

}  // namespace

bool AliasAgreesWithLongName(std::span<const std::uint8_t, 11> alias, std::wstring_view longName)
{
    // The basis: leading blanks and dots go, the extension follows the last
    // dot, blanks go and so do the other dots.
    const std::size_t begin = longName.find_first_not_of(L" .");
    if (begin == std::wstring_view::npos)
        return false;
    const std::size_t dot = longName.rfind(L'.');
    const bool hasExtension = dot != std::wstring_view::npos && dot > begin;
    std::wstring primary, extension, extensionHead;
    for (std::size_t i = begin; i < (hasExtension ? dot : longName.size()); ++i) {
        if (longName[i] != L' ' && longName[i] != L'.')
            primary += longName[i];
    }
    if (hasExtension) {
        for (std::size_t i = dot + 1; i < longName.size(); ++i) {
            if (longName[i] == L' ')
                continue;
            extension += longName[i];
            if (i <= dot + 3)
                extensionHead += longName[i];
        }
    }
    // mtools spends its budget of bytes otherwise where a character outside
    // ASCII is written ("&nœX_Cw" gives "&NOEX_C", "lΩ'" the extension
    // "L_"): the bytes it gives may stop short of what would fit.
    auto outsideAscii = [](std::wstring_view text) {
        return std::any_of(text.begin(), text.end(), [](wchar_t ch) { return !IsAscii(ch); });
    };

    const std::span<const std::uint8_t> name = alias.first(Trimmed(alias.first(8)));
    const std::span<const std::uint8_t> ext = alias.subspan(8, Trimmed(alias.subspan(8, 3)));
    // Three letters of a longer extension; all of a shorter one, or of its
    // first three characters, blanks among them ("rM X" gives "RM").
    if (!Spells(ext, extension, false, ext.size() < 3 && !outsideAscii(extension)) &&
        !Spells(ext, extensionHead, false, true))
        return false;
    // A numeric tail ("~1", or "~" and hex digits) ends the name; the bytes
    // before it spell the basis's beginning, or at most two of them do and
    // four hex digits follow. Without a tail the name is the whole basis, or
    // its first 8 bytes (any beginning of a basis outside ASCII).
    std::size_t tilde = name.size();
    while (tilde > 1 && name[tilde - 1] != '~')
        --tilde;
    const bool tail = tilde > 1 && tilde < name.size() &&
                      std::all_of(name.begin() + tilde, name.end(), IsHexDigit);
    if (!tail)
        return Spells(name, primary, true, name.size() < 8 && !outsideAscii(primary));
    const std::span<const std::uint8_t> before = name.first(tilde - 1);
    if (Spells(before, primary, true, false))
        return true;
    return before.size() >= 5 && before.size() <= 6 &&
           std::all_of(before.end() - 4, before.end(), IsHexDigit) &&
           Spells(before.first(before.size() - 4), primary, true, false);
}

std::wstring GetLongFileName(std::span<const std::uint8_t> directory, std::size_t index, bool deleted,
                             const std::vector<bool>& unreadable)
{
    static constexpr std::size_t kCharOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    auto slot = [&](std::size_t i) { return LeBytes(directory.subspan(i * kFATSlotSize, kFATSlotSize)); };
    auto isLongPart = [&](std::size_t i) { return (slot(i).U8(11) & 0x0F) == 0x0F; };
    auto unread = [&](std::size_t i) { return i < unreadable.size() && unreadable[i]; };

    if (index == 0 || (index + 1) * kFATSlotSize > directory.size() || unread(index - 1) || !isLongPart(index - 1))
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
    // Any parts match a solved byte, and a guessed one matches the parts of
    // another file one time in 256, so the rest of a deleted short name must
    // agree with the name they give.
    auto result = [&](const std::u16string& units) {
        std::wstring name = WideFromUtf16(units);
        if (deleted && !AliasAgreesWithLongName(shortName, name))
            return std::wstring();
        return name;
    };

    std::u16string units;
    for (std::size_t i = index; i-- > 0;) {
        if (unread(i))
            return {};  // the name may go on in the slot that could not be read
        LeBytes part = slot(i);
        if ((part.U8(11) & 0x0F) != 0x0F)
            break;
        if (part.U8(13) != sum)
            return {};
        for (std::size_t offset : kCharOffsets) {
            char16_t ch = part.U16(offset);
            if (ch == 0)
                return result(units);
            units += ch;
            if (units.size() >= kFATLongNameMax)
                return {};
        }
        // A live part marked last (0x40 in its ordinal) ends the name, also
        // before a slot that could not be read; a deleted part's ordinal is
        // gone under the deleted mark.
        const std::uint8_t ordinal = part.U8(0);
        if (i > 0 && unread(i - 1) && !IsDeletedSlot(ordinal) && (ordinal & 0x40) != 0)
            break;
    }
    return result(units);
}
