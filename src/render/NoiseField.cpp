#include "render/NoiseField.h"

#include "imaging/NumericUtils.h"
#include "imaging/PseudoRandomSequence.h"
#include "imaging/UnitInterval.h"
#include "imaging/RowClones.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// floor() to int for lattice coordinates. Identical to truncation for the non-negative
// coordinates the engine uses, and keeps the fade continuous should a coordinate be negative.
inline int FloorToInt(float v)
{
    const int i = static_cast<int>(v);
    return (v < static_cast<float>(i)) ? i - 1 : i;
}

inline float CubicFade(float t)
{
    return SmoothStep01(t);
}

inline float QuinticFade(float t)
{
    return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}

}  // namespace

// ---- NewField ----------------------------------------------------------------------------------

NewField::NewField(int seed, bool tile, const Vector2<int>& tilingPeriod) : m_tile(tile), m_tilingPeriod(tilingPeriod)
{
    PseudoRandomSequence random(seed);
    for (int i = 0; i < kTableSize; ++i) {
        m_permutation[i] = i;
        m_gradientIndex[i] = i % kGradientCount;
    }
    // One draw serves both tables, so gradient index[i] stays permutation[i] mod 256.
    for (int i = 0; i < kTableSize; ++i) {
        const int r = random.Random(kTableSize);
        std::swap(m_permutation[i], m_permutation[r]);
        std::swap(m_gradientIndex[i], m_gradientIndex[r]);
    }
}

NewField::~NewField() = default;

// ---- NoiseField<float> -------------------------------------------------------------------------

namespace {

// The first index after i whose lattice x lies in another cell than ix = FloorToInt(lx[i]), or
// count. The lattice x of a row is monotonic (consecutive integers times one factor), so the
// pixels of a cell are one run: found by doubling steps, then halving.
int RunEnd(const float* lx, int i, int count, int ix)
{
    int inside = i; // FloorToInt(lx[inside]) == ix
    int step = 1;
    while (inside + step < count && FloorToInt(lx[inside + step]) == ix) {
        inside += step;
        step *= 2;
    }
    // The run ends after inside and at or before min(inside + step, count).
    int outside = std::min(inside + step, count);
    while (outside - inside > 1) {
        const int middle = inside + (outside - inside) / 2;
        if (FloorToInt(lx[middle]) == ix)
            inside = middle;
        else
            outside = middle;
    }
    return outside;
}

// The corner terms of one lattice cell of a NoiseField row (see SampleRow).
struct CellRun
{
    const float* half;  // 4
    const float* slope; // 4
    const float* rise;  // 4
    float left, right, sy, amplitude;
};

template <bool Quintic>
[[gnu::always_inline]] inline void BlendCellLoop(const CellRun& c, const float* __restrict x, float* __restrict o,
                                                 int begin, int end)
{
    const float half[4] = {c.half[0], c.half[1], c.half[2], c.half[3]};
    const float slope[4] = {c.slope[0], c.slope[1], c.slope[2], c.slope[3]};
    const float rise[4] = {c.rise[0], c.rise[1], c.rise[2], c.rise[3]};
    const float left = c.left, right = c.right, sy = c.sy, amplitude = c.amplitude;
    for (int p = begin; p < end; ++p) {
        const float px = x[p];
        const float fx = px - left;
        const float fx1 = px - right;
        const float sx = Quintic ? QuinticFade(fx) : CubicFade(fx);
        const float v = (1.0f - sx) * (1.0f - sy) * (half[0] + slope[0] * fx + rise[0]) +
                        sx * (1.0f - sy) * (half[1] + slope[1] * fx1 + rise[1]) +
                        (1.0f - sx) * sy * (half[2] + slope[2] * fx + rise[2]) +
                        sx * sy * (half[3] + slope[3] * fx1 + rise[3]);
        o[p] = v < -amplitude ? -amplitude : std::min(amplitude, v);
    }
}

// out[p] for p in [begin, end): the blend of the cell's corners at lattice x[p], clamped.
LUMI_ROW_CLONES void BlendCellRun(const CellRun& c, bool quintic, const float* __restrict x, float* __restrict o,
                                  int begin, int end)
{
    if (quintic)
        BlendCellLoop<true>(c, x, o, begin, end);
    else
        BlendCellLoop<false>(c, x, o, begin, end);
}

}  // namespace

NoiseField<float>::NoiseField(const Vector2<float>& cellSize, float amplitude, int seed, float divisor, bool tile,
                              const Vector2<int>& tilingPeriod, bool quintic)
    : NewField(seed, tile, tilingPeriod), m_gradientValues(new float[kGradientValueCount])
{
    Init(cellSize, amplitude, seed, divisor, tile, tilingPeriod, quintic);
}

NoiseField<float>::~NoiseField()
{
    delete[] m_gradientValues;
}

