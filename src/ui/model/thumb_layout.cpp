/*
 * Places thumbnails and icons and reads picture sizes without decoding the pictures.
 * FitPictureInBox and CentreInBox put a picture inside a box, and LayoutIconGrid fixes an IconGrid
 * whose Cell and HitTest map between item indexes and points. PictureFormatOfName picks a format
 * code from a file name's ending, and IsThumbPictureRead decides whether such a file is read at
 * all. ProbePictureSize then passes the file's bytes to a per-format probe, and each probe reads
 * through a bounds-checked Header view and returns false when a check fails.
 */
#include "ui/model/thumb_layout.h"

#include <algorithm>
#include <climits>
#include <cstdint>

ThumbRect FitPictureInBox(unsigned width, unsigned height, int boxWidth, int boxHeight, float boxAspect)
{
    ThumbRect out;
    if (width == 0 || height == 0)
        return out;
    const float ratio = static_cast<float>(static_cast<double>(height) / static_cast<double>(width));
    if (width > static_cast<unsigned>(boxWidth) || height > static_cast<unsigned>(boxHeight)) {
        // ratio is height over width, and a ratio above boxAspect makes the height fill the box.
        // Example with a 200 by 150 box and boxAspect 0.75: a 300 by 600 picture has ratio 2 and
        // becomes 75 by 150 at x 62. A 400 by 300 picture has ratio 0.75 and takes the full 200 by
        // 150.
        if (ratio > boxAspect) {
            out.height = boxHeight;
            out.width = static_cast<int>(static_cast<double>(boxHeight) / ratio);
            out.x = (boxWidth - out.width) / 2;
            out.y = 0;
        } else {
            out.width = boxWidth;
            out.height = static_cast<int>(static_cast<double>(ratio) * boxWidth);
            out.x = 0;
            out.y = (boxHeight - out.height) / 2;
        }
    } else {
        // Pictures that fit are centred at their own size and never enlarged.
        out.width = static_cast<int>(width);
        out.height = static_cast<int>(height);
        out.x = (boxWidth - out.width) / 2;
        out.y = (boxHeight - out.height) / 2;
    }
    return out;
}

ThumbRect CentreInBox(int width, int height, int boxWidth, int boxHeight)
{
    ThumbRect out;
    // Offsets go negative when the picture is larger than the box, and division truncates toward
    // zero: width 100 in a box of 81 gives x -9.
    out.x = (boxWidth - width) / 2;
    out.y = (boxHeight - height) / 2;
    out.width = width;
    out.height = height;
    return out;
}

IconGrid LayoutIconGrid(int count, int clientWidth, int cellWidth, int cellHeight, int margin)
{
    IconGrid grid;
    // Cell sizes are clamped to at least 1 so HitTest never divides by zero, and columns is at
    // least 1 for Cell.
    grid.cellWidth = std::max(cellWidth, 1);
    grid.cellHeight = std::max(cellHeight, 1);
    grid.margin = std::max(margin, 0);
    grid.count = std::max(count, 0);
    // Only the left margin is taken from the width: a 500 wide client with margin 10 and cells of
    // 96 gives 490 / 96 = 5 columns.
    grid.columns = std::max(1, (clientWidth - grid.margin) / grid.cellWidth);
    return grid;
}

ThumbRect IconGrid::Cell(int index) const
{
    ThumbRect cell;
    if (index < 0 || index >= count)
        return cell;
    // Indexes fill rows left to right: with 5 columns, index 7 is column 2 of row 1, at x = margin
    // + 2 * cellWidth.
    cell.x = margin + (index % columns) * cellWidth;
    cell.y = margin + (index / columns) * cellHeight;
    cell.width = cellWidth;
    cell.height = cellHeight;
    return cell;
}

int IconGrid::HitTest(int x, int y) const
{
    // Points in the margin, past the last column or past the last item return -1.
    if (x < margin || y < margin)
        return -1;
    const int column = (x - margin) / cellWidth, row = (y - margin) / cellHeight;
    if (column >= columns)
        return -1;
    // Rows are bounded by the count, so the product stays within int.
    const long long index = static_cast<long long>(row) * columns + column;
    return index < count ? static_cast<int>(index) : -1;
}

