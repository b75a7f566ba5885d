// The file list's icon view: the list's rows as thumbnails with their names
// beneath, in cells of one size filled in rows and wrapped at the window's
// width, scrolled downwards. The list keeps the rows, their selection and
// check marks; this window draws them and turns the user's mouse and keys
// into changes of the list.
#pragma once

#include <wx/dc.h>
#include <wx/scrolwin.h>

#include "ui/model/thumb_layout.h"

class CRightPaneListCtrl;

class CIconViewWnd : public wxScrolled<wxWindow> {
public:
    static constexpr int kCellWidth = 124;
    static constexpr int kMargin = 4;

    CIconViewWnd(CRightPaneListCtrl& list, wxWindow* parent);

    // Sizes the scrolled area for the list's rows and the window's width; a
    // row inserted since is still drawn and hit (the rows are counted afresh).
    void UpdateLayout();
    void RefreshRow(long row);
    void EnsureVisible(long row);

    // A row's cell and its check box, in this window's client coordinates (as scrolled).
    wxRect CellRect(long row) const;
    wxRect PictureRect(long row) const;
    // The caption drawn under a row's picture: its name, cut with an ellipsis
    // when wider than the cell; `where` receives the text's rectangle.
    wxString Caption(long row, wxRect* where = nullptr) const;
    // The row under a client point, -1 when none.
    long HitTest(const wxPoint& point) const;
    // The grid as laid out, holding the rows the list has now.
    IconGrid Grid() const;

private:
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftDClick(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnWheel(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnFocus(wxFocusEvent& event);
    int CellHeight() const;
    wxString CaptionIn(const wxDC& dc, long row, wxRect* where) const;
    // Moves the focus to `row`; without `keepSelection` it becomes the only row selected.
    void FocusRow(long row, bool keepSelection);
    void SelectRange(long from, long to);

    CRightPaneListCtrl& m_list;
    IconGrid m_grid;
    long m_anchor = -1;  // where a Shift selection starts
    int m_wheelRotation = 0;  // turned but not yet a whole notch
};
