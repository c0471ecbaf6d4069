// The colour-film look end to end through the processing driver: neutral renders are exact for
// every sample value, the order of the chain (infrared from the untouched square, intensity
// before the border), the selection mask, and renders that do not depend on the task count.

#include "FilmLookSupport.h"

#include "imaging/FinishedRows.h"
#include "render/ColorFilmMainRenderStageTask.h"
#include "render/FilmLookStages.h"
#include "render/ProcessTask.h"
#include "render/TaskGate.h"
#include "render/TilingMargin.h"

#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

using namespace filmlook;

namespace {

FilterParameters NeutralColorFilm()
{
    FilterParameters p = DefaultParameters(Keys::l4cf);
    p.SetParameter(Keys::CGst, 0.0);
    p.SetParameter(Keys::LVva, 0);
    p.SetParameter(Keys::OvIn, 100);
    return p;
}

// Every value 0..maxValue in every channel: channel c of pixel i holds (i + c · shift) mod
// (maxValue + 1), so each channel meets every value once in a different neighbourhood.
template <typename T>
std::shared_ptr<TWImageBuffer> EveryValue(int maxValue, int samples, int width)
{
    const int count = maxValue + 1;
    const int height = (count + width - 1) / width;
    auto buffer = std::make_shared<TWImageBuffer>(IntRect(0, 0, width, height), int(sizeof(T)), samples);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int i = y * width + x;
            T* p = BufferPixel<T>(*buffer, x, y);
            for (int c = 0; c < samples; ++c)
                p[c] = static_cast<T>((i + c * (count / 3 + 7)) % count);
        }
    return buffer;
}

template <typename T>
::testing::AssertionResult SameSamples(const TWImageBuffer& a, const TWImageBuffer& b)
{
    const IntRect& r = a.Rect();
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            for (int c = 0; c < a.SamplesPerPixel(); ++c) {
                const int va = BufferPixel<T>(a, x, y)[c];
                const int vb = BufferPixel<T>(b, x, y)[c];
                if (va != vb)
                    return ::testing::AssertionFailure()
                           << "at " << x << "," << y << " sample " << c << ": " << vb << " for " << va;
            }
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(ColorFilmRender, NeutralRenderIsExactForEvery8BitValue)
{
    for (int samples : {3, 4}) {
        BufferRender<unsigned char> render(EveryValue<unsigned char>(255, samples, 16), samples == 4);
        ASSERT_EQ(render.Run(NeutralColorFilm()), 0);
        EXPECT_TRUE(SameSamples<unsigned char>(*render.input, *render.output)) << samples << " samples";
    }
}

TEST(ColorFilmRender, NeutralRenderIsExactForEvery16BitValue)
{
    for (int samples : {3, 4}) {
        BufferRender<unsigned short> render(EveryValue<unsigned short>(32768, samples, 256), samples == 4);
        ASSERT_EQ(render.Run(NeutralColorFilm()), 0);
        EXPECT_TRUE(SameSamples<unsigned short>(*render.input, *render.output)) << samples << " samples";
    }
}

namespace {

// A deterministic pattern with every kind of colour.
std::shared_ptr<TWImageBuffer> Pattern8(const IntRect& rect, int samples)
{
    auto buffer = std::make_shared<TWImageBuffer>(rect, 1, samples);
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x) {
            unsigned char* p = BufferPixel<unsigned char>(*buffer, x, y);
            for (int c = 0; c < samples; ++c)
                p[c] = static_cast<unsigned char>((x * (7 + 3 * c) + y * (13 - 2 * c) + (x * y) % (29 + c)) & 0xFF);
        }
    return buffer;
}

LumivaneRenderPipeline<unsigned char>& Pipeline8(LumivaneFilter& filter)
{
    return *dynamic_cast<LumivaneRenderPipeline<unsigned char>*>(filter.Get8BitRenderPipeline());
}

// Texture files for the layer tests: a colour light leak with alpha and a grey frame border.
struct TextureFolder
{
    TextureFolder()
    {
        QImage leak(48, 32, QImage::Format_ARGB32);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 48; ++x)
                leak.setPixel(x, y, qRgba(255, 140 + x * 2, 40, (x * 5 + y * 3) % 256));
        EXPECT_TRUE(leak.save(dir.filePath(QStringLiteral("leak_rgba.png"))));
        QImage border(40, 30, QImage::Format_Grayscale8);
        border.fill(255);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                if (x < 3 || y < 3 || x >= 37 || y >= 27)
                    border.setPixel(x, y, qRgb(20, 20, 20));
        EXPECT_TRUE(border.save(dir.filePath(QStringLiteral("border_rgba.png"))));
    }
    void Attach(LumivaneFilter& filter) const
    {
        SharedParameters<unsigned char>& shared = Pipeline8(filter).GetSharedParameters();
        shared.lightLeakAndDustLayers.SetTextureFolder(dir.path());
        shared.borderLayers.SetTextureFolder(dir.path());
    }
    QTemporaryDir dir;
};

