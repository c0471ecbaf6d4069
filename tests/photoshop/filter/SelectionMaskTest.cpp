// The whole-selection mask copied from the host at the start of a run.

#include "PluginCall.h"

#include "photoshop/filter/TWCopyMask.h"

#include <cmath>

using lumi::fakehost::DocumentSpec;
using lumi::fakehost::FakeHost;

namespace {

// Builds a 40×30 document with the given depth, filter rectangle and filterCase. Every test relies
// on that fixed size when it sizes its selection vector as 40 * 30 and indexes it as y * 40 + x.
DocumentSpec Doc(int depth, IntRect filter, int filterCase)
{
    DocumentSpec spec;
    spec.width = 40;
    spec.height = 30;
    spec.depth = depth;
    spec.filterRect = filter;
    spec.filterCase = filterCase;
    return spec;
}

// Collects what one CopyWholeMask call reports. autoSelecting starts true and uniform starts
// false, so a test can tell which out-parameters the call actually wrote; the refusal test relies
// on uniform staying false.
struct MaskRun {
    TWResult result = TWResult_Failure;
    std::unique_ptr<TWImageBuffer> mask;
    bool autoSelecting = true;
    bool uniform = false;
};

// Passes the run's fields to CopyWholeMask as out-parameters. Each test builds a PluginCall on its
// host before calling this.
MaskRun Copy()
{
    MaskRun run;
    run.result = TWCopyMask::CopyWholeMask(run.mask, run.autoSelecting, run.uniform);
    return run;
}

// Picks the sample type from BytesPerSample: 1 byte reads as unsigned char, 2 as unsigned short,
// and anything else as float. This matches the 1, 2 and 4 bytes that depths 8, 16 and 32 are
// expected to use.
double MaskSample(const TWImageBuffer& mask, int x, int y)
{
    const unsigned char* p = mask.PixelAddress(x, y);
    switch (mask.BytesPerSample()) {
    case 1: return *p;
    case 2: return *reinterpret_cast<const unsigned short*>(p);
    default: return *reinterpret_cast<const float*>(p);
    }
}

} // namespace

TEST(SelectionMask, NoSelectionOnTheWholeImageGivesNoMask)
{
    // For each depth, a filter rectangle covering the whole 40×30 image with no selection set must
    // succeed with no mask, set uniform and clear autoSelecting.
    for (int depth : {8, 16, 32}) {
        FakeHost host(Doc(depth, IntRect(0, 0, 40, 30), 1));
        PluginCall call(host);
        MaskRun run = Copy();
        EXPECT_EQ(run.result, TWResult_Success);
        EXPECT_EQ(run.mask, nullptr);
        EXPECT_TRUE(run.uniform);
        EXPECT_FALSE(run.autoSelecting);
        EXPECT_EQ(host.CountCalls("advanceState"), 0u) << "nothing is asked of the host";
    }
}

