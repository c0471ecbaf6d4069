// The processing driver over in-memory buffers, with the toy invert filter: results, progress,
// cancellation, failures and the driver's edge cases.

#include "ToyInvertFilter.h"
#include "filter/params/ParameterKeys.h"
#include "imaging/FinishedRows.h"
#include "imaging/RegionScaler.h"
#include "render/ProgressAbortDelegate.h"
#include "render/TWProcess.h"

#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Waits (without a deadline that a slow machine could miss) for a condition that another thread
// makes true; gives up after a long time so that a broken driver fails instead of hanging.
template <typename Predicate>
bool WaitFor(Predicate done)
{
    // At most 60000 sleeps of at least 1 ms each, so the wait lasts about a minute or more. The
    // final call to done() counts a condition that became true during the last sleep.
    for (int i = 0; i < 60000 && !done(); ++i)
        std::this_thread::sleep_for(1ms);
    return done();
}

// Delegate that counts abort polls, runs onCheck on each poll and answers with abortRequested.
// Each progress update is stored together with the block the filter last reported; the vectors are
// guarded by mutex, which the tests also take before reading them.
class RecordingDelegate : public ProgressAbortDelegate
{
public:
    bool CheckAbort() override
    {
        ++checks;
        if (onCheck)
            onCheck();
        return abortRequested.load();
    }
    void UpdateProgress(double fraction, const QString& text) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        fractions.push_back(fraction);
        // Pairs each fraction with the block index set by the filter hook, or with -1 if no block
        // has started yet.
        blockAtUpdate.push_back(currentBlock.load());
        // Stays true only while every text passed in has been empty.
        textsEmpty = textsEmpty && text.isEmpty();
        ++updates;
    }
    void UpdateFileProgress(int, int) override {}

    std::function<void()> onCheck;
    std::atomic<bool> abortRequested{false};
    std::atomic<int> checks{0};
    std::atomic<int> updates{0};
    std::atomic<int> currentBlock{-1};
    std::mutex mutex;
    std::vector<double> fractions;
    std::vector<int> blockAtUpdate;
    bool textsEmpty = true;
};

// Renders one area from a pattern buffer into an output filled with 7. It hands the filter a RndS
// parameter of 4242; after a completed render the filter holds that value, so ParametersAdopted
// tells a finished render from a failed or aborted one.
template <typename T>
struct BufferRender
{
    // Four samples set the organization's third argument, so the fourth sample is carried as an
    // extra channel.
    explicit BufferRender(const IntRect& area, int samples = 3)
        : organization(PixelOrganization(PixelOrganization::kColorSpaceRGB, 3, samples == 4)),
          input(toy::PatternBuffer<T>(area, samples)),
          output(toy::FilledBuffer<T>(area.OffsetToOrigin(), samples, T(7)))
    {
        parameters.SetParameter(Keys::RndS, 4242);
    }

    TWProcess::ProcessConfiguration Config(ProgressAbortDelegate* delegate = nullptr)
    {
        // After a test has reset input, the area falls back to 8 x 8, so a configuration still
        // builds and the driver's own checks decide the result.
        const IntRect area = input ? input->Rect() : IntRect(0, 0, 8, 8);
        return TWProcess::ProcessConfiguration({.delegate = delegate,
                                                .filter = filter,
                                                .parameters = parameters,
                                                .standAlone = true,
                                                .organization = organization,
                                                .layerArea = area,
                                                .selectionArea = area,
                                                .documentArea = area,
                                                .randomSeed = 5,
                                                .inputBuffer = input,
                                                .outputBuffer = output});
    }

    // Whether the output equals the inverted input over rect (output coordinates = input ones).
    ::testing::AssertionResult Inverted(const IntRect& rect) const
    {
        const int white = SampleRange<T>::White;
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x)
                for (int c = 0; c < input->SamplesPerPixel(); ++c) {
                    const int in = toy::SampleAt<T>(*input, x, y, c);
                    const int out = toy::SampleAt<T>(*output, x, y, c);
                    // Inversion is white - in; for 8 bits, 200 becomes 55.
                    if (out != white - in)
                        return ::testing::AssertionFailure() << "at " << x << "," << y << "," << c << ": " << out
                                                             << " for input " << in;
                }
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult Untouched(const IntRect& rect) const
    {
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x)
                for (int c = 0; c < output->SamplesPerPixel(); ++c)
                    if (toy::SampleAt<T>(*output, x, y, c) != 7)
                        return ::testing::AssertionFailure() << "written at " << x << "," << y;
        return ::testing::AssertionSuccess();
    }
    // Reads the parameter back from the filter and compares it with the 4242 set in the
    // constructor.
    bool ParametersAdopted() { return filter->GetFilterParameters(0).GetParameter<int>(Keys::RndS) == 4242; }

    std::shared_ptr<toy::ToyFilter> filter = std::make_shared<toy::ToyFilter>();
    PixelOrganization organization;
    std::shared_ptr<TWImageBuffer> input;
    std::shared_ptr<TWImageBuffer> output;
    FilterParameters parameters;
};

