// Thumbnails of deleted pictures on a FAT16 volume made here: the pictures
// scaled into the box, a broken and a cut picture, a type icon, the run's
// abort and the thread's shutdown while it waits for the GUI thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <wx/image.h>

#include "engine/entry_model.h"
#include "engine/globals.h"
#include "engine/volume_manager.h"
#include "panes_host.h"
#include "platform/event_pump.h"
#include "support/fixtures.h"
#include "ui/thumb_thread.h"
#include "ui_test_app.h"

namespace {

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

// Pictures written, then deleted, on a fresh FAT16 image: the names lose their
// first letter ("_ED.PNG") and the data stay where they were.
std::string MakePictureVolume()
{
    const std::string dir = ScratchDir("thumbnails");
    wxInitAllImageHandlers();
    wxImage red(200, 100);
    red.SetRGB(wxRect(0, 0, 200, 100), 255, 0, 0);
    red.SaveFile(dir + "/RED.PNG", wxBITMAP_TYPE_PNG);
    wxImage green(64, 48);
    green.SetRGB(wxRect(0, 0, 64, 48), 0, 160, 0);
    green.SaveFile(dir + "/SMALL.JPG", wxBITMAP_TYPE_JPEG);
    {
        std::ofstream broken(dir + "/BROKEN.JPG", std::ios::binary);
        for (int i = 0; i < 3000; ++i)
            broken.put(static_cast<char>((i * 37) & 0xFF));
        std::ifstream png(dir + "/RED.PNG", std::ios::binary);
        std::string head(60, '\0');
        png.read(head.data(), 60);
        std::ofstream(dir + "/CUT.PNG", std::ios::binary) << head;  // a header with nothing after it
        std::ofstream(dir + "/NOTES.TXT") << "not a picture\n";
    }
    const std::string image = dir + "/pictures.img";
    std::ofstream(image).close();
    std::filesystem::resize_file(image, 8 << 20);
    const std::string files = "RED.PNG SMALL.JPG BROKEN.JPG CUT.PNG NOTES.TXT";
    if (!Run("mkfs.fat -F 16 -s 2 --invariant '" + image + "' >/dev/null") ||
        !Run("cd '" + dir + "' && mcopy -i '" + image + "' " + files + " ::/") ||
        !Run("cd '" + dir + "' && mdel -i '" + image + "' ::/RED.PNG ::/SMALL.JPG ::/BROKEN.JPG ::/CUT.PNG ::/NOTES.TXT"))
        return std::string();
    return image;
}

wxImage Blank()
{
    wxImage box(CThumbThread::kThumbWidth, CThumbThread::kThumbHeight, false);
    box.Clear(0xFF);
    return box;
}

bool SameImage(const wxImage& a, const wxImage& b)
{
    return a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight() &&
           std::equal(a.GetData(), a.GetData() + a.GetWidth() * a.GetHeight() * 3, b.GetData());
}

struct Rgb {
    int r, g, b;
};
Rgb Pixel(const wxImage& image, int x, int y)
{
    return Rgb{image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
}
bool IsWhite(const Rgb& p) { return p.r == 255 && p.g == 255 && p.b == 255; }

class ThumbnailTest : public testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_TOOL("mkfs.fat");
        REQUIRE_TOOL("mcopy");
        m_image = MakePictureVolume();
        ASSERT_FALSE(m_image.empty()) << "the picture volume could not be made";
        m_frame = new PanesHostFrame;
        ASSERT_TRUE(m_frame->ScanImage(m_image, L"FAT"));
        m_root = m_frame->FindFolder(L"");
    }
    void TearDown() override
    {
        if (m_frame)
            m_frame->Destroy();
        PumpUntil([] { return false; }, std::chrono::milliseconds(20));
        g_ThumbQueue.Clear();
    }
    CRightPaneListCtrl& List() { return *m_frame->m_list; }
    wxImage Thumb(long row) { return List().GetThumbnail(static_cast<int>(row)).ConvertToImage(); }
    // Shows the root's files as icons; the refresh tick asks for the thumbnails.
    void ShowIcons()
    {
        List().SetIconView();
        m_frame->m_nActiveView = 1;
        m_frame->m_folders->SelectItem(m_root);
    }

