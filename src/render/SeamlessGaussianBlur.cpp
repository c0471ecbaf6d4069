#include "render/SeamlessGaussianBlur.h"

#include "imaging/RowClones.h"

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

int KernelRadius(double sigma)
{
    // A radius beyond a million pixels (or a sigma that is not a number) is held there.
    const double radius = 3.0 * sigma;
    return std::max(1, static_cast<int>(std::lround(radius < 1.0e6 ? radius : 1.0e6)));
}

// The rows of one blur as they are read and handed on: every step tests for abort, and the
// progress runs over from..to by rows read plus rows handed on, so it only rises.
class RowFlow
{
public:
    RowFlow(int height, const RowReader& read, const RowWriter& write, const AbortTester& abort,
            ProgressUpdateSink* sink, double from, double to)
        : m_height(height), m_read(read), m_write(write), m_abort(abort), m_sink(sink), m_from(from), m_to(to)
    {
    }

    void Read(int y, float* row)
    {
        m_abort.TestThrow();
        m_read(y, row);
        Step();
    }

    void Write(int y, const float* row)
    {
        m_abort.TestThrow();
        m_write(y, row);
        Step();
    }

private:
    void Step()
    {
        ++m_steps;
        if (m_sink)
            m_sink->Update(m_from + (m_to - m_from) * (static_cast<double>(m_steps) / (2.0 * m_height)));
    }

    int m_height;
    const RowReader& m_read;
    const RowWriter& m_write;
    const AbortTester& m_abort;
    ProgressUpdateSink* m_sink;
    double m_from, m_to;
    int m_steps = 0;
};

// A vertical pass fed one row at a time, top to bottom: it keeps the last rows it needs in a
// ring (2r + 1 of them, at most the height) and hands on output row y as soon as input row
// min(y + r, height − 1) has come in. Rows above the top and below the bottom repeat the first
// and last row.
template <typename Sample>
class ColumnRing
{
public:
    ColumnRing(int radius, int height, size_t rowLength)
        : m_radius(radius),
          m_height(height),
          m_rowLength(rowLength),
          m_capacity(std::min(2 * radius + 1, height)),
          m_rows(static_cast<size_t>(m_capacity) * rowLength)
    {
    }

    // Takes the next input row; then calls emit(y) for each output row that can be made, in
    // order. Row(i) reads a kept input row (i clamped to the image).
    template <typename Emit>
    void Push(const Sample* row, Emit&& emit)
    {
        std::copy_n(row, m_rowLength, Slot(m_received));
        ++m_received;
        while (m_next < m_height && m_received - 1 >= std::min(m_next + m_radius, m_height - 1))
            emit(m_next++);
    }

    const Sample* Row(int i) const
    {
        return m_rows.data() + static_cast<size_t>(std::clamp(i, 0, m_height - 1) % m_capacity) * m_rowLength;
    }
    int Radius() const { return m_radius; }

private:
    Sample* Slot(int i) { return m_rows.data() + static_cast<size_t>(i % m_capacity) * m_rowLength; }

    int m_radius;
    int m_height;
    size_t m_rowLength;
    int m_capacity;
    std::vector<Sample> m_rows;
    int m_received = 0;
    int m_next = 0;
};

// ---- direct kernel -------------------------------------------------------------------------------

// One sample of a row: out[x · step] = Σ weights[k] · line[x + k], summed in k order; eight
// neighbouring x side by side in vector lanes, each lane summing in that same order.
LUMI_ROW_CLONES void KernelRowPass(const float* __restrict line, const float* __restrict weights, int taps, int width,
                                   float* __restrict out, int step)
{
    constexpr int kLanes = 8;
    int x = 0;
    for (; x + kLanes <= width; x += kLanes) {
        float a[kLanes] = {};
        for (int k = 0; k < taps; ++k) {
            const float w = weights[k];
            for (int j = 0; j < kLanes; ++j)
                a[j] += w * line[x + j + k];
        }
        for (int j = 0; j < kLanes; ++j)
            out[static_cast<size_t>(x + j) * step] = a[j];
    }
    for (; x < width; ++x) {
        float a = 0.0f;
        for (int k = 0; k < taps; ++k)
            a += weights[k] * line[x + k];
        out[static_cast<size_t>(x) * step] = a;
    }
}

// acc[i] += w · src[i]
LUMI_ROW_CLONES void AddWeighted(float* __restrict acc, const float* __restrict src, float w, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        acc[i] += w * src[i];
}

