// A minimal concrete entry family for testing the generic entry model.
#pragma once

#include "engine/entry_model.h"

// Base of both test kinds: s_live counts instances alive, so a test can check that freeing a tree
// ran every destructor; the date is fixed and the size settable.
class TestDisplayEntry : public DisplayEntry {
public:
    TestDisplayEntry() { ++s_live; }
    ~TestDisplayEntry() override { --s_live; }
    static inline long s_live = 0;  // entries alive, to see that deletion reaches all
    std::uint64_t GetSize() const override { return m_size; }
    std::wstring GetDate() const override { return L"2020-01-02  03:04"; }
    std::uint64_t m_size = 0;
};

class TestFileEntry : public TestDisplayEntry {
public:
    explicit TestFileEntry(const wchar_t* name, int state = CHECK_STATE_UNCHECKED)
    {
        SetName(name);
        m_nType = ENTRY_TYPE_FILE;
        m_nCheckState = state;
    }
};

// A folder is both a FolderEntry with child lists and a TestDisplayEntry, so it also counts in
// s_live.
class TestFolderEntry : public FolderEntry<TestDisplayEntry*, TestFolderEntry*>, public TestDisplayEntry {
public:
    explicit TestFolderEntry(const wchar_t* name, int state = CHECK_STATE_UNCHECKED)
    {
        SetName(name);
        m_nType = ENTRY_TYPE_FOLDER;
        m_nCheckState = state;
    }
    // Makes the child on the heap, points its parent back at this folder and appends it to the
    // file list, returning it so a test can set its size.
    TestFileEntry* AddFile(const wchar_t* name, int state = CHECK_STATE_UNCHECKED)
    {
        auto* file = new TestFileEntry(name, state);
        file->m_pParent = this;
        m_FileList.AddTail(file);
        return file;
    }
    // Same as AddFile, but the child goes into the folder list and can take children of its own.
    TestFolderEntry* AddFolder(const wchar_t* name, int state = CHECK_STATE_UNCHECKED)
    {
        auto* folder = new TestFolderEntry(name, state);
        folder->m_pParent = this;
        m_FolderList.AddTail(folder);
        return folder;
    }
};