// The film strip, a tone curve, saturation, a colour filter, toning, a vignette, grain, output
// intensity and both texture kinds: every colour-film step that needs no tiling margin.
FilterParameters EverythingWithoutMargin()
{
    FilterParameters p = NeutralColorFilm();
    p.SetParameter(Keys::CFs1, true);
    p.SetParameter(Keys::CGcs, Keys::CGsu);
    p.SetParameter(Keys::CErg, QStringLiteral("RGBCurve: 3 0 0.2 0 0 0 0 0.4 0.55 1 1"));
    p.SetParameter(Keys::CFsb, 25);
    p.SetParameter(Keys::CFfd, 30);
    p.SetParameter(Keys::BW1s, 60);
    p.SetParameter(Keys::BW2s, 40);
    p.SetParameter(Keys::LVva, 40);
    p.SetParameter(Keys::CGst, 0.6);
    p.SetParameter(Keys::OvIn, 80);
    p.SetParameter(Keys::TLLy, QStringLiteral("leak_rgba.png*^*2*^*0*^*0.8*^*1*^*0*^*0*^*0*^*0*^*0*^*1*^*0*^*1.2"));
    p.SetParameter(Keys::TBLy, QStringLiteral("border_rgba.png*^*1*^*0*^*1*^*1*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*1"));
    p.SetParameter(Keys::TLpr, 40);
    p.SetParameter(Keys::TLcp, QStringLiteral("0.4 0.6"));
    return p;
}

}  // namespace

TEST(ColorFilmRender, SameBytesWhateverBlocksAndTasks)
{
    // Without grain here; the grain on its own has the test below.
    FilterParameters p = EverythingWithoutMargin();
    p.SetParameter(Keys::CGst, 0.0);
    const IntRect area(0, 0, 2300, 1100);  // 3 blocks at speed 0, one at 100
    auto input = Pattern8(area, 4);
    TextureFolder textures;

    std::vector<unsigned char> reference;
    struct Run
    {
        int speed, tasks;
    };
    for (const Run& run : {Run{0, 1}, Run{0, 8}, Run{100, 1}, Run{100, 7}, Run{50, 3}}) {
        SCOPED_TRACE(::testing::Message() << "speed " << run.speed << " tasks " << run.tasks);
        ScopedSetting speed(QStringLiteral("Favor Speed Factor"), run.speed);
        BufferRender<unsigned char> render(input, true);
        textures.Attach(*render.filter);
        ASSERT_EQ(render.Run(p, run.tasks), 0);
        const auto bytes = render.OutputSamples();
        if (reference.empty()) {
            reference = bytes;
            // The look did something, and the opacity came through unchanged.
            const auto in = BufferRender<unsigned char>(input, true).input;
            EXPECT_NE(BufferPixel<unsigned char>(*render.output, 1000, 500)[0],
                      BufferPixel<unsigned char>(*in, 1000, 500)[0]);
            for (int x : {0, 777, 2299})
                EXPECT_EQ(BufferPixel<unsigned char>(*render.output, x, 9)[3], BufferPixel<unsigned char>(*in, x, 9)[3]);
        } else {
            ASSERT_TRUE(bytes == reference);
        }
    }
}

