// The stage loop both drivers share: how a run of stages ends (every stage, a failed, aborted or
// cancelled one, a failed preparation), and the progress and shares of the stages.

#include "render/StageDriver.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

namespace {

// A task that ends as asked: 0 succeeds, 1 aborts, 2 runs out of memory, 3 fails.
class EndingTask : public RenderStageTask<unsigned char>
{
public:
    EndingTask(RenderStage<unsigned char>* stage, int ending)
        : RenderStageTask<unsigned char>(stage, nullptr), m_ending(ending)
    {
    }
    void Process() override
    {
        switch (m_ending) {
        case 1: throw RenderAbortException();
        case 2: throw std::bad_alloc();
        case 3: throw std::runtime_error("failed");
        default: break;
        }
    }

private:
    int m_ending;
};

// A stage of one task per ending; it counts how often it was divided.
class EndingStage : public RenderStage<unsigned char>
{
public:
    EndingStage(std::vector<int> endings, double weight = 1.0) : m_endings(std::move(endings)), m_weight(weight) {}

    std::vector<std::shared_ptr<RenderStageTask<unsigned char>>> DivideIntoTasks(int,
                                                                                RenderParameters<unsigned char>*) override
    {
        ++divided;
        std::vector<std::shared_ptr<RenderStageTask<unsigned char>>> tasks;
        for (int ending : m_endings)
            tasks.push_back(std::make_shared<EndingTask>(this, ending));
        return tasks;
    }
    void InputAreaDesired(const IntRect& outputArea, const IntRect&, const RenderParameters<unsigned char>*,
                          Vector2<int>&, IntRect& inputArea) override
    {
        inputArea = outputArea;
    }
    double StageProgress(const RenderParameters<unsigned char>*) const override { return m_weight; }