    std::string m_image;
    PanesHostFrame* m_frame = nullptr;
    wxTreeItemId m_root;
};

// The list's rows as the thread reads them, answered on the test's own event loop.
class FakeRows : public MessageTarget {
public:
    explicit FakeRows(std::shared_ptr<EventPump> pump) : m_hwnd(RegisterWindow(this, pump)) {}
    ~FakeRows() override { UnregisterWindow(m_hwnd); }
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        const std::size_t row = wParam;
        switch (msg) {
        case WM_LIST_GET_ROW_ENTRY:
            if (static_cast<int>(row) == m_abortAtRow)
                m_thread->m_bAbort = true;  // the main window changes the list now
            return row < m_entries.size() ? reinterpret_cast<LRESULT>(m_entries[row]) : 0;
        case WM_LIST_GET_ROW_TEXT:
            if (row >= m_names.size())
                return FALSE;
            *reinterpret_cast<std::wstring*>(lParam) = m_names[row];
            return TRUE;
        case WM_CALL_SET_THUMB: ++m_posts; return 0;
        default: return 0;
        }
    }
    HWND m_hwnd;
    CThumbThread* m_thread = nullptr;
    std::vector<DisplayEntry*> m_entries;
    std::vector<std::wstring> m_names;
    int m_abortAtRow = -1;
    int m_posts = 0;
};

}  // namespace

TEST_F(ThumbnailTest, IconViewShowsScaledPicturesBrokenOnesAndTypeIcons)
{
    ShowIcons();
    CRightPaneListCtrl& list = List();
    ASSERT_EQ(list.GetItemCount(), 5);
    const wxImage blank = Blank();
    ASSERT_TRUE(PumpUntil([&] {
        for (long row = 0; row < list.GetItemCount(); ++row) {
            if (SameImage(Thumb(row), blank))
                return false;
        }
        return true;
    })) << "every row gets its thumbnail";
    EXPECT_FALSE(list.IsRefreshTimerRunning()) << "the icon view asks once, then the timer stops";

    // 200x100 red: 100x50 at y 20.
    const wxImage red = Thumb(m_frame->FindRow(L"_ED.PNG"));
    EXPECT_TRUE(IsWhite(Pixel(red, 50, 19)));
    const Rgb inside = Pixel(red, 50, 20);
    EXPECT_EQ(inside.r, 255);
    EXPECT_EQ(inside.g, 0);
    EXPECT_EQ(Pixel(red, 50, 69).r, 255);
    EXPECT_TRUE(IsWhite(Pixel(red, 50, 70)));

    // 64x48 green: its own size at 18, 21.
    const wxImage small = Thumb(m_frame->FindRow(L"_MALL.JPG"));
    EXPECT_TRUE(IsWhite(Pixel(small, 17, 45)));
    EXPECT_TRUE(IsWhite(Pixel(small, 50, 20)));
    const Rgb green = Pixel(small, 50, 45);
    EXPECT_NEAR(green.g, 160, 24);
    EXPECT_LT(green.r, 40);
    EXPECT_TRUE(IsWhite(Pixel(small, 82, 45)));

    // Overwritten data and a picture cut after its header: the broken-picture image centred at 18, 13.
    wxImage broken = Blank();
    CThumbThread::DrawCentred(broken, BrokenPictureImage());
    EXPECT_TRUE(SameImage(Thumb(m_frame->FindRow(L"_ROKEN.JPG")), broken));
    EXPECT_TRUE(SameImage(Thumb(m_frame->FindRow(L"_UT.PNG")), broken));

    // Not a picture: the type's icon, the file is not read.
    EXPECT_TRUE(SameImage(Thumb(m_frame->FindRow(L"_OTES.TXT")),
                          CThumbThread::RenderThumbnail(L"_OTES.TXT", 14, nullptr, 0)));
}