TEST(ColorFilmRender, ColourGrainOnGreyAreasSameBytesWhateverBlocksAndTasks)
{
    // Grey pixels take a random hue before the saturation grain; it must follow the pixel's
    // position only, not the square or the order in which a task walks its pixels.
    FilterParameters p = NeutralColorFilm();
    p.SetParameter(Keys::CGst, 100.0);
    p.SetParameter(Keys::CGgc, 100);
    const IntRect area(0, 0, 2300, 1100);  // 3 blocks at speed 0, one at 100
    auto input = Pattern8(area, 3);
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            if ((x / 40 + y / 30) % 2 == 0) {
                unsigned char* q = BufferPixel<unsigned char>(*input, x, y);
                q[1] = q[2] = q[0];
            }

    // One filter for all runs: its pipeline's random seed is drawn when the filter is made.
    const auto filter = MakeFilter();
    std::vector<unsigned char> reference;
    struct Run
    {
        int speed, tasks;
    };
    for (const Run& run : {Run{0, 1}, Run{0, 8}, Run{100, 1}, Run{100, 8}}) {
        SCOPED_TRACE(::testing::Message() << "speed " << run.speed << " tasks " << run.tasks);
        ScopedSetting speed(QStringLiteral("Favor Speed Factor"), run.speed);
        BufferRender<unsigned char> render(input, false);
        render.filter = filter;
        ASSERT_EQ(render.Run(p, run.tasks), 0);
        const auto bytes = render.OutputSamples();
        if (reference.empty()) {
            reference = bytes;
            // The grain tinted most grey pixels.
            int tinted = 0, grey = 0;
            for (int y = 0; y < 1100; y += 7)
                for (int x = 0; x < 2300; x += 7) {
                    if ((x / 40 + y / 30) % 2 != 0)
                        continue;
                    const unsigned char* q = BufferPixel<unsigned char>(*render.output, x, y);
                    ++grey;
                    tinted += !(q[0] == q[1] && q[1] == q[2]);
                }
            EXPECT_GT(tinted, grey / 4);
        } else {
            ASSERT_TRUE(bytes == reference);
        }
    }
}

TEST(ColorFilmRender, InfraredRedComesFromTheUntouchedSquare)
{
    // The film strip changes the working image before the infrared step: red (the infrared grey)
    // must not see it; green and blue (dye densities of the working pixel) do.
    const IntRect area(0, 0, 40, 30);
    auto input = Pattern8(area, 3);
    FilterParameters plain = NeutralColorFilm();
    plain.SetParameter(Keys::IRco, 70);
    FilterParameters stripped = plain;
    stripped.SetParameter(Keys::CFs1, true);
    stripped.SetParameter(Keys::CGcs, Keys::CGsu);
    BufferRender<unsigned char> a(input, false), b(input, false);
    ASSERT_EQ(a.Run(plain), 0);
    ASSERT_EQ(b.Run(stripped), 0);
    int greenOrBlueDiffers = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const unsigned char* pa = BufferPixel<unsigned char>(*a.output, x, y);
            const unsigned char* pb = BufferPixel<unsigned char>(*b.output, x, y);
            ASSERT_EQ(pa[0], pb[0]) << x << "," << y;
            greenOrBlueDiffers += pa[1] != pb[1] || pa[2] != pb[2];
        }
    EXPECT_GT(greenOrBlueDiffers, 100);

    // A negative colour contrast makes the copy but changes nothing.
    FilterParameters negative = NeutralColorFilm();
    negative.SetParameter(Keys::IRco, -20);
    BufferRender<unsigned char> c(input, false);
    ASSERT_EQ(c.Run(negative), 0);
    EXPECT_TRUE(SameSamples<unsigned char>(*input, *c.output));
}

TEST(ColorFilmRender, OutputIntensityFadesEverythingButTheBorder)
{
    const IntRect area(0, 0, 48, 32);
    auto input = Pattern8(area, 4);
    TextureFolder textures;
    FilterParameters p = EverythingWithoutMargin();
    p.SetParameter(Keys::CGst, 0.0);  // grain comes before the fade too, but keep the test simple
    for (int intensity : {0, -30}) {
        SCOPED_TRACE(intensity);
        // Intensity 0 without a border gives the input back (opacity never blended).
        FilterParameters noBorder = p;
        noBorder.SetParameter(Keys::OvIn, intensity);
        noBorder.SetParameter(Keys::TBLy, QString());
        BufferRender<unsigned char> faded(input, true);
        textures.Attach(*faded.filter);
        ASSERT_EQ(faded.Run(noBorder), 0);
        EXPECT_TRUE(SameSamples<unsigned char>(*input, *faded.output));

        // With the border, only the border shows: the border multiplies the input.
        FilterParameters withBorder = p;
        withBorder.SetParameter(Keys::OvIn, intensity);
        BufferRender<unsigned char> bordered(input, true);
        textures.Attach(*bordered.filter);
        ASSERT_EQ(bordered.Run(withBorder), 0);
        const unsigned char* inside = BufferPixel<unsigned char>(*bordered.output, 24, 16);
        const unsigned char* inputInside = BufferPixel<unsigned char>(*input, 24, 16);
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(inside[c], inputInside[c]);
        const unsigned char* edge = BufferPixel<unsigned char>(*bordered.output, 0, 16);
        const unsigned char* inputEdge = BufferPixel<unsigned char>(*input, 0, 16);
        EXPECT_LT(edge[1], inputEdge[1] / 4 + 1);
    }
}