bool IsThumbPictureRead(std::uint64_t size, int format)
{
    return format != PIC_NONE && size <= kMaxThumbFileSize;
}

namespace {

wchar_t Lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

// The last n characters of the name (all of it when shorter), folded to lower case.
std::wstring Tail(const std::wstring& name, std::size_t n)
{
    std::wstring tail = name.size() > n ? name.substr(name.size() - n) : name;
    std::transform(tail.begin(), tail.end(), tail.begin(), Lower);
    return tail;
}

}  // namespace

int PictureFormatOfName(const std::wstring& name)
{
    // The dot is not checked, so only the ending counts. Four-letter rows compare the last four
    // characters and the rest the last three, so "x.wbmp" hits the wbmp row before bmp can match.
    const std::wstring t3 = Tail(name, 3), t4 = Tail(name, 4);
    struct Row {
        const wchar_t* text;
        bool four;
        int code;
    };
    static const Row rows[] = {
        {L"wbmp", true, PIC_WBMP}, {L"bmp", false, PIC_BMP}, {L"gif", false, PIC_GIF},
        {L"jpg", false, PIC_JPEG}, {L"jpeg", true, PIC_JPEG}, {L"png", false, PIC_PNG},
        {L"mng", false, PIC_MNG},  {L"jng", false, PIC_MNG},  {L"ico", false, PIC_ICO},
        {L"tif", false, PIC_TIFF}, {L"tiff", true, PIC_TIFF}, {L"tga", false, PIC_TGA},
        {L"pcx", false, PIC_PCX},  {L"wmf", false, PIC_WMF},  {L"emf", false, PIC_WMF},
        {L"j2k", false, PIC_JP2},  {L"jp2", false, PIC_JP2},  {L"j2c", false, PIC_JPC},
        {L"jpc", false, PIC_JPC},  {L"pgx", false, PIC_PGX},  {L"pnm", false, PIC_PNM},
        {L"pgm", false, PIC_PNM},  {L"ppm", false, PIC_PNM},  {L"ras", false, PIC_RAS},
        {L"ska", false, PIC_SKA},  {L"raw", false, PIC_RAW},
    };
    for (const Row& row : rows) {
        if ((row.four ? t4 : t3) == row.text)
            return row.code;
    }
    return PIC_NONE;
}

namespace {

// Bounds-checked reads of a header; out of range reads fail the probe.
class Header {
public:
    explicit Header(const std::vector<BYTE>& data, std::size_t base = 0, std::size_t length = SIZE_MAX)
        : m_data(data), m_base(std::min(base, data.size())),
          m_size(std::min(length, data.size() - std::min(base, data.size())))
    {
    }
    std::size_t Size() const { return m_size; }
    // Has never adds offset and n, so large values cannot wrap. The readers below do no checks and
    // rely on an earlier Has.
    bool Has(std::size_t offset, std::size_t n) const { return offset <= m_size && n <= m_size - offset; }
    unsigned U8(std::size_t o) const { return m_data[m_base + o]; }
    unsigned Le16(std::size_t o) const { return U8(o) | U8(o + 1) << 8; }
    unsigned Be16(std::size_t o) const { return U8(o) << 8 | U8(o + 1); }
    std::uint32_t Le32(std::size_t o) const { return Le16(o) | static_cast<std::uint32_t>(Le16(o + 2)) << 16; }
    std::uint32_t Be32(std::size_t o) const { return static_cast<std::uint32_t>(Be16(o)) << 16 | Be16(o + 2); }
    // The whole buffer and where this view starts in it (for a nested header).
    const std::vector<BYTE>& Raw() const { return m_data; }
    std::size_t Base() const { return m_base; }

private:
    const std::vector<BYTE>& m_data;
    std::size_t m_base;
    std::size_t m_size;
};

bool ProbePng(const Header& h, unsigned& w, unsigned& hgt)
{
    static const BYTE sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // 24 bytes cover the signature, the first chunk's length and type, and the big-endian width
    // and height at 16 and 20.
    if (!h.Has(0, 24))
        return false;
    for (int i = 0; i < 8; ++i) {
        if (h.U8(i) != sig[i])
            return false;
    }
    if (h.U8(12) != 'I' || h.U8(13) != 'H' || h.U8(14) != 'D' || h.U8(15) != 'R')
        return false;
    w = h.Be32(16);
    hgt = h.Be32(20);
    return true;
}

bool ProbeJpeg(const Header& h, unsigned& w, unsigned& hgt)
{
    if (!h.Has(0, 2) || h.U8(0) != 0xFF || h.U8(1) != 0xD8)
        return false;
    // Markers are walked from just after the start marker. Each length counts its own two bytes,
    // so pos advances by length from the length field.
    std::size_t pos = 2;
    while (h.Has(pos, 2)) {
        if (h.U8(pos) != 0xFF)
            return false;
        unsigned marker = h.U8(pos + 1);
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        pos += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
            continue;  // no length
        if (marker == 0xD9 || marker == 0xDA || !h.Has(pos, 2))
            return false;  // image data before any frame header
        const unsigned length = h.Be16(pos);
        if (length < 2)
            return false;
        // C4, C8 and CC fall inside C0 to CF but are not frame headers. A frame header holds
        // precision, then height, then width, hence the offsets 3 and 5 from the length field.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (!h.Has(pos, 7))
                return false;
            hgt = h.Be16(pos + 3);
            w = h.Be16(pos + 5);
            return true;
        }
        pos += length;
    }
    return false;
}

