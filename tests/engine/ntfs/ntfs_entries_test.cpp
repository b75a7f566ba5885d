/*
 * Tests the NTFS entry classes and tree building without a disk. Summaries become file and folder
 * entries, dates format in local time or as zeros, entries are placed under parents by record
 * number, and loose folders are resolved and lifted into one tree under a volume root. FakeVolume
 * answers summary requests by record through a counting callback, and Shape renders a tree as
 * nested names so whole trees compare as one string. The last test checks BuildTree against a slow
 * pairwise reference on random forests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/ntfs/ntfs_entries.h"
#include "engine/string_table.h"
#include "ntfs_test_util.h"

namespace {

// Builds a summary holding only a name, a parent reference and a directory or file flag; other
// fields keep their defaults.
NTFS_FILE_INFO Info(const wchar_t* name, std::uint64_t parent, bool directory = true)
{
    NTFS_FILE_INFO info;
    info.szName = name;
    info.n64ParentRef = parent;
    info.dwFileNameFlags = directory ? 0x10000000 : 0x20;
    return info;
}

NTFSFolderEntry* Folder(DWORD record, DWORD parent, const wchar_t* name = L"f")
{
    NTFS_FILE_INFO info = Info(name, parent);
    // The folder is on the heap; when no tree accepts it, the caller must delete it, as the tests
    // do.
    return new NTFSFolderEntry(record, &info, nullptr);
}

// Summaries of a small volume: record -> (name, parent, directory).
struct FakeVolume {
    std::map<DWORD, NTFS_FILE_INFO> records;
    // Counts every summary request, so a test can check how often a record was asked for.
    DWORD calls = 0;
    NTFSSummariser Summariser()
    {
        // The lambda captures this, so the FakeVolume must outlive every use of the summariser; an
        // unknown record answers ERROR_NO_MORE_FILES.
        return [this](DWORD record, NTFS_FILE_INFO* out) -> DWORD {
            ++calls;
            auto it = records.find(record);
            if (it == records.end())
                return ERROR_NO_MORE_FILES;
            *out = it->second;
            return 0;
        };
    }
};

// Folder names of the tree, depth first, each subfolder list in order.
std::wstring Shape(NTFSFolderEntry* folder)
{
    // Format: name, '(', each file name plus a space, each subfolder's shape, ')'; a root with
    // file f and empty subfolder B gives root(f B()).
    std::wstring out = folder->m_strName + L"(";
    for (NTFSDisplayEntry* file : folder->m_FileList)
        out += file->m_strName + L" ";
    for (NTFSFolderEntry* sub : folder->m_FolderList) {
        // Also checks that each subfolder's parent pointer leads back here.
        EXPECT_EQ(sub->m_pParent, folder);
        out += Shape(sub);
    }
    return out + L")";
}

}  // namespace

TEST(NtfsEntries, FromSummary)
{
    // With parent reference (5 << 48) | 291 the entry keeps only the low part, 291, as its parent
    // index.
    NTFS_FILE_INFO info = Info(L"x.bin", (std::uint64_t(5) << 48) | 291, false);
    info.n64DataSize = 1234;
    info.ftModified = 1;
    NTFSFileEntry file(100, &info);
    EXPECT_EQ(file.m_nParentIndex, 291u);
    EXPECT_EQ(file.m_nIndex, 100u);
    EXPECT_EQ(file.GetSize(), 1234u);
    EXPECT_EQ(file.m_nType, ENTRY_TYPE_FILE);
    // The third argument replaces the summary's name.
    NTFSFolderEntry folder(200, &info, L"given");
    EXPECT_EQ(folder.m_strName, L"given");
    EXPECT_EQ(folder.m_nType, ENTRY_TYPE_FOLDER);
}

TEST(NtfsEntries, DatesInLocalTimeOrZeros)
{
    // 2021-03-04 05:06:07 UTC; tests run with TZ=UTC.
    std::uint64_t ft = (1614834367ull + 11644473600ull) * 10000000ull;
    // Two spaces separate date and time, and seconds are not shown.
    EXPECT_EQ(FormatNtfsDate(ft), L"2021-03-04  05:06");
    // A value with the top bit set and one with all bits set both print as zeros instead of a
    // date.
    EXPECT_EQ(FormatNtfsDate(0x8000000000000000ull), L"0000-00-00  00:00");
    EXPECT_EQ(FormatNtfsDate(~0ull), L"0000-00-00  00:00");
    std::uint64_t local = 0;
    FileTimeToLocalOrUtc(&ft, &local);
    // Under UTC the local conversion leaves the value unchanged.
    EXPECT_EQ(local, ft);
}

TEST(NtfsEntries, PlacingByRecordNumber)
{
    NTFSFolderEntry temp;
    NTFSFolderEntry* p200 = Folder(200, 5);
    EXPECT_EQ(temp.AddFolderUnique(p200), 1);
    NTFSFolderEntry* again = Folder(200, 5);
    // A second folder with record 200 is refused with 0, so the test still owns and frees it.
    EXPECT_EQ(temp.AddFolderUnique(again), 0);
    delete again;
    NTFS_FILE_INFO a = Info(L"a", 200, false), b = Info(L"b", 200, false), c = Info(L"c", 999, false);
    auto* fa = new NTFSFileEntry(100, &a);
    auto* fb = new NTFSFileEntry(101, &b);
    auto* fc = new NTFSFileEntry(102, &c);
    // Without an index the parent 200 is found among temp's folders; the next call finds it
    // through the index map.
    EXPECT_EQ(temp.FindParentAndAdd(fa), 1);
    NTFSFolderIndex index{{200, p200}};
    EXPECT_EQ(temp.FindParentAndAdd(fb, &index), 1);
    // Parent 999 exists in neither place, so fc is not placed and is freed by the test.
    EXPECT_EQ(temp.FindParentAndAdd(fc), 0);
    EXPECT_EQ(temp.FindParentAndAdd(fc, &index), 0);
    delete fc;
    auto* dup = new NTFSFileEntry(100, &a);
    // Files are unique by record number too: a second record 100 is refused, leaving two files.
    EXPECT_EQ(p200->AddFileUnique(dup), 0);
    delete dup;
    EXPECT_EQ(p200->m_FileList.GetCount(), 2u);
    EXPECT_EQ(fa->m_pParent, p200);
}

TEST(NtfsTree, ChainsReachTheVolumeRootWithItsName)
{
    FakeVolume vol;
    vol.records[5] = Info(L".", 5);
    vol.records[200] = Info(L"B", 5);
    vol.records[300] = Info(L"A", 200);
    vol.records[400] = Info(L"nowfile.txt", 5, false);
    NTFSFolderEntry temp;
    temp.AddNew(Folder(300, 200, L"A"));
    temp.AddNew(Folder(401, 400, L"child of a reused record"));
    DWORD counter = 0;
    // The counter ends at 1 because one placeholder, Unrecoverable Name #1, is made for 401's
    // parent 400, which is now a file.
    temp.ResolveFolders(vol.Summariser(), &counter, L"sdb1: label");
    EXPECT_EQ(counter, 1u);
    // BuildTree is repeated until it reports no more progress.
    while (temp.BuildTree()) {
    }
    NTFSFolderEntry* root = temp.TakeRoot();
    ASSERT_NE(root, nullptr);
    // Record 5 becomes the root under the given label rather than "."; B comes from the summaries
    // to hold A.
    EXPECT_EQ(Shape(root), L"sdb1: label(B(A())Unrecoverable Name #1(child of a reused record()))");
    EXPECT_EQ(root->m_pParent, nullptr);
    delete root;
}

TEST(NtfsTree, NoFoundFolderIsDropped)
{
    // 700 cannot be summarised and comes before the root; 800 and 801 name
    // each other as parent. All stay, under the volume root.
    FakeVolume vol;
    vol.records[5] = Info(L".", 5);
    vol.records[200] = Info(L"B", 5);
    NTFSFolderEntry temp;
    temp.AddNew(Folder(701, 700, L"lost"));
    temp.AddNew(Folder(800, 801, L"c1"));
    temp.AddNew(Folder(801, 800, L"c2"));
    temp.AddNew(Folder(802, 800, L"under c1"));
    temp.AddNew(Folder(300, 200, L"A"));
    DWORD counter = 0;
    temp.ResolveFolders(vol.Summariser(), &counter, L"root");
    while (temp.BuildTree()) {
    }
    NTFSFolderEntry* root = temp.TakeRoot();
    ASSERT_NE(root, nullptr);
    // The mutual pair c1 and c2 both end directly under the root with 802 under c1, and "lost"
    // hangs under the root.
    EXPECT_EQ(Shape(root), L"root(B(A())lost()c1(under c1())c2())");
    delete root;
}

// Folders whose parent record cannot be read (a bad sector) ask for it once:
// each try of a bad sector may cost a failing disk seconds.
TEST(NtfsTree, AParentThatCannotBeSummarisedIsAskedForOnce)
{
    FakeVolume vol;
    vol.records[5] = Info(L".", 5);
    vol.records[200] = Info(L"B", 5);
    NTFSFolderEntry temp;
    temp.AddNew(Folder(300, 200, L"A"));
    temp.AddNew(Folder(301, 700, L"a"));
    temp.AddNew(Folder(302, 700, L"b"));
    temp.AddNew(Folder(303, 700, L"c"));
    DWORD counter = 0;
    temp.ResolveFolders(vol.Summariser(), &counter, L"root");
    // 200 and 5 for A's chain, and 700 once for its three children.
    EXPECT_EQ(vol.calls, 3u);  // 200, 5 and 700
    while (temp.BuildTree()) {
    }
    NTFSFolderEntry* root = temp.TakeRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Shape(root), L"root(B(A())a()b()c())");
    delete root;
}

// The tree that repeated passes of lifting the leaves build, comparing every
// pair of folders on each pass: the index must give the same tree.
TEST(NtfsTree, SameTreeAsPairwisePasses)
{
    std::mt19937 rng(1234);
    for (int round = 0; round < 200; ++round) {
        // 2 to 26 folders from record 10; a quarter have parent 5, a fifth of the rest an absent
        // parent 1000+i, the others a random folder, itself included, so cycles occur.
        int n = 2 + static_cast<int>(rng() % 25);
        std::vector<std::pair<DWORD, DWORD>> folders;  // record, parent
        for (int i = 0; i < n; ++i) {
            DWORD record = 10 + i;
            DWORD parent = (rng() % 4 == 0) ? 5 : (rng() % 5 == 0 ? 1000 + i : 10 + rng() % n);
            folders.emplace_back(record, parent);
        }
        // Shuffled so insertion order differs from record order.
        std::shuffle(folders.begin(), folders.end(), rng);
        NTFSFolderEntry fast, slow;
        for (auto [record, parent] : folders) {
            std::wstring name = std::to_wstring(record);
            fast.AddNew(Folder(record, parent, name.c_str()));
            slow.AddNew(Folder(record, parent, name.c_str()));
        }
        while (fast.BuildTree()) {
        }
        // Reference: one leaf-lifting pass at a time.
        for (;;) {
            std::vector<NTFSFolderEntry*> flat(slow.m_FolderList.begin(), slow.m_FolderList.end());
            std::vector<NTFSFolderEntry*> lift;
            for (NTFSFolderEntry* q : flat) {
                bool hasParent = false, hasChild = false;
                for (NTFSFolderEntry* s : flat) {
                    if (s == q)
                        continue;
                    hasParent |= s->m_nIndex == q->m_nParentIndex;
                    hasChild |= s->m_nParentIndex == q->m_nIndex;
                }
                // A folder is lifted only if its parent is among the top-level folders and no
                // top-level folder names it as parent, so leaves go first.
                if (hasParent && !hasChild)
                    lift.push_back(q);
            }
            if (lift.empty())
                break;
            // Lifted folders are removed from the top level before being attached to their
            // parents.
            for (NTFSFolderEntry* q : slow.m_FolderList.DetachAll())
                if (std::find(lift.begin(), lift.end(), q) == lift.end())
                    slow.m_FolderList.AddTail(q);
            for (NTFSFolderEntry* q : lift) {
                for (NTFSFolderEntry* s : flat)
                    if (s != q && s->m_nIndex == q->m_nParentIndex) {
                        // Attached to the first top-level folder with the parent's record number.
                        s->AddNew(q);
                        break;
                    }
            }
        }
        std::wstring a, b;
        for (NTFSFolderEntry* f : fast.m_FolderList)
            a += Shape(f);
        for (NTFSFolderEntry* f : slow.m_FolderList)
            b += Shape(f);
        // Both forests must render identically, top-level folders in list order.
        ASSERT_EQ(a, b) << "round " << round;
    }
}
