// A rectangle in window pixels whose right and bottom edges lie outside it, so
// (0, 0, 230, 600) covers 230 x 600 pixels and touching rectangles share an edge.
#pragma once

#include <algorithm>
#include <ostream>

struct UiRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    // No pixels: zero or negative width or height.
    bool IsEmpty() const { return right <= left || bottom <= top; }
    void SetEmpty() { *this = UiRect{}; }
    UiRect Deflated(int by) const { return UiRect{left + by, top + by, right - by, bottom - by}; }
    void Offset(int dx, int dy)
    {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const UiRect&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const UiRect& rc)
{
    return out << '(' << rc.left << ", " << rc.top << ", " << rc.right << ", " << rc.bottom << ')';
}

struct UiSize {
    int cx = 0;
    int cy = 0;
};
