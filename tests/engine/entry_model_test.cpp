/*
 * Tests the display-entry tree. A file list and a folder combine the stored check states into an
 * aggregate 0, 1 or 2, and a list's marked-entry cursor advances to the end and stays there. The
 * checked-file walk orders files, builds paths and components, and ends until it is reset. Other
 * tests use the s_live counter to show that deleting a root frees every entry, and check that a
 * tree 200000 folders deep can still be walked, aggregated and deleted.
 */
#include <gtest/gtest.h>

#include <vector>

#include "test_entries.h"

namespace {

using Walked = std::vector<std::pair<std::wstring, std::wstring>>;  // file name, path

// Resets the walk, then collects every checked file with the path handed out with it. Each file's
// components are kept only when parts is given. Once the walk has ended, both the path and the
// components must be empty.
Walked WalkAll(TestFolderEntry& root, std::vector<std::vector<std::wstring>>* parts = nullptr)
{
    Walked out;
    root.ResetIteration();
    std::wstring path;
    std::vector<std::wstring> components;
    for (TestDisplayEntry* f = root.GetFirstCheckedFile(path, &components); f;
         f = root.GetNextCheckedFile(path, &components)) {
        out.emplace_back(f->m_strName, path);
        if (parts)
            parts->push_back(components);
    }
    EXPECT_EQ(path, L"");
    EXPECT_TRUE(components.empty());
    return out;
}

}  // namespace

TEST(DisplayEntryList, AggregateOfStoredStates)
{
    // The cases show the rule: no entries or all 0 gives 0, all 1 gives 1, and any mix or any 2
    // gives 2.
    const struct {
        std::vector<int> states;
        int aggregate;
    } cases[] = {
        {{}, 0}, {{0, 0}, 0}, {{1}, 1}, {{1, 1, 1}, 1}, {{1, 0}, 2}, {{0, 1}, 2}, {{0, 2, 0}, 2}, {{2}, 2},
    };
    for (const auto& c : cases) {
        TestFolderEntry folder(L"f");
        for (int s : c.states)
            folder.AddFile(L"x", s);
        EXPECT_EQ(folder.m_FileList.GetCheckState(), c.aggregate) << ::testing::PrintToString(c.states);
    }
}

TEST(FolderEntry, AggregateOverDirectFilesAndSubfolders)
{
    TestFolderEntry empty(L"e");
    // An empty folder aggregates to 0, just like one with nothing checked, but only this one is
    // empty.
    EXPECT_EQ(empty.GetCheckState(), 0);
    EXPECT_TRUE(empty.IsEmpty());

    TestFolderEntry onlyPartial(L"p");
    onlyPartial.AddFolder(L"sub", CHECK_STATE_PARTIAL);
    // A single partial subfolder makes its parent partial.
    EXPECT_EQ(onlyPartial.GetCheckState(), 2);

    TestFolderEntry allChecked(L"c");
    allChecked.AddFile(L"f", 1);
    allChecked.AddFolder(L"s", 1);
    EXPECT_EQ(allChecked.GetCheckState(), 1);

    TestFolderEntry oneUnchecked(L"u");
    oneUnchecked.AddFile(L"f", 1);
    oneUnchecked.AddFolder(L"s", 0);
    EXPECT_EQ(oneUnchecked.GetCheckState(), 2);

    TestFolderEntry noneChecked(L"n");
    noneChecked.AddFile(L"f", 0);
    noneChecked.AddFolder(L"s", 0);
    EXPECT_EQ(noneChecked.GetCheckState(), 0);
    EXPECT_FALSE(noneChecked.IsEmpty());

    // Only the direct children count: a checked grandchild changes nothing.
    TestFolderEntry deep(L"d");
    deep.AddFolder(L"s", 0)->AddFile(L"g", 1);
    EXPECT_EQ(deep.GetCheckState(), 0);

    // SetCheckAll changes only the entries of that list. On an empty list it creates nothing.
    noneChecked.m_FileList.SetCheckAll(1);
    EXPECT_EQ(noneChecked.m_FileList.GetCheckState(), 1);
    EXPECT_EQ(noneChecked.m_FolderList.GetCheckState(), 0);  // subfolders untouched
    empty.m_FileList.SetCheckAll(1);
    EXPECT_TRUE(empty.m_FileList.IsEmpty());
}

