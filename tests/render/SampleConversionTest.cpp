// Clamping of the float working images before they are written back.
#include "FilmLookSupport.h"

#include "render/SampleConversion.h"

#include <cmath>

using namespace filmlook;

TEST(SampleConversion, ClampColorSamplesTakesNaNToZeroAndLeavesTheOpacity)
{
    const float nan = std::nanf("");
    Image<float> image = FloatImage(PixelOrganization::RGBA(), IntRect(0, 0, 2, 1),
                                    {nan, -0.5f, 1.5f, 0.3f, 0.5f, nan, 0.0f, 2.0f});
    ClampColorSamples(image);
    const float* a = image.PixelAddress(0, 0);
    const float* b = image.PixelAddress(1, 0);
    EXPECT_EQ(a[0], 0.0f);
    EXPECT_EQ(a[1], 0.0f);
    EXPECT_EQ(a[2], 1.0f);
    EXPECT_EQ(a[3], 0.3f);
    EXPECT_EQ(b[0], 0.5f);
    EXPECT_EQ(b[1], 0.0f);
    EXPECT_EQ(b[2], 0.0f);
    EXPECT_EQ(b[3], 2.0f); // the opacity is not a colour sample
}
