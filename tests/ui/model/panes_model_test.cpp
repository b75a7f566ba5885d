// The panes' toolkit-free rules: thumbnail placement, picture formats and
// header sizes, the list's sort order, check-box cycling and drive texts.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/entry_model.h"
#include "platform/text.h"
#include "ui/model/list_sort.h"
#include "ui/model/pane_texts.h"
#include "ui/model/thumb_layout.h"

namespace {

void Put(wchar_t* field, std::size_t size, const std::wstring& text)
{
    std::wcsncpy(field, text.c_str(), size - 1);
    field[size - 1] = L'\0';
}

std::vector<BYTE> Bytes(std::initializer_list<int> values)
{
    std::vector<BYTE> out;
    for (int v : values)
        out.push_back(static_cast<BYTE>(v));
    return out;
}

}  // namespace

TEST(ThumbLayout, PicturesScaleIntoTheBoxAndSmallOnesAreCentred)
{
    struct Case {
        unsigned w, h;
        int x, y, width, height;
    } cases[] = {
        {400, 300, 0, 7, 100, 75},   // wider than the box
        {300, 400, 16, 0, 67, 90},   // taller
        {64, 48, 18, 21, 64, 48},    // fits: own size, centred
        {1000, 900, 0, 0, 100, 89},  // ratio equal to the box's as a float: the width decides
        {100, 90, 0, 0, 100, 90},    // exactly the box
        {1, 5000, 50, 0, 0, 90},     // so thin that nothing is left to draw
    };
    for (const Case& c : cases) {
        const ThumbRect r = FitPictureInBox(c.w, c.h);
        EXPECT_EQ(r.x, c.x) << c.w << "x" << c.h;
        EXPECT_EQ(r.y, c.y) << c.w << "x" << c.h;
        EXPECT_EQ(r.width, c.width) << c.w << "x" << c.h;
        EXPECT_EQ(r.height, c.height) << c.w << "x" << c.h;
    }
    const ThumbRect none = FitPictureInBox(0, 10);
    EXPECT_EQ(none.width, 0);
    const ThumbRect broken = CentreInBox(64, 64);
    EXPECT_EQ(broken.x, 18);
    EXPECT_EQ(broken.y, 13);
    const ThumbRect icon = CentreInBox(32, 32);
    EXPECT_EQ(icon.x, 34);
    EXPECT_EQ(icon.y, 29);
}

TEST(ThumbLayout, FormatComesFromTheNamesLastCharacters)
{
    struct Case {
        const wchar_t* name;
        int format;
    } cases[] = {
        {L"photo.JPG", PIC_JPEG}, {L"scan.tiff", PIC_TIFF}, {L"clip.wbmp", PIC_WBMP}, {L"nodotbmp", PIC_BMP},
        {L"a.jpeg", PIC_JPEG},    {L"x.Png", PIC_PNG},      {L"anim.jng", PIC_MNG},   {L"pic.ppm", PIC_PNM},
        {L"_ICTURE.GIF", PIC_GIF}, {L"notes.txt", PIC_NONE}, {L"png", PIC_PNG},       {L"pg", PIC_NONE},
        {L"", PIC_NONE},           {L"x.JPÉ", PIC_NONE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PictureFormatOfName(c.name), c.format) << Utf8FromWide(c.name);
}

TEST(ThumbLayout, OnlyKnownFormatsUpTo16MiBAreRead)
{
    EXPECT_TRUE(IsThumbPictureRead(16777216, PIC_JPEG));
    EXPECT_FALSE(IsThumbPictureRead(16777217, PIC_JPEG));
    EXPECT_FALSE(IsThumbPictureRead(0x100000000ull + 10, PIC_PNG));  // over 4 GiB, small low half
    EXPECT_FALSE(IsThumbPictureRead(10, PIC_NONE));
    EXPECT_TRUE(IsThumbPictureRead(0, PIC_BMP));
}

TEST(ThumbLayout, HeaderSizesAreReadWithinTheBuffer)
{
    unsigned w = 0, h = 0;
    // PNG: signature, IHDR length and type, then big-endian width and height.
    auto png = Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0x01, 0x90,
                      0, 0, 0x01, 0x2C});
    ASSERT_TRUE(ProbePictureSize(png, PIC_PNG, w, h));
    EXPECT_EQ(w, 400u);
    EXPECT_EQ(h, 300u);
    png.pop_back();
    EXPECT_FALSE(ProbePictureSize(png, PIC_PNG, w, h)) << "a cut header";

    // JPEG: SOI, an APP0 segment, then SOF0 with height 48 and width 64.
    auto jpeg = Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 1, 2, 0xFF, 0xFF, 0xC0, 0, 11, 8, 0, 48, 0, 64, 3});
    ASSERT_TRUE(ProbePictureSize(jpeg, PIC_JPEG, w, h));
    EXPECT_EQ(w, 64u);
    EXPECT_EQ(h, 48u);
    auto jpegLoop = Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 0});  // a segment length that would not advance
    EXPECT_FALSE(ProbePictureSize(jpegLoop, PIC_JPEG, w, h));
    auto jpegLong = Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xF0, 0});  // a segment past the end
    EXPECT_FALSE(ProbePictureSize(jpegLong, PIC_JPEG, w, h));

    auto gif = Bytes({'G', 'I', 'F', '8', '9', 'a', 0x10, 0x27, 0x20, 0x4E});
    ASSERT_TRUE(ProbePictureSize(gif, PIC_GIF, w, h));
    EXPECT_EQ(w, 10000u);
    EXPECT_EQ(h, 20000u);

    std::vector<BYTE> bmp(26, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    bmp[14] = 40;
    bmp[18] = 8;                                             // width 8
    bmp[22] = 0xFC, bmp[23] = 0xFF, bmp[24] = 0xFF, bmp[25] = 0xFF;  // height -4: top-down rows
    ASSERT_TRUE(ProbePictureSize(bmp, PIC_BMP, w, h));
    EXPECT_EQ(w, 8u);
    EXPECT_EQ(h, 4u);

    auto tiff = Bytes({'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0, 0, 1, 3, 0, 1, 0, 0, 0, 7, 0, 0, 0, 1, 1, 4, 0, 1, 0, 0, 0,
                       9, 0, 0, 0});
    ASSERT_TRUE(ProbePictureSize(tiff, PIC_TIFF, w, h));
    EXPECT_EQ(w, 7u);
    EXPECT_EQ(h, 9u);
    auto tiffFar = Bytes({'I', 'I', 42, 0, 0xFF, 0xFF, 0, 0});  // IFD beyond the data
    EXPECT_FALSE(ProbePictureSize(tiffFar, PIC_TIFF, w, h));

    const std::string pnm = "P6\n# made by hand\n640 480\n255\n";
    ASSERT_TRUE(ProbePictureSize(std::vector<BYTE>(pnm.begin(), pnm.end()), PIC_PNM, w, h));
    EXPECT_EQ(w, 640u);
    EXPECT_EQ(h, 480u);

    EXPECT_FALSE(ProbePictureSize({}, PIC_JPEG, w, h));
    EXPECT_FALSE(ProbePictureSize(png, PIC_WMF, w, h)) << "a format we do not decode";
}