TEST(DisplayEntryList, GetNextMarkedStopsAtTheEndAndStaysThere)
{
    TestFolderEntry none(L"n");
    none.AddFile(L"a");
    none.AddFile(L"b");
    // With nothing marked, the first call already returns null and leaves no current entry.
    EXPECT_EQ(none.m_FileList.GetNextMarked(), nullptr);
    EXPECT_EQ(none.m_FileList.GetCurrent(), nullptr);

    TestFolderEntry some(L"s");
    some.AddFile(L"a", 0);
    TestFileEntry* b = some.AddFile(L"b", 1);
    some.AddFile(L"c", 0);
    TestFileEntry* d = some.AddFile(L"d", 1);
    some.AddFile(L"e", 0);
    EXPECT_EQ(some.m_FileList.GetNextMarked(), b);
    EXPECT_EQ(some.m_FileList.GetCurrent(), b);
    EXPECT_EQ(some.m_FileList.GetNextMarked(), d);
    // Past the last marked entry every call returns null, and the cursor stays on d instead of
    // wrapping. Only ResetCursor starts again from the front.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(some.m_FileList.GetNextMarked(), nullptr);
        EXPECT_EQ(some.m_FileList.GetCurrent(), d);
    }
    some.m_FileList.ResetCursor();
    EXPECT_EQ(some.m_FileList.GetNextMarked(), b);
}

TEST(FolderEntry, WalkOrderPathsAndComponents)
{
    TestFolderEntry root(L"root");
    root.AddFile(L"r1", 1);
    root.AddFile(L"r2", 0);
    TestFolderEntry* a = root.AddFolder(L"A", CHECK_STATE_PARTIAL);
    a->AddFile(L"a1", 1);
    TestFolderEntry* b = a->AddFolder(L"B", CHECK_STATE_CHECKED);
    b->AddFile(L"b1", 1);
    b->AddFile(L"b2", 1);
    a->AddFile(L"a2", 1);  // appended after B was: still before B's files
    TestFolderEntry* c = root.AddFolder(L"C", CHECK_STATE_UNCHECKED);
    c->AddFile(L"c1", 0);
    root.AddFolder(L" \tD \n", CHECK_STATE_CHECKED)->AddFile(L"d1", 1);
    root.AddFolder(L"   ", CHECK_STATE_CHECKED)->AddFile(L"e1", 1);
    root.AddFolder(L"x\\y", CHECK_STATE_CHECKED)->AddFile(L"s1", 1);
    root.AddFile(L"r3", 1);

    std::vector<std::vector<std::wstring>> parts;
    Walked walked = WalkAll(root, &parts);
    // Within each folder, its checked direct files come in list order, ahead of any subfolder's
    // files. The unchecked r2 and c1 are skipped. D's surrounding whitespace is trimmed, the
    // all-blank name gives e1 an empty path, and x\y stays one name.
    const Walked expected = {
        {L"r1", L""},  {L"r3", L""}, {L"a1", L"A"}, {L"a2", L"A"}, {L"b1", L"A\\B"},
        {L"b2", L"A\\B"}, {L"d1", L"D"}, {L"e1", L""}, {L"s1", L"x\\y"},
    };
    EXPECT_EQ(walked, expected);
    ASSERT_EQ(parts.size(), expected.size());
    EXPECT_EQ(parts[0], std::vector<std::wstring>{});
    EXPECT_EQ(parts[4], (std::vector<std::wstring>{L"A", L"B"}));
    EXPECT_EQ(parts[7], std::vector<std::wstring>{L""});      // a blank name is an empty component
    EXPECT_EQ(parts[8], std::vector<std::wstring>{L"x\\y"});  // a '\' in a name is no separator

    // After the end the walk stays over until it is reset; a reset starts again.
    std::wstring path = L"junk";
    // After the end, another call still returns null and empties a non-empty path instead of
    // starting over.
    EXPECT_EQ(root.GetNextCheckedFile(path), nullptr);
    EXPECT_EQ(path, L"");
    EXPECT_EQ(WalkAll(root), expected);
}

TEST(FolderEntry, WalkWithoutCheckedFilesEndsAtOnce)
{
    TestFolderEntry root(L"root");
    root.AddFile(L"f", 0);
    root.AddFolder(L"s", 0)->AddFile(L"g", 0);
    EXPECT_TRUE(WalkAll(root).empty());
    TestFolderEntry empty(L"e");
    EXPECT_TRUE(WalkAll(empty).empty());
}

