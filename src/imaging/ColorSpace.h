#pragma once
// Colour-space codes shared by colour values (TWColor), pixel organisations and the host
// adapters' colour conversion. The enumeration has a fixed 32-bit underlying type so that any
// code a host or a stored value brings along (including unknown ones) can be carried unchanged.
#include <cstdint>

enum ColorSpace : std::int32_t {
    ColorSpaceRGB = 0,
    ColorSpaceHSB = 1,
    ColorSpaceCMYK = 2,
    ColorSpaceLab = 3,
    ColorSpaceGray = 4,
    // Only in pixel organisations: the layout matches any colour space (masks, work images).
    ColorSpaceAny = 666
};