// Each case must give the exact inversion without inputTooSmall, with the parameters adopted, and
// with every task count the filter recorded equal to the count set. The cases cover a size just
// over the default block of 1000, odd sizes, small block sizes, four samples, and areas smaller
// than the task count.
template <typename T>
void CheckInversionTable()
{
    struct Case
    {
        IntRect area;
        int blockSize; // 0: the default 1000
        int tasks;
        int samples;
    };
    const Case cases[] = {
        {IntRect(0, 0, 1203, 1011), 0, 1, 3}, {IntRect(0, 0, 1203, 1011), 0, 8, 3},
        {IntRect(0, 0, 61, 47), 0, 8, 4},     {IntRect(0, 0, 61, 47), 7, 1, 3},
        {IntRect(0, 0, 61, 47), 7, 8, 3},     {IntRect(0, 0, 61, 47), 16, 8, 4},
        {IntRect(0, 0, 5, 3), 2, 8, 3}, // squares smaller than the task grid
        {IntRect(0, 0, 1, 1), 1, 8, 3},
    };
    for (const Case& c : cases) {
        BufferRender<T> render(c.area, c.samples);
        render.filter->SetBlockSize(c.blockSize);
        auto config = render.Config();
        config.SetTaskCount(c.tasks);
        SCOPED_TRACE(::testing::Message() << c.area.Width() << "x" << c.area.Height() << " block " << c.blockSize
                                          << " tasks " << c.tasks << " samples " << c.samples);
        EXPECT_EQ(TWProcess::ProcessImage(config), TWResult_Success);
        EXPECT_TRUE(render.Inverted(c.area));
        EXPECT_FALSE(render.filter->hooks.inputTooSmall);
        EXPECT_TRUE(render.ParametersAdopted());
        std::lock_guard<std::mutex> lock(render.filter->hooks.mutex);
        for (int n : render.filter->hooks.taskCounts)
            EXPECT_EQ(n, c.tasks);
    }
}

TEST(ProcessImage, EightBitRenderEqualsDirectInversionForAnyBlocksAndTasks) { CheckInversionTable<unsigned char>(); }
TEST(ProcessImage, SixteenBitRenderEqualsDirectInversionForAnyBlocksAndTasks) { CheckInversionTable<unsigned short>(); }

// With the default configuration the driver runs one task per ideal thread, at least one; with
// multithreaded cleared it runs exactly one.
TEST(ProcessImage, MultithreadedFlagGivesOneTaskPerIdealThread)
{
    BufferRender<unsigned char> render(IntRect(0, 0, 40, 40));
    auto config = render.Config();
    ASSERT_EQ(TWProcess::ProcessImage(config), TWResult_Success);
    config.multithreaded = false;
    ASSERT_EQ(TWProcess::ProcessImage(config), TWResult_Success);
    std::lock_guard<std::mutex> lock(render.filter->hooks.mutex);
    ASSERT_EQ(render.filter->hooks.taskCounts.size(), 2u);
    EXPECT_EQ(render.filter->hooks.taskCounts[0], std::max(1, QThread::idealThreadCount()));
    EXPECT_EQ(render.filter->hooks.taskCounts[1], 1);
}

