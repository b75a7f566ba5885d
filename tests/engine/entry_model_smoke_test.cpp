/*
 * Walks a small tree once. The root's own checked file comes first, with an empty path. The file
 * two folders down follows, with a path that joins the trimmed folder names with a backslash and
 * with those names as its components. After the last file, the walk returns null and leaves the
 * path empty.
 */
#include <gtest/gtest.h>

#include "test_entries.h"

TEST(EntryModelWalk, HandsOutCheckedFilesWithTheirPaths)
{
    TestFolderEntry root(L"root");
    root.AddFile(L"r.txt", CHECK_STATE_CHECKED);
    TestFolderEntry* a = root.AddFolder(L" A ", CHECK_STATE_PARTIAL);
    TestFolderEntry* b = a->AddFolder(L"B", CHECK_STATE_CHECKED);
    b->AddFile(L"b.txt", CHECK_STATE_CHECKED);
    root.ResetIteration();
    std::wstring path;
    std::vector<std::wstring> parts;
    DisplayEntry* f = root.GetFirstCheckedFile(path, &parts);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->m_strName, L"r.txt");
    EXPECT_EQ(path, L"");
    f = root.GetNextCheckedFile(path, &parts);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->m_strName, L"b.txt");
    EXPECT_EQ(path, L"A\\B");
    EXPECT_EQ(parts, (std::vector<std::wstring>{L"A", L"B"}));
    EXPECT_EQ(root.GetNextCheckedFile(path, &parts), nullptr);
    EXPECT_EQ(path, L"");
}
