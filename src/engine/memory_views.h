// The folder tree and the file list kept in memory: what a window would show,
// without a window. The scan driver and the benchmarks walk what the manager
// put into them; tests read every recorded detail.
#pragma once

#include <string>
#include <vector>

#include "engine/file_list_view.h"
#include "engine/folder_tree_view.h"

// Nodes live in one flat vector and refer to each other by item. Only DeleteAllItems removes
// nodes, and it removes all of them at once, so the item numbers and the stored positions stay
// valid. Every member is public so that tests can read what was recorded.
class MemoryFolderTree : public FolderTreeView {
public:
    struct Node {
        std::wstring text;
        Item parent = kNoItem;
        std::size_t position = 0;  // among the parent's children
        DisplayEntry* data = nullptr;
        // Stays -1 until SetItemCheckState stores a state.
        int check = -1;
        bool initCheck = false;
        bool expanded = false;
        std::vector<Item> children;
    };

    void DeleteAllItems() override;
    Item InsertItem(const std::wstring& text, Item parent, int image, int selectedImage) override;
    void InitItemCheck(Item item) override { Get(item).initCheck = true; }
    void SetItemData(Item item, DisplayEntry* entry) override { Get(item).data = entry; }
    DisplayEntry* GetItemData(Item item) const override { return Get(item).data; }
    void SetItemCheckState(Item item, int state) override { Get(item).check = state; }
    Item GetChildItem(Item item) const override;
    Item GetNextSiblingItem(Item item) const override;
    void Expand(Item item) override { Get(item).expanded = true; }

    // at() throws std::out_of_range for an item that no node was inserted for, instead of reading
    // past the vector.
    Node& Get(Item item) { return m_nodes.at(item - 1); }
    const Node& Get(Item item) const { return m_nodes.at(item - 1); }
    // kNoItem stands for the root, so top-level items and child items are walked the same way.
    const std::vector<Item>& Children(Item item) const { return item == kNoItem ? m_top : Get(item).children; }

    std::vector<Node> m_nodes;  // item N is m_nodes[N - 1]
    std::vector<Item> m_top;
};

// Rows are kept in display order with three text columns each; InsertRow shifts the later rows
// down.
class MemoryFileList : public FileListView {
public:
    struct Row {
        std::wstring cols[3];
        int image = kNoImage;
        DisplayEntry* data = nullptr;
        bool checked = false;
    };

    void CleanFileList(bool) override { m_rows.clear(); }
    void SetImageCount(int count) override { m_imageCount = count; }
    void SetRedraw(bool on) override { m_redraw = on; }
    // No method here changes m_content or m_viewMode. Because they are public, a test can set them
    // directly.
    int GetContent() const override { return m_content; }
    int GetViewMode() const override { return m_viewMode; }
    int InsertRow(int row, std::wstring text, int image) override;
    void SetRowData(int row, DisplayEntry* entry) override { m_rows.at(row).data = entry; }
    void SetRowCheck(int row, bool checked) override { m_rows.at(row).checked = checked; }
    void SetRowText(int row, int column, std::wstring text) override
    {
        m_rows.at(row).cols[column] = std::move(text);
    }

    std::vector<Row> m_rows;
    // -1 until SetImageCount is called.
    int m_imageCount = -1;
    bool m_redraw = true;
    int m_content = 1;   // files
    int m_viewMode = 1;  // details
};
