// The framework's small pieces: result folding, task exceptions, square division, task and
// render progress.

#include "ToyInvertFilter.h"
#include "render/ProcessTask.h"
#include "render/RenderPipeline.h"
#include "render/TWProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <new>
#include <stdexcept>

namespace {

// Starts from TWResult_Success and folds each code into it in turn, so an empty list folds to
// success.
TWResult Fold(std::vector<int> codes)
{
    TWResult acc = TWResult_Success;
    for (int c : codes)
        ReduceTaskResults(acc, static_cast<TWResult>(c));
    return acc;
}

TEST(ReduceTaskResults, KeepsTheMostSevereCodeInAnyOrder)
{
    struct Case
    {
        std::vector<int> codes;
        int expected;
    };
    // Severity as the cases fix it: -108 beats -1, -1 beats 1, and 1 beats 0; a code outside
    // these, such as 2, leaves the running result unchanged.
    const Case cases[] = {
        {{}, 0},
        {{0, 0}, 0},
        {{0, 1}, 1},
        {{0, 1, -1}, -1},
        {{0, 1, -1, -108}, -108},
        {{0, 2}, 0},     // an unknown code changes nothing
        {{1, 2}, 1},
        {{-108, 1}, -108},
    };
    for (const Case& c : cases) {
        std::vector<int> codes = c.codes;
        std::sort(codes.begin(), codes.end());
        // Sorting first lets next_permutation visit every distinct order exactly once, so the fold
        // is shown not to depend on order; {0, 1, -1} is checked in all 6 orders.
        do {
            EXPECT_EQ(Fold(codes), c.expected) << "codes in some order, expected " << c.expected;
        } while (std::next_permutation(codes.begin(), codes.end()));
    }
}

// A task that ends the way the test asks.
class ThrowingTask : public RenderStageTask<unsigned char>
{
public:
    // Both base arguments are null, so Process must touch neither a stage nor a record.
    explicit ThrowingTask(int kind) : RenderStageTask<unsigned char>(nullptr, nullptr), m_kind(kind) {}
    void Process() override
    {
        // Kind 0 and any other unlisted value return normally, which is the successful ending.
        switch (m_kind) {
        case 1: throw RenderAbortException();
        case 2: throw std::bad_alloc();
        case 3: throw std::runtime_error("failed");
        case 4: throw RenderException();
        case 5: throw 42;
        default: break;
        }
    }

private:
    int m_kind;
};

TEST(ProcessTask, TurnsExceptionsIntoResultCodes)
{
    // Indexed by kind: an abort maps to 1, bad_alloc to -108, and a runtime_error, a
    // RenderException or a thrown int all map to -1.
    const std::array<int, 6> expected = {0, 1, -108, -1, -1, -1};
    for (int kind = 0; kind < 6; ++kind) {
        std::shared_ptr<RenderStageTask<unsigned char>> task = std::make_shared<ThrowingTask>(kind);
        EXPECT_EQ(ProcessTask<unsigned char>()(task), expected[size_t(kind)]) << "kind " << kind;
    }
}

TEST(StageJob, FoldsTheResultsOfAllTasksOnThePool)
{
    std::vector<std::shared_ptr<RenderStageTask<unsigned char>>> tasks;
    // These endings fold to -1 (failure), since the failure outranks the two aborts.
    for (int kind : {0, 1, 3, 0, 1})
        tasks.push_back(std::make_shared<ThrowingTask>(kind));
    EXPECT_EQ(StartStageJob(tasks).result(), TWResult_Failure);
    tasks.clear();
    // An empty task list still gives a job, and it reports success.
    EXPECT_EQ(StartStageJob(tasks).result(), TWResult_Success);
}

class SquaresTest : public ::testing::Test
{
protected:
    toy::Hooks hooks;
    toy::InvertPipeline<unsigned char> pipeline{&hooks};
    toy::InvertStage<unsigned char> stage{&pipeline, &hooks};
    RenderParameters<unsigned char> record;