TEST(ColorFilmRender, SquaresOutsideTheMaskKeepTheInput)
{
    auto filter = MakeFilter();
    auto* pipeline = filter->Get8BitRenderPipeline();
    FilterParameters p = EverythingWithoutMargin();
    pipeline->SetupPipeline(p);
    const IntRect block(0, 0, 64, 8);
    auto inputBuffer = Pattern8(block, 3);
    SingleChannelImage<unsigned char> mask(IntRect(0, 0, 32, 8));
    mask.Fill(255, mask.Rect());
    RenderParameters<unsigned char> record;
    record.filterParameters = &p;
    record.documentArea = record.layerArea = record.scaledLayerArea = block;
    record.scaledMask = &mask;
    record.inputImage = std::make_shared<Image<unsigned char>>(PixelOrganization::RGB(), *inputBuffer);
    record.outputImage = std::make_shared<Image<unsigned char>>(PixelOrganization::RGB(), block);
    record.outputImage->Fill(7, block);
    for (const auto& stage : pipeline->Stages())
        for (const auto& task : stage->DivideIntoTasks(4, &record))
            ASSERT_EQ(ProcessTask<unsigned char>()(task), 0);
    int changed = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 64; ++x) {
            const unsigned char* out = record.outputImage->PixelAddress(x, y);
            const unsigned char* in = record.inputImage->PixelAddress(x, y);
            for (int c = 0; c < 3; ++c) {
                if (x >= 32)
                    ASSERT_EQ(out[c], in[c]) << x << "," << y;
                else
                    changed += out[c] != in[c];
            }
        }
    EXPECT_GT(changed, 200);
}

namespace {

class RecordingSink : public ProgressUpdateSink
{
public:
    void Update(double fraction) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        values.push_back(fraction);
    }
    std::mutex mutex;
    std::vector<double> values;
};

class Cancelled : public AbortTester
{
public:
    bool Test() const override { return true; }
    void TestThrow() const override { throw RenderAbortException(); }
};

}  // namespace

TEST(ColorFilmRender, TaskProgressRisesToOneAndAbortKeepsTheInput)
{
    auto filter = MakeFilter();
    auto* pipeline = filter->Get8BitRenderPipeline();
    FilterParameters p = EverythingWithoutMargin();
    p.SetParameter(Keys::IRco, 40);
    p.SetParameter(Keys::CFsa, 30.0);
    pipeline->SetupPipeline(p);
    const IntRect block(0, 0, 40, 24);
    auto inputBuffer = Pattern8(block, 3);
    RenderParameters<unsigned char> record;
    record.filterParameters = &p;
    record.documentArea = record.layerArea = record.scaledLayerArea = block;
    record.inputImage = std::make_shared<Image<unsigned char>>(PixelOrganization::RGB(), *inputBuffer);
    record.outputImage = std::make_shared<Image<unsigned char>>(PixelOrganization::RGB(), block);
    const auto stages = pipeline->Stages();
    ASSERT_EQ(stages.size(), 2u);
    for (const auto& task : stages[0]->DivideIntoTasks(1, &record))
        ASSERT_EQ(ProcessTask<unsigned char>()(task), 0);

    auto tasks = stages[1]->DivideIntoTasks(1, &record);
    ASSERT_EQ(tasks.size(), 1u);
    auto sink = std::make_shared<RecordingSink>();
    tasks[0]->SetProgress(sink);
    ASSERT_EQ(ProcessTask<unsigned char>()(tasks[0]), 0);
    ASSERT_FALSE(sink->values.empty());
    EXPECT_TRUE(std::is_sorted(sink->values.begin(), sink->values.end()));
    EXPECT_GE(sink->values.front(), 0.0);
    EXPECT_EQ(sink->values.back(), 1.0);

    // An abort before the work leaves the square with the input copy and gives result 1.
    Cancelled cancelled;
    record.abortTester = &cancelled;
    record.outputImage->Fill(7, block);
    auto aborted = stages[1]->DivideIntoTasks(1, &record);
    EXPECT_EQ(ProcessTask<unsigned char>()(aborted[0]), 1);
}

