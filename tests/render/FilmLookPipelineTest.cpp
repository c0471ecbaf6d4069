// The film-look pipeline: its size rules (margin, blur sigma, grain size), block division from
// the speed setting, and the stage list per filter mode.

#include "FilmLookSupport.h"

#include "render/BlackAndWhiteMainRenderStageTask.h"
#include "render/FilmGrain.h"
#include "render/FilmLookStages.h"
#include "render/FocusEffects.h"
#include "render/Halation.h"
#include "render/InfraredHalation.h"
#include "render/TilingMargin.h"

#include <cmath>

using namespace filmlook;

namespace {

// The grain cases below work from its short side, 4000, and the margin cases from its mean side.
const IntRect kDocument(0, 0, 6000, 4000);  // mean side 5000

// Starting point for the margin cases: with these values ExpansionForTiling gives 2, so each case
// switches on only the effect it measures and the margin shows that effect alone.
FilterParameters Quiet()
{
    // Everything that widens the margin off; grain size fixed at 1.5.
    FilterParameters p = DefaultParameters();
    p.SetParameter(Keys::CFbo, 0);
    p.SetParameter(Keys::BWpu, 0.0);
    p.SetParameter(Keys::CFsa, 0.0);
    p.SetParameter(Keys::IRho, 0);
    p.SetParameter(Keys::CGau, false);
    p.SetParameter(Keys::CGsa, 1.5);
    return p;
}

}  // namespace

