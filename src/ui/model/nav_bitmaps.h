// The configure menu's two command icons, each a complete bitmap file:
// 16 x 16 pixels, 24 bits a pixel, uncompressed, 96 dots an inch, a blue arrow
// on magenta (255, 0, 255), the transparent colour.
#pragma once

#include <cstdint>
#include <vector>

constexpr std::uint8_t kNavBitmapTransparentRed = 255;
constexpr std::uint8_t kNavBitmapTransparentGreen = 0;
constexpr std::uint8_t kNavBitmapTransparentBlue = 255;

// The arrow pointing up (Show More Buttons) or down (Show Fewer Buttons).
const std::vector<std::uint8_t>& NavArrowBitmapFile(bool bUp);