TEST(ThumbLayout, IconGridFillsRowsAndWrapsAtTheWidth)
{
    // 150 cells of 124x120 with a margin of 4 in a window 540 wide: 4 columns, 38 rows.
    const IconGrid grid = LayoutIconGrid(150, 540, 124, 120, 4);
    EXPECT_EQ(grid.columns, 4);
    EXPECT_EQ(grid.Rows(), 38);
    EXPECT_EQ(grid.TotalHeight(), 8 + 38 * 120);
    struct Case {
        int index, x, y;
    } cases[] = {{0, 4, 4}, {1, 128, 4}, {3, 376, 4}, {4, 4, 124}, {149, 128, 4 + 37 * 120}};
    for (const Case& c : cases) {
        const ThumbRect cell = grid.Cell(c.index);
        EXPECT_EQ(cell.x, c.x) << c.index;
        EXPECT_EQ(cell.y, c.y) << c.index;
        EXPECT_EQ(cell.width, 124);
        EXPECT_EQ(grid.HitTest(cell.x + 60, cell.y + 60), c.index);
    }
    EXPECT_EQ(grid.Cell(150).width, 0) << "no cell past the last";
    EXPECT_EQ(grid.HitTest(2, 60), -1) << "in the margin";
    EXPECT_EQ(grid.HitTest(4 + 4 * 124 + 10, 60), -1) << "right of the last column";
    EXPECT_EQ(grid.HitTest(4 + 2 * 124, 4 + 37 * 120 + 5), -1) << "after the last cell of the last row";
    // The last column may reach the right edge: a cell has room around its picture.
    EXPECT_EQ(LayoutIconGrid(150, 4 + 6 * 124, 124, 120, 4).columns, 6);
    EXPECT_EQ(LayoutIconGrid(150, 4 + 6 * 124 - 1, 124, 120, 4).columns, 5);
    // A window narrower than one cell still has a column; an empty grid has no rows.
    EXPECT_EQ(LayoutIconGrid(3, 50, 124, 120, 4).columns, 1);
    EXPECT_EQ(LayoutIconGrid(0, 540, 124, 120, 4).TotalHeight(), 8);
}

