#include "ui/model/nav_bitmaps.h"

#include <cstddef>

namespace {

constexpr int kSide = 16;
constexpr std::size_t kHeaderSize = 14 + 40;
constexpr std::size_t kRowSize = kSide * 3;  // a multiple of 4: no row padding
constexpr std::uint32_t kPixelsPerMetre = 3780;  // 96 dots an inch

void PutU16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value)
{
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PutU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value)
{
    PutU16(out, at, value & 0xFFFF);
    PutU16(out, at + 2, value >> 16);
}

// Whether (x, y), y counted from the top, lies on an arrow pointing up: a
// triangle head over a shaft.
bool OnUpArrow(int x, int y)
{
    if (y >= 2 && y <= 8) {
        int half = y - 2;  // 0 at the tip, 6 at the base
        return x >= 7 - half && x <= 8 + half;
    }
    return y >= 9 && y <= 13 && x >= 6 && x <= 9;
}

std::vector<std::uint8_t> MakeArrow(bool bUp)
{
    std::vector<std::uint8_t> file(kHeaderSize + kRowSize * kSide, 0);
    file[0] = 'B';
    file[1] = 'M';
    PutU32(file, 2, static_cast<std::uint32_t>(file.size()));
    PutU32(file, 10, kHeaderSize);
    PutU32(file, 14, 40);
    PutU32(file, 18, kSide);
    PutU32(file, 22, kSide);  // positive: rows stored bottom-up
    PutU16(file, 26, 1);
    PutU16(file, 28, 24);
    PutU32(file, 30, 0);  // uncompressed
    PutU32(file, 34, static_cast<std::uint32_t>(kRowSize * kSide));
    PutU32(file, 38, kPixelsPerMetre);
    PutU32(file, 42, kPixelsPerMetre);
    for (int row = 0; row < kSide; ++row) {
        const int y = kSide - 1 - row;  // the first stored row is the bottom one
        for (int x = 0; x < kSide; ++x) {
            const bool on = OnUpArrow(x, bUp ? y : kSide - 1 - y);
            const std::size_t at = kHeaderSize + static_cast<std::size_t>(row) * kRowSize + static_cast<std::size_t>(x) * 3;
            std::uint8_t* px = &file[at];
            // Stored blue, green, red.
            px[0] = on ? 0xD0 : kNavBitmapTransparentBlue;
            px[1] = on ? 0x60 : kNavBitmapTransparentGreen;
            px[2] = on ? 0x1E : kNavBitmapTransparentRed;
        }
    }
    return file;
}

}  // namespace

const std::vector<std::uint8_t>& NavArrowBitmapFile(bool bUp)
{
    static const std::vector<std::uint8_t> up = MakeArrow(true);
    static const std::vector<std::uint8_t> down = MakeArrow(false);
    return bUp ? up : down;
}
