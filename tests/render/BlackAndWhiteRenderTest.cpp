// The black-and-white look end to end through the processing driver: neutral grey levels,
// opacity, 16-bit write-back, output intensity with inks, the selection mask rule, the setup
// task's shared data, and renders that do not depend on blocks or task counts.

#include "FilmLookSupport.h"

#include "render/BlackAndWhiteMainRenderStageTask.h"
#include "render/FilmLookStages.h"
#include "render/MainTaskFrame.h"
#include "render/ProcessTask.h"
#include "render/RenderSettings.h"
#include "render/SetupRenderStageTask.h"
#include "render/TilingMargin.h"
#include "render/ToneTables.h"

#include <array>

using namespace filmlook;

namespace {

// Every effect neutral: no filter, default mixer, no vignette, identity curve, no focus, no
// textures, output intensity 100, no inks.
FilterParameters NeutralBlackAndWhite()
{
    FilterParameters p = DefaultParameters(Keys::l4bw);
    p.SetParameter(Keys::CFfd, 0);
    p.SetParameter(Keys::CFwa, 0);
    p.SetParameter(Keys::BWcc, QStringLiteral("0 40 -10 0 -40 10"));
    p.SetParameter(Keys::IRco, 0);
    p.SetParameter(Keys::LVva, 0);
    p.SetParameter(Keys::CErg, QStringLiteral("RGBCurve: 2 0 0 0 0 0 0 1 1"));
    p.SetParameter(Keys::BWpu, 0.0);
    p.SetParameter(Keys::CFbo, 0);
    p.SetParameter(Keys::CFsa, 0.0);
    p.SetParameter(Keys::IRho, 0);
    p.SetParameter(Keys::OvIn, 100);
    p.SetParameter(Keys::BW1s, 0);
    p.SetParameter(Keys::BW2s, 0);
    p.SetParameter(Keys::CGst, 0.0);
    return p;
}

// Patches of pure red, yellow and blue side by side (each `side` wide), opacity `alpha`.
template <typename T>
std::shared_ptr<TWImageBuffer> Patches(int side, bool opacity, T alpha)
{
    // White comes from SampleRange<T>. The 16-bit tests write white as 32768.
    const T w = SampleRange<T>::White;
    // The order is red, yellow, blue, chosen by x / side: with side 40, x = 85 falls in patch 2,
    // which is blue.
    const std::array<std::array<T, 3>, 3> colours = {{{w, 0, 0}, {w, w, 0}, {0, 0, w}}};
    const int samples = opacity ? 4 : 3;
    // The buffer is 3·side by side, with sizeof(T) bytes per sample and 3 or 4 samples per pixel.
    auto buffer = std::make_shared<TWImageBuffer>(IntRect(0, 0, 3 * side, side), int(sizeof(T)), samples);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < 3 * side; ++x) {
            T* p = BufferPixel<T>(*buffer, x, y);
            const auto& c = colours[x / side];
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
            if (opacity)
                p[3] = alpha;
        }
    return buffer;
}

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

// Only the four corners of each patch are checked. Every colour sample must equal the patch's grey
// level, and a fourth sample must still be the input alpha.
template <typename T>
void ExpectPatchLevels(const TWImageBuffer& output, int side, const std::array<int, 3>& levels, int samples, T alpha)
{
    for (int patch = 0; patch < 3; ++patch)
        for (int y : {0, side - 1})
            for (int x : {patch * side, patch * side + side - 1}) {
                const T* p = BufferPixel<T>(output, x, y);
                for (int c = 0; c < 3; ++c)
                    EXPECT_EQ(p[c], levels[patch]) << "patch " << patch << " at " << x << "," << y << " #" << c;
                if (samples == 4) {
                    EXPECT_EQ(p[3], alpha);
                }
            }
}

}  // namespace

