#include "imaging/Parallel.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>

namespace Parallel {

namespace {

std::atomic<Pool*> g_pool{nullptr};

// One ForEachJob call: the next job to claim, the helpers still running and the first failure.
// It lives on the calling thread's stack, which waits until no helper uses it any more.
struct Run
{
    Run(int count, const std::function<void(int)>& f) : jobs(count), job(f) {}

    const int jobs;
    const std::function<void(int)>& job;
    std::atomic<int> next{0};
    std::mutex mutex;
    std::condition_variable helpersDone;
    int helpers = 0;              // guarded by mutex
    std::exception_ptr failure;   // guarded by mutex

    // Claims and runs jobs until none is left.
    void Work()
    {
        for (int i = next.fetch_add(1, std::memory_order_relaxed); i < jobs;
             i = next.fetch_add(1, std::memory_order_relaxed)) {
            try {
                job(i);
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex);
                if (!failure)
                    failure = std::current_exception();
                // The jobs not yet claimed are not started.
                next.store(jobs, std::memory_order_relaxed);
            }
        }
    }

    void HelperEnded()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (--helpers == 0)
            helpersDone.notify_all();
    }
};

} // namespace

void SetPool(Pool* pool)
{
    g_pool.store(pool, std::memory_order_release);
}

Pool* CurrentPool()
{
    return g_pool.load(std::memory_order_acquire);
}

int ThreadCount()
{
    const Pool* pool = CurrentPool();
    return pool ? std::max(1, pool->ThreadCount()) : 1;
}

void ForEachJob(int jobs, const std::function<void(int)>& job)
{
    if (jobs < 1)
        return;
    Run run(jobs, job);
    Pool* pool = jobs > 1 ? CurrentPool() : nullptr;
    if (pool) {
        // One helper per further job, as long as the pool has a free thread: a helper that finds
        // every job claimed ends at once.
        const int wanted = std::min(jobs, pool->ThreadCount()) - 1;
        for (int h = 0; h < wanted; ++h) {
            {
                std::lock_guard<std::mutex> lock(run.mutex);
                ++run.helpers;
            }
            if (!pool->TryStart([&run] {
                    run.Work();
                    run.HelperEnded();
                })) {
                std::lock_guard<std::mutex> lock(run.mutex);
                --run.helpers;
                break;
            }
        }
    }
    run.Work();
    std::unique_lock<std::mutex> lock(run.mutex);
    run.helpersDone.wait(lock, [&run] { return run.helpers == 0; });
    if (run.failure)
        std::rethrow_exception(run.failure);
}

std::vector<IntRect> Tiles(const IntRect& area, int count)
{
    std::vector<IntRect> tiles;
    for (const IntRect& cell : area.DivideIntoSquares(static_cast<unsigned>(std::max(count, 1)))) {
        if (cell.IsEmpty() || std::find(tiles.begin(), tiles.end(), cell) != tiles.end())
            continue;
        tiles.push_back(cell);
    }
    return tiles;
}

} // namespace Parallel
