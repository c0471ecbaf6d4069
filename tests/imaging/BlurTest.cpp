#include "imaging/Blur.h"

#include "PixelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace pixeltest;

namespace {

const DummyAbortTester kNoAbort;

// The recursive filter of one padded line written out plainly, for comparison.
std::vector<double> ReferenceLine(const std::vector<double>& line, double s, bool edge)
{
    const double q = s >= 2.5 ? 0.98711 * s - 0.96330 : 3.97156 - 4.14554 * std::sqrt(1.0 - 0.26891 * s);
    const double b0 = 1.57825 + 2.44413 * q + 1.4281 * q * q + 0.422205 * q * q * q;
    const double b1 = 2.44413 * q + 2.85619 * q * q + 1.26661 * q * q * q;
    const double b2 = -(1.4281 * q * q + 1.26661 * q * q * q);
    const double b3 = 0.422205 * q * q * q;
    const double B = 1.0 - (b1 + b2 + b3) / b0;
    const int M = edge ? std::max(int(std::floor(6 * s + 0.5)), 10) : std::max(int(std::floor(3 * s + 0.5)), 3);
    const int n = int(line.size());
    std::vector<double> P(n + 2 * M), Q(n + 2 * M);
    for (int i = 0; i < M; ++i) {
        P[i] = edge ? line.front() : 0.0;
        P[M + n + i] = edge ? line.back() : 0.0;
    }
    for (int i = 0; i < n; ++i)
        P[M + i] = line[i];
    for (int i = M; i < n + 2 * M; ++i)
        P[i] = B * P[i] + (b1 * P[i - 1] + b2 * P[i - 2] + b3 * P[i - 3]) / b0;
    for (int i = n + 2 * M - 3; i < n + 2 * M; ++i)
        Q[i] = P[i];
    for (int i = n + 2 * M - 4; i >= M; --i)
        Q[i] = B * P[i] + (b1 * Q[i + 1] + b2 * Q[i + 2] + b3 * Q[i + 3]) / b0;
    return std::vector<double>(Q.begin() + M, Q.begin() + M + n);
}

} // namespace

// Below sigma 0.01 nothing happens; an image under 4 pixels in a dimension is left alone for
// sigma >= 0.5; both return 0.
TEST(GaussianBlur, TinySigmasAndTinyImagesAreLeftAlone)
{
    auto noisy = [](int x, int y, int c) { return float(Hash(x, y, c) % 1000) / 1000.0f; };
    Image<float> a = MakeImage<float>(Rgba(), IntRect(0, 0, 20, 20), noisy);
    const std::vector<float> before = Samples(a);
    EXPECT_EQ(GaussianBlur(a, 0.009, &kNoAbort, true, nullptr, 0, 1), TWResult_Success);
    EXPECT_EQ(Samples(a), before);

    Image<float> thin = MakeImage<float>(Rgba(), IntRect(0, 0, 3, 100), noisy);
    const std::vector<float> thinBefore = Samples(thin);
    EXPECT_EQ(GaussianBlur(thin, 1.0, &kNoAbort, true, nullptr, 0, 1), TWResult_Success);
    EXPECT_EQ(Samples(thin), thinBefore);
}

// With edge extension a flat image stays flat everywhere, the last rows and columns included
// (the backward recursion is seeded with the forward results); without it the border falls
// towards 0.
TEST(GaussianBlur, FlatImageStaysFlatWithEdgeExtension)
{
    for (double sigma : {0.6, 3.0, 25.0}) {
        Image<float> img = MakeImage<float>(Rgba(), IntRect(5, 7, 65, 47), [](int, int, int c) { return 0.2f * (c + 1); });
        EXPECT_EQ(GaussianBlur(img, sigma, &kNoAbort, true, nullptr, 0, 1), TWResult_Success);
        for (int y = 7; y < 47; ++y)
            for (int x = 5; x < 65; ++x)
                for (int c = 0; c < 4; ++c)
                    ASSERT_NEAR(At(img, x, y, c), 0.2f * (c + 1), 1e-6) << sigma << " at " << x << "," << y;
    }
    Image<float> img = MakeImage<float>(Grey(), IntRect(0, 0, 60, 40), [](int, int, int) { return 1.0f; });
    GaussianBlur(img, 3.0, &kNoAbort, false, nullptr, 0, 1);
    EXPECT_LT(At(img, 0, 0), 0.5f);
    EXPECT_NEAR(At(img, 30, 20), 1.0f, 1e-3);
}