TEST(BlackAndWhiteRender, NeutralGreyLevels8Bit)
{
    // 0.5, 0.9 and 0.1 written as trunc(x · 255): 127, 229, 25.
    for (bool opacity : {true, false}) {
        SCOPED_TRACE(opacity ? "RGBA" : "RGB");
        // The opacity 200 written into each pixel must reach the output unchanged.
        BufferRender<unsigned char> render(Patches<unsigned char>(40, opacity, 200), opacity);
        ASSERT_EQ(render.Run(NeutralBlackAndWhite()), 0);
        ExpectPatchLevels<unsigned char>(*render.output, 40, {127, 229, 25}, opacity ? 4 : 3, 200);
    }
}

TEST(BlackAndWhiteRender, NeutralGreyLevels16Bit)
{
    // 0.5 · 32768 = 16384; 0.9 and 0.1 truncated; full opacity 32768 stays 32768.
    BufferRender<unsigned short> render(Patches<unsigned short>(16, true, 32768), true);
    ASSERT_EQ(render.Run(NeutralBlackAndWhite()), 0);
    // The yellow patch gives 1 − (0.5 − 0.4) = 0.9, and 0.9·32768 truncates to 29491. The blue
    // patch gives 0.1·32768, which truncates to 3276.
    const float yellow = 1.0f - (0.5f - 0.01f * 40.0f);
    const float blue = 1.0f - (0.5f - 0.01f * -40.0f);
    ExpectPatchLevels<unsigned short>(*render.output, 16,
                                      {16384, static_cast<int>(yellow * 32768.0f), static_cast<int>(blue * 32768.0f)},
                                      4, 32768);
    // White stays 32768, a grey level keeps its value.
    auto grey = std::make_shared<TWImageBuffer>(IntRect(0, 0, 2, 1), 2, 3);
    for (int c = 0; c < 3; ++c) {
        BufferPixel<unsigned short>(*grey, 0, 0)[c] = 32768;
        BufferPixel<unsigned short>(*grey, 1, 0)[c] = 12345;
    }
    BufferRender<unsigned short> whites(grey, false);
    ASSERT_EQ(whites.Run(NeutralBlackAndWhite()), 0);
    // Because a grey input keeps equal channels, checking one channel per pixel is enough.
    EXPECT_EQ(BufferPixel<unsigned short>(*whites.output, 0, 0)[1], 32768);
    EXPECT_EQ(BufferPixel<unsigned short>(*whites.output, 1, 0)[2], 12345);
}

TEST(BlackAndWhiteRender, OutputIntensityWeakensTheInks)
{
    // With every grey effect neutral, only the toning shows: 'OvIn' 20 tones with a fifth of
    // each strength.
    FilterParameters p = NeutralBlackAndWhite();
    p.SetParameter(Keys::BW1s, 100);
    p.SetParameter(Keys::BW1p, 100);
    p.SetParameter(Keys::BW2s, 50);
    p.SetParameter(Keys::BW2p, 15);
    p.SetParameter(Keys::OvIn, 20);
    // A ramp of 0..255 in every channel puts each grey level through the toning once.
    auto input = std::make_shared<TWImageBuffer>(IntRect(0, 0, 256, 1), 1, 3);
    for (int x = 0; x < 256; ++x)
        for (int c = 0; c < 3; ++c)
            BufferPixel<unsigned char>(*input, x, 0)[c] = static_cast<unsigned char>(x);
    BufferRender<unsigned char> render(input, false);
    ASSERT_EQ(render.Run(p), 0);

    // The reference tones the same ramp directly in float, scaled to 0..1. The strengths are
    // scaled by OvIn 20/100: BW1s 100 becomes 0.2 and BW2s 50 becomes 0.1. The other two values,
    // 1.0 and 0.15, are BW1p 100 and BW2p 15 over 100.
    Image<float> gray(PixelOrganization::GrayFloat(), IntRect(0, 0, 256, 1));
    for (int x = 0; x < 256; ++x)
        *gray.PixelAddress(x, 0) = static_cast<float>(x) / 255.0f;
    Image<float> toned(PixelOrganization::RGB(), gray.Rect());
    BlackAndWhiteMainRenderStageTask<unsigned char>::RenderSplitToning(
        gray, toned, p.GetParameter<QString>(Keys::BW1c), p.GetParameter<QString>(Keys::BW2c), 0.2f, 0.1f, 1.0f,
        0.15f);
    int coloured = 0;
    for (int x = 0; x < 256; ++x) {
        const unsigned char* out = BufferPixel<unsigned char>(*render.output, x, 0);
        for (int c = 0; c < 3; ++c) {
            // The reference is clamped to 0..1 and truncated to 8 bits the way the output is, then
            // compared within 1.
            const float v = std::clamp(toned.PixelAddress(x, 0)[c], 0.0f, 1.0f);
            EXPECT_NEAR(out[c], static_cast<int>(v * 255.0f), 1) << x << "," << c;
        }
        // Counting pixels whose red and blue differ shows the toning actually coloured the ramp.
        coloured += out[0] != out[2];
    }
    EXPECT_GT(coloured, 100);
}

