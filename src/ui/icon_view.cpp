/*
 * Draws the file list's rows as a grid of thumbnails with captions, wrapped at the window's width
 * and scrolled only vertically, and turns mouse and keys into changes of the list's selection,
 * focus and check marks. UpdateLayout caches a layout from LayoutIconGrid in m_grid; Grid() gives
 * it the list's current row count, and CellRect moves its cells into scrolled client coordinates.
 * PictureRect, CaptionIn, painting, hit testing and scrolling into view all build on CellRect.
 * Selection and focus live in the list: handlers set them there and then Refresh, and m_anchor
 * carries where a Shift selection starts.
 */
#include "ui/icon_view.h"

#include <algorithm>

#include <wx/control.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/renderer.h>
#include <wx/settings.h>

#include "ui/file_list.h"
#include "ui/thumb_thread.h"

namespace {

// The picture box has the thumbnail thread's size, so the images from the list's large image list
// fill it.
constexpr int kThumbWidth = CThumbThread::kThumbWidth;
constexpr int kThumbHeight = CThumbThread::kThumbHeight;
// Inside a cell: the picture's top, the gap above the caption, the space below it.
constexpr int kPictureTop = 6;
constexpr int kCaptionGap = 4;
constexpr int kCaptionBottom = 8;
// The caption keeps this much of the cell's width free on each side.
constexpr int kCaptionInset = 4;
// Pixels per scroll unit: Scroll, GetViewStart and the wheel all count in these units.
constexpr int kScrollStep = 20;

wxRect ToRect(const ThumbRect& r) { return wxRect(r.x, r.y, r.width, r.height); }

}  // namespace

CIconViewWnd::CIconViewWnd(CRightPaneListCtrl& list, wxWindow* parent) : m_list(list)
{
    // The paint handler clears and draws every pixel through a buffered DC, so wx erases nothing
    // itself; the style is set before Create.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // wxWANTS_CHARS lets arrows, Home, End and Page keys reach OnKeyDown; a resize can change the
    // column count and move every cell, so it repaints everything.
    Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS | wxVSCROLL | wxFULL_REPAINT_ON_RESIZE);
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX));
    // Downwards only: no sideways scrolling at all.
    SetScrollRate(0, kScrollStep);
    ShowScrollbars(wxSHOW_SB_NEVER, wxSHOW_SB_DEFAULT);
    Bind(wxEVT_PAINT, &CIconViewWnd::OnPaint, this);
    Bind(wxEVT_SIZE, &CIconViewWnd::OnSize, this);
    Bind(wxEVT_LEFT_DOWN, &CIconViewWnd::OnLeftDown, this);
    Bind(wxEVT_LEFT_DCLICK, &CIconViewWnd::OnLeftDClick, this);
    Bind(wxEVT_MOTION, &CIconViewWnd::OnMotion, this);
    Bind(wxEVT_MOUSEWHEEL, &CIconViewWnd::OnWheel, this);
    Bind(wxEVT_KEY_DOWN, &CIconViewWnd::OnKeyDown, this);
    Bind(wxEVT_SET_FOCUS, &CIconViewWnd::OnFocus, this);
    Bind(wxEVT_KILL_FOCUS, &CIconViewWnd::OnFocus, this);
}

int CIconViewWnd::CellHeight() const
{
    // With a 15-pixel font height a cell is kThumbHeight + 33 pixels tall: 6 above the picture, 4
    // between picture and caption, 15 for the caption and 8 below.
    return kPictureTop + kThumbHeight + kCaptionGap + GetCharHeight() + kCaptionBottom;
}

void CIconViewWnd::UpdateLayout()
{
    // The rows are laid out at the width they show at: the height they need
    // decides whether the scroll bar takes its share of the width, and the
    // width the columns. The bar's width taken never makes the rows shorter,
    // nor given back taller, so the width settles after one change.
    const int count = m_list.GetItemCount();
    int width = GetClientSize().x;
    // For example, 500 pixels without a bar: the rows overflow, SetVirtualSize shows the bar and
    // the client shrinks to 483; the second pass lays out at 483, the bar stays, and the width
    // matches, so the loop stops.
    for (int pass = 0; pass < 3; ++pass) {
        m_grid = LayoutIconGrid(count, width, kCellWidth, CellHeight(), kMargin);
        SetVirtualSize(width, m_grid.TotalHeight());
        const int shown = GetClientSize().x;
        if (shown == width)
            break;
        width = shown;
    }
    Refresh();
}

IconGrid CIconViewWnd::Grid() const
{
    // m_grid may hold an older row count; only the count is refreshed, while the columns and cell
    // size stay as laid out.
    IconGrid grid = m_grid;
    grid.count = m_list.GetItemCount();
    return grid;
}

