/*
 * Draws 100x90 thumbnails on a worker thread and hands them to the GUI thread. OnCallCreateThumb,
 * run for WM_CALL_CREATE_THUMB, asks the list window for each row's entry and name by sent
 * messages. It reads the file's bytes under g_csDeviceAccess when IsThumbPictureRead allows,
 * renders them with RenderThumbnail, pushes the result with its row to g_ThumbQueue and posts
 * WM_CALL_SET_THUMB. m_bAbort stops a run between rows. StopAndWait keeps the GUI thread answering
 * those sent messages until the loop has ended.
 */
#include "ui/thumb_thread.h"

#include <chrono>
#include <exception>
#include <memory>
#include <mutex>

#include <wx/app.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/thread.h>

#include "engine/drive_record.h"
#include "engine/entry_model.h"
#include "engine/globals.h"
#include "engine/logger.h"
#include "engine/utilities.h"
#include "engine/volume_manager.h"
#include "ui/model/thumb_layout.h"

namespace {

// Lays `image` over `box` at (x, y), clipped to the box, blending by the image's alpha.
void BlendOnto(wxImage& box, const wxImage& image, int x, int y)
{
    const int bw = box.GetWidth(), bh = box.GetHeight();
    const int iw = image.GetWidth(), ih = image.GetHeight();
    const bool alpha = image.HasAlpha();
    // Rows and columns that fall outside the box are skipped, so a negative x or y clips the image
    // instead of writing out of bounds.
    for (int row = 0; row < ih; ++row) {
        const int by = y + row;
        if (by < 0 || by >= bh)
            continue;
        for (int col = 0; col < iw; ++col) {
            const int bx = x + col;
            if (bx < 0 || bx >= bw)
                continue;
            // The +127 rounds to the nearest value: with a = 128, a white pixel over black gives
            // (255*128 + 127) / 255 = 128. The box's own alpha is never changed.
            const unsigned a = alpha ? image.GetAlpha(col, row) : 255;
            auto mix = [a](unsigned over, unsigned under) {
                return static_cast<unsigned char>((over * a + under * (255 - a) + 127) / 255);
            };
            box.SetRGB(bx, by, mix(image.GetRed(col, row), box.GetRed(bx, by)),
                       mix(image.GetGreen(col, row), box.GetGreen(bx, by)),
                       mix(image.GetBlue(col, row), box.GetBlue(bx, by)));
        }
    }
}

void FillRect(wxImage& image, int x, int y, int w, int h, unsigned char r, unsigned char g, unsigned char b)
{
    image.SetRGB(wxRect(x, y, w, h), r, g, b);
    // TransparentImage starts every pixel at alpha 0, so a filled area must also be made opaque or
    // it would stay invisible.
    if (image.HasAlpha()) {
        for (int row = y; row < y + h; ++row)
            for (int col = x; col < x + w; ++col)
                image.SetAlpha(col, row, 255);
    }
}

wxImage TransparentImage(int w, int h)
{
    wxImage image(w, h, true);
    image.InitAlpha();
    unsigned char* alpha = image.GetAlpha();
    // Whatever InitAlpha set, every pixel then becomes fully transparent.
    std::fill(alpha, alpha + static_cast<std::size_t>(w) * h, 0);
    return image;
}

// The colour band of a type's icon: pictures, sounds, films, archives, documents, other.
struct Rgb {
    unsigned char r, g, b;
};

Rgb RgbOf(unsigned rgb)
{
    // Splits 0xRRGGBB into its bytes: 0x808080 gives 128, 128, 128.
    return Rgb{static_cast<unsigned char>(rgb >> 16), static_cast<unsigned char>(rgb >> 8),
               static_cast<unsigned char>(rgb)};
}

// Plain values, not wxColour: this runs off the GUI thread.
Rgb TypeColour(const std::wstring& name)
{
    // A name that PictureFormatOfName recognises gets the picture colour before the extension
    // table is consulted.
    if (PictureFormatOfName(name) != PIC_NONE)
        return RgbOf(0x2E8B57);
    static const struct {
        const wchar_t* ext;
        unsigned rgb;
    } kinds[] = {{L"mp3", 0xC0392B}, {L"wav", 0xC0392B}, {L"ogg", 0xC0392B}, {L"flac", 0xC0392B},
                 {L"mp4", 0x8E44AD}, {L"avi", 0x8E44AD}, {L"mkv", 0x8E44AD}, {L"mov", 0x8E44AD},
                 {L"zip", 0xD68910}, {L"rar", 0xD68910}, {L"7z", 0xD68910},  {L"gz", 0xD68910},
                 {L"txt", 0x2471A3}, {L"doc", 0x2471A3}, {L"docx", 0x2471A3}, {L"pdf", 0x2471A3}};
    // Only the text after the last dot counts: "a.tar.gz" gives "gz"; a name with no dot is grey.
    const std::size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos) {
        std::wstring ext = name.substr(dot + 1);
        // Lower-cases only ASCII A-Z, so "MP3" matches "mp3" whatever the locale.
        for (wchar_t& c : ext)
            c = (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c;
        for (const auto& kind : kinds) {
            if (ext == kind.ext)
                return RgbOf(kind.rgb);
        }
    }
    return RgbOf(0x808080);
}

wxBitmapType DecoderType(int format)
{
    switch (format) {
    case PIC_BMP: return wxBITMAP_TYPE_BMP;
    case PIC_GIF: return wxBITMAP_TYPE_GIF;
    case PIC_JPEG: return wxBITMAP_TYPE_JPEG;
    case PIC_PNG: return wxBITMAP_TYPE_PNG;
    case PIC_ICO: return wxBITMAP_TYPE_ICO;
    case PIC_TIFF: return wxBITMAP_TYPE_TIFF;
    case PIC_TGA: return wxBITMAP_TYPE_TGA;
    case PIC_PCX: return wxBITMAP_TYPE_PCX;
    case PIC_PNM: return wxBITMAP_TYPE_PNM;
    default: return wxBITMAP_TYPE_INVALID;
    }
}

}  // namespace