// Every row and column is the plain Young–van Vliet recursion with its coefficients and margins
// (6 sigma with edge extension, 3 sigma without), an 8-bit image rounding between passes.
TEST(GaussianBlur, RecursiveFilterMatchesThePlainRecursion)
{
    const IntRect r(0, 0, 37, 23);
    for (bool edge : {true, false})
        for (double sigma : {0.7, 2.0, 4.5}) {
            SCOPED_TRACE(std::string(edge ? "edge " : "zero ") + std::to_string(sigma));
            auto value = [](int x, int y, int) { return double(Hash(x, y, 0) % 256); };
            Image<float> f = MakeImage<float>(Grey(), r, [&](int x, int y, int c) { return value(x, y, c) / 255.0; });
            Image<unsigned char> b = MakeImage<unsigned char>(Grey(), r, value);
            GaussianBlur(f, sigma, &kNoAbort, edge, nullptr, 0, 1);
            GaussianBlur(b, sigma, &kNoAbort, edge, nullptr, 0, 1);

            std::vector<std::vector<double>> rowsF(r.Height()), rowsB(r.Height());
            for (int y = 0; y < r.Height(); ++y) {
                std::vector<double> lineF, lineB;
                for (int x = 0; x < r.Width(); ++x) {
                    lineF.push_back(float(value(x, y, 0) / 255.0));
                    lineB.push_back(value(x, y, 0));
                }
                rowsF[y] = ReferenceLine(lineF, sigma, edge);
                for (double& v : rowsF[y])
                    v = float(v);
                rowsB[y] = ReferenceLine(lineB, sigma, edge);
                for (double& v : rowsB[y])
                    v = std::clamp(std::floor(v + 0.5), 0.0, 255.0);
            }
            for (int x = 0; x < r.Width(); ++x) {
                std::vector<double> colF, colB;
                for (int y = 0; y < r.Height(); ++y) {
                    colF.push_back(rowsF[y][x]);
                    colB.push_back(rowsB[y][x]);
                }
                const std::vector<double> outF = ReferenceLine(colF, sigma, edge);
                const std::vector<double> outB = ReferenceLine(colB, sigma, edge);
                for (int y = 0; y < r.Height(); ++y) {
                    ASSERT_EQ(At(f, x, y), float(outF[y])) << x << "," << y;
                    ASSERT_EQ(At(b, x, y), std::clamp(std::floor(outB[y] + 0.5), 0.0, 255.0)) << x << "," << y;
                }
            }
        }
}

// Sigma 0.3 takes the direct 5 × 5 kernel (truncated for 8-bit); sigma 0.5 the recursive one.
TEST(GaussianBlur, SmallSigmasUseTheDirectKernel)
{
    auto value = [](int x, int y, int) { return (x == 5 && y == 5) ? 255 : 0; };
    Image<unsigned char> img = MakeImage<unsigned char>(Grey(), IntRect(0, 0, 11, 11), value);
    GaussianBlur(img, 0.3, &kNoAbort, true, nullptr, 0, 1);
    const double inv = 1.0 / (2.0 * 0.3 * 0.3);
    double w[25], sum = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            sum += w[(dy + 2) * 5 + dx + 2] = std::exp(-static_cast<double>(dx * dx + dy * dy) * inv);
    EXPECT_EQ(At(img, 5, 5), int(w[12] / sum * 255.0));
    EXPECT_EQ(At(img, 6, 5), int(w[11] / sum * 255.0));
    EXPECT_EQ(At(img, 8, 5), 0);

    Image<unsigned char> wide = MakeImage<unsigned char>(Grey(), IntRect(0, 0, 11, 11), value);
    GaussianBlur(wide, 0.5, &kNoAbort, true, nullptr, 0, 1);
    EXPECT_NE(At(wide, 5, 5), 255);
    EXPECT_NE(Samples(wide), Samples(img));
}

