/*
 * Paints each part of the navigation pane onto a wx device context: the background, frame, caption
 * band, page items, configure glyph, pane captions and splitter. Fills use fixed colours and
 * gradients that run from top to bottom. CNavTheme also derives the caption heights from the
 * window's character height. NavDcPainter binds one theme, one DC and one window, and forwards
 * each NavPainter call to the matching Paint method, passing the window along where the font or
 * metrics come from it. Each Paint method sets on the DC the pen, brush, font or text colour it
 * draws with, so the calls may come in any order.
 */
#include "ui/nav_theme.h"

#include <algorithm>

#include <wx/bmpbndl.h>
#include <wx/control.h>


namespace {

// Converts to a wxRect and clamps a negative width or height to 0, so an inverted rectangle
// becomes an empty one instead of a negative size.
wxRect ToWx(const UiRect& rc) { return wxRect(rc.left, rc.top, std::max(0, rc.Width()), std::max(0, rc.Height())); }

const wxColour kFrame(0x8D, 0xB2, 0xE3);
const wxColour kText(0x1E, 0x39, 0x5B);
const wxColour kLine(0xA0, 0xBD, 0xE3);
const wxColour kGlyph(0x3B, 0x5A, 0x82);

// Returns the line height of the window's font in pixels, or 14 when the window reports 0 or less,
// so the caption metrics below still get a base.
int TextHeight(const wxWindow& window)
{
    const int height = window.GetCharHeight();
    return height > 0 ? height : 14;
}

// Fills rc with colours.top at its top edge fading to colours.bottom at its bottom edge, in the
// direction wxSOUTH gives. An empty rectangle draws nothing.
void FillGradient(wxDC& dc, const UiRect& rc, const CNavTheme::Gradient& colours)
{
    if (rc.IsEmpty())
        return;
    dc.GradientFillLinear(ToWx(rc), colours.top, colours.bottom, wxSOUTH);
}

// Text within `rc`, cut with an ellipsis when it does not fit.
void DrawText(wxDC& dc, const wxString& text, const UiRect& rc, int align, const wxFont& font, const wxColour& colour)
{
    if (rc.IsEmpty() || text.empty())
        return;
    dc.SetFont(font);
    dc.SetTextForeground(colour);
    // Ellipsize measures the text with the font just set on dc, so SetFont must come first. It
    // shortens the text to the rectangle's width in pixels, and DrawLabel then places the result
    // according to align.
    const wxString shown = wxControl::Ellipsize(text, dc, wxELLIPSIZE_END, std::max(0, rc.Width()));
    dc.DrawLabel(shown, ToWx(rc), align);
}

}  // namespace

// The caption is at least 24 pixels tall, else the char height plus 10: a 16-pixel font gives 26,
// and a 12-pixel one gives max(24, 22) = 24.
int CNavTheme::GetCaptionHeight(const wxWindow& window) const { return std::max(24, TextHeight(window) + 10); }

// The pane caption is at least 20 pixels tall, else the char height plus 6: 16 gives 22, and 12
// gives max(20, 18) = 20.
int CNavTheme::GetPaneCaptionHeight(const wxWindow& window) const { return std::max(20, TextHeight(window) + 6); }

wxColour CNavTheme::BackgroundColour() { return wxColour(0xCF, 0xDD, 0xEE); }

// Picks the gradient by priority: pressed beats everything, then selected and hot together, then
// selected alone, then hot alone, and last the plain look. So a pressed item that is also selected
// draws as pressed.
CNavTheme::Gradient CNavTheme::ItemGradient(bool bSelected, bool bPressed, bool bHot)
{
    if (bPressed)
        return {wxColour(0xFF, 0xBB, 0x4C), wxColour(0xFF, 0xA2, 0x38)};
    if (bSelected && bHot)
        return {wxColour(0xFF, 0xD3, 0x5E), wxColour(0xFF, 0xB9, 0x3A)};
    if (bSelected)
        return {wxColour(0xFF, 0xDB, 0x75), wxColour(0xFF, 0xC8, 0x4A)};
    if (bHot)
        return {wxColour(0xFF, 0xF5, 0xCC), wxColour(0xFF, 0xE2, 0x8A)};
    return {wxColour(0xE9, 0xF0, 0xF9), wxColour(0xC9, 0xDA, 0xEE)};
}