int GetImageTypeFromExtension(const std::wstring& name) { return PictureFormatOfName(name); }

bool GetShellFileIcon(const std::wstring& name, wxImage& image, bool large)
{
    image = wxImage();
    if (name.empty())
        return false;
    // A page with a folded corner and a band in the type's colour.
    const int s = large ? 32 : 16;
    // For s = 32 this gives left 4, right 28 and fold 8; for s = 16 it gives 2, 14 and 4.
    const int left = s / 8, right = s - s / 8, fold = s / 4;
    image = TransparentImage(s, s);
    FillRect(image, left, 0, right - left, s, 0x70, 0x70, 0x70);                // outline
    FillRect(image, left + 1, 1, right - left - 2, s - 2, 0xFF, 0xFF, 0xFF);    // page
    // Row i clears fold - i pixels leftward from right - 1: for s = 32, row 0 clears x 20..27 and
    // row 7 clears only x 27.
    for (int i = 0; i < fold; ++i) {                                            // the corner cut away
        for (int j = 0; j < fold - i; ++j)
            image.SetAlpha(right - 1 - j, i, 0);
    }
    // A one-pixel line along the fold's lower edge: for s = 32, x 20..27 at y 7.
    FillRect(image, right - fold, fold - 1, fold, 1, 0x70, 0x70, 0x70);
    const Rgb band = TypeColour(name);
    FillRect(image, left + 1, s / 2, right - left - 2, s / 4, band.r, band.g, band.b);
    return true;
}