    // Checks that each task is an InvertTask tied to this fixture's record and stage with no
    // progress sink yet, then collects the rectangles of the tasks' output views.
    std::vector<IntRect> Squares(int n)
    {
        std::vector<IntRect> result;
        for (const auto& task : DivideIntoSquares<toy::InvertTask<unsigned char>>(n, &record, &stage)) {
            auto* tile = dynamic_cast<toy::InvertTask<unsigned char>*>(task.get());
            EXPECT_NE(tile, nullptr);
            EXPECT_EQ(tile->Record(), &record);
            EXPECT_EQ(tile->Stage(), &stage);
            EXPECT_FALSE(tile->Progress());
            result.push_back(tile->OutputView()->Rect());
        }
        return result;
    }
};

TEST_F(SquaresTest, OneTaskCoversTheWholeOutputThroughAView)
{
    record.outputImage = std::make_shared<Image<unsigned char>>(PixelOrganization::RGB(), IntRect(10, 20, 50, 45));
    const auto tasks = DivideIntoSquares<toy::InvertTask<unsigned char>>(1, &record, &stage);
    ASSERT_EQ(tasks.size(), 1u);
    const auto& view = static_cast<toy::InvertTask<unsigned char>&>(*tasks[0]).OutputView();
    EXPECT_EQ(view->Rect(), IntRect(10, 20, 50, 45));
    // Equal data pointers mean the view addresses the output image's own buffer rather than a
    // copy, and the equal row step lets it walk that buffer.
    EXPECT_EQ(view->Data(), record.outputImage->Data()); // shares the memory
    EXPECT_EQ(view->RowStep(), record.outputImage->RowStep());
}

TEST_F(SquaresTest, SquaresAreDistinctNonEmptyAndCoverTheOutputOnce)
{
    // Rectangles smaller than the grid give empty and repeated parts: none becomes a task.
    for (const IntRect& area : {IntRect(0, 0, 2, 2), IntRect(0, 0, 3, 1), IntRect(5, 5, 6, 6), IntRect(0, 0, 1000, 800),
                                IntRect(0, 0, 7, 300)}) {
        record.outputImage = std::make_shared<Image<unsigned char>>(PixelOrganization::RGB(), area);
        for (int n : {1, 2, 5, 8, 13, 64}) {
            const std::vector<IntRect> squares = Squares(n);
            // Empty and repeated parts are dropped, so n is only an upper bound; a 2×2 area asked
            // for 64 squares gives at most 4.
            EXPECT_LE(squares.size(), size_t(n));
            int64_t covered = 0;
            for (size_t i = 0; i < squares.size(); ++i) {
                EXPECT_FALSE(squares[i].IsEmpty());
                EXPECT_TRUE(squares[i].EnclosedBy(area));
                covered += squares[i].PixelCount();
                for (size_t j = 0; j < i; ++j)
                    EXPECT_FALSE(squares[i].Overlaps(squares[j])) << "n " << n;
            }
            // The squares lie inside the area and do not overlap, so an equal pixel total proves
            // they cover every pixel exactly once.
            EXPECT_EQ(covered, area.PixelCount()) << "n " << n;
        }
    }
}

TEST_F(SquaresTest, NoOutputImageGivesNoTasks)
{
    // The fixture never sets record.outputImage here.
    EXPECT_TRUE(Squares(8).empty());
}

TEST(TaskProgress, StageProgressIsTheSlowestTask)
{
    std::vector<std::shared_ptr<RenderStageTaskProgress>> sinks(3);
    for (auto& s : sinks)
        s = std::make_shared<RenderStageTaskProgress>();
    // An empty list counts as finished.
    EXPECT_EQ(MinimumTaskProgress({}), 1.0);
    sinks[0]->Update(1.0);
    sinks[1]->Update(1.0);
    // A fresh sink reads 0, so the minimum stays 0 until every task has reported.
    EXPECT_EQ(MinimumTaskProgress(sinks), 0.0); // one task has not reported yet
    sinks[2]->Update(0.25);
    EXPECT_EQ(MinimumTaskProgress(sinks), 0.25);
}

TEST(TaskProgress, AttachGivesEveryTaskAFreshSink)
{
    std::vector<std::shared_ptr<RenderStageTask<unsigned char>>> tasks{std::make_shared<ThrowingTask>(0),
                                                                      std::make_shared<ThrowingTask>(0)};
    const auto sinks = AttachFreshProgress(tasks);
    ASSERT_EQ(sinks.size(), 2u);
    EXPECT_EQ(tasks[1]->Progress(), sinks[1]);
    // Each sink is new and starts at 0.
    EXPECT_EQ(sinks[0]->Value(), 0.0);
}

TEST(FinalRenderingProgress, WeightsBlocksByAreaAndNeverGoesDown)
{
    // Two blocks of areas 3 : 1.
    FinalRenderingProgress progress({IntRect(0, 0, 30, 10), IntRect(30, 0, 40, 10)});
    // Areas are 300 and 100 pixels, giving weights of 300/400 = 0.75 and 0.25.
    EXPECT_DOUBLE_EQ(progress.BlockWeights()[0], 0.75);
    progress.Update(0.5);
    // Progress is expressed in thousandths: 0.5 × 0.75 × 1000 = 375.
    EXPECT_EQ(progress.CurrentValue(), 375);
    progress.Update(1.0);
    EXPECT_EQ(progress.CurrentValue(), 750);
    progress.Update(0.2); // a stale, lower value is ignored
    EXPECT_EQ(progress.CurrentValue(), 750);
    // Block 0's full 750 is now banked, and later updates scale block 1's 0.25 share, so 0.5 gives
    // 750 + 125 = 875.
    progress.BlockFinished(0);
    progress.Update(0.0);
    EXPECT_EQ(progress.CurrentValue(), 750);
    progress.Update(0.5);
    EXPECT_EQ(progress.CurrentValue(), 875);
    progress.Update(1.0);
    EXPECT_EQ(progress.CurrentValue(), 1000);
}

TEST(FinalRenderingProgress, RoundsToTheNearestThousandth)
{
    FinalRenderingProgress progress({IntRect(0, 0, 3, 1)});
    // The value is rounded to the nearest thousandth, not truncated.
    progress.Update(1.0 / 3.0); // 333.33 -> 333
    EXPECT_EQ(progress.CurrentValue(), 333);
    progress.Update(0.9995); // 999.5 -> 1000
    EXPECT_EQ(progress.CurrentValue(), 1000);
}

TEST(RenderPipeline, BaseCutsBlocksOf1000BottomRowFirst)
{
    RenderPipeline<unsigned short> base;
    // 2500 × 1200 splits into columns at 0, 1000 and 2000 (the last only 500 wide) and two rows;
    // the full 1000-high row is cut from the bottom, leaving the short 200-high row on top, so
    // there are 3 × 2 = 6 blocks.
    const auto blocks = base.DivideIntoBlocks(IntRect(0, 0, 2500, 1200), FilterParameters());
    ASSERT_EQ(blocks.size(), 6u);
    EXPECT_EQ(blocks[0], IntRect(0, 200, 1000, 1200));
    EXPECT_EQ(blocks[5], IntRect(2000, 0, 2500, 200));
    EXPECT_TRUE(base.Stages().empty());
}

TEST(FinalRenderingAbort, ThrowsOnlyOnceSet)
{
    FinalRenderingAbort abort;
    // Before SetAborted, TestThrow returns normally.
    EXPECT_NO_THROW(abort.TestThrow());
    abort.SetAborted();
    EXPECT_TRUE(abort.Test());
    EXPECT_THROW(abort.TestThrow(), RenderAbortException);
}

} // namespace
