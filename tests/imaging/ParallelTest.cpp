/*
 * Tests Parallel's splitting of a row count into bands, its sharing of jobs between the calling
 * thread and an installed pool, nested calls, failure propagation, and its splitting of rectangles
 * into row bands and tiles. ThreadPerTaskPool is a fake Parallel::Pool that gives each accepted
 * task a fresh std::thread, up to its thread count; PoolInstalled installs it for one scope. Each
 * test declares the pool before PoolInstalled, so the pool is uninstalled before its destructor
 * joins the helper threads. Helpers record results in any order, so the tests sort what they
 * collect or check it without regard to order.
 */
#include "imaging/Parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace {

// A pool of `threads` threads, each task on a thread of its own; TryStart refuses while all are
// busy (or always, when full).
class ThreadPerTaskPool final : public Parallel::Pool
{
public:
    // With full set, TryStart refuses every task, so a test can report a thread count while the
    // caller does all the work.
    explicit ThreadPerTaskPool(int threads, bool full = false) : m_threads(threads), m_full(full) {}
    ~ThreadPerTaskPool() override
    {
        // Joins every thread ever started, and no thread is joined before this, so the pool must
        // outlive every job its threads run.
        for (std::thread& t : m_started)
            t.join();
    }

    int ThreadCount() const override { return m_threads; }
    bool TryStart(std::function<void()> task) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // m_busy counts tasks still running, so a slot frees only when a helper's task returns;
        // refusing here leaves the work to Parallel's caller.
        if (m_full || m_busy >= m_threads)
            return false;
        ++m_busy;
        ++m_startedCount;
        // After the task returns, the wrapper decrements m_busy under the same mutex; the thread
        // object stays in m_started until destruction.
        m_started.emplace_back([this, task = std::move(task)] {
            task();
            std::lock_guard<std::mutex> lock(m_mutex);
            --m_busy;
        });
        return true;
    }
    // Counts accepted tasks, including those that have already finished.
    int Started() const { return m_startedCount; }

private:
    const int m_threads;
    const bool m_full;
    std::mutex m_mutex;
    int m_busy = 0;
    int m_startedCount = 0;
    std::vector<std::thread> m_started;
};

// Installs a pool for one test and removes it again.
struct PoolInstalled
{
    explicit PoolInstalled(Parallel::Pool* pool) { Parallel::SetPool(pool); }
    // Clears the pool so the next test starts with none installed.
    ~PoolInstalled() { Parallel::SetPool(nullptr); }
};

using Band = std::pair<int, int>;

// Runs ForEachBand and returns its (begin, end) bands sorted, since helpers append them
// concurrently, under the mutex, in any order.
std::vector<Band> BandsOf(int count, int granularity)
{
    std::mutex mutex;
    std::vector<Band> bands;
    Parallel::ForEachBand(count, granularity, [&](int begin, int end) {
        std::lock_guard<std::mutex> lock(mutex);
        bands.emplace_back(begin, end);
    });
    std::sort(bands.begin(), bands.end());
    return bands;
}

} // namespace

TEST(ParallelTest, BandsCoverEveryRowOnceInWholeSteps)
{
    struct Case
    {
        int threads, count, granularity;
        std::vector<Band> expected;
    };
    // With 4 threads and 10 rows the expected bands are 3 rows each, with a short last one; with 8
    // rows they are 2 each. A zero or negative count gives no band.
    const Case cases[] = {
        {4, 10, 1, {{0, 3}, {3, 6}, {6, 9}, {9, 10}}},
        {4, 8, 1, {{0, 2}, {2, 4}, {4, 6}, {6, 8}}},
        {3, 130, 64, {{0, 64}, {64, 128}, {128, 130}}},  // steps of 64 rows; the last one short
        {8, 130, 64, {{0, 64}, {64, 128}, {128, 130}}},  // no more bands than steps
        {4, 5, 64, {{0, 5}}},                            // one step: one band
        {8, 3, 1, {{0, 1}, {1, 2}, {2, 3}}},
        {4, 7, 0, {{0, 2}, {2, 4}, {4, 6}, {6, 7}}},     // a granularity below 1 counts as 1
        {1, 100, 1, {{0, 100}}},
        {4, 0, 1, {}},
        {4, -3, 1, {}},
    };
    for (const Case& c : cases) {
        // A fresh pool per case, so the case's thread count sets the split.
        ThreadPerTaskPool pool(c.threads);
        PoolInstalled installed(&pool);
        EXPECT_EQ(BandsOf(c.count, c.granularity), c.expected)
            << c.threads << " threads, " << c.count << " rows by " << c.granularity;
    }
}

TEST(ParallelTest, WithoutPoolOrFreeThreadTheCallerDoesEveryJob)
{
    // Both runs must do every job exactly once on this thread: first with no pool, then with a
    // pool that refuses every task.
    const std::thread::id caller = std::this_thread::get_id();
    const auto runOnCaller = [&] {
        std::vector<int> done(6, 0);
        bool allOnCaller = true;
        Parallel::ForEachJob(6, [&](int i) {
            ++done[size_t(i)];
            allOnCaller = allOnCaller && std::this_thread::get_id() == caller;
        });
        EXPECT_EQ(done, std::vector<int>(6, 1));
        EXPECT_TRUE(allOnCaller);
    };
    EXPECT_EQ(Parallel::ThreadCount(), 1);
    runOnCaller();
    ThreadPerTaskPool full(4, /*full=*/true);
    PoolInstalled installed(&full);
    // A refusing pool still reports its thread count, so ThreadCount alone does not promise that
    // helpers will run.
    EXPECT_EQ(Parallel::ThreadCount(), 4);
    runOnCaller();
}