TEST(BlackAndWhiteRender, SelectionMaskRule)
{
    struct Case
    {
        const char* what;
        bool mask, newLayerAvailable, setting;
        PreviewParameters::PreviewMode mode;
        bool masked;
    };
    // Read together, the cases give the rule. Without a mask nothing is masked. A mask applies
    // unless a new layer is both available and switched on, and in that case it applies only to
    // previews.
    const Case cases[] = {
        {"no mask", false, false, true, PreviewParameters::FinalRender, false},
        {"mask, no new layer", true, false, true, PreviewParameters::FinalRender, true},
        {"new layer, final render", true, true, true, PreviewParameters::FinalRender, false},
        {"new layer, preview", true, true, true, PreviewParameters::PreviewFullPass, true},
        {"new layer switched off", true, true, false, PreviewParameters::FinalRender, true},
    };
    SingleChannelImage<unsigned char> mask(IntRect(0, 0, 4, 4));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sets the Output On New Layer setting that ApplyMask consults for this case.
        ScopedSetting setting(QStringLiteral("FilterDialog/Output On New Layer"), c.setting);
        RenderParameters<unsigned char> record;
        record.scaledMask = c.mask ? &mask : nullptr;
        record.outputOnNewLayerAvailable = c.newLayerAvailable;
        record.previewMode = c.mode;
        // The preview flag is kept consistent with the mode, since a case differs only in its
        // mode.
        record.preview = c.mode != PreviewParameters::FinalRender;
        EXPECT_EQ(MainTaskFrame::ApplyMask(&record), c.masked);
    }
}

TEST(BlackAndWhiteRender, MaskBlendsGreyAndInput)
{
    // Mask 255 on the left column, 128 on the second, 0 elsewhere: grey, half way, input.
    const IntRect area(0, 0, 64, 8);
    auto input = Pattern8(area, 3);
    auto mask = std::make_shared<TWImageBuffer>(area, 1, 1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 64; ++x)
            *BufferPixel<unsigned char>(*mask, x, y) = x == 0 ? 255 : (x == 1 ? 128 : 0);
    BufferRender<unsigned char> render(input, false);
    // Four tasks run with the mask. An unmasked run of the same input then provides the grey each
    // pixel blends toward.
    ASSERT_EQ(render.Run(NeutralBlackAndWhite(), 4, mask), 0);
    BufferRender<unsigned char> unmasked(input, false);
    ASSERT_EQ(unmasked.Run(NeutralBlackAndWhite(), 4), 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 64; ++x)
            for (int c = 0; c < 3; ++c) {
                const int in = BufferPixel<unsigned char>(*input, x, y)[c];
                const int grey = BufferPixel<unsigned char>(*unmasked.output, x, y)[c];
                // Column 1 blends with integer division. For in = 100 and grey = 200 it gives 100
                // + 12800/255 = 150; for in = 200 and grey = 100 it gives 200 − 50 = 150.
                const int expected = x == 0 ? grey : (x == 1 ? in + (grey - in) * 128 / 255 : in);
                ASSERT_EQ(BufferPixel<unsigned char>(*render.output, x, y)[c], expected) << x << "," << y;
            }
}