void NoiseField<float>::Init(const Vector2<float>& cellSize, float amplitude, int seed, float divisor, bool tile,
                             const Vector2<int>& tilingPeriod, bool quintic)
{
    (void)tile;
    (void)tilingPeriod;
    // A fresh sequence: the gradient values do not continue the draws of the tables.
    PseudoRandomSequence random(seed);
    m_amplitude = amplitude;
    m_quintic = quintic;

    // A ramp from −1.2 A to +1.2 A; the ramp position is computed in double precision.
    const double twoA = static_cast<double>(amplitude + amplitude);
    for (int i = 0; i < kGradientValueCount; ++i)
        m_gradientValues[i] =
            (static_cast<float>(twoA * (static_cast<double>(i) / 257.0)) - amplitude) * 1.2f;
    for (int i = 0; i < kGradientValueCount; ++i) {
        const int r = random.Random(kGradientValueCount);
        std::swap(m_gradientValues[i], m_gradientValues[r]);
    }

    Vector2<float> c = cellSize;
    if (m_tile) {
        // A whole number of cells per period; the cell grows or shrinks to fit it exactly.
        m_cellsPerPeriod.x =
            std::max(1, static_cast<int>(std::floor(static_cast<float>(m_tilingPeriod.x) / c.x + 0.5f)));
        m_cellsPerPeriod.y =
            std::max(1, static_cast<int>(std::floor(static_cast<float>(m_tilingPeriod.y) / c.y + 0.5f)));
        c.x = static_cast<float>(m_tilingPeriod.x) / static_cast<float>(m_cellsPerPeriod.x);
        c.y = static_cast<float>(m_tilingPeriod.y) / static_cast<float>(m_cellsPerPeriod.y);
    }
    m_cellSize = Vector2<float>(c.x / divisor, c.y / divisor);
    m_reciprocalCellSize = Vector2<float>(1.0f / m_cellSize.x, 1.0f / m_cellSize.y);
}

float NoiseField<float>::UnitSample(const Vector2<float>& p, const Vector2<int>& cellsPerPeriod) const
{
    const int ix = FloorToInt(p.x);
    const int iy = FloorToInt(p.y);
    const float fx = p.x - static_cast<float>(ix);
    const float fy = p.y - static_cast<float>(iy);
    const float fx1 = p.x - static_cast<float>(ix + 1);
    const float fy1 = p.y - static_cast<float>(iy + 1);
    const float sx = m_quintic ? QuinticFade(fx) : CubicFade(fx);
    const float sy = m_quintic ? QuinticFade(fy) : CubicFade(fy);

    int x0 = ix, x1 = ix + 1, y0 = iy, y1 = iy + 1;
    if (m_tile) {
        x0 = Positive_iMod(ix, cellsPerPeriod.x);
        x1 = Positive_iMod(ix + 1, cellsPerPeriod.x);
        y0 = Positive_iMod(iy, cellsPerPeriod.y);
        y1 = Positive_iMod(iy + 1, cellsPerPeriod.y);
    }

    const float* g = m_gradientValues;
    auto corner = [&](int a, int b, float dx, float dy) {
        const int h = Hash(a, b);
        return 0.5f * g[h] + g[h + 1] * dx + g[h + 2] * dy;
    };
    return (1.0f - sx) * (1.0f - sy) * corner(x0, y0, fx, fy) + sx * (1.0f - sy) * corner(x1, y0, fx1, fy) +
           (1.0f - sx) * sy * corner(x0, y1, fx, fy1) + sx * sy * corner(x1, y1, fx1, fy1);
}

float NoiseField<float>::SampleUnbounded(const Vector2<float>& p) const
{
    return UnitSample(Vector2<float>(p.x * m_reciprocalCellSize.x, p.y * m_reciprocalCellSize.y), m_cellsPerPeriod);
}

float NoiseField<float>::Sample(const Vector2<float>& p) const
{
    const float v = SampleUnbounded(p);
    if (v < -m_amplitude)
        return -m_amplitude;
    return std::min(m_amplitude, v);
}

float NoiseField<float>::Sample(const Vector2<int>& p) const
{
    return Sample(Vector2<float>(static_cast<float>(p.x), static_cast<float>(p.y)));
}

float NoiseField<float>::SampleUnbounded(const Vector2<int>& p) const
{
    return SampleUnbounded(Vector2<float>(static_cast<float>(p.x), static_cast<float>(p.y)));
}

void NoiseField<float>::SampleRow(const Vector2<int>& start, int count, float* out) const
{
    // The arithmetic of UnitSample, term by term: per row the y terms, per cell the corner
    // terms 0.5 g[h], g[h + 1] and g[h + 2] dy, per pixel the x terms and the blend. The lattice
    // x of every pixel comes first; then each run of pixels in one cell is blended in a plain
    // loop (which the compiler vectorises).
    if (count <= 0)
        return;
    const float py = static_cast<float>(start.y) * m_reciprocalCellSize.y;
    const int iy = FloorToInt(py);
    const float fy = py - static_cast<float>(iy);
    const float fy1 = py - static_cast<float>(iy + 1);
    const float sy = m_quintic ? QuinticFade(fy) : CubicFade(fy);
    const int y0 = m_tile ? Positive_iMod(iy, m_cellsPerPeriod.y) : iy;
    const int y1 = m_tile ? Positive_iMod(iy + 1, m_cellsPerPeriod.y) : iy + 1;
    const float* g = m_gradientValues;

    thread_local std::vector<float> latticeX;
    if (latticeX.size() < static_cast<size_t>(count))
        latticeX.resize(static_cast<size_t>(count));
    float* const lx = latticeX.data();
    const float rx = m_reciprocalCellSize.x;
    for (int i = 0; i < count; ++i)
        lx[i] = static_cast<float>(start.x + i) * rx;

    const float amplitude = m_amplitude;
    int i = 0;
    while (i < count) {
        const int ix = FloorToInt(lx[i]);
        const int end = RunEnd(lx, i, count, ix);
        const int x0 = m_tile ? Positive_iMod(ix, m_cellsPerPeriod.x) : ix;
        const int x1 = m_tile ? Positive_iMod(ix + 1, m_cellsPerPeriod.x) : ix + 1;
        const int h[4] = {Hash(x0, y0), Hash(x1, y0), Hash(x0, y1), Hash(x1, y1)};
        const float dy[4] = {fy, fy, fy1, fy1};
        float half[4], slope[4], rise[4];
        for (int n = 0; n < 4; ++n) {
            half[n] = 0.5f * g[h[n]];
            slope[n] = g[h[n] + 1];
            rise[n] = g[h[n] + 2] * dy[n];
        }
        const CellRun run{half, slope, rise, static_cast<float>(ix), static_cast<float>(ix + 1), sy, amplitude};
        BlendCellRun(run, m_quintic, lx, out, i, end);
        i = end;
    }
}

