/*
 * Checks two things about the drive globals. g_CurrentDrive keeps its own copy of a descriptor
 * after g_DriveDescriptors is cleared and refilled. GetSelectedDriveTotalBytes returns the
 * selected record's size only when g_nSelectedDrive indexes into the array, and 0 otherwise. The
 * fixture resets all three globals after each test, so no test sees another's state.
 */
#include <gtest/gtest.h>

#include <cwchar>

#include "engine/drive_record.h"
#include "engine/globals.h"

namespace {

DriveDescriptor_st Drive(const wchar_t* device, std::uint64_t total)
{
    DriveDescriptor_st d{};
    std::wcsncpy(d.szDeviceName, device, 31);
    std::wcsncpy(d.szVolumeLabel, L"Local Disk", 260);
    std::wcsncpy(d.szFileSystemName, L"FAT32", 260);
    d.ullTotalBytes = total;
    // Disk number 2 and a starting offset of 1048576; the copy test reads both back from
    // g_CurrentDrive.
    d.diskExtent = {2, 1048576, total};
    return d;
}

struct DriveGlobals : ::testing::Test {
    void TearDown() override
    {
        g_DriveDescriptors.clear();
        g_nSelectedDrive = 0;
        g_CurrentDrive = DriveDescriptor_st{};
    }
};

}  // namespace

TEST_F(DriveGlobals, RecordIsCopiedWhole)
{
    g_DriveDescriptors = {Drive(L"sdb1", 1000), Drive(L"sdc1", 2000)};
    g_CurrentDrive = g_DriveDescriptors[1];
    g_DriveDescriptors.clear();  // the drive list refills
    g_DriveDescriptors.push_back(Drive(L"loop0", 5));
    EXPECT_STREQ(g_CurrentDrive.szDeviceName, L"sdc1");
    EXPECT_STREQ(g_CurrentDrive.szFileSystemName, L"FAT32");
    EXPECT_EQ(g_CurrentDrive.ullTotalBytes, 2000u);
    EXPECT_EQ(g_CurrentDrive.diskExtent.DiskNumber, 2u);
    EXPECT_EQ(g_CurrentDrive.diskExtent.StartingOffset, 1048576u);
}

TEST_F(DriveGlobals, SelectedDriveTotalBytesOnlyInsideTheArray)
{
    g_nSelectedDrive = 0;
    // With the array empty, even index 0 lies outside it, so the result is 0.
    EXPECT_EQ(GetSelectedDriveTotalBytes(), 0u);  // empty array
    g_DriveDescriptors = {Drive(L"sdb1", 1000), Drive(L"sdc1", 5000000000ull)};
    // Indices 2 and -1 lie just past each end of the two-entry array, and INT_MIN and INT_MAX must
    // also give 0.
    const struct {
        int index;
        std::uint64_t total;
    } cases[] = {{0, 1000}, {1, 5000000000ull}, {2, 0}, {-1, 0}, {INT_MIN, 0}, {INT_MAX, 0}};
    for (const auto& c : cases) {
        g_nSelectedDrive = c.index;
        EXPECT_EQ(GetSelectedDriveTotalBytes(), c.total) << c.index;
    }
}
