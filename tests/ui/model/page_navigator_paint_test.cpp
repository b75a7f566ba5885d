/*
 * Checks how the navigator hands its drawing to a NavPainter. RecordingPainter turns each call it
 * overrides into one text line, and the tests compare the whole list with the expected order,
 * rectangles and state flags. Each test builds a navigator with BuildNavigator, sets its state
 * through mouse moves, clicks or settings calls, and then paints through PaintAll over the
 * layout's client rectangle. A last test reads the two arrow bitmap files through LeBytes at fixed
 * BMP header offsets and samples a few pixels.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "fake_navigator.h"
#include "ui/model/nav_bitmaps.h"
#include "ui/model/nav_painter.h"
#include "platform/le_bytes.h"

namespace {

using Nav = CCustomPageNavigator;

// Copies each wide character into one char, so only characters that fit in a byte come through
// unchanged. The ASCII page names used here all do.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Writes one line per theme call.
class RecordingPainter : public NavPainter {
public:
    void Background(const UiRect& rc) override { Log() << "background " << rc; }
    void Frame(const UiRect& rc) override { Log() << "frame " << rc; }
    void CaptionText(const UiRect& rc, const std::wstring& text) override
    {
        Log() << "caption " << rc << " " << Narrow(text);
    }
    void Item(const UiRect& rc, const std::wstring* text, const NavIcon* icon, bool bFullWidth, bool bSelected,
              bool bPressed, bool bHot) override
    {
        // A null text pointer logs as "(null)" and an empty text logs as nothing after the space,
        // so the expectations can tell the two apart.
        Log() << "item " << rc << " " << (text ? Narrow(*text) : "(null)") << (icon ? " icon" : "")
              << (bFullWidth ? " full" : "") << (bSelected ? " selected" : "") << (bPressed ? " pressed" : "")
              << (bHot ? " hot" : "");
    }
    void ConfigGlyph(const UiRect& rc, bool bPressed, bool bHot) override
    {
        Log() << "glyph " << rc << (bPressed ? " pressed" : "") << (bHot ? " hot" : "");
    }
    void PaneCaption(const UiRect& rc, const std::wstring& text, bool bHot, bool bPressed, bool bCollapsible,
                     bool bExpanded, bool bNotFirst) override
    {
        Log() << "pane " << rc << " " << Narrow(text) << (bHot ? " hot" : "") << (bPressed ? " pressed" : "")
              << (bCollapsible ? " collapsible" : "") << (bExpanded ? " expanded" : "")
              << (bNotFirst ? " notfirst" : "");
    }
    void Splitter(const UiRect& rc, bool bGrip) override { Log() << "splitter " << rc << (bGrip ? " grip" : ""); }

    std::vector<std::string> calls;

private:
    // Collects one log line in its stream and appends it to calls when the temporary is destroyed
    // at the end of the full expression that wrote it, so each override adds exactly one entry.
    struct Line {
        std::vector<std::string>& calls;
        std::ostringstream out;
        ~Line() { calls.push_back(out.str()); }
        template <class T>
        Line& operator<<(const T& value)
        {
            out << value;
            return *this;
        }
    };
    // The ostringstream member makes Line non-copyable, so this return relies on guaranteed copy
    // elision: no early destructor runs and only one push_back happens per line.
    Line Log() { return Line{calls, {}}; }
};

}  // namespace

TEST(PageNavigatorPaint, PaintsEveryPartInOrderWithItsState)
{
    FakeNavigator nav;
    NotificationOwner owner;
    BuildNavigator(nav, owner, {L"Disk Drives\r\nsecond line", L"b", L"c"}, 230, 400);
    // Two rows of three pages, so page "c" goes to the bottom bar as a button.
    nav.SetExpandedItemCount(2);
    // A second pane on page 0 with the caption "extra" and a height of 50, which adds the second
    // "pane" call below.
    nav.GetItem(0)->AddPane(nav.NewPane(), -1, L"extra", 50, false);
    // Rows draw the large icon and buttons draw the small one, which is why both "Disk Drives" as
    // a row and "c" as a button log " icon".
    nav.GetItem(0)->m_iconLarge = NavIcon(1);
    nav.GetItem(2)->m_iconSmall = NavIcon(2);
    nav.HandleMouseMove(100, 350);  // the second row hot

    RecordingPainter painter;
    nav.PaintAll(painter, nav.GetClientRectOfLayout());
    // The order is: background and frame, then the selected page's pane captions, then the caption
    // band showing the page text only up to its line break, then the bottom bar with its buttons
    // (the configure glyph drawn over its own item), then the rows with their full text, and the
    // splitter last.
    const std::vector<std::string> expected = {
        "background (0, 0, 230, 400)",
        "frame (0, 0, 230, 400)",
        "pane (1, 25, 229, 25)  collapsible expanded",  // no caption band, still called
        "pane (1, 247, 229, 267) extra collapsible expanded notfirst",
        "caption (1, 1, 229, 25) Disk Drives",
        "item (0, 368, 230, 400) (null) full",
        "item (207, 369, 229, 399) ",
        "glyph (207, 369, 229, 399)",
        "item (185, 369, 207, 399) c icon",
        "item (0, 304, 230, 337) Disk Drives\r\nsecond line icon full selected",
        "item (0, 336, 230, 369) b full hot",
        "splitter (1, 297, 229, 304) grip",
    };
    EXPECT_EQ(painter.calls, expected);
}

TEST(PageNavigatorPaint, WithoutASelectionOrConfigureButtonThoseAreLeftOut)
{
    FakeNavigator nav;
    NotificationOwner owner;
    BuildNavigator(nav, owner, {L"a"}, 230, 400);
    // With the configure button, the splitter and the selection all off, the list shrinks to
    // background, frame, bottom bar and the one button.
    nav.ShowConfigButton(false, false);
    nav.ShowSplitter(false, false);
    nav.SelectItem(-1);
    RecordingPainter painter;
    nav.PaintAll(painter, nav.GetClientRectOfLayout());
    const std::vector<std::string> expected = {
        "background (0, 0, 230, 400)",
        "frame (0, 0, 230, 400)",
        "item (0, 368, 230, 400) (null) full",
        "item (207, 369, 229, 399) a",
    };
    EXPECT_EQ(painter.calls, expected);

    // Turning dragging off before showing the splitter again leaves a splitter drawn without its
    // grip.
    nav.EnableSplitterDrag(false, false);
    nav.ShowSplitter(true, false);
    painter.calls.clear();
    nav.PaintAll(painter, nav.GetClientRectOfLayout());
    // rfind with position 0 only matches at the start, so this checks that the last call is the
    // splitter.
    EXPECT_EQ(painter.calls.back().rfind("splitter", 0), 0u);
    EXPECT_EQ(painter.calls.back().find("grip"), std::string::npos) << "no grip on a fixed splitter";
}

TEST(PageNavigatorPaint, AHeldButtonShowsPressedOnlyUnderTheMouseAndLightsNoOther)
{
    FakeNavigator nav;
    NotificationOwner owner;
    // 110 wide: four page buttons and the configure button; no rows.
    BuildNavigator(nav, owner, {L"a", L"b", L"c", L"d"}, 112, 300);
    Nav::PAGE_ITEM_INFO* b = nav.GetItem(1);
    Nav::PAGE_ITEM_INFO* c = nav.GetItem(2);
    ASSERT_FALSE(b->m_rcItem.IsEmpty());
    ASSERT_FALSE(c->m_rcItem.IsEmpty());
    // Integer halves of the width and height; any point inside the button would do.
    auto centre = [](const UiRect& rc) { return std::pair{rc.left + rc.Width() / 2, rc.top + rc.Height() / 2}; };

    nav.HandleMouseMove(centre(b->m_rcItem).first, centre(b->m_rcItem).second);
    // Pressing on b and moving again while it is held leaves b both pressed and hot.
    nav.HandleMouseClick(centre(b->m_rcItem).first, centre(b->m_rcItem).second, true, 1);
    nav.HandleMouseMove(centre(b->m_rcItem).first, centre(b->m_rcItem).second);
    EXPECT_TRUE(nav.GetItemDisplay(b).pressed);
    EXPECT_TRUE(nav.GetItemDisplay(b).hot);

    // While the button is still held, moving onto c lights neither c nor b.
    nav.HandleMouseMove(centre(c->m_rcItem).first, centre(c->m_rcItem).second);
    EXPECT_FALSE(nav.GetItemDisplay(b).pressed);
    EXPECT_FALSE(nav.GetItemDisplay(b).hot);
    EXPECT_FALSE(nav.GetItemDisplay(c).hot);
    EXPECT_FALSE(nav.GetItemDisplay(c).pressed);

    // Coming back to b shows it pressed again, and the selection stays on page 0 because no
    // release has happened.
    nav.HandleMouseMove(centre(b->m_rcItem).first, centre(b->m_rcItem).second);
    EXPECT_TRUE(nav.GetItemDisplay(b).pressed);
    EXPECT_TRUE(nav.GetItemDisplay(nav.GetItem(0)).selected);
}

TEST(PageNavigatorPaint, ArrowBitmapsAreCompleteBitmapFiles)
{
    for (bool up : {true, false}) {
        const auto& file = NavArrowBitmapFile(up);
        const LeBytes bmp(file);
        // A 54-byte header plus 16 rows of 16 pixels at three bytes each. A 48-byte row is already
        // a multiple of four, so the rows carry no padding.
        ASSERT_EQ(file.size(), 54u + 16 * 16 * 3);
        EXPECT_EQ(bmp.U8(0), 'B');
        EXPECT_EQ(bmp.U8(1), 'M');
        // The size field must equal the whole file length.
        EXPECT_EQ(bmp.U32(2), file.size());
        EXPECT_EQ(bmp.U32(10), 54u);
        // Width and height of 16. A positive height means the rows are stored bottom-up, which the
        // pixel lambda relies on.
        EXPECT_EQ(bmp.U32(18), 16u);
        EXPECT_EQ(bmp.U32(22), 16u);
        // 24 bits per pixel and no compression.
        EXPECT_EQ(bmp.U16(28), 24u);
        EXPECT_EQ(bmp.U32(30), 0u);
        EXPECT_EQ(bmp.U32(38), 3780u);
        // Bottom-up rows of blue, green, red: a corner is magenta, the shaft is not.
        auto pixel = [&](int x, int yFromTop) { return bmp.U32(54 + ((15 - yFromTop) * 48 + x * 3)) & 0xFFFFFF; };
        EXPECT_EQ(pixel(0, 0), 0xFF00FFu);
        EXPECT_NE(pixel(7, 8), 0xFF00FFu);
        // The tip: the top rows for the up arrow, the bottom rows for the down arrow.
        EXPECT_NE(pixel(7, up ? 2 : 13), 0xFF00FFu);
        // The end of the arrow opposite the tip is also drawn, not magenta.
        EXPECT_EQ(pixel(7, up ? 13 : 2) == 0xFF00FFu, false);
        // Beside the tip, at x = 1, the pixel is magenta like the corner.
        EXPECT_EQ(pixel(1, up ? 2 : 13), 0xFF00FFu);
    }
    EXPECT_NE(NavArrowBitmapFile(true), NavArrowBitmapFile(false));
}