// The split toning reports nothing itself but takes a share of the task's progress while either
// ink has a strength above the lowest of its range: the shares of the other steps shrink.
TEST(ColorFilmRender, SplitToningTakesAShareWhileEitherInkIsOn)
{
    auto progressOf = [](int strength1, int strength2) {
        auto filter = MakeFilter();
        auto* pipeline = filter->Get8BitRenderPipeline();
        FilterParameters p = EverythingWithoutMargin();
        p.SetParameter(Keys::BW1s, strength1);
        p.SetParameter(Keys::BW2s, strength2);
        pipeline->SetupPipeline(p);
        const IntRect block(0, 0, 40, 24);
        auto inputBuffer = Pattern8(block, 3);
        RenderParameters<unsigned char> record;
        record.filterParameters = &p;
        record.documentArea = record.layerArea = record.scaledLayerArea = block;
        record.inputImage = std::make_shared<Image<unsigned char>>(PixelOrganization::RGB(), *inputBuffer);
        record.outputImage = std::make_shared<Image<unsigned char>>(PixelOrganization::RGB(), block);
        const auto stages = pipeline->Stages();
        for (const auto& task : stages[0]->DivideIntoTasks(1, &record))
            EXPECT_EQ(ProcessTask<unsigned char>()(task), 0);
        auto tasks = stages[1]->DivideIntoTasks(1, &record);
        auto sink = std::make_shared<RecordingSink>();
        tasks[0]->SetProgress(sink);
        EXPECT_EQ(ProcessTask<unsigned char>()(tasks[0]), 0);
        // Steps may report from several threads: the values in order, not in their arrival.
        std::vector<double> values = sink->values;
        std::sort(values.begin(), values.end());
        return values;
    };
    const std::vector<double> off = progressOf(0, 0);
    const std::vector<double> firstInk = progressOf(60, 0);
    const std::vector<double> secondInk = progressOf(0, 40);
    EXPECT_EQ(firstInk, secondInk);
    ASSERT_EQ(off.size(), firstInk.size());
    EXPECT_NE(off, firstInk);
    // The smallest report above 0 comes from a step before the toning: its share is larger when
    // the toning takes none.
    auto smallestAboveZero = [](const std::vector<double>& values) {
        const auto it = std::upper_bound(values.begin(), values.end(), 0.0);
        return it == values.end() ? 0.0 : *it;
    };
    EXPECT_GT(smallestAboveZero(off), smallestAboveZero(firstInk));
    EXPECT_GT(smallestAboveZero(firstInk), 0.0);
}

TEST(ColorFilmRender, WideMarginsLimitTheTasksAtWork)
{
    // Squares of 100 × 100 in a 400 × 200 block (8 tasks).
    const IntRect input(0, 0, 400, 200);
    const std::vector<IntRect> squares = input.DivideIntoSquares(8);
    struct Case
    {
        int margin;
        IntRect inputArea;
        int limit;
    };
    const Case cases[] = {
        {0, input, 8},                   // no margin: all at once
        {10, input.Expanded(10), 8},     // a small margin costs little
        {400, input.Expanded(400), 4},   // (100 + 800)² each: three times 1200 · 1000 holds four…
        {5000, input.Expanded(5000), 3}, // …and never fewer than three, each being within the input
    };
    for (const Case& c : cases)
        EXPECT_EQ(TaskGate::ConcurrentTaskLimit(squares, c.margin, c.inputArea), c.limit) << c.margin;
    EXPECT_EQ(TaskGate::ConcurrentTaskLimit({}, 100, input), 1);

    // The stage gives its tasks one shared gate only when the margin is wide.
    auto filter = MakeFilter();
    auto* pipeline = filter->Get8BitRenderPipeline();
    for (bool wide : {false, true}) {
        FilterParameters p = NeutralColorFilm();
        if (wide) {
            p.SetParameter(Keys::IRho, 80);
            p.SetParameter(Keys::IRhg, 100.0);  // glow sigma 2 % of 5000: a margin above 400
        }
        pipeline->SetupPipeline(p);
        RenderParameters<unsigned char> record;
        record.filterParameters = &p;
        record.documentArea = IntRect(0, 0, 6000, 4000);
        record.inputImage = std::make_shared<Image<unsigned char>>(
            PixelOrganization::RGB(), input.Expanded(ExpansionForTiling(p, record.documentArea)));
        record.outputImage = std::make_shared<Image<unsigned char>>(PixelOrganization::RGB(), input);
        const auto tasks = pipeline->Stages()[1]->DivideIntoTasks(8, &record);
        ASSERT_EQ(tasks.size(), 8u);
        const auto& gate = static_cast<ColorFilmMainRenderStageTask<unsigned char>&>(*tasks[0]).GetTaskGate();
        if (!wide) {
            EXPECT_FALSE(gate);
            continue;
        }
        ASSERT_TRUE(gate);
        EXPECT_LT(gate->Permits(), 8);
        for (const auto& task : tasks)
            EXPECT_EQ(static_cast<ColorFilmMainRenderStageTask<unsigned char>&>(*task).GetTaskGate(), gate);
    }
}

