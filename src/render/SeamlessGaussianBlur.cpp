#include "render/SeamlessGaussianBlur.h"

#include "render/RowClones.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace SeamlessGaussianBlur {

namespace {

constexpr double kFixedScale = 16777216.0;  // 2^24
constexpr float kFixedLimit = 64.0f;        // |sample| limit: 64 · 2^24 = 2^30 fits an int32

inline int Clamp(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

inline int32_t ToFixed(float v)
{
    if (!(v == v))
        return 0;
    v = std::clamp(v, -kFixedLimit, kFixedLimit);
    return static_cast<int32_t>(std::lrint(static_cast<double>(v) * kFixedScale));
}

inline float FromFixed(int32_t q)
{
    return static_cast<float>(static_cast<double>(q) / kFixedScale);
}

// round(sum / width) with halves rounded up, exact for negative sums too: floor((sum + half) /
// width) with half = (width - 1) / 2 (widths are odd). Sums are integers below 2^53 in magnitude
// (samples are limited to 2^30, widths far below 2^22), so they and sum + half are exact in double
// precision, and the double quotient lies within less than 1/width of the true one: it never
// crosses the integer below a quotient that is not whole, and a whole quotient is exact. Its floor
// (truncation, one step down where that rose above it) is the integer result; unlike a 64-bit
// integer division this runs in vector lanes.
inline int32_t DivideRounded(double sum, double width, double half)
{
    const double x = (sum + half) / width;
    const int32_t t = static_cast<int32_t>(x);
    return t - (static_cast<double>(t) > x ? 1 : 0);
}

// Rows of a horizontal box pass are blurred kRowLanes at a time, each row a lane: a running sum
// along a row is a chain of dependent additions, eight such chains side by side fill the vector
// lanes.
constexpr int kRowLanes = 8;

// One horizontal box pass of width w over kRowLanes rows. in holds the rows padded by r = (w - 1)
// / 2 edge samples at each end, lane j of position i being row j's sample at x = i - r; out gets
// lane j of position x, x < width. The sums are whole numbers below 2^53, exact in double
// precision, added and dropped in the same order as a single row's integer running sum.
LUMI_ROW_CLONES void BoxRowPass(const double* __restrict in, int width, int w, double* __restrict out)
{
    const double wd = w, half = (w - 1) / 2;
    double sum[kRowLanes] = {};
    for (int i = 0; i < w - 1; ++i)
        for (int j = 0; j < kRowLanes; ++j)
            sum[j] += in[static_cast<size_t>(i) * kRowLanes + j];
    for (int x = 0; x < width; ++x) {
        const double* entering = in + static_cast<size_t>(x + w - 1) * kRowLanes;
        const double* leaving = in + static_cast<size_t>(x) * kRowLanes;
        double* o = out + static_cast<size_t>(x) * kRowLanes;
        for (int j = 0; j < kRowLanes; ++j) {
            sum[j] += entering[j];
            o[j] = DivideRounded(sum[j], wd, half);
            sum[j] -= leaving[j];
        }
    }
}

// One output row of a vertical box pass: every column's running sum takes the entering row,
// gives its rounded mean, and drops the leaving row (which may be the entering one at an edge).
LUMI_ROW_CLONES void AdvanceColumnSums(double* __restrict sums, const int32_t* entering, const int32_t* leaving,
                                       int32_t* __restrict out, size_t length, double width, double half)
{
    for (size_t i = 0; i < length; ++i) {
        sums[i] += entering[i];
        out[i] = DivideRounded(sums[i], width, half);
        sums[i] -= leaving[i];
    }
}

void Report(ProgressUpdateSink* sink, double from, double to, double fraction)
{
    if (sink)
        sink->Update(from + (to - from) * fraction);
}

int KernelRadius(double sigma)
{
    // A radius beyond a million pixels (or a sigma that is not a number) is held there.
    const double radius = 3.0 * sigma;
    return std::max(1, static_cast<int>(std::lround(radius < 1.0e6 ? radius : 1.0e6)));
}

// ---- direct kernel -------------------------------------------------------------------------------

void KernelBlur(Image<float>& image, double sigma, const AbortTester& abort, ProgressUpdateSink* sink, double from,
                double to)
{
    const IntRect rect = image.Rect();
    const int width = rect.Width();
    const int height = rect.Height();
    const int samples = image.SamplesPerPixel();
    const int pixelStep = image.PixelStep();
    const int radius = KernelRadius(sigma);

    std::vector<float> weights(2 * radius + 1);
    {
        std::vector<double> w(2 * radius + 1);
        double sum = 0.0;
        for (int k = -radius; k <= radius; ++k) {
            w[k + radius] = std::exp(-(static_cast<double>(k) * k) / (2.0 * sigma * sigma));
            sum += w[k + radius];
        }
        for (int k = 0; k <= 2 * radius; ++k)
            weights[k] = static_cast<float>(w[k] / sum);
    }
    const double mid = from + (to - from) * 0.5;

    // Rows into a dense copy: sample (x, c) of row y at temp[(y · width + x) · samples + c].
    std::vector<float> temp(static_cast<size_t>(width) * height * samples);
    std::vector<float> line(static_cast<size_t>(width + 2 * radius));
    for (int y = 0; y < height; ++y) {
        abort.TestThrow();
        const float* row = image.RowAddress(rect.top + y);
        float* out = temp.data() + static_cast<size_t>(y) * width * samples;
        for (int c = 0; c < samples; ++c) {
            for (int i = 0; i < width + 2 * radius; ++i)
                line[i] = row[Clamp(i - radius, 0, width - 1) * pixelStep + c];
            for (int x = 0; x < width; ++x) {
                float acc = 0.0f;
                for (int k = 0; k <= 2 * radius; ++k)
                    acc += weights[k] * line[x + k];
                out[x * samples + c] = acc;
            }
        }
        Report(sink, from, mid, static_cast<double>(y + 1) / height);
    }

    // Columns, evaluated row by row: output row y sums the rows y − radius .. y + radius of the
    // copy in the same order as the rows were summed.
    const size_t rowLength = static_cast<size_t>(width) * samples;
    std::vector<float> acc(rowLength);
    for (int y = 0; y < height; ++y) {
        abort.TestThrow();
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (int k = 0; k <= 2 * radius; ++k) {
            const float w = weights[k];
            const float* src = temp.data() + static_cast<size_t>(Clamp(y + k - radius, 0, height - 1)) * rowLength;
            for (size_t i = 0; i < rowLength; ++i)
                acc[i] += w * src[i];
        }
        float* row = image.RowAddress(rect.top + y);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < samples; ++c)
                row[x * pixelStep + c] = acc[static_cast<size_t>(x) * samples + c];
        Report(sink, mid, to, static_cast<double>(y + 1) / height);
    }
}

// ---- box passes on fixed-point samples -----------------------------------------------------------

void BoxBlur(Image<float>& image, double sigma, const AbortTester& abort, ProgressUpdateSink* sink, double from,
             double to)
{
    const IntRect rect = image.Rect();
    const int width = rect.Width();
    const int height = rect.Height();
    const int samples = image.SamplesPerPixel();
    const int pixelStep = image.PixelStep();
    const std::vector<int> widths = BoxWidths(sigma);
    const size_t rowLength = static_cast<size_t>(width) * samples;
    const double mid = from + (to - from) * 0.5;

    std::vector<int32_t> a(rowLength * height);
    for (int y = 0; y < height; ++y) {
        const float* row = image.RowAddress(rect.top + y);
        int32_t* q = a.data() + static_cast<size_t>(y) * rowLength;
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < samples; ++c)
                q[static_cast<size_t>(x) * samples + c] = ToFixed(row[x * pixelStep + c]);
    }