void KernelBlur(int width, int height, int samples, double sigma, RowFlow& flow)
{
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

    // Rows: each sample of a row summed along the row, in a fixed order. Columns: output row y
    // sums the row results y − radius .. y + radius in the same order.
    const size_t rowLength = static_cast<size_t>(width) * samples;
    std::vector<float> row(rowLength), rowResult(rowLength), acc(rowLength);
    std::vector<float> line(static_cast<size_t>(width + 2 * radius));
    ColumnRing<float> columns(radius, height, rowLength);
    for (int y = 0; y < height; ++y) {
        flow.Read(y, row.data());
        for (int c = 0; c < samples; ++c) {
            for (int i = 0; i < width + 2 * radius; ++i)
                line[i] = row[static_cast<size_t>(Clamp(i - radius, 0, width - 1)) * samples + c];
            KernelRowPass(line.data(), weights.data(), 2 * radius + 1, width, rowResult.data() + c, samples);
        }
        columns.Push(rowResult.data(), [&](int out) {
            std::fill(acc.begin(), acc.end(), 0.0f);
            for (int k = 0; k <= 2 * radius; ++k)
                AddWeighted(acc.data(), columns.Row(out + k - radius), weights[k], rowLength);
            flow.Write(out, acc.data());
        });
    }
}

// ---- box passes on fixed-point samples -----------------------------------------------------------

// One vertical box pass of width w as a ring: a running sum per column and sample, in double
// precision (whole numbers below 2^53, so every step is exact), started over rows −r .. r − 1 and
// advanced by one entering and one leaving row per output row.
class BoxColumnPass
{
public:
    BoxColumnPass(int w, int height, size_t rowLength)
        : m_ring((w - 1) / 2, height, rowLength), m_sums(rowLength), m_out(rowLength), m_width(w),
          m_half((w - 1) / 2)
    {
    }

    template <typename Emit>
    void Push(const int32_t* row, Emit&& emit)
    {
        m_ring.Push(row, [&](int y) {
            const int r = m_ring.Radius();
            if (y == 0) {
                std::fill(m_sums.begin(), m_sums.end(), 0.0);
                for (int k = -r; k < r; ++k) {
                    const int32_t* src = m_ring.Row(k);
                    for (size_t i = 0; i < m_sums.size(); ++i)
                        m_sums[i] += src[i];
                }
            }
            AdvanceColumnSums(m_sums.data(), m_ring.Row(y + r), m_ring.Row(y - r), m_out.data(), m_sums.size(),
                              m_width, m_half);
            emit(m_out.data());
        });
    }

private:
    ColumnRing<int32_t> m_ring;
    std::vector<double> m_sums;
    std::vector<int32_t> m_out;
    double m_width, m_half;
};

