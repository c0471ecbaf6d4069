// The tile-exact Gaussian of the focus block and the halation.

#include "render/SeamlessGaussianBlur.h"

#include "imaging/RenderException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Each pixel's value depends only on its coordinates and channel and lies in [0, 1], so two images
// over overlapping rectangles hold identical values where they meet; the tile test relies on this.
Image<float> Pattern(const PixelOrganization& organization, const IntRect& rect)
{
    Image<float> image(organization, rect);
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            for (int c = 0; c < image.SamplesPerPixel(); ++c)
                image.PixelAddress(x, y)[c] = static_cast<float>(((x * 37 + y * 101 + c * 53) % 256) / 255.0);
    return image;
}

// Every abort check fails, so the blur throws at its first check.
class AbortNow : public AbortTester
{
public:
    bool Test() const override { return true; }
    void TestThrow() const override { throw RenderAbortException(); }
};

// Includes sigmas below 1, the neighbours 3.99 and 4.0, and a large 26 whose support spans much of
// the test images.
const double kSigmas[] = {0.35, 0.4, 1.3, 2.5, 3.99, 4.0, 7.5, 26.0};

TEST(SeamlessGaussianBlur, ASquareBlurredWithItsMarginEqualsTheWholeImageBitForBit)
{
    const DummyAbortTester never;
    for (const double sigma : kSigmas) {
        SCOPED_TRACE(sigma);
        const IntRect whole(0, 0, 260, 190);
        Image<float> reference = Pattern(PixelOrganization::RGBA(), whole);
        SeamlessGaussianBlur::Blur(reference, sigma, &never, nullptr, 0, 1);

        // Squares inside, and at every edge and corner of the image, each grown by the support
        // radius and clipped to the image, as the main tasks do with the tiling margin.
        const int margin = SeamlessGaussianBlur::SupportRadius(sigma);
        for (const IntRect square : {IntRect(100, 70, 140, 110), IntRect(0, 0, 50, 40), IntRect(220, 150, 260, 190),
                                     IntRect(0, 120, 30, 190), IntRect(200, 0, 260, 25)}) {
            // A pixel of the square depends only on pixels within the support radius, so blurring
            // the clipped, grown area must reproduce the reference there; at the image edges the
            // clipping gives the tile the same border as the whole image.
            IntRect area = square.Expanded(margin);
            area.Intersect(whole);
            Image<float> tile = Pattern(PixelOrganization::RGBA(), area);
            SeamlessGaussianBlur::Blur(tile, sigma, &never, nullptr, 0, 1);
            // ASSERT_EQ on floats demands identical bits, with no tolerance.
            for (int y = square.top; y < square.bottom; ++y)
                for (int x = square.left; x < square.right; ++x)
                    for (int c = 0; c < 4; ++c)
                        ASSERT_EQ(tile.PixelAddress(x, y)[c], reference.PixelAddress(x, y)[c])
                            << x << "," << y << "," << c;
        }
    }
}

// The box passes in plain 64-bit integers, rounding as the blur promises: round(sum / width) with
// halves up, also for negative sums; one row, so the column passes leave it as it is.
std::vector<float> BoxPassesOfOneRow(const std::vector<float>& values, double sigma)
{
    const int width = static_cast<int>(values.size());
    std::vector<int64_t> q(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        // NaN becomes 0 and values are clamped to ±64 before quantising.
        const float v = std::isnan(values[i]) ? 0.0f : std::clamp(values[i], -64.0f, 64.0f);
        // Scaling by 16777216 gives fixed point with 24 fractional bits, and llrint rounds to the
        // nearest step.
        q[i] = std::llrint(static_cast<double>(v) * 16777216.0);
    }
    for (const int w : SeamlessGaussianBlur::BoxWidths(sigma)) {
        // r is the half-width of the odd box.
        const int r = (w - 1) / 2;
        std::vector<int64_t> next(q.size());
        for (int x = 0; x < width; ++x) {
            // Seeding the sum with r makes the division round to nearest; with w = 3 and samples
            // summing to 2, (2 + 1) / 3 = 1, which is round(0.67).
            int64_t sum = r;
            for (int k = -r; k <= r; ++k)
                sum += q[static_cast<size_t>(std::clamp(x + k, 0, width - 1))];
            // For negative sums this is ceiling division of the negated sum, so -2 with w = 3
            // gives sum -1 and a result of -1, matching round(-0.67) and the rounding used for
            // positive sums.
            next[static_cast<size_t>(x)] = sum >= 0 ? sum / w : -((-sum + w - 1) / w);
        }
        // Each box width is applied in turn to the previous pass's result.
        q = next;
    }
    std::vector<float> out(values.size());
    for (size_t i = 0; i < q.size(); ++i)
        out[i] = static_cast<float>(static_cast<double>(q[i]) / 16777216.0);
    return out;
}

