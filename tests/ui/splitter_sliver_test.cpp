// The main window made a sliver and wide again, by the display server as a
// window manager would size it: the left column comes back at the width it
// had, as it keeps that width through any smaller resize; also a width the
// user dragged the bar to.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/uiaction.h>

#include "support/fixtures.h"
#include "ui/main_frame.h"
#include "ui/page_navigator_wnd.h"
#include "ui_test_app.h"
#include "window_test_frame.h"

namespace {

class SplitterSliverTest : public WindowTest {
protected:
    // The frame at `size`, once its splitter has been laid out at that size.
    void SizeTo(const wxSize& size)
    {
        m_frame->SetSize(size);
        EXPECT_TRUE(PumpUntil([&] { return m_frame->m_wndSplitter->GetSize().x == m_frame->GetClientSize().x; }))
            << "laid out at " << m_frame->GetSize().x;
        PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    }
};

}  // namespace

TEST_F(SplitterSliverTest, TheLeftColumnComesBackAfterASliver)
{
    DriveDescriptor_st drive{};
    SetDriveField(drive.szDeviceName, L"sdz1");
    SetDriveField(drive.szFileSystemName, L"FAT32");
    WindowTestFrame& frame = OpenWith({drive});
    CPNSplitterWnd& splitter = *frame.m_wndSplitter;
    const wxSize full = frame.GetSize();
    ASSERT_EQ(splitter.GetSashPosition(), CMainFrame::kLeftColumnWidth);

    // A user's drag of the bar, with the mouse.
    wxUIActionSimulator sim;
    const wxPoint bar = splitter.ClientToScreen(
        wxPoint(splitter.GetSashPosition() + splitter.GetSashSize() / 2, splitter.GetClientSize().y / 2));
    const struct Step {
        const char* name;
        int width;  // the left column's, before and after
    } steps[] = {{"the width the window started with", CMainFrame::kLeftColumnWidth}, {"a dragged width", 300}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.width != splitter.GetSashPosition()) {
            sim.MouseMove(bar);
            PumpUntil([] { return false; }, std::chrono::milliseconds(50));
            sim.MouseDown();
            for (int i = 1; i <= 4; ++i) {
                sim.MouseMove(bar + wxPoint((step.width - CMainFrame::kLeftColumnWidth) * i / 4, 0));
                PumpUntil([] { return false; }, std::chrono::milliseconds(30));
            }
            bool released = false;
            auto onUp = [&released](wxMouseEvent& event) {
                released = true;
                event.Skip();
            };
            splitter.Bind(wxEVT_LEFT_UP, onUp);
            sim.MouseUp();
            EXPECT_TRUE(PumpUntil([&] { return released; }));
            splitter.Unbind(wxEVT_LEFT_UP, onUp);
            ASSERT_EQ(splitter.GetSashPosition(), step.width);
        }
        SizeTo(wxSize(60, full.y));
        ASSERT_LT(splitter.GetSashPosition(), step.width) << "the sliver squeezes the column";
        SizeTo(wxSize(full.x / 2 + 200, full.y));
        EXPECT_EQ(splitter.GetSashPosition(), step.width) << "half the window's width";
        SizeTo(full);
        EXPECT_EQ(splitter.GetSashPosition(), step.width);
        EXPECT_EQ(frame.m_wndNavLeft->GetSize().x, step.width);
    }
}