TEST(ProcessImage, DelegateSeesMonotonicProgressWeightedByBlockArea)
{
    // Block areas are 40 x 30 = 1200 and 40 x 10 = 400, so the first block holds 1200 / 1600 =
    // 0.75 of the progress.
    BufferRender<unsigned char> render(IntRect(0, 0, 40, 40));
    // Two blocks of areas 3 : 1, and two stages of weights 1 : 3.
    render.filter->pipeline8.blocks = {IntRect(0, 10, 40, 40), IntRect(0, 0, 40, 10)};
    render.filter->pipeline8.stageCount = 2;
    render.filter->pipeline8.stageWeights = {1.0, 3.0};
    RecordingDelegate delegate;
    // Every task stops half-way until the driver has polled twice more, so that progress is
    // reported while each stage runs.
    render.filter->hooks.beforeRow8 = [&](const RenderParameters<unsigned char>* record, int row) {
        delegate.currentBlock = record->blockIndex;
        if (row == 5) {
            const int seen = delegate.updates.load();
            WaitFor([&] { return delegate.updates.load() >= seen + 2; });
        }
    };
    auto config = render.Config(&delegate);
    config.SetTaskCount(3);
    ASSERT_EQ(TWProcess::ProcessImage(config), TWResult_Success);
    EXPECT_TRUE(render.Inverted(IntRect(0, 0, 40, 40)));

    std::lock_guard<std::mutex> lock(delegate.mutex);
    // Each of the two blocks pauses for at least two updates, which gives four or more.
    ASSERT_GE(delegate.fractions.size(), 4u);
    EXPECT_TRUE(delegate.textsEmpty);
    double last = 0.0;
    bool sawSecondBlock = false;
    for (size_t i = 0; i < delegate.fractions.size(); ++i) {
        const double f = delegate.fractions[i];
        EXPECT_GE(f, last) << "update " << i;
        EXPECT_LE(f, 1.0);
        // Fractions come in whole thousandths, so f * 1000 is a whole number.
        EXPECT_DOUBLE_EQ(f * 1000.0, std::round(f * 1000.0)); // thousandths
        if (delegate.blockAtUpdate[i] == 0)
            EXPECT_LE(f, 0.75) << "the first block holds three quarters of the area";
        else
            sawSecondBlock = true;
        last = f;
    }
    EXPECT_TRUE(sawSecondBlock);
}

// Four quadrant blocks, with an abort requested when block 2 starts, for one task and for four.
// The top half (blocks 0 and 1) must stay inverted, the bottom half must keep its fill, no task of
// block 3 may run, and the parameters must not be adopted.
TEST(ProcessImage, AbortFromTheDelegateKeepsEarlierBlocksAndStopsTheRest)
{
    for (int tasks : {1, 4}) {
        BufferRender<unsigned short> render(IntRect(0, 0, 40, 40));
        render.filter->pipeline16.blocks = {IntRect(0, 0, 20, 20), IntRect(20, 0, 40, 20), IntRect(0, 20, 20, 40),
                                            IntRect(20, 20, 40, 40)};
        RecordingDelegate delegate;
        std::atomic<int> tasksOfLaterBlocks{0};
        // When the third block starts, ask the delegate to abort and wait until the driver has
        // passed that on to the tasks.
        render.filter->hooks.beforeRow16 = [&](const RenderParameters<unsigned short>* record, int row) {
            if (record->blockIndex == 3)
                ++tasksOfLaterBlocks;
            if (record->blockIndex == 2 && row == 0) {
                delegate.abortRequested = true;
                // The hook returns only once the abort has reached the task's abortTester. Without
                // this wait the task could go on and write block 2, which the test expects to stay
                // untouched.
                WaitFor([&] { return record->abortTester->Test(); });
            }
        };
        auto config = render.Config(&delegate);
        config.SetTaskCount(tasks);
        EXPECT_EQ(TWProcess::ProcessImage(config), TWResult_Aborted);
        EXPECT_TRUE(render.Inverted(IntRect(0, 0, 40, 20))) << "blocks written before the abort stay written";
        EXPECT_TRUE(render.Untouched(IntRect(0, 20, 40, 40)));
        EXPECT_EQ(tasksOfLaterBlocks, 0);
        EXPECT_FALSE(render.ParametersAdopted());
    }
}

