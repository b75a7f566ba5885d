// A volume manager over the test entry family, and recording fakes of the
// folder tree and the file list, for the manager's and the worker's tests.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/test_entries.h"
#include "engine/volume_manager_template.h"
#include "platform/win_error.h"

class TestVolumeManager
    : public CVolumeManagerTemplate<TestDisplayEntry*, TestFileEntry*, TestFolderEntry*> {
public:
    TestVolumeManager() : m_pRoot(new TestFolderEntry(L"sdx1: Data")) {}

    DisplayEntry* GetRootFolder() override { return m_pRoot.get(); }
    void ScanDrive(HWND, DISK_EXTENT, const std::wstring&) override {}
    DWORD GetFileData(DisplayEntry*, std::vector<BYTE>& data) override
    {
        data.assign(4, 0x5a);
        return 0;
    }
    // Records the restore; a file named in m_failures fails with its code.
    DWORD RestoreFile(DisplayEntry* file, const RestoreTarget& target) override
    {
        m_restored.push_back({file->GetName(), target});
        auto it = m_failures.find(file->GetName());
        return it == m_failures.end() ? 0 : it->second;
    }

    struct Restored {
        std::wstring name;
        RestoreTarget target;
    };
    std::unique_ptr<TestFolderEntry> m_pRoot;
    std::vector<Restored> m_restored;
    std::map<std::wstring, DWORD> m_failures;
};

class RecordingTree : public FolderTreeView {
public:
    struct Node {
        std::wstring text;
        Item parent = kNoItem;
        DisplayEntry* data = nullptr;
        int check = -1;
        bool initCheck = false;
        bool expanded = false;
        std::vector<Item> children;
    };

    void DeleteAllItems() override
    {
        m_nodes.clear();
        m_top.clear();
        m_log.push_back(L"clear");
    }
    Item InsertItem(const std::wstring& text, Item parent, int, int) override
    {
        Node node;
        node.text = text;
        node.parent = parent;
        m_nodes.push_back(node);
        Item item = m_nodes.size();  // 1-based: 0 is "none"
        (parent == kNoItem ? m_top : m_nodes[parent - 1].children).push_back(item);
        m_log.push_back(L"insert " + text);
        return item;
    }
    void InitItemCheck(Item item) override { Get(item).initCheck = true; }
    void SetItemData(Item item, DisplayEntry* entry) override { Get(item).data = entry; }
    DisplayEntry* GetItemData(Item item) const override { return m_nodes.at(item - 1).data; }
    void SetItemCheckState(Item item, int state) override { Get(item).check = state; }
    Item GetChildItem(Item item) const override
    {
        const auto& list = item == kNoItem ? m_top : m_nodes.at(item - 1).children;
        return list.empty() ? kNoItem : list.front();
    }
    Item GetNextSiblingItem(Item item) const override
    {
        Item parent = m_nodes.at(item - 1).parent;
        const auto& list = parent == kNoItem ? m_top : m_nodes.at(parent - 1).children;
        for (std::size_t i = 0; i + 1 < list.size(); ++i)
            if (list[i] == item)
                return list[i + 1];
        return kNoItem;
    }
    void Expand(Item item) override { Get(item).expanded = true; }

    Node& Get(Item item) { return m_nodes.at(item - 1); }

    std::vector<Node> m_nodes;
    std::vector<Item> m_top;
    std::vector<std::wstring> m_log;
};

class RecordingList : public FileListView {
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
    int GetContent() const override { return m_content; }
    int GetViewMode() const override { return m_viewMode; }
    int InsertRow(int row, const std::wstring& text, int image) override
    {
        Row r;
        r.cols[0] = text;
        r.image = image;
        m_rows.insert(m_rows.begin() + row, r);
        return row;
    }
    void SetRowData(int row, DisplayEntry* entry) override { m_rows.at(row).data = entry; }
    void SetRowCheck(int row, bool checked) override { m_rows.at(row).checked = checked; }
    void SetRowText(int row, int column, const std::wstring& text) override { m_rows.at(row).cols[column] = text; }

    std::vector<Row> m_rows;
    int m_imageCount = -1;
    bool m_redraw = true;
    int m_content = 1;
    int m_viewMode = 1;
};
