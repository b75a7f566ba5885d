// The tree of found files and folders: the polymorphic entry, the owning list,
// and the folder part with its tri-state check aggregate and the walk that
// hands out the checked files one at a time.
//
// Depth comes from the disk, so nothing here recurses per folder level: the
// walk, its reset and deletion keep explicit stacks.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

enum { ENTRY_TYPE_FILE = 1, ENTRY_TYPE_FOLDER = 2 };
enum { CHECK_STATE_UNCHECKED = 0, CHECK_STATE_CHECKED = 1, CHECK_STATE_PARTIAL = 2 };

class DisplayEntry {
public:
    DisplayEntry() = default;
    DisplayEntry(const DisplayEntry&) = delete;
    DisplayEntry& operator=(const DisplayEntry&) = delete;
    virtual ~DisplayEntry() = default;

    virtual std::uint64_t GetSize() const = 0;
    // "%04d-%02d-%02d  %02d:%02d" of the last write.
    virtual std::wstring GetDate() const = 0;

    std::wstring GetName() const { return m_strName; }
    void SetName(const wchar_t* name) { m_strName = name ? name : L""; }

    std::wstring m_strName;
    int m_nType = 0;
    int m_nCheckState = CHECK_STATE_UNCHECKED;
    DisplayEntry* m_pParent = nullptr;  // the folder entry holding this one; null for the scan root
};

// A folder's name as a path component: trimmed of white space at both ends.
std::wstring TrimmedFolderName(const std::wstring& name);

// A row's date as the lists show it, "YYYY-MM-DD", and its time, "  HH:MM":
// each number zero-padded to its width, never cut.
void AppendRowDate(std::wstring& out, unsigned year, unsigned month, unsigned day);
void AppendRowTime(std::wstring& out, unsigned hour, unsigned minute);

// Aggregate of stored states: empty or all 0 -> 0, all 1 -> 1, any 2 or a mix -> 2.
template <class It>
int AggregateCheckState(It first, It last)
{
    bool seen0 = false, seen1 = false;
    for (; first != last; ++first) {
        int state = (*first)->m_nCheckState;
        if (state == CHECK_STATE_PARTIAL)
            return CHECK_STATE_PARTIAL;
        (state == CHECK_STATE_UNCHECKED ? seen0 : seen1) = true;
        if (seen0 && seen1)
            return CHECK_STATE_PARTIAL;
    }
    if (!seen0 && !seen1)
        return CHECK_STATE_UNCHECKED;
    return seen0 ? CHECK_STATE_UNCHECKED : CHECK_STATE_CHECKED;
}

// A list that owns its entries (T is a pointer to an entry class), in the
// order appended, with the cursor of the checked-file walk.
template <class T>
class DisplayEntryList {
public:
    using container = std::list<T>;
    using iterator = typename container::iterator;
    using const_iterator = typename container::const_iterator;

    DisplayEntryList() : m_posCurrent(m_items.end()) {}
    DisplayEntryList(const DisplayEntryList&) = delete;
    DisplayEntryList& operator=(const DisplayEntryList&) = delete;
    ~DisplayEntryList() { RemoveAllEntries(); }

    void AddTail(T entry) { m_items.push_back(entry); }
    iterator begin() { return m_items.begin(); }
    iterator end() { return m_items.end(); }
    const_iterator begin() const { return m_items.begin(); }
    const_iterator end() const { return m_items.end(); }
    std::size_t GetCount() const { return m_items.size(); }
    bool IsEmpty() const { return m_items.empty(); }
    T GetTail() const { return m_items.empty() ? nullptr : m_items.back(); }

    // Takes every entry out without deleting them.
    container DetachAll()
    {
        container out;
        out.swap(m_items);
        m_posCurrent = m_items.end();
        return out;
    }

    void SetCheckAll(int state)
    {
        for (T entry : m_items)
            entry->m_nCheckState = state;
    }
    int GetCheckState() const { return AggregateCheckState(m_items.begin(), m_items.end()); }

    T GetCurrent() const { return m_posCurrent == m_items.end() ? nullptr : *m_posCurrent; }
    T GetNextMarked()
    {
        auto it = m_posCurrent == m_items.end() ? m_items.begin() : std::next(m_posCurrent);
        for (; it != m_items.end(); ++it) {
            if ((*it)->m_nCheckState != CHECK_STATE_UNCHECKED) {
                m_posCurrent = it;
                return *it;
            }
        }
        return nullptr;
    }
    void ResetCursor() { m_posCurrent = m_items.end(); }

    void RemoveAllEntries()
    {
        container items = DetachAll();
        for (T entry : items)
            delete entry;
    }

private:
    container m_items;
    iterator m_posCurrent;  // end() stands for "before the first element"
};