// Each exception thrown inside a task maps to one result: bad_alloc to TWResult_OutOfMemory, any
// other exception to TWResult_Failure, and RenderAbortException to TWResult_Aborted. In every case
// the first block stays written and the second stays untouched.
TEST(ProcessImage, TaskFailuresEndTheRenderWithTheirCode)
{
    struct Case
    {
        int kind;
        TWResult expected;
    };
    // c is a copy made for each iteration, so the hook's reference to it stays valid for that
    // render.
    for (const Case c : {Case{0, TWResult_OutOfMemory}, Case{1, TWResult_Failure}, Case{2, TWResult_Aborted}}) {
        BufferRender<unsigned char> render(IntRect(0, 0, 30, 20));
        render.filter->pipeline8.blocks = {IntRect(0, 0, 15, 20), IntRect(15, 0, 30, 20)};
        render.filter->hooks.beforeRow8 = [&](const RenderParameters<unsigned char>* record, int row) {
            if (record->blockIndex == 1 && row == 3) {
                if (c.kind == 0)
                    throw std::bad_alloc();
                if (c.kind == 1)
                    throw std::runtime_error("broken");
                throw RenderAbortException();
            }
        };
        auto config = render.Config();
        config.SetTaskCount(2);
        EXPECT_EQ(TWProcess::ProcessImage(config), c.expected) << "kind " << c.kind;
        EXPECT_TRUE(render.Inverted(IntRect(0, 0, 15, 20)));
        EXPECT_TRUE(render.Untouched(IntRect(15, 0, 30, 20)));
        EXPECT_FALSE(render.ParametersAdopted());
    }
}

TEST(ProcessImage, ABlockThatCannotBeAllocatedGivesOutOfMemory)
{
    BufferRender<unsigned char> render(IntRect(0, 0, 8, 8));
    // A single block of 2^30 x 2^30 pixels; the failed allocation must come back as a result code,
    // not as an exception leaving ProcessImage.
    render.filter->pipeline8.blocks = {IntRect(0, 0, 1 << 30, 1 << 30)}; // far beyond any address space
    auto config = render.Config();
    EXPECT_EQ(TWProcess::ProcessImage(config), TWResult_OutOfMemory);
    EXPECT_FALSE(render.ParametersAdopted());
}

TEST(ProcessImage, BytesPerChannelOtherThanOneOrTwoFailsWithoutTouchingAnything)
{
    BufferRender<unsigned char> render(IntRect(0, 0, 8, 8));
    // The input's sample size disagrees with the render, so the driver must refuse before the
    // filter's setup runs and before any output is written.
    render.input = std::make_shared<TWImageBuffer>(IntRect(0, 0, 8, 8), 4, 3); // float samples
    auto config = render.Config();
    EXPECT_EQ(TWProcess::ProcessImage(config), TWResult_Failure);
    EXPECT_EQ(render.filter->hooks.setupCalls, 0);
    EXPECT_TRUE(render.Untouched(IntRect(0, 0, 8, 8)));
    EXPECT_FALSE(render.ParametersAdopted());
}

TEST(ProcessImage, MissingBuffersFail)
{
    {
        // Without an input buffer the configuration keeps the fallback area of 8 x 8, and the
        // driver must fail.
        BufferRender<unsigned char> render(IntRect(0, 0, 8, 8));
        render.input.reset();
        auto config = render.Config();
        EXPECT_EQ(TWProcess::ProcessImage(config), TWResult_Failure);
    }
    {
        // Without an output buffer the first block renders and its write fails.
        BufferRender<unsigned char> render(IntRect(0, 0, 8, 8));
        render.output.reset();
        auto config = render.Config();
        EXPECT_EQ(TWProcess::ProcessImage(config), TWResult_Failure);
        EXPECT_GT(render.filter->hooks.tasksRun, 0);
        EXPECT_FALSE(render.ParametersAdopted());
    }
    {
        // A scaled mask without the unscaled one.
        BufferRender<unsigned char> render(IntRect(0, 0, 8, 8));
        auto config = render.Config();
        // The scaled mask alone is refused before any task runs.
        config.scaledMaskBuffer = toy::FilledBuffer<unsigned char>(IntRect(0, 0, 8, 8), 1, 255);
        EXPECT_EQ(TWProcess::ProcessImage(config), TWResult_Failure);
        EXPECT_EQ(render.filter->hooks.tasksRun, 0);
    }
    {
        // An output buffer of another sample size than the render.
        BufferRender<unsigned char> render(IntRect(0, 0, 8, 8));
        // A 2-byte output for an 8-bit render must fail.
        render.output = std::make_shared<TWImageBuffer>(IntRect(0, 0, 8, 8), 2, 3);
        auto config = render.Config();
        EXPECT_EQ(TWProcess::ProcessImage(config), TWResult_Failure);
    }
}

