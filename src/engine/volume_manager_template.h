// The volume manager's work on the tree of found entries, written once over
// one file system's entry types (pointer types: TDisplayEntry, TFileEntry,
// TFolderEntry): folder tree and file list fills, names, sizes, check marks,
// the checked-file walks, the search and the result list.
//
// Folder depth comes from the disk, so the tree fill and the search keep
// explicit stacks instead of recursing per level.
#pragma once

#include <iterator>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/entry_model.h"
#include "engine/logger.h"
#include "engine/utilities.h"
#include "engine/volume_manager.h"
#include "platform/windows.h"

// A found entry's size in the file list: whole KB, rounded down.
std::wstring FormatSizeKB(std::uint64_t bytes);
// Folder names joined by '\'.
std::wstring JoinFolderPath(const std::vector<std::wstring>& components);

// The shared operations are written once over one file system's entry pointer types. Found entries
// are reached from the root folder, and search results are kept in m_lstResults with two cursors:
// one for the list fill and one for the checked-results walk.
template <class TDisplayEntry, class TFileEntry, class TFolderEntry>
class CVolumeManagerTemplate : public CVolumeManager {
public:
    // A search result. Its folders are its parents (m_pParent) below the root.
    struct SearchResult {
        TDisplayEntry entry;
    };
    using ResultList = std::list<SearchResult>;

    // Both cursors start at end(), meaning no fill or walk is in progress. They are set back to
    // end() wherever the list loses elements, since a list iterator to an erased element must not
    // be used again.
    CVolumeManagerTemplate() : m_posFill(m_lstResults.end()), m_posChecked(m_lstResults.end()) {}

    void FillFolderTree(FolderTreeView& tree, FolderTreeView::Item parent) override
    {
        // This is an explicit stack instead of recursion. Each pop fills one tree item's direct
        // subfolders and then pushes that item's children.
        std::vector<FolderTreeView::Item> pending{parent};
        while (!pending.empty()) {
            FolderTreeView::Item item = pending.back();
            pending.pop_back();
            DisplayEntry* data = tree.GetItemData(item);
            // Items without data and items that are not folders end their branch here.
            if (!data || data->m_nType != ENTRY_TYPE_FOLDER)
                continue;
            TFolderEntry folder = AsFolder(data);
            if (folder->m_FolderList.IsEmpty())
                continue;
            for (TFolderEntry sub : folder->m_FolderList) {
                if (sub->m_nType != ENTRY_TYPE_FOLDER)
                    continue;
                std::wstring name = sub->GetName();
                // A subfolder with an empty name is still shown, under the text "Unnamed".
                FolderTreeView::Item child =
                    tree.InsertItem(name.empty() ? L"Unnamed" : name, item, 0, 0);
                tree.InitItemCheck(child);
                tree.SetItemData(child, AsDisplay(sub));
                // The tree item takes the check state stored in the entry, so marks made earlier
                // survive a refill.
                tree.SetItemCheckState(child, sub->m_nCheckState);
            }
            // Children are filled first child first, as a recursion would.
            std::vector<FolderTreeView::Item> children;
            for (auto c = tree.GetChildItem(item); c != FolderTreeView::kNoItem; c = tree.GetNextSiblingItem(c))
                children.push_back(c);
            // The children are pushed in reverse so the first one is popped next. Children A, B, C
            // are pushed as C, B, A, and A is filled first.
            pending.insert(pending.end(), children.rbegin(), children.rend());
        }
    }

    void FillFileList(FileListView* list, DisplayEntry* folderEntry) override
    {
        if (!list || !folderEntry || folderEntry->m_nType != ENTRY_TYPE_FOLDER)
            return;
        TFolderEntry folder = AsFolder(folderEntry);
        // The list is cleared and sized to this folder's file count. Each row then uses its own
        // row number as its image index.
        list->CleanFileList(false);
        list->SetImageCount(static_cast<int>(folder->m_FileList.GetCount()));
        // Redraw stays off while the rows go in and is turned back on after the last one.
        list->SetRedraw(false);
        int row = 0;
        for (TDisplayEntry file : folder->m_FileList) {
            AddRow(list, row, file, row);
            ++row;
        }
        list->SetRedraw(true);
    }

    std::wstring GetEntryName(DisplayEntry* entry) override
    {
        if (entry && (entry->m_nType == ENTRY_TYPE_FILE || entry->m_nType == ENTRY_TYPE_FOLDER))
            return entry->GetName();
        return std::wstring();
    }

    std::uint64_t GetEntrySize(DisplayEntry* entry) override
    {
        // Folders and unknown types report size 0, so only files add to a total.
        return entry && entry->m_nType == ENTRY_TYPE_FILE ? entry->GetSize() : 0;
    }