// ---- GrainField --------------------------------------------------------------------------------

namespace {
uint64_t NextGrainFieldStamp()
{
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

GrainField::GrainField(int seed) : m_stamp(NextGrainFieldStamp())
{
    PseudoRandomSequence random(seed);
    for (int i = 0; i < kTableSize; ++i) {
        m_permutation[i] = i;
        m_gradientIndex[i] = i % 512;
    }
    for (int i = 0; i < kTableSize; ++i) {
        const int r = random.Random(kTableSize);
        std::swap(m_permutation[i], m_permutation[r]);
        std::swap(m_gradientIndex[i], m_gradientIndex[r]);
    }
    m_octaveOffsets[0] = Vector2<float>(0.0f, 0.0f);
    m_octaveOffsets[1] = Vector2<float>(23.1f, 32.3f);
    m_octaveOffsets[2] = Vector2<float>(57.5f, 69.2f);
    m_octaveOffsets[3] = Vector2<float>(117.4f, 138.6f);
    m_octaveOffsets[4] = Vector2<float>(202.2f, 277.7f);
}

void GrainField::Init(const Vector2<float>& cellSize, float amplitude, int seed, float persistence, float divisor,
                      int octaves)
{
    m_stamp = NextGrainFieldStamp();
    PseudoRandomSequence random(seed);
    m_amplitude = amplitude;

    // Unit vectors of random angles, scaled: the slopes by A, the constant term by A / 2.
    auto angle = [&random]() {
        return static_cast<float>(static_cast<double>(static_cast<float>(random.Random_Double(1.0))) * 6.283185308);
    };
    for (int k = 0; k < kGradientEntryCount / 2; ++k) {
        const float t1 = angle();
        const float t2 = angle();
        const float t3 = angle();
        m_gradients[2 * k].xSlope = std::cos(t1) * amplitude;
        m_gradients[2 * k + 1].xSlope = std::sin(t1) * amplitude;
        m_gradients[2 * k].ySlope = std::cos(t2) * amplitude;
        m_gradients[2 * k + 1].ySlope = std::sin(t2) * amplitude;
        m_gradients[2 * k].constant = std::cos(t3) * 0.5f * amplitude;
        m_gradients[2 * k + 1].constant = std::sin(t3) * 0.5f * amplitude;
    }
    // Each array is shuffled value by value, which separates the cosine/sine pairs.
    for (int j = 0; j < kGradientEntryCount; ++j) {
        std::swap(m_gradients[j].xSlope, m_gradients[random.Random(kGradientEntryCount - 1)].xSlope);
        std::swap(m_gradients[j].ySlope, m_gradients[random.Random(kGradientEntryCount - 1)].ySlope);
        std::swap(m_gradients[j].constant, m_gradients[random.Random(kGradientEntryCount - 1)].constant);
    }

    for (int j = 0; j < kGradientEntryCount; ++j)
        m_laneYSlope[j] = m_gradients[j].ySlope;
    for (int h = 0; h < kLaneRows; ++h)
        for (int c = 0; c < 4; ++c) {
            m_laneSlopeConstant[h][c] = m_gradients[h + c].xSlope;
            m_laneSlopeConstant[h][4 + c] = m_gradients[h + c].constant;
        }

    m_cellSize = Vector2<float>(cellSize.x / divisor, cellSize.y / divisor);
    m_reciprocalCellSize = Vector2<float>(1.0f / m_cellSize.x, 1.0f / m_cellSize.y);
    m_persistence = persistence;

    const float p = persistence;
    float w[kMaxOctaves] = {1.0f, p, p * p, p * p * p, p * p * p * p};
    const float sum = (((p + 1.0f) + w[2]) + w[3]) + w[4];
    int automatic = 0;
    for (int k = 0; k < kMaxOctaves; ++k) {
        w[k] = w[k] / sum;
        if (w[k] < 0.03f)
            break;
        automatic = k + 1;
    }
    m_octaveCount = octaves > 0 ? std::min(octaves, kMaxOctaves) : automatic;
    if (m_octaveCount >= 1) {
        float kept = 0.0f;
        for (int k = 0; k < m_octaveCount; ++k)
            kept += w[k];
        for (int k = 0; k < m_octaveCount; ++k)
            w[k] = w[k] / kept * 1.33f;
    }
    for (int k = 0; k < kMaxOctaves; ++k)
        m_octaveWeights[k] = w[k];
}

float GrainField::OctaveValue(float x, float y, int channel) const
{
    const int ix = FloorToInt(x);
    const int iy = FloorToInt(y);
    const float fx = x - static_cast<float>(ix);
    const float fy = y - static_cast<float>(iy);
    const float fx1 = x - static_cast<float>(ix + 1);
    const float fy1 = y - static_cast<float>(iy + 1);
    const float sx = CubicFade(fx);
    const float sy = CubicFade(fy);
    auto corner = [&](int a, int b, float dx, float dy) {
        const Gradient& g = m_gradients[Hash(a, b) + channel];
        return g.xSlope * dx + g.constant + g.ySlope * dy;
    };
    return (1.0f - sx) * (1.0f - sy) * corner(ix, iy, fx, fy) + sx * (1.0f - sy) * corner(ix + 1, iy, fx1, fy) +
           (1.0f - sx) * sy * corner(ix, iy + 1, fx, fy1) + sx * sy * corner(ix + 1, iy + 1, fx1, fy1);
}

float GrainField::UnitSample(const Vector2<float>& lattice) const
{
    return OctaveValue(lattice.x, lattice.y, 0);
}

void GrainField::UnitSample3(const Vector2<float>& lattice, float* out) const
{
    for (int c = 0; c < 3; ++c)
        out[c] = OctaveValue(lattice.x, lattice.y, c);
}

namespace {

// One octave of a grain row where the lattice cells are narrower than a few pixels, so that
// nearly every pixel has corners of its own: every pixel does the whole evaluation, without
// branches, in a loop the compiler vectorises (with gathers where the processor has them). The
// operations and their order are those of OctaveValue.
struct FineOctaveRow
{
    const int* permutation;   // kTableSize entries
    const int* gradientIndex; // kTableSize entries
    const float* gradients;   // x-slope, constant, y-slope per entry
    int mask;
    int iy;
    float fy, fy1, sy, oneMinusSy, weight;
    float offsetX, reciprocalCellX, scale;
    int startX;
};

// The terms of a fine octave that depend only on the pixel's column.
struct ColumnTerms
{
    float fx, fx1, sx;
    int p0, p1;
};

[[gnu::always_inline]] inline ColumnTerms ColumnAt(const FineOctaveRow& o, int i, const int* __restrict perm)
{
    const float x = o.offsetX + (static_cast<float>(o.startX + i) * o.reciprocalCellX) * o.scale;
    const int truncated = static_cast<int>(x);
    const int ix = truncated - (x < static_cast<float>(truncated) ? 1 : 0);
    const float fx = x - static_cast<float>(ix);
    return {fx, x - static_cast<float>(ix + 1), fx * fx * (3.0f - 2.0f * fx), perm[ix & o.mask],
            perm[(ix + 1) & o.mask]};
}

// Blends the four corners of pixel i's cell into its Channels samples. oneMinusSx is 1 - sx,
// passed in so that callers holding it already do not compute it again (same bits either way).
template <int Channels>
[[gnu::always_inline]] inline void AddCorners(const FineOctaveRow& o, int i, float fx, float fx1, float sx,
                                              float oneMinusSx, int p0, int p1, const int* __restrict index,
                                              const float* __restrict grad, float* __restrict out0,
                                              float* __restrict out1, float* __restrict out2)
{
    const int row0 = o.iy & o.mask;
    const int row1 = (o.iy + 1) & o.mask;
    const float fy = o.fy, fy1 = o.fy1, sy = o.sy, oneMinusSy = o.oneMinusSy, weight = o.weight;
    const float w00 = oneMinusSx * oneMinusSy;
    const float w10 = sx * oneMinusSy;
    const float w01 = oneMinusSx * sy;
    const float w11 = sx * sy;
    const int h00 = 3 * index[p0 ^ row0];
    const int h10 = 3 * index[p1 ^ row0];
    const int h01 = 3 * index[p0 ^ row1];
    const int h11 = 3 * index[p1 ^ row1];
    const auto value = [&](int c) {
        const int e = 3 * c;
        const float v00 = grad[h00 + e] * fx + grad[h00 + e + 1] + grad[h00 + e + 2] * fy;
        const float v10 = grad[h10 + e] * fx1 + grad[h10 + e + 1] + grad[h10 + e + 2] * fy;
        const float v01 = grad[h01 + e] * fx + grad[h01 + e + 1] + grad[h01 + e + 2] * fy1;
        const float v11 = grad[h11 + e] * fx1 + grad[h11 + e + 1] + grad[h11 + e + 2] * fy1;
        return weight * (w00 * v00 + w10 * v10 + w01 * v01 + w11 * v11);
    };
    out0[i] += value(0);
    if constexpr (Channels > 1) {
        out1[i] += value(1);
        out2[i] += value(2);
    }
}

LUMI_ROW_CLONES void AddFineOctave1(const FineOctaveRow& o, int length, const int* __restrict perm,
                                    const int* __restrict index, const float* __restrict grad,
                                    float* __restrict out0)
{
    for (int i = 0; i < length; ++i) {
        const ColumnTerms t = ColumnAt(o, i, perm);
        AddCorners<1>(o, i, t.fx, t.fx1, t.sx, 1.0f - t.sx, t.p0, t.p1, index, grad, out0, nullptr, nullptr);
    }
}

// ColumnAt for a whole row: the same for every row of a tile, so computed once for its first row.
struct FineColumns
{
    std::vector<float> fx, fx1, sx, oneMinusSx;
    std::vector<int> p0, p1;
    // fx, fx1, oneMinusSx and sx of pixel i side by side at 4 i: the terms of two neighbouring
    // pixels are one vector of eight.
    std::vector<float> packed;

    void Fill(const FineOctaveRow& o, int length, const int* perm)
    {
        fx.resize(size_t(length));
        fx1.resize(size_t(length));
        sx.resize(size_t(length));
        oneMinusSx.resize(size_t(length));
        p0.resize(size_t(length));
        p1.resize(size_t(length));
        packed.resize(4 * size_t(length));
        for (int i = 0; i < length; ++i) {
            const ColumnTerms t = ColumnAt(o, i, perm);
            fx[size_t(i)] = t.fx;
            fx1[size_t(i)] = t.fx1;
            sx[size_t(i)] = t.sx;
            oneMinusSx[size_t(i)] = 1.0f - t.sx;
            p0[size_t(i)] = t.p0;
            p1[size_t(i)] = t.p1;
            float* const terms = &packed[4 * size_t(i)];
            terms[0] = t.fx;
            terms[1] = t.fx1;
            terms[2] = 1.0f - t.sx;
            terms[3] = t.sx;
        }
    }
};

// Three channels with the column terms taken from FineColumns: the same operations on the same
// values as AddFineOctave1's, so the same bits.
LUMI_ROW_CLONES void AddFineOctave3Columns(const FineOctaveRow& o, int length, const float* __restrict colFx,
                                           const float* __restrict colFx1, const float* __restrict colSx,
                                           const float* __restrict colOneMinusSx, const int* __restrict colP0,
                                           const int* __restrict colP1, const int* __restrict index,
                                           const float* __restrict grad, float* __restrict out0,
                                           float* __restrict out1, float* __restrict out2)
{
    for (int i = 0; i < length; ++i)
        AddCorners<3>(o, i, colFx[i], colFx1[i], colSx[i], colOneMinusSx[i], colP0[i], colP1[i], index, grad,
                      out0, out1, out2);
}

#if defined(__x86_64__) && defined(__GNUC__)
// AddFineOctave3Columns with the three channels side by side in the lanes of a vector instead of
// eight pixels side by side: the terms of one corner for channels 0, 1 and 2 are the entries h,
// h + 1 and h + 2 of each gradient array, so loads of four from the channel-wise copies (lane 3 is
// carried along unused) replace three table look-ups per array, where the pixel-wise loop gathers
// every value one by one. Two pixels share a 256-bit vector, one corner at a time (lanes 0-3 pixel
// i, 4-7 pixel i + 1), their column terms come from one load of the packed column terms; an odd
// last pixel has its left and right corners side by side instead. Each lane does the scalar operations of AddCorners in the scalar order, so
// the results are the same bits. The per-pixel results are added to acc, four floats a pixel
// (channels 0, 1, 2 and one unused), which the caller keeps across the octaves.
struct LaneTables
{
    const float (*slopeConstant)[8]; // per entry h: x-slopes of h .. h + 3, then their constants
    const float* ySlope;
};

// Entries e .. e + 3 of table in lanes 0-3 and entries f .. f + 3 in lanes 4-7.
[[gnu::target("avx"), gnu::always_inline]] inline __m256 LoadPair(const float* table, unsigned e, unsigned f)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(table + e)), _mm_loadu_ps(table + f), 1);
}