TEST(ProcessImage, NoOutputAreaRendersNothingAndSucceeds)
{
    BufferRender<unsigned char> render(IntRect(0, 0, 8, 8));
    auto config = render.Config();
    config.selectionArea = IntRect(); // nothing selected: no block, no task
    EXPECT_EQ(TWProcess::ProcessImage(config), TWResult_Success);
    EXPECT_EQ(render.filter->hooks.tasksRun, 0);
    EXPECT_TRUE(render.Untouched(IntRect(0, 0, 8, 8)));
    // A render with nothing to do still counts as completed, so the parameters are adopted.
    EXPECT_TRUE(render.ParametersAdopted());
}

// The expected pixels come from scaling the full input into the 1501 x 1001 area with the tent
// filter. Only the top-left 10 x 10 of that result lands in the test buffer, and it must match the
// output inverted.
TEST(ProcessImage, ScaledAreasAreRoundedAndTheInputScaled)
{
    // Scale 0.5 without scaled areas: (0, 0, 3001, 2001) becomes (0, 0, 1501, 1001). The output
    // buffer holds only the top-left 10 x 10 rendered pixels.
    BufferRender<unsigned char> render(IntRect(0, 0, 3001, 2001));
    render.output = toy::FilledBuffer<unsigned char>(IntRect(0, 0, 10, 10), 3, 7);
    auto config = render.Config();
    config.scale = 0.5;
    ASSERT_EQ(TWProcess::ProcessImage(config), TWResult_Success);
    {
        std::lock_guard<std::mutex> lock(render.filter->hooks.mutex);
        ASSERT_EQ(render.filter->hooks.scaledLayerAreas.size(), 1u);
        // 3001 * 0.5 = 1500.5 and 2001 * 0.5 = 1000.5 both round up, to 1501 and 1001.
        EXPECT_EQ(render.filter->hooks.scaledLayerAreas[0], IntRect(0, 0, 1501, 1001));
    }
    TWImageBuffer expected(IntRect(0, 0, 10, 10), 1, 3);
    TWImageUtils::ScaleImage(expected, render.organization, *render.input, render.organization, render.input->Rect(),
                             IntRect(0, 0, 1501, 1001), TWImageUtils::Tent);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(toy::SampleAt<unsigned char>(*render.output, x, y, c),
                          255 - toy::SampleAt<unsigned char>(expected, x, y, c));
}

TEST(ProcessImage, UnusableScaleFailsBeforeRendering)
{
    // Zero, negative, NaN and infinite scales all fail before the filter's setup runs.
    for (double scale : {0.0, -1.0, std::nan(""), HUGE_VAL}) {
        BufferRender<unsigned char> render(IntRect(0, 0, 8, 8));
        auto config = render.Config();
        config.scale = scale;
        EXPECT_EQ(TWProcess::ProcessImage(config), TWResult_Failure) << scale;
        EXPECT_EQ(render.filter->hooks.setupCalls, 0);
    }
}

// An input buffer of 30 x 20 placed at (5, 7) matches the render area's size, so output pixel (x,
// y) is the inversion of input pixel (x + 5, y + 7), here checked on sample 2.
TEST(ProcessImage, InputBufferOfTheRightSizeElsewhereIsMovedNotResampled)
{
    BufferRender<unsigned char> render(IntRect(5, 7, 35, 27));
    auto config = render.Config();
    config.layerArea = config.selectionArea = config.documentArea = IntRect(0, 0, 30, 20);
    ASSERT_EQ(TWProcess::ProcessImage(config), TWResult_Success);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            ASSERT_EQ(toy::SampleAt<unsigned char>(*render.output, x, y, 2),
                      255 - toy::SampleAt<unsigned char>(*render.input, x + 5, y + 7, 2));
}

// With both scaled areas set to the full 20 x 20, the output is the plain inversion; applying the
// scale of 0.25 would give a different result.
TEST(ProcessImage, GivenScaledAreasAreUsedAsTheyAre)
{
    BufferRender<unsigned char> render(IntRect(0, 0, 20, 20));
    auto config = render.Config();
    config.scaledLayerArea = IntRect(0, 0, 20, 20);
    config.scaledSelectionArea = IntRect(0, 0, 20, 20);
    config.scale = 0.25; // ignored for the areas given
    ASSERT_EQ(TWProcess::ProcessImage(config), TWResult_Success);
    EXPECT_TRUE(render.Inverted(IntRect(0, 0, 20, 20)));
}

