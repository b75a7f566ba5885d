#include "ui/file_list.h"

#include <algorithm>
#include <unordered_set>

#include <wx/dcmemory.h>
#include <wx/renderer.h>

#include "engine/entry_model.h"
#include "engine/globals.h"
#include "engine/logger.h"
#include "engine/utilities.h"
#include "engine/volume_manager.h"
#include "platform/text.h"
#include "ui/icon_view.h"
#include "ui/model/pane_texts.h"
#include "ui/pane_host.h"
#include "ui/thumb_thread.h"
#include "ui/ui_strings.h"

namespace {

constexpr int kThumbWidth = CThumbThread::kThumbWidth;
constexpr int kThumbHeight = CThumbThread::kThumbHeight;
// The icon view's check box inside a thumbnail, and the margin a click may miss it by.
const wxRect kIconCheckBox(2, 2, 16, 16);
constexpr int kIconCheckSlack = 4;

// A white 100x90 picture: what an image slot shows until its thumbnail comes.
const wxBitmap& BlankThumbnail()
{
    static const wxBitmap blank = [] {
        wxImage image(kThumbWidth, kThumbHeight, false);
        image.Clear(0xFF);
        return wxBitmap(image, 24);
    }();
    return blank;
}

}  // namespace

CRightPaneListCtrl::CRightPaneListCtrl(wxWindow* parent, wxWindowID id, long style)
{
    Create(parent, id, style);
}

bool CRightPaneListCtrl::Create(wxWindow* parent, wxWindowID id, long style)
{
    if (!wxListCtrl::Create(parent, id, wxDefaultPosition, wxDefaultSize, style | wxLC_VIRTUAL))
        return false;
    m_ImageListLarge.Create(kThumbWidth, kThumbHeight, false, 1);
    SetImageList(nullptr, wxIMAGE_LIST_NORMAL);
    SetImageList(nullptr, wxIMAGE_LIST_SMALL);
    m_refreshTimer.SetOwner(this, kRefreshTimerId);
    m_link.Link(this, this);
    BindEvents();
    // The toolkit's window of rows (its type is not public: found among the children).
    for (wxWindow* child : GetChildren())
        if (static_cast<const void*>(child) == static_cast<const void*>(m_mainWin))
            m_pRowsWnd = child;
    m_pIconView = new CIconViewWnd(*this, this);
    m_pIconView->Hide();
    Bind(wxEVT_SIZE, &CRightPaneListCtrl::OnListSize, this);
    // The thread decodes pictures through wx's image handlers: they are added
    // here alone, once, on the GUI thread (the windows' own pictures are drawn
    // or come from the theme and need none). The list is also built without
    // the program's start, in tests.
    static const bool handlersAdded = [] {
        wxInitAllImageHandlers();
        return true;
    }();
    (void)handlersAdded;
    m_pThumbThread = std::make_unique<CThumbThread>();
    m_pThumbThread->m_pList = m_link.GetHwnd();
    m_pThumbThread->StartThread();
    return true;
}

CRightPaneListCtrl::~CRightPaneListCtrl()
{
    KillRefreshTimer();
    StopThumbThread();
    m_link.Unlink();
    if (GetHandle()) {
        SetImageList(nullptr, wxIMAGE_LIST_NORMAL);
        SetImageList(nullptr, wxIMAGE_LIST_SMALL);
    }
}

void CRightPaneListCtrl::BindEvents()
{
    Bind(wxEVT_TIMER, &CRightPaneListCtrl::OnTimer, this);
    Bind(wxEVT_LIST_ITEM_CHECKED, &CRightPaneListCtrl::OnItemChecked, this);
    Bind(wxEVT_LIST_ITEM_UNCHECKED, &CRightPaneListCtrl::OnItemUnchecked, this);
    Bind(wxEVT_LIST_ITEM_SELECTED, &CRightPaneListCtrl::OnItemSelection, this);
    Bind(wxEVT_LIST_ITEM_DESELECTED, &CRightPaneListCtrl::OnItemSelection, this);
    Bind(wxEVT_LIST_COL_CLICK, &CRightPaneListCtrl::OnColumnClick, this);
    // The focus goes to the list's inner windows; focus events do not travel up.
    Bind(wxEVT_SET_FOCUS, &CRightPaneListCtrl::OnSetFocus, this);
    Bind(wxEVT_KILL_FOCUS, &CRightPaneListCtrl::OnKillFocus, this);
    for (wxWindow* child : GetChildren()) {
        child->Bind(wxEVT_SET_FOCUS, &CRightPaneListCtrl::OnSetFocus, this);
        child->Bind(wxEVT_KILL_FOCUS, &CRightPaneListCtrl::OnKillFocus, this);
        child->Bind(wxEVT_LEFT_DOWN, &CRightPaneListCtrl::OnListLeftDown, this);
        child->Bind(wxEVT_KEY_DOWN, &CRightPaneListCtrl::OnListKeyDown, this);
    }
}

