#pragma once
// The test peer's image and mask: deterministic patterns that the peer serves and that tests
// rebuild in-process to compare. Samples are 8-bit 0..255 or 16-bit 0..32768; 3 colour samples,
// no opacity.

#include <cstdint>

inline uint16_t PeerSample(int x, int y, int c, int depth)
{
    const uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(c + 1) * 83492791u;
    const uint32_t smooth = uint32_t((x * (c + 1) * 7 + y * 5 + (h >> 27)) & 0xFF);
    return depth == 8 ? uint16_t(smooth) : uint16_t((smooth * 32768u) / 255u);
}

// A soft diagonal selection: 0 at the top-left corner of the box rising to full at the
// bottom-right.
inline uint16_t PeerMask(int x, int y, int left, int top, int width, int height, int depth)
{
    const int64_t along = int64_t(x - left) * height + int64_t(y - top) * width;
    const int64_t full = int64_t(width) * height * 2;
    const uint32_t value8 = uint32_t(full > 0 ? along * 255 / full : 255);
    return depth == 8 ? uint16_t(value8) : uint16_t(value8 * 32768u / 255u);
}
