#pragma once
// The one way pixel work is spread over the cores: row bands and tiles of an image, run on the
// process's shared thread pool.
//
// The pool is reached through a small hook (Parallel::Pool) so that this layer needs no toolkit:
// the Qt side installs the application's global QThreadPool (imaging/qt/ParallelQtPool.cpp),
// the pool the render stages run on, so band work never adds threads of its own beside it. Without
// a pool everything runs on the calling thread.
//
// Every call blocks until all of its jobs are done. The calling thread always takes part, and a
// helper is only started on a pool thread that is free at that moment (never queued), so a call
// from a pool thread (a render stage splitting its rows) runs on the threads that are idle and
// otherwise on its own thread: it can neither oversubscribe the cores nor wait for work stuck in
// the pool's queue. Jobs must touch disjoint data. An exception thrown by a job stops the jobs not
// yet started; the first one is rethrown on the calling thread once every running job has ended.

#include "imaging/IntRect.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace Parallel {

// The pool the jobs run on.
class Pool
{
public:
    virtual ~Pool() = default;
    // Threads the pool may run at once (at least 1).
    virtual int ThreadCount() const = 0;
    // Runs task on a pool thread that is free now and returns true; false (task not run) when
    // none is.
    virtual bool TryStart(std::function<void()> task) = 0;
};

// Installs the pool (nullptr: none; the caller keeps it alive while it is installed).
void SetPool(Pool* pool);
Pool* CurrentPool();
// The installed pool's thread count; 1 without a pool.
int ThreadCount();

// Runs job(0) … job(jobs − 1), each once, on the calling thread and free pool threads.
void ForEachJob(int jobs, const std::function<void(int)>& job);

// Rows 0 .. count − 1 in at most ThreadCount() bands of whole `granularity` steps (the last band
// may be shorter): work(begin, end) once per band. One band (work(0, count) on the calling
// thread) when there is a single thread or step; nothing when count is below 1.
template <typename Work>
void ForEachBand(int count, int granularity, Work&& work)
{
    if (count < 1)
        return;
    granularity = std::max(granularity, 1);
    const int steps = count / granularity + (count % granularity != 0 ? 1 : 0);
    const int bands = std::min(ThreadCount(), steps);
    if (bands <= 1) {
        work(0, count);
        return;
    }
    const int stepsPerBand = (steps + bands - 1) / bands;
    const int64_t rowsPerBand = int64_t(stepsPerBand) * granularity;
    const int jobs = int((count + rowsPerBand - 1) / rowsPerBand);
    ForEachJob(jobs, [&](int band) {
        const int begin = int(band * rowsPerBand);
        work(begin, int(std::min<int64_t>(count, begin + rowsPerBand)));
    });
}

// area in horizontal bands of whole rows, work(band) once per band; area as one band (on the
// calling thread) when it has fewer than minPixels pixels. Nothing for an empty area.
template <typename Work>
void ForEachRowBand(const IntRect& area, int64_t minPixels, Work&& work)
{
    if (area.IsEmpty())
        return;
    if (area.PixelCount() < minPixels) {
        work(area);
        return;
    }
    ForEachBand(area.Height(), 1, [&](int begin, int end) {
        work(IntRect(area.left, area.top + begin, area.right, area.top + end));
    });
}

// The near-square cells of area.DivideIntoSquares(count) (a count below 1 counts as 1), without
// empty and repeated cells, in that order.
std::vector<IntRect> Tiles(const IntRect& area, int count);

// work(tile) for every tile of Tiles(area, count).
template <typename Work>
void ForEachTile(const IntRect& area, int count, Work&& work)
{
    const std::vector<IntRect> tiles = Tiles(area, count);
    ForEachJob(int(tiles.size()), [&](int i) { work(tiles[size_t(i)]); });
}

} // namespace Parallel