TEST(BlackAndWhiteRender, SquaresOutsideTheMaskKeepTheColourInput)
{
    // Run the stages by hand with a scaled mask that covers only the left half of the block.
    auto filter = MakeFilter();
    auto* pipeline = filter->Get8BitRenderPipeline();
    const FilterParameters p = NeutralBlackAndWhite();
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
    // Filling with 7 means any pixel no stage writes would show 7. Equality with the input on the
    // right therefore proves the unmasked squares were copied.
    record.outputImage->Fill(7, block);
    // Each stage is split into 4 tasks, and every task of a stage runs before the next stage
    // starts.
    for (const auto& stage : pipeline->Stages())
        for (const auto& task : stage->DivideIntoTasks(4, &record))
            ASSERT_EQ(ProcessTask<unsigned char>()(task), 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 64; ++x) {
            const unsigned char* out = record.outputImage->PixelAddress(x, y);
            const unsigned char* in = record.inputImage->PixelAddress(x, y);
            if (x < 32) {
                EXPECT_TRUE(out[0] == out[1] && out[1] == out[2]) << x << "," << y;
            } else {
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(out[c], in[c]) << x << "," << y;
            }
        }
}

TEST(BlackAndWhiteRender, SameBytesWhateverBlocksAndTasks)
{
    FilterParameters p = NeutralBlackAndWhite();
    p.SetParameter(Keys::CFfd, 60);
    p.SetParameter(Keys::CFwa, 30);
    p.SetParameter(Keys::CFpb, false);
    p.SetParameter(Keys::BWcc, QStringLiteral("20 -30 10 45 -40 5"));
    p.SetParameter(Keys::IRco, 70);
    p.SetParameter(Keys::CErg, QStringLiteral("RGBCurve: 3 0 0.2 0 0 0 0 0.4 0.55 1 1"));
    p.SetParameter(Keys::BWpu, 1.0);
    p.SetParameter(Keys::OvIn, 70);
    p.SetParameter(Keys::BW1s, 60);
    p.SetParameter(Keys::BW2s, 40);
    const IntRect area(0, 0, 3100, 1700);  // 3 blocks at speed 0, one at 100
    auto input = Pattern8(area, 4);

    std::vector<unsigned char> reference;
    struct Run
    {
        int speed, tasks;
    };
    // The first run's bytes become the reference. Every other mix of speed setting and task count
    // must reproduce them exactly.
    for (const Run& run : {Run{0, 1}, Run{0, 8}, Run{100, 1}, Run{100, 8}, Run{50, 3}}) {
        SCOPED_TRACE(::testing::Message() << "speed " << run.speed << " tasks " << run.tasks);
        // The Favor Speed Factor setting changes how the area is cut into blocks, as the area's
        // comment gives.
        ScopedSetting speed(QStringLiteral("Favor Speed Factor"), run.speed);
        BufferRender<unsigned char> render(input, true);
        ASSERT_EQ(render.Run(p, run.tasks), 0);
        const auto bytes = render.OutputSamples();
        if (reference.empty())
            reference = bytes;
        else
            ASSERT_TRUE(bytes == reference);
    }
}