void CIconViewWnd::OnSize(wxSizeEvent& event)
{
    event.Skip();
    UpdateLayout();
}

wxRect CIconViewWnd::CellRect(long row) const
{
    // An empty rectangle stands for "no such row": PictureRect, CaptionIn, RefreshRow and
    // EnsureVisible all stop on IsEmpty.
    if (row < 0 || row >= m_list.GetItemCount())
        return wxRect();
    // The grid's cells are in virtual coordinates; after CalcScrolledPosition a cell above the
    // view has a negative y.
    wxRect cell = ToRect(Grid().Cell(static_cast<int>(row)));
    cell.SetPosition(CalcScrolledPosition(cell.GetPosition()));
    return cell;
}

wxRect CIconViewWnd::PictureRect(long row) const
{
    const wxRect cell = CellRect(row);
    if (cell.IsEmpty())
        return wxRect();
    // Centred across the cell, so the picture starts (124 - kThumbWidth) / 2 pixels from the
    // cell's left.
    return wxRect(cell.x + (cell.width - kThumbWidth) / 2, cell.y + kPictureTop, kThumbWidth, kThumbHeight);
}

wxString CIconViewWnd::CaptionIn(const wxDC& dc, long row, wxRect* where) const
{
    const wxRect cell = CellRect(row);
    if (cell.IsEmpty())
        return wxString();
    // With the 124-pixel cell width the caption gets 116 pixels.
    const int room = cell.width - 2 * kCaptionInset;
    // Names come from the disk: '&' in them is text, not a mnemonic.
    const wxString caption =
        wxControl::Ellipsize(m_list.GetItemText(row), dc, wxELLIPSIZE_END, room, wxELLIPSIZE_FLAGS_NONE);
    if (where) {
        const wxSize extent = dc.GetTextExtent(caption);
        // The caption is centred under the picture: a 60-pixel name in a 124-pixel cell starts 32
        // pixels in.
        const int width = std::min(extent.x, room);
        *where = wxRect(cell.x + (cell.width - width) / 2, cell.y + kPictureTop + kThumbHeight + kCaptionGap, width,
                        extent.y);
    }
    return caption;
}

wxString CIconViewWnd::Caption(long row, wxRect* where) const
{
    // Measures with the window's font, as the paint handler does, so callers outside painting get
    // the same caption and rectangle; wxClientDC needs a non-const window.
    wxClientDC dc(const_cast<CIconViewWnd*>(this));
    dc.SetFont(GetFont());
    return CaptionIn(dc, row, where);
}

long CIconViewWnd::HitTest(const wxPoint& point) const
{
    // Client point to virtual point, the coordinates the grid's cells are in.
    const wxPoint at = CalcUnscrolledPosition(point);
    return Grid().HitTest(at.x, at.y);
}

void CIconViewWnd::RefreshRow(long row)
{
    const wxRect cell = CellRect(row);
    if (!cell.IsEmpty())
        RefreshRect(cell);
}

void CIconViewWnd::EnsureVisible(long row)
{
    const wxRect cell = CellRect(row);
    if (cell.IsEmpty())
        return;
    const int height = GetClientSize().y;
    // top is the view's first virtual pixel; cellTop is the cell's top in the same virtual
    // coordinates.
    int top = CalcUnscrolledPosition(wxPoint(0, 0)).y;
    const int cellTop = top + cell.y;
    if (cell.y < 0)
        top = cellTop;
    else if (cell.GetBottom() >= height)
        top = cellTop + cell.height - height;
    else
        return;
    // Division floors, so scrolling down adds one unit: a bottom-aligned top of 205 gives 205/20 =
    // 10, plus 1 is 11, and the view starts at 220, past 205, so the cell's bottom shows.
    // Scrolling up keeps 10, which starts at 200, at or above a cell top of 205.
    Scroll(-1, std::max(0, top / kScrollStep + (cell.y < 0 ? 0 : 1)));
}