wxImage BrokenPictureImage()
{
    // A framed picture torn across, in a 64x64 image with alpha.
    wxImage image = TransparentImage(64, 64);
    FillRect(image, 4, 8, 56, 48, 0x60, 0x60, 0x60);
    FillRect(image, 6, 10, 52, 44, 0xDD, 0xEE, 0xFF);
    FillRect(image, 6, 40, 52, 14, 0x6A, 0xA8, 0x4F);  // the landscape's ground
    for (int i = 0; i < 44; ++i) {                       // the tear
        // The offset runs 0,1,2,3,4,3,2,1 over each 8 rows, so doubled it zigzags between x 20 and
        // 28.
        const int x = 20 + (i % 8 < 4 ? i % 4 : 4 - i % 4) * 2;
        FillRect(image, x, 10 + i, 3, 1, 0xC0, 0x20, 0x20);
    }
    return image;
}

wxImage DecodePicture(const std::vector<BYTE>& data, int format)
{
    const wxBitmapType type = DecoderType(format);
    // Checked before any probe, so an unsupported format or empty data costs nothing.
    if (type == wxBITMAP_TYPE_INVALID || data.empty())
        return wxImage();
    unsigned width = 0, height = 0;
    // The header's size is checked before decoding, so a huge declared picture is refused without
    // allocating; the product is taken in 64 bits, because 70000 x 70000 already overflows 32.
    if (!ProbePictureSize(data, format, width, height) || width == 0 || height == 0 ||
        static_cast<std::uint64_t>(width) * height > kMaxDecodePixels)
        return wxImage();
    if (!wxImage::FindHandler(type))
        return wxImage();
    wxLogNull quiet;  // a damaged picture is expected here, not an error to show
    wxMemoryInputStream stream(data.data(), data.size());
    wxImage image;
    if (!image.LoadFile(stream, type) || !image.IsOk())
        return wxImage();
    // Checked again after decoding, since the decoded size is not bound to match the probed one.
    if (static_cast<std::uint64_t>(image.GetWidth()) * image.GetHeight() > kMaxDecodePixels)
        return wxImage();
    return image;
}

// CThumbThread ------------------------------------------------------------------

CThumbThread::CThumbThread() = default;

CThumbThread::~CThumbThread()
{
    // Unlike StopAndWait, this neither sets m_bAbort nor pumps GUI events while it joins.
    if (m_thread.joinable()) {
        PostQuit();
        m_thread.join();
    }
}

void CThumbThread::StartThread()
{
    m_thread = std::thread([this] {
        RunOnCurrentThread();
        // Set only after the loop returns; StopAndWait polls it to know when joining cannot block.
        m_bEnded = true;
    });
}

void CThumbThread::StopAndWait()
{
    // Set before the quit is posted so a run in progress stops at its next row check.
    m_bAbort = true;
    PostQuit();
    if (!m_thread.joinable())
        return;
    // A run may be waiting for the GUI thread to answer a row query: keep
    // answering until the thread has left its loop.
    const bool gui = wxTheApp && wxThread::IsMain();
    while (!m_bEnded.load()) {
        if (gui)
            wxTheApp->ProcessPendingEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_thread.join();
}

void CThumbThread::OnThreadMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    // Any other message is ignored, and lParam is never used.
    if (msg == WM_CALL_CREATE_THUMB)
        OnCallCreateThumb(static_cast<int>(wParam));
}

void CThumbThread::DrawPicture(wxImage& box, const wxImage& picture)
{
    const ThumbRect rect = FitPictureInBox(static_cast<unsigned>(picture.GetWidth()),
                                           static_cast<unsigned>(picture.GetHeight()), kThumbWidth, kThumbHeight,
                                           0.9f);
    if (rect.width <= 0 || rect.height <= 0)
        return;
    // When the fit keeps the picture's size, it is blended without making a scaled copy.
    if (rect.width == picture.GetWidth() && rect.height == picture.GetHeight())
        BlendOnto(box, picture, rect.x, rect.y);
    else
        BlendOnto(box, picture.Scale(rect.width, rect.height, wxIMAGE_QUALITY_NORMAL), rect.x, rect.y);
}

void CThumbThread::DrawCentred(wxImage& box, const wxImage& image)
{
    // A centred image larger than the box is clipped by BlendOnto.
    const ThumbRect rect = CentreInBox(image.GetWidth(), image.GetHeight(), kThumbWidth, kThumbHeight);
    BlendOnto(box, image, rect.x, rect.y);
}