// Direct kernel: a flat 255 image gives 255 or 254, never more; a transparent pixel keeps its
// colour and no opacity changes.
TEST(GaussianBlur, DirectKernelTruncatesAndNeverBlursOpacity)
{
    Image<unsigned char> flat = MakeImage<unsigned char>(Rgb(), IntRect(0, 0, 9, 9), [](int, int, int) { return 255; });
    GaussianBlur(flat, 0.4, &kNoAbort, true, nullptr, 0, 1);
    for (unsigned char v : Samples(flat))
        ASSERT_TRUE(v == 255 || v == 254) << int(v);

    auto value = [](int x, int y, int c) { return c == 3 ? ((x + y) % 3 == 0 ? 0 : 50 + 20 * x) : Hash(x, y, c) & 0xFF; };
    Image<unsigned char> img = MakeImage<unsigned char>(Rgba(), IntRect(0, 0, 9, 9), value);
    const Image<unsigned char> before = MakeImage<unsigned char>(Rgba(), IntRect(0, 0, 9, 9), value);
    GaussianBlur(img, 0.45, &kNoAbort, true, nullptr, 0, 1);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) {
            ASSERT_EQ(At(img, x, y, 3), At(before, x, y, 3));
            if (At(before, x, y, 3) == 0) {
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(At(img, x, y, c), At(before, x, y, c));
            }
        }
}

// The direct kernel's edge extension mirrors with period 2w - 1: column -1 reads column 0 and
// -2 reads column 1, while column w reads w - 2.
TEST(GaussianBlur, DirectKernelMirrorsTheEdges)
{
    // One row of 5 pixels repeated over 5 rows: only the horizontal mirror matters.
    const int values[5] = {200, 0, 0, 0, 100};
    Image<float> img = MakeImage<float>(Grey(), IntRect(0, 0, 5, 5), [&](int x, int, int) { return values[x]; });
    GaussianBlur(img, 0.4, &kNoAbort, true, nullptr, 0, 1);
    double w[5], sum = 0;
    for (int d = -2; d <= 2; ++d)
        sum += w[d + 2] = std::exp(-(d * d) / (2 * 0.16));
    // Column 0 reads columns 1, 0, 0, 1, 2; column 4 reads 2, 3, 4, 3, 2.
    const double left = (w[0] * 0 + w[1] * 200 + w[2] * 200 + w[3] * 0 + w[4] * 0) / sum;
    const double right = (w[0] * 0 + w[1] * 0 + w[2] * 100 + w[3] * 0 + w[4] * 0) / sum;
    EXPECT_NEAR(At(img, 0, 2), left, 1e-3);
    EXPECT_NEAR(At(img, 4, 2), right, 1e-3);
}

// An abort is asked before each row: the rows before it are blurred, the rest untouched, and
// RenderAbortException leaves the call. Progress rises within from..to.
TEST(GaussianBlur, AbortLeavesFinishedRowsAndThrows)
{
    auto noisy = [](int x, int y, int c) { return float(Hash(x, y, c) % 1000) / 1000.0f; };
    Image<float> img = MakeImage<float>(Grey(), IntRect(0, 0, 30, 30), noisy);
    const Image<float> before = MakeImage<float>(Grey(), IntRect(0, 0, 30, 30), noisy);
    AbortAfter abort(21);
    RecordingSink sink;
    EXPECT_THROW(GaussianBlur(img, 2.0, &abort, true, &sink, 0.5, 1.0), RenderAbortException);
    for (int y = 0; y < 30; ++y) {
        bool changed = false;
        for (int x = 0; x < 30; ++x)
            changed = changed || At(img, x, y) != At(before, x, y);
        EXPECT_EQ(changed, y < 20) << "row " << y;
    }
    ASSERT_EQ(sink.values.size(), 21u);
    EXPECT_DOUBLE_EQ(sink.values.front(), 0.5);
    EXPECT_TRUE(std::is_sorted(sink.values.begin(), sink.values.end()));

    Image<unsigned char> small = MakeImage<unsigned char>(Grey(), IntRect(0, 0, 8, 8), [](int x, int, int) { return x * 30; });
    AbortAfter atOnce(1);
    EXPECT_THROW(GaussianBlur(small, 0.3, &atOnce, true, nullptr, 0, 1), RenderAbortException);
}

// Sample index k of K takes the share k/K .. (k+1)/K, rows in its first half, columns in its
// second; the last report of a full run is below `to` only by the last column's step.
TEST(GaussianBlur, ProgressSharesBySampleIndex)
{
    Image<float> img = MakeImage<float>(Rgb(), IntRect(0, 0, 10, 20), [](int, int, int) { return 0.5f; });
    RecordingSink sink;
    GaussianBlur(img, 1.0, &kNoAbort, true, &sink, 0.0, 0.6);
    ASSERT_EQ(sink.values.size(), 3u * (20 + 10));
    EXPECT_DOUBLE_EQ(sink.values[0], 0.0);
    EXPECT_DOUBLE_EQ(sink.values[20], 0.1);          // first column of sample 0
    EXPECT_DOUBLE_EQ(sink.values[30], 0.2);          // first row of sample 1
    EXPECT_DOUBLE_EQ(sink.values[89], 0.5 + 0.09);   // last column of sample 2
    EXPECT_TRUE(std::is_sorted(sink.values.begin(), sink.values.end()));
}