// a in lanes 0-3, b in lanes 4-7.
[[gnu::target("avx"), gnu::always_inline]] inline __m256 Halves(float a, float b)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(a)), _mm_set1_ps(b), 1);
}

// One corner's terms x-slope · dx + constant + y-slope · dy, in that order, for the entries e
// (lanes 0-3) and f (lanes 4-7): one aligned load of slopes and constants per entry, exchanged
// between the halves.
[[gnu::target("avx"), gnu::always_inline]] inline __m256 CornerTerms(const LaneTables& t, unsigned e, unsigned f,
                                                                    __m256 dx, __m256 dy)
{
    const __m256 fromE = _mm256_load_ps(t.slopeConstant[e]);
    const __m256 fromF = _mm256_load_ps(t.slopeConstant[f]);
    const __m256 xSlopes = _mm256_permute2f128_ps(fromE, fromF, 0x20);
    const __m256 constants = _mm256_permute2f128_ps(fromE, fromF, 0x31);
    return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(xSlopes, dx), constants),
                         _mm256_mul_ps(LoadPair(t.ySlope, e, f), dy));
}

// colTerms: FineColumns::packed.
[[gnu::target("avx")]] void AddFineOctave3Lanes(const FineOctaveRow& o, int length, const float* __restrict colTerms,
                                                const int* __restrict colP0, const int* __restrict colP1,
                                                const int* __restrict index, const LaneTables& t,
                                                float* __restrict acc)
{
    const int row0 = o.iy & o.mask;
    const int row1 = (o.iy + 1) & o.mask;
    const __m256 fy = _mm256_set1_ps(o.fy);
    const __m256 fy1 = _mm256_set1_ps(o.fy1);
    const __m256 oneMinusSy = _mm256_set1_ps(o.oneMinusSy);
    const __m256 sy = _mm256_set1_ps(o.sy);
    const __m128 weight = _mm_set1_ps(o.weight);
    // Table positions as unsigned values: no sign extension on the way to an address.
    const auto* const p0 = reinterpret_cast<const unsigned*>(colP0);
    const auto* const p1 = reinterpret_cast<const unsigned*>(colP1);
    const auto* const entry = reinterpret_cast<const unsigned*>(index);
    const unsigned r0 = static_cast<unsigned>(row0);
    const unsigned r1 = static_cast<unsigned>(row1);
    int i = 0;
    // Two pixels at a time, one corner a vector: lanes 0-3 pixel i, 4-7 pixel i + 1.
    const __m256 weight8 = _mm256_set1_ps(o.weight);
    for (; i + 1 < length; i += 2) {
        const unsigned a00 = entry[p0[i] ^ r0], b00 = entry[p0[i + 1] ^ r0];
        const unsigned a10 = entry[p1[i] ^ r0], b10 = entry[p1[i + 1] ^ r0];
        const unsigned a01 = entry[p0[i] ^ r1], b01 = entry[p0[i + 1] ^ r1];
        const unsigned a11 = entry[p1[i] ^ r1], b11 = entry[p1[i + 1] ^ r1];
        // fx, fx1, 1 - sx, sx of pixel i in lanes 0-3 and of pixel i + 1 in lanes 4-7.
        const __m256 terms = _mm256_loadu_ps(colTerms + 4 * i);
        const __m256 fxs = _mm256_shuffle_ps(terms, terms, _MM_SHUFFLE(0, 0, 0, 0));
        const __m256 fx1s = _mm256_shuffle_ps(terms, terms, _MM_SHUFFLE(1, 1, 1, 1));
        const __m256 oneMinusSxs = _mm256_shuffle_ps(terms, terms, _MM_SHUFFLE(2, 2, 2, 2));
        const __m256 sxs = _mm256_shuffle_ps(terms, terms, _MM_SHUFFLE(3, 3, 3, 3));
        const __m256 v00 = CornerTerms(t, a00, b00, fxs, fy);
        const __m256 v10 = CornerTerms(t, a10, b10, fx1s, fy);
        const __m256 v01 = CornerTerms(t, a01, b01, fxs, fy1);
        const __m256 v11 = CornerTerms(t, a11, b11, fx1s, fy1);
        const __m256 w00 = _mm256_mul_ps(oneMinusSxs, oneMinusSy);
        const __m256 w10 = _mm256_mul_ps(sxs, oneMinusSy);
        const __m256 w01 = _mm256_mul_ps(oneMinusSxs, sy);
        const __m256 w11 = _mm256_mul_ps(sxs, sy);
        const __m256 sum = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(w00, v00), _mm256_mul_ps(w10, v10)),
                                                       _mm256_mul_ps(w01, v01)),
                                         _mm256_mul_ps(w11, v11));
        float* const a = acc + 4 * i;
        _mm256_storeu_ps(a, _mm256_add_ps(_mm256_loadu_ps(a), _mm256_mul_ps(weight8, sum)));
    }
    // The last pixel of an odd length: lanes 0-3 the left column's corners, 4-7 the right one's.
    for (; i < length; ++i) {
        const unsigned h00 = entry[p0[i] ^ r0];
        const unsigned h10 = entry[p1[i] ^ r0];
        const unsigned h01 = entry[p0[i] ^ r1];
        const unsigned h11 = entry[p1[i] ^ r1];
        const float* const c = colTerms + 4 * i;
        const __m256 dx = Halves(c[0], c[1]);
        const __m256 s = Halves(c[2], c[3]);
        const __m256 w0 = _mm256_mul_ps(s, oneMinusSy); // w00 | w10
        const __m256 w1 = _mm256_mul_ps(s, sy);         // w01 | w11
        const __m256 v0 = CornerTerms(t, h00, h10, dx, fy);  // v00 | v10
        const __m256 v1 = CornerTerms(t, h01, h11, dx, fy1); // v01 | v11
        const __m256 p0v = _mm256_mul_ps(w0, v0);
        const __m256 p1v = _mm256_mul_ps(w1, v1);
        const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm256_castps256_ps128(p0v), _mm256_extractf128_ps(p0v, 1)),
                                                 _mm256_castps256_ps128(p1v)),
                                      _mm256_extractf128_ps(p1v, 1));
        float* const a = acc + 4 * i;
        _mm_storeu_ps(a, _mm_add_ps(_mm_loadu_ps(a), _mm_mul_ps(weight, sum)));
    }
}