    // Rows: every pass runs along each row and sample with an exact running sum, kRowLanes rows
    // side by side (see BoxRowPass). Each pass's output is padded with its edge samples for the
    // next; the last one goes back into the rows.
    const int maxRadius = (*std::max_element(widths.begin(), widths.end()) - 1) / 2;
    const size_t paddedLength = static_cast<size_t>(width + 2 * maxRadius) * kRowLanes;
    std::vector<double> padded(paddedLength), passOutput(static_cast<size_t>(width) * kRowLanes);
    for (int y0 = 0; y0 < height; y0 += kRowLanes) {
        const int rows = std::min(kRowLanes, height - y0);
        for (int j = 0; j < rows; ++j)
            abort.TestThrow();
        for (int c = 0; c < samples; ++c) {
            for (size_t p = 0; p < widths.size(); ++p) {
                const int r = (widths[p] - 1) / 2;
                for (int i = 0; i < width + 2 * r; ++i) {
                    const int x = Clamp(i - r, 0, width - 1);
                    double* lanes = padded.data() + static_cast<size_t>(i) * kRowLanes;
                    if (p == 0) {
                        for (int j = 0; j < kRowLanes; ++j)
                            lanes[j] = j < rows ? a[static_cast<size_t>(y0 + j) * rowLength +
                                                    static_cast<size_t>(x) * samples + c]
                                                : 0.0;
                    } else {
                        std::copy_n(passOutput.data() + static_cast<size_t>(x) * kRowLanes, kRowLanes, lanes);
                    }
                }
                BoxRowPass(padded.data(), width, widths[p], passOutput.data());
            }
            for (int j = 0; j < rows; ++j) {
                int32_t* q = a.data() + static_cast<size_t>(y0 + j) * rowLength;
                for (int x = 0; x < width; ++x)
                    q[static_cast<size_t>(x) * samples + c] =
                        static_cast<int32_t>(passOutput[static_cast<size_t>(x) * kRowLanes + static_cast<size_t>(j)]);
            }
        }
        for (int j = 0; j < rows; ++j)
            Report(sink, from, mid, static_cast<double>(y0 + j + 1) / height);
    }

