#include "imaging/RegionScaler.h"

#include "PixelTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

using namespace pixeltest;
using TWImageUtils::Interpolation;

namespace {

constexpr Interpolation kAllKinds[] = {TWImageUtils::NearestNeighbor, TWImageUtils::Tent, TWImageUtils::Cubic,
                                       TWImageUtils::WindowedSinc, TWImageUtils::WindowedSincUnwidened,
                                       TWImageUtils::NearestNeighborShift};

Image<unsigned char> NoisyRgba(const IntRect& r)
{
    return MakeImage<unsigned char>(Rgba(), r, [](int x, int y, int c) { return Hash(x, y, c) & 0xFF; });
}

struct RectPair {
    const char* name;
    IntRect src;
    IntRect dst;
};

// Shrinking, enlarging and mixed pairs; the source image is (0, 0, 40, 30).
const RectPair kPairs[] = {
    {"shrink", IntRect(2, 3, 38, 29), IntRect(100, 50, 113, 61)},
    {"enlarge", IntRect(5, 4, 17, 13), IntRect(-20, -10, 17, 19)},
    {"mixed", IntRect(0, 0, 40, 30), IntRect(7, 9, 70, 21)},
};

} // namespace

// Scaling into a 3 × 3 grid of destination tiles gives the same bytes as one call over the whole
// destination, for every kind and for shrinking, enlarging and mixed ratios.
TEST(RegionScaler, TilesJoinBitExactly)
{
    const Image<unsigned char> src = NoisyRgba(IntRect(0, 0, 40, 30));
    for (const RectPair& pair : kPairs) {
        for (Interpolation kind : kAllKinds) {
            SCOPED_TRACE(std::string(pair.name) + " kind " + std::to_string(kind));
            Image<unsigned char> whole(Rgba(), pair.dst);
            whole.Fill(7, whole.Rect());
            TWImageUtils::ScaleImage(whole, src, pair.src, pair.dst, kind);

            Image<unsigned char> tiled(Rgba(), pair.dst);
            tiled.Fill(9, tiled.Rect());
            const IntRect d = pair.dst;
            const int xs[4] = {d.left, d.left + d.Width() / 3, d.left + 2 * d.Width() / 3, d.right};
            const int ys[4] = {d.top, d.top + d.Height() / 4, d.top + 3 * d.Height() / 4, d.bottom};
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 3; ++i) {
                    Image<unsigned char> tile(tiled, IntRect(xs[i], ys[j], xs[i + 1], ys[j + 1]));
                    TWImageUtils::ScaleImage(tile, src, pair.src, pair.dst, kind);
                }
            EXPECT_EQ(Samples(whole), Samples(tiled));
        }
    }
}

// A destination rectangle with exchanged edges gives the plain result mirrored along that
// axis, bit for bit; 16-bit samples.
TEST(RegionScaler, ExchangedEdgesMirrorThePlainResult)
{
    const IntRect srcRect(0, 0, 40, 30);
    const Image<unsigned short> src =
        MakeImage<unsigned short>(Rgb(), srcRect, [](int x, int y, int c) { return Hash(x, y, c) % 32769; });
    const IntRect frames[] = {IntRect(10, 20, 33, 37), IntRect(10, 20, 97, 81), IntRect(10, 20, 50, 50)};
    for (const IntRect& n : frames) {
        for (Interpolation kind : kAllKinds) {
            for (int flip = 1; flip <= 3; ++flip) {
                SCOPED_TRACE("frame width " + std::to_string(n.Width()) + " kind " + std::to_string(kind) + " flip "
                             + std::to_string(flip));
                const bool fx = flip & 1, fy = flip & 2;
                Image<unsigned short> plain(Rgb(), n);
                plain.Fill(3, n);
                TWImageUtils::ScaleImage(plain, src, srcRect, n, kind);

                const IntRect exchanged(fx ? n.right : n.left, fy ? n.bottom : n.top, fx ? n.left : n.right,
                                        fy ? n.top : n.bottom);
                Image<unsigned short> mirrored(Rgb(), n);
                mirrored.Fill(3, n);
                TWImageUtils::ScaleImage(mirrored, src, srcRect, exchanged, kind);

                bool same = true;
                for (int y = n.top; y < n.bottom && same; ++y)
                    for (int x = n.left; x < n.right && same; ++x) {
                        const int mx = fx ? n.left + n.right - 1 - x : x;
                        const int my = fy ? n.top + n.bottom - 1 - y : y;
                        for (int c = 0; c < 3; ++c)
                            same = same && At(mirrored, x, y, c) == At(plain, mx, my, c);
                    }
                EXPECT_TRUE(same);
            }
        }
    }
}