bool ProbeTiff(const Header& h, unsigned& w, unsigned& hgt)
{
    if (!h.Has(0, 8))
        return false;
    bool le;
    if (h.U8(0) == 'I' && h.U8(1) == 'I' && h.Le16(2) == 42)
        le = true;
    else if (h.U8(0) == 'M' && h.U8(1) == 'M' && h.Be16(2) == 42)
        le = false;
    else
        return false;
    auto u16 = [&](std::size_t o) { return le ? h.Le16(o) : h.Be16(o); };
    auto u32 = [&](std::size_t o) { return le ? h.Le32(o) : h.Be32(o); };
    const std::size_t ifd = u32(4);
    if (!h.Has(ifd, 2))
        return false;
    const unsigned count = u16(ifd);
    bool haveW = false, haveH = false;
    for (unsigned i = 0; i < count; ++i) {
        // Each directory entry is 12 bytes: tag, type, count and a value at offset 8. Tag 256 is
        // the width and 257 the height.
        const std::size_t e = ifd + 2 + static_cast<std::size_t>(i) * 12;
        if (!h.Has(e, 12))
            return false;
        const unsigned tag = u16(e), type = u16(e + 2);
        if (tag != 256 && tag != 257)
            continue;
        // Only 16-bit (type 3) and 32-bit (type 4) values are accepted; a width or height of any
        // other type fails the probe.
        const unsigned value = type == 3 ? u16(e + 8) : type == 4 ? u32(e + 8) : 0;
        if (type != 3 && type != 4)
            return false;
        (tag == 256 ? w : hgt) = value;
        (tag == 256 ? haveW : haveH) = true;
    }
    return haveW && haveH;
}

bool ProbeIco(const Header& h, unsigned& w, unsigned& hgt)
{
    if (!h.Has(0, 6) || h.Le16(0) != 0 || (h.Le16(2) != 1 && h.Le16(2) != 2))
        return false;
    const unsigned count = h.Le16(4);
    if (count == 0)
        return false;
    w = hgt = 0;
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t e = 6 + static_cast<std::size_t>(i) * 16;
        if (!h.Has(e, 16))
            return false;
        // A zero width or height byte stands for 256.
        unsigned ew = h.U8(e) ? h.U8(e) : 256, eh = h.U8(e + 1) ? h.U8(e + 1) : 256;
        // An entry can hold a PNG, whose own header says how large it is.
        const std::uint32_t length = h.Le32(e + 8), offset = h.Le32(e + 12);
        unsigned pw, ph;
        if (h.Has(offset, length) && ProbePng(Header(h.Raw(), h.Base() + offset, length), pw, ph)) {
            ew = pw;
            eh = ph;
        }
        // The result is the largest width and the largest height over all entries, which can come
        // from different entries: entries of 16x16 and 0x0 give 256 by 256.
        w = std::max(w, ew);
        hgt = std::max(hgt, eh);
    }
    return true;
}