// Views -------------------------------------------------------------------------

void CRightPaneListCtrl::ResetList(long listStyle, bool checkBoxes, bool sortable, bool iconView)
{
    m_bSortable = sortable;
    m_sortOrder.clear();
    m_rows.clear();
    DeleteAllItems();
    DeleteAllColumns();
    if (checkBoxes) {
        SetImageList(nullptr, wxIMAGE_LIST_SMALL);
    } else {
        SetImageList(nullptr, wxIMAGE_LIST_NORMAL);
        SetImageList(nullptr, wxIMAGE_LIST_SMALL);
    }
    // The icon view's list has no header; the others keep the style they are given.
    const long keep = GetWindowStyleFlag() & ~(wxLC_MASK_TYPE | wxLC_SINGLE_SEL | wxLC_NO_HEADER);
    SetWindowStyleFlag(keep | listStyle);
    EnableCheckBoxes(checkBoxes);
    m_bCheckBoxes = checkBoxes;
    ShowIconView(iconView);
}

void CRightPaneListCtrl::ShowIconView(bool show)
{
    if (!m_pIconView)
        return;
    // The list's own rows report the focus as the list's.
    wxWindow* focus = wxWindow::FindFocus();
    const bool hadFocus = focus && (focus == this || IsDescendant(focus));
    if (m_pRowsWnd)
        m_pRowsWnd->Show(!show);
    // The hidden rows keep their own extent: no scroll bars for it.
    const wxScrollbarVisibility bars = show ? wxSHOW_SB_NEVER : wxSHOW_SB_DEFAULT;
    ShowScrollbars(bars, bars);
    m_pIconView->Show(show);
    if (show) {
        m_pIconView->SetSize(GetClientSize());
        m_pIconView->UpdateLayout();
    }
    if (hadFocus)
        SetFocus();
}

bool CRightPaneListCtrl::IsIconView() const
{
    return m_pIconView && m_pIconView->IsShown();
}

void CRightPaneListCtrl::OnListSize(wxSizeEvent& event)
{
    event.Skip();
    if (m_pIconView && m_pIconView->IsShown())
        m_pIconView->SetSize(GetClientSize());
}

void CRightPaneListCtrl::SetFocus()
{
    if (IsIconView() && m_pIconView)
        m_pIconView->SetFocus();
    else
        wxListCtrl::SetFocus();
}

void CRightPaneListCtrl::RefreshRow(long row)
{
    if (IsIconView() && m_pIconView)
        m_pIconView->RefreshRow(row);
    else
        RefreshItem(row);
}

BOOL CRightPaneListCtrl::SetDetailsView()
{
    if (!GetHandle())
        return FALSE;
    KillRefreshTimer();
    SetImageList(nullptr, wxIMAGE_LIST_NORMAL);
    ResetList(wxLC_REPORT, true, true, false);
    AppendColumn(LoadResString(IDS_PANE_COL_FILE_NAME), wxLIST_FORMAT_LEFT, 150);
    AppendColumn(LoadResString(IDS_PANE_COL_SIZE), wxLIST_FORMAT_LEFT, 150);
    AppendColumn(LoadResString(IDS_PANE_COL_DATE), wxLIST_FORMAT_LEFT, 150);
    m_nContent = 1;
    m_nViewMode = 1;
    return TRUE;
}

BOOL CRightPaneListCtrl::SetIconView()
{
    if (!GetHandle())
        return FALSE;
    std::lock_guard<std::recursive_mutex> guard(m_csImageList);
    // The icon view's window draws the rows and their pictures; the toolkit's
    // hidden list only keeps their selection and focus, in its cheapest view:
    // one column without a header and no pictures, so a fill lays out no icons.
    SetImageList(nullptr, wxIMAGE_LIST_NORMAL);
    ResetList(wxLC_REPORT | wxLC_NO_HEADER, true, false, true);
    AppendColumn(wxString(), wxLIST_FORMAT_LEFT, kThumbWidth);
    m_nContent = 1;
    m_nViewMode = 2;
    return TRUE;
}

