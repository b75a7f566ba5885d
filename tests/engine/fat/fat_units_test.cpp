// Names, dates, busy ranges and entries of the FAT reader, case by case.
#include <gtest/gtest.h>

#include <iconv.h>

#include <array>
#include <cstring>
#include <vector>

#include "engine/fat/code_page_437.h"
#include "engine/fat/fat_busy_chunks.h"
#include "engine/fat/fat_entries.h"
#include "engine/fat/fat_names.h"
#include "engine/fat/fat_time.h"

namespace {

using Name11 = std::array<std::uint8_t, 11>;

Name11 N(const char* text)
{
    Name11 n;
    std::memcpy(n.data(), text, 11);
    return n;
}

// A directory buffer holding the long-name parts of `longName` before the
// short entry `shortName` (the part with the first characters directly before
// it; the last part's ordinal marked 0x40, as writers mark it).
std::vector<std::uint8_t> WithLongName(const std::u16string& longName, const Name11& shortName, bool deletedShort,
                                       int checksumDelta = 0)
{
    static constexpr int kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    const std::size_t parts = (longName.size() + 12) / 13;
    std::vector<std::uint8_t> dir((parts + 1) * 32, 0);
    const std::uint8_t sum = static_cast<std::uint8_t>(ShortNameChecksum(shortName) + checksumDelta);
    for (std::size_t p = 0; p < parts; ++p) {
        std::uint8_t* slot = dir.data() + (parts - 1 - p) * 32;
        slot[0] = static_cast<std::uint8_t>((p + 1) | (p + 1 == parts ? 0x40 : 0));
        slot[11] = 0x0F;
        slot[13] = sum;
        for (int i = 0; i < 13; ++i) {
            std::size_t at = p * 13 + i;
            char16_t ch = at < longName.size() ? longName[at] : (at == longName.size() ? 0 : 0xFFFF);
            slot[kOffsets[i]] = static_cast<std::uint8_t>(ch);
            slot[kOffsets[i] + 1] = static_cast<std::uint8_t>(ch >> 8);
        }
    }
    std::uint8_t* entry = dir.data() + parts * 32;
    std::memcpy(entry, shortName.data(), 11);
    if (deletedShort)
        entry[0] = 0xE5;
    entry[11] = 0x20;
    return dir;
}

}  // namespace

TEST(FATNames, ShortNameCharactersByPosition)
{
    EXPECT_TRUE(IsValidShortName(N("REPORT  TXT")));
    EXPECT_TRUE(IsValidShortName(N("\xE5" "EPORT  TXT")));  // the deleted mark passes
    EXPECT_TRUE(IsValidShortName(N("\x05" "EPORT  TXT")));  // a live name beginning with 0xE5
    EXPECT_FALSE(IsValidShortName(N("\x06" "EPORT  TXT")));
    EXPECT_FALSE(IsValidShortName(N("R\x05" "PORT  TXT")));  // only as the first byte
    EXPECT_FALSE(IsValidShortName(N("report  txt")));
    EXPECT_FALSE(IsValidShortName(N("\0\0\0\0\0\0\0\0\0\0\0")));
    for (char bad : std::string("\"*/:<>?\\|+,.;=[]\x7f"))
        EXPECT_FALSE(IsValidShortNameChar(static_cast<std::uint8_t>(bad), 2)) << bad;
    for (char c : std::string("@#(){}$&")) {
        for (int pos : {1, 4, 5, 8})
            EXPECT_FALSE(IsValidShortNameChar(static_cast<std::uint8_t>(c), pos)) << c << pos;
        for (int pos : {2, 3, 6, 7, 9, 10, 11})
            EXPECT_TRUE(IsValidShortNameChar(static_cast<std::uint8_t>(c), pos)) << c << pos;
    }
    EXPECT_TRUE(IsValidShortNameChar(0x80, 1));
    EXPECT_TRUE(IsValidShortNameChar(' ', 3));
    // An entry with a long name of its own may hold the signs anywhere, as
    // the aliases writers make do; the other characters stay refused.
    for (const char* alias : {"IMG(1)~1JPG", "TOM&JE~1TXT", "NEW(2)~1TXT", "FILE(1~1PDF", "&&~1    SWP",
                              "(CONFI~1TXT", "@#$&{}~1()&"}) {
        EXPECT_FALSE(IsValidShortName(N(alias))) << alias;
        EXPECT_TRUE(IsValidShortName(N(alias), true)) << alias;
    }
    for (const char* alias : {"IMG(1)+1JPG", "img(1)~1JPG", "IMG(1)~1J\\G", "IMG(1)~1\x7fPG"})
        EXPECT_FALSE(IsValidShortName(N(alias), true)) << alias;
}

