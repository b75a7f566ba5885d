// The right pane's list: the selected drive's properties, a folder's files
// or the search results, as details (name, size, date) or 100x90 thumbnails,
// with check boxes that mark files for restore. The engine fills the rows
// through FileListView; the thumbnail thread renders the thumbnails.
//
// The rows live here, not in the toolkit's list: it is a virtual list that
// asks for the texts and check marks of the rows it draws, so a fill of many
// rows stores them and tells the toolkit the new count once, and the marks
// the program sets itself fire no toolkit event (only the user's do).
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/timer.h>

#include "engine/drive_record.h"
#include "engine/file_list_view.h"
#include "platform/win_types.h"
#include "platform/windows.h"
#include "ui/model/list_sort.h"
#include "ui/wx_dispatcher.h"

class CIconViewWnd;
class CThumbThread;
class DisplayEntry;

class CRightPaneListCtrl : public wxListCtrl, public FileListView, public MessageTarget {
public:
    // The list is always virtual, whatever style it is created with.
    static constexpr long kDefaultStyle = wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_VIRTUAL;
    // The refresh timer's id as the main window starts it.
    static constexpr int kRefreshTimerId = 1;
    static constexpr int kRefreshTimerMs = 250;

    CRightPaneListCtrl() = default;
    CRightPaneListCtrl(wxWindow* parent, wxWindowID id = wxID_ANY, long style = kDefaultStyle);
    // Creates the window and the image list, and starts the thumbnail thread.
    bool Create(wxWindow* parent, wxWindowID id = wxID_ANY, long style = kDefaultStyle);
    ~CRightPaneListCtrl() override;

    BOOL SetDetailsView();
    BOOL SetIconView();
    BOOL SetDrivePropertiesView();
    void ShowDriveProperties(const DriveDescriptor_st* drive);

    // FileListView: what the engine's fills call.
    void CleanFileList(bool deleteColumns) override;
    void SetImageCount(int count) override;
    void SetRedraw(bool on) override;
    int GetContent() const override { return m_nContent; }
    int GetViewMode() const override { return m_nViewMode; }
    int InsertRow(int row, std::wstring text, int image) override;
    void SetRowData(int row, DisplayEntry* entry) override;
    void SetRowCheck(int row, bool checked) override;
    void SetRowText(int row, int column, std::wstring text) override;

    BOOL ReplaceThumbnail(int index, const wxBitmap& bitmap);
    // After the search-result pane changed the marks of all results.
    void RefreshChecks();
    void AbortThumbnails();
    // Ends the thumbnail thread (before the main window closes).
    void StopThumbThread();
    // Starts the refresh timer (the main window, after a folder's files were filled).
    void StartRefreshTimer();
    void KillRefreshTimer();
    void RecalcEntryCheck(DisplayEntry* entry);
    void RecalcParentChecks(DisplayEntry* entry);
    // The kit's row comparison under a sort order.
    int CompareItems(const ListSortOrder& order, long row1, long row2) const;
    // Sorts the rows by the order (a header click sets it).
    void SortRows(const ListSortOrder& order);

    DisplayEntry* RowEntry(long row) const;
    bool IsRowChecked(long row) const;
    // The rows held (the toolkit is told a new count when redrawing is on).
    long RowCount() const { return static_cast<long>(m_rows.size()); }
    // A row's item data: its entry (the toolkit's virtual list keeps none).
    wxUIntPtr GetItemData(long row) const { return reinterpret_cast<wxUIntPtr>(RowEntry(row)); }
    // The icon view is a window of our own over the list (the toolkit's icon
    // view fills columns and scrolls sideways); it draws its own check boxes
    // (the toolkit's list has them in its report view only): a box in each
    // thumbnail's corner, toggled by a click on it. True while that window
    // shows; the toolkit's list then keeps only the selection and the focus, hidden.
    bool IsIconView() const;
    CIconViewWnd* GetIconView() const { return m_pIconView; }
    void SetFocus() override;
    // Whether a click at `point` (list coordinates) hits row's check box in the icon view.
    bool HitsIconCheckBox(long row, const wxPoint& point) const;
    // Redraws one row in the view that shows.
    void RefreshRow(long row);
    void ToggleIconRowCheck(long row);
    // The row with the keyboard focus, -1 when none.
    long FocusedRow() const;
    // Space: toggles the focused row's check box as a click on it does; false when there is none.
    bool ToggleFocusedRowCheck();
    // Where row's check box lies in the icon view, in the list's coordinates.
    wxRect IconCheckBoxRect(long row) const;
    // The row's check box changed by the user (what LVN_ITEMCHANGING reports).
    void OnRowCheckChanged(long row, bool oldChecked, bool newChecked);
    // One refresh tick.
    void OnRefreshTimer();
    // WM_CALL_SET_THUMB: takes the finished thumbnails off the queue.
    LRESULT OnCallSetThumb();