TEST(ListSort, NamesAndDatesByCodeUnitSizesByValue)
{
    ListSortKey zeta{L"Zeta.txt", L"2021-03-04  05:06", true, 2000};
    ListSortKey alpha{L"alpha.txt", L"2020-12-31  23:59", true, 100000};
    ListSortKey alpha2{L"alpha.txt", L"2020-12-31  23:59", true, 5};
    const ListSortOrder byName{{0, true}}, byNameDown{{0, false}}, bySize{{1, true}}, byDate{{2, true}};
    EXPECT_EQ(CompareListRows(byName, zeta, alpha), -1) << "Z (0x5A) before a (0x61)";
    EXPECT_EQ(CompareListRows(byNameDown, zeta, alpha), 1);
    EXPECT_EQ(CompareListRows(bySize, zeta, alpha), -1) << "2000 below 100000, whatever the texts";
    EXPECT_EQ(CompareListRows(byDate, zeta, alpha), 1);
    EXPECT_EQ(CompareListRows(byName, alpha, alpha2), 0);
    EXPECT_EQ(CompareListRows(ListSortOrder{{0, true}, {1, false}}, alpha, alpha2), -1) << "the second rule decides";
    ListSortKey noEntry{L"b", L"", false, 0};
    EXPECT_EQ(CompareListRows(bySize, noEntry, alpha), 0) << "a row without entry skips the size rule";
    EXPECT_EQ(CompareListRows(ListSortOrder{{7, true}}, zeta, alpha), 0);
    EXPECT_EQ(CompareListRows(byName, ListSortKey{L"ab", L"", false, 0}, ListSortKey{L"abc", L"", false, 0}), -1);

    ListSortOrder order = ClickSortColumn({}, 1);
    ASSERT_EQ(order.size(), 1u);
    EXPECT_TRUE(order[0].ascending);
    order = ClickSortColumn(order, 1);
    EXPECT_FALSE(order[0].ascending);
    order = ClickSortColumn(order, 0);
    EXPECT_EQ(order[0].column, 0);
    EXPECT_TRUE(order[0].ascending);
}

// Characters above U+FFFF count as their two UTF-16 surrogates (0xD800 to
// 0xDFFF), so they sort below U+E000 to U+FFFF and by both units; lone
// surrogates kept from a disk name compare as the units they are.
TEST(ListSort, NamesAboveU_FFFFByTheirSurrogates)
{
    auto name = [](const wchar_t* text) { return ListSortKey{text, L"", false, 0}; };
    const ListSortOrder byName{{0, true}};
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        int order;
    } cases[] = {
        {L"\U0001F600.txt", L"\uF600.txt", -1},  // not its low 16 bits
        {L"\U0001F600", L"\uE000", -1},          // D83D DE00 before E000
        {L"\U0001F600", L"\uFF21", -1},
        {L"\U0001F600", L"\U0001F601", -1},      // the second unit decides
        {L"\U00010000", L"\U0001F600", -1},      // D800 DC00 before D83D DE00
        {L"\uD7FF", L"\U00010000", -1},
        {L"\U0001F600", L"\xD83D\xDE00", 0},     // the same units
        {L"\xD83D", L"\U0001F600", -1},          // a lone high surrogate: a prefix
        {L"\xD83Dz", L"\U0001F600", -1},         // 'z' (007A) below DE00
        {L"a\U0001F600b", L"a\U0001F600c", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareListRows(byName, name(c.a), name(c.b)), c.order) << testing::PrintToString(std::wstring(c.a));
        EXPECT_EQ(CompareListRows(byName, name(c.b), name(c.a)), -c.order);
    }
}

TEST(CheckBoxes, KitCyclesAndUserChangesApplyCheckOrClear)
{
    EXPECT_EQ(NextKitCheckState(0), 1);
    EXPECT_EQ(NextKitCheckState(1), 2);
    EXPECT_EQ(NextKitCheckState(2), 0);
    EXPECT_EQ(TargetCheckState(CHECK_STATE_UNCHECKED), CHECK_STATE_CHECKED);
    EXPECT_EQ(TargetCheckState(CHECK_STATE_CHECKED), CHECK_STATE_UNCHECKED);
    EXPECT_EQ(TargetCheckState(CHECK_STATE_PARTIAL), CHECK_STATE_UNCHECKED) << "a partly checked folder is cleared";
    EXPECT_TRUE(IsValidCheckState(2));
    EXPECT_FALSE(IsValidCheckState(3));
    EXPECT_FALSE(IsValidCheckState(-1));
}

TEST(PaneTexts, DriveItemAndProperties)
{
    DriveDescriptor_st drive{};
    Put(drive.szDeviceName, 32, L"sdb1");
    Put(drive.szVolumeLabel, 261, L"Data");
    Put(drive.szFileSystemName, 261, L"FAT32");
    drive.ullTotalBytes = 100ull << 30;
    drive.ullFreeBytes = 25ull << 30;
    EXPECT_EQ(DriveItemText(drive), L"sdb1:  Data");

    const DrivePropertyValues fixed = DriveProperties(drive);
    EXPECT_EQ(fixed.type, L"Local Disk");
    EXPECT_EQ(fixed.fileSystem, L"FAT32");
    EXPECT_EQ(fixed.used, L"76800.00 MB");
    EXPECT_EQ(fixed.free, L"25600.00 MB");
    EXPECT_EQ(fixed.capacity, L"102400.00 MB");
    drive.bRemovable = TRUE;
    EXPECT_EQ(DriveProperties(drive).type, L"Removable Disk");
    EXPECT_EQ(MegabyteText(1572864), L"1.50 MB");

    // A name that fills its field without a terminator stays inside it.
    std::fill(std::begin(drive.szDeviceName), std::end(drive.szDeviceName), L'x');
    EXPECT_EQ(DriveItemText(drive).substr(0, 33), std::wstring(32, L'x') + L":");
}