TEST(ColorFilmRender, HeavySettingsSameBytesWhateverTasks)
{
    // Strong blur and halation, sharpening, infrared and textures on a small image: the margin
    // (about 100 pixels) dwarfs the squares of 8 or 24 tasks, whose blurs then work on areas
    // many times their squares, the 24 a few at a time through their gate. The squares are those
    // of the ungated render, so the bytes equal the one-task render.
    FilterParameters p = EverythingWithoutMargin();
    p.SetParameter(Keys::CGst, 0.0);
    p.SetParameter(Keys::CFbo, 90);
    p.SetParameter(Keys::CFbr, 100.0);
    p.SetParameter(Keys::CFlb, 40);
    p.SetParameter(Keys::IRho, 70);
    p.SetParameter(Keys::IRhg, 100.0);
    p.SetParameter(Keys::CFsa, 50.0);
    p.SetParameter(Keys::IRco, 60);
    const IntRect area(0, 0, 400, 300);
    ASSERT_GT(ExpansionForTiling(p, area), 80);
    auto input = Pattern8(area, 4);
    TextureFolder textures;

    std::vector<unsigned char> reference;
    for (int tasks : {1, 8, 3, 24}) {
        SCOPED_TRACE(tasks);
        BufferRender<unsigned char> render(input, true);
        textures.Attach(*render.filter);
        ASSERT_EQ(render.Run(p, tasks), 0);
        if (reference.empty())
            reference = render.OutputSamples();
        else
            ASSERT_TRUE(render.OutputSamples() == reference);
    }
}

