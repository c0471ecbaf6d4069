#pragma once
// Splits rows 0 .. count − 1 into bands of whole `granularity` steps and runs `work(begin, end)`
// on each band, one thread per processor core; small jobs run on the calling thread. `work`
// must not throw and must touch disjoint data per band.

#include <algorithm>
#include <thread>
#include <vector>

namespace imageio {

template <typename Work>
void SplitWork(int count, int granularity, const Work& work)
{
    const int steps = (count + granularity - 1) / granularity;
    const int threads = std::min<int>(std::max(1u, std::thread::hardware_concurrency()), steps);
    if (threads <= 1) {
        work(0, count);
        return;
    }
    const int stepsPerBand = (steps + threads - 1) / threads;
    std::vector<std::thread> pool;
    pool.reserve(size_t(threads));
    for (int band = 0; band < threads; ++band) {
        const int begin = band * stepsPerBand * granularity;
        const int end = std::min(count, begin + stepsPerBand * granularity);
        if (begin >= end)
            break;
        pool.emplace_back([&work, begin, end] { work(begin, end); });
    }
    for (std::thread& t : pool)
        t.join();
}

} // namespace imageio
