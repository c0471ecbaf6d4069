// Tone-curve model: spline, adjustments, flattening and the per-channel text form.
#include "filter/params/ToneCurve.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

ToneCurve IdentityCurve()
{
    ToneCurve c;
    c.Reset(ToneCurve::AllChannels);
    return c;
}

}  // namespace

// A reset curve carries no adjustment, so CanAffectInput stays false until one is set, as the
// midtone case at 195 shows.
TEST(ToneCurve, ResetCurveSamplesToItsInputAndCannotAffectInput)
{
    ToneCurve c = IdentityCurve();
    EXPECT_FALSE(c.CanAffectInput());
    for (int ch = 0; ch < 4; ++ch) {
        EXPECT_FALSE(c.DefaultCurve(ch));
        for (float x : {0.0f, 0.1f, 0.25f, 0.5f, 0.77f, 1.0f}) {
            // With no adjustment and only the two end points, both the raw and the adjusted sample
            // must return x to within 1e-6 on every channel.
            EXPECT_NEAR(c.SampleRaw(ch, x), x, 1e-6f);
            EXPECT_NEAR(c.Sample(ch, x), x, 1e-6f);
        }
    }
}

TEST(ToneCurve, FlatOutsideThePointsAndSinglePointIsConstant)
{
    ToneCurve c = IdentityCurve();
    // Removing both ends with keepTwo false empties red before the two inner points go in.
    c.RemoveControlPoint(1, 0.0f, false);
    c.RemoveControlPoint(1, 1.0f, false);
    c.AddControlPoint(1, 0.25f, ToneCurveControlPoint(0.1f));
    c.AddControlPoint(1, 0.75f, ToneCurveControlPoint(0.9f));
    // Inputs left of the first point take its output and inputs right of the last take its output:
    // 0.1 lies below 0.25 and gives 0.1, and 0.9 lies above 0.75 and gives 0.9.
    EXPECT_FLOAT_EQ(c.SampleRaw(1, 0.1f), 0.1f);
    EXPECT_FLOAT_EQ(c.SampleRaw(1, 0.9f), 0.9f);
    EXPECT_NEAR(c.SampleRaw(1, 0.5f), 0.5f, 1e-5f);  // two points: a straight line

    // Adding at input 1.0 replaces the (1,1) end, so green holds the single point (1, 0.3) and
    // samples to 0.3 everywhere.
    c.RemoveControlPoint(2, 0.0f, false);
    c.AddControlPoint(2, 1.0f, ToneCurveControlPoint(0.3f));
    for (float x : {0.0f, 0.5f, 1.0f})
        EXPECT_FLOAT_EQ(c.SampleRaw(2, x), 0.3f);
}

TEST(ToneCurve, NaturalSplineThroughThreePoints)
{
    // Natural cubic spline through (0,0), (0.5,0.75), (1,1): S0(x) = 1.75x - x^3 on [0, 0.5].
    ToneCurve c = IdentityCurve();
    c.AddControlPoint(0, 0.5f, ToneCurveControlPoint(0.75f));
    // Checking S0: 1.75 * 0.5 - 0.125 = 0.75 at the middle point, and 0.4375 - 0.015625 = 0.421875
    // at 0.25.
    EXPECT_NEAR(c.SampleRaw(0, 0.5f), 0.75f, 1e-5f);
    EXPECT_NEAR(c.SampleRaw(0, 0.25f), 1.75f * 0.25f - 0.25f * 0.25f * 0.25f, 1e-5f);
    EXPECT_NEAR(c.SampleRaw(0, 0.75f), 0.921875f, 1e-5f);  // -(1-x)^3 + 1.75(1-x) + 2(x-0.5)
    std::vector<ToneCurve::Cubic> segments;
    // One cubic comes back for each gap between neighbouring points, and the first piece's four
    // coefficients match S0 term by term.
    ASSERT_TRUE(ToneCurve::CurveFromControlPoints(c.GetControlPoints(0), segments));
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_NEAR(segments[0].a, 0.0f, 1e-5f);
    EXPECT_NEAR(segments[0].b, 1.75f, 1e-5f);
    EXPECT_NEAR(segments[0].c, 0.0f, 1e-5f);
    EXPECT_NEAR(segments[0].d, -1.0f, 1e-5f);
}

