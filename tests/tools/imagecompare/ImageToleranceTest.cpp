/*
 * Checks Compare and ToleranceForFile. A table of made and reference pictures, each paired with a
 * tolerance, is run through Compare. Each verdict must agree both with the withinTolerance flag
 * and with whether a problem text was given. Two helpers build the 400 x 300 pictures: one is a 10
 * x 10 semi-transparent dark square on a transparent ground, which can be shifted to the right;
 * the other is a single colour. The second test checks that a file's extension, in either letter
 * case, picks the JPEG or the lossless tolerance.
 */
#include "ImageTolerance.h"

#include <gtest/gtest.h>

#include <functional>

using namespace imagecompare;

namespace {

// A dark speck on transparent ground, as the dust textures hold them.
QImage Specks(int shift = 0)
{
    QImage image(400, 300, QImage::Format_ARGB32);
    image.fill(qRgba(0, 0, 0, 0));
    // The square covers y 100..109 and x 200..209 plus shift. With shift 3 it covers 203..212, so
    // only 7 of its 10 columns overlap the reference square.
    for (int y = 100; y < 110; ++y)
        for (int x = 200 + shift; x < 210 + shift; ++x)
            image.setPixel(x, y, qRgba(16, 14, 12, 180));
    return image;
}

QImage Plain(QRgb colour)
{
    QImage image(400, 300, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

}  // namespace

TEST(ImageTolerance, MachineNoisePassesVisibleChangesFail)
{
    struct Case
    {
        const char* why;
        Tolerance tolerance;
        QImage made;
        QImage reference;
        bool within;
    };
    // Only the top row of the square changes, red 16 becoming 17: ten pixels at opacity 180 differ
    // by one level in one channel.
    QImage rounding = Specks();
    for (int x = 200; x < 210; ++x)
        rounding.setPixel(x, 100, qRgba(17, 14, 12, 180));
    // Only the first two cases should pass. A one-level shift over the whole opaque picture fails
    // even under the JPEG tolerance, while the same step in ten semi-transparent pixels passes
    // under the lossless one.
    const Case cases[] = {
        {"identical pictures", kLosslessTolerance, Specks(), Specks(), true},
        {"one level in the colour of a few semi-transparent pixels (another processor's rounding)",
         kLosslessTolerance, rounding, Specks(), true},
        {"a mark moved by three pixels", kLosslessTolerance, Specks(3), Specks(), false},
        {"a mark lost", kJpegTolerance, Plain(qRgba(0, 0, 0, 0)), Specks(), false},
        {"a colour shift by one level across the picture", kLosslessTolerance, Plain(qRgba(0, 0, 1, 255)),
         Plain(qRgba(0, 0, 0, 255)), false},
        {"the same shift in a JPEG", kJpegTolerance, Plain(qRgba(0, 0, 1, 255)), Plain(qRgba(0, 0, 0, 255)), false},
        {"opacity dropped", kJpegTolerance, Specks().convertToFormat(QImage::Format_RGB32), Specks(), false},
        {"another size", kJpegTolerance, Specks().copy(0, 0, 400, 299), Specks(), false},
        {"an unreadable file", kJpegTolerance, QImage(), Specks(), false},
    };
    for (const Case& c : cases) {
        const Comparison result = Compare(c.made, c.reference, c.tolerance);
        // The problem text is streamed with the failure so that a broken case shows why Compare
        // decided as it did.
        EXPECT_EQ(c.within, result.withinTolerance) << c.why << ": " << result.problem.toStdString();
        // A pass must carry no problem text and a failure must carry one, so both outputs are
        // checked for every case.
        EXPECT_EQ(c.within, result.problem.isEmpty()) << c.why;
    }
}

TEST(ImageTolerance, FileFormDecidesTheTolerance)
{
    // Only maxLevels is compared. The jpg, JPEG and png names show that the extension decides the
    // tolerance and that letter case does not matter.
    EXPECT_EQ(kJpegTolerance.maxLevels, ToleranceForFile("GrungeFrame1_rgb.jpg").maxLevels);
    EXPECT_EQ(kJpegTolerance.maxLevels, ToleranceForFile("a.JPEG").maxLevels);
    EXPECT_EQ(kLosslessTolerance.maxLevels, ToleranceForFile("DarkHairs_rgba.png").maxLevels);
}