TEST(BlackAndWhiteRender, WideMarginsGateTheTasksAndKeepTheBytes)
{
    // Strong blur, halation and sharpening on a small image: the tiling margin dwarfs the squares
    // of 24 tasks, so the stage hands them one shared gate with fewer permits; the squares are
    // those of the ungated render, so the bytes equal the one-task render.
    FilterParameters p = NeutralBlackAndWhite();
    p.SetParameter(Keys::CFbo, 90);
    p.SetParameter(Keys::CFbr, 100.0);
    p.SetParameter(Keys::IRho, 70);
    p.SetParameter(Keys::IRhg, 100.0);
    p.SetParameter(Keys::CFsa, 50.0);
    p.SetParameter(Keys::CGst, 80.0);
    p.SetParameter(Keys::BW1s, 50);
    const IntRect area(0, 0, 400, 300);
    // This is a precondition: without a margin over 80 pixels the gated path would not be
    // exercised.
    ASSERT_GT(ExpansionForTiling(p, area), 80);

    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide);
        auto filter = MakeFilter();
        auto* pipeline = filter->Get8BitRenderPipeline();
        // The narrow run uses the neutral parameters, whose margin must give no gate.
        const FilterParameters q = wide ? p : NeutralBlackAndWhite();
        pipeline->SetupPipeline(q);
        RenderParameters<unsigned char> record;
        record.filterParameters = &q;
        record.documentArea = area;
        // The input is enlarged by the tiling margin around the document area, while the output
        // keeps just the area.
        record.inputImage = std::make_shared<Image<unsigned char>>(
            PixelOrganization::RGB(), area.Expanded(ExpansionForTiling(q, record.documentArea)));
        record.outputImage = std::make_shared<Image<unsigned char>>(PixelOrganization::RGB(), area);
        // Stage 1's tasks are cast to the black-and-white main task below, and all 24 are asked
        // for.
        const auto tasks = pipeline->Stages()[1]->DivideIntoTasks(24, &record);
        ASSERT_EQ(tasks.size(), 24u);
        const auto& gate = static_cast<BlackAndWhiteMainRenderStageTask<unsigned char>&>(*tasks[0]).GetTaskGate();
        if (!wide) {
            EXPECT_FALSE(gate);
            continue;
        }
        ASSERT_TRUE(gate);
        // Every task holds the same gate object, with fewer permits than there are tasks.
        EXPECT_LT(gate->Permits(), 24);
        for (const auto& task : tasks)
            EXPECT_EQ(static_cast<BlackAndWhiteMainRenderStageTask<unsigned char>&>(*task).GetTaskGate(), gate);
    }

    auto input = Pattern8(area, 4);
    // A single filter is shared by every run so that the grain seed cannot differ between runs.
    const auto filter = MakeFilter();  // one grain seed for all runs
    std::vector<unsigned char> reference;
    for (int tasks : {1, 8, 3, 24}) { // 24 squares pass the gate a few at a time
        SCOPED_TRACE(tasks);
        BufferRender<unsigned char> render(input, true);
        render.filter = filter;
        ASSERT_EQ(render.Run(p, tasks), 0);
        if (reference.empty())
            reference = render.OutputSamples();
        else
            ASSERT_TRUE(render.OutputSamples() == reference);
    }
}

TEST(BlackAndWhiteRender, SameBytesIn16Bit)
{
    FilterParameters p = NeutralBlackAndWhite();
    p.SetParameter(Keys::CFfd, 40);
    p.SetParameter(Keys::BW1s, 80);
    const IntRect area(0, 0, 300, 200);
    // This is 16-bit RGB. Taking values mod 32769 keeps every sample within 0..32768.
    auto input = std::make_shared<TWImageBuffer>(area, 2, 3);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            for (int c = 0; c < 3; ++c)
                BufferPixel<unsigned short>(*input, x, y)[c] = static_cast<unsigned short>((x * 97 + y * 31 + c * 5000) % 32769);
    std::vector<unsigned short> reference;
    // One task and eight tasks must give the same samples.
    for (int tasks : {1, 8}) {
        BufferRender<unsigned short> render(input, false);
        ASSERT_EQ(render.Run(p, tasks), 0);
        if (reference.empty())
            reference = render.OutputSamples();
        else
            EXPECT_TRUE(render.OutputSamples() == reference);
    }
}