TEST(ProcessImage, MaskFromBuffersBlendsTheResult)
{
    BufferRender<unsigned char> render(IntRect(0, 0, 16, 12));
    // The mask rises by 17 per column, from 0 at x = 0 to 255 at x = 15. For in = 40 at x = 5
    // (mask 85) the expected value is 40 + 175 * 85 / 255 = 40 + 58 = 98.
    auto mask = std::make_shared<TWImageBuffer>(IntRect(0, 0, 16, 12), 1, 1);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
            *mask->PixelAddress(x, y) = static_cast<unsigned char>(x * 17);
    auto config = render.Config();
    config.scaledMaskBuffer = mask;
    config.unscaledMaskBuffer = mask;
    ASSERT_EQ(TWProcess::ProcessImage(config), TWResult_Success);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            const int in = toy::SampleAt<unsigned char>(*render.input, x, y, 1);
            EXPECT_EQ(toy::SampleAt<unsigned char>(*render.output, x, y, 1), in + (255 - 2 * in) * (x * 17) / 255);
        }
}

// The mask buffer covers only columns 0 to 7. Those columns must come out fully inverted. Columns
// 8 to 15 must equal the input rather than the fill 7: they are written, but as unselected pixels.
TEST(ProcessImage, MaskBuffersThatCoverPartOfTheSelectionLeaveTheRestUnselected)
{
    BufferRender<unsigned short> render(IntRect(0, 0, 16, 12));
    auto mask = toy::FilledBuffer<unsigned short>(IntRect(0, 0, 8, 12), 1, 32768); // left half only
    auto config = render.Config();
    config.scaledMaskBuffer = mask;
    config.unscaledMaskBuffer = mask;
    ASSERT_EQ(TWProcess::ProcessImage(config), TWResult_Success);
    EXPECT_TRUE(render.Inverted(IntRect(0, 0, 8, 12)));
    for (int y = 0; y < 12; ++y)
        for (int x = 8; x < 16; ++x)
            ASSERT_EQ(toy::SampleAt<unsigned short>(*render.output, x, y, 0),
                      toy::SampleAt<unsigned short>(*render.input, x, y, 0));
}

// A render started from inside the abort poll of a running render on the same thread. It must
// return TWResult_Aborted without running the filter's setup, while RenderRunningOnThisThread
// reports true. Once the outer render has finished, the flag is false again and the inner render
// succeeds.
TEST(ProcessImage, ARenderAskedForInsideARunningRenderIsRefusedNotNested)
{
    BufferRender<unsigned char> outer(IntRect(0, 0, 30, 30));
    BufferRender<unsigned char> inner(IntRect(0, 0, 10, 10));
    auto innerConfig = inner.Config();
    RecordingDelegate delegate;
    std::atomic<bool> innerTried{false};
    TWResult innerResult = TWResult_Success;
    bool runningSeenInside = false;
    // The poll runs in the outer render's event loop, like any timer or input event would.
    delegate.onCheck = [&] {
        // Only the first poll tries the inner render; later polls return at once.
        if (innerTried)
            return;
        runningSeenInside = TWProcess::RenderRunningOnThisThread();
        innerResult = TWProcess::ProcessImage(innerConfig);
        innerTried = true;
    };
    outer.filter->hooks.beforeRow8 = [&](const RenderParameters<unsigned char>*, int row) {
        // The outer task waits at its first row until the poll has made the inner attempt, so that
        // attempt happens while the outer render is running.
        if (row == 0)
            WaitFor([&] { return innerTried.load(); });
    };
    auto outerConfig = outer.Config(&delegate);
    EXPECT_EQ(TWProcess::ProcessImage(outerConfig), TWResult_Success);
    EXPECT_TRUE(innerTried);
    EXPECT_TRUE(runningSeenInside);
    EXPECT_EQ(innerResult, TWResult_Aborted);
    EXPECT_EQ(inner.filter->hooks.setupCalls, 0);
    EXPECT_TRUE(inner.Untouched(IntRect(0, 0, 10, 10)));
    EXPECT_TRUE(outer.Inverted(IntRect(0, 0, 30, 30)));
    EXPECT_FALSE(TWProcess::RenderRunningOnThisThread());
    // Once the outer render is over, the deferred one runs.
    EXPECT_EQ(TWProcess::ProcessImage(innerConfig), TWResult_Success);
    EXPECT_TRUE(inner.Inverted(IntRect(0, 0, 10, 10)));
}