    int divided = 0;

private:
    std::vector<int> m_endings;
    double m_weight;
};

using Stages = RenderPipeline<unsigned char>::StageList;

// Waits for the launched job as the processing driver does (without its polls).
void WaitForJob(const std::vector<std::shared_ptr<RenderStageTask<unsigned char>>>&,
                const std::function<const QFuture<TWResult>&()>& launch)
{
    QFuture<TWResult> job = launch();
    job.waitForFinished();
}

TEST(StageSequence, RunEndsAtTheFirstStageThatDoesNotSucceed)
{
    struct Case
    {
        std::vector<std::vector<int>> stages; // the endings of each stage's tasks
        int preparationFailsAt;               // -1: never
        int result;
        std::vector<int> divided;
    } cases[] = {
        {{{0, 0}, {0}}, -1, 0, {1, 1}},
        {{{}, {0}}, -1, 0, {1, 1}},           // a stage without tasks succeeds at once
        {{{0, 3}, {0}}, -1, -1, {1, 0}},      // nothing renders over a failed stage's pixels
        {{{3, 2}, {0}}, -1, -108, {1, 0}},
        {{{0}, {1, 0}, {0}}, -1, 1, {1, 1, 0}},
        {{{0}, {0}}, 1, -43, {1, 0}},         // the preparation's code, the stage never divided
        {{}, -1, 0, {}},
    };
    for (const Case& c : cases) {
        Stages stages;
        for (const auto& endings : c.stages)
            stages.push_back(std::make_shared<EndingStage>(endings));
        RenderParameters<unsigned char> record;
        StageSequence<unsigned char> sequence;
        sequence.Begin(stages, record);
        int prepared = 0;
        const TWResult result = RunStagesWaiting(
            sequence, record, 4,
            [&](RenderStage<unsigned char>&, int& taskCount) {
                EXPECT_EQ(taskCount, 4);
                return prepared++ == c.preparationFailsAt ? TWResult(-43) : TWResult_Success;
            },
            WaitForJob);
        EXPECT_EQ(result, c.result) << c.result;
        EXPECT_FALSE(sequence.StagesLeft());
        for (size_t s = 0; s < stages.size(); ++s)
            EXPECT_EQ(static_cast<EndingStage&>(*stages[s]).divided, c.divided[s]) << c.result << " stage " << s;
        // Asking again after the end gives the same answer.
        if (c.preparationFailsAt < 0) {
            EXPECT_EQ(sequence.Advance(), result == TWResult_Success ? StageStep::Finished : StageStep::Ended);
        }
    }
}

TEST(StageSequence, CancelledJobEndsTheSequenceAsAborted)
{
    Stages stages{std::make_shared<EndingStage>(std::vector<int>{0}), std::make_shared<EndingStage>(std::vector<int>{0})};
    RenderParameters<unsigned char> record;
    StageSequence<unsigned char> sequence;
    sequence.Begin(stages, record);
    ASSERT_EQ(sequence.Advance(), StageStep::SetUpNext);
    sequence.Divide(2, record);
    QFuture<TWResult> job = sequence.Launch();
    job.waitForFinished();
    sequence.CancelJob();
    EXPECT_EQ(sequence.Advance(), StageStep::Ended);
    EXPECT_EQ(sequence.Result(), TWResult_Aborted);
    EXPECT_FALSE(sequence.StagesLeft());
    EXPECT_EQ(static_cast<EndingStage&>(*stages[1]).divided, 0);
}

// A run whose wait never launches the job would set the same stage up again and again.
TEST(StageSequence, RunThatNeverLaunchesFails)
{
    auto stage = std::make_shared<EndingStage>(std::vector<int>{0});
    RenderParameters<unsigned char> record;
    StageSequence<unsigned char> sequence;
    sequence.Begin({stage}, record);
    const TWResult result = RunStagesWaiting(
        sequence, record, 1, [](RenderStage<unsigned char>&, int&) { return TWResult_Success; },
        [](const auto&, auto&&) {});
    EXPECT_EQ(result, TWResult_Failure);
    EXPECT_EQ(stage->divided, 1);
}

// Progress: the launched stages' weights, the running one's by its slowest task.
TEST(StageSequence, ProgressAndSharesFollowTheStageWeights)
{
    Stages stages{std::make_shared<EndingStage>(std::vector<int>{0, 0}, 1.0),
                  std::make_shared<EndingStage>(std::vector<int>{0}, 3.0)};
    RenderParameters<unsigned char> record;
    StageSequence<unsigned char> sequence;
    EXPECT_EQ(sequence.Progress(), 0.0) << "nothing begun";
    sequence.Begin(stages, record);
    EXPECT_EQ(sequence.Shares(), (std::vector<double>{0.25, 0.75}));
    EXPECT_EQ(sequence.Progress(), 0.0);

    ASSERT_EQ(sequence.Advance(), StageStep::SetUpNext);
    sequence.Divide(2, record);
    ASSERT_EQ(sequence.TaskProgress().size(), 2u);
    sequence.TaskProgress()[0]->Update(0.5);
    sequence.TaskProgress()[1]->Update(0.75);
    QFuture<TWResult> job = sequence.Launch();
    job.waitForFinished();
    EXPECT_EQ(sequence.Progress(), 0.5 * 1.0 / 4.0) << "the first stage by its slowest task";

    ASSERT_EQ(sequence.Advance(), StageStep::SetUpNext);
    sequence.Divide(2, record);
    job = sequence.Launch();
    job.waitForFinished();
    EXPECT_EQ(sequence.Progress(), 1.0 / 4.0) << "the second stage's task has not reported";
    sequence.TaskProgress()[0]->Update(1.0);
    EXPECT_EQ(sequence.Progress(), 1.0);
    EXPECT_EQ(sequence.Advance(), StageStep::Finished);

    struct Case
    {
        std::vector<double> weights;
        std::vector<double> shares;
    } cases[] = {
        {{0.0, 0.0}, {0.5, 0.5}}, // no weight: equal shares
        {{-1.0, 1.0}, {0.0, 1.0}},
        {{0.0, 2.0}, {0.0, 1.0}},
    };
    for (const Case& c : cases) {
        Stages weighted;
        for (double w : c.weights)
            weighted.push_back(std::make_shared<EndingStage>(std::vector<int>{0}, w));
        sequence.Begin(weighted, record);
        EXPECT_EQ(sequence.Shares(), c.shares);
        EXPECT_EQ(sequence.Progress(), 0.0);
    }
}

} // namespace