// Equal sizes copy the overlap at equal absolute coordinates, whatever the kind (an unknown
// kind included) and wherever the rectangles lie; no offset is applied.
TEST(RegionScaler, EqualSizesCopyTheOverlapByAbsoluteCoordinates)
{
    const Image<unsigned char> src = NoisyRgba(IntRect(0, 0, 10, 10));
    for (int kind : {0, 1, 3, 5, 17}) {
        Image<unsigned char> dst(Rgba(), IntRect(5, 5, 15, 15));
        dst.Fill(1, dst.Rect());
        TWImageUtils::ScaleImage(dst, src, IntRect(0, 0, 4, 4), IntRect(50, 60, 54, 64),
                                 static_cast<Interpolation>(kind));
        for (int y = 5; y < 15; ++y)
            for (int x = 5; x < 15; ++x)
                for (int c = 0; c < 4; ++c) {
                    const unsigned char expected = (x < 10 && y < 10) ? At(src, x, y, c) : 1;
                    ASSERT_EQ(At(dst, x, y, c), expected) << x << "," << y << " kind " << kind;
                }
    }
}

TEST(RegionScaler, UnknownKindLeavesTheDestination)
{
    const Image<unsigned char> src = NoisyRgba(IntRect(0, 0, 10, 10));
    Image<unsigned char> dst(Rgba(), IntRect(0, 0, 5, 5));
    dst.Fill(42, dst.Rect());
    TWImageUtils::ScaleImage(dst, src, src.Rect(), dst.Rect(), static_cast<Interpolation>(6));
    for (unsigned char v : Samples(dst))
        ASSERT_EQ(v, 42);
}

// Enlarging near the left edge: sx of destination column 0 is -0.25, P truncates to 0, and the
// mirrored column -1 reads column 1 (not the edge column again).
TEST(RegionScaler, MirroringAtTheEdgeSkipsTheEdgePixel)
{
    const Image<unsigned char> src =
        MakeImage<unsigned char>(Grey(), IntRect(0, 0, 4, 4), [](int x, int, int) { return 10 + 40 * x; });
    Image<unsigned char> dst(Grey(), IntRect(0, 0, 8, 8));
    TWImageUtils::ScaleImage(dst, src, src.Rect(), dst.Rect(), TWImageUtils::Tent);
    // 0.25 × column 1 (50) + 0.75 × column 0 (10)
    EXPECT_EQ(At(dst, 0, 3), 20);
}

// A flat source stays flat under every kind (the weights are normalised) and the results
// round to the nearest value.
TEST(RegionScaler, FlatSourceStaysFlat)
{
    const Image<unsigned char> src =
        MakeImage<unsigned char>(Rgba(), IntRect(0, 0, 30, 20), [](int, int, int c) { return 50 + 60 * c; });
    for (Interpolation kind : kAllKinds)
        for (const IntRect& d : {IntRect(0, 0, 7, 5), IntRect(0, 0, 77, 45)}) {
            Image<unsigned char> dst(Rgba(), d);
            TWImageUtils::ScaleImage(dst, src, src.Rect(), d, kind);
            for (int y = d.top; y < d.bottom; ++y)
                for (int x = d.left; x < d.right; ++x)
                    for (int c = 0; c < 4; ++c)
                        ASSERT_EQ(At(dst, x, y, c), 50 + 60 * c) << "kind " << kind;
        }
}

