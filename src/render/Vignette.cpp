// The vignette.

#include "render/Vignette.h"

#include "imaging/qt/VignetteCenterText.h"
#include "filter/params/ParameterKeys.h"
#include "imaging/UnitInterval.h"
#include "render/NoiseField.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cmath>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include <sys/mman.h>

namespace {

// left + floor(fraction · size + 0.5) as an int; a centre text may hold any finite float, so
// the position is limited to a range far outside every frame before it becomes an int.
int CenterCoordinate(int origin, float fraction, float size)
{
    double v = std::floor(static_cast<double>(fraction * size + 0.5f));
    v = std::clamp(v, -1.0e9, 1.0e9);
    return origin + static_cast<int>(v);
}

}  // namespace

namespace {

// The two powers of the dark vignette at its usual gamma, remembered instead of recomputed. Both
// hold the very values std::pow gives for the same arguments, so the results stay bit for bit.
//
// v^(1/2.2): the vignette runs first on samples fresh from 8- or 16-bit input, so a square meets
// only a few hundred (or tens of thousands) distinct values. A direct-mapped cache per thread,
// keyed by the sample's bits, holds them.
class InverseGammaCache
{
public:
    static constexpr float kExponent = 0.45454544f;

    float operator()(float v)
    {
        const uint32_t bits = std::bit_cast<uint32_t>(v);
        const uint32_t slot = (bits * 2654435761u) >> (32 - kBits);
        if (m_keys[slot] != bits) {
            m_keys[slot] = bits;
            m_values[slot] = std::pow(v, kExponent);
        }
        return m_values[slot];
    }

    static InverseGammaCache& OfThisThread()
    {
        thread_local std::unique_ptr<InverseGammaCache> cache = std::make_unique<InverseGammaCache>();
        return *cache;
    }

private:
    static constexpr int kBits = 14;
    // Every slot starts out holding the sample +0 with its power.
    std::vector<uint32_t> m_keys = std::vector<uint32_t>(size_t{1} << kBits, 0u);
    std::vector<float> m_values = std::vector<float>(size_t{1} << kBits, std::pow(0.0f, kExponent));
};

// c^2.2 for c = clamp01(a + (1 − ts) − 1): a sum in 1..2 minus 1 is a whole multiple of 2^−23
// (below 1 it clamps to 0, from 2 on to 1), so c is k · 2^−23 with k in 0..2^23. One table for the
// process, each entry computed by the first thread that needs it (0 marks "not yet": no power of
// a positive c is 0, and k = 0 is never stored). Pages of the table that no render reaches are
// never touched.
class GammaTable
{
public:
    static constexpr float kExponent = 2.2f;
    static constexpr int kSteps = 1 << 23;

    static float Power(float c) { return Power(Entries(), c); }

    // Power with the table at hand: a loop over many samples takes it once.
    [[gnu::always_inline]] static inline float Power(std::atomic<uint32_t>* table, float c)
    {
        if (c == 0.0f)
            return 0.0f; // std::pow(±0, 2.2) is +0: no call for the samples the vignette makes black
        const float scaled = c * static_cast<float>(kSteps);
        const int k = static_cast<int>(scaled);
        if (k <= 0 || static_cast<float>(k) != scaled || k > kSteps) [[unlikely]]
            return PlainPower(c);
        std::atomic<uint32_t>& entry = table[k];
        const uint32_t bits = entry.load(std::memory_order_relaxed);
        if (bits == 0) [[unlikely]]
            return FillEntry(entry, c);
        return std::bit_cast<float>(bits);
    }

