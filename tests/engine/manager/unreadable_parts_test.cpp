// What a scan that could not read parts of the volume tells the user, and
// when the window and the driver take its code for that.
#include <gtest/gtest.h>

#include "engine/volume_manager.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "test_volume_manager.h"

namespace {

class PartlyReadManager : public TestVolumeManager {
public:
    UnreadableParts GetUnreadableParts() const override { return m_parts; }
    UnreadableParts m_parts;
};

}  // namespace

TEST(UnreadableParts, TheTextSaysWhatAndHowMuch)
{
    using Unit = UnreadableParts::Unit;
    struct Case {
        UnreadableParts parts;
        const char* says;
    } cases[] = {
        {{Unit::FolderSectors, 1, 512, ERROR_READ_FAULT}, "1 sector of its folders (512 bytes)"},
        {{Unit::FolderSectors, 31, 15872, ERROR_READ_FAULT}, "31 sectors of its folders (15872 bytes)"},
        {{Unit::MftRecords, 1, 1024, ERROR_READ_FAULT}, "1 record of its file table (MFT) (1024 bytes)"},
        {{Unit::MftRecords, 3, 12288, ERROR_READ_FAULT}, "3 records of its file table (MFT) (12288 bytes)"},
    };
    for (const Case& c : cases) {
        const std::string text = Utf8FromWide(UnreadablePartsText(c.parts));
        EXPECT_EQ(text.rfind("Parts of the volume could not be read: ", 0), 0u) << text;
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        EXPECT_EQ(text.find('\n'), std::string::npos);
    }
}

// The warning replaces the error box only for the code of the reads that
// failed; any other ending of a scan is shown by its code's text.
TEST(UnreadableParts, AWarningOnlyForTheCodeOfTheReadsThatFailed)
{
    PartlyReadManager manager;
    EXPECT_TRUE(PartialScanWarning(ERROR_READ_FAULT, nullptr).empty());
    EXPECT_TRUE(PartialScanWarning(ERROR_READ_FAULT, &manager).empty());  // everything was read
    manager.m_parts = {UnreadableParts::Unit::FolderSectors, 2, 1024, ERROR_READ_FAULT};
    EXPECT_EQ(PartialScanWarning(ERROR_READ_FAULT, &manager), UnreadablePartsText(manager.m_parts));
    EXPECT_TRUE(PartialScanWarning(0, &manager).empty());
    EXPECT_TRUE(PartialScanWarning(ERROR_NOT_ENOUGH_MEMORY, &manager).empty());
    EXPECT_TRUE(PartialScanWarning(ERROR_FILE_NOT_FOUND, &manager).empty());
}