TEST(Premultiply, EightBitRoundingAndOpacityKind)
{
    Image<unsigned char> img(Rgba(), IntRect(0, 0, 3, 1));
    const unsigned char px[3][4] = {{255, 100, 1, 128}, {255, 200, 7, 0}, {255, 13, 77, 255}};
    for (int x = 0; x < 3; ++x)
        std::copy(px[x], px[x] + 4, img.PixelAddress(x, 0));
    TWImageUtils::PremultiplyOpacity(img);
    EXPECT_EQ(At(img, 0, 0, 0), 128);
    EXPECT_EQ(At(img, 0, 0, 1), 50);   // (128 × 100 + 127) / 255
    EXPECT_EQ(At(img, 0, 0, 3), 128);
    EXPECT_EQ(At(img, 1, 0, 0), 0);
    EXPECT_EQ(At(img, 2, 0, 0), 255);
    EXPECT_EQ(At(img, 2, 0, 2), 77);
    EXPECT_EQ(img.Organization().opacityFormat, PixelOrganization::kOpacityPremultiplied);

    Image<unsigned char> rgb = MakeImage<unsigned char>(Rgb(), IntRect(0, 0, 2, 2), [](int, int, int) { return 90; });
    TWImageUtils::PremultiplyOpacity(rgb);
    for (unsigned char v : Samples(rgb))
        ASSERT_EQ(v, 90);
}

TEST(Premultiply, FloatRoundTripSkipsTransparentPixels)
{
    Image<float> img(Rgba(), IntRect(0, 0, 2, 1));
    const float px[2][4] = {{0.8f, 0.4f, 0.2f, 0.5f}, {0.3f, 0.6f, 0.9f, 0.0f}};
    for (int x = 0; x < 2; ++x)
        std::copy(px[x], px[x] + 4, img.PixelAddress(x, 0));
    TWImageUtils::PremultiplyOpacity<float>(img);
    EXPECT_FLOAT_EQ(At(img, 0, 0, 0), 0.4f);
    EXPECT_FLOAT_EQ(At(img, 1, 0, 2), 0.0f);
    // A transparent pixel is left as it is by the post-division (no division by zero).
    img.PixelAddress(1, 0)[2] = 0.25f;
    TWImageUtils::PostdivideOpacity<float>(img);
    EXPECT_FLOAT_EQ(At(img, 0, 0, 0), 0.8f);
    EXPECT_FLOAT_EQ(At(img, 0, 0, 3), 0.5f);
    EXPECT_EQ(At(img, 1, 0, 2), 0.25f);
    EXPECT_EQ(img.Organization().opacityFormat, PixelOrganization::kOpacityStraight);
}

TEST(ToUnit, ConvertsEightAndSixteenBitSamples)
{
    const Image<unsigned char> b =
        MakeImage<unsigned char>(Rgba(), IntRect(0, 0, 2, 1), [](int x, int, int c) { return x == 0 ? 255 : 51 * c; });
    Image<float> f(Rgba(), IntRect(1, 0, 3, 1));
    f.Fill(-1.0f, f.Rect());
    TWImageUtils::ToUnit(b, f);
    EXPECT_FLOAT_EQ(At(f, 1, 0, 3), 153.0f / 255.0f);
    EXPECT_EQ(At(f, 2, 0, 0), -1.0f);  // outside the overlap

    const Image<unsigned short> s =
        MakeImage<unsigned short>(Grey(), IntRect(0, 0, 2, 1), [](int x, int, int) { return x == 0 ? 32768 : 16384; });
    Image<float> g(Grey(), IntRect(0, 0, 2, 1));
    TWImageUtils::ToUnit(s, g);
    EXPECT_EQ(At(g, 0, 0), 1.0f);
    EXPECT_EQ(At(g, 1, 0), 0.5f);
}

