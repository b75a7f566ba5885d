// Code page 437, the OEM code page the bytes of 8.3 names are read in: the
// Linux vfat driver's default, and what Windows shows on a US system.
#pragma once

#include <cstdint>

// The character byte `b` stands for: itself below 0x80, the code page's
// letter, sign or box part from 0x80 on.
wchar_t CodePage437Character(std::uint8_t b);
