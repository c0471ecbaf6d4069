#include "imaging/Parallel.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

// Linking the Qt imaging library is enough for band work to run on the global pool.
TEST(ParallelQtPoolTest, GlobalPoolIsInstalled)
{
    ASSERT_NE(Parallel::CurrentPool(), nullptr);
    EXPECT_EQ(Parallel::ThreadCount(), QThreadPool::globalInstance()->maxThreadCount());
}

// Every thread of the pool splits its own rows while none is free: each call runs on the threads
// it gets (at least its own) and all of them finish.
TEST(ParallelQtPoolTest, CallsFromEveryPoolThreadFinish)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    const int callers = pool->maxThreadCount() * 2;
    std::vector<std::atomic<int64_t>> sums(static_cast<size_t>(callers));
    for (int c = 0; c < callers; ++c) {
        pool->start([&sums, c] {
            Parallel::ForEachBand(10000, 16, [&](int begin, int end) {
                int64_t sum = 0;
                for (int row = begin; row < end; ++row)
                    sum += row;
                sums[static_cast<size_t>(c)] += sum;
            });
        });
    }
    pool->waitForDone();
    for (const auto& sum : sums)
        EXPECT_EQ(sum.load(), int64_t(10000) * 9999 / 2);
}