// One channel: the four corners of a pixel side by side in the lanes of a vector, two pixels a
// vector (lanes 0-3 pixel i, 4-7 pixel i + 1). A corner's x-slope, constant and y-slope are
// neighbours in the interleaved gradients, so one load of four per corner and a transposition
// give the three terms of all four corners. Lane-wise the operations of AddCorners<1> in their
// order; the sum of the four corners' products is taken lane after lane, as the scalar code adds
// them. An odd last pixel takes AddCorners<1> itself.
[[gnu::target("avx")]] void AddFineOctave1Lanes(const FineOctaveRow& o, int length, const float* __restrict colTerms,
                                                const int* __restrict colP0, const int* __restrict colP1,
                                                const int* __restrict index, const float* __restrict grad,
                                                float* __restrict out0)
{
    const auto* const p0 = reinterpret_cast<const unsigned*>(colP0);
    const auto* const p1 = reinterpret_cast<const unsigned*>(colP1);
    const auto* const entry = reinterpret_cast<const unsigned*>(index);
    const unsigned r0 = static_cast<unsigned>(o.iy & o.mask);
    const unsigned r1 = static_cast<unsigned>((o.iy + 1) & o.mask);
    // Corner order in the lanes: 00, 10, 01, 11 (left and right column of the lower row, then of
    // the upper one).
    const __m256 dy = _mm256_setr_ps(o.fy, o.fy, o.fy1, o.fy1, o.fy, o.fy, o.fy1, o.fy1);
    const __m256 syTerms = _mm256_setr_ps(o.oneMinusSy, o.oneMinusSy, o.sy, o.sy, o.oneMinusSy, o.oneMinusSy, o.sy,
                                          o.sy);
    const __m256 weight = _mm256_set1_ps(o.weight);
    int i = 0;
    for (; i + 1 < length; i += 2) {
        const __m256 g00 = LoadPair(grad, 3 * entry[p0[i] ^ r0], 3 * entry[p0[i + 1] ^ r0]);
        const __m256 g10 = LoadPair(grad, 3 * entry[p1[i] ^ r0], 3 * entry[p1[i + 1] ^ r0]);
        const __m256 g01 = LoadPair(grad, 3 * entry[p0[i] ^ r1], 3 * entry[p0[i + 1] ^ r1]);
        const __m256 g11 = LoadPair(grad, 3 * entry[p1[i] ^ r1], 3 * entry[p1[i + 1] ^ r1]);
        const __m256 lower = _mm256_unpacklo_ps(g00, g10);  // x00 x10 c00 c10
        const __m256 upper = _mm256_unpacklo_ps(g01, g11);  // x01 x11 c01 c11
        const __m256 lowerY = _mm256_unpackhi_ps(g00, g10); // y00 y10 . .
        const __m256 upperY = _mm256_unpackhi_ps(g01, g11); // y01 y11 . .
        const __m256 xs = _mm256_shuffle_ps(lower, upper, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 cs = _mm256_shuffle_ps(lower, upper, _MM_SHUFFLE(3, 2, 3, 2));
        const __m256 ys = _mm256_shuffle_ps(lowerY, upperY, _MM_SHUFFLE(1, 0, 1, 0));
        // From the packed column terms (fx, fx1, 1 - sx, sx a pixel): fx fx1 fx fx1 and
        // 1-sx sx 1-sx sx in each half.
        const __m256 terms = _mm256_loadu_ps(colTerms + 4 * i);
        const __m256 dx = _mm256_shuffle_ps(terms, terms, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 sx = _mm256_shuffle_ps(terms, terms, _MM_SHUFFLE(3, 2, 3, 2));
        const __m256 w = _mm256_mul_ps(sx, syTerms); // w00 w10 w01 w11
        const __m256 v = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(xs, dx), cs), _mm256_mul_ps(ys, dy));
        const __m256 p = _mm256_mul_ps(w, v);
        // Lane 0 of each half: ((p00 + p10) + p01) + p11.
        const __m256 two = _mm256_add_ps(p, _mm256_movehdup_ps(p));
        const __m256 three = _mm256_add_ps(two, _mm256_unpackhi_ps(p, p));
        const __m256 four = _mm256_add_ps(three, _mm256_shuffle_ps(p, p, _MM_SHUFFLE(3, 3, 3, 3)));
        const __m256 value = _mm256_mul_ps(weight, four);
        out0[i] += _mm_cvtss_f32(_mm256_castps256_ps128(value));
        out0[i + 1] += _mm_cvtss_f32(_mm256_extractf128_ps(value, 1));
    }
    for (; i < length; ++i) {
        const float* const c = colTerms + 4 * i;
        AddCorners<1>(o, i, c[0], c[1], c[3], c[2], colP0[i], colP1[i], index, grad, out0, nullptr, nullptr);
    }
}