    static std::atomic<uint32_t>* Entries()
    {        static std::atomic<uint32_t>* const entries = [] {
            // Zero-filled pages straight from the system: untouched entries cost no memory. The
            // look-ups of neighbouring pixels land megabytes apart, so the table asks for large
            // pages where the system has them: one translation covers 2 MB instead of 4 kB.
            const size_t bytes = (static_cast<size_t>(kSteps) + 1) * sizeof(std::atomic<uint32_t>);
            const size_t large = size_t{2} << 20;
            void* memory = mmap(nullptr, bytes + large, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (memory == MAP_FAILED)
                throw std::bad_alloc();
            const uintptr_t start = (reinterpret_cast<uintptr_t>(memory) + large - 1) & ~(large - 1);
#ifdef MADV_HUGEPAGE
            madvise(reinterpret_cast<void*>(start), bytes & ~(large - 1), MADV_HUGEPAGE);
#endif
            return reinterpret_cast<std::atomic<uint32_t>*>(start);
        }();
        return entries;
    }

private:
    [[gnu::noinline]] static float PlainPower(float c) { return std::pow(c, kExponent); }

    [[gnu::noinline]] static float FillEntry(std::atomic<uint32_t>& entry, float c)
    {
        const uint32_t bits = std::bit_cast<uint32_t>(std::pow(c, kExponent));
        entry.store(bits, std::memory_order_relaxed);
        return std::bit_cast<float>(bits);
    }
};

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

}  // namespace

void BlackVignetteOperator::Apply(float* color, float ts) const
{
    if (gamma == GammaTable::kExponent && inverseGamma == InverseGammaCache::kExponent) {
        InverseGammaCache& root = InverseGammaCache::OfThisThread();
        const float lift = 1.0f - ts;
        if (colorChannels == 3) {
            // The three look-ups of a pixel first, so that their table reads overlap.
            const float c0 = Clamp01(root(std::max(color[0], 0.0f)) + lift - 1.0f);
            const float c1 = Clamp01(root(std::max(color[1], 0.0f)) + lift - 1.0f);
            const float c2 = Clamp01(root(std::max(color[2], 0.0f)) + lift - 1.0f);
            color[0] = GammaTable::Power(c0);
            color[1] = GammaTable::Power(c1);
            color[2] = GammaTable::Power(c2);
            return;
        }
        for (int c = 0; c < colorChannels; ++c) {
            const float v = std::max(color[c], 0.0f);
            color[c] = GammaTable::Power(Clamp01(root(v) + lift - 1.0f));
        }
        return;
    }
    for (int c = 0; c < colorChannels; ++c) {
        // A negative sample has no gamma-space value; it counts as black.
        const float v = std::max(color[c], 0.0f);
        color[c] = std::pow(Clamp01(std::pow(v, inverseGamma) + (1.0f - ts) - 1.0f), gamma);
    }
}

void BlackVignetteOperator::ApplyPixels(float* const* colors, const float* ts, int count) const
{
    if (gamma != GammaTable::kExponent || inverseGamma != InverseGammaCache::kExponent || count <= 0) {
        for (int i = 0; i < count; ++i)
            Apply(colors[i], ts[i]);
        return;
    }
    // First every clamped sum (the inverse powers come from a small cache), then every power: the
    // table reads of the second loop do not wait for one another, where pixel by pixel each
    // pixel's reads came only after the previous pixel's sums.
    const int channels = colorChannels;
    thread_local std::vector<float> sums;
    sums.resize(static_cast<size_t>(count) * static_cast<size_t>(channels));
    float* const sum = sums.data();
    InverseGammaCache& root = InverseGammaCache::OfThisThread();
    for (int i = 0; i < count; ++i) {
        const float lift = 1.0f - ts[i];
        const float* color = colors[i];
        for (int c = 0; c < channels; ++c)
            sum[i * channels + c] = Clamp01(root(std::max(color[c], 0.0f)) + lift - 1.0f);
    }
    std::atomic<uint32_t>* const table = GammaTable::Entries();
    for (int i = 0; i < count; ++i) {
        float* color = colors[i];
        for (int c = 0; c < channels; ++c)
            color[c] = GammaTable::Power(table, sum[i * channels + c]);
    }
}

void WhiteVignetteOperator::Apply(float* color, float ts) const
{
    for (int c = 0; c < colorChannels; ++c)
        color[c] = (color[c] - 1.0f) * (1.0f - ts) + 1.0f;
}

VignetteGeometry VignetteGeometry::FromShape(const IntRect& frame, const VignetteShapeParameters& shape)
{
    VignetteGeometry g;
    const float f = shape.feather > 0.0000001f ? shape.feather * 0.98f : 0.000000098f;
    const float e = f + 0.02f;
    g.inner = 1.0f - e;
    g.outer = 1.0f + e;

    const int width = frame.Width();
    const int height = frame.Height();
    const int mn = std::min(width, height);
    const int mx = std::max(width, height);
    const float q = shape.squareness;
    float a1 = 1.0f, a2 = 1.0f;
    if (q < 0.0f) {
        g.exponent = std::fabs(q) > 1.0f ? 8.0f : 2.0f + 6.0f * std::fabs(q);
    } else {
        g.exponent = 2.0f;
        // Floating-point ratios: integer division would make every non-square frame degenerate.
        if (mn > 0) {
            a1 = (static_cast<float>(mn) / static_cast<float>(mx) - 1.0f) * q + 1.0f;
            a2 = (((static_cast<float>(mx) / static_cast<float>(mn) - 1.0f) * 0.5f + 1.0f) - 1.0f) * q + 1.0f;
        }
    }
    g.kx = shape.scale.x * (width <= height ? a1 : 1.0f) * a2;
    g.ky = shape.scale.y * (width >= height ? a1 : 1.0f) * a2;
    return g;
}

template <typename Operator>
void VignetteGenerator::ApplyVignette(Image<float>& image, const IntRect& frame, NoiseField<float>& xDisplacement,
                                      NoiseField<float>& yDisplacement, VignetteShapeParameters& shape, bool displace,
                                      const Operator& op, const AbortTester* abortTester,
                                      ProgressUpdateSink* progressSink)
{
    const AbortTester& abort = AbortOrNever(abortTester);
    ProgressRange progress(progressSink, 0.0, 1.0);
    const IntRect rect = image.Rect();
    if (rect.IsEmpty())
        return;

    const float strength = shape.amount > 0.0f ? std::pow(shape.amount, 2.2f) : std::fabs(shape.amount);
    const VignetteGeometry g = VignetteGeometry::FromShape(frame, shape);
    const float p = g.exponent;
    const float inverseP = 1.0f / p;
    const bool circular = p == 2.0f;
    const float band = g.outer - g.inner;
    const float cx = static_cast<float>(shape.center.x);
    const float cy = static_cast<float>(shape.center.y);
    const int pixelStep = image.PixelStep();
    const int colorIndex = image.Organization().ColorIndex();
    const double rows = static_cast<double>(rect.Height());

    // The black operator takes a row's pixels together (see ApplyPixels).
    constexpr bool byRow = std::is_same_v<Operator, BlackVignetteOperator>;
    std::vector<float*> rowPixels;
    std::vector<float> rowWeights;
    if constexpr (byRow) {
        rowPixels.reserve(static_cast<size_t>(rect.Width()));
        rowWeights.reserve(static_cast<size_t>(rect.Width()));
    }
    std::vector<float> xShift, yShift;
    if (displace) {
        xShift.resize(static_cast<size_t>(rect.Width()));
        yShift.resize(static_cast<size_t>(rect.Width()));
    }
    for (int y = rect.top; y < rect.bottom; ++y) {
        abort.TestThrow();
        progress.Update(static_cast<double>(y - rect.top) / rows);
        if (displace) {
            // The fields' Sample at every pixel of the row, evaluated a row at a time.
            xDisplacement.SampleRow(Vector2<int>(rect.left, y), rect.Width(), xShift.data());
            yDisplacement.SampleRow(Vector2<int>(rect.left, y), rect.Width(), yShift.data());
        }
        float* pixel = image.RowAddress(y) + colorIndex;
        for (int x = rect.left; x < rect.right; ++x, pixel += pixelStep) {
            float px = static_cast<float>(x);
            float py = static_cast<float>(y);
            if (displace) {
                px = px + xShift[x - rect.left];
                py = py + yShift[x - rect.left];
            }
            const float dx = (px - cx) * g.kx;
            const float dy = (py - cy) * g.ky;
            const float r = circular ? std::sqrt(dx * dx + dy * dy)
                                     : std::pow(std::pow(std::fabs(dx), p) + std::pow(std::fabs(dy), p), inverseP);
            float t;
            if (r < g.inner) {
                continue; // inside the shape: untouched, bit for bit
            } else if (r > g.outer) {
                t = 1.0f;
            } else {
                const float u = (r - g.inner) / band;
                t = Clamp01(SmoothStep01(u));
            }
            const float ts = t * strength;
            if (ts != 0.0f) {
                if constexpr (byRow) {
                    rowPixels.push_back(pixel);
                    rowWeights.push_back(ts);
                } else {
                    op.Apply(pixel, ts);
                }
            }
        }
        if constexpr (byRow) {
            op.ApplyPixels(rowPixels.data(), rowWeights.data(), static_cast<int>(rowPixels.size()));
            rowPixels.clear();
            rowWeights.clear();
        }
    }
}

template void VignetteGenerator::ApplyVignette<BlackVignetteOperator>(Image<float>&, const IntRect&, NoiseField<float>&,
                                                                      NoiseField<float>&, VignetteShapeParameters&, bool,
                                                                      const BlackVignetteOperator&, const AbortTester*,
                                                                      ProgressUpdateSink*);
template void VignetteGenerator::ApplyVignette<WhiteVignetteOperator>(Image<float>&, const IntRect&, NoiseField<float>&,
                                                                      NoiseField<float>&, VignetteShapeParameters&, bool,
                                                                      const WhiteVignetteOperator&, const AbortTester*,
                                                                      ProgressUpdateSink*);

VignetteSettings VignetteSettings::FromParameters(const FilterParameters& parameters)
{
    VignetteSettings v;
    v.amount = static_cast<float>(parameters.GetParameter<double>(Keys::LVva)) * 0.01f;
    v.size = static_cast<float>(parameters.GetParameter<double>(Keys::LVvs));
    v.feather = static_cast<float>(parameters.GetParameter<double>(Keys::LVvf));
    v.distortionSize = static_cast<float>(parameters.GetParameter<double>(Keys::LVds));
    v.distortionAmount = static_cast<float>(parameters.GetParameter<double>(Keys::LVda));
    v.squareness = static_cast<float>(parameters.GetParameter<double>(Keys::LVrn));
    v.center = parameters.contains(Keys::LVce)
                   ? VignetteCenterText::GetCenterPostionFromText(parameters.GetParameter<QString>(Keys::LVce))
                   : Vector2<float>(0.5f, 0.5f);
    v.seed = parameters.GetParameter<int>(Keys::RndS);
    return v;
}

bool VignetteSettings::IsOff() const
{
    return static_cast<double>(amount) >= -0.0000001 && static_cast<double>(amount) <= 0.0000001;
}

void Apply(const VignetteSettings& settings, Image<float>& image, const RenderRecord& record, const AbortTester* abort,
           ProgressUpdateSink* progress)
{
    if (settings.IsOff())
        return;
    const IntRect frame = record.scaledLayerArea;
    if (frame.IsEmpty() || image.IsEmpty())
        return; // no frame to lay the shape out on
    const float inverseScale = static_cast<float>(record.inverseScale);

    // Lumps of A document pixels (1 % of width + height at distortion size 0, 50 % at 100);
    // the edge moves by at most B rendered pixels.
    const IntRect& layer = record.layerArea;
    const float lump = std::max(1.0f, static_cast<float>(layer.Width() + layer.Height()) *
                                          (settings.distortionSize * 0.01f * 0.49f + 0.01f));
    const float displacement = lump * settings.distortionAmount * 0.003f / inverseScale;
    const Vector2<int> period = record.selectionArea.Size(); // no effect without tiling
    auto xField = std::make_unique<NoiseField<float>>(Vector2<float>(lump, lump), displacement, settings.seed,
                                                      inverseScale, false, period, true);
    auto yField = std::make_unique<NoiseField<float>>(Vector2<float>(lump, lump), displacement, settings.seed + 1,
                                                      inverseScale, false, period, true);

    const float z = settings.size * (settings.size > 0.0f ? 0.008f : 0.005f) + 1.0f;
    const float inverseSize = 1.0f / std::max(0.0000001f, z);
    const float frameWidth = static_cast<float>(frame.Width());
    const float frameHeight = static_cast<float>(frame.Height());

    VignetteShapeParameters shape;
    shape.center = Vector2<int>(CenterCoordinate(frame.left, settings.center.x, frameWidth),
                                CenterCoordinate(frame.top, settings.center.y, frameHeight));
    shape.scale = Vector2<float>((1.0f / (frameWidth * 0.5f)) * inverseSize, (1.0f / (frameHeight * 0.5f)) * inverseSize);
    shape.feather = static_cast<float>((static_cast<double>(settings.feather) * 0.01 - 1.0) * 0.99) * 0.4f + 0.4f;
    shape.amount = settings.amount;
    shape.squareness = settings.squareness * 0.01f;

    const int channels = image.ColorChannels();
    const bool displace = settings.distortionAmount > 0.0f;
    if (settings.amount >= 0.0f)
        VignetteGenerator::ApplyVignette(image, frame, *xField, *yField, shape, displace,
                                         BlackVignetteOperator(channels), abort, progress);
    else
        VignetteGenerator::ApplyVignette(image, frame, *xField, *yField, shape, displace,
                                         WhiteVignetteOperator(channels), abort, progress);
}

template <typename T>
void Vignette(const RenderParameters<T>* record, ProgressRange& range, Image<float>& image)
{
    if (!record || !record->filterParameters)
        return;
    Apply(VignetteSettings::FromParameters(*record->filterParameters), image, *record, record->abortTester, &range);
}

template void Vignette<unsigned char>(const RenderParameters<unsigned char>*, ProgressRange&, Image<float>&);
template void Vignette<unsigned short>(const RenderParameters<unsigned short>*, ProgressRange&, Image<float>&);