// Fills the whole area with no outline, since the pen is transparent. This theme ignores the
// window argument.
void CNavTheme::PaintBackground(wxDC& dc, const UiRect& area, wxWindow&) const
{
    if (area.IsEmpty())
        return;
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(BackgroundColour()));
    dc.DrawRectangle(ToWx(area));
}

// Outlines rc with a one-pixel pen; the transparent brush leaves the inside untouched.
void CNavTheme::PaintFrame(wxDC& dc, const UiRect& rc) const
{
    if (rc.IsEmpty())
        return;
    dc.SetPen(wxPen(kFrame));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(ToWx(rc));
}

// Fills the band, then draws its text in bold, inset 6 pixels on the left and 4 on the right. An
// empty band paints nothing, because both helpers return early.
void CNavTheme::PaintCaptionText(wxDC& dc, const UiRect& band, const std::wstring& text, wxWindow& window) const
{
    FillGradient(dc, band, {wxColour(0xE4, 0xEC, 0xF7), wxColour(0xC7, 0xD8, 0xED)});
    UiRect textRect = band;
    textRect.left += 6;
    textRect.right -= 4;
    DrawText(dc, text, textRect, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL, window.GetFont().Bold(), kText);
}

void CNavTheme::PaintItem(wxDC& dc, const UiRect& rc, const std::wstring* text, const NavIcon* icon,
                          bool bFullWidth, bool bSelected, bool bPressed, bool bHot, wxWindow& window) const
{
    if (rc.IsEmpty())
        return;
    // The fill comes first and the top line is drawn over it, so a line parts each item from the
    // one above.
    FillGradient(dc, rc, ItemGradient(bSelected, bPressed, bHot));
    dc.SetPen(wxPen(kLine));
    dc.DrawLine(rc.left, rc.top, rc.right, rc.top);

    // A full-width item shows a 24-pixel icon and its text on one row. A narrow item shows a
    // centred 16-pixel icon, or the text's first character when there is no usable icon.
    const wxBitmapBundle* bundle = icon ? icon->As<wxBitmapBundle>() : nullptr;
    const int side = bFullWidth ? 24 : 16;
    if (bFullWidth) {
        // The icon is centred vertically: a 40-pixel row with a 24-pixel bitmap puts it 8 pixels
        // below rc.top. The text starts 6 pixels after the bitmap, or 6 pixels from the left edge
        // when there is no bitmap.
        int x = rc.left + 6;
        if (bundle && bundle->IsOk()) {
            const wxBitmap bitmap = bundle->GetBitmap(wxSize(side, side));
            dc.DrawBitmap(bitmap, x, rc.top + (rc.Height() - bitmap.GetHeight()) / 2, true);
            x += bitmap.GetWidth() + 6;
        }
        // Only what FirstTextLine returns is drawn, in bold, and it is cut with an ellipsis 4
        // pixels before the right edge.
        if (text)
            DrawText(dc, FirstTextLine(*text), UiRect{x, rc.top, rc.right - 4, rc.bottom},
                     wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL, window.GetFont().Bold(), kText);
        return;
    }
    if (bundle && bundle->IsOk()) {
        const wxBitmap bitmap = bundle->GetBitmap(wxSize(side, side));
        dc.DrawBitmap(bitmap, rc.left + (rc.Width() - bitmap.GetWidth()) / 2,
                      rc.top + (rc.Height() - bitmap.GetHeight()) / 2, true);
    } else if (text && !text->empty()) {
        // A button without an icon shows the page's initial.
        DrawText(dc, wxString(text->substr(0, 1)), rc, wxALIGN_CENTER, window.GetFont().Bold(), kText);
    }
}

void CNavTheme::PaintConfigGlyph(wxDC& dc, const UiRect& rc, bool bPressed, bool) const
{
    if (rc.IsEmpty())
        return;
    // A small arrow pointing down under a bar: more choices below.
    const int cx = rc.left + rc.Width() / 2 + (bPressed ? 1 : 0);
    // Pressed shifts the glyph one pixel right and down, here and in cx above. The bar sits 3
    // pixels above the centre, and its end at cx+4 is one past its last pixel because DrawLine
    // leaves the end point out, so it spans cx-3 to cx+3 like the arrow below it.
    const int cy = rc.top + rc.Height() / 2 + (bPressed ? 1 : 0);
    dc.SetPen(wxPen(kGlyph));
    dc.SetBrush(wxBrush(kGlyph));
    dc.DrawLine(cx - 3, cy - 3, cx + 4, cy - 3);
    const wxPoint arrow[] = {{cx - 3, cy}, {cx + 3, cy}, {cx, cy + 3}};
    dc.DrawPolygon(3, arrow);
}