BOOL CRightPaneListCtrl::SetDrivePropertiesView()
{
    if (!GetHandle())
        return FALSE;
    KillRefreshTimer();
    const long singleSel = GetWindowStyleFlag() & wxLC_SINGLE_SEL;
    ResetList(wxLC_REPORT | singleSel, false, false, false);
    AppendColumn(LoadResString(IDS_PANE_COL_PROPERTIES), wxLIST_FORMAT_LEFT, 200);
    AppendColumn(LoadResString(IDS_PANE_COL_VALUES), wxLIST_FORMAT_LEFT, 500);
    const UINT names[] = {IDS_PANE_PROP_TYPE, IDS_PANE_PROP_FILE_SYSTEM, IDS_PANE_PROP_USED, IDS_PANE_PROP_FREE,
                          IDS_PANE_PROP_CAPACITY};
    for (UINT id : names) {
        Row row;
        row.texts[0] = ShownText(LoadResString(id));
        m_rows.push_back(std::move(row));
    }
    SyncItemCount();
    m_nContent = 2;
    return TRUE;
}

void CRightPaneListCtrl::ShowDriveProperties(const DriveDescriptor_st* drive)
{
    if (!drive || !GetHandle() || GetColumnCount() < 2 || m_rows.size() < 5)
        return;
    const DrivePropertyValues values = DriveProperties(*drive);
    const std::wstring* texts[] = {&values.type, &values.fileSystem, &values.used, &values.free, &values.capacity};
    for (long row = 0; row < 5; ++row)
        SetRowText(static_cast<int>(row), 1, *texts[row]);
}

// FileListView ------------------------------------------------------------------

void CRightPaneListCtrl::CleanFileList(bool deleteColumns)
{
    std::lock_guard<std::recursive_mutex> guard(m_csImageList);
    m_rows.clear();
    DeleteAllItems();
    FW_LOG(LOG_INF, L"m_ImageListLarge %d", m_ImageListLarge.GetImageCount());
    m_ImageListLarge.RemoveAll();
    m_thumbs.clear();
    if (deleteColumns)
        DeleteAllColumns();
    if (IsIconView() && m_pIconView)
        m_pIconView->UpdateLayout();
}

void CRightPaneListCtrl::SetImageCount(int count)
{
    std::lock_guard<std::recursive_mutex> guard(m_csImageList);
    m_ImageListLarge.RemoveAll();
    // Every slot shares the one blank picture until its thumbnail replaces it,
    // so a folder of many files costs no picture memory up front.
    if (count < 0)
        count = 0;
    m_thumbs.assign(static_cast<std::size_t>(count), BlankThumbnail());
    const wxBitmap& start = IsIconView() ? BlankShown(false) : BlankThumbnail();
    for (int i = 0; i < count; ++i)
        m_ImageListLarge.Add(start);
}

void CRightPaneListCtrl::SetRedraw(bool on)
{
    if (!on && !m_bRedrawOff) {
        Freeze();
        m_bRedrawOff = true;
    } else if (on && m_bRedrawOff) {
        // The rows filled meanwhile reach the toolkit in one count.
        SyncItemCount();
        Thaw();
        m_bRedrawOff = false;
        // The rows filled meanwhile: size the icon view's area for them (it repaints too).
        if (IsIconView())
            m_pIconView->UpdateLayout();
    }
}

int CRightPaneListCtrl::InsertRow(int row, std::wstring text, int /*image*/)
{
    // A report view without columns has nowhere to put a row.
    if (InReportView() && GetColumnCount() == 0)
        return -1;
    // The rows never show a picture in the toolkit's list: the icon view draws
    // image i on row i itself.
    const std::size_t at = row < 0 ? m_rows.size() : std::min(static_cast<std::size_t>(row), m_rows.size());
    Row added;
    added.texts[0] = ShownText(text);
    m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(at), std::move(added));
    if (!m_bRedrawOff)
        SyncItemCount();
    return static_cast<int>(at);
}

void CRightPaneListCtrl::SyncItemCount()
{
    if (GetItemCount() != RowCount())
        SetItemCount(RowCount());
}