TEST(ParallelTest, JobsRunOnHelpersAndEachOnce)
{
    ThreadPerTaskPool pool(4);
    PoolInstalled installed(&pool);
    // The counters are atomic because the caller and the helpers increment them concurrently; each
    // index must end at 1.
    std::vector<std::atomic<int>> done(1000);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    Parallel::ForEachJob(1000, [&](int i) {
        done[size_t(i)].fetch_add(1);
        std::lock_guard<std::mutex> lock(mutex);
        threads.insert(std::this_thread::get_id());
    });
    for (const auto& d : done)
        ASSERT_EQ(d.load(), 1);
    // The caller and at most three helpers (a helper may find every job taken).
    EXPECT_EQ(pool.Started(), 3);
    EXPECT_LE(threads.size(), 4u);
}

TEST(ParallelTest, NestedCallsFromHelpersFinish)
{
    ThreadPerTaskPool pool(3);
    PoolInstalled installed(&pool);
    std::atomic<int64_t> sum{0};
    // Each outer job, possibly running on a helper, calls ForEachBand again while the three-thread
    // pool may be fully busy, so the inner call has to finish even when no helper is free.
    Parallel::ForEachJob(4, [&](int outer) {
        Parallel::ForEachBand(100, 1, [&](int begin, int end) {
            for (int row = begin; row < end; ++row)
                sum += outer * 100 + row;
        });
    });
    // The expected total is 100·100·(0+1+2+3) + 4·(0+…+99) = 60000 + 19800 = 79800.
    int64_t expected = 0;
    for (int outer = 0; outer < 4; ++outer)
        for (int row = 0; row < 100; ++row)
            expected += outer * 100 + row;
    EXPECT_EQ(sum.load(), expected);
}

TEST(ParallelTest, FirstFailureReachesTheCallerAfterEveryRunningJob)
{
    // On the calling thread alone: the jobs after the failing one are not started.
    int started = 0;
    // No pool is installed yet, so the jobs run in index order on the caller; jobs 0 to 5 start
    // and the throw from job 5 stops the rest, hence 6.
    EXPECT_THROW(Parallel::ForEachJob(100,
                                      [&](int i) {
                                          ++started;
                                          if (i == 5)
                                              throw std::runtime_error("job 5");
                                      }),
                 std::runtime_error);
    EXPECT_EQ(started, 6);

    // With helpers: the call returns only when no job runs any more.
    ThreadPerTaskPool pool(4);
    PoolInstalled installed(&pool);
    std::atomic<int> running{0};
    try {
        Parallel::ForEachJob(1000, [&](int i) {
            // running counts the jobs inside their body; the yield widens the window in which
            // several are in flight.
            ++running;
            std::this_thread::yield();
            --running;
            if (i == 5)
                throw std::runtime_error("job 5");
        });
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        // The exception that arrives is the one job 5 threw, with its message intact.
        EXPECT_STREQ(e.what(), "job 5");
    }
    // Zero here means the call waited for every job in flight before it rethrew.
    EXPECT_EQ(running.load(), 0);
}

TEST(ParallelTest, RowBandsAndTiles)
{
    ThreadPerTaskPool pool(4);
    PoolInstalled installed(&pool);
    const IntRect area(10, 20, 50, 120);
    std::mutex mutex;
    std::vector<IntRect> parts;
    const auto collect = [&](const IntRect& part) {
        std::lock_guard<std::mutex> lock(mutex);
        parts.push_back(part);
    };

    // Below the size limit the whole area is one band; an empty area gives none.
    Parallel::ForEachRowBand(area, area.PixelCount() + 1, collect);
    EXPECT_EQ(parts, std::vector<IntRect>{area});
    parts.clear();
    Parallel::ForEachRowBand(IntRect(5, 5, 5, 50), 0, collect);
    EXPECT_TRUE(parts.empty());

    // With the limit equal to the pixel count, the four-thread pool must give four bands; sorted
    // by top, they must be full width and contiguous from area.top to area.bottom.
    Parallel::ForEachRowBand(area, area.PixelCount(), collect);
    ASSERT_EQ(parts.size(), 4u);
    std::sort(parts.begin(), parts.end(), [](const IntRect& a, const IntRect& b) { return a.top < b.top; });
    int top = area.top;
    for (const IntRect& band : parts) {
        EXPECT_EQ(band.left, area.left);
        EXPECT_EQ(band.right, area.right);
        EXPECT_EQ(band.top, top);
        top = band.bottom;
    }
    EXPECT_EQ(top, area.bottom);

    // Tiles: every pixel in exactly one tile, none empty, whatever the count.
    for (int count : {-1, 1, 3, 7, 16, 5000}) {
        // The counts -1 and 5000 check that out-of-range requests still give a partition: the
        // pairwise loop checks that no tiles overlap and the pixel sum checks that the tiles cover
        // the whole area.
        parts.clear();
        Parallel::ForEachTile(area, count, collect);
        int64_t pixels = 0;
        for (size_t i = 0; i < parts.size(); ++i) {
            EXPECT_FALSE(parts[i].IsEmpty());
            EXPECT_TRUE(parts[i].EnclosedBy(area));
            pixels += parts[i].PixelCount();
            for (size_t j = i + 1; j < parts.size(); ++j)
                EXPECT_TRUE(parts[i].Intersection(parts[j]).IsEmpty()) << count;
        }
        EXPECT_EQ(pixels, area.PixelCount()) << count;
    }
}