#endif

std::atomic<bool> g_channelLanesAllowed{true};

bool ChannelLanesAvailable()
{
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool haveAvx = (__builtin_cpu_init(), __builtin_cpu_supports("avx"));
    return haveAvx && g_channelLanesAllowed.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

// Per thread, per octave: the column terms of the last row start and length of a field.
struct FineColumnCache
{
    uint64_t stamp = 0;
    int startX = 0;
    int length = -1;
    FineColumns columns;
};

}  // namespace

// Row evaluation. Along a row the y terms of an octave (lattice row, fractions, fade) are the
// same for every pixel, and consecutive pixels mostly share their lattice cell: the lattice x of
// every pixel is computed first, then each run of pixels in one cell looks its corner entries up
// once and blends them in a plain loop over the run (which the compiler vectorises). Every value
// is still the same function of (x, y) as OctaveValue, with the same operations in the same
// order, whatever the row's start, so tiles join exactly.
template <int Channels>
void GrainField::SampleRows(const Vector2<int>& start, int length, float* const* rows) const
{
    // Three channels side by side in vector lanes where the processor has them: then every octave,
    // whatever its cell size, is evaluated pixel by pixel into sums of four floats a pixel. One
    // channel has its four corners side by side instead.
    const bool lanes = ChannelLanesAvailable();
    thread_local std::vector<float> laneSums;
    if (lanes && Channels == 3) {
        laneSums.assign(4 * static_cast<size_t>(length), 0.0f);
    } else {
        for (int c = 0; c < Channels; ++c)
            std::fill(rows[c], rows[c] + length, 0.0f);
    }

    thread_local std::vector<float> latticeX;
    if (latticeX.size() < static_cast<size_t>(length))
        latticeX.resize(static_cast<size_t>(length));
    float* const __restrict lx = latticeX.data();

    const float sy0 = static_cast<float>(start.y) * m_reciprocalCellSize.y;
    const float rx = m_reciprocalCellSize.x;
    float scale = 1.0f;
    for (int k = 0; k < m_octaveCount; ++k, scale *= 2.0f) {
        const float weight = m_octaveWeights[k];
        const Vector2<float>& offset = m_octaveOffsets[k];
        const float y = offset.y + sy0 * scale;
        const int iy = FloorToInt(y);
        const float fy = y - static_cast<float>(iy);
        const float fy1 = y - static_cast<float>(iy + 1);
        const float sy = CubicFade(fy);
        const float oneMinusSy = 1.0f - sy;

        if (lanes || m_cellSize.x < 4.0f * scale) {
            // Pixel by pixel: always in lanes, else for cells narrower than four pixels (runs
            // would be too short to pay).
            static_assert(sizeof(Gradient) == 3 * sizeof(float));
            const FineOctaveRow o{m_permutation, m_gradientIndex, &m_gradients[0].xSlope, kTableMask, iy, fy, fy1,
                                  sy, oneMinusSy, weight, offset.x, rx, scale, start.x};
            if (Channels == 1 && !lanes) {
                AddFineOctave1(o, length, o.permutation, o.gradientIndex, o.gradients, rows[0]);
            } else {
                thread_local FineColumnCache caches[kMaxOctaves];
                FineColumnCache& cache = caches[k];
                if (cache.stamp != m_stamp || cache.startX != start.x || cache.length != length) {
                    cache.columns.Fill(o, length, o.permutation);
                    cache.stamp = m_stamp;
                    cache.startX = start.x;
                    cache.length = length;
                }
                const FineColumns& c = cache.columns;
#if defined(__x86_64__) && defined(__GNUC__)
                if (lanes && Channels == 1) {
                    AddFineOctave1Lanes(o, length, c.packed.data(), c.p0.data(), c.p1.data(), o.gradientIndex,
                                        o.gradients, rows[0]);
                    continue;
                }
                if (lanes) {
                    AddFineOctave3Lanes(o, length, c.packed.data(), c.p0.data(), c.p1.data(), o.gradientIndex,
                                        LaneTables{m_laneSlopeConstant, m_laneYSlope}, laneSums.data());
                    continue;
                }
#endif
                if constexpr (Channels == 3)
                    AddFineOctave3Columns(o, length, c.fx.data(), c.fx1.data(), c.sx.data(), c.oneMinusSx.data(),
                                          c.p0.data(), c.p1.data(), o.gradientIndex, o.gradients, rows[0], rows[1],
                                          rows[2]);
            }
            continue;
        }

        const float ox = offset.x;
        for (int i = 0; i < length; ++i)
            lx[i] = ox + (static_cast<float>(start.x + i) * rx) * scale;

        int i = 0;
        while (i < length) {
            const int ix = FloorToInt(lx[i]);
            int end = i + 1;
            while (end < length && FloorToInt(lx[end]) == ix)
                ++end;

            // The cell's four corners: 0 and 2 its left column, 1 and 3 its right one.
            const int h[4] = {Hash(ix, iy), Hash(ix + 1, iy), Hash(ix, iy + 1), Hash(ix + 1, iy + 1)};
            const float dy[4] = {fy, fy, fy1, fy1};
            const float left = static_cast<float>(ix);
            const float right = static_cast<float>(ix + 1);
            for (int c = 0; c < Channels; ++c) {
                float xs[4], cs[4], ys[4];
                for (int n = 0; n < 4; ++n) {
                    const Gradient& g = m_gradients[h[n] + c];
                    xs[n] = g.xSlope;
                    cs[n] = g.constant;
                    ys[n] = g.ySlope * dy[n];
                }
                float* const __restrict out = rows[c];
                for (int p = i; p < end; ++p) {
                    const float x = lx[p];
                    const float fx = x - left;
                    const float fx1 = x - right;
                    const float sx = CubicFade(fx);
                    const float w00 = (1.0f - sx) * oneMinusSy;
                    const float w10 = sx * oneMinusSy;
                    const float w01 = (1.0f - sx) * sy;
                    const float w11 = sx * sy;
                    const float v00 = xs[0] * fx + cs[0] + ys[0];
                    const float v10 = xs[1] * fx1 + cs[1] + ys[1];
                    const float v01 = xs[2] * fx + cs[2] + ys[2];
                    const float v11 = xs[3] * fx1 + cs[3] + ys[3];
                    out[p] += weight * (w00 * v00 + w10 * v10 + w01 * v01 + w11 * v11);
                }
            }
            i = end;
        }
    }

    if (lanes && Channels == 3) {
        const float* const acc = laneSums.data();
        for (int i = 0; i < length; ++i)
            for (int c = 0; c < Channels; ++c)
                rows[c][i] = acc[4 * i + c];
    }

    const float a = m_amplitude;
    for (int c = 0; c < Channels; ++c)
        for (int i = 0; i < length; ++i) {
            const float v = rows[c][i];
            rows[c][i] = v < -a ? -a : (v > a ? a : v);
        }
}

void GrainField::AllowChannelLanes(bool allowed)
{
    g_channelLanesAllowed.store(allowed, std::memory_order_relaxed);
}

void GrainField::SampleRow(const Vector2<int>& start, std::vector<float>& row) const
{
    if (row.empty())
        return;
    float* rows[1] = {row.data()};
    SampleRows<1>(start, static_cast<int>(row.size()), rows);
}

void GrainField::SampleRow3(const Vector2<int>& start, std::vector<float>& row0, std::vector<float>& row1,
                            std::vector<float>& row2) const
{
    const size_t length = row0.size();
    if (length == 0)
        return;
    // The other two rows must hold the length; a shorter one is grown rather than overrun.
    if (row1.size() < length)
        row1.resize(length);
    if (row2.size() < length)
        row2.resize(length);
    float* rows[3] = {row0.data(), row1.data(), row2.data()};
    SampleRows<3>(start, static_cast<int>(length), rows);
}