// The cubic overshoots at a hard edge; the conversion clamps at 0 and at the full value, which
// is 32768 (not 65535) for 16-bit samples and 1 for float.
TEST(RegionScaler, OvershootIsClampedToTheSampleRange)
{
    const IntRect r(0, 0, 8, 4);
    auto step = [](int x, int, int) { return x < 4 ? 0 : 1; };
    const Image<unsigned short> s16 = MakeImage<unsigned short>(Grey(), r, [&](int x, int y, int c) {
        return step(x, y, c) * 32768;
    });
    Image<unsigned short> d16(Grey(), IntRect(0, 0, 40, 4));
    TWImageUtils::ScaleImage(d16, s16, r, d16.Rect(), TWImageUtils::Cubic);
    const std::vector<unsigned short> v16 = Samples(d16);
    EXPECT_EQ(*std::max_element(v16.begin(), v16.end()), 32768);
    EXPECT_EQ(*std::min_element(v16.begin(), v16.end()), 0);
    EXPECT_TRUE(std::any_of(v16.begin(), v16.end(), [](unsigned short v) { return v > 0 && v < 32768; }));

    const Image<float> sf = MakeImage<float>(Grey(), r, step);
    Image<float> df(Grey(), IntRect(0, 0, 40, 4));
    TWImageUtils::ScaleImage(df, sf, r, df.Rect(), TWImageUtils::Cubic);
    const std::vector<float> vf = Samples(df);
    EXPECT_EQ(*std::max_element(vf.begin(), vf.end()), 1.0f);
    EXPECT_EQ(*std::min_element(vf.begin(), vf.end()), 0.0f);

    const Image<unsigned char> s8 = MakeImage<unsigned char>(Grey(), r, [&](int x, int y, int c) {
        return step(x, y, c) * 255;
    });
    Image<unsigned char> d8(Grey(), IntRect(0, 0, 40, 4));
    TWImageUtils::ScaleImage(d8, s8, r, d8.Rect(), TWImageUtils::Cubic);
    const std::vector<unsigned char> v8 = Samples(d8);
    EXPECT_EQ(*std::max_element(v8.begin(), v8.end()), 255);
    EXPECT_EQ(*std::min_element(v8.begin(), v8.end()), 0);
}

// The tent falls back to nearest pixels for a source under 4 pixels wide: every result is a
// source value. The cubic on the same source blends.
TEST(RegionScaler, TentOnATinySourceTakesNearestPixels)
{
    const Image<unsigned char> src =
        MakeImage<unsigned char>(Grey(), IntRect(0, 0, 3, 6), [](int x, int y, int) { return 20 * x + 3 * y; });
    std::set<int> sourceValues;
    for (unsigned char v : Samples(src))
        sourceValues.insert(v);

    Image<unsigned char> tent(Grey(), IntRect(0, 0, 11, 13));
    TWImageUtils::ScaleImage(tent, src, src.Rect(), tent.Rect(), TWImageUtils::Tent);
    for (unsigned char v : Samples(tent))
        ASSERT_TRUE(sourceValues.count(v)) << int(v);

    Image<unsigned char> cubic(Grey(), IntRect(0, 0, 11, 13));
    TWImageUtils::ScaleImage(cubic, src, src.Rect(), cubic.Rect(), TWImageUtils::Cubic);
    const std::vector<unsigned char> cv = Samples(cubic);
    EXPECT_TRUE(std::any_of(cv.begin(), cv.end(), [&](unsigned char v) { return !sourceValues.count(v); }));
}

// Kind 4 never widens: enlarging, kinds 3 and 4 agree; shrinking to a third, kind 3 widens
// (0.9 × ratio >= 1) and the two differ.
TEST(RegionScaler, OnlyTheWidenedSincChangesWhenShrinking)
{
    const Image<unsigned char> src = NoisyRgba(IntRect(0, 0, 60, 60));
    auto run = [&](Interpolation kind, const IntRect& d) {
        Image<unsigned char> dst(Rgba(), d);
        TWImageUtils::ScaleImage(dst, src, src.Rect(), d, kind);
        return Samples(dst);
    };
    const IntRect larger(0, 0, 90, 90);
    EXPECT_EQ(run(TWImageUtils::WindowedSinc, larger), run(TWImageUtils::WindowedSincUnwidened, larger));
    const IntRect third(0, 0, 20, 20);
    EXPECT_NE(run(TWImageUtils::WindowedSinc, third), run(TWImageUtils::WindowedSincUnwidened, third));
}