void CRightPaneListCtrl::SetRowData(int row, DisplayEntry* entry)
{
    if (row >= 0 && row < RowCount())
        m_rows[static_cast<std::size_t>(row)].entry = entry;
}

void CRightPaneListCtrl::SetRowCheck(int row, bool checked)
{
    if (row < 0 || row >= RowCount() || !m_bCheckBoxes)
        return;
    // The program's own mark: kept and drawn, reported to nobody.
    m_rows[static_cast<std::size_t>(row)].checked = checked;
    if (IsIconView())
        UpdateRowImage(row);
    else if (!m_bRedrawOff && row < GetItemCount())
        RefreshItem(row);
}

void CRightPaneListCtrl::SetRowText(int row, int column, std::wstring text)
{
    if (row < 0 || row >= RowCount() || column < 0 || column >= std::min(GetColumnCount(), 3))
        return;
    m_rows[static_cast<std::size_t>(row)].texts[column] = ShownText(text);
    if (!m_bRedrawOff && row < GetItemCount())
        RefreshItem(row);
}

DisplayEntry* CRightPaneListCtrl::RowEntry(long row) const
{
    if (row < 0 || row >= RowCount())
        return nullptr;
    return m_rows[static_cast<std::size_t>(row)].entry;
}

bool CRightPaneListCtrl::IsRowChecked(long row) const
{
    if (!m_bCheckBoxes || row < 0 || row >= RowCount())
        return false;
    return m_rows[static_cast<std::size_t>(row)].checked;
}

wxString CRightPaneListCtrl::OnGetItemText(long item, long column) const
{
    if (item < 0 || item >= RowCount() || column < 0 || column >= 3)
        return wxString();
    return wxString(m_rows[static_cast<std::size_t>(item)].texts[column]);
}

bool CRightPaneListCtrl::OnGetItemIsChecked(long item) const
{
    return IsRowChecked(item);
}

int CRightPaneListCtrl::OnGetItemImage(long /*item*/) const
{
    return -1;
}

wxBitmap CRightPaneListCtrl::ComposeThumbnail(const wxBitmap& thumbnail, bool checked)
{
    wxBitmap out = thumbnail.GetSubBitmap(wxRect(0, 0, thumbnail.GetWidth(), thumbnail.GetHeight()));
    wxMemoryDC dc(out);
    wxRendererNative::Get().DrawCheckBox(this, dc, kIconCheckBox, checked ? int(wxCONTROL_CHECKED) : 0);
    dc.SelectObject(wxNullBitmap);
    return out;
}

const wxBitmap& CRightPaneListCtrl::BlankShown(bool checked)
{
    wxBitmap& shown = checked ? m_blankChecked : m_blankUnchecked;
    if (!shown.IsOk())
        shown = ComposeThumbnail(BlankThumbnail(), checked);
    return shown;
}

void CRightPaneListCtrl::UpdateRowImage(long row)
{
    // In the icon view image i belongs to row i.
    std::lock_guard<std::recursive_mutex> guard(m_csImageList);
    if (!IsIconView() || row < 0 || static_cast<std::size_t>(row) >= m_thumbs.size() ||
        row >= m_ImageListLarge.GetImageCount())
        return;
    const wxBitmap& thumbnail = m_thumbs[static_cast<std::size_t>(row)];
    // Rows still waiting for their thumbnail share one picture per mark: a
    // fill of many checked rows draws the box twice, not once per row.
    const bool checked = IsRowChecked(row);
    m_ImageListLarge.Replace(static_cast<int>(row), thumbnail.IsSameAs(BlankThumbnail())
                                                        ? BlankShown(checked)
                                                        : ComposeThumbnail(thumbnail, checked));
    RefreshRow(row);
}

wxRect CRightPaneListCtrl::IconCheckBoxRect(long row) const
{
    if (!IsIconView() || !m_pIconView)
        return wxRect();
    // The icon view lies over the whole list: its coordinates are the list's.
    const wxRect picture = m_pIconView->PictureRect(row);
    if (picture.IsEmpty())
        return wxRect();
    return wxRect(picture.GetPosition() + kIconCheckBox.GetPosition(), kIconCheckBox.GetSize());
}

bool CRightPaneListCtrl::HitsIconCheckBox(long row, const wxPoint& point) const
{
    return m_bCheckBoxes && IconCheckBoxRect(row).Inflate(kIconCheckSlack).Contains(point);
}