    HWND GetHwnd() const { return m_link.GetHwnd(); }
    CThumbThread* GetThumbThread() const { return m_pThumbThread.get(); }
    wxImageList& GetImageListLarge() { return m_ImageListLarge; }
    // The thumbnail of an image slot as rendered (without the icon view's check box).
    wxBitmap GetThumbnail(int index) const
    {
        return index >= 0 && static_cast<std::size_t>(index) < m_thumbs.size() ? m_thumbs[index] : wxBitmap();
    }
    bool IsRefreshTimerRunning() const { return m_nRefreshTimer != 0; }

    // MessageTarget: WM_CALL_SET_THUMB and the thread's row queries.
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    BOOL m_bHasFocus = FALSE;
    int m_nContent = 0;   // 0 nothing yet, 1 files, 2 drive properties
    int m_nViewMode = 0;  // 0 not set, 1 details, 2 icons
    int m_nRefreshTimer = 0;

protected:
    // The virtual list's questions about the rows it draws.
    wxString OnGetItemText(long item, long column) const override;
    bool OnGetItemIsChecked(long item) const override;
    int OnGetItemImage(long item) const override;

    void OnTimer(wxTimerEvent& event);
    void OnItemChecked(wxListEvent& event);
    void OnItemUnchecked(wxListEvent& event);
    void OnItemSelection(wxListEvent& event);
    void OnColumnClick(wxListEvent& event);
    void OnSetFocus(wxFocusEvent& event);
    void OnKillFocus(wxFocusEvent& event);
    void OnListLeftDown(wxMouseEvent& event);
    void OnListKeyDown(wxKeyEvent& event);

private:
    // A row as shown: the name and the texts of columns 1 and 2 (size and
    // date, or a drive property's value), its entry and its check mark.
    struct Row {
        std::wstring texts[3];
        DisplayEntry* entry = nullptr;
        bool checked = false;
    };

    void BindEvents();
    // Tells the toolkit how many rows there are (it draws them on demand).
    void SyncItemCount();
    // A row's check mark as the toolkit's event reports the user's change.
    void OnUserCheck(long row, bool checked);
    void ResetList(long listStyle, bool checkBoxes, bool sortable, bool iconView);
    // The thumbnail with the row's check box drawn on it (icon view).
    wxBitmap ComposeThumbnail(const wxBitmap& thumbnail, bool checked);
    // The blank picture with an unchecked or a checked box, drawn once.
    const wxBitmap& BlankShown(bool checked);
    void UpdateRowImage(long row);

    void OnListSize(wxSizeEvent& event);
    // Shows the icon view's window over the list, or the list's own rows.
    void ShowIconView(bool show);

    CIconViewWnd* m_pIconView = nullptr;  // a child window, hidden outside the icon view
    wxWindow* m_pRowsWnd = nullptr;       // the toolkit's rows, hidden in the icon view
    std::unique_ptr<CThumbThread> m_pThumbThread;
    std::recursive_mutex m_csImageList;
    wxImageList m_ImageListLarge;
    std::vector<wxBitmap> m_thumbs;   // the thumbnails as rendered, by image index
    std::vector<Row> m_rows;
    wxBitmap m_blankUnchecked;        // the image every slot starts with in the icon view
    wxBitmap m_blankChecked;          // and a checked row's until its thumbnail comes
    wxTimer m_refreshTimer;
    WxWindowLink m_link;
    bool m_bSortable = false;
    bool m_bCheckBoxes = false;  // the views of files have check boxes
    ListSortOrder m_sortOrder;
    bool m_bRedrawOff = false;
    bool m_bSorting = false;
};