TEST(FilmSizeRules, GrainSizeByFormatPushAndScale)
{
    struct Case
    {
        const char* what;
        bool automatic;
        int format;
        // inverseScale divides the grain size into rendered pixels; 1 means the document is
        // rendered at full size.
        double relative, absolute, push, inverseScale;
        IntRect document;
        // attenuation is the grain strength GrainSize hands back when the size had to be raised to
        // one rendered pixel, and 1 otherwise.
        float size, attenuation;
    };
    // Last case traced: absolute 2 divided by inverseScale 4 is 0.5 pixel, so the size is held at
    // 1 and the 0.5 comes back as attenuation. Push 3 raises 1.5 to 2.1.
    const Case cases[] = {
        // 4000 / 24 / 125 · 2.5 = 3.3333
        {"auto 135", true, Keys::fiF1, 1.0, 1.5, 0.0, 1.0, kDocument, 3.3333333f, 1.0f},
        {"auto unknown format counts as 135", true, Keys::CGad, 1.0, 1.5, 0.0, 1.0, kDocument, 3.3333333f, 1.0f},
        // 4000 / 56 / 125 · 2.5 = 1.4286, at least 1.5
        {"auto 120 floor", true, Keys::fiF2, 1.0, 1.5, 0.0, 1.0, kDocument, 1.5f, 1.0f},
        {"auto 4x5 relative 5", true, Keys::fiF3, 5.0, 1.5, 0.0, 1.0, kDocument, 3.9370079f, 1.0f},
        {"absolute", false, Keys::fiF1, 1.0, 2.0, 0.0, 1.0, kDocument, 2.0f, 1.0f},
        {"three stops of push: 1.4 times", false, Keys::fiF1, 1.0, 1.5, 3.0, 1.0, kDocument, 2.1f, 1.0f},
        {"below one rendered pixel", false, Keys::fiF1, 1.0, 2.0, 0.0, 4.0, kDocument, 1.0f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FilterParameters p = DefaultParameters();
        p.SetParameter(Keys::CGau, c.automatic);
        p.SetParameter(Keys::CGff, c.format);
        p.SetParameter(Keys::CGsr, c.relative);
        p.SetParameter(Keys::CGsa, c.absolute);
        p.SetParameter(Keys::BWpu, c.push);
        // Starts outside every expected value, so a call that leaves the out-parameter untouched
        // fails the check.
        float attenuation = -1.0f;
        // GrainSize returns the size and writes the attenuation through its reference parameter.
        EXPECT_NEAR(FilmGrain::GrainSize(p, c.inverseScale, attenuation, c.document), c.size, 1e-5);
        EXPECT_NEAR(attenuation, c.attenuation, 1e-6);
    }
}

TEST(FilmSizeRules, BlurSigmaAndMargin)
{
    struct Case
    {
        const char* what;
        int blurOpacity;
        double blurRadius, push, sharpenAmount, sharpenRadius;
        int halationOpacity;
        double halationSpread;
        IntRect document;
        float sigma;
        int margin;
        // Defaults of 0 let the cases without sharpening or halation leave these out and still
        // check that the reach is zero.
        float sharpenReach = 0.0f; // document pixels
        float halationReach = 0.0f;
    };
    // Every margin here is ceil(4 · (sigma + sharpen reach + halation reach)) + 2, e.g. push only:
    // 4 · 0.84 = 3.36 → 4 + 2 = 6, and half opacity: 4 · 125.3 = 501.2 → 502 + 2 = 504.
    const Case cases[] = {
        {"nothing on: margin 2", 0, 50, 0, 0, 100, 0, 20, kDocument, 0.0f, 2},
        {"sharpen radius without amount", 0, 50, 0, 0, 100, 0, 20, kDocument, 0.0f, 2},
        // sharpen: 100 · 0.01 · 0.0025 · 5000 = 12.5 -> ceil(50) + 2
        {"sharpen", 0, 50, 0, 50, 100, 0, 20, kDocument, 0.0f, 52, 12.5f},
        // halation: 5000 · 20 · 0.01 · 0.02 = 20 -> 82
        {"halation", 0, 50, 0, 0, 100, 1, 20, kDocument, 0.0f, 82, 0.0f, 20.0f},
        // halation on a small document: 100 · 0.004 = 0.4, at least 1 -> 4 + 2
        {"halation at least one pixel", 0, 50, 0, 0, 100, 1, 20, IntRect(0, 0, 100, 100), 0.0f, 6, 0.0f, 1.0f},
        // radius 100: w = 0.05 -> 5000 · 0.05 = 250 at opacity 100
        {"blur full", 100, 100, 0, 0, 100, 0, 20, kDocument, 250.0f, 1002},
        // radius 50: t = 0.2, w = 0.01 -> 50
        {"blur half radius", 100, 50, 0, 0, 100, 0, 20, kDocument, 50.0f, 202},
        // opacity 50: (250 − 0.6) · 0.5 + 0.6 with grain 1.5 · 0.4
        {"blur half opacity", 50, 100, 0, 0, 100, 0, 20, kDocument, 125.3f, 504},
        // only push: the sigma is 0.4 · grain size (1.5 · 1.4)
        {"push only", 0, 100, 3, 0, 100, 0, 20, kDocument, 0.84f, 6},
        // everything: 250 + 12.5 + 20 = 282.5 -> 1130 + 2
        {"all three terms", 100, 100, 0, 50, 100, 1, 20, kDocument, 250.0f, 1132, 12.5f, 20.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Quiet() first, then the case's own values override the keys it sets.
        FilterParameters p = Quiet();
        p.SetParameter(Keys::CFbo, c.blurOpacity);
        p.SetParameter(Keys::CFbr, c.blurRadius);
        p.SetParameter(Keys::BWpu, c.push);
        p.SetParameter(Keys::CFsa, c.sharpenAmount);
        p.SetParameter(Keys::CFsr, c.sharpenRadius);
        p.SetParameter(Keys::IRho, c.halationOpacity);
        p.SetParameter(Keys::IRhg, c.halationSpread);
        // The tolerance of 1e-3 covers sigmas such as 125.3 that are not exact in float.
        EXPECT_NEAR(BlurSigma(p, c.document), c.sigma, 1e-3);
        // The margin is made of the effects' own reach: each is stated beside its effect.
        EXPECT_EQ(FocusBlurReach(p, c.document), BlurSigma(p, c.document));
        EXPECT_NEAR(SharpeningReach(p, c.document), c.sharpenReach, 1e-4);
        EXPECT_NEAR(HalationReach(p, c.document), c.halationReach, 1e-4);
        // The margin checked here comes from the three reaches checked just above, so a change to
        // any one effect's reach moves it.
        EXPECT_EQ(ExpansionForTiling(p, c.document), c.margin);
    }
    // The infrared film glows its grey before the halation glows the film: with both on, the
    // glow's reach counts twice. The infrared alone reads nothing around a pixel.
    struct InfraredCase
    {
        const char* what;
        int colorContrast, halationOpacity;
        float infraredReach;
        int margin;
    };
    // The infrared reach equals the halation reach, 20 here, only when colour contrast is positive
    // and halation is on; otherwise it adds nothing and the margin is 2 or the halation's own 82.
    const InfraredCase infraredCases[] = {
        {"infrared with halation: (20 + 20) · 4 + 2", 50, 1, 20.0f, 162},
        {"infrared without halation", 50, 0, 0.0f, 2},
        {"halation without infrared", 0, 1, 0.0f, 82},
        {"negative colour contrast: no infrared", -20, 1, 0.0f, 82},
    };
    for (const InfraredCase& c : infraredCases) {
        SCOPED_TRACE(c.what);
        FilterParameters p = Quiet();
        p.SetParameter(Keys::IRco, c.colorContrast);
        p.SetParameter(Keys::IRho, c.halationOpacity);
        // The spread is fixed at 20 so that every halation reach here is 5000 · 20 · 0.01 · 0.02 =
        // 20.
        p.SetParameter(Keys::IRhg, 20.0);
        EXPECT_NEAR(InfraredReach(p, kDocument), c.infraredReach, 1e-4);
        EXPECT_EQ(ExpansionForTiling(p, kDocument), c.margin);
    }
    // Blur opacity 0 and no push: exactly 0, whatever the radius and grain.
    FilterParameters p = Quiet();
    // A full radius and automatic grain would give a sigma in the cases above, so this shows that
    // opacity 0 with no push overrides both.
    p.SetParameter(Keys::CFbr, 100.0);
    p.SetParameter(Keys::CGau, true);
    EXPECT_EQ(BlurSigma(p, kDocument), 0.0f);
}

TEST(FilmLookPipeline, BlockSidesAndCounts)
{
    using P = LumivaneRenderPipeline<unsigned char>;
    struct Side
    {
        int mode, factor, side;
    };
    // Read from the table: colour side = 1000 + 25 · factor, black and white 500 more; the factor
    // is held to 0…100 (−20 acts as 0, 250 as 100), and mode 0 gives the colour side.
    const Side sides[] = {
        {Keys::l4bw, 50, 2750}, {Keys::l4cf, 50, 2250}, {Keys::l4bw, 0, 1500},  {Keys::l4cf, 0, 1000},
        {Keys::l4bw, 100, 4000}, {Keys::l4cf, 100, 3500}, {Keys::l4bw, -20, 1500}, {Keys::l4cf, -20, 1000},
        {Keys::l4bw, 250, 4000}, {Keys::l4cf, 250, 3500}, {0, 50, 2250},
    };
    for (const Side& s : sides)
        EXPECT_EQ(P::BlockSide(s.mode, s.factor), s.side) << KeyToText(s.mode).toStdString() << " " << s.factor;

    struct Count
    {
        int width, height, mode, factor, blocks;
    };
    // The counts match ceil(width · height / side²): 24 000 000 / 2250² = 4.74 → 5, / 2750² = 3.17
    // → 4, and 2251 · 2250 just passes 2250², giving 2.
    const Count counts[] = {
        {6000, 4000, Keys::l4cf, 50, 5}, {6000, 4000, Keys::l4bw, 50, 4},  {6000, 4000, Keys::l4cf, 0, 24},
        {6000, 4000, Keys::l4bw, 100, 2}, {2250, 2250, Keys::l4cf, 50, 1}, {2251, 2250, Keys::l4cf, 50, 2},
    };
    for (const Count& c : counts) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " " << KeyToText(c.mode).toStdString()
                                          << " " << c.factor);
        const IntRect area(0, 0, c.width, c.height);
        EXPECT_EQ(P::BlockCount(c.width, c.height, P::BlockSide(c.mode, c.factor)), c.blocks);
        const std::vector<IntRect> blocks = P::DivideIntoBlocks(area, c.mode, c.factor);
        ASSERT_EQ(static_cast<int>(blocks.size()), c.blocks);
        // Summed in 64 bits, since width · height can pass the range of int.
        long long covered = 0;
        for (const IntRect& b : blocks) {
            // Each block must lie inside the area, and the block areas must add up to the whole
            // area.
            EXPECT_EQ(b.Intersection(area), b);
            covered += static_cast<long long>(b.Width()) * b.Height();
        }
        EXPECT_EQ(covered, static_cast<long long>(c.width) * c.height);
    }
    // Huge areas do not overflow into a negative count.
    EXPECT_EQ(P::BlockCount(50000, 50000, 1000), 2500);
    // An empty area gives no block to render.
    EXPECT_TRUE(P::DivideIntoBlocks(IntRect(), Keys::l4bw, 50).empty());
}

