#pragma once
// Splits rows 0 .. count − 1 into bands of whole `granularity` steps and runs `work(begin, end)`
// on each band on QThreadPool::globalInstance(), the pool of the render tasks (one band per pool
// thread; the calling thread takes part, so a call from a pool thread cannot starve); small jobs
// run on the calling thread, as does everything when there is no global pool. `work` must not throw and must touch disjoint data per band.

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <utility>
#include <vector>

namespace imageio {

template <typename Work>
void SplitWork(int count, int granularity, const Work& work)
{
    const int steps = (count + granularity - 1) / granularity;
    // Without the pool (no application object yet, or any more) the calling thread does it all.
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool ? std::min<int>(std::max(1, pool->maxThreadCount()), steps) : 1;
    if (threads <= 1) {
        work(0, count);
        return;
    }
    const int stepsPerBand = (steps + threads - 1) / threads;
    std::vector<std::pair<int, int>> bands;
    bands.reserve(size_t(threads));
    for (int band = 0; band < threads; ++band) {
        const int begin = band * stepsPerBand * granularity;
        const int end = std::min(count, begin + stepsPerBand * granularity);
        if (begin >= end)
            break;
        bands.emplace_back(begin, end);
    }
    QtConcurrent::blockingMap(bands, [&work](const std::pair<int, int>& band) { work(band.first, band.second); });
}

} // namespace imageio
