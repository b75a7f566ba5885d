// Where a picture goes in the 100x90 thumbnail box, and the picture's size as
// its header gives it (so a picture too large to decode is never decoded).
// No toolkit here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.h"

struct ThumbRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// A picture of width x height scaled to fit the box (when larger) and centred.
ThumbRect FitPictureInBox(unsigned width, unsigned height, int boxWidth = 100, int boxHeight = 90,
                          float boxAspect = 0.9f);
// An image shown at its own size, centred.
ThumbRect CentreInBox(int width, int height, int boxWidth = 100, int boxHeight = 90);

// The icon view's grid: cells of one size, filled in rows left to right and
// wrapped at the window's width, so it grows downwards only.
struct IconGrid {
    int cellWidth = 0, cellHeight = 0;
    int margin = 0;   // above and left of the first cell, below the last row
    // As many whole cells as fit after the margin (a cell has room of its own
    // around its picture); at least one, however narrow the window.
    int columns = 1;
    int count = 0;

    ThumbRect Cell(int index) const;
    // The cell at a point of the grid, -1 between or beyond the cells.
    int HitTest(int x, int y) const;
    int Rows() const { return count > 0 ? (count + columns - 1) / columns : 0; }
    // The height that holds every row (the scrolled area).
    int TotalHeight() const { return 2 * margin + Rows() * cellHeight; }
};
IconGrid LayoutIconGrid(int count, int clientWidth, int cellWidth, int cellHeight, int margin);

// Picture format codes.
enum PictureFormat {
    PIC_NONE = 0, PIC_BMP = 1, PIC_GIF = 2, PIC_JPEG = 3, PIC_PNG = 4, PIC_ICO = 5, PIC_TIFF = 6, PIC_TGA = 7,
    PIC_PCX = 8, PIC_WBMP = 9, PIC_WMF = 10, PIC_JP2 = 11, PIC_JPC = 12, PIC_PGX = 13, PIC_PNM = 14, PIC_RAS = 15,
    PIC_MNG = 17, PIC_SKA = 18, PIC_RAW = 19
};
// The format code of a file name by its last three or four characters.
int PictureFormatOfName(const std::wstring& name);

// Files above this size are not read for a thumbnail (exactly this size still is).
constexpr std::uint64_t kMaxThumbFileSize = 16777216;
// Whether a file of this size and format is read and decoded, rather than
// shown by its type's icon: a known format and at most kMaxThumbFileSize bytes.
bool IsThumbPictureRead(std::uint64_t size, int format);

// The pixel size a picture's header declares; false when the header is
// missing, damaged or of a format we do not read.
bool ProbePictureSize(const std::vector<BYTE>& data, int format, unsigned& width, unsigned& height);
// Decoding beyond this many pixels is refused (a small file can declare a huge picture).
constexpr std::uint64_t kMaxDecodePixels = 40ull * 1000 * 1000;
