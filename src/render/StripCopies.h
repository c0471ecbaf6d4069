#pragma once
// Copies between in-memory images of the processing driver, spread over the global pool.

#include "imaging/IntRect.h"
#include "imaging/TWImageBuffer.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace TWProcess {

// Copies between in-memory images are memory-bound passes that would otherwise run on the
// driver's thread alone: above this size they are cut into horizontal strips that the global pool
// copies in parallel (each strip writes its own rows).
inline constexpr int64_t kParallelCopyMinPixels = 256 * 1024;

template <typename F>
void ForEachStrip(const IntRect& area, F&& copyStrip)
{
    const int threads = QThreadPool::globalInstance()->maxThreadCount();
    const int strips = area.PixelCount() < kParallelCopyMinPixels ? 1 : std::min(threads, area.Height());
    if (strips <= 1) {
        copyStrip(area);
        return;
    }
    const std::vector<IntRect> parts = area.DivideIntoHorizontalStrips(static_cast<unsigned>(strips));
    QtConcurrent::blockingMap(parts, [&copyStrip](const IntRect& part) { copyStrip(part); });
}

// Copies a mask over area; the parts of the destination the source does not cover are not
// selected (0) rather than left as uncleared memory.
void CopyMask(TWImageBuffer& destination, const IntRect& area, const TWImageBuffer& source);

} // namespace TWProcess