// Bytes from 0x80 up are read in code page 437 (not Latin-1), in the name
// and in the extension; a first byte 0x05 stands for 0xE5.
TEST(FATNames, EightDotThreeText)
{
    struct Case {
        const char* name;
        const wchar_t* text;
    } cases[] = {
        {"REPORT  TXT", L"REPORT.TXT"},
        {"DATA       ", L"DATA"},
        {"ABC     C  ", L"ABC.C  "},  // extension bytes kept, blanks included
        {"NAME\xE9   TXT", L"NAME\u0398.TXT"},
        {"\xA5" "AND\xE9   TXT", L"\u00D1AND\u0398.TXT"},  // 'ñandú.txt' made in code page 850
        {"M\x8EPPE      ", L"M\u00C4PPE"},
        {"M\x9ALL    TXT", L"M\u00DCLL.TXT"},
        {"\x05UN     TXT", L"\u03C3UN.TXT"},
        {"\x80\xB0\xDB\xFF    \x9E\xE0\xFE", L"\u00C7\u2591\u2588\u00A0.\u20A7\u03B1\u25A0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShortEntryName(N(c.name)), c.text) << c.name;
}

// The table against the C library's own code page 437.
TEST(FATNames, CodePage437AgreesWithIconv)
{
    iconv_t cd = iconv_open("UTF-32LE", "CP437");
    if (cd == reinterpret_cast<iconv_t>(-1))
        GTEST_SKIP() << "iconv has no CP437 here";
    for (unsigned b = 0; b < 256; ++b) {
        char in = static_cast<char>(b);
        unsigned char out[4] = {};
        char* inp = &in;
        char* outp = reinterpret_cast<char*>(out);
        std::size_t inLeft = 1, outLeft = sizeof out;
        ASSERT_NE(iconv(cd, &inp, &inLeft, &outp, &outLeft), static_cast<std::size_t>(-1)) << b;
        const wchar_t expected = static_cast<wchar_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
        EXPECT_EQ(CodePage437Character(static_cast<std::uint8_t>(b)), expected) << b;
    }
    iconv_close(cd);
}

TEST(FATNames, LongNames)
{
    const Name11 shortName = N("QUARTE~1DOC");
    const std::u16string quarterly = u"Quarterly report.docx";
    auto dir = WithLongName(quarterly, shortName, false);
    EXPECT_EQ(GetLongFileName(dir, dir.size() / 32 - 1, false), L"Quarterly report.docx");
    // Deleted: the first byte comes from the long name's first character.
    dir = WithLongName(quarterly, shortName, true);
    EXPECT_EQ(GetLongFileName(dir, dir.size() / 32 - 1, true), L"Quarterly report.docx");
    // A checksum that does not match gives no long name.
    dir = WithLongName(quarterly, shortName, false, 1);
    EXPECT_EQ(GetLongFileName(dir, dir.size() / 32 - 1, false), L"");
    // Exactly 13 characters: one part, no terminator.
    dir = WithLongName(u"Thirteen char", N("THIRTE~1   "), false);
    ASSERT_EQ(dir.size(), 64u);
    EXPECT_EQ(GetLongFileName(dir, 1, false), L"Thirteen char");
    // The first slot of a buffer has none.
    EXPECT_EQ(GetLongFileName(dir, 0, false), L"");
    // 256 characters or more: none.
    dir = WithLongName(std::u16string(256, u'a'), N("AAAAAA~1   "), false);
    EXPECT_EQ(GetLongFileName(dir, dir.size() / 32 - 1, false), L"");
    // Non-BMP characters come back as one code point each.
    dir = WithLongName(u"Grüße 日本 \U0001F600.txt", N("GRUE~1  TXT"), false);
    EXPECT_EQ(GetLongFileName(dir, dir.size() / 32 - 1, false), L"Grüße 日本 \U0001F600.txt");
}

// Long names that do not begin with the short name's first character ('.',
// '+', a letter outside ASCII): a live entry keeps its own first byte for the
// checksum; a deleted one, whose first byte is gone, gets it from the
// checksum once the guess from the long name fails.
TEST(FATNames, LongNamesThatDoNotBeginWithTheShortNamesFirstCharacter)
{
    struct Case {
        std::u16string longName;
        const char* shortName;  // as mtools makes it (code page 850)
    } cases[] = {{u".config", "CONFIG~1   "},
                 {u"+plus", "_PLUS~1    "},
                 {u"Ünïcødé Ordner", "\x9AN\xD8" "C\x9D" "D~1   "},
                 {u".file.txt.swp", "FILETX~1SWP"},
                 {u"ärger liste.txt", "\x8ERGERL~1TXT"},
                 {u"+plus data.txt", "_PLUSD~1TXT"},
                 {u".x", "X~1        "},
                 {u"日本語 メモ.txt", "_____~1 TXT"},
                 {u"Ünïcødé.dat", "\x9AN\xD8" "C\x9D" "D\x90 DAT"},
                 {u"Õun.txt", "\x05UN     TXT"},  // 'Õ' is 0xE5, stored as 0x05
                 {u"õun väike.txt", "\x05UNV\x8EI~1TXT"},
                 {u"..&&.swp", "&&~1    SWP"},  // a sign may be the solved first byte
                 {u".(config).txt", "(CONFI~1TXT"},
                 {u".@home", "@HOME~1    "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shortName);
        const std::wstring expected(c.longName.begin(), c.longName.end());
        for (bool deleted : {false, true}) {
            auto dir = WithLongName(c.longName, N(c.shortName), deleted);
            EXPECT_EQ(GetLongFileName(dir, dir.size() / 32 - 1, deleted), expected);
        }
    }
}

// The byte the checksum gives a deleted entry must be one a short name may
// begin with (0x05 is, for 0xE5); otherwise the parts are not taken as its
// long name.
TEST(FATNames, ChecksumGivesNoFirstByteThatNoShortNameBeginsWith)
{
    for (const char* shortName : {" ILETX~1SWP", "\xE5" "ILETX~1SWP", ".ILETX~1SWP", "fILETX~1SWP", "+ILETX~1SWP",
                                  "\x01" "ILETX~1SWP"}) {
        SCOPED_TRACE(shortName);
        auto dir = WithLongName(u"~file.txt.swp", N(shortName), true);
        EXPECT_EQ(GetLongFileName(dir, dir.size() / 32 - 1, true), L"");
    }
    // A guess that passes the checksum is taken as before, whatever byte it is.
    auto dir = WithLongName(u"@home.txt", N("@HOME~1 TXT"), true);
    EXPECT_EQ(GetLongFileName(dir, dir.size() / 32 - 1, true), L"@home.txt");
}

// Whether the rest of a short name is what its long name gives, as writers
// of long names make aliases: the basis name in upper case, blanks, leading
// dots and all but the last dot dropped, '_' for "+,;=[]", one or two bytes
// of a code page (or '_') for a character outside ASCII, cut short before a
// numeric tail or four hex digits and a tail. The first byte is never
// compared: it is the one that was lost.
TEST(FATNames, AliasAgreesWithItsLongName)
{
    struct Case {
        const char* alias;
        const wchar_t* longName;
        bool agrees;
    } cases[] = {
        {"QUARTE~1DOC", L"Quarterly report.docx", true},
        {"\xFCUARTE~1DOC", L"Quarterly report.docx", true},  // the first byte is not compared
        {"QUARTERLDOC", L"Quarterly report.docx", true},      // 8 bytes, cut without a tail
        {"QU1A2B~1DOC", L"Quarterly report.docx", true},      // two bytes, four hex digits, the tail
        {"QUARTE~12DO", L"Quarterly report.doc", false},      // the extension is not DOC's beginning
        {"QUARTE~1TXT", L"Quarterly report.docx", false},
        {"QUARTE  DOC", L"Quarterly report.docx", false},     // short of the basis, no tail
        {"QU1A2G~1DOC", L"Quarterly report.docx", false},     // 'G' is no hex digit
        {"README  TXT", L"Readme.txt", true},
        {"README  TX ", L"Readme.txt", false},
        {"README     ", L"Readme.txt", false},
        {"README  TXT", L"Readme", false},
        {"FILETX~1SWP", L".file.txt.swp", true},
        {"ABC~1   D  ", L"a.b.c.d", true},
        {"XY~1       ", L"x y", true},
        {"X~1        ", L".x", true},
        {"_PLUSD~1TXT", L"+plus data.txt", true},
        {"PLUSDA~1TXT", L"+plus data.txt", false},  // '+' is not dropped
        {"_DRAFT~1TXT", L"[draft] plan.txt", true},
        {"\x05UN     TXT", L"Õun.txt", true},
        {"\x05UNV\x8EI~1TXT", L"õun väike.txt", true},
        {"\x05UNV_I~1TXT", L"õun väike.txt", true},     // 'ä' not in the writer's code page
        {"\x05UNVAI~1TXT", L"õun väike.txt", true},     // 'ä' written as 'A'
        {"\x05UNVA_~1TXT", L"õun väike.txt", false},    // 'I' is no '_'
        {"_D{OEM~1   ", L"=D{œm{7ena8어ΩD本5V", true},    // mtools writes 'œ' as "OE"
        {"_Q@C_O~1T\xD4" "D", L"+Q@C'œõøメyœEΩZêæDz;.TèddÆ", true},  // "'" as '_', the "O" of "OE"
        {"A_BC~1     ", L"a'b c", true},
        {"A'BC~1     ", L"a'b c", true},
        {"L\xE0" "DZ    TXT", L"Łódź.txt", true},
        {"_MEGA   TXT", L"Ωmega.txt", true},
        {"CAFE    TXT", L"Cafe\u0301.txt", true},  // a combining mark gives no byte
        {"QUARTA~1DOC", L"Quarterly report.docx", false},
        {"QUART_~1DOC", L"Quarterly report.docx", false},  // a letter is never '_'
        {"NOTES   TXT", L"Ωnotes.txt", false},
        {"_____~1 TXT", L"日本語 メモ.txt", true},
        {"\x93\xFA\x96\x7B~1  TXT", L"日本.txt", true},  // two bytes a character (code page 932)
        {"\x9AN\xD8" "C\x9D" "D\x90 DAT", L"Ünïcødé.dat", true},
        {"FOO~1   TXT", L"foo~bar.txt", true},
        {"IMG(1)~1JPG", L"IMG (1).jpg", true},
        {"TOM&JE~1TXT", L"Tom & Jerry.txt", true},
        {"FILE(1~1PDF", L"file (1).pdf", true},
        {"&&~1    SWP", L"..&&.swp", true},
        {"A-B~1   TXT", L"a\u2013b.txt", true},  // a best-fit mapping writes '–' as '-'
        {"IMG(2)~1JPG", L"IMG (1).jpg", false},
        // mtools stops short where it writes a character outside ASCII, and
        // counts blanks among the extension's three characters.
        {"&NOEX_C    ", L"&n\u0153X_Cw", true},
        {"U1ROE      ", L"u1r\u0153W", true},
        {"SAQVCX~1OE ", L"S.AqVcXQ .\u01538", true},
        {"DI16WV~1L_ ", L"Di16wVh. l\u03A9'", true},
        {"`BPMPJ~1RM ", L"`bPmPjikfuby\u00F1j8'dlmClKdmV)@.rM X", true},
        {"HOLIDAY JPG", L"Holiday photo.jpg", false},  // short of an ASCII basis, no tail
        {"PHOTO   JP ", L"Photo.jpg", false},
        {"FOO~BAR TXT", L"foo~bar.txt", true},
        {"\xFCOTES   TXT", L"Holiday photo.jpg", false},  // a DOS file in the slot of one DOS deleted
        {"ZEPORT  DOC", L"Family dinner.jpg", false},
        {"NOTES   TXT", L"Notes for the meeting.txt", false},
        {"ABCDEFGHIJK", L"", false},
        {"ABCDEFGHIJK", L"...", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AliasAgreesWithLongName(N(c.alias), c.longName), c.agrees) << c.alias;
}

// A writer without long names deletes a file by marking its 8.3 entry only,
// puts an 8.3 file of its own in that slot and deletes it later: the old
// parts stand before it, and the checksum solve finds a byte that matches
// them. The solved byte may begin a short name (0xFC, 'Z'), or the guess from
// the long name's first letter may already match (one name in 256: NOLIDABO
// guessed as HOLIDABO sums as HOLIDA~1 does), but the rest of the name does
// not agree: no long name.
TEST(FATNames, PartsOfAnotherFileGiveNoLongName)
{
    struct Case {
        std::u16string longName;
        const char* alias;     // the parts' short name
        const char* replaced;  // the 8.3 entry now in its slot
    } cases[] = {{u"Holiday photo.jpg", "HOLIDA~1JPG", "\xE5OTES   TXT"},
                 {u"Family dinner.jpg", "FAMILY~1JPG", "\xE5" "EPORT  DOC"},
                 {u"Holiday photo.jpg", "HOLIDA~1JPG", "\xE5OLIDABOJPG"},  // the guess 'H' matches
                 {u"Holiday photo.jpg", "HOLIDA~1JPG", "\xE5OAGXX~9JPG"},
                 {u"Summer trip.jpg", "SUMMER~1JPG", "\xE5UMMYBBQJPG"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replaced);
        auto dir = WithLongName(c.longName, N(c.alias), true);
        std::memcpy(dir.data() + dir.size() - 32, c.replaced, 11);
        EXPECT_EQ(GetLongFileName(dir, dir.size() / 32 - 1, true), L"");
    }
}

// Slots that could not be read (zeros, marked by the reader) before a long
// name: the name is taken only when its end was read, as the terminator or a
// live part marked last; otherwise it may go on in the slot not read, and the
// entry keeps its 8.3 name. A slot not read inside the parts ends the name
// the same way. Deleted parts carry the deleted mark in place of the ordinal.
TEST(FATNames, LongNamesNextToSlotsThatCouldNotBeRead)
{
    struct Case {
        const char* what;
        std::u16string longName;
        const char* alias;
        bool deleted;
        std::size_t unreadPart;  // parts counted from the short entry (1, 2, ...); 0: the slot before them
        const wchar_t* expected;
    } cases[] = {
        {"first stored part not read", u"report 2021 q4.txt", "REPORT~1TXT", true, 2, L""},
        {"slot before the parts, terminator read", u"report 2021 q4.txt", "REPORT~1TXT", true, 0,
         L"report 2021 q4.txt"},
        {"slot before the parts, 13 characters, deleted", u"plan 2021.txt", "PLAN20~1TXT", true, 0, L""},
        {"slot before the parts, 13 characters, live", u"Summer photos", "SUMMER~1   ", false, 0,
         L"Summer photos"},
        {"slot before the parts, 26 characters, live", u"Twenty-six characters long", "TWENTY~1   ", false, 0,
         L"Twenty-six characters long"},
        {"middle part not read, live", u"Twenty-six characters long.txt", "TWENTY~1TXT", false, 2, L""},
        {"nearest part not read", u"report 2021 q4.txt", "REPORT~1TXT", false, 1, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto dir = WithLongName(c.longName, N(c.alias), c.deleted);
        dir.insert(dir.begin(), 32, 0);  // one slot before the parts
        const std::size_t slots = dir.size() / 32, entry = slots - 1;
        if (c.deleted) {
            for (std::size_t i = 1; i < entry; ++i)
                dir[i * 32] = 0xE5;
        }
        std::vector<bool> unreadable(slots, false);
        const std::size_t unread = entry - (c.unreadPart == 0 ? entry : c.unreadPart);
        std::fill_n(dir.begin() + unread * 32, 32, 0);
        unreadable[unread] = true;
        EXPECT_EQ(GetLongFileName(dir, entry, c.deleted, unreadable), c.expected);
        // Read whole, each has its long name.
        auto whole = WithLongName(c.longName, N(c.alias), c.deleted);
        const std::wstring name(c.longName.begin(), c.longName.end());
        EXPECT_EQ(GetLongFileName(whole, whole.size() / 32 - 1, c.deleted), name);
    }
}

TEST(FATTime, DecodingAndValidity)
{
    FATDate d(0x4A21);
    EXPECT_EQ(d.Format(), L"2017-01-01");
    EXPECT_TRUE(d.IsValid());
    EXPECT_EQ(FATDate(0x285D).Format(), L"2000-02-29");
    EXPECT_TRUE(FATDate(0x285D).IsValid());
    EXPECT_FALSE(FATDate(0x2A5D).IsValid());  // 2001-02-29
    EXPECT_FALSE(FATDate(0xF221).IsValid());  // 2101-01-01
    EXPECT_FALSE(FATDate(0).IsValid());
    FATTime t(0x7BCF);
    EXPECT_EQ(t.hour, 15);
    EXPECT_EQ(t.minute, 30);
    EXPECT_EQ(t.twoSeconds, 15);
    EXPECT_EQ(t.Format(), L"  15:30");
    EXPECT_FALSE(FATTime(0x7BDE).IsValid());  // 30 two-second units
}

TEST(FATTime, EntryDateRuleAgainstThePresent)
{
    // The present: 2021-03-04 12:00:00.
    FATNow present{FATDate(static_cast<WORD>((41 << 9) | (3 << 5) | 4)), FATTime(static_cast<WORD>(12 << 11))};
    const WORD today = (41 << 9) | (3 << 5) | 4, tomorrow = today + 1, yesterday = today - 1;
    const WORD hourAgo = 11 << 11, hourLater = 13 << 11;
    EXPECT_TRUE(IsValidEntryDateTime(yesterday, hourLater, yesterday, 0, yesterday, present));
    EXPECT_TRUE(IsValidEntryDateTime(today, hourAgo, today, 0, today, present));
    EXPECT_FALSE(IsValidEntryDateTime(today, hourLater, today, 0, today, present));
    EXPECT_FALSE(IsValidEntryDateTime(tomorrow, 0, today, 0, today, present));
    EXPECT_FALSE(IsValidEntryDateTime(today, hourAgo, 0, 0, today, present));  // no creation date
    EXPECT_FALSE(IsValidEntryDateTime(today, hourAgo, today, 0, 0, present));  // no access date
    EXPECT_FALSE(IsValidEntryDateTime(today, hourAgo, today, 0x7BDE, today, present));
    // Without a present moment every date counts as later.
    FATNow unknown{FATDate(), FATTime(0xFFFF)};
    unknown.now.hour = unknown.now.minute = unknown.now.twoSeconds = 0xFFFF;
    EXPECT_FALSE(IsValidEntryDateTime(yesterday, 0, yesterday, 0, yesterday, unknown));
}

TEST(FATBusyChunks, RangesMergeAndAreFoundByHalving)
{
    FATBusyChunks busy;
    FATBusyChunks::ClusterChunk chunk{};
    busy.Add(7, 9);
    busy.Add(20, 21);
    EXPECT_TRUE(busy.Find(9, chunk));
    EXPECT_EQ(chunk.nFirst, 7u);
    EXPECT_EQ(chunk.nLast, 9u);
    EXPECT_FALSE(busy.Find(10, chunk));
    EXPECT_FALSE(busy.Find(6, chunk));
    EXPECT_TRUE(busy.Find(21, chunk));
    EXPECT_FALSE(busy.Find(22, chunk));
    busy.Add(10, 19);  // adjoins both
    EXPECT_EQ(busy.Count(), 1u);
    EXPECT_TRUE(busy.Find(15, chunk));
    EXPECT_EQ(chunk.nFirst, 7u);
    EXPECT_EQ(chunk.nLast, 21u);
    busy.Add(30, 40);
    busy.Add(35, 50);  // overlaps
    busy.Add(0xFFFFFFF0u, 0xFFFFFFFFu);
    EXPECT_EQ(busy.Count(), 3u);
    EXPECT_TRUE(busy.Find(50, chunk));
    EXPECT_EQ(chunk.nFirst, 30u);
    EXPECT_TRUE(busy.Find(0xFFFFFFFFu, chunk));
}

TEST(FATEntries, SizeDateAndAdding)
{
    FAT32FolderEntry folder;
    auto* file = new FAT32FileEntry();
    file->m_DirEntry.raw[28] = file->m_DirEntry.raw[29] = file->m_DirEntry.raw[30] = file->m_DirEntry.raw[31] = 0xFF;
    file->m_DirEntry.raw[24] = 0x21;  // 0x4A21: 2017-01-01
    file->m_DirEntry.raw[25] = 0x4A;
    file->m_DirEntry.raw[22] = 0xCF;  // 0x7BCF: 15:30
    file->m_DirEntry.raw[23] = 0x7B;
    EXPECT_EQ(file->GetSize(), 4294967295u);
    EXPECT_EQ(file->GetDate(), L"2017-01-01  15:30");
    EXPECT_EQ(folder.Add(file), 1);
    EXPECT_EQ(file->m_pParent, static_cast<DisplayEntry*>(&folder));
    auto* sub = new FAT32FolderEntry();
    EXPECT_EQ(folder.Add(sub), 1);
    EXPECT_EQ(folder.m_FolderList.GetTail(), sub);
    FAT32FileEntry odd;
    odd.m_nType = 0;
    EXPECT_EQ(folder.Add(&odd), 0);
    EXPECT_EQ(folder.m_FileList.GetCount(), 1u);
}