void CIconViewWnd::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    dc.SetFont(GetFont());
    const wxColour text = wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOXTEXT);
    const wxColour highlight = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
    const wxColour highlightText = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT);
    wxImageList& images = m_list.GetImageListLarge();
    const bool focused = HasFocus();

    // Only the rows that show.
    const int top = CalcUnscrolledPosition(wxPoint(0, 0)).y;
    const int height = GetClientSize().y;
    const long firstRow = std::max(0, (top - kMargin) / m_grid.cellHeight);
    const long lastRow = (top + height - kMargin) / m_grid.cellHeight;
    const long first = firstRow * m_grid.columns;
    const long last = std::min<long>(m_list.GetItemCount() - 1, (lastRow + 1) * m_grid.columns - 1);
    for (long row = first; row <= last; ++row) {
        const wxRect cell = CellRect(row);
        const wxRect picture = PictureRect(row);
        const bool selected = m_list.GetItemState(row, wxLIST_STATE_SELECTED) != 0;
        if (selected) {
            dc.SetPen(wxPen(highlight, 2));
            dc.SetBrush(*wxTRANSPARENT_BRUSH);
            // A frame 2 pixels outside the picture marks the selection; the caption gets a filled
            // background below.
            dc.DrawRectangle(wxRect(picture).Inflate(2));
        }
        // The image list is indexed like the rows; a row past its end is drawn with its caption
        // only.
        if (row < images.GetImageCount())
            images.Draw(static_cast<int>(row), dc, picture.x, picture.y, wxIMAGELIST_DRAW_NORMAL);
        wxRect captionRect;
        const wxString caption = CaptionIn(dc, row, &captionRect);
        if (selected) {
            dc.SetPen(*wxTRANSPARENT_PEN);
            dc.SetBrush(wxBrush(highlight));
            dc.DrawRectangle(wxRect(captionRect).Inflate(2, 1));
        }
        dc.SetTextForeground(selected ? highlightText : text);
        dc.DrawText(caption, captionRect.GetPosition());
        // The focus rectangle is drawn only while this window has the keyboard focus; OnFocus
        // repaints when that changes.
        if (focused && m_list.GetItemState(row, wxLIST_STATE_FOCUSED))
            wxRendererNative::Get().DrawFocusRect(this, dc, wxRect(cell).Deflate(1));
    }
}

// Selection -------------------------------------------------------------------