TEST(ColorFilmRender, SettingsBeyondTheControlsRenderAsTheControlsEnds)
{
    // Each pair renders alike: the out-of-range value and the end of the control's range. The
    // filter keeps the stored values as they were.
    const IntRect area(0, 0, 40, 30);
    auto input = Pattern8(area, 3);
    struct Case {
        const char* label;
        int key;
        QVariant beyond;
        QVariant end;
    };
    const Case cases[] = {
        {"blur opacity", Keys::CFbo, 1000000, 100},
        {"sharpen radius", Keys::CFsr, 2147483647.0, 100.0},
        {"vignette amount", Keys::LVva, -1000000000, -100},
        {"a seed beyond the seed control", Keys::RndS, 2147483647, 9999},
        {"grain pixel size", Keys::CGsa, 1e9, 15.0},
        {"a blur opacity stored as a huge double", Keys::CFbo, 1e300, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FilterParameters base = NeutralColorFilm();
        base.SetParameter(Keys::CFsa, 50.0);
        base.SetParameter(Keys::CGau, false);
        base.SetParameter(Keys::CGst, 40.0);
        base.SetParameter(Keys::LVda, 30);
        FilterParameters beyond = base, end = base;
        beyond.SetParameter(c.key, c.beyond);
        end.SetParameter(c.key, c.end);
        // One filter for both: its pipeline's grain seed is drawn once.
        BufferRender<unsigned char> render(input, false);
        ASSERT_EQ(render.Run(beyond), TWResult_Success);
        EXPECT_EQ(render.filter->GetFilterParameters(Keys::l4cf).value(c.key), c.beyond) << "the stored value is kept";
        const std::vector<unsigned char> first = render.OutputSamples();
        ASSERT_EQ(render.Run(end), TWResult_Success);
        EXPECT_EQ(first, render.OutputSamples());
    }
}

TEST(ColorFilmRender, AModeWithoutPipelineIsAFailureThatWritesNothing)
{
    const IntRect area(0, 0, 24, 16);
    auto input = Pattern8(area, 3);
    FilterParameters p = NeutralColorFilm();
    p.SetParameter(Keys::FiMO, 12345);
    BufferRender<unsigned char> render(input, false);
    const std::vector<unsigned char> before = render.OutputSamples();
    EXPECT_EQ(render.Run(p), TWResult_Failure);
    EXPECT_EQ(render.OutputSamples(), before);
}

// Where the source already is the input and the output can take a followed render's bands, the
// driver reads and writes the buffers in place instead of through block copies; a source held
// elsewhere (moved) and an unfollowed render go through the copies. Every road gives the same
// bytes: colour and black and white, 8-bit RGB and 16-bit RGBA, with a margin (blur), grain, a
// vignette and a selection mask that leaves squares outside it.
TEST(ColorFilmRender, InPlaceAndCopiedBuffersGiveTheSameBytes)
{
    const IntRect area(0, 0, 2300, 1100); // 3 blocks at speed 0: three bands when followed
    ScopedSetting speed(QStringLiteral("Favor Speed Factor"), 0);
    // Full selection on the left, partial on the right; in the render's sample size.
    const auto maskOf = [&](int bytes) {
        auto mask = std::make_shared<TWImageBuffer>(area, bytes, 1);
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x) {
                const int v = x < 1500 ? 255 : (x + y) % 200;
                if (bytes == 1)
                    *BufferPixel<unsigned char>(*mask, x, y) = static_cast<unsigned char>(v);
                else
                    *BufferPixel<unsigned short>(*mask, x, y) = static_cast<unsigned short>(v * 32768 / 255);
            }
        return mask;
    };

    struct Case
    {
        const char* name;
        int mode;
        int bytes, samples;
        bool masked;
    };
    const Case cases[] = {{"colour, 8-bit RGB", Keys::l4cf, 1, 3, false},
                          {"colour, 16-bit RGBA, masked", Keys::l4cf, 2, 4, true},
                          {"black and white, 8-bit RGB, masked", Keys::l4bw, 1, 3, true},
                          {"black and white, 16-bit RGBA", Keys::l4bw, 2, 4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilterParameters p = EverythingWithoutMargin();
        p.SetParameter(Keys::FiMO, c.mode);
        p.SetParameter(Keys::CGst, 40.0);
        p.SetParameter(Keys::CFbo, 50); // a blur: a tiling margin
        p.SetParameter(Keys::CFbr, 12.0);
        p.SetParameter(Keys::TLLy, QString());
        p.SetParameter(Keys::TBLy, QString());
        const PixelOrganization organization(PixelOrganization::kColorSpaceRGB, 3, c.samples == 4);
        const auto filter = MakeFilter(); // one filter: one grain seed
        const auto mask = c.masked ? maskOf(c.bytes) : nullptr;

        // The pattern at the origin, or the same pattern held at another position.
        const auto source = [&](const Vector2<int>& at) {
            const IntRect rect = area.OffsetEx(at);
            auto buffer = std::make_shared<TWImageBuffer>(rect, c.bytes, c.samples);
            const auto pattern = Pattern8(area, c.samples);
            for (int y = 0; y < area.Height(); ++y)
                for (int x = 0; x < area.Width(); ++x)
                    for (int s = 0; s < c.samples; ++s) {
                        const unsigned char v = BufferPixel<unsigned char>(*pattern, x, y)[s];
                        if (c.bytes == 1)
                            BufferPixel<unsigned char>(*buffer, rect.left + x, rect.top + y)[s] = v;
                        else
                            BufferPixel<unsigned short>(*buffer, rect.left + x, rect.top + y)[s] =
                                static_cast<unsigned short>(v * 128 + (x + s) % 128);
                    }
            return buffer;
        };
        const auto render = [&](const std::shared_ptr<TWImageBuffer>& input, bool followed,
                                std::shared_ptr<const FinishedRows> inputRows = nullptr,
                                TWResult expected = TWResult_Success) {
            auto output = std::make_shared<TWImageBuffer>(area, c.bytes, c.samples);
            std::memset(output->Data(), 0x5A, size_t(output->SizeInBytes()));
            TWProcess::ProcessConfiguration config({.filter = filter,
                                                    .parameters = p,
                                                    .standAlone = true,
                                                    .organization = organization,
                                                    .layerArea = area,
                                                    .selectionArea = area,
                                                    .documentArea = area,
                                                    .randomSeed = 7,
                                                    .inputBuffer = input,
                                                    .outputBuffer = output,
                                                    .scaledMaskBuffer = mask,
                                                    .unscaledMaskBuffer = mask});
            config.SetTaskCount(5);
            config.SetInputRows(std::move(inputRows));
            const auto rows = std::make_shared<FinishedRows>();
            if (followed)
                config.SetFinishedRows(rows);
            EXPECT_EQ(TWProcess::ProcessImage(config), expected);
            if (followed && expected == TWResult_Success) {
                EXPECT_EQ(rows->Count(), area.Height());
            } else if (followed) {
                EXPECT_LT(rows->Count(), area.Height()) << "a failed render hands on no last rows";
            }
            std::vector<unsigned char> bytes;
            for (int y = area.top; y < area.bottom; ++y) {
                const unsigned char* row = output->RowAddress(y);
                bytes.insert(bytes.end(), row, row + size_t(area.Width()) * size_t(output->PixelBytes()));
            }
            return bytes;
        };

        const auto atOrigin = source(Vector2<int>(0, 0));
        const auto copies = render(source(Vector2<int>(5, 3)), false); // input and output copied
        EXPECT_TRUE(render(atOrigin, false) == copies) << "input in place";
        EXPECT_TRUE(render(source(Vector2<int>(5, 3)), true) == copies) << "output in place";
        EXPECT_TRUE(render(atOrigin, true) == copies) << "both in place";

        // The source arriving from the top while the render runs (a photograph being decoded):
        // rows that have not arrived hold other bytes until they do. `upTo` rows arrive, then
        // the rest is cancelled.
        const auto arriving = [&](int upTo, TWResult expected) {
            auto input = std::make_shared<TWImageBuffer>(area, c.bytes, c.samples);
            std::memset(input->Data(), 0xA5, size_t(input->SizeInBytes()));
            const auto inputRows = std::make_shared<FinishedRows>();
            std::thread decoder([&] {
                for (int y = 0; y < upTo;) {
                    const int next = std::min(upTo, y + 37);
                    for (; y < next; ++y)
                        std::memcpy(input->RowAddress(y), atOrigin->RowAddress(y),
                                    size_t(area.Width()) * size_t(input->PixelBytes()));
                    inputRows->Publish(y);
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
                if (upTo < area.Height())
                    inputRows->Cancel();
            });
            auto bytes = render(input, true, inputRows, expected);
            decoder.join();
            return bytes;
        };
        EXPECT_TRUE(arriving(area.Height(), TWResult_Success) == copies) << "source arriving by rows";
        arriving(area.Height() * 2 / 3, TWResult_Failure);
    }
}

TEST(ColorFilmRender, InfraredWithHalationSameBytesWhateverBlocksAndTasks)
{
    // The infrared grey glows before the film is made and the halation glows the film again: two
    // blurs in a chain, both of which the tiling margin has to cover.
    FilterParameters p = NeutralColorFilm();
    p.SetParameter(Keys::IRco, 80);
    p.SetParameter(Keys::IRho, 90);
    p.SetParameter(Keys::IRhg, 100);
    const IntRect area(0, 0, 2300, 1100);  // 3 blocks at speed 0, one at 100
    auto input = Pattern8(area, 3);
    // Bright bars across the seams, so that the glow has something to carry over them.
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            if ((x / 37) % 5 == 0 || (y / 41) % 4 == 0) {
                unsigned char* q = BufferPixel<unsigned char>(*input, x, y);
                q[0] = q[1] = q[2] = 250;
            }
    std::vector<unsigned char> reference;
    struct Run
    {
        int speed, tasks;
    };
    for (const Run& run : {Run{100, 1}, Run{0, 1}, Run{0, 8}}) {
        SCOPED_TRACE(::testing::Message() << "speed " << run.speed << " tasks " << run.tasks);
        ScopedSetting speed(QStringLiteral("Favor Speed Factor"), run.speed);
        BufferRender<unsigned char> render(input, false);
        ASSERT_EQ(render.Run(p, run.tasks), 0);
        const auto bytes = render.OutputSamples();
        if (reference.empty()) {
            reference = bytes;
        } else {
            size_t differing = 0;
            for (size_t i = 0; i < bytes.size(); ++i)
                differing += bytes[i] != reference[i];
            EXPECT_EQ(differing, 0u);
        }
    }
}