TEST(ToneCurve, SplineOvershootIsClampedAndNearlyCoincidentPointsStayFinite)
{
    ToneCurve c = IdentityCurve();
    // Outputs 1 and 0 only 1e-7 apart force a near-vertical drop, so the spline swings far outside
    // 0..1; every adjusted sample must still be finite and inside that range.
    c.AddControlPoint(0, 0.1f, ToneCurveControlPoint(1.0f));
    c.AddControlPoint(0, 0.1000001f, ToneCurveControlPoint(0.0f));
    for (int i = 0; i <= 100; ++i) {
        const float v = c.Sample(0, i / 100.0f);
        EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << i;
    }
}

TEST(ToneCurve, AdjustmentsBendTheCurveThroughTheirControlPoint)
{
    ToneCurve c = IdentityCurve();
    // Each adjustment's numbers in this test fit a bend through (0.5 - a, 0.5 + a): midtone a =
    // 0.3 gives (0.2, 0.8), while the ends stay fixed.
    c.SetMidtone(0, 1.0f);  // a = 0.3: through (0.2, 0.8)
    EXPECT_NEAR(c.Sample(0, 0.2f), 0.8f, 1e-5f);
    EXPECT_NEAR(c.Sample(0, 0.0f), 0.0f, 1e-5f);
    EXPECT_NEAR(c.Sample(0, 1.0f), 1.0f, 1e-5f);
    EXPECT_TRUE(c.HasSecondCurve(0));
    EXPECT_TRUE(c.DefaultCurve(0));
    EXPECT_TRUE(c.CanAffectInput());

    ToneCurve s = IdentityCurve();
    // The expected value applies R at d = 2y, halves its output (0.64 / 2 = 0.32) and blends it
    // with y by the weight w = (3 - 2d)d²; here w ≈ 0.2955, giving about 0.2786, and w reaches 1
    // at d = 1, leaving y.
    s.SetShadow(0, 1.0f);  // a = 0.14: R passes through (0.36, 0.64); at y = 0.18, d = 0.36
    const float y = 0.18f, d = 0.36f, w = (3.0f - 2.0f * d) * d * d;
    EXPECT_NEAR(s.Sample(0, y), (0.5f * 0.64f - y) * (1.0f - w) + y, 1e-5f);
    EXPECT_NEAR(s.Sample(0, 0.7f), 0.7f, 1e-6f);  // shadows leave the upper half alone

    ToneCurve n = IdentityCurve();
    n.SetShadow(0, -1.0f);  // a = -0.3: R through (0.8, 0.2)
    const float y2 = 0.4f, d2 = 0.8f, w2 = (3.0f - 2.0f * d2) * d2 * d2;
    // With a = -0.3: w2 = 1.4 * 0.64 = 0.896, so the result is (0.1 - 0.4) * 0.104 + 0.4 ≈ 0.3688.
    EXPECT_NEAR(n.Sample(0, y2), (0.5f * 0.2f - y2) * (1.0f - w2) + y2, 1e-5f);

    ToneCurve k = IdentityCurve();
    k.SetContrast(0, 1.0f);
    // Contrast +1 maps 0.25 to 2x² = 0.125 and keeps 0.5 fixed; -1 gives sqrt(0.25 / 2), the
    // inverse of that square.
    EXPECT_NEAR(k.Sample(0, 0.25f), 2.0f * 0.25f * 0.25f, 1e-6f);
    EXPECT_NEAR(k.Sample(0, 0.5f), 0.5f, 1e-6f);
    k.SetContrast(0, -1.0f);
    EXPECT_NEAR(k.Sample(0, 0.25f), std::sqrt(0.125f), 1e-6f);
}

TEST(ToneCurve, OutOfRangeAmountsFromTextNeverGiveNaN)
{
    FlattenedToneCurve flat = IdentityCurve().Flatten();
    // With 0.3 of a per unit of amount, 5/3 reaches a = 0.5, the point where the adjustment
    // degenerates; the other amounts lie far outside the ±1 the setters use above.
    flat.midtone[0] = 5.0f / 3.0f;  // a = 0.5: the adjustment degenerates (k2 = 0)
    flat.highlight[0] = 40.0f;
    flat.shadow[0] = -40.0f;
    flat.contrast[0] = 7.0f;
    ToneCurve c;
    c.Unflatten(flat, -1);
    for (int i = 0; i <= 20; ++i) {
        const float v = c.Sample(0, i / 20.0f);
        EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << i << " gives " << v;
    }
}