// Sources of one pixel, or too small for one mirroring, are read in bounds by every kind: the
// result is that pixel. A source rectangle outside the source image writes nothing.
TEST(RegionScaler, TinySourcesAndMissingOverlap)
{
    const Image<unsigned char> one =
        MakeImage<unsigned char>(Rgba(), IntRect(3, 3, 4, 4), [](int, int, int c) { return 11 * (c + 1); });
    for (Interpolation kind : kAllKinds) {
        Image<unsigned char> dst(Rgba(), IntRect(0, 0, 9, 5));
        TWImageUtils::ScaleImage(dst, one, one.Rect(), dst.Rect(), kind);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 9; ++x)
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(At(dst, x, y, c), 11 * (c + 1)) << "kind " << kind;
    }

    const Image<unsigned char> src = NoisyRgba(IntRect(0, 0, 10, 10));
    for (Interpolation kind : {TWImageUtils::NearestNeighbor, TWImageUtils::Tent, TWImageUtils::Cubic,
                               TWImageUtils::WindowedSinc}) {
        Image<unsigned char> dst(Rgba(), IntRect(0, 0, 6, 6));
        dst.Fill(77, dst.Rect());
        TWImageUtils::ScaleImage(dst, src, IntRect(20, 20, 30, 30), dst.Rect(), kind);
        for (unsigned char v : Samples(dst))
            ASSERT_EQ(v, 77) << "kind " << kind;
    }
}

// Kind 5 copies when both images cover the same rectangle, even for different frame sizes.
TEST(RegionScaler, NearestShiftCopiesBetweenImagesOverTheSameRectangle)
{
    const Image<unsigned char> src = NoisyRgba(IntRect(0, 0, 12, 12));
    Image<unsigned char> dst(Rgba(), src.Rect());
    TWImageUtils::ScaleImage(dst, src, IntRect(0, 0, 12, 12), IntRect(0, 0, 6, 6), TWImageUtils::NearestNeighborShift);
    EXPECT_EQ(Samples(dst), Samples(src));
}

// Buffer form: 1 and 2 bytes per sample select the typed form; any other size throws and
// writes nothing.
TEST(RegionScaler, BufferFormSelectsTheSampleTypeOrThrows)
{
    const Image<unsigned short> src =
        MakeImage<unsigned short>(Rgb(), IntRect(0, 0, 20, 20), [](int x, int y, int c) { return 1000 * c + x * y; });
    Image<unsigned short> typed(Rgb(), IntRect(0, 0, 9, 9));
    TWImageUtils::ScaleImage(typed, src, src.Rect(), typed.Rect(), TWImageUtils::Tent);
    Image<unsigned short> viaBuffer(Rgb(), IntRect(0, 0, 9, 9));
    TWImageBuffer dstBuffer(viaBuffer.Buffer());
    TWImageUtils::ScaleImage(dstBuffer, Rgb(), src.Buffer(), Rgb(), src.Rect(), typed.Rect(), TWImageUtils::Tent);
    EXPECT_EQ(Samples(viaBuffer), Samples(typed));

    Image<float> floats(Rgb(), IntRect(0, 0, 9, 9));
    floats.Fill(0.25f, floats.Rect());
    TWImageBuffer floatBuffer(floats.Buffer());
    EXPECT_THROW(TWImageUtils::ScaleImage(floatBuffer, Rgb(), src.Buffer(), Rgb(), src.Rect(), floats.Rect(),
                                          TWImageUtils::Tent),
                 std::exception);
    for (float v : Samples(floats))
        ASSERT_EQ(v, 0.25f);
}
