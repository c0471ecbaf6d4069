/*
 * Unit tests for Image, Pixel and SingleChannelImage. They cover address arithmetic from pixel and
 * row steps (counted in samples), owning images versus views that share memory, Fill and
 * SetOpacity clipped to a rectangle, CopyFrom over the overlap of two images with conversion
 * between opacity layouts, and uniformity checks and outside values for single-channel images.
 * Pattern gives every sample a distinct value, and kRGBAOpacityFirst serves the layout checks
 * where opacity is stored before the colours.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "imaging/Image.h"
#include "imaging/SingleChannelImage.h"

namespace {

using Image8 = Image<unsigned char>;
using Image16 = Image<unsigned short>;

// Sample values that tell pixel, channel and image apart.
template <typename T>
void Pattern(Image<T>& img, int base)
{
    // Values are relative to the rectangle's corner; for example, the pixel one row down and two
    // columns right, channel 1, gets base + 37 + 10 + 1 = base + 48. Casting to an unsigned 8-bit
    // type wraps modulo 256.
    const IntRect& r = img.Rect();
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            for (int c = 0; c < img.SamplesPerPixel(); ++c)
                img.PixelAddress(x, y)[c] = static_cast<T>(base + (y - r.top) * 37 + (x - r.left) * 5 + c);
}

// An RGB organisation with opacity where, as the tests below check, the opacity sample comes first
// and the colours follow.
const PixelOrganization kRGBAOpacityFirst(PixelOrganization::kColorSpaceRGB, 3, true, 1, 0);

}  // namespace

TEST(Image, OwningImagesTakeTheirStepsFromTheBuffer)
{
    // The rectangle is 3 wide and 4 high, so a row needs 9 unsigned shorts (18 bytes).
    const Image16 img(PixelOrganization::RGB(), IntRect(-2, 5, 1, 9));
    EXPECT_EQ(img.PixelStep(), 3);
    EXPECT_EQ(img.RowStep(), 10);   // 18 bytes rounded up to 20
    // The diagonal step equals the row step plus the pixel step: 10 + 3.
    EXPECT_EQ(img.DiagonalStep(), 13);
    // Pixel (0, 7) is two columns right of left = -2 and two rows below top = 5, giving Data() + 2
    // * 3 + 2 * 10.
    EXPECT_EQ(img.PixelAddress(0, 7), img.Data() + 2 * 3 + 2 * 10);
    EXPECT_TRUE(img.Buffer().OwnsMemory());

    const SingleChannelImage<float> mask(IntRect(0, 0, 3, 2));
    EXPECT_EQ(mask.Organization(), PixelOrganization::SingleChannel());
    EXPECT_EQ(mask.OutsideValue(), 0.0f);
    // Three floats per row need no padding beyond the samples.
    EXPECT_EQ(mask.RowStep(), 3);
}

TEST(Image, ViewsLookIntoTheSameMemory)
{
    Image8 img(PixelOrganization::RGBA(), IntRect(0, 0, 4, 4));
    img.Fill(0, img.Rect());
    // Copy-constructing an image gives a non-owning view, so the fill through it shows in img.
    Image8 view(img);
    EXPECT_FALSE(view.Buffer().OwnsMemory());
    view.Fill(200, IntRect(1, 1, 2, 2));
    EXPECT_EQ(img.PixelAddress(1, 1)[3], 200);

    // The requested rectangle is clipped to the parent's, and addresses stay absolute: pixel (3,
    // 3) is the same memory in both.
    const Image8 part(img, IntRect(2, 2, 10, 10));
    EXPECT_EQ(part.Rect(), IntRect(2, 2, 4, 4));
    EXPECT_EQ(part.PixelAddress(3, 3), img.PixelAddress(3, 3));

    // A view of a buffer: the organisation's sample count is recomputed; mismatches are refused.
    TWImageBuffer rgbx(IntRect(0, 0, 2, 2), 1, 4);
    PixelOrganization odd = PixelOrganization::RGB();
    odd.samplesPerPixel = 17;
    // The view uses three samples, while the pixel step keeps the buffer's four, so the fourth
    // sample of each pixel is stepped over.
    const Image8 rgbView(odd, rgbx);
    EXPECT_EQ(rgbView.SamplesPerPixel(), 3);
    EXPECT_EQ(rgbView.PixelStep(), 4);
    // A 16-bit view of an 8-bit buffer and an RGB view of a one-sample buffer both throw.
    EXPECT_THROW(Image16(PixelOrganization::RGB(), rgbx), std::invalid_argument);
    TWImageBuffer grey(IntRect(0, 0, 2, 2), 1, 1);
    EXPECT_THROW(Image8(PixelOrganization::RGB(), grey), std::invalid_argument);

    // Moving keeps the ownership.
    Image8 moved(std::move(img));
    // The moved-to image owns the memory, and still holds the 200 written earlier through the
    // view.
    EXPECT_TRUE(moved.Buffer().OwnsMemory());
    EXPECT_EQ(moved.PixelAddress(1, 1)[3], 200);
}

TEST(Image, FillWithAValueWritesOnlyItsRectangleClippedToTheImage)
{
    Image16 img(PixelOrganization::RGBA(), IntRect(0, 0, 5, 4));
    img.Fill(1, img.Rect());
    img.Fill(32768, IntRect(1, 2, 4, 3));   // one row
    // Clipping turns (3, -10, 50, 1) into (3, 0, 5, 1): row 0, columns 3 and 4.
    img.Fill(7, IntRect(3, -10, 50, 1));     // reaches outside: clipped
    // Left equals right, so the rectangle is empty and nothing is written.
    img.Fill(9, IntRect(2, 2, 2, 3));        // empty: nothing
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < 4; ++c) {
                unsigned short expected = 1;
                if (y == 2 && x >= 1 && x < 4)
                    expected = 32768;
                if (y == 0 && x >= 3)
                    expected = 7;
                ASSERT_EQ(img.PixelAddress(x, y)[c], expected) << x << "," << y << "," << c;
            }
}

TEST(Image, FillWithAPixelTakesOpacityOnlyWhenBothHaveIt)
{
    Image8 rgba(PixelOrganization::RGBA(), IntRect(0, 0, 3, 3));
    rgba.Fill(50, rgba.Rect());
    // An RGB pixel written into RGBA sets the colours and keeps the existing opacity of 50.
    rgba.Fill(Pixel<unsigned char>(PixelOrganization::RGB(), {1, 2, 3}), IntRect(0, 0, 2, 1));
    EXPECT_EQ(rgba.PixelAt(1, 0), Pixel<unsigned char>(PixelOrganization::RGBA(), {1, 2, 3, 50}));
    rgba.Fill(Pixel<unsigned char>(PixelOrganization::RGBA(), {4, 5, 6, 7}), IntRect(2, 2, 3, 3));
    EXPECT_EQ(rgba.PixelAt(2, 2), Pixel<unsigned char>(PixelOrganization::RGBA(), {4, 5, 6, 7}));
    // A pixel just outside the filled rectangle keeps its old samples.
    EXPECT_EQ(rgba.PixelAt(2, 1), Pixel<unsigned char>(PixelOrganization::RGBA(), {50, 50, 50, 50}));
    // Several rows of whole pixels (the later rows are copies of the first).
    rgba.Fill(Pixel<unsigned char>(PixelOrganization::RGBA(), {11, 12, 13, 14}), IntRect(1, 1, 3, 3));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            if (x >= 1 && y >= 1) {
                EXPECT_EQ(rgba.PixelAt(x, y), Pixel<unsigned char>(PixelOrganization::RGBA(), {11, 12, 13, 14}));
            }
    EXPECT_EQ(rgba.PixelAt(0, 2), Pixel<unsigned char>(PixelOrganization::RGBA(), {50, 50, 50, 50}));

    // Opacity first: colours and opacity land at their own places.
    Image<unsigned short> first(kRGBAOpacityFirst, IntRect(0, 0, 2, 2));
    first.Fill(0, first.Rect());
    // In the opacity-first image, the RGBA pixel's opacity lands at index 0 and its colours at 1
    // to 3.
    first.Fill(Pixel<unsigned short>(PixelOrganization::RGBA(), {1, 2, 3, 32768}), first.Rect());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            const unsigned short* d = first.PixelAddress(x, y);
            EXPECT_TRUE(d[0] == 32768 && d[1] == 1 && d[2] == 2 && d[3] == 3);
        }

    Image8 rgb(PixelOrganization::RGB(), IntRect(0, 0, 2, 2));
    rgb.Fill(0, rgb.Rect());
    // An RGBA pixel written into RGB drops the opacity.
    rgb.Fill(Pixel<unsigned char>(PixelOrganization::RGBA(), {9, 8, 7, 6}), rgb.Rect());
    EXPECT_EQ(rgb.PixelAt(1, 1), Pixel<unsigned char>(PixelOrganization::RGB(), {9, 8, 7}));
}

TEST(Image, SetOpacityWritesTheOpacitySampleOnly)
{
    Image8 rgba(PixelOrganization::RGBA(), IntRect(0, 0, 2, 2));
    rgba.Fill(10, rgba.Rect());
    // Only column 1 is inside the rectangle, and only its fourth sample changes.
    rgba.SetOpacity(255, IntRect(1, 0, 2, 2));
    EXPECT_EQ(rgba.PixelAt(1, 1), Pixel<unsigned char>(PixelOrganization::RGBA(), {10, 10, 10, 255}));
    EXPECT_EQ(rgba.PixelAt(0, 1), Pixel<unsigned char>(PixelOrganization::RGBA(), {10, 10, 10, 10}));

    Image8 first(kRGBAOpacityFirst, IntRect(0, 0, 1, 1));
    first.Fill(10, first.Rect());
    // With opacity first, index 0 is written and the last sample keeps 10.
    first.SetOpacity(99, first.Rect());
    EXPECT_EQ(first.PixelAddress(0, 0)[0], 99);
    EXPECT_EQ(first.PixelAddress(0, 0)[3], 10);

    // Without opacity nothing is written (a write at index 3 would land on the next pixel).
    Image8 rgb(PixelOrganization::RGB(), IntRect(0, 0, 2, 1));
    rgb.Fill(10, rgb.Rect());
    rgb.SetOpacity(255, rgb.Rect());
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(rgb.Data()[i], 10);
}

TEST(Image, CopyBetweenCompatibleImagesCopiesTheOverlap)
{
    Image16 src(PixelOrganization::RGB(), IntRect(0, 0, 6, 5));
    Pattern(src, 100);
    // A colour space of "any" with three samples and no opacity still counts as compatible with
    // RGB.
    Image16 dst(PixelOrganization(PixelOrganization::kColorSpaceAny, 3, false), IntRect(3, 2, 10, 9));
    dst.Fill(1, dst.Rect());

    // The rectangle misses the source entirely, so nothing is copied.
    dst.CopyFrom(src, IntRect(20, 20, 30, 30));   // does not meet the source
    for (int y = 2; y < 9; ++y)
        for (int x = 3; x < 10; ++x)
            ASSERT_EQ(dst.PixelAddress(x, y)[0], 1);

    // The rectangle is intersected with both images: (0, 0, 5, 100), the source (0, 0, 6, 5) and
    // the destination (3, 2, 10, 9) give (3, 2, 5, 5), copied at the same absolute coordinates.
    dst.CopyFrom(src, IntRect(0, 0, 5, 100));
    for (int y = 2; y < 9; ++y)
        for (int x = 3; x < 10; ++x)
            for (int c = 0; c < 3; ++c) {
                const bool copied = x < 5 && y < 5;
                ASSERT_EQ(dst.PixelAddress(x, y)[c], copied ? src.PixelAddress(x, y)[c] : 1) << x << "," << y;
            }
}

TEST(Image, CopyConvertsTheOpacityLayout)
{
    // Both with opacity, at different places: the opacity sample moves.
    Image8 last(PixelOrganization::RGBA(), IntRect(0, 0, 3, 2));
    Pattern(last, 0);
    Image8 first(kRGBAOpacityFirst, IntRect(0, 0, 3, 2));
    first.Fill(0, first.Rect());
    // Pattern(last, 0) stays below 51, so no sample wraps and every one is distinct.
    first.CopyFrom(last, first.Rect());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const unsigned char* s = last.PixelAddress(x, y);
            const unsigned char* d = first.PixelAddress(x, y);
            EXPECT_EQ(d[0], s[3]);
            EXPECT_EQ(d[1], s[0]);
            EXPECT_EQ(d[2], s[1]);
            EXPECT_EQ(d[3], s[2]);
        }
    Image8 back(PixelOrganization::RGBA(), IntRect(0, 0, 3, 2));
    back.CopyFrom(first, back.Rect());
    // Converting back restores the original; row 1 holds 3 pixels × 4 samples = 12 bytes.
    EXPECT_EQ(0, std::memcmp(back.RowAddress(1), last.RowAddress(1), 12));

    // RGB into RGBA sets the colours and keeps the destination's opacity.
    Image8 rgb(PixelOrganization::RGB(), IntRect(0, 0, 3, 2));
    Pattern(rgb, 60);
    Image8 rgba(PixelOrganization::RGBA(), IntRect(0, 0, 3, 2));
    rgba.Fill(255, rgba.Rect());
    rgba.CopyFrom(rgb, rgba.Rect());
    EXPECT_EQ(rgba.PixelAt(2, 1), Pixel<unsigned char>(PixelOrganization::RGBA(),
                                                        {rgb.PixelAddress(2, 1)[0], rgb.PixelAddress(2, 1)[1],
                                                         rgb.PixelAddress(2, 1)[2], 255}));
    // RGBA into RGB drops the opacity.
    Image8 rgb2(PixelOrganization::RGB(), IntRect(0, 0, 3, 2));
    rgb2.CopyFrom(last, rgb2.Rect());
    EXPECT_EQ(rgb2.PixelAddress(1, 1)[2], last.PixelAddress(1, 1)[2]);
    EXPECT_EQ(rgb2.PixelAddress(2, 1)[0], last.PixelAddress(2, 1)[0]);

    // Premultiplied and straight opacity are not compatible: colours copy, opacity stays.
    Image8 premultiplied(PixelOrganization(PixelOrganization::kColorSpaceRGB, 3, true, 0), IntRect(0, 0, 3, 2));
    premultiplied.Fill(5, premultiplied.Rect());
    // The straight-opacity source copies its colours, and the premultiplied destination keeps its
    // opacity of 5.
    premultiplied.CopyFrom(last, premultiplied.Rect());
    EXPECT_EQ(premultiplied.PixelAddress(1, 0)[0], last.PixelAddress(1, 0)[0]);
    EXPECT_EQ(premultiplied.PixelAddress(1, 0)[3], 5);

    // Different colour channel counts would read past the source pixels.
    Image8 grey(PixelOrganization(PixelOrganization::kColorSpaceGray, 1, false), IntRect(0, 0, 3, 2));
    EXPECT_THROW(rgb.CopyFrom(grey, rgb.Rect()), std::invalid_argument);
}

TEST(Image, FloatImagesCopyAndFill)
{
    Image<float> a(PixelOrganization::RGB(), IntRect(0, 0, 4, 4));
    a.Fill(0.25f, a.Rect());
    Image<float> b(PixelOrganization::RGB(), IntRect(2, 2, 6, 6));
    b.Fill(1.0f, b.Rect());
    // Only the overlap (2, 2)-(4, 4) is copied, so (3, 3) takes 1.0 and (1, 3) keeps 0.25.
    a.CopyFrom(b, a.Rect());
    EXPECT_EQ(a.PixelAddress(3, 3)[2], 1.0f);
    EXPECT_EQ(a.PixelAddress(1, 3)[2], 0.25f);
}

TEST(Pixel, CopiesAreFreeStandingAndAssignmentWritesThrough)
{
    Image8 img(PixelOrganization::RGBA(), IntRect(0, 0, 2, 1));
    img.Fill(0, img.Rect());
    Pixel<unsigned char> attached = img.PixelViewAt(1, 0);
    EXPECT_FALSE(attached.IsFreeStanding());
    // Assigning to a pixel that is attached to an image writes through to the image's memory; the
    // RGB source sets the colours, and the RGBA organisation and opacity stay.
    attached = Pixel<unsigned char>(PixelOrganization::RGB(), {1, 2, 3});   // opacity stays
    EXPECT_EQ(img.PixelAddress(1, 0)[0], 1);
    EXPECT_EQ(img.PixelAddress(1, 0)[3], 0);
    EXPECT_EQ(attached.organization, PixelOrganization::RGBA());

    // Copying an attached pixel gives a free-standing one, so writes to the copy leave the image
    // as it was.
    Pixel<unsigned char> copy(attached);
    EXPECT_TRUE(copy.IsFreeStanding());
    copy[0] = 77;
    EXPECT_EQ(img.PixelAddress(1, 0)[0], 1);
    EXPECT_EQ(copy.Opacity(), 0);

    Pixel<unsigned char> first(kRGBAOpacityFirst, {200, 10, 20, 30});
    // Opacity() and Color() follow the organisation: opacity at index 0, the first colour at 1.
    EXPECT_EQ(first.Opacity(), 200);
    EXPECT_EQ(first.Color(0), 10);
    // The constructor refuses an organisation with nine colour samples.
    EXPECT_THROW(Pixel<unsigned char>(PixelOrganization(0, 9, false)), std::invalid_argument);
}

TEST(SingleChannelImage, IsUniformStopsAtTheFirstDifference)
{
    SingleChannelImage<unsigned char> mask(IntRect(0, 0, 7, 5));
    mask.Fill(0, mask.Rect());
    EXPECT_TRUE(mask.IsUniform(0));
    *mask.PixelAddress(6, 4) = 1;
    EXPECT_FALSE(mask.IsUniform(0));

    SingleChannelImage<float> f(IntRect(0, 0, 3, 3));
    f.Fill(0.5f, f.Rect());
    EXPECT_TRUE(f.IsUniform(0.5f));
    *f.PixelAddress(1, 1) = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(f.IsUniform(0.5f));
    f.Fill(std::numeric_limits<float>::quiet_NaN(), f.Rect());
    EXPECT_FALSE(f.IsUniform(std::numeric_limits<float>::quiet_NaN()));

    // The rectangle has zero width, so an empty image is uniform for any value.
    EXPECT_TRUE(SingleChannelImage<unsigned short>(IntRect(4, 4, 4, 9)).IsUniform(3));
}

TEST(SingleChannelImage, CopyFromTheOverlapAndReadsOutside)
{
    SingleChannelImage<unsigned short> src(IntRect(0, 0, 4, 4));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            *src.PixelAddress(x, y) = static_cast<unsigned short>(y * 10 + x);
    SingleChannelImage<unsigned short> dst(IntRect(2, 1, 6, 3));
    dst.Fill(999, dst.Rect());
    // Only the overlap (2, 1)-(4, 3) is copied: (3, 2) takes 2 * 10 + 3 = 23, and (4, 2) keeps
    // 999.
    dst.CopyFrom(src);
    EXPECT_EQ(*dst.PixelAddress(3, 2), 23);
    EXPECT_EQ(*dst.PixelAddress(4, 2), 999);

    SingleChannelImage<unsigned short> far(IntRect(10, 10, 12, 12));
    far.Fill(5, far.Rect());
    // With no overlap, nothing is copied.
    far.CopyFrom(src);
    EXPECT_TRUE(far.IsUniform(5));

    EXPECT_EQ(dst.ValueAt(3, 1), 13);
    // (0, 0) lies outside dst's rectangle, so ValueAt returns the default outside value of 0.
    EXPECT_EQ(dst.ValueAt(0, 0), 0);
    dst.SetOutsideValue(32768);
    // x = 6 is the exclusive right edge, so the point is outside and the new outside value of
    // 32768 is returned.
    EXPECT_EQ(dst.ValueAt(6, 1), 32768);
    // Copying an image keeps its outside value.
    EXPECT_EQ(SingleChannelImage<unsigned short>(dst).OutsideValue(), 32768);

    // A multi-sample organisation is refused, while a grey float one is accepted.
    EXPECT_THROW(SingleChannelImage<float>(PixelOrganization::RGB(), IntRect(0, 0, 1, 1)), std::invalid_argument);
    const SingleChannelImage<float> grey(PixelOrganization::GrayFloat(), IntRect(0, 0, 1, 1));
    EXPECT_EQ(grey.Organization().colorSpace, PixelOrganization::kColorSpaceGray);
}