TEST(ToneCurve, EditingPointsAndSelection)
{
    ToneCurve c = IdentityCurve();
    // RemoveControlPoint returns the output at the named input, 0 when no point sits there; with
    // keepTwo a two-point channel keeps both points.
    EXPECT_FLOAT_EQ(c.RemoveControlPoint(0, 1.0f, true), 1.0f);  // keepTwo keeps both
    EXPECT_EQ(c.GetControlPointCount(0), 2);

    c.AddControlPoint(0, 0.4f, ToneCurveControlPoint(0.6f));
    c.AddControlPoint(0, 0.4f, ToneCurveControlPoint(0.5f));  // same input: replaces
    EXPECT_EQ(c.GetControlPointCount(0), 3);
    // The nearest point to the left is returned: 0.4 when asked at 1.0, and 0.0 when asked at 0.0
    // or 0.3.
    EXPECT_FLOAT_EQ(c.GetLeftControlPoint(0, 1.0f), 0.4f);
    EXPECT_FLOAT_EQ(c.GetLeftControlPoint(0, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(c.GetLeftControlPoint(0, 0.3f), 0.0f);

    // Selecting returns 0 on a hit and -1 when no point sits at that input.
    EXPECT_EQ(c.SelectControlPoint(0, 0.4f), 0);
    EXPECT_TRUE(c.ControlPointIsSelected(0, 0.4f));
    EXPECT_EQ(c.SelectControlPoint(0, 0.45f), -1);  // no point there: selection unchanged
    EXPECT_TRUE(c.ControlPointIsSelected(0, 0.4f));
    EXPECT_FLOAT_EQ(c.RemoveControlPoint(0, 0.4f, true), 0.5f);
    EXPECT_FLOAT_EQ(c.GetSelectedInput(0), -1.0f);  // removing the selected point clears it
    EXPECT_FLOAT_EQ(c.RemoveControlPoint(0, 0.3f, false), 0.0f);  // no point: nothing removed
    EXPECT_EQ(c.GetControlPointCount(0), 2);

    // A NaN input is dropped, and an unknown channel ignores edits and samples to its input.
    c.AddControlPoint(0, std::nanf(""), ToneCurveControlPoint(0.5f));  // cannot be ordered
    EXPECT_EQ(c.GetControlPointCount(0), 2);
    c.AddControlPoint(7, 0.5f, ToneCurveControlPoint(0.5f));  // no such channel
    EXPECT_FLOAT_EQ(c.Sample(7, 0.3f), 0.3f);
}

TEST(ToneCurve, CopiesRebuildTheirSplineAndKeepAdjustments)
{
    ToneCurve c = IdentityCurve();
    c.AddControlPoint(3, 0.5f, ToneCurveControlPoint(0.7f));
    c.SetMidtone(3, 0.5f);
    const float expected = c.Sample(3, 0.3f);
    // Both copy construction and assignment must give the same sample to float precision,
    // adjustment included.
    ToneCurve copy(c);
    EXPECT_FLOAT_EQ(copy.Sample(3, 0.3f), expected);
    ToneCurve assigned;
    assigned = c;
    EXPECT_FLOAT_EQ(assigned.Sample(3, 0.3f), expected);
}

TEST(ToneCurve, FlattenKeepsAtMost25LowestPointsAndRepairsShortChannels)
{
    ToneCurve c = IdentityCurve();
    c.RemoveControlPoint(0, 0.0f, false);
    c.RemoveControlPoint(0, 1.0f, false);
    // Thirty points at i / 29 replace green's... the RGB channel's ends, more than the flattened
    // form holds.
    for (int i = 0; i < 30; ++i)
        c.AddControlPoint(0, i / 29.0f, ToneCurveControlPoint(i / 29.0f));
    c.RemoveControlPoint(1, 0.0f, false);  // red keeps a single point
    c.SetContrast(2, 0.25f);
    const FlattenedToneCurve flat = c.Flatten();
    // Flatten keeps the 25 lowest inputs, so the last kept input is 24 / 29; red's lone (1,1)
    // comes back as two points from input 0 to output 1.
    EXPECT_EQ(flat.count[0], 25);
    EXPECT_FLOAT_EQ(flat.points[0][24].input, 24 / 29.0f);
    EXPECT_EQ(flat.count[1], 2);
    EXPECT_FLOAT_EQ(flat.points[1][0].input, 0.0f);
    EXPECT_FLOAT_EQ(flat.points[1][1].output, 1.0f);
    EXPECT_FLOAT_EQ(flat.contrast[2], 0.25f);

    // The text of a full channel names 25 points and reads back the same.
    FlattenedToneCurve back;
    back.SetCurveDataFromText(0, flat.GetCurveDataAsText(0));
    EXPECT_EQ(back.count[0], 25);
    EXPECT_FLOAT_EQ(back.points[0][24].input, flat.points[0][24].input);
}

TEST(ToneCurve, UnflattenRestoresPointsAndAdjustmentsButNotSelection)
{
    ToneCurve c = IdentityCurve();
    c.AddControlPoint(1, 0.3f, ToneCurveControlPoint(0.2f));
    c.SetHighlight(1, -0.5f);
    const FlattenedToneCurve flat = c.Flatten();

    ToneCurve d = IdentityCurve();
    d.SelectControlPoint(1, 1.0f);
    // Only channel 1 is restored: its three points and highlight come back, while d's own
    // selection of (1,1) survives.
    d.Unflatten(flat, 1);
    EXPECT_EQ(d.GetControlPointCount(1), 3);
    EXPECT_FLOAT_EQ(d.GetHighlight(1), -0.5f);
    EXPECT_TRUE(d.ControlPointIsSelected(1, 1.0f));
    EXPECT_FLOAT_EQ(d.Sample(1, 0.8f), c.Sample(1, 0.8f));

    FlattenedToneCurve none = flat;
    none.count[2] = 0;
    // With count 0 the channel ends up empty and samples to its input.
    d.Unflatten(none, 2);
    EXPECT_EQ(d.GetControlPointCount(2), 0);
    EXPECT_FLOAT_EQ(d.Sample(2, 0.42f), 0.42f);  // a channel without points samples to its input
}

TEST(FlattenedToneCurve, IdentityTextsAndRoundTrip)
{
    const FlattenedToneCurve flat = IdentityCurve().Flatten();
    // The text is the channel's name, the count, four adjustment amounts and then input-output
    // pairs; channel 4 has no name and gives an empty text.
    EXPECT_EQ(flat.GetCurveDataAsText(0), "RGBCurve: 2 0 0 0 0 0 0 1 1");
    EXPECT_EQ(flat.GetCurveDataAsText(1), "RedCurve: 2 0 0 0 0 0 0 1 1");
    EXPECT_EQ(flat.GetCurveDataAsText(2), "GreenCurve: 2 0 0 0 0 0 0 1 1");
    EXPECT_EQ(flat.GetCurveDataAsText(3), "BlueCurve: 2 0 0 0 0 0 0 1 1");
    EXPECT_EQ(flat.GetCurveDataAsText(4), "");

    ToneCurve c = IdentityCurve();
    c.AddControlPoint(2, 0.25f, ToneCurveControlPoint(0.3333333f));
    c.SetMidtone(2, -0.6f);
    c.SetShadow(2, 0.00001f);
    const QString text = c.Flatten().GetCurveDataAsText(2);
    // Midtone is the first amount and shadow the third; values print with six significant digits,
    // so 0.3333333 becomes 0.333333.
    EXPECT_EQ(text, "GreenCurve: 3 -0.6 0 1e-05 0 0 0 0.25 0.333333 1 1");
    FlattenedToneCurve back;
    back.SetCurveDataFromText(2, text);
    EXPECT_EQ(back.GetCurveDataAsText(2), text);
}

TEST(FlattenedToneCurve, MalformedTextsNeverReadOutOfRange)
{
    // Each case names a channel and a text and gives the channel-0 values expected after reading
    // it.
    struct Case
    {
        const char* name;
        int channel;
        const char* text;
        int count;
        float midtone;
        float firstInput;  // points[0].input afterwards
        float thirdOutput;  // points[2].output afterwards
    };
    // Before each case the channel holds count 3, midtone 0.5 and points (0.1,0.2) (0.3,0.4) (0.5,0.6).
    const Case cases[] = {
        {"other channel's prefix", 0, "RedCurve: 2 0 0 0 0 0 0 1 1", 3, 0.5f, 0.1f, 0.6f},
        {"no prefix", 0, "2 0 0 0 0 0 0 1 1", 3, 0.5f, 0.1f, 0.6f},
        {"count 3 with two points", 0, "RGBCurve: 3 0 0 0 0 0 0 1 1", 3, 0.0f, 0.0f, 0.6f},
        {"prefix only", 0, "RGBCurve:", 3, 0.5f, 0.1f, 0.6f},
        {"truncated adjustments", 0, "RGBCurve: 2 0.25", 2, 0.25f, 0.1f, 0.6f},
        {"huge count", 0, "RGBCurve: 99999999 0 0 0 0 0.7 0.8", 25, 0.0f, 0.7f, 0.6f},
        {"negative count", 0, "RGBCurve: -5 0 0 0 0 0.7 0.8", -5, 0.0f, 0.1f, 0.6f},
        {"count not a number", 0, "RGBCurve: 2.0 0 0 0 0 0.7 0.8", 0, 0.0f, 0.1f, 0.6f},
        {"nan and inf", 0, "RGBCurve: 3 nan inf -inf 1e400 nan 0.8 0.3 0.4 0.5 inf", 3, 0.0f, 0.0f, 0.0f},
        {"extra blanks", 0, "  RGBCurve:   3 0.125 0 0 0 0 0 0.5 0.5 1 1  ", 3, 0.125f, 0.0f, 1.0f},
        {"channel out of range", 9, "RGBCurve: 2 0 0 0 0 0 0 1 1", 3, 0.5f, 0.1f, 0.6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlattenedToneCurve flat;
        flat.count[0] = 3;
        flat.midtone[0] = 0.5f;
        flat.points[0][0] = {0.1f, 0.2f};
        flat.points[0][1] = {0.3f, 0.4f};
        flat.points[0][2] = {0.5f, 0.6f};
        flat.SetCurveDataFromText(c.channel, QString::fromLatin1(c.text));
        // Per the cases, a foreign or missing prefix, a bare prefix or channel 9 leaves the
        // channel as it was; a huge count is stored as 25 while only the points present are read;
        // a negative count is kept with the points untouched; and "2.0" fails as a count, leaving
        // 0.
        EXPECT_EQ(flat.count[0], c.count);
        EXPECT_FLOAT_EQ(flat.midtone[0], c.midtone);
        EXPECT_FLOAT_EQ(flat.points[0][0].input, c.firstInput);
        EXPECT_FLOAT_EQ(flat.points[0][2].output, c.thirdOutput);
        // Whatever was read writes and unflattens without trouble.
        flat.GetCurveDataAsText(0);
        ToneCurve curve;
        // Unflatten must cope with any of these counts, -5 included, and still sample inside 0..1.
        curve.Unflatten(flat, -1);
        const float v = curve.Sample(0, 0.5f);
        EXPECT_TRUE(v >= 0.0f && v <= 1.0f);
    }
}

TEST(FlattenedToneCurve, SanitizeClampsAndRepairs)
{
    FlattenedToneCurve flat;
    flat.count[0] = 3;
    flat.points[0][0] = {-0.5f, 0.2f};
    flat.points[0][1] = {0.5f, 1.5f};
    flat.points[0][2] = {2.0f, -1.0f};
    flat.count[1] = 1;
    flat.count[2] = 40;
    flat.count[3] = -3;
    // Sanitize clamps each input and output into 0..1 and brings counts into 2..25: 1 and -3
    // become 2, and 40 becomes 25.
    flat.Sanitize();
    EXPECT_FLOAT_EQ(flat.points[0][0].input, 0.0f);
    EXPECT_FLOAT_EQ(flat.points[0][1].output, 1.0f);
    EXPECT_FLOAT_EQ(flat.points[0][2].input, 1.0f);
    EXPECT_FLOAT_EQ(flat.points[0][2].output, 0.0f);
    EXPECT_EQ(flat.count[1], 2);
    EXPECT_EQ(flat.count[2], 25);
    EXPECT_EQ(flat.count[3], 2);
    // A repaired short channel writes the identity text, so its points become the ends (0,0) and
    // (1,1).
    EXPECT_EQ(flat.GetCurveDataAsText(3), "BlueCurve: 2 0 0 0 0 0 0 1 1");
}