TEST(SeamlessGaussianBlur, BoxPassesRoundExactlyForEverySignAndSize)
{
    // Extremes of the fixed-point range, values meeting halves exactly, NaN, and a spread of
    // signs, so the running sums land on every kind of quotient.
    std::vector<float> values;
    for (int i = 0; i < 700; ++i) {
        // k only scatters the indices across 0 to 996, so the plain values cover a spread of
        // signs.
        const int k = (i * 7919) % 997;
        values.push_back(i % 50 == 0   ? 64.0f
                         : i % 51 == 0 ? -64.0f
                         : i % 97 == 0 ? std::nanf("")
                         : i % 13 == 0 ? static_cast<float>(k % 5) * 0.5f / 16777216.0f * (k % 2 ? -1.0f : 1.0f)
                                       : static_cast<float>(k - 498) / 127.0f);
    }
    for (const double sigma : {4.0, 4.6, 9.0, 31.7, 120.0}) {
        SCOPED_TRACE(sigma);
        Image<float> image(PixelOrganization::GrayFloat(), IntRect(0, 0, static_cast<int>(values.size()), 1));
        for (size_t i = 0; i < values.size(); ++i)
            image.PixelAddress(static_cast<int>(i), 0)[0] = values[i];
        // Null abort tester and progress sink: the blur runs without checks or reports.
        SeamlessGaussianBlur::Blur(image, sigma, nullptr, nullptr, 0, 1);
        const std::vector<float> expected = BoxPassesOfOneRow(values, sigma);
        for (size_t i = 0; i < values.size(); ++i)
            ASSERT_EQ(image.PixelAddress(static_cast<int>(i), 0)[0], expected[i]) << i;
    }
}

TEST(SeamlessGaussianBlur, ImpulseResponseIsAGaussianWithinItsSupport)
{
    const DummyAbortTester never;
    for (const double sigma : kSigmas) {
        SCOPED_TRACE(sigma);
        const int half = 120;
        // The rectangle is centred on the origin, so the impulse at (0, 0) has 120 pixels of room
        // on each side.
        const IntRect rect(-half, -half, half + 1, half + 1);
        Image<float> image(PixelOrganization::GrayFloat(), rect);
        image.Fill(0.0f, rect);
        image.PixelAddress(0, 0)[0] = 1.0f;
        SeamlessGaussianBlur::Blur(image, sigma, &never, nullptr, 0, 1);

        const int support = SeamlessGaussianBlur::SupportRadius(sigma);
        // This bound keeps the whole response inside the image (σ = 26 gives at most 78), so
        // neither the zero check nor the sum is cut off by the border.
        EXPECT_LE(support, 3.0 * sigma + 0.5);
        double sum = 0.0, variance = 0.0;
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x) {
                const double v = image.PixelAddress(x, y)[0];
                if (std::abs(x) > support || std::abs(y) > support) {
                    ASSERT_EQ(v, 0.0) << x << "," << y;
                }
                sum += v;
                // The impulse sits at x = 0, so this accumulates the second moment about the mean
                // along x.
                variance += v * x * x;
            }
        // The blur keeps the total, so a unit impulse must still sum to about 1.
        EXPECT_NEAR(sum, 1.0, 1e-4);
        if (sigma >= 1.0) { // small sigmas are dominated by the kernel's sampling
            EXPECT_NEAR(std::sqrt(variance / sum), sigma, 0.08 * sigma);
        }
    }
}

