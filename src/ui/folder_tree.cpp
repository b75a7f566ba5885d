/*
 * Shows the volume's folders in a tree control with a check box state image on each item (clear,
 * checked, partly checked), and implements the FolderTreeView calls that the engine uses to fill
 * the tree, mapping their Item handles to tree ids. Each item holds an EntryData that points at
 * its DisplayEntry, whose check state the volume manager reads and writes. A press on a box, a
 * state-image click or Space goes through HandleItemClick. It pushes a state down the subtree into
 * the entries, recomputes the ancestors through the manager, then has the pane host relist the
 * selected folder once. Selection changes, and the pane being shown, also relist the selected
 * folder through PaneHost.
 */
#include "ui/folder_tree.h"

#include <vector>

#include <wx/artprov.h>
#include <wx/dcmemory.h>
#include <wx/renderer.h>

#include "engine/entry_model.h"
#include "engine/volume_manager.h"
#include "platform/text.h"
#include "ui/model/list_sort.h"
#include "ui/pane_host.h"

namespace {

// Used for both the folder icon and the check box pictures.
constexpr int kIconSize = 16;

// The tree deletes this holder along with its item; the entry it points at is not deleted.
class EntryData : public wxTreeItemData {
public:
    explicit EntryData(DisplayEntry* entry) : m_entry(entry) {}
    DisplayEntry* m_entry;  // owned by the volume manager's tree
};

// A check box picture drawn by the platform's renderer: 0 clear, 1 checked, 2 partly checked.
wxBitmap CheckBoxBitmap(wxWindow* window, int state)
{
    wxBitmap bitmap(kIconSize, kIconSize);
    wxMemoryDC dc(bitmap);
    // The state image list has no mask, so the white background shows as drawn around the box.
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    // Example: state 2 draws the undetermined box; any state other than 1 or 2 draws a clear one.
    const int flags = state == 1 ? int(wxCONTROL_CHECKED) : state == 2 ? int(wxCONTROL_UNDETERMINED) : 0;
    // Inset 1 px on every side so the box does not touch its neighbours.
    wxRendererNative::Get().DrawCheckBox(window, dc, wxRect(1, 1, kIconSize - 2, kIconSize - 2), flags);
    // Releases the bitmap from the DC before the image list takes it.
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

}  // namespace

CFolderTree::CFolderTree(wxWindow* parent, wxWindowID id, long style)
{
    Create(parent, id, style);
}

bool CFolderTree::Create(wxWindow* parent, wxWindowID id, long style)
{
    // The hidden root lets the engine's top-level folders appear as the tree's first level.
    if (!wxTreeCtrl::Create(parent, id, wxDefaultPosition, wxDefaultSize, style | wxTR_HIDE_ROOT))
        return false;
    m_icons.Create(kIconSize, kIconSize, true, 1);
    m_icons.Add(wxArtProvider::GetBitmap(wxART_FOLDER, wxART_OTHER, wxSize(kIconSize, kIconSize)));
    m_nFolderImage = 0;
    SetImageList(&m_icons);
    // Images are added in state order 0, 1, 2, so a check state is its own state image index;
    // SetItemState relies on this.
    m_stateIcons.Create(kIconSize, kIconSize, false, 3);
    for (int state = 0; state < 3; ++state)
        m_stateIcons.Add(CheckBoxBitmap(this, state));
    SetStateImageList(&m_stateIcons);
    BindEvents();
    return true;
}

CFolderTree::~CFolderTree()
{
    // The items go before the image lists they point into.
    if (GetHandle())
        wxTreeCtrl::DeleteAllItems();
}

void CFolderTree::BindEvents()
{
    Bind(wxEVT_SHOW, &CFolderTree::OnShowWindow, this);
    Bind(wxEVT_KEY_DOWN, &CFolderTree::OnKeyDown, this);
    Bind(wxEVT_TREE_SEL_CHANGED, &CFolderTree::OnTvnSelchanged, this);
    Bind(wxEVT_TREE_STATE_IMAGE_CLICK, &CFolderTree::OnStateImageClick, this);
    Bind(wxEVT_LEFT_DOWN, &CFolderTree::OnMouseDown, this);
    Bind(wxEVT_LEFT_DCLICK, &CFolderTree::OnMouseDown, this);
}

// FolderTreeView ------------------------------------------------------------

void CFolderTree::DeleteAllItems()
{
    // Clears the remembered selection so that it holds no id of a deleted item.
    m_hLastSelected = wxTreeItemId();
    wxTreeCtrl::DeleteAllItems();
}

wxTreeItemId CFolderTree::EnsureRoot()
{
    wxTreeItemId root = GetRootItem();
    // The root is made on the first insertion and reused after that.
    if (!root.IsOk())
        root = AddRoot(wxEmptyString);
    return root;
}

FolderTreeView::Item CFolderTree::InsertItem(const std::wstring& text, Item parent, int image, int selectedImage)
{
    // kNoItem as the parent means top level, that is, under the hidden root.
    const wxTreeItemId under = parent == kNoItem ? EnsureRoot() : ToId(parent);
    return ToItem(AppendItem(under, ShownText(text), image, selectedImage));
}

void CFolderTree::InitItemCheck(Item item)
{
    const wxTreeItemId id = ToId(item);
    wxTreeCtrl::SetItemImage(id, m_nFolderImage, wxTreeItemIcon_Normal);
    wxTreeCtrl::SetItemImage(id, m_nFolderImage, wxTreeItemIcon_Selected);
    // A new item starts clear; the engine sets its real state afterwards.
    wxTreeCtrl::SetItemState(id, 0);
}

void CFolderTree::SetItemData(Item item, DisplayEntry* entry)
{
    wxTreeCtrl::SetItemData(ToId(item), new EntryData(entry));
}

DisplayEntry* CFolderTree::GetItemData(Item item) const
{
    return EntryOf(ToId(item));
}

void CFolderTree::SetItemCheckState(Item item, int state)
{
    // A state outside the check range is ignored, so no state image index outside the list is ever
    // set.
    if (IsValidCheckState(state))
        wxTreeCtrl::SetItemState(ToId(item), state);
}

FolderTreeView::Item CFolderTree::GetChildItem(Item item) const
{
    // kNoItem asks for the first top-level folder; kNoItem comes back while there is no root yet.
    const wxTreeItemId parent = item == kNoItem ? GetRootItem() : ToId(item);
    if (!parent.IsOk())
        return kNoItem;
    wxTreeItemIdValue cookie;
    return ToItem(GetFirstChild(parent, cookie));
}

FolderTreeView::Item CFolderTree::GetNextSiblingItem(Item item) const
{
    return item == kNoItem ? kNoItem : ToItem(GetNextSibling(ToId(item)));
}

void CFolderTree::Expand(Item item)
{
    if (item != kNoItem)
        wxTreeCtrl::Expand(ToId(item));
}

// Check marks -----------------------------------------------------------------

wxTreeItemId CFolderTree::SelectedItem() const
{
    // The tree's own invisible root can hold the selection; it is no folder.
    const wxTreeItemId item = GetSelection();
    return item.IsOk() && item != GetRootItem() ? item : wxTreeItemId();
}

DisplayEntry* CFolderTree::EntryOf(const wxTreeItemId& item) const
{
    if (!item.IsOk())
        return nullptr;
    // Items get data only through SetItemData above, so every data object is an EntryData.
    auto* data = static_cast<EntryData*>(wxTreeCtrl::GetItemData(item));
    return data ? data->m_entry : nullptr;
}

int CFolderTree::GetItemCheck(const wxTreeItemId& item) const
{
    if (!item.IsOk())
        return 0;
    const int state = GetItemState(item);
    // A state outside the check range, such as one never set, reads as clear (0).
    return IsValidCheckState(state) ? state : 0;
}

void CFolderTree::InvalidateItem(const wxTreeItemId& item)
{
    wxRect rect;
    // Only an item that has a bounding rectangle is repainted.
    if (item.IsOk() && GetBoundingRect(item, rect))
        RefreshRect(rect, true);
}

bool CFolderTree::HandleItemClick(const wxTreeItemId& item)
{
    // Reads as 0 for an invalid item, so it is safe before the IsOk check.
    const int oldState = GetItemCheck(item);
    if (!item.IsOk())
        return false;
    const int newState = NextKitCheckState(oldState);
    wxTreeCtrl::SetItemState(item, newState);
    // The change is passed on before the return, so the subtree and the ancestors follow at once.
    OnItemCheckChanged(item, oldState, newState);
    return oldState != newState;
}

void CFolderTree::OnItemCheckChanged(const wxTreeItemId& item, int oldState, int newState)
{
    if (oldState == newState)
        return;
    // The subtree's state comes from the old state, not from the state the kit cycled to;
    // SetItemCheckRecursive overwrites the clicked item with it too.
    const int target = TargetCheckState(oldState);
    SetItemCheckRecursive(item, target);
    // Ancestors are recomputed only after the whole subtree holds the new state.
    RecalcAncestorChecks(item);
}

void CFolderTree::SetItemCheckRecursive(const wxTreeItemId& start, int state)
{
    // The selected folder's files are listed again once the whole subtree
    // holds its new marks: a list that reacts to its rows' new marks by
    // working out the folder's state must not see it half done.
    DisplayEntry* shown = nullptr;
    BOOL selectionMoved = FALSE;
    // Folder depth comes from the disk: an explicit stack, items in pre-order.
    std::vector<wxTreeItemId> pending{start};
    while (!pending.empty()) {
        const wxTreeItemId item = pending.back();
        pending.pop_back();
        CVolumeManager* manager = g_pVolumeManager.load();
        // A missing manager, an invalid item or an invalid state ends the walk at once and skips
        // the relist below.
        if (!manager || !item.IsOk() || !IsValidCheckState(state))
            return;
        wxTreeCtrl::SetItemState(item, state);
        DisplayEntry* entry = EntryOf(item);
        manager->SetEntryCheck(entry, state);
        const wxTreeItemId before = m_hLastSelected;
        // The selection is re-read on each step; selectionMoved records whether it differs from
        // the one remembered before.
        m_hLastSelected = SelectedItem();
        if (item == m_hLastSelected) {
            shown = entry;
            selectionMoved = before != m_hLastSelected;
        }
        std::vector<wxTreeItemId> children;
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = GetFirstChild(item, cookie); child.IsOk(); child = GetNextChild(item, cookie))
            children.push_back(child);
        // Children are pushed in reverse, so the first child pops next: for children A, B, C the
        // stack gets C, B, A and A is handled first (pre-order).
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    // One relist after the whole subtree, with the entry of the selected folder if the walk met
    // it.
    if (shown) {
        if (PaneHost* host = FindPaneHost())
            host->ShowFolderContents(shown, selectionMoved);
    }
}

void CFolderTree::RecalcItemCheck(const wxTreeItemId& item)
{
    CVolumeManager* manager = g_pVolumeManager.load();
    if (!manager || !item.IsOk())
        return;
    DisplayEntry* entry = EntryOf(item);
    // The manager's state for the entry is stored back on the entry, then shown on the item when
    // it is in range.
    const int state = manager->GetEntryCheck(entry);
    manager->SetEntryCheck(entry, state);
    if (IsValidCheckState(state))
        wxTreeCtrl::SetItemState(item, state);
    InvalidateItem(item);
}

void CFolderTree::RecalcAncestorChecks(const wxTreeItemId& item)
{
    const wxTreeItemId root = GetRootItem();
    // Walks upward, nearest parent first, and stops below the hidden root, which stands for no
    // folder.
    for (wxTreeItemId parent = item.IsOk() ? GetItemParent(item) : wxTreeItemId();
         parent.IsOk() && parent != root; parent = GetItemParent(parent))
        RecalcItemCheck(parent);
}

void CFolderTree::RefreshSelectedItemChecks()
{
    m_hLastSelected = SelectedItem();
    if (!m_hLastSelected.IsOk())
        return;
    RecalcItemCheck(m_hLastSelected);
    RecalcAncestorChecks(m_hLastSelected);
}

void CFolderTree::RefreshItemChecks(const wxTreeItemId& start)
{
    std::vector<wxTreeItemId> pending{start};
    while (!pending.empty()) {
        const wxTreeItemId item = pending.back();
        pending.pop_back();
        if (!item.IsOk())
            continue;
        // Takes the mark stored on the entry without asking the manager, for marks that changed
        // outside the tree.
        if (const DisplayEntry* entry = EntryOf(item)) {
            if (IsValidCheckState(entry->m_nCheckState))
                wxTreeCtrl::SetItemState(item, entry->m_nCheckState);
        }
        InvalidateItem(item);
        std::vector<wxTreeItemId> children;
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = GetFirstChild(item, cookie); child.IsOk(); child = GetNextChild(item, cookie))
            children.push_back(child);
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
}

void CFolderTree::RefreshAllChecks()
{
    // The walk starts at the first item under the hidden root.
    const Item first = GetChildItem(kNoItem);
    if (first != kNoItem)
        RefreshItemChecks(ToId(first));
}

int CFolderTree::ShowSelectedFolder()
{
    // Returns 0 when there is no host or no selection, else 1.
    PaneHost* host = FindPaneHost();
    if (!host)
        return 0;
    m_hLastSelected = SelectedItem();
    if (!m_hLastSelected.IsOk())
        return 0;
    if (DisplayEntry* entry = EntryOf(m_hLastSelected))
        host->ShowFolderContents(entry, TRUE);
    // The selected folder opens after its files are listed.
    wxTreeCtrl::Expand(m_hLastSelected);
    return 1;
}

// Events ----------------------------------------------------------------------

void CFolderTree::OnShowWindow(wxShowEvent& event)
{
    PaneHost* host = HostOfShownPane(event);
    // Without a host from the show event nothing is done.
    if (!host)
        return;
    // Marks may have changed while the pane was hidden, so every item is reloaded from its entry.
    RefreshAllChecks();
    host->ShowDeletedFilesView(FALSE, TRUE);
    if (host->GetActiveView() == 1)
        ShowSelectedFolder();
    // The first show posts nothing; every later show asks the frame to check the scanned folders.
    if (m_bShownOnce)
        PostWindowMessage(host->GetFrameHwnd(), WM_CALL_CHECK_SCANNED_FOLDERS, 0, 0);
    else
        m_bShownOnce = true;
}

void CFolderTree::OnKeyDown(wxKeyEvent& event)
{
    m_hLastSelected = SelectedItem();
    // Only a bare Space on a selected item toggles it; every other key goes on to the tree.
    if (event.GetKeyCode() != WXK_SPACE || event.HasAnyModifiers() || !m_hLastSelected.IsOk()) {
        event.Skip();
        return;
    }
    // Space is not skipped, so the tree does not also act on it.
    HandleItemClick(m_hLastSelected);
}

void CFolderTree::OnTvnSelchanged(wxTreeEvent& event)
{
    event.Skip();
    ShowSelectedFolder();
}

// The toolkit's tree selects a row on the press and reports its check box
// only on the release, after the selection's list fill (seconds for a large
// folder): the click looked as if it had only selected the row. The box
// changes on the press here, before the selection moves, so the list is
// filled once, with the new marks.
void CFolderTree::OnMouseDown(wxMouseEvent& event)
{
    int flags = 0;
    const wxTreeItemId item = HitTest(event.GetPosition(), flags);
    // Remembered so that the state-image report on the release is not applied a second time.
    m_bPressToggled = item.IsOk() && (flags & wxTREE_HITTEST_ONITEMSTATEICON) != 0;
    if (m_bPressToggled) {
        // The click takes the focus here first, as it would before the
        // release: the window that had it (the file list) knows it is no
        // longer the user's hand that changes its rows.
        SetFocus();
        HandleItemClick(item);
    }
    // A second press on the box is a second change, not the row's activation.
    if (!(m_bPressToggled && event.LeftDClick()))
        event.Skip();
}

void CFolderTree::OnStateImageClick(wxTreeEvent& event)
{
    // The release's report of a box already toggled on the press is dropped once, and the flag is
    // reset.
    if (m_bPressToggled) {
        m_bPressToggled = false;
        return;
    }
    // A report with no press before it, such as from the kit's own handling, toggles here.
    HandleItemClick(event.GetItem());
}
