// What the engine needs of the folder tree window: items with a text, a
// pointer to their folder entry and a tri-state check box. The window class of
// the user interface implements it; tests use a recording fake.
#pragma once

#include <cstdint>
#include <string>

class DisplayEntry;

class FolderTreeView {
public:
    // An item of the tree; kNoItem stands for none (and for the invisible root).
    using Item = std::uintptr_t;
    static constexpr Item kNoItem = 0;

    virtual ~FolderTreeView() = default;

    virtual void DeleteAllItems() = 0;
    // Inserts an item as the last child of `parent` (kNoItem: the top level).
    virtual Item InsertItem(const std::wstring& text, Item parent, int image, int selectedImage) = 0;
    // Makes the item a tri-state check item with the folder picture.
    virtual void InitItemCheck(Item item) = 0;
    virtual void SetItemData(Item item, DisplayEntry* entry) = 0;
    virtual DisplayEntry* GetItemData(Item item) const = 0;
    virtual void SetItemCheckState(Item item, int state) = 0;
    virtual Item GetChildItem(Item item) const = 0;
    virtual Item GetNextSiblingItem(Item item) const = 0;
    virtual void Expand(Item item) = 0;
};