TEST(SetupTask, SharedDataOfTheBlock)
{
    auto filter = MakeFilter();
    auto* pipeline = dynamic_cast<LumivaneRenderPipeline<unsigned char>*>(filter->Get8BitRenderPipeline());
    ASSERT_NE(pipeline, nullptr);
    SharedParameters<unsigned char>& shared = pipeline->GetSharedParameters();
    // A fresh pipeline starts with no layers and no tables.
    EXPECT_EQ(shared.lightLeakAndDustLayers.GetLayerCount(), 0);
    EXPECT_EQ(shared.borderLayers.GetLayerCount(), 0);
    EXPECT_FALSE(shared.colorLUTImage);
    EXPECT_FALSE(shared.grayLUTImage);

    FilterParameters colour = DefaultParameters(Keys::l4cf);
    // Two of these keys feed lightLeakAndDustLayers and one feeds borderLayers, as the counts
    // after setup show.
    colour.SetParameter(Keys::TLLy, QStringLiteral("leak_rgb.jpg*^*3*^*1*^*0.5*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*1"));
    colour.SetParameter(Keys::TDLy, QStringLiteral("dust_rgb.jpg*^*2*^*0*^*0.6*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*1"));
    colour.SetParameter(Keys::TBLy, QStringLiteral("frame_rgb.jpg*^*1*^*0*^*1*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*1"));
    RenderParameters<unsigned char> record;
    record.filterParameters = &colour;
    // The input is RGBA, yet the colour table is built with 3 samples: the colours without
    // opacity.
    record.inputImage = std::make_shared<Image<unsigned char>>(PixelOrganization::RGBA(), IntRect(0, 0, 4, 4));

    // The setup stage yields a single task even when asked for 8, and that task must succeed.
    auto runSetup = [&](const FilterParameters& parameters) {
        record.filterParameters = &parameters;
        pipeline->SetupPipeline(parameters);
        auto tasks = pipeline->Stages().at(0)->DivideIntoTasks(8, &record);
        ASSERT_EQ(tasks.size(), 1u);
        ASSERT_EQ(ProcessTask<unsigned char>()(tasks[0]), 0);
    };

    {
        ScopedSetting grain(QStringLiteral("FilterDialog/Lumivane/Disable Grain"), true);
        runSetup(colour);
    }
    EXPECT_TRUE(shared.disableGrain);
    ASSERT_EQ(shared.lightLeakAndDustLayers.GetLayerCount(), 2);
    ASSERT_EQ(shared.borderLayers.GetLayerCount(), 1);
    EXPECT_EQ(shared.lightLeakAndDustLayers.GetLayer(0)->GetFilename(), QStringLiteral("leak_rgb.jpg"));
    EXPECT_EQ(shared.lightLeakAndDustLayers.GetLayer(1)->GetFilename(), QStringLiteral("dust_rgb.jpg"));
    EXPECT_EQ(shared.borderLayers.GetLayer(0)->GetFilename(), QStringLiteral("frame_rgb.jpg"));
    ASSERT_TRUE(shared.colorLUTImage);
    EXPECT_EQ(shared.colorLUTImage->Width(), ColorLUT::kEntryCount);
    EXPECT_EQ(shared.colorLUTImage->SamplesPerPixel(), 3);  // the input's colours, no opacity
    EXPECT_FALSE(shared.grayLUTImage);
    const auto colourLUT = shared.colorLUTImage;

    // A black-and-white block: the grey table is made, the colour table stays as it was, no
    // layer slots are added, and the setting is read again.
    FilterParameters bw = colour;
    bw.SetParameter(Keys::FiMO, Keys::l4bw);
    runSetup(bw);
    EXPECT_FALSE(shared.disableGrain);
    // A second setup leaves the layer counts at 2 and 1 rather than adding slots for the same
    // keys.
    EXPECT_EQ(shared.lightLeakAndDustLayers.GetLayerCount(), 2);
    EXPECT_EQ(shared.borderLayers.GetLayerCount(), 1);
    EXPECT_EQ(shared.colorLUTImage, colourLUT);
    ASSERT_TRUE(shared.grayLUTImage);
    EXPECT_EQ(shared.grayLUTImage->SamplesPerPixel(), 1);
    EXPECT_EQ(shared.grayLUTImage->Organization().colorSpace, PixelOrganization::kColorSpaceGray);
}