wxImage CThumbThread::RenderThumbnail(const std::wstring& name, std::uint64_t size, const std::vector<BYTE>* data,
                                      DWORD readError)
{
    (void)size;
    wxImage box(kThumbWidth, kThumbHeight, false);
    // Every byte is set to 0xFF, so the box starts white and has no alpha channel.
    box.Clear(0xFF);
    // Null data means no read was attempted, so the file's type icon is drawn instead.
    if (!data) {
        wxImage icon;
        if (GetShellFileIcon(name, icon, true))
            DrawCentred(box, icon);
        return box;
    }
    if (readError != 0)
        return box;  // the data could not be read: the white box
    // The decoder is chosen by the name's format; a picture that fails to decode gets the
    // broken-picture image.
    const wxImage picture = DecodePicture(*data, GetImageTypeFromExtension(name));
    if (picture.IsOk())
        DrawPicture(box, picture);
    else
        DrawCentred(box, BrokenPictureImage());
    return box;
}

void CThumbThread::OnCallCreateThumb(int count)
{
    const HWND list = m_pList.load();
    // Without a live list window the run returns before m_bBusy is set.
    if (!list || !IsWindow(list))
        return;
    m_bBusy = true;
    // Cleared at the start, so only an abort raised during this run stops it.
    m_bAbort = false;
    g_ThumbQueue.Clear();  // what an earlier run left
    wxLogNull quiet;
    // Rechecked for every row: abort, list window still alive, manager still present.
    for (int i = 0; i < count && !m_bAbort.load() && IsWindow(list) && g_pVolumeManager.load(); ++i) {
        // Blocks until the GUI thread answers; zero means the row has no entry and is skipped.
        auto* entry = reinterpret_cast<DisplayEntry*>(SendWindowMessage(list, WM_LIST_GET_ROW_ENTRY, i, 0));
        if (!entry)
            continue;
        std::wstring name;
        SendWindowMessage(list, WM_LIST_GET_ROW_TEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&name));
        const int format = GetImageTypeFromExtension(name);
        // Built straight into its shared holder: no other wxImage on this thread
        // shares its data (wx's reference counts are not atomic), so once pushed
        // only the GUI thread touches it.
        std::shared_ptr<const wxImage> thumb;
        try {
            std::uint64_t size = 0;
            std::vector<BYTE> data;
            DWORD error = 0;
            bool read = false;
            {
                // The entry belongs to the current manager, which is released
                // only under this lock and only after an abort (the drives
                // view is entered first): checking both here keeps the entry
                // and the manager alive for the whole read.
                std::lock_guard<std::mutex> guard(g_csDeviceAccess);
                CVolumeManager* manager = g_pVolumeManager.load();
                // Leaving by continue releases the lock, and the row is skipped with nothing
                // pushed.
                if (!manager || m_bAbort.load())
                    continue;
                size = manager->GetEntrySize(entry);
                // When IsThumbPictureRead refuses, data stays unread and RenderThumbnail draws the
                // type icon.
                if (IsThumbPictureRead(size, format)) {
                    error = manager->GetFileData(entry, data);
                    read = true;
                }
            }
            // Rendering happens outside the lock, so device access is not held while decoding.
            thumb = std::make_shared<const wxImage>(RenderThumbnail(name, size, read ? &data : nullptr, error));
        } catch (const std::exception&) {
            FW_LOG(LOG_ERR, L"IMAGE DRAWING exception");
            // A throwing row is logged and skipped; the run goes on with the next row.
            continue;
        }
        if (!IsWindow(list))
            break;
        // The posted message carries no row; the list takes row and image from the queue.
        g_ThumbQueue.Push(CThumbMessage{i, std::move(thumb)});
        PostWindowMessage(list, WM_CALL_SET_THUMB, 0, 0);
    }
    // Reached on every exit from the loop, including a break or an abort.
    m_bBusy = false;
}