TEST(FolderEntry, MarkedSubfolderWithoutCheckedFilesDoesNotEndItsParentsWalk)
{
    // Here stale is partial but has no checked file, and deeper and emptyMarked are marked but
    // empty. The walk must step past each of them and go on to N\M and O instead of ending.
    TestFolderEntry root(L"root");
    TestFolderEntry* stale = root.AddFolder(L"stale", CHECK_STATE_PARTIAL);
    stale->AddFile(L"u", 0);
    stale->AddFolder(L"deeper", CHECK_STATE_CHECKED);  // marked, empty
    root.AddFolder(L"emptyMarked", CHECK_STATE_CHECKED);
    TestFolderEntry* n = root.AddFolder(L"N", CHECK_STATE_CHECKED);
    n->AddFolder(L"nothing", CHECK_STATE_PARTIAL);
    n->AddFolder(L"M", CHECK_STATE_CHECKED)->AddFile(L"m1", 1);
    root.AddFolder(L"O", CHECK_STATE_CHECKED)->AddFile(L"o1", 1);
    EXPECT_EQ(WalkAll(root), (Walked{{L"m1", L"N\\M"}, {L"o1", L"O"}}));
}

TEST(FolderEntry, DeletingTheRootDeletesEveryEntry)
{
    // s_live counts the test entries alive, so the difference from before is the number the tree
    // holds.
    const long before = TestDisplayEntry::s_live;
    {
        TestFolderEntry root(L"root");
        for (int i = 0; i < 3; ++i) {
            TestFolderEntry* f = root.AddFolder(L"f");
            f->AddFile(L"x");
            f->AddFolder(L"g")->AddFile(L"y");
        }
        root.AddFile(L"z");
        // The root, then three loops of four entries each (a folder, its file, its subfolder and
        // that subfolder's file), then z: 1 + 12 + 1 = 14.
        EXPECT_EQ(TestDisplayEntry::s_live - before, 1 + 3 * 4 + 1);
    }
    EXPECT_EQ(TestDisplayEntry::s_live, before);
}

TEST(FolderEntry, VeryDeepTreeResetsWalksAndDeletesWithoutRecursion)
{
    constexpr int kDepth = 200000;
    const long before = TestDisplayEntry::s_live;
    auto* root = new TestFolderEntry(L"root");
    TestFolderEntry* folder = root;
    for (int i = 0; i < kDepth; ++i)
        folder = folder->AddFolder(L"d", CHECK_STATE_PARTIAL);
    folder->AddFile(L"bottom", 1);
    folder->AddFile(L"bottom2", 1);

    root->ResetIteration();
    std::wstring path;
    std::vector<std::wstring> parts;
    TestDisplayEntry* f = root->GetFirstCheckedFile(path, &parts);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->m_strName, L"bottom");
    EXPECT_EQ(parts.size(), static_cast<std::size_t>(kDepth));
    // 200000 one-character names joined by 199999 backslashes make 399999 characters.
    EXPECT_EQ(path.size(), static_cast<std::size_t>(2 * kDepth - 1));
    f = root->GetNextCheckedFile(path, &parts);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->m_strName, L"bottom2");
    EXPECT_EQ(root->GetNextCheckedFile(path, &parts), nullptr);
    // The root aggregates to partial because its only direct child, a folder, was added as
    // partial.
    EXPECT_EQ(root->GetCheckState(), CHECK_STATE_PARTIAL);

    // Deleting through the base pointer must still free all 200000 levels and both files.
    delete static_cast<DisplayEntry*>(root);  // through the base, as a list deletes
    EXPECT_EQ(TestDisplayEntry::s_live, before);
}

TEST(DisplayEntry, NameAndDefaults)
{
    TestFileEntry file(L"n");
    EXPECT_EQ(file.GetName(), L"n");
    file.SetName(nullptr);
    // A null name is stored and read back as an empty string.
    EXPECT_EQ(file.GetName(), L"");
    EXPECT_EQ(file.m_pParent, nullptr);
    TestFolderEntry folder(L"f");
    EXPECT_EQ(folder.m_nType, ENTRY_TYPE_FOLDER);
    EXPECT_EQ(folder.AddFile(L"x")->m_pParent, &folder);
    // Leading and trailing spaces, tabs and the ideographic space U+3000 are stripped, while the
    // inner space stays.
    EXPECT_EQ(TrimmedFolderName(L" \t a b \x3000"), L"a b");
}
