// A volume manager over the test entry family, and recording fakes of the
// folder tree and the file list, for the manager's and the worker's tests.
#pragma once

#include <new>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/memory_views.h"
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
    // Records the restore; a file named in m_failures fails with its code, and
    // one named m_outOfMemory runs out of memory.
    DWORD RestoreFile(DisplayEntry* file, const RestoreTarget& target) override
    {
        m_restored.push_back({file->GetName(), target});
        if (file->GetName() == m_outOfMemory)
            throw std::bad_alloc();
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
    std::wstring m_outOfMemory;
};

// The folder tree with a log of what was done to it.
class RecordingTree : public MemoryFolderTree {
public:
    void DeleteAllItems() override
    {
        MemoryFolderTree::DeleteAllItems();
        m_log.push_back(L"clear");
    }
    Item InsertItem(const std::wstring& text, Item parent, int image, int selectedImage) override
    {
        m_log.push_back(L"insert " + text);
        return MemoryFolderTree::InsertItem(text, parent, image, selectedImage);
    }

    std::vector<std::wstring> m_log;
};

using RecordingList = MemoryFileList;