TEST_F(ThumbnailTest, ThumbnailsAfterAnAbortOrOutsideTheRowsOrTheViewAreDropped)
{
    ShowIcons();
    CRightPaneListCtrl& list = List();
    list.KillRefreshTimer();  // no run of the thread here
    wxImage red(CThumbThread::kThumbWidth, CThumbThread::kThumbHeight);
    red.SetRGB(wxRect(0, 0, 100, 90), 255, 0, 0);
    auto push = [&](int row) { g_ThumbQueue.Push(CThumbMessage{row, std::make_shared<const wxImage>(red)}); };
    const wxImage blank = Blank();

    list.AbortThumbnails();
    push(0);
    EXPECT_EQ(list.OnCallSetThumb(), 0);
    EXPECT_TRUE(SameImage(Thumb(0), blank)) << "aborted";
    EXPECT_EQ(g_ThumbQueue.Count(), 0);
    list.GetThumbThread()->m_bAbort = false;

    m_frame->m_nActiveView = 2;
    push(0);
    list.OnCallSetThumb();
    EXPECT_TRUE(SameImage(Thumb(0), blank)) << "not the deleted-files view";
    m_frame->m_nActiveView = 1;

    push(list.GetItemCount());
    push(-1);
    push(1);
    list.OnCallSetThumb();
    EXPECT_FALSE(SameImage(Thumb(1), blank)) << "one message takes every queued thumbnail";
    EXPECT_EQ(Pixel(Thumb(1), 50, 45).r, 255);
    EXPECT_EQ(list.GetImageListLarge().GetImageCount(), list.GetItemCount());
}

TEST_F(ThumbnailTest, ARunStopsBeforeTheNextRowOnceAbortedAndWithoutAManager)
{
    auto pump = std::make_shared<EventPump>();
    FakeRows rows(pump);
    CThumbThread thread;
    thread.m_pList = rows.m_hwnd;
    rows.m_thread = &thread;
    // The root's files as rows.
    ShowIcons();
    List().KillRefreshTimer();
    for (long row = 0; row < List().GetItemCount(); ++row) {
        rows.m_entries.push_back(List().RowEntry(row));
        rows.m_names.push_back(List().GetItemText(row).ToStdWstring());
    }
    auto run = [&](int abortAt) {
        g_ThumbQueue.Clear();
        rows.m_abortAtRow = abortAt;
        std::atomic<bool> done{false};
        std::thread worker([&] {
            thread.OnCallCreateThumb(static_cast<int>(rows.m_entries.size()));
            done = true;
            pump->Dispatch([] {});  // wakes the pump to see it
        });
        pump->RunUntil([&] { return done.load(); }, std::chrono::seconds(20));
        worker.join();
        std::vector<int> queued;
        CThumbMessage message;
        while (g_ThumbQueue.Pop(message))
            queued.push_back(message.m_nItem);
        return queued;
    };
    EXPECT_EQ(run(-1), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(thread.m_bBusy.load());
    // Aborted while the row's entry was asked for: that row is not read, no row after it either.
    EXPECT_EQ(run(2), (std::vector<int>{0, 1}));
    EXPECT_EQ(run(0), std::vector<int>{});

    CVolumeManager* manager = g_pVolumeManager.exchange(nullptr);
    EXPECT_EQ(run(-1), std::vector<int>{}) << "no current manager: the run ends";
    g_pVolumeManager = manager;

    thread.m_pList = 0;
    thread.m_bAbort = true;
    thread.OnCallCreateThumb(5);
    EXPECT_TRUE(thread.m_bAbort.load()) << "without a list the flags are not touched";
}

TEST_F(ThumbnailTest, StoppingTheThreadWhileARunWaitsForTheGuiEnds)
{
    ShowIcons();
    CRightPaneListCtrl& list = List();
    list.KillRefreshTimer();
    CThumbThread* thread = list.GetThumbThread();
    ASSERT_NE(thread, nullptr);
    // The run's first row query waits for this thread, which is not answering yet.
    ASSERT_TRUE(thread->PostThreadMessage(WM_CALL_CREATE_THUMB, static_cast<WPARAM>(list.GetItemCount()), 0));
    for (int i = 0; i < 200 && !thread->m_bBusy.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(thread->m_bBusy.load());
    list.StopThumbThread();
    EXPECT_EQ(list.GetThumbThread(), nullptr);
    // Later requests find no thread and do nothing.
    list.AbortThumbnails();
    list.StopThumbThread();
    list.OnRefreshTimer();
}