TEST(SeamlessGaussianBlur, FlatImagesStayFlatAndTinySigmasDoNothing)
{
    const DummyAbortTester never;
    // A flat image must stay flat at every sigma, including 0 and the tiny 0.005.
    for (const double sigma : {0.0, 0.005, 1.0, 9.0}) {
        Image<float> image(PixelOrganization::RGB(), IntRect(3, 4, 80, 60));
        image.Fill(0.625f, image.Rect());
        SeamlessGaussianBlur::Blur(image, sigma, &never, nullptr, 0, 1);
        for (int y = 4; y < 60; ++y)
            for (int x = 3; x < 80; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(image.PixelAddress(x, y)[c], 0.625f, 1e-6f) << sigma;
    }
    Image<float> image = Pattern(PixelOrganization::RGB(), IntRect(0, 0, 20, 20));
    const float before = image.PixelAddress(5, 5)[1];
    SeamlessGaussianBlur::Blur(image, 0.009, &never, nullptr, 0, 1);
    // A NaN sigma, like a tiny one, leaves the pixels untouched.
    SeamlessGaussianBlur::Blur(image, std::nan(""), &never, nullptr, 0, 1);
    EXPECT_EQ(image.PixelAddress(5, 5)[1], before);
}

TEST(SeamlessGaussianBlur, BoxWidthsAreOddAndReachTheSigma)
{
    for (double sigma = SeamlessGaussianBlur::kBoxThreshold; sigma < 400.0; sigma *= 1.07) {
        const std::vector<int> widths = SeamlessGaussianBlur::BoxWidths(sigma);
        ASSERT_EQ(widths.size(), 3u);
        double variance = 0.0;
        for (const int w : widths) {
            EXPECT_EQ(w % 2, 1);
            // A box of odd width w has variance (w² − 1)/12, so w = 5 contributes 2, and the three
            // passes add their variances.
            variance += (double(w) * w - 1.0) / 12.0;
        }
        EXPECT_NEAR(std::sqrt(variance), sigma, 0.06 * sigma) << sigma;
        EXPECT_LE(SeamlessGaussianBlur::SupportRadius(sigma), 3.0 * sigma + 0.5) << sigma;
    }
}

// The streamed form reads each row once and hands each result on once, both top to bottom, and
// never hands a row on before reading it or reads a row whose result went out, so callers may
// write results over the rows they read; its results are the in-place blur's.
TEST(SeamlessGaussianBlur, StreamedRowsComeInOrderAfterTheirReadsAndMatchTheImageBlur)
{
    // Heights 1 and 2 are shorter than most kernels, testing rows at both ends at once.
    for (const double sigma : {0.005, 0.4, 3.99, 4.0, 26.0})
        for (const int height : {1, 2, 9, 61}) {
            SCOPED_TRACE(testing::Message() << sigma << " " << height);
            const IntRect rect(0, 0, 23, height);
            const Image<float> source = Pattern(PixelOrganization::RGBA(), rect);
            Image<float> expected = Pattern(PixelOrganization::RGBA(), rect);
            SeamlessGaussianBlur::Blur(expected, sigma, nullptr, nullptr, 0, 1);

            int read = 0, written = 0;
            SeamlessGaussianBlur::BlurRows(
                rect.Width(), height, 4, sigma,
                [&](int y, float* row) {
                    ASSERT_EQ(y, read++);
                    std::copy_n(source.RowAddress(y), rect.Width() * 4, row);
                },
                [&](int y, const float* row) {
                    ASSERT_EQ(y, written++);
                    // A row's result goes out only after that row has been read.
                    ASSERT_LT(y, read);
                    for (int i = 0; i < rect.Width() * 4; ++i)
                        ASSERT_EQ(row[i], expected.RowAddress(y)[i]) << i;
                },
                nullptr, nullptr, 0, 1);
            EXPECT_EQ(read, height);
            EXPECT_EQ(written, height);
        }
}

TEST(SeamlessGaussianBlur, ProgressCoversTheRangeAndAbortStops)
{
    // Keeps the last value reported and how many reports arrived.
    struct Sink : ProgressUpdateSink
    {
        void Update(double f) override { last = f; ++count; }
        double last = -1;
        int count = 0;
    };
    for (const double sigma : {2.0, 12.0}) {
        Sink sink;
        Image<float> image = Pattern(PixelOrganization::GrayFloat(), IntRect(0, 0, 50, 30));
        SeamlessGaussianBlur::Blur(image, sigma, nullptr, &sink, 0.2, 0.6);
        // The final report is the end of the given range, 0.6.
        EXPECT_DOUBLE_EQ(sink.last, 0.6);
        // The count is the same for both sigmas, so it does not depend on the kernel size.
        EXPECT_EQ(sink.count, 60);
        const AbortNow abortNow;
        EXPECT_THROW(SeamlessGaussianBlur::Blur(image, sigma, &abortNow, &sink, 0, 1), RenderAbortException);
    }
}

}  // namespace