// Here the factor comes from the "Favor Speed Factor" setting instead of an argument. 250 is held
// to 100, so side 3500 and 24 000 000 / 3500² = 1.96 → 2 blocks.
TEST(FilmLookPipeline, DivideIntoBlocksReadsTheSpeedSetting)
{
    // Constructed with a null filter: dividing into blocks only needs the parameters and the
    // setting.
    LumivaneRenderPipeline<unsigned short> pipeline(nullptr);
    FilterParameters p = DefaultParameters(Keys::l4cf);
    const IntRect area(0, 0, 6000, 4000);
    {
        ScopedSetting setting(QStringLiteral("Favor Speed Factor"), 0);
        EXPECT_EQ(pipeline.DivideIntoBlocks(area, p).size(), 24u);
    }
    {
        ScopedSetting setting(QStringLiteral("Favor Speed Factor"), 250);
        EXPECT_EQ(pipeline.DivideIntoBlocks(area, p).size(), 2u);  // side 3500
    }
    {
        ScopedSetting setting(QStringLiteral("Favor Speed Factor"), QStringLiteral("fast"));
        EXPECT_EQ(pipeline.DivideIntoBlocks(area, p).size(), 5u);  // unreadable: the default 50
    }
    // With the key removed, the count is again 5, the same as for the default factor 50.
    QSettings().remove(QStringLiteral("Favor Speed Factor"));
    EXPECT_EQ(pipeline.DivideIntoBlocks(area, p).size(), 5u);
}