TEST(ProcessImage, RenderFromBuffersCarriesTheImageIndexGiven)
{
    BufferRender<unsigned char> render(IntRect(0, 0, 8, 8));
    auto config = render.Config();
    // A render from buffers has an image index of -1 until SetImageIndex sets one, which then
    // reaches the filter.
    EXPECT_EQ(config.imageIndex, -1);
    config.SetImageIndex(3);
    ASSERT_EQ(TWProcess::ProcessImage(config), TWResult_Success);
    std::lock_guard<std::mutex> lock(render.filter->hooks.mutex);
    EXPECT_EQ(render.filter->hooks.imageIndices.at(0), 3);
}

} // namespace

// A render that hands out its finished rows publishes after each block the rows that hold their
// final pixels. It renders full-width bands from the top, as many as the pipeline's blocks, where
// the tiling margin is narrow beside a band (at most 1/32 of its height), and the pipeline's
// blocks otherwise; an abort publishes nothing more (the rows not published may hold anything:
// such renders work in the output's own memory).
TEST(ProcessImage, FollowedRendersPublishOnlyRowsThatAreFinal)
{
    struct Case
    {
        const char* name;
        IntRect area;
        std::vector<IntRect> blocks;
        std::vector<int> rowsAtStart; // rows published when each block's first task starts
    };
    // 400 rows in four column blocks turn into bands of 100 rows, beside which 1/32 is about 3
    // rows. With 40 rows the bands would be 10 rows high, so the square blocks stay. Rows 0 to 19
    // then become final only after the top-right square, which is why both of the first two starts
    // see 0 published rows.
    const Case cases[] = {
        {"four columns become four bands of 100 rows", IntRect(0, 0, 40, 400),
         {IntRect(0, 0, 10, 400), IntRect(10, 0, 20, 400), IntRect(20, 0, 30, 400), IntRect(30, 0, 40, 400)},
         {0, 100, 200, 300}},
        {"squares stay (the margin is wide beside a band of 10 rows)", IntRect(0, 0, 40, 40),
         {IntRect(0, 0, 20, 20), IntRect(20, 0, 40, 20), IntRect(0, 20, 20, 40), IntRect(20, 20, 40, 40)},
         {0, 0, 20, 20}},
    };
    for (const Case& c : cases) {
        for (const bool abortInThirdBlock : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.name << (abortInThirdBlock ? ", abort in the third block" : ""));
            BufferRender<unsigned short> render(c.area);
            render.filter->pipeline16.blocks = c.blocks;
            const int width = c.area.Width();
            const int height = c.area.Height();
            const auto rows = std::make_shared<FinishedRows>();
            RecordingDelegate delegate;
            std::mutex mutex;
            std::vector<int> rowsAtStart;
            // With one task, the first row 0 of each block is recorded once, when rowsAtStart's
            // size equals the block index. At that moment every row already published must already
            // be inverted.
            render.filter->hooks.beforeRow16 = [&](const RenderParameters<unsigned short>* record, int row) {
                if (row != 0)
                    return;
                std::lock_guard<std::mutex> lock(mutex);
                if (int(rowsAtStart.size()) == record->blockIndex) {
                    const int published = rows->Count();
                    rowsAtStart.push_back(published);
                    EXPECT_TRUE(render.Inverted(IntRect(0, 0, width, published))) << "published rows are final";
                }
                if (abortInThirdBlock && record->blockIndex == 2) {
                    delegate.abortRequested = true;
                    WaitFor([&] { return record->abortTester->Test(); });
                }
            };
            auto config = render.Config(&delegate);
            config.SetTaskCount(1);
            config.SetFinishedRows(rows);
            const TWResult result = TWProcess::ProcessImage(config);
            if (abortInThirdBlock) {
                EXPECT_EQ(result, TWResult_Aborted);
                // After the abort, only the first three starts were seen, and the published count
                // never moves past the value it had when block 2 started.
                EXPECT_EQ(rowsAtStart, std::vector<int>(c.rowsAtStart.begin(), c.rowsAtStart.begin() + 3));
                EXPECT_EQ(rows->Count(), c.rowsAtStart[2]);
                EXPECT_TRUE(render.Inverted(IntRect(0, 0, width, c.rowsAtStart[2])));
            } else {
                EXPECT_EQ(result, TWResult_Success);
                EXPECT_EQ(rowsAtStart, c.rowsAtStart);
                EXPECT_EQ(rows->Count(), height);
                EXPECT_TRUE(render.Inverted(c.area));
            }
            EXPECT_FALSE(rows->Cancelled()) << "the caller cancels, not the driver";
        }
    }
}