TEST(SelectionMask, ARectangularSelectionFillsTheFilterRectangleWithTheFullValue)
{
    const struct {
        int depth;
        double full;
        int bytes;
    } cases[] = {{8, 255, 1}, {16, 32768, 2}, {32, 1.0, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        FakeHost host(Doc(c.depth, IntRect(5, 6, 25, 16), 2));
        PluginCall call(host);
        MaskRun run = Copy();
        ASSERT_EQ(run.result, TWResult_Success);
        ASSERT_NE(run.mask, nullptr);
        EXPECT_EQ(run.mask->Rect(), IntRect(5, 6, 25, 16));
        EXPECT_EQ(run.mask->BytesPerSample(), c.bytes);
        EXPECT_EQ(MaskSample(*run.mask, 5, 6), c.full);
        EXPECT_EQ(MaskSample(*run.mask, 24, 15), c.full);
        EXPECT_TRUE(run.uniform);
    }
}

TEST(SelectionMask, AFeatheredSelectionKeepsTheHostsValuesAtTheDocumentsDepth)
{
    const struct {
        int depth;
        double at128, at255;
    } cases[] = {{8, 128, 255}, {16, 16448, 32768}, {32, 128 / 255.0f, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        FakeHost host(Doc(c.depth, IntRect(10, 10, 20, 20), 2));
        std::vector<uint8_t> selection(40 * 30, 0);
        // Columns 10..14 get 128 and columns 15..19 get 255, so (10,10) reads the 128 value and
        // (19,19) the 255 one. These mixed values are why uniform must be false.
        for (int y = 10; y < 20; ++y)
            for (int x = 10; x < 20; ++x)
                selection[y * 40 + x] = x < 15 ? 128 : 255;
        host.SetSelectionMask(selection);
        PluginCall call(host);
        MaskRun run = Copy();
        ASSERT_EQ(run.result, TWResult_Success);
        ASSERT_NE(run.mask, nullptr);
        EXPECT_EQ(run.mask->Rect(), IntRect(10, 10, 20, 20));
        EXPECT_FLOAT_EQ(MaskSample(*run.mask, 10, 10), c.at128);
        EXPECT_FLOAT_EQ(MaskSample(*run.mask, 19, 19), c.at255);
        EXPECT_FALSE(run.uniform);
        EXPECT_TRUE(run.mask->OwnsMemory()) << "a copy, not a view of the host's memory";
    }
}

TEST(SelectionMask, AWholeLayerSelectionShrinksToItsNonZeroSamples)
{
    FakeHost host(Doc(8, IntRect(0, 0, 40, 30), 2));
    std::vector<uint8_t> selection(40 * 30, 0);
    // Selects columns 3..29 on rows 4..8. The expected mask rectangle (3,4,30,9) is that box with
    // exclusive right and bottom, although the filter rectangle covers the whole image.
    for (int y = 4; y < 9; ++y)
        for (int x = 3; x < 30; ++x)
            selection[y * 40 + x] = 255;
    host.SetSelectionMask(selection);
    PluginCall call(host);
    MaskRun run = Copy();
    ASSERT_EQ(run.result, TWResult_Success);
    ASSERT_NE(run.mask, nullptr);
    EXPECT_EQ(run.mask->Rect(), IntRect(3, 4, 30, 9));
    // Fully selected, but only part of the image: a mask is still needed.
    EXPECT_TRUE(run.uniform);
}

TEST(SelectionMask, AnAllZeroWholeLayerSelectionGivesAnEmptyUniformMask)
{
    FakeHost host(Doc(16, IntRect(0, 0, 40, 30), 2));
    // With no non-zero sample to bound, the rectangle collapses to (0,0,0,0), yet a mask object is
    // still returned.
    host.SetSelectionMask(std::vector<uint8_t>(40 * 30, 0));
    PluginCall call(host);
    MaskRun run = Copy();
    ASSERT_EQ(run.result, TWResult_Success);
    ASSERT_NE(run.mask, nullptr);
    EXPECT_EQ(run.mask->Rect(), IntRect(0, 0, 0, 0));
    EXPECT_TRUE(run.mask->Rect().IsEmpty());
    EXPECT_TRUE(run.uniform);
}

TEST(SelectionMask, AFullSelectionOfPartOfTheImageIsUniformWithAMask)
{
    // Here the filter rectangle (2,2,12,12) is smaller than the image and matches the fully
    // selected square, so the mask keeps that rectangle and stays uniform.
    FakeHost host(Doc(8, IntRect(2, 2, 12, 12), 5));
    std::vector<uint8_t> selection(40 * 30, 0);
    for (int y = 2; y < 12; ++y)
        for (int x = 2; x < 12; ++x)
            selection[y * 40 + x] = 255;
    host.SetSelectionMask(selection);
    PluginCall call(host);
    MaskRun run = Copy();
    ASSERT_EQ(run.result, TWResult_Success);
    ASSERT_NE(run.mask, nullptr);
    EXPECT_EQ(run.mask->Rect(), IntRect(2, 2, 12, 12));
    EXPECT_TRUE(run.uniform);
}

TEST(SelectionMask, AHostRefusalEndsTheCopyWithItsResult)
{
    const struct {
        HostErr host;
        TWResult expected;
    } cases[] = {{-128, TWResult_Aborted}, {-12100, TWResult_OutOfMemory}, {-30, TWResult_Failure}};
    for (const auto& c : cases) {
        FakeHost host(Doc(8, IntRect(1, 1, 9, 9), 2));
        host.SetSelectionMask(std::vector<uint8_t>(40 * 30, 7));
        PluginCall call(host);
        // The error is scripted after the PluginCall exists and before the copy, so the copy's
        // advanceState request receives it.
        host.ScriptAdvanceStateResults({c.host});
        MaskRun run = Copy();
        EXPECT_EQ(run.result, c.expected) << "host " << c.host;
        EXPECT_EQ(run.mask, nullptr);
        EXPECT_FALSE(run.uniform) << "untouched";
    }
}

TEST(SelectionMask, UnsupportedDepthsFail)
{
    for (bool explicitSelection : {false, true}) {
        FakeHost host(Doc(8, IntRect(1, 1, 9, 9), 2));
        if (explicitSelection)
            host.SetSelectionMask(std::vector<uint8_t>(40 * 30, 255));
        PluginCall call(host);
        // Depth 1 is written into the record after PluginCall builds it, overriding the spec's 8.
        // With or without an explicit selection, the copy must fail and give no mask.
        gFilterRecord->depth = 1; // bitmap
        MaskRun run = Copy();
        EXPECT_EQ(run.result, TWResult_Failure);
        EXPECT_EQ(run.mask, nullptr);
    }
}