TEST(FilmLookPipeline, StagesFollowTheFilterMode)
{
    auto filter = MakeFilter();
    auto* pipeline = dynamic_cast<LumivaneRenderPipeline<unsigned char>*>(filter->Get8BitRenderPipeline());
    ASSERT_NE(pipeline, nullptr);
    ASSERT_NE(dynamic_cast<LumivaneRenderPipeline<unsigned short>*>(filter->Get16BitRenderPipeline()), nullptr);
    EXPECT_EQ(pipeline->GetFilter(), filter.get());
    // A new pipeline's seed lies in 0…999.
    EXPECT_GE(pipeline->getRandomSeed(), 0);
    EXPECT_LE(pipeline->getRandomSeed(), 999);
    EXPECT_TRUE(pipeline->Stages().empty());
    EXPECT_EQ(pipeline->GetLastFilterMode(), 0);

    pipeline->SetupPipeline(DefaultParameters(Keys::l4cf));
    auto colour = pipeline->Stages();
    ASSERT_EQ(colour.size(), 2u);
    EXPECT_NE(dynamic_cast<SetupRenderStage<unsigned char>*>(colour[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<ColorFilmMainRenderStage<unsigned char>*>(colour[1].get()), nullptr);
    EXPECT_EQ(colour[0]->Pipeline(), pipeline);
    EXPECT_EQ(OwningLumivanePipeline<unsigned char>(colour[1].get()), pipeline);

    // Setting up again in the same mode keeps the stage objects, compared by pointer.
    pipeline->SetupPipeline(DefaultParameters(Keys::l4cf));
    EXPECT_EQ(pipeline->Stages(), colour);  // the same stage objects

    // A change of mode replaces the stages, the setup stage included.
    pipeline->SetupPipeline(DefaultParameters(Keys::l4bw));
    auto bw = pipeline->Stages();
    ASSERT_EQ(bw.size(), 2u);
    EXPECT_NE(bw[0], colour[0]);
    EXPECT_NE(dynamic_cast<BlackAndWhiteMainRenderStage<unsigned char>*>(bw[1].get()), nullptr);
    EXPECT_EQ(pipeline->GetLastFilterMode(), Keys::l4bw);

    // The flush clears the remembered mode to 0, so the next setup rebuilds even though the mode
    // is unchanged.
    pipeline->FlushPipeline(true);
    EXPECT_EQ(pipeline->GetLastFilterMode(), 0);
    pipeline->SetupPipeline(DefaultParameters(Keys::l4bw));
    EXPECT_NE(pipeline->Stages()[1], bw[1]);  // rebuilt after the flush

    // A mode the pipeline does not know leaves no stages.
    pipeline->SetupPipeline(DefaultParameters(MakeKey("abcd")));
    EXPECT_TRUE(pipeline->Stages().empty());
}

TEST(FilmLookPipeline, StagesAskForTheMarginAndDivideTheirWork)
{
    auto filter = MakeFilter();
    auto* pipeline = filter->Get8BitRenderPipeline();
    FilterParameters p = Quiet();
    p.SetParameter(Keys::CFsa, 50.0);
    // One sharpening reach of 12.5 pixels: ceil(4 · 12.5) + 2 = 52.
    p.SetParameter(Keys::CFsr, 100.0);  // margin 52 on kDocument
    pipeline->SetupPipeline(p);
    auto stages = pipeline->Stages();
    ASSERT_EQ(stages.size(), 2u);

    RenderParameters<unsigned char> record;
    record.filterParameters = &p;
    record.documentArea = kDocument;
    const IntRect block(100, 200, 300, 260);
    for (size_t s = 0; s < stages.size(); ++s) {
        Vector2<int> size(6000, 4000);
        IntRect in;
        // The second argument is far smaller than the block; the desired input area is derived
        // from the block and the margin rather than from it.
        stages[s]->InputAreaDesired(block, IntRect(0, 0, 10, 10), &record, size, in);
        // The setup makes its tables from the parameters and reads no pixels.
        EXPECT_EQ(in, s == 0 ? IntRect() : block.Expanded(52));
        EXPECT_EQ(size, Vector2<int>(6000, 4000));
    }
    EXPECT_EQ(stages[0]->StageProgress(&record), 0.0);
    EXPECT_EQ(stages[1]->StageProgress(&record), 1.0);

    // The output image covers exactly the block, so the main stage's tasks split that area.
    record.outputImage = std::make_shared<Image<unsigned char>>(PixelOrganization::RGB(), block);
    // Even with 8 tasks allowed, the setup stage gives one task and no output view.
    const auto setupTasks = stages[0]->DivideIntoTasks(8, &record);
    ASSERT_EQ(setupTasks.size(), 1u);
    auto* setup = dynamic_cast<TileRenderStageTask<unsigned char>*>(setupTasks[0].get());
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->OutputView(), nullptr);

    // Quiet() builds its parameters with DefaultParameters() and no mode, and the tasks that come
    // back are black-and-white tasks.
    const auto squares = stages[1]->DivideIntoTasks(4, &record);
    ASSERT_EQ(squares.size(), 4u);
    long long covered = 0;
    for (const auto& task : squares) {
        auto* bw = dynamic_cast<BlackAndWhiteMainRenderStageTask<unsigned char>*>(task.get());
        ASSERT_NE(bw, nullptr);
        covered += static_cast<long long>(bw->OutputView()->Width()) * bw->OutputView()->Height();
    }
    // The four task views together cover the block's 200 · 60 pixels.
    EXPECT_EQ(covered, static_cast<long long>(block.Width()) * block.Height());
}
