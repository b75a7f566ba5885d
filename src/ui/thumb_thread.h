// Renders the thumbnails of the icon view off the GUI thread: a picture that
// decodes is scaled into a 100x90 box, other files get their type's icon,
// pictures that do not decode the broken-picture image. Each finished
// thumbnail goes to g_ThumbQueue as a wxImage and WM_CALL_SET_THUMB is posted
// to the list window, which turns it into a bitmap on the GUI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <wx/image.h>

#include "platform/message_thread.h"
#include "platform/win_types.h"
#include "platform/windows.h"

// Messages the thread sends to the list window to read a row (answered on the GUI thread).
constexpr UINT WM_LIST_GET_ROW_ENTRY = WM_APP + 0x140;  // wParam row -> the row's entry, 0 for none
constexpr UINT WM_LIST_GET_ROW_TEXT = WM_APP + 0x141;   // wParam row, lParam std::wstring* -> TRUE when filled

class CThumbThread : public MessageThread {
public:
    static constexpr int kThumbWidth = 100;
    static constexpr int kThumbHeight = 90;

    CThumbThread();
    ~CThumbThread() override;

    // Starts the thread's loop.
    void StartThread();
    // Tells the loop to end and waits for it, answering the GUI thread's
    // pending events meanwhile (a run may be waiting for a row's answer).
    void StopAndWait();

    // One run over `count` rows (WM_CALL_CREATE_THUMB's work, on this thread).
    void OnCallCreateThumb(int count);

    // The list window whose rows are rendered; 0 until set.
    std::atomic<HWND> m_pList{0};
    std::atomic<bool> m_bBusy{false};
    std::atomic<bool> m_bAbort{false};
    const float m_fBoxAspect = 0.9f;

    // The thumbnail of one file: what a run draws for a row (any thread).
    static wxImage RenderThumbnail(const std::wstring& name, std::uint64_t size, const std::vector<BYTE>* data,
                                   DWORD readError);
    // Draws the decoded picture into the box (scaled to fit when larger).
    static void DrawPicture(wxImage& box, const wxImage& picture);
    // Draws an image centred at its own size, blending its alpha.
    static void DrawCentred(wxImage& box, const wxImage& image);

protected:
    void OnThreadMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    std::thread m_thread;
    std::atomic<bool> m_bEnded{false};
};

// The picture format of a name, by its last three or four characters.
int GetImageTypeFromExtension(const std::wstring& name);
// The icon for a file name's type (drawn by us; any thread); false for an empty name.
bool GetShellFileIcon(const std::wstring& name, wxImage& image, bool large);
// The 64x64 broken-picture image (any thread).
wxImage BrokenPictureImage();
// Decodes a picture of a known format; an invalid image when it does not
// decode, is of a format we cannot read, or its size is beyond our bounds.
wxImage DecodePicture(const std::vector<BYTE>& data, int format);
