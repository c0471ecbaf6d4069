#pragma once
// Copies between in-memory images of the processing driver, spread over the shared pool.

#include "imaging/IntRect.h"
#include "imaging/Parallel.h"
#include "imaging/TWImageBuffer.h"

#include <cstdint>

namespace TWProcess {

// Copies between in-memory images are memory-bound passes that would otherwise run on the
// driver's thread alone: above this size they are cut into row bands that the shared pool copies
// in parallel (each band writes its own rows).
inline constexpr int64_t kParallelCopyMinPixels = 256 * 1024;

template <typename F>
void ForEachStrip(const IntRect& area, F&& copyStrip)
{
    Parallel::ForEachRowBand(area, kParallelCopyMinPixels, copyStrip);
}

// Copies a mask over area; the parts of the destination the source does not cover are not
// selected (0) rather than left as uncleared memory.
void CopyMask(TWImageBuffer& destination, const IntRect& area, const TWImageBuffer& source);

} // namespace TWProcess