void CRightPaneListCtrl::ToggleIconRowCheck(long row)
{
    if (!IsIconView() || !m_bCheckBoxes || row < 0 || row >= RowCount())
        return;
    const bool oldChecked = m_rows[static_cast<std::size_t>(row)].checked;
    m_rows[static_cast<std::size_t>(row)].checked = !oldChecked;
    UpdateRowImage(row);
    // A click on the box is the user's own change, wherever the focus was.
    m_bHasFocus = TRUE;
    OnRowCheckChanged(row, oldChecked, !oldChecked);
}

void CRightPaneListCtrl::OnListLeftDown(wxMouseEvent& event)
{
    event.Skip();
    // A click brings the focus here, but the toolkit reports the check box it
    // toggles before the focus arrives: the click is the user's either way.
    m_bHasFocus = TRUE;
}

long CRightPaneListCtrl::FocusedRow() const
{
    return GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
}

bool CRightPaneListCtrl::ToggleFocusedRowCheck()
{
    const long row = FocusedRow();
    if (!m_bCheckBoxes || row < 0)
        return false;
    // The key is the user's, as a click on the box is.
    m_bHasFocus = TRUE;
    if (IsIconView())
        ToggleIconRowCheck(row);
    else
        CheckItem(row, !IsRowChecked(row));  // reported as a click on the box
    return true;
}

void CRightPaneListCtrl::OnListKeyDown(wxKeyEvent& event)
{
    // Space marks the focused file, as in the folder tree; Ctrl+Space still selects.
    if (event.GetKeyCode() == WXK_SPACE && !event.HasAnyModifiers() && ToggleFocusedRowCheck())
        return;
    event.Skip();
}

// Thumbnails --------------------------------------------------------------------

BOOL CRightPaneListCtrl::ReplaceThumbnail(int index, const wxBitmap& bitmap)
{
    std::lock_guard<std::recursive_mutex> guard(m_csImageList);
    if (index < 0 || index >= m_ImageListLarge.GetImageCount())
        return FALSE;
    if (static_cast<std::size_t>(index) < m_thumbs.size())
        m_thumbs[static_cast<std::size_t>(index)] = bitmap;
    const wxBitmap shown = IsIconView() ? ComposeThumbnail(bitmap, IsRowChecked(index)) : bitmap;
    return m_ImageListLarge.Replace(index, shown) ? TRUE : FALSE;
}

void CRightPaneListCtrl::AbortThumbnails()
{
    if (m_pThumbThread)
        m_pThumbThread->m_bAbort = true;
}

void CRightPaneListCtrl::StopThumbThread()
{
    if (!m_pThumbThread)
        return;
    AbortThumbnails();
    m_pThumbThread->StopAndWait();
    m_pThumbThread.reset();
}

void CRightPaneListCtrl::StartRefreshTimer()
{
    m_refreshTimer.Start(kRefreshTimerMs);
    m_nRefreshTimer = kRefreshTimerId;
}

void CRightPaneListCtrl::KillRefreshTimer()
{
    m_refreshTimer.Stop();
    m_nRefreshTimer = 0;
}

void CRightPaneListCtrl::OnTimer(wxTimerEvent& event)
{
    if (event.GetId() == kRefreshTimerId && m_nRefreshTimer != 0)
        OnRefreshTimer();
    else
        event.Skip();
}

void CRightPaneListCtrl::OnRefreshTimer()
{
    if (!GetHandle() || !m_pThumbThread || m_pThumbThread->m_bBusy.load())
        return;
    g_ThumbQueue.Clear();  // thumbnails of an earlier run
    if (m_nContent != 1 || m_nViewMode != 2)
        return;
    KillRefreshTimer();
    SetRedraw(true);
    Refresh();
    if (RowCount() > 0 && m_nContent == 1 && m_nViewMode == 2 && m_pThumbThread)
        m_pThumbThread->PostThreadMessage(WM_CALL_CREATE_THUMB, static_cast<WPARAM>(RowCount()), 0);
}

LRESULT CRightPaneListCtrl::OnCallSetThumb()
{
    PaneHost* host = FindPaneHost();
    if (!host)
        return -1;
    CThumbMessage message;
    while (g_ThumbQueue.Pop(message)) {
        auto image = std::static_pointer_cast<const wxImage>(message.m_pBitmap);
        if (m_pThumbThread && !m_pThumbThread->m_bAbort.load() && host->GetActiveView() == 1 && image &&
            image->IsOk() && message.m_nItem >= 0 && message.m_nItem < RowCount()) {
            // Bitmaps belong to the GUI thread: the picture becomes one here.
            if (ReplaceThumbnail(message.m_nItem, wxBitmap(*image, 24)))
                RefreshRow(message.m_nItem);
        }
        message = CThumbMessage();
    }
    return 0;
}