    // Columns: per pass, a running sum per column and sample, advanced row by row, each output row
    // written over its input row. The input rows the sums still have to drop (the last r + 1 of
    // them) are kept in a ring, so the pass needs no second plane. Column sums in double
    // precision: whole numbers below 2^53, so every step is exact.
    std::vector<double> sums(rowLength);
    std::vector<int32_t> ring;
    auto rowOf = [&](int y) { return a.data() + static_cast<size_t>(Clamp(y, 0, height - 1)) * rowLength; };
    const int passes = static_cast<int>(widths.size());
    for (int p = 0; p < passes; ++p) {
        abort.TestThrow();
        const int w = widths[p];
        const int r = (w - 1) / 2;
        const double wd = w, half = r;
        const int ringRows = std::min(r + 1, height);
        ring.resize(static_cast<size_t>(ringRows) * rowLength);
        auto kept = [&](int y) { return ring.data() + static_cast<size_t>(y % ringRows) * rowLength; };
        std::fill(sums.begin(), sums.end(), 0.0);
        for (int k = -r; k < r; ++k) {
            const int32_t* src = rowOf(k);
            for (size_t i = 0; i < rowLength; ++i)
                sums[i] += src[i];
        }
        for (int y = 0; y < height; ++y) {
            if (p == passes - 1)
                abort.TestThrow();
            int32_t* out = rowOf(y);
            std::copy(out, out + rowLength, kept(y));
            // Rows above y have been written over already, and row y is about to be: those come
            // from the ring. Rows below are still the pass's input.
            const int enteringRow = std::min(y + r, height - 1);
            const int32_t* entering = enteringRow > y ? rowOf(enteringRow) : kept(y);
            const int32_t* leaving = kept(std::max(y - r, 0));
            AdvanceColumnSums(sums.data(), entering, leaving, out, rowLength, wd, half);
            if (p == passes - 1)
                Report(sink, mid, to, static_cast<double>(y + 1) / height);
        }
    }

    for (int y = 0; y < height; ++y) {
        float* row = image.RowAddress(rect.top + y);
        const int32_t* q = a.data() + static_cast<size_t>(y) * rowLength;
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < samples; ++c)
                row[x * pixelStep + c] = FromFixed(q[static_cast<size_t>(x) * samples + c]);
    }
}

}  // namespace

std::vector<int> BoxWidths(double sigma)
{
    // Widths wl and wl + 2 (odd) around the ideal width of three equal boxes whose summed
    // variance (w² − 1) / 12 gives sigma²; m passes of wl, the rest of wl + 2.
    const int n = 3;
    const double ideal = std::sqrt(12.0 * sigma * sigma / n + 1.0);
    int wl = static_cast<int>(std::floor(ideal));
    if (wl % 2 == 0)
        --wl;
    wl = std::max(1, wl);
    const int wu = wl + 2;
    const double m = (12.0 * sigma * sigma - n * wl * wl - 4.0 * n * wl - 3.0 * n) / (-4.0 * wl - 4.0);
    const int smaller = std::clamp(static_cast<int>(std::lround(m)), 0, n);
    std::vector<int> widths;
    for (int i = 0; i < n; ++i)
        widths.push_back(i < smaller ? wl : wu);
    return widths;
}

int SupportRadius(double sigma)
{
    if (!(sigma >= 0.01))
        return 0;
    if (sigma < kBoxThreshold)
        return KernelRadius(sigma);
    int radius = 0;
    for (const int w : BoxWidths(sigma))
        radius += (w - 1) / 2;
    return radius;
}

void Blur(Image<float>& image, double sigma, const AbortTester* abortTester, ProgressUpdateSink* sink, double from,
          double to)
{
    const AbortTester& abort = AbortOrNever(abortTester);
    if (!(sigma >= 0.01) || image.IsEmpty())
        return;
    if (sigma < kBoxThreshold)
        KernelBlur(image, sigma, abort, sink, from, to);
    else
        BoxBlur(image, sigma, abort, sink, from, to);
}

}  // namespace SeamlessGaussianBlur