void CIconViewWnd::FocusRow(long row, bool keepSelection)
{
    if (row < 0 || row >= m_list.GetItemCount())
        return;
    if (!keepSelection) {
        // Each other selected row is cleared, so the focused row ends up the only one selected.
        for (long other = m_list.GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); other >= 0;
             other = m_list.GetNextItem(other, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
            if (other != row)
                m_list.SetItemState(other, 0, wxLIST_STATE_SELECTED);
        m_list.SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    }
    m_list.SetItemState(row, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
    EnsureVisible(row);
    Refresh();
}

void CIconViewWnd::SelectRange(long from, long to)
{
    // Without an anchor the range is the target row alone.
    if (from < 0)
        from = to;
    const long low = std::min(from, to), high = std::max(from, to);
    const long count = m_list.GetItemCount();
    // Only rows whose state differs are set: rows 3 to 7 end up selected and every other row
    // cleared, whichever end came first.
    for (long row = 0; row < count; ++row) {
        const bool inside = row >= low && row <= high;
        if ((m_list.GetItemState(row, wxLIST_STATE_SELECTED) != 0) != inside)
            m_list.SetItemState(row, inside ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
    }
    // The anchor is left where it was, so further Shift moves extend from the same start.
    FocusRow(to, true);
}

// Mouse and keys ----------------------------------------------------------------

void CIconViewWnd::OnLeftDown(wxMouseEvent& event)
{
    SetFocus();
    // The click is the user's even before the focus has arrived.
    m_list.m_bHasFocus = TRUE;
    const long row = HitTest(event.GetPosition());
    // A click on empty space clears the selection unless Ctrl is held; focus and anchor stay.
    if (row < 0) {
        if (!event.ControlDown())
            for (long other = m_list.GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); other >= 0;
                 other = m_list.GetNextItem(other, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
                m_list.SetItemState(other, 0, wxLIST_STATE_SELECTED);
        Refresh();
        return;
    }
    // The check box changes the row's mark only: selection, focus and anchor are untouched.
    if (m_list.HitsIconCheckBox(row, event.GetPosition())) {
        m_list.ToggleIconRowCheck(row);
        return;
    }
    if (event.ShiftDown()) {
        // A Shift click does not move the anchor.
        SelectRange(m_anchor, row);
        return;
    }
    // Ctrl toggles this row's selection and keeps the others; both this and a plain click make the
    // row the new anchor.
    if (event.ControlDown()) {
        const bool selected = m_list.GetItemState(row, wxLIST_STATE_SELECTED) != 0;
        m_list.SetItemState(row, selected ? 0 : wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        FocusRow(row, true);
    } else {
        FocusRow(row, false);
    }
    m_anchor = row;
}

void CIconViewWnd::OnLeftDClick(wxMouseEvent& event)
{
    const long row = HitTest(event.GetPosition());
    // The second click of a double click on a check box toggles it again.
    if (row < 0 || m_list.HitsIconCheckBox(row, event.GetPosition())) {
        // wx reports a double click's second press as this event instead of a second left-down; on
        // empty space it clears the selection as a single click would.
        OnLeftDown(event);
        return;
    }
    // Built like the list's own activation event and sent through the list's handler, so whatever
    // handles activation on the list handles this double click too.
    wxListEvent activated(wxEVT_LIST_ITEM_ACTIVATED, m_list.GetId());
    activated.SetEventObject(&m_list);
    activated.m_itemIndex = row;
    activated.m_item.SetId(row);
    activated.m_item.SetText(m_list.GetItemText(row));
    activated.m_item.SetData(m_list.GetItemData(row));
    m_list.GetEventHandler()->ProcessEvent(activated);
}

void CIconViewWnd::OnMotion(wxMouseEvent& event)
{
    event.Skip();
    // The whole name, which the caption may have cut.
    const long row = HitTest(event.GetPosition());
    const wxString name = row >= 0 ? m_list.GetItemText(row) : wxString();
    // The tooltip is set again only when the name under the pointer changes.
    if (name == GetToolTipText())
        return;
    if (name.empty())
        UnsetToolTip();
    else
        SetToolTip(name);
}

void CIconViewWnd::OnWheel(wxMouseEvent& event)
{
    // Up and down only, whichever way the wheel turns.
    if (event.GetWheelDelta() <= 0)
        return;
    // Partial turns add up: with a delta of 120, three turns of 40 make one notch. Division
    // truncates toward zero, so a leftover of -50 keeps its sign for the next turn.
    m_wheelRotation += event.GetWheelRotation();
    const int notches = m_wheelRotation / event.GetWheelDelta();
    m_wheelRotation -= notches * event.GetWheelDelta();
    // A positive rotation scrolls up: one notch at 3 lines per action moves the view 3 units, 60
    // pixels. The event is not skipped, so wx does not scroll as well.
    const int lines = notches * std::max(1, event.GetLinesPerAction());
    if (lines != 0)
        Scroll(-1, std::max(0, GetViewStart().y - lines));
}

void CIconViewWnd::OnKeyDown(wxKeyEvent& event)
{
    const long count = m_list.GetItemCount();
    const int code = event.GetKeyCode();
    // Plain Space toggles the focused row's check mark; Ctrl+Space toggles its selection instead.
    if (code == WXK_SPACE && !event.HasAnyModifiers()) {
        m_list.ToggleFocusedRowCheck();
        return;
    }
    long focus = m_list.FocusedRow();
    if (code == WXK_SPACE && event.GetModifiers() == wxMOD_CONTROL && focus >= 0) {
        const bool selected = m_list.GetItemState(focus, wxLIST_STATE_SELECTED) != 0;
        m_list.SetItemState(focus, selected ? 0 : wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        Refresh();
        return;
    }
    if (code == 'A' && event.GetModifiers() == wxMOD_CONTROL) {
        for (long row = 0; row < count; ++row)
            m_list.SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        Refresh();
        return;
    }
    const long columns = m_grid.columns;
    // Whole rows in view times columns, at least one row: a 400-pixel view with 150-pixel cells
    // and 3 columns pages by 6 items.
    const long perPage = std::max(1, GetClientSize().y / m_grid.cellHeight) * columns;
    long target;
    switch (code) {
    case WXK_LEFT: target = focus - 1; break;
    case WXK_RIGHT: target = focus + 1; break;
    case WXK_UP: target = focus - columns; break;
    case WXK_DOWN: target = focus + columns; break;
    case WXK_PAGEUP: target = focus - perPage; break;
    case WXK_PAGEDOWN: target = focus + perPage; break;
    case WXK_HOME: target = 0; break;
    case WXK_END: target = count - 1; break;
    // Other keys are skipped so they reach the window's other handlers.
    default: event.Skip(); return;
    }
    // Checked after the switch, so unhandled keys are still skipped when the list is empty.
    if (count == 0)
        return;
    if (focus < 0)
        target = 0;
    // For example, Up from item 1 with 3 columns gives -2, clamped to 0; Down on the last grid
    // line goes to the last item.
    target = std::clamp(target, 0L, count - 1);
    if (event.ShiftDown()) {
        // Without an anchor the focused row starts the range; the anchor itself is not moved.
        SelectRange(m_anchor >= 0 ? m_anchor : focus, target);
        return;
    }
    // With Ctrl the focus moves and the selection stays, so Ctrl+Space can then pick rows one by
    // one.
    FocusRow(target, event.ControlDown());
    m_anchor = target;
}

void CIconViewWnd::OnFocus(wxFocusEvent& event)
{
    event.Skip();
    // The list's m_bHasFocus follows this window's focus; the repaint shows or hides the focus
    // rectangle.
    m_list.m_bHasFocus = event.GetEventType() == wxEVT_SET_FOCUS ? TRUE : FALSE;
    Refresh();
}