// The driver reads the input buffer in place only where it already is the whole input in the
// render's layout, and renders into the output buffer's memory only for a followed render whose
// block lies inside it; never where the two buffers share memory.
TEST(ProcessImage, BuffersServeInPlaceOnlyWhereTheyHoldTheRenderItself)
{
    // The same part of a 40 x 30 area is asked for in each case; 2 and 3 match the 16-bit,
    // three-sample buffers that BufferRender creates.
    const IntRect area(0, 0, 40, 30);
    const IntRect part(4, 6, 20, 18);
    const Vector2<int> size(40, 30);
    struct Case
    {
        const char* name;
        std::function<void(BufferRender<unsigned short>&, TWProcess::ProcessConfiguration&)> change;
        bool input, output;
    };
    const auto followed = [](BufferRender<unsigned short>&, TWProcess::ProcessConfiguration& config) {
        config.SetFinishedRows(std::make_shared<FinishedRows>());
    };
    // The two flags give the expected answer for input served in place and for output served in
    // place.
    const Case cases[] = {
        {"followed", followed, true, true},
        {"not followed", [](auto&, auto&) {}, true, false},
        {"input held elsewhere",
         [&](BufferRender<unsigned short>& r, TWProcess::ProcessConfiguration& config) {
             followed(r, config);
             // Same size, but shifted by two columns, so the input is not served in place.
             config.inputBuffer = toy::PatternBuffer<unsigned short>(area.OffsetEx(Vector2<int>(2, 0)), 3);
         },
         false, true},
        {"8-bit input",
         [&](BufferRender<unsigned short>& r, TWProcess::ProcessConfiguration& config) {
             followed(r, config);
             config.inputBuffer = toy::PatternBuffer<unsigned char>(area, 3);
         },
         false, true},
        {"output with an opacity",
         [&](BufferRender<unsigned short>& r, TWProcess::ProcessConfiguration& config) {
             followed(r, config);
             // Four samples per pixel in the output do not match the render's three.
             config.outputBuffer = toy::FilledBuffer<unsigned short>(area, 4, 0);
         },
         true, false},
        {"output smaller than the block",
         [&](BufferRender<unsigned short>& r, TWProcess::ProcessConfiguration& config) {
             followed(r, config);
             // A 10 x 10 output does not contain the part (4, 6)-(20, 18).
             config.outputBuffer = toy::FilledBuffer<unsigned short>(IntRect(0, 0, 10, 10), 3, 0);
         },
         true, false},
        {"output in the input's memory",
         [&](BufferRender<unsigned short>& r, TWProcess::ProcessConfiguration& config) {
             followed(r, config);
             // A buffer copy-constructed from the input; per this case, neither side may then be
             // served in place.
             config.outputBuffer = std::make_shared<TWImageBuffer>(*r.input);
         },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BufferRender<unsigned short> render(area);
        auto config = render.Config();
        c.change(render, config);
        const auto input = config.InputPixelsInPlace(part, size, 2, 3);
        ASSERT_EQ(input.has_value(), c.input);
        if (input) {
            EXPECT_EQ(input->Rect(), part);
            // The view is the buffer's own memory, starting at the part's top-left pixel.
            EXPECT_EQ(input->Data(), config.inputBuffer->PixelAddress(part.left, part.top));
        }
        const auto output = config.OutputPixelsInPlace(part, 2, 3);
        ASSERT_EQ(output.has_value(), c.output);
        if (output) {
            EXPECT_EQ(output->Rect(), part);
            EXPECT_EQ(output->Data(), config.outputBuffer->PixelAddress(part.left, part.top));
        }
    }
    // Another size of input asks for the scaler, not the buffer.
    BufferRender<unsigned short> render(area);
    // An input size of 20 x 15 differs from the buffer's 40 x 30, so nothing is served in place.
    EXPECT_FALSE(render.Config().InputPixelsInPlace(part, Vector2<int>(20, 15), 2, 3).has_value());
}