    BOOL IsEntryChecked(DisplayEntry* entry) override
    {
        return entry && entry->m_nCheckState == CHECK_STATE_CHECKED;
    }

    int GetEntryCheckRaw(DisplayEntry* entry) override { return entry ? entry->m_nCheckState : 0; }

    int GetEntryCheck(DisplayEntry* entry) override
    {
        if (!entry)
            return CHECK_STATE_UNCHECKED;
        if (entry->m_nType == ENTRY_TYPE_FILE)
            return entry->m_nCheckState;
        // A folder's shown state comes from the folder's own computation, not from its stored
        // m_nCheckState, which GetEntryCheckRaw returns instead.
        if (entry->m_nType == ENTRY_TYPE_FOLDER)
            return AsFolder(entry)->GetCheckState();
        return CHECK_STATE_UNCHECKED;
    }

    void SetEntryCheck(DisplayEntry* entry, int state) override
    {
        if (!entry)
            return;
        entry->m_nCheckState = state;
        // A checked or unchecked folder pushes its state onto its own files only, not onto its
        // subfolders. A partial state leaves the files as they are.
        if (entry->m_nType == ENTRY_TYPE_FOLDER && state != CHECK_STATE_PARTIAL)
            AsFolder(entry)->m_FileList.SetCheckAll(state);
    }

    void SetAllResultsCheck(int state) override
    {
        // Only result entries change; tree folders holding them are not updated.
        for (SearchResult& result : m_lstResults)
            result.entry->m_nCheckState = state;
    }

    DisplayEntry* GetFirstCheckedFile(std::wstring& relPath, BOOL resultsOnly,
                                      std::vector<std::wstring>* components) override
    {
        return WithPath(NextCheckedFile(true, resultsOnly), relPath, components);
    }

    DisplayEntry* GetNextCheckedFile(std::wstring& relPath, BOOL resultsOnly,
                                     std::vector<std::wstring>* components) override
    {
        return WithPath(NextCheckedFile(false, resultsOnly), relPath, components);
    }

    DisplayEntry* NextCheckedFile(bool first, BOOL resultsOnly) override
    {
        // m_nRestoreState is 2 while a walk starts, 1 after a file is returned and 2 once nothing
        // is left.
        if (first)
            m_nRestoreState = 2;
        TFolderEntry root = Root();
        DisplayEntry* result = nullptr;
        // Only the first call resets the root's iteration, the folder chain and the results
        // cursor. Later calls resume from where these stand.
        if (root && first) {
            root->ResetIteration();
            m_walkChain.clear();
            m_posChecked = m_lstResults.begin();
        }
        if (root)
            result = resultsOnly ? NextCheckedResult() : AsDisplay(root->NextCheckedFile(m_walkChain));
        m_nRestoreState = result ? 1 : 2;
        return result;
    }

    DisplayEntry* GetFirstCheckedFileInTree() override
    {
        TFolderEntry root = Root();
        if (!root)
            return nullptr;
        root->ResetIteration();
        m_walkChain.clear();  // a walk in progress comes down again from the root
        std::wstring path;
        return AsDisplay(root->GetFirstCheckedFile(path));
    }

    void Search(const std::wstring* query, HWND notify) override
    {
        // Each search replaces the earlier results instead of adding to them.
        ClearResults();
        if (TFolderEntry root = Root())
            SearchFiles(query, root, notify);
    }