void CNavTheme::PaintPaneCaption(wxDC& dc, const UiRect& band, const std::wstring& text, bool bHot, bool bPressed,
                                 bool bCollapsible, bool bExpanded, bool bNotFirst, wxWindow& window) const
{
    if (band.IsEmpty())
        return;
    // Pressed takes priority over hot; when neither is set, the light default gradient stays.
    Gradient colours{wxColour(0xF2, 0xF6, 0xFB), wxColour(0xDC, 0xE6, 0xF4)};
    if (bPressed)
        colours = {wxColour(0xD5, 0xE1, 0xF2), wxColour(0xC2, 0xD3, 0xEA)};
    else if (bHot)
        colours = {wxColour(0xFF, 0xFF, 0xFF), wxColour(0xE8, 0xEF, 0xF9)};
    FillGradient(dc, band, colours);
    // Only captions after the first get a separating line along their top edge.
    if (bNotFirst) {
        dc.SetPen(wxPen(kLine));
        dc.DrawLine(band.left, band.top, band.right, band.top);
    }
    // A collapsible caption keeps 18 pixels free on the right for the chevron, whose point sits 10
    // pixels in from the right edge.
    UiRect textRect{band.left + 6, band.top, band.right - (bCollapsible ? 18 : 4), band.bottom};
    DrawText(dc, text, textRect, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL, window.GetFont(), kText);
    if (!bCollapsible)
        return;
    // A chevron: up while expanded (a click folds it), down while collapsed.
    const int cx = band.right - 10;
    const int cy = band.top + band.Height() / 2;
    // d flips the chevron. When expanded, d = -1 and the strokes run from cy+2 up to a point at
    // cy-2, so it points up; when collapsed, d = 1 and it points down.
    const int d = bExpanded ? -1 : 1;
    dc.SetPen(wxPen(kGlyph, 2));
    dc.DrawLine(cx - 4, cy - 2 * d, cx, cy + 2 * d);
    dc.DrawLine(cx, cy + 2 * d, cx + 4, cy - 2 * d);
}

void CNavTheme::PaintSplitter(wxDC& dc, const UiRect& band, bool bGrip) const
{
    if (band.IsEmpty())
        return;
    FillGradient(dc, band, {wxColour(0xDA, 0xE6, 0xF4), wxColour(0xB9, 0xCE, 0xE8)});
    if (!bGrip)
        return;
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(kGlyph));
    // Draws five 2-by-2 dots, 4 pixels apart and centred on cx, with left edges at cx-9, cx-5,
    // cx-1, cx+3 and cx+7. The -1 on cy centres the 2-pixel dots vertically.
    const int cy = band.top + band.Height() / 2 - 1;
    const int cx = band.left + band.Width() / 2;
    for (int i = -2; i <= 2; ++i)
        dc.DrawRectangle(cx + i * 4 - 1, cy, 2, 2);
}

// Each NavDcPainter method forwards to the theme with the bound DC and window. All three are held
// by reference, so the painter must not outlive any of them.
void NavDcPainter::Background(const UiRect& area) { m_theme.PaintBackground(m_dc, area, m_window); }

void NavDcPainter::Frame(const UiRect& rc) { m_theme.PaintFrame(m_dc, rc); }

void NavDcPainter::CaptionText(const UiRect& band, const std::wstring& text)
{
    m_theme.PaintCaptionText(m_dc, band, text, m_window);
}

void NavDcPainter::Item(const UiRect& rc, const std::wstring* text, const NavIcon* icon, bool bFullWidth,
                        bool bSelected, bool bPressed, bool bHot)
{
    m_theme.PaintItem(m_dc, rc, text, icon, bFullWidth, bSelected, bPressed, bHot, m_window);
}

void NavDcPainter::ConfigGlyph(const UiRect& rc, bool bPressed, bool bHot)
{
    m_theme.PaintConfigGlyph(m_dc, rc, bPressed, bHot);
}

void NavDcPainter::PaneCaption(const UiRect& band, const std::wstring& text, bool bHot, bool bPressed,
                               bool bCollapsible, bool bExpanded, bool bNotFirst)
{
    m_theme.PaintPaneCaption(m_dc, band, text, bHot, bPressed, bCollapsible, bExpanded, bNotFirst, m_window);
}

void NavDcPainter::Splitter(const UiRect& band, bool bGrip) { m_theme.PaintSplitter(m_dc, band, bGrip); }