LRESULT CRightPaneListCtrl::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_CALL_SET_THUMB: return OnCallSetThumb();
    case WM_LIST_GET_ROW_ENTRY: return reinterpret_cast<LRESULT>(RowEntry(static_cast<long>(wParam)));
    case WM_LIST_GET_ROW_TEXT: {
        const long row = static_cast<long>(wParam);
        auto* text = reinterpret_cast<std::wstring*>(lParam);
        if (!text || row < 0 || row >= RowCount())
            return FALSE;
        *text = m_rows[static_cast<std::size_t>(row)].texts[0];
        return TRUE;
    }
    default: return 0;
    }
}

// Check boxes -------------------------------------------------------------------

void CRightPaneListCtrl::OnRowCheckChanged(long row, bool oldChecked, bool newChecked)
{
    if (!m_bHasFocus || m_bSorting)
        return;
    DisplayEntry* entry = RowEntry(row);
    CVolumeManager* manager = g_pVolumeManager.load();
    if (!entry || !manager)
        return;
    if (!oldChecked && newChecked)
        manager->SetEntryCheck(entry, CHECK_STATE_CHECKED);
    else if (oldChecked && !newChecked)
        manager->SetEntryCheck(entry, CHECK_STATE_UNCHECKED);
    if (PaneHost* host = FindPaneHost()) {
        if (!host->RefreshFolderTreeChecks())
            RecalcParentChecks(entry);
    }
}

void CRightPaneListCtrl::OnUserCheck(long row, bool checked)
{
    // The toolkit sends the event for a click on a box or CheckItem, and keeps
    // no mark of a virtual row: the mark is kept here.
    if (m_bCheckBoxes && row >= 0 && row < RowCount())
        m_rows[static_cast<std::size_t>(row)].checked = checked;
    OnRowCheckChanged(row, !checked, checked);
}

void CRightPaneListCtrl::OnItemChecked(wxListEvent& event)
{
    OnUserCheck(event.GetIndex(), true);
}

void CRightPaneListCtrl::OnItemUnchecked(wxListEvent& event)
{
    OnUserCheck(event.GetIndex(), false);
}

void CRightPaneListCtrl::OnItemSelection(wxListEvent& event)
{
    event.Skip();
    const long row = event.GetIndex();
    const bool checked = IsRowChecked(row);
    OnRowCheckChanged(row, checked, checked);
}

void CRightPaneListCtrl::RecalcEntryCheck(DisplayEntry* entry)
{
    CVolumeManager* manager = g_pVolumeManager.load();
    if (!entry || !manager)
        return;
    manager->SetEntryCheck(entry, manager->GetEntryCheck(entry));
}

void CRightPaneListCtrl::RecalcParentChecks(DisplayEntry* entry)
{
    // Bounded by the tree's depth; a parent chain never loops (the tree owns its folders).
    for (DisplayEntry* parent = entry ? entry->m_pParent : nullptr; parent; parent = parent->m_pParent)
        RecalcEntryCheck(parent);
}

void CRightPaneListCtrl::RefreshChecks()
{
    CVolumeManager* manager = g_pVolumeManager.load();
    if (!manager)
        return;
    // The folders that hold the rows, each taken once however the rows are ordered.
    std::unordered_set<DisplayEntry*> holders;
    DisplayEntry* previous = nullptr;
    const long count = RowCount();
    for (long row = 0; row < count; ++row) {
        Row& shown = m_rows[static_cast<std::size_t>(row)];
        DisplayEntry* entry = shown.entry;
        if (!entry)
            continue;
        // Kept without a redraw of each row: the whole list is redrawn below.
        const bool checked = m_bCheckBoxes && entry->m_nCheckState == CHECK_STATE_CHECKED;
        if (shown.checked != checked) {
            shown.checked = checked;
            if (IsIconView())
                UpdateRowImage(row);
        }
        if (entry->m_pParent != previous && entry->m_pParent)
            holders.insert(entry->m_pParent);
        previous = entry->m_pParent;
    }
    // Those folders and every one above them, deepest first: a folder's mark
    // is worked out from its subfolders' marks. A parent chain never loops
    // (the tree owns its folders).
    std::unordered_set<DisplayEntry*> folders;
    for (DisplayEntry* holder : holders)
        for (DisplayEntry* folder = holder; folder && folders.insert(folder).second; folder = folder->m_pParent) {
        }
    std::vector<std::pair<std::size_t, DisplayEntry*>> byDepth;
    byDepth.reserve(folders.size());
    for (DisplayEntry* folder : folders) {
        std::size_t depth = 0;
        for (const DisplayEntry* above = folder->m_pParent; above; above = above->m_pParent)
            ++depth;
        byDepth.emplace_back(depth, folder);
    }
    std::sort(byDepth.begin(), byDepth.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [depth, folder] : byDepth)
        RecalcEntryCheck(folder);
    SetRedraw(true);
    if (IsIconView())
        m_pIconView->Refresh();
    Refresh();
}

