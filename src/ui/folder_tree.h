// The "Lost / Deleted Files" page: the found folders with three-state check
// boxes. The engine fills it through FolderTreeView; the marks live in the
// entries, the tree mirrors them and changes them through the volume manager.
#pragma once

#include <wx/imaglist.h>
#include <wx/treectrl.h>

#include "engine/folder_tree_view.h"
#include "platform/win_types.h"

class DisplayEntry;

class CFolderTree : public wxTreeCtrl, public FolderTreeView {
public:
    static constexpr long kDefaultStyle = wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT | wxTR_SINGLE;

    CFolderTree() = default;
    CFolderTree(wxWindow* parent, wxWindowID id = wxID_ANY, long style = kDefaultStyle);
    bool Create(wxWindow* parent, wxWindowID id = wxID_ANY, long style = kDefaultStyle);
    ~CFolderTree() override;

    // FolderTreeView: what the engine's fill calls.
    void DeleteAllItems() override;
    Item InsertItem(const std::wstring& text, Item parent, int image, int selectedImage) override;
    void InitItemCheck(Item item) override;
    void SetItemData(Item item, DisplayEntry* entry) override;
    DisplayEntry* GetItemData(Item item) const override;
    void SetItemCheckState(Item item, int state) override;
    Item GetChildItem(Item item) const override;
    Item GetNextSiblingItem(Item item) const override;
    void Expand(Item item) override;
    using wxTreeCtrl::Expand;
    using wxTreeCtrl::GetItemData;
    using wxTreeCtrl::InsertItem;
    using wxTreeCtrl::SetItemData;

    static Item ToItem(const wxTreeItemId& id) { return reinterpret_cast<Item>(id.GetID()); }
    static wxTreeItemId ToId(Item item) { return wxTreeItemId(reinterpret_cast<void*>(item)); }

    // Shows the selected folder's files; returns whether the item was expanded.
    int ShowSelectedFolder();
    void SetItemCheckRecursive(const wxTreeItemId& item, int state);
    void OnItemCheckChanged(const wxTreeItemId& item, int oldState, int newState);
    void RecalcItemCheck(const wxTreeItemId& item);
    void RecalcAncestorChecks(const wxTreeItemId& item);
    void RefreshSelectedItemChecks();
    void RefreshItemChecks(const wxTreeItemId& item);
    void RefreshAllChecks();
    void InvalidateItem(const wxTreeItemId& item);

    // The selected folder item; none when nothing or only the invisible root is selected.
    wxTreeItemId SelectedItem() const;
    // The item's mirrored check state (0, 1, 2), 0 for none.
    int GetItemCheck(const wxTreeItemId& item) const;
    // The entry of an item, null for none.
    DisplayEntry* EntryOf(const wxTreeItemId& item) const;

    // A click on the item's check box (what the kit's click handler does):
    // the box cycles, then the change is applied. Returns whether it changed.
    bool HandleItemClick(const wxTreeItemId& item);

    bool m_bShownOnce = false;
    int m_nFolderImage = 0;
    wxTreeItemId m_hLastSelected;

protected:
    void OnShowWindow(wxShowEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnTvnSelchanged(wxTreeEvent& event);
    void OnStateImageClick(wxTreeEvent& event);
    void OnMouseDown(wxMouseEvent& event);

private:
    void BindEvents();
    wxTreeItemId EnsureRoot();

    wxImageList m_icons;       // the folder picture
    wxImageList m_stateIcons;  // check boxes: unchecked, checked, partly checked
    // The press of the current click toggled a check box: its release, which
    // the toolkit reports as a click on the box, changes nothing more.
    bool m_bPressToggled = false;
};
