/*
 * Checks how TWResult codes merge by severity, how RunAsUnitOfWork turns exceptions into codes,
 * that an abort is also a RenderException, and how ProgressRange maps a sub-task's 0..1 progress
 * onto a share of its sink, nested ranges included.
 */
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <vector>

#include "imaging/AbortTester.h"
#include "imaging/ProgressUpdateSink.h"
#include "imaging/RenderException.h"
#include "imaging/TWResult.h"

namespace {

struct RecordingSink : ProgressUpdateSink
{
    std::vector<double> values;
    void Update(double f) override { values.push_back(f); }
};

}  // namespace

TEST(TWResult, MergeKeepsTheMostSevere)
{
    // The codes are listed from most to least severe, so merging any two must give the one with
    // the smaller index.
    const TWResult order[] = {TWResult_OutOfMemory, TWResult_Failure, TWResult_Aborted, TWResult_Success};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            const TWResult expected = order[std::min(i, j)];
            EXPECT_EQ(MergeResults(order[i], order[j]), expected) << order[i] << " with " << order[j];
        }
    // Pins the numeric values of three of the codes.
    EXPECT_EQ(static_cast<int>(TWResult_OutOfMemory), -108);
    EXPECT_EQ(static_cast<int>(TWResult_Aborted), 1);
    EXPECT_EQ(static_cast<int>(TWResult_Failure), -1);
}

TEST(TWResult, ExceptionsBecomeCodesAtTheEndOfAUnitOfWork)
{
    EXPECT_EQ(RunAsUnitOfWork([] { throw std::bad_alloc(); }), TWResult_OutOfMemory);
    EXPECT_EQ(RunAsUnitOfWork([] { throw RenderAbortException(); }), TWResult_Aborted);
    EXPECT_EQ(RunAsUnitOfWork([] { throw RenderException(); }), TWResult_Failure);
    EXPECT_EQ(RunAsUnitOfWork([] { throw std::runtime_error("x"); }), TWResult_Failure);
    // Even a thrown int becomes Failure, and a callable that returns a code has that code passed
    // through.
    EXPECT_EQ(RunAsUnitOfWork([] { throw 42; }), TWResult_Failure);
    EXPECT_EQ(RunAsUnitOfWork([] {}), TWResult_Success);
    EXPECT_EQ(RunAsUnitOfWork([] { return TWResult_Aborted; }), TWResult_Aborted);
    // A null exception pointer means no failure.
    EXPECT_EQ(ResultFromException(nullptr), TWResult_Success);
}

TEST(AbortTester, AbortIsAlsoARenderException)
{
    bool caughtAsRenderException = false;
    try {
        // The abort is caught through its RenderException base, so a RenderException handler
        // placed before an abort handler would also take aborts.
        throw RenderAbortException();
    } catch (const RenderException&) {
        caughtAsRenderException = true;
    }
    EXPECT_TRUE(caughtAsRenderException);

    // DummyAbortTester never signals an abort.
    const DummyAbortTester dummy;
    const AbortTester& tester = dummy;
    EXPECT_FALSE(tester.Test());
    EXPECT_NO_THROW(tester.TestThrow());
}

TEST(ProgressRange, MapsOntoItsShareAndNests)
{
    RecordingSink sink;
    ProgressRange range(&sink, 0.4, 0.7);
    range.Update(0.0);
    // Updates map as lo + f × (hi − lo): 0.5 gives 0.4 + 0.15 = 0.55.
    range.Update(0.5);
    range.Update(1.0);
    ASSERT_EQ(sink.values.size(), 3u);
    EXPECT_DOUBLE_EQ(sink.values[0], 0.4);
    EXPECT_DOUBLE_EQ(sink.values[1], 0.55);
    EXPECT_DOUBLE_EQ(sink.values[2], 0.7);

    RecordingSink outerSink;
    ProgressRange outer(&outerSink, 0.5, 1.0);
    ProgressRange inner(&outer, 0.0, 0.5);
    // inner maps 0.5 to 0.25 on outer, which maps that to 0.5 + 0.25 × 0.5 = 0.625.
    inner.Update(0.5);
    ASSERT_EQ(outerSink.values.size(), 1u);
    EXPECT_DOUBLE_EQ(outerSink.values[0], 0.625);

    // Consecutive shares give the caller one rising sequence; no clamping outside 0..1.
    RecordingSink steps;
    ProgressRange a(&steps, 0.0, 0.4), b(&steps, 0.4, 0.7);
    a.Update(1.0);
    // 1.5 on b gives 0.4 + 1.5 × 0.3 = 0.85, past b's upper end of 0.7.
    b.Update(1.5);
    EXPECT_DOUBLE_EQ(steps.values[0], 0.4);
    EXPECT_DOUBLE_EQ(steps.values[1], 0.85);

    // A range with no sink must accept updates without throwing.
    ProgressRange nowhere(nullptr, 0, 1);
    EXPECT_NO_THROW(nowhere.Update(0.5));
}