void BoxBlur(int width, int height, int samples, double sigma, RowFlow& flow)
{
    const std::vector<int> widths = BoxWidths(sigma);
    const size_t rowLength = static_cast<size_t>(width) * samples;

    std::vector<BoxColumnPass> columnPasses;
    for (const int w : widths)
        columnPasses.emplace_back(w, height, rowLength);
    std::vector<float> result(rowLength);
    int written = 0;
    // A row through the column passes from pass p on; the last one's rows are handed on.
    auto intoColumns = [&](auto& self, size_t p, const int32_t* row) -> void {
        if (p == columnPasses.size()) {
            for (size_t i = 0; i < rowLength; ++i)
                result[i] = FromFixed(row[i]);
            flow.Write(written++, result.data());
            return;
        }
        columnPasses[p].Push(row, [&](const int32_t* out) { self(self, p + 1, out); });
    };

    // Rows: every pass runs along each row and sample with an exact running sum, kRowLanes rows
    // side by side (see BoxRowPass). Each pass's output is padded with its edge samples for the
    // next; the last one's rows go on into the column passes.
    const int maxRadius = (*std::max_element(widths.begin(), widths.end()) - 1) / 2;
    const size_t paddedLength = static_cast<size_t>(width + 2 * maxRadius) * kRowLanes;
    std::vector<double> padded(paddedLength), passOutput(static_cast<size_t>(width) * kRowLanes);
    std::vector<float> row(rowLength);
    std::vector<int32_t> fixedRows(rowLength * kRowLanes);
    for (int y0 = 0; y0 < height; y0 += kRowLanes) {
        const int count = std::min(kRowLanes, height - y0);
        for (int j = 0; j < count; ++j) {
            flow.Read(y0 + j, row.data());
            int32_t* q = fixedRows.data() + static_cast<size_t>(j) * rowLength;
            for (size_t i = 0; i < rowLength; ++i)
                q[i] = ToFixed(row[i]);
        }
        for (int c = 0; c < samples; ++c) {
            for (size_t p = 0; p < widths.size(); ++p) {
                const int r = (widths[p] - 1) / 2;
                for (int i = 0; i < width + 2 * r; ++i) {
                    const int x = Clamp(i - r, 0, width - 1);
                    double* lanes = padded.data() + static_cast<size_t>(i) * kRowLanes;
                    if (p == 0) {
                        for (int j = 0; j < kRowLanes; ++j)
                            lanes[j] = j < count ? fixedRows[static_cast<size_t>(j) * rowLength +
                                                             static_cast<size_t>(x) * samples + c]
                                                 : 0.0;
                    } else {
                        std::copy_n(passOutput.data() + static_cast<size_t>(x) * kRowLanes, kRowLanes, lanes);
                    }
                }
                BoxRowPass(padded.data(), width, widths[p], passOutput.data());
            }
            for (int j = 0; j < count; ++j) {
                int32_t* q = fixedRows.data() + static_cast<size_t>(j) * rowLength;
                for (int x = 0; x < width; ++x)
                    q[static_cast<size_t>(x) * samples + c] =
                        static_cast<int32_t>(passOutput[static_cast<size_t>(x) * kRowLanes + static_cast<size_t>(j)]);
            }
        }
        for (int j = 0; j < count; ++j)
            intoColumns(intoColumns, 0, fixedRows.data() + static_cast<size_t>(j) * rowLength);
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

void BlurRows(int width, int height, int samples, double sigma, const RowReader& read, const RowWriter& write,
              const AbortTester* abortTester, ProgressUpdateSink* sink, double from, double to)
{
    if (width <= 0 || height <= 0 || samples <= 0)
        return;
    RowFlow flow(height, read, write, AbortOrNever(abortTester), sink, from, to);
    if (!(sigma >= 0.01)) {
        std::vector<float> row(static_cast<size_t>(width) * samples);
        for (int y = 0; y < height; ++y) {
            flow.Read(y, row.data());
            flow.Write(y, row.data());
        }
    } else if (sigma < kBoxThreshold) {
        KernelBlur(width, height, samples, sigma, flow);
    } else {
        BoxBlur(width, height, samples, sigma, flow);
    }
}

void ReadImageRow(const Image<float>& image, int y, float* row)
{
    const IntRect& rect = image.Rect();
    const int samples = image.SamplesPerPixel();
    const int pixelStep = image.PixelStep();
    const int width = rect.Width();
    const float* p = image.RowAddress(rect.top + y);
    if (pixelStep == samples) {
        std::copy_n(p, static_cast<size_t>(width) * samples, row);
        return;
    }
    for (int x = 0; x < width; ++x, p += pixelStep, row += samples)
        for (int c = 0; c < samples; ++c)
            row[c] = p[c];
}

void WriteImageRow(Image<float>& image, int y, const float* row)
{
    const IntRect& rect = image.Rect();
    const int samples = image.SamplesPerPixel();
    const int pixelStep = image.PixelStep();
    const int width = rect.Width();
    float* p = image.RowAddress(rect.top + y);
    if (pixelStep == samples) {
        std::copy_n(row, static_cast<size_t>(width) * samples, p);
        return;
    }
    for (int x = 0; x < width; ++x, p += pixelStep, row += samples)
        for (int c = 0; c < samples; ++c)
            p[c] = row[c];
}

void Blur(Image<float>& image, double sigma, const AbortTester* abortTester, ProgressUpdateSink* sink, double from,
          double to)
{
    if (!(sigma >= 0.01) || image.IsEmpty())
        return;
    // In place: a row is written only after it has been read (BlurRows).
    BlurRows(
        image.Rect().Width(), image.Rect().Height(), image.SamplesPerPixel(), sigma,
        [&](int y, float* row) { ReadImageRow(image, y, row); },
        [&](int y, const float* row) { WriteImageRow(image, y, row); }, abortTester, sink, from, to);
}

}  // namespace SeamlessGaussianBlur