// Unsharp mask against its formula, with the blurred value taken from a separate blur: the
// soft threshold removes small differences and passes large ones at the full amount.
TEST(UnsharpMask, SoftThresholdAndFullAmount)
{
    const IntRect r(0, 0, 24, 24);
    auto value = [](int x, int y, int) { return (x < 12 ? 0.2f : 0.8f) + float(Hash(x, y, 0) % 100) / 2000.0f; };
    const Image<float> src = MakeImage<float>(Grey(), r, value);
    Image<float> blurred = MakeImage<float>(Grey(), r, value);
    GaussianBlur(blurred, 1.5, &kNoAbort, true, nullptr, 0, 1);

    for (double threshold : {0.5, 0.0}) {
        Image<float> dst = MakeImage<float>(Grey(), r, value);
        EXPECT_EQ(TWImageUtils::UnsharpMask(src, dst, r, 1.5, 2.0, threshold, false, &kNoAbort, nullptr, 0, 1),
                  TWResult_Success);
        int checked = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) {
                const float u = At(src, x, y);
                const double d = u - At(blurred, x, y);
                const double a = std::fabs(d) - threshold;
                if (a < -50.0 / 255.0) {
                    ASSERT_EQ(At(dst, x, y), u);
                    ++checked;
                } else if (a > 50.0 / 255.0) {
                    ASSERT_FLOAT_EQ(At(dst, x, y), float(u + d * 2.0));
                    ++checked;
                }
            }
        EXPECT_GT(checked, 20);
    }
}

// The luminance form scales the source pixel's colours by the ratio of sharpened to original
// brightness and keeps the source's opacity; the plain form keeps it as well.
TEST(UnsharpMask, LuminanceScalesTheSourcePixelAndKeepsOpacity)
{
    const IntRect r(0, 0, 16, 16);
    auto value = [](int x, int, int c) { return c == 3 ? (x < 8 ? 1.0f : 0.25f) : (x < 8 ? 0.1f : 0.9f) * (0.5f + 0.2f * c); };
    const Image<float> src = MakeImage<float>(Rgba(), r, value);
    for (bool luminance : {true, false}) {
        Image<float> dst = MakeImage<float>(Rgba(), r, value);
        TWImageUtils::UnsharpMask(src, dst, r, 1.0, 1.0, 0.0, luminance, &kNoAbort, nullptr, 0, 1);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                ASSERT_EQ(At(dst, x, y, 3), At(src, x, y, 3)) << x;
                if (luminance) {
                    const double k0 = At(dst, x, y, 0) / double(At(src, x, y, 0));
                    const double k2 = At(dst, x, y, 2) / double(At(src, x, y, 2));
                    ASSERT_NEAR(k0, k2, 1e-5) << x;
                }
            }
        EXPECT_LT(At(dst, 7, 8, 0), At(src, 7, 8, 0));  // darker side of the edge gets darker
        EXPECT_GT(At(dst, 8, 8, 0), At(src, 8, 8, 0));
    }
}

TEST(AnisotropicBlur, ThresholdSelectsThePixels)
{
    const IntRect r(0, 0, 12, 10);
    auto value = [](int x, int y, int) { return Hash(x, y, 0) % 256; };
    DummyAbortTester noAbort;
    RecordingSink sink;

    SingleChannelImage<unsigned char> untouched = MakeMask<unsigned char>(r, [&](int x, int y) { return value(x, y, 0); });
    TWImageUtils::AnisotropicBlur(untouched, 1.01, &noAbort, &sink);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ(*untouched.PixelAddress(x, y), value(x, y, 0));
    ASSERT_EQ(sink.values.size(), 10u);
    EXPECT_DOUBLE_EQ(sink.values[0], 0.1);
    EXPECT_DOUBLE_EQ(sink.values.back(), 1.0);

    SingleChannelImage<unsigned short> all = MakeMask<unsigned short>(r, [&](int x, int y) { return value(x, y, 0) * 128; });
    TWImageUtils::AnisotropicBlur(all, 0.0, &noAbort, &sink);
    int changedBorder = 0;
    for (int x = 0; x < 12; ++x)
        changedBorder += *all.PixelAddress(x, 0) != value(x, 0, 0) * 128;
    EXPECT_GT(changedBorder, 6);

    SingleChannelImage<unsigned char> flat = MakeMask<unsigned char>(r, [](int, int) { return 77; });
    AbortAfter abort(1);
    EXPECT_THROW(TWImageUtils::AnisotropicBlur(flat, 0.0, &abort, &sink), RenderAbortException);
}