// The folder part of a folder entry. TFolder derives from this class first and
// from its file system's display class second.
template <class TDisplay, class TFolder>
class FolderEntry {
public:
    FolderEntry() = default;
    FolderEntry(const FolderEntry&) = delete;
    FolderEntry& operator=(const FolderEntry&) = delete;
    ~FolderEntry() { RemoveAllEntries(); }

    bool IsEmpty() const { return m_FileList.IsEmpty() && m_FolderList.IsEmpty(); }

    // Deletes the whole subtree, one folder at a time.
    void RemoveAllEntries()
    {
        std::vector<TFolder> pending;
        for (TFolder folder : m_FolderList.DetachAll())
            pending.push_back(folder);
        m_FileList.RemoveAllEntries();
        while (!pending.empty()) {
            TFolder folder = pending.back();
            pending.pop_back();
            FolderEntry* part = folder;
            for (TFolder sub : part->m_FolderList.DetachAll())
                pending.push_back(sub);
            part->m_FileList.RemoveAllEntries();
            delete folder;  // its lists are empty now, so this does not descend
        }
    }

    // Aggregate over the direct files and subfolders.
    int GetCheckState() const
    {
        int a = m_FolderList.GetCheckState();
        if (a == CHECK_STATE_PARTIAL)
            return a;
        int b = m_FileList.GetCheckState();
        if (b == CHECK_STATE_PARTIAL)
            return b;
        if (m_FolderList.IsEmpty())
            return b;
        if (m_FileList.IsEmpty())
            return a;
        return a == b ? a : CHECK_STATE_PARTIAL;
    }

    // Prepares this folder and every folder below it for a new walk.
    void ResetIteration()
    {
        std::vector<FolderEntry*> pending{this};
        while (!pending.empty()) {
            FolderEntry* part = pending.back();
            pending.pop_back();
            part->m_bInFiles = true;
            part->m_bMore = true;
            part->m_bDeleted = false;
            part->m_FileList.ResetCursor();
            part->m_FolderList.ResetCursor();
            for (TFolder sub : part->m_FolderList)
                pending.push_back(sub);
        }
    }

    // The checked-file walk. `path` receives the trimmed names of the folders
    // between this folder and the file, joined by '\'; `components`, when
    // given, the same names as a list, so a '\' inside a name is never taken
    // for a separator. Both are empty when the result is null.
    TDisplay GetFirstCheckedFile(std::wstring& path, std::vector<std::wstring>* components = nullptr)
    {
        return GetNextCheckedFile(path, components);  // right after ResetIteration both start alike
    }

    TDisplay GetNextCheckedFile(std::wstring& path, std::vector<std::wstring>* components = nullptr)
    {
        path.clear();
        if (components)
            components->clear();
        std::vector<TFolder> chain;
        TDisplay file = NextCheckedFile(chain);
        if (file)
            BuildPath(chain, path, components);
        return file;
    }

    // The same walk, resumed where the last call left it: `chain` holds the
    // folders entered below this one as the last call left them, the returned
    // file's folders (empty at the start; an empty chain mid-walk comes down
    // through the folders being walked again, as GetNextCheckedFile does). A
    // call costs only the folders it passes, so a whole walk is linear in the
    // size of the tree however deep it is.
    TDisplay NextCheckedFile(std::vector<TFolder>& chain)
    {
        FolderEntry* folder = chain.empty() ? this : static_cast<FolderEntry*>(chain.back());
        bool entering = true;
        for (;;) {
            if (entering) {
                if (folder->m_bInFiles) {
                    if (TDisplay file = folder->m_FileList.GetNextMarked())
                        return file;
                    folder->m_bInFiles = false;
                }
                if (folder->m_bMore) {
                    if (TFolder current = folder->m_FolderList.GetCurrent()) {
                        chain.push_back(current);
                        folder = current;
                        continue;
                    }
                }
            }
            if (folder->m_bMore) {
                // A marked subfolder that yields nothing is passed over for the next one.
                if (TFolder next = folder->m_FolderList.GetNextMarked()) {
                    chain.push_back(next);
                    folder = next;
                    entering = true;
                    continue;
                }
                folder->m_bMore = false;
            }
            if (chain.empty())
                return nullptr;
            chain.pop_back();
            folder = chain.empty() ? this : static_cast<FolderEntry*>(chain.back());
            entering = false;
        }
    }

    DisplayEntryList<TDisplay> m_FileList;
    DisplayEntryList<TFolder> m_FolderList;
    bool m_bInFiles = false;
    bool m_bMore = false;
    bool m_bDeleted = false;

private:
    static void BuildPath(const std::vector<TFolder>& chain, std::wstring& path, std::vector<std::wstring>* components)
    {
        for (std::size_t i = 0; i < chain.size(); ++i) {
            std::wstring name = TrimmedFolderName(chain[i]->m_strName);
            if (i > 0)
                path += L'\\';
            path += name;
            if (components)
                components->push_back(std::move(name));
        }
    }
};