    // Appends the files below `start` whose names match the query, in the
    // order of the checked-file walk: a folder's files, then its subfolders,
    // depth first. Polls for a stop before each subfolder.
    virtual void SearchFiles(const std::wstring* query, TFolderEntry start, HWND notify)
    {
        if (!query || !start)
            return;
        using FolderIt = decltype(start->m_FolderList.begin());
        struct Frame {
            TFolderEntry folder;
            FolderIt next;
        };
        auto addMatches = [&](TFolderEntry folder) {
            for (TDisplayEntry file : folder->m_FileList) {
                if (MatchWildcard(file->m_strName.c_str(), query->c_str()))
                    m_lstResults.push_back(SearchResult{file});
            }
        };
        addMatches(start);
        // Each frame holds a folder and its next subfolder to visit. Pushing a subfolder's frame
        // makes the walk depth first, while a folder's matches are added before its subfolders'.
        std::vector<Frame> stack{Frame{start, start->m_FolderList.begin()}};
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.next == top.folder->m_FolderList.end()) {
                stack.pop_back();
                continue;
            }
            TFolderEntry sub = *top.next++;
            // A nonzero reply to the stop message ends the search, and the results found so far
            // stay in the list.
            if (SendWindowMessage(notify, WM_CALL_CHECK_STOP, 0, 0) != 0) {
                FW_LOG(LOG_INF, L"File Search terminated");
                return;
            }
            addMatches(sub);
            stack.push_back(Frame{sub, sub->m_FolderList.begin()});
        }
    }

    BOOL IsResultListEmpty() override { return m_lstResults.empty(); }

    void BeginResultsFill(FileListView* list) override
    {
        if (list) {
            list->CleanFileList(false);
            list->SetImageCount(0);
            list->SetRedraw(false);
        }
        // Filling restarts at the first result. Each AddNextResult call then adds exactly one row.
        m_nFillIndex = 0;
        m_posFill = m_lstResults.begin();
    }

    BOOL AddNextResult(HWND notify, FileListView* list) override
    {
        // When the window is gone, nothing is added and redraw is not turned back on.
        if (!IsWindow(notify))
            return FALSE;
        // Running out of results and being told to stop both end the fill the same way: redraw
        // back on and FALSE.
        if (m_posFill == m_lstResults.end() || SendWindowMessage(notify, WM_CALL_CHECK_STOP, 0, 0) != 0) {
            if (list)
                list->SetRedraw(true);
            return FALSE;
        }
        TDisplayEntry entry = (m_posFill++)->entry;
        if (list)
            AddRow(list, m_nFillIndex, entry, FileListView::kNoImage);
        ++m_nFillIndex;
        return TRUE;
    }

    void ClearResults() override
    {
        m_lstResults.clear();
        m_posFill = m_lstResults.end();
        m_posChecked = m_lstResults.end();
    }

    void KeepFilledResults() override
    {
        // Results not yet filled are dropped. If 10 were found and 4 were added before a stop, 4
        // remain.
        m_lstResults.erase(m_posFill, m_lstResults.end());
        m_posFill = m_lstResults.end();
        m_posChecked = m_lstResults.end();
    }

    int GetResultCount() override { return static_cast<int>(m_lstResults.size()); }

    // The results in the order found (for the scan driver and tests).
    const ResultList& Results() const { return m_lstResults; }

protected:
    // The cast is unchecked: callers check m_nType before using a folder view.
    static TDisplayEntry AsEntry(DisplayEntry* entry) { return static_cast<TDisplayEntry>(entry); }
    static TFolderEntry AsFolder(DisplayEntry* entry) { return static_cast<TFolderEntry>(AsEntry(entry)); }
    static DisplayEntry* AsDisplay(TDisplayEntry entry) { return entry; }
    // A null folder stays null instead of going through the cast.
    static DisplayEntry* AsDisplay(TFolderEntry folder) { return folder ? static_cast<TDisplayEntry>(folder) : nullptr; }

    TFolderEntry Root()
    {
        DisplayEntry* root = GetRootFolder();
        // A root that is missing or is not a folder counts as no root, so the walks and the search
        // do nothing.
        return root && root->m_nType == ENTRY_TYPE_FOLDER ? AsFolder(root) : nullptr;
    }

    int m_nFillIndex = 0;
    ResultList m_lstResults;
    typename ResultList::iterator m_posFill;     // end(): every result is in the list
    typename ResultList::iterator m_posChecked;  // results cursor of a checked walk
    std::vector<TFolderEntry> m_walkChain;       // where the tree walk stands (its folders below the root)

private:
    // `file` with its folder path below the root (empty without a file).
    static DisplayEntry* WithPath(DisplayEntry* file, std::wstring& relPath, std::vector<std::wstring>* components)
    {
        // Without a file, the path is empty and the components are cleared. Otherwise the names
        // come from the file's parent upward, below the root.
        std::vector<std::wstring> names = file ? FolderNamesBelowRoot(file->m_pParent) : std::vector<std::wstring>();
        relPath = JoinFolderPath(names);
        if (components)
            *components = std::move(names);
        return file;
    }

    DisplayEntry* NextCheckedResult()
    {
        for (; m_posChecked != m_lstResults.end(); ++m_posChecked) {
            if (IsEntryChecked(m_posChecked->entry))
                return (m_posChecked++)->entry;
        }
        return nullptr;
    }

    static void AddRow(FileListView* list, int row, TDisplayEntry entry, int image)
    {
        int index = list->InsertRow(row, entry->GetName(), image);
        list->SetRowData(index, entry);
        // Only checked entries have their row's check set; other rows are left as InsertRow made
        // them.
        if (entry->m_nCheckState == CHECK_STATE_CHECKED)
            list->SetRowCheck(index, true);
        // The size and date columns are filled only when GetContent() and GetViewMode() both
        // return 1. A size of 2047 bytes shows as 1 KB, since it is rounded down.
        if (list->GetContent() == 1 && list->GetViewMode() == 1) {
            list->SetRowText(index, 1, FormatSizeKB(entry->GetSize()));
            list->SetRowText(index, 2, entry->GetDate());
        }
    }
};
