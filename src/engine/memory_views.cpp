/*
 * Keeps the in-memory folder tree and file list. Tree items are numbered from 1 in insertion
 * order, and each node records its index among its siblings so that the next sibling is found
 * directly, without a scan.
 */
#include "engine/memory_views.h"

void MemoryFolderTree::DeleteAllItems()
{
    m_nodes.clear();
    m_top.clear();
}

FolderTreeView::Item MemoryFolderTree::InsertItem(const std::wstring& text, Item parent, int, int)
{
    std::vector<Item>& siblings = parent == kNoItem ? m_top : Get(parent).children;
    Node node;
    node.text = text;
    node.parent = parent;
    node.position = siblings.size();
    m_nodes.push_back(std::move(node));
    // The new node is last in m_nodes, so its item is the new size: the first node inserted is
    // item 1, which matches Get's item - 1.
    Item item = m_nodes.size();
    // `siblings` may point into m_nodes, which push_back can move.
    (parent == kNoItem ? m_top : Get(parent).children).push_back(item);
    return item;
}

FolderTreeView::Item MemoryFolderTree::GetChildItem(Item item) const
{
    const std::vector<Item>& children = Children(item);
    return children.empty() ? kNoItem : children.front();
}

FolderTreeView::Item MemoryFolderTree::GetNextSiblingItem(Item item) const
{
    const Node& node = Get(item);
    const std::vector<Item>& siblings = Children(node.parent);
    return node.position + 1 < siblings.size() ? siblings[node.position + 1] : kNoItem;
}

int MemoryFileList::InsertRow(int row, std::wstring text, int image)
{
    // A row outside 0 to the current count is appended: with 3 rows, row -1 or 7 becomes 3, and
    // that index is returned.
    if (row < 0 || static_cast<std::size_t>(row) > m_rows.size())
        row = static_cast<int>(m_rows.size());
    Row r;
    r.cols[0] = std::move(text);
    r.image = image;
    m_rows.insert(m_rows.begin() + row, std::move(r));
    return row;
}