bool ProbePnm(const Header& h, unsigned& w, unsigned& hgt)
{
    if (!h.Has(0, 2) || h.U8(0) != 'P' || h.U8(1) < '1' || h.U8(1) > '6')
        return false;
    std::size_t pos = 2;
    unsigned values[2];
    for (unsigned& value : values) {
        for (;;) {  // white space and comments
            if (!h.Has(pos, 1))
                return false;
            const unsigned c = h.U8(pos);
            // A comment runs to the newline, which the next pass consumes as white space. A
            // comment that reaches the end fails the probe.
            if (c == '#') {
                while (h.Has(pos, 1) && h.U8(pos) != '\n')
                    ++pos;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++pos;
            } else {
                break;
            }
        }
        std::uint64_t v = 0;
        std::size_t digits = 0;
        // At most 10 digits go into 64 bits, which cannot overflow, and values above 0xFFFFFFFF
        // are rejected.
        while (h.Has(pos, 1) && h.U8(pos) >= '0' && h.U8(pos) <= '9' && digits < 10) {
            v = v * 10 + (h.U8(pos) - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || v > 0xFFFFFFFFu)
            return false;
        value = static_cast<unsigned>(v);
    }
    w = values[0];
    hgt = values[1];
    return true;
}

}  // namespace

bool ProbePictureSize(const std::vector<BYTE>& data, int format, unsigned& width, unsigned& height)
{
    const Header h(data);
    switch (format) {
    case PIC_PNG: return ProbePng(h, width, height);
    case PIC_JPEG: return ProbeJpeg(h, width, height);
    case PIC_GIF:
        if (!h.Has(0, 10) || h.U8(0) != 'G' || h.U8(1) != 'I' || h.U8(2) != 'F')
            return false;
        width = h.Le16(6);
        height = h.Le16(8);
        return true;
    case PIC_BMP: {
        if (!h.Has(0, 26) || h.U8(0) != 'B' || h.U8(1) != 'M')
            return false;
        // A header size of 12 means 16-bit width and height at 18 and 20. Other sizes use signed
        // 32-bit fields at 18 and 22.
        if (h.Le32(14) == 12) {
            width = h.Le16(18);
            height = h.Le16(20);
        } else {
            const std::int32_t w = static_cast<std::int32_t>(h.Le32(18));
            const std::int32_t hh = static_cast<std::int32_t>(h.Le32(22));
            // Negative height means top-down rows; width is never negative.
            if (w < 0 || hh == INT32_MIN)
                return false;
            // INT32_MIN is rejected above because its negation does not fit in int32_t.
            width = static_cast<unsigned>(w);
            height = static_cast<unsigned>(hh < 0 ? -hh : hh);
        }
        return true;
    }
    case PIC_TIFF: return ProbeTiff(h, width, height);
    case PIC_ICO: return ProbeIco(h, width, height);
    case PIC_TGA:
        // TGA is not checked for a signature, so any 18 bytes give a size from the words at 12 and
        // 14.
        if (!h.Has(0, 18))
            return false;
        width = h.Le16(12);
        height = h.Le16(14);
        return true;
    case PIC_PCX:
        // PCX bounds are inclusive: xmin 0 and xmax 639 give width 640. A maximum below its
        // minimum fails.
        if (!h.Has(0, 12) || h.U8(0) != 0x0A || h.Le16(8) < h.Le16(4) || h.Le16(10) < h.Le16(6))
            return false;
        width = h.Le16(8) - h.Le16(4) + 1;
        height = h.Le16(10) - h.Le16(6) + 1;
        return true;
    case PIC_PNM: return ProbePnm(h, width, height);
    // Formats with no probe here, such as WBMP or MNG, return false.
    default: return false;
    }
}