// Sorting -----------------------------------------------------------------------

namespace {

ListSortKey KeyOf(const std::wstring (&texts)[3], bool hasDate, DisplayEntry* entry)
{
    ListSortKey key;
    key.name = texts[0];
    if (hasDate)
        key.date = texts[2];
    key.hasEntry = entry != nullptr;
    key.size = entry ? entry->GetSize() : 0;
    return key;
}

}  // namespace

int CRightPaneListCtrl::CompareItems(const ListSortOrder& order, long row1, long row2) const
{
    if (row1 == row2 || row1 < 0 || row2 < 0 || row1 >= RowCount() || row2 >= RowCount())
        return 0;
    const bool hasDate = GetColumnCount() > 2;
    const Row& a = m_rows[static_cast<std::size_t>(row1)];
    const Row& b = m_rows[static_cast<std::size_t>(row2)];
    return CompareListRows(order, KeyOf(a.texts, hasDate, a.entry), KeyOf(b.texts, hasDate, b.entry));
}

void CRightPaneListCtrl::SortRows(const ListSortOrder& order)
{
    const std::size_t count = m_rows.size();
    const bool hasDate = GetColumnCount() > 2;
    std::vector<ListSortKey> keys;
    keys.reserve(count);
    for (const Row& row : m_rows) {
        // A list of files has an entry on every row.
        if (!row.entry)
            return;
        keys.push_back(KeyOf(row.texts, hasDate, row.entry));
    }
    std::vector<std::size_t> byKey(count);
    for (std::size_t i = 0; i < count; ++i)
        byKey[i] = i;
    std::stable_sort(byKey.begin(), byKey.end(), [&](std::size_t a, std::size_t b) {
        return CompareListRows(order, keys[a], keys[b]) < 0;
    });

    // The selected and the focused rows stay on their entries.
    std::vector<long> selected;
    for (long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row >= 0;
         row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        selected.push_back(row);
    const long focused = FocusedRow();

    std::vector<Row> sorted;
    sorted.reserve(count);
    std::vector<long> moved(count);  // old row -> new row
    for (std::size_t i = 0; i < count; ++i) {
        moved[byKey[i]] = static_cast<long>(i);
        sorted.push_back(std::move(m_rows[byKey[i]]));
    }
    m_rows = std::move(sorted);

    m_bSorting = true;
    for (long row : selected)
        SetItemState(row, 0, wxLIST_STATE_SELECTED);
    for (long row : selected)
        if (static_cast<std::size_t>(row) < count)
            SetItemState(moved[static_cast<std::size_t>(row)], wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    if (focused >= 0 && static_cast<std::size_t>(focused) < count)
        SetItemState(moved[static_cast<std::size_t>(focused)], wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
    m_bSorting = false;
    if (IsIconView())
        m_pIconView->Refresh();
    else
        Refresh();
}

void CRightPaneListCtrl::OnColumnClick(wxListEvent& event)
{
    if (!m_bSortable)
        return;
    m_sortOrder = ClickSortColumn(m_sortOrder, event.GetColumn());
    SortRows(m_sortOrder);
}

void CRightPaneListCtrl::OnSetFocus(wxFocusEvent& event)
{
    event.Skip();
    m_bHasFocus = TRUE;
}

void CRightPaneListCtrl::OnKillFocus(wxFocusEvent& event)
{
    event.Skip();
    m_bHasFocus = FALSE;
}
