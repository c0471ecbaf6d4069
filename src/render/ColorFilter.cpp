// Colour filter pass of both film modes (with the saturation by tone and hue of colour film)
// and the channel-mixer grey conversion of black and white.

#include "render/ColorFilter.h"

#include "filter/params/ColorConverterData.h"
#include "filter/params/ParameterKeys.h"
#include "imaging/TWColorUtil.h"
#include "imaging/ColorPassRows.h"
#include "imaging/qt/ColorText.h"
#include "render/FilmSimulatorUtils.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// The two tint colours in the colour-text form UnitRGBFromColorText reads: the warming one when
// 'CFwa' is above 0, the cooling one otherwise, each weighted by the magnitude of 'CFwa'.
constexpr char kWarmingColor[] = "RGB: 255 228 191";
constexpr char kCoolingColor[] = "RGB: 191 243 255";
// The default of 'BWcc': the mixer used when the stored text is not six numbers.
constexpr char kDefaultMixer[] = "0 40 -10 0 -40 10";

// Luma with the Rec. 601 weights over the first three entries only; the callers pass the colour
// samples, never the opacity.
inline float Luma(const float* p)
{
    return 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
}

// Saturation factors of the colour-film pass, read once per pass.
ColorPassRows::SaturationConstants ReadSaturation(const FilterParameters& p)
{
    // A slider percentage becomes a multiplier around 1 ('CFsb' of 20 gives 1.2, −100 gives 0),
    // while a tone percentage becomes an additive term around 0.
    auto factor = [&p](int key) { return static_cast<float>(1.0 + 0.01 * p.GetParameter<int>(key)); };
    auto tone = [&p](int key) { return static_cast<float>(0.01 * p.GetParameter<int>(key)); };
    ColorPassRows::SaturationConstants c;
    c.master = factor(Keys::CFsb);
    c.red = factor(Keys::CSbr);
    c.yellow = factor(Keys::CSby);
    c.green = factor(Keys::CSbg);
    c.cyan = factor(Keys::CSbc);
    c.blue = factor(Keys::CSbb);
    c.magenta = factor(Keys::CSbm);
    c.shadow = tone(Keys::CSsh);
    c.midtone = tone(Keys::CSmi);
    c.highlight = tone(Keys::CShi);
    return c;
}

// Every factor 1 and no tone term: the step only pulls samples outside 0..1 back in.
bool IsIdentity(const ColorPassRows::SaturationConstants& c)
{
    // Exact float comparisons hold here because 1.0 + 0.01 * 0 and 0.01 * 0 are exact, so only
    // integer settings of 0 count as identity.
    return c.master == 1.0f && c.red == 1.0f && c.yellow == 1.0f && c.green == 1.0f && c.cyan == 1.0f &&
           c.blue == 1.0f && c.magenta == 1.0f && c.shadow == 0.0f && c.midtone == 0.0f && c.highlight == 0.0f;
}

// Whether each of the three samples is +0 .. 1 (not −0, not NaN): by its bits.
inline bool InUnitRange(const float* rgb)
{
    // Positive floats order like their bit patterns read as unsigned integers, and 0x3F800000 is
    // the IEEE pattern of 1.0f; −0 and any negative value set the sign bit, and positive NaN has a
    // larger exponent, so all of them compare above.
    uint32_t bits[3];
    std::memcpy(bits, rgb, sizeof bits);
    return (bits[0] <= 0x3F800000u) & (bits[1] <= 0x3F800000u) & (bits[2] <= 0x3F800000u);
}

// 0 below lo, 1 above hi, the smoothstep between.
inline float Ramp(float v, float lo, float hi)
{
    // Example: Ramp(0.8, 0.6, 1.0) passes (0.8 − 0.6) / 0.4 = 0.5 to SmoothStep01.
    if (v < lo)
        return 0.0f;
    if (v > hi)
        return 1.0f;
    return SmoothStep01((v - lo) / (hi - lo));
}

}  // namespace

// The saturation factor is the master factor plus tone terms weighted by the largest channel v,
// then multiplied by the hue factor; for v = 0.9 the highlight weight comes from 0.75, the midtone
// weight is 1 minus that (midtones fade as highlights rise), and the shadow weight is 0.
void ScaleSaturationByToneAndHue(const ColorPassRows::SaturationConstants& f, float* rgb)
{
    const float r = rgb[0];
    const float g = rgb[1];
    const float b = rgb[2];
    const float v = std::max({r, g, b});

    float s = f.master;
    // Computed even without a highlight term, because the midtone weight subtracts it.
    const float highlightWeight = Ramp(v, 0.6f, 1.0f);
    if (f.highlight != 0.0f)
        s += f.highlight * highlightWeight;
    if (f.midtone != 0.0f)
        s += f.midtone * (Ramp(v, 0.2f, 0.6f) - highlightWeight);
    if (f.shadow != 0.0f)
        s += f.shadow * Ramp(1.0f - v, 0.4f, 0.8f);

    // The hue factor moves from the dominant primary's factor towards the neighbouring
    // secondary's; ties of the largest channels resolve red, then green, then blue.
    const float chroma = v - std::min({r, g, b});
    // A grey pixel has no hue, so its hue factor is skipped; this also keeps the divisions by
    // chroma away from zero.
    if (chroma > 0.0f) {
        float hue;
        if (v == r) {
            // Example: r = 1, g = 0.5, b = 0 gives chroma 1 and (g − b) / chroma = 0.5, so the
            // factor lies between the red and yellow factors.
            hue = g > b ? f.red + SmoothStep01((g - b) / chroma) * (f.yellow - f.red)
                        : f.red + SmoothStep01((b - g) / chroma) * (f.magenta - f.red);
        } else if (v == g) {
            hue = b > r ? f.green + SmoothStep01((b - r) / chroma) * (f.cyan - f.green)
                        : f.green + SmoothStep01((r - b) / chroma) * (f.yellow - f.green);
        } else {
            hue = r > g ? f.blue + SmoothStep01((r - g) / chroma) * (f.magenta - f.blue)
                        : f.blue + SmoothStep01((g - r) / chroma) * (f.cyan - f.blue);
        }
        s *= hue;
    }
    // Negative tone terms can push s below zero; it is floored so the scaling cannot invert the
    // colours.
    FilmSimulatorUtils::ScaleSaturationFloat(std::max(0.0f, s), rgb);
}

// Multiplies each colour sample by the filter; with preserve brightness it then raises the
// filtered pixel towards its original luma.
template <typename F>
void ColorFilterWithPreserveBrightness(const F* filter, bool preserveBrightness, F* scratch, F* rgb)
{
    if (!preserveBrightness) {
        for (int k = 0; k < 3; ++k)
            rgb[k] *= filter[k];
        return;
    }
    F* s = scratch;
    for (int k = 0; k < 3; ++k)
        s[k] = rgb[k] * filter[k];
    const F m = std::max({s[0], s[1], s[2]});
    // The gain that may restore the brightness: at most 1.5, and never pushing the brightest
    // channel above 1.
    const F o = m > F(2) / F(3) ? F(1) / m : F(1.5);
    const F yp = Luma(rgb);
    const F ys = Luma(s);
    // e is the gain that restores the luma exactly; the 0.001 floor keeps a nearly black filtered
    // pixel from dividing by zero.
    const F e = yp / std::max(F(0.001), ys);
    // Example: grey 0.5 through filter (1, 0.5, 0.5) gives s = (0.5, 0.25, 0.25), o = 1.5, ys ≈
    // 0.325, e ≈ 1.54, so the next branch runs with k ≈ 0.049, and (ys + (yp − ys) · k) · 1.5
    // gives the luma 0.5 again.
    if (o >= e) {
        for (int k = 0; k < 3; ++k)
            rgb[k] = Clamp01(s[k] * e);
    } else if (yp - ys > F(0.001)) {
        // Weaken the filter just enough that the gain o restores the brightness.
        const F k = std::clamp(F(1) - (F(1) - F(1) / o) * yp / (yp - ys), F(0), F(1));
        for (int c = 0; c < 3; ++c)
            rgb[c] = Clamp01((s[c] + (rgb[c] - s[c]) * k) * o);
    } else {
        for (int c = 0; c < 3; ++c)
            rgb[c] *= filter[c];
    }
}

// The black-and-white filter: with preserve brightness, 'CFfd' as a fraction blends each sample
// towards v, so density 0 leaves the pixel and 100 gives v. Example: grey 0.5 through (1, 0.5,
// 0.5) gives ms = 0.5, mt = 0.25, v ≈ 0.469, and at density 50 the sample becomes about 0.484.
template <typename F>
void ColorFilterWithPreserveBrightnessBlackAndWhite(const FilterParameters& parameters, const F* filter,
                                                    bool preserveBrightness, F* scratch, F* rgb)
{
    if (!preserveBrightness) {
        for (int k = 0; k < 3; ++k)
            rgb[k] *= filter[k];
        return;
    }
    const double density = 0.01 * parameters.GetParameter<int>(Keys::CFfd);
    F* s = scratch;
    F t[3];
    for (int k = 0; k < 3; ++k) {
        s[k] = filter[k] * rgb[k];
        t[k] = (F(1) - filter[k]) * rgb[k];  // the light the filter takes away
    }
    const F ms = std::max({s[0], s[1], s[2]});
    const F mt = std::max({t[0], t[1], t[2]});
    for (int k = 0; k < 3; ++k) {
        const F u = F(1) - rgb[k] * mt;
        const F v = std::clamp(F(1) - (F(1) - rgb[k]) * (F(1) - u), F(0), F(1)) * ms;
        rgb[k] = static_cast<F>(rgb[k] + (v - rgb[k]) * density);
    }
}

// Float is the only sample type these helpers are instantiated for.
template void ColorFilterWithPreserveBrightness<float>(const float*, bool, float*, float*);
template void ColorFilterWithPreserveBrightnessBlackAndWhite<float>(const FilterParameters&, const float*, bool,
                                                                    float*, float*);

// Reads every setting of the pass once, so the per-pixel code reads no parameters except the
// black-and-white density.
ColorFilterSettings ColorFilterSettings::FromParameters(const FilterParameters& p)
{
    ColorFilterSettings s;
    s.parameters = p;
    // Black and white only when 'FiMO' equals 'l4bw'; every other mode takes the colour path.
    s.blackAndWhite = p.GetParameter<int>(Keys::FiMO) == Keys::l4bw;
    const int density = p.GetParameter<int>(Keys::CFfd);
    const int warmth = p.GetParameter<int>(Keys::CFwa);
    s.preserveBrightness = p.GetParameter<bool>(Keys::CFpb);
    const bool blackAndWhite = s.blackAndWhite;
    const bool preserveBrightness = s.preserveBrightness;

    // The filter pixel: white blended towards the filter colour by the density (in black and
    // white with preserve brightness the density acts per pixel instead), times the tint.
    float filterColor[3];
    UnitRGBFromColorText(p.GetParameter<QString>(Keys::CFfc), filterColor);
    float tint[3];
    UnitRGBFromColorText(QLatin1String(warmth > 0 ? kWarmingColor : kCoolingColor), tint);
    // Example: a filter channel of 0.5 at density 40 becomes 0.5 + 0.5 · 0.6 = 0.8; density 100
    // keeps the full filter colour, and 0 gives white. The tint blends by the magnitude of 'CFwa'
    // in the same way.
    double densityBlend = 1.0 - 0.01 * density;
    if (blackAndWhite && preserveBrightness)
        densityBlend = 0.0;
    densityBlend = std::clamp(densityBlend, 0.0, 1.0);
    const double tintBlend = std::clamp(1.0 - 0.01 * std::abs(warmth), 0.0, 1.0);
    for (int k = 0; k < 3; ++k) {
        const double fc = filterColor[k];
        const double tc = tint[k];
        s.filter[k] = static_cast<float>((fc + (1.0 - fc) * densityBlend) * (tc + (1.0 - tc) * tintBlend));
    }
    // With density and warmth both 0 the filter is white, or, in black and white with preserve
    // brightness, the per-pixel blend has density 0; either way the pixel is unchanged, so the
    // filter step is skipped.
    s.filterApplies = density != 0 || warmth != 0;
    s.saturation = ReadSaturation(p);
    return s;
}

// Takes one of three paths: a fast path for colour film with no filter and identity saturation, a
// run-based colour-film pass, or a per-pixel black-and-white filter.
void Apply(const ColorFilterSettings& settings, Image<float>& image, const RenderRecord& record,
           const AbortTester* abort, ProgressUpdateSink* progress)
{
    const FilterParameters& p = settings.parameters;
    const bool blackAndWhite = settings.blackAndWhite;
    const bool preserveBrightness = settings.preserveBrightness;
    const float* filter = settings.filter;
    const bool filterApplies = settings.filterApplies;
    const ColorPassRows::SaturationConstants& saturation = settings.saturation;

    const int first = image.Organization().ColorIndex();
    if (!blackAndWhite && !filterApplies && IsIdentity(saturation)) {
        // At identity factors the step leaves a pixel whose samples are all in +0 .. 1 exactly as
        // it is (its factor limit is 1, and the clamp keeps such samples), so only the others are
        // computed. Abort tests and progress reports come as the pixel walk below makes them.
        const IntRect r = image.Rect();
        if (r.IsEmpty())
            return;
        // Width times height is computed in 64 bits so that large squares cannot overflow int.
        const uint64_t total = static_cast<uint64_t>(r.Width()) * static_cast<uint64_t>(r.Height());
        for (int y = r.top; y < r.bottom; ++y) {
            if (abort)
                abort->TestThrow();
            float* rgb = image.PixelAddress(r.left, y) + first;
            for (int x = r.left; x < r.right; ++x, rgb += image.PixelStep())
                if (!InUnitRange(rgb))
                    ScaleSaturationByToneAndHue(saturation, rgb);
            // Progress is the share of pixels visited after each whole row; the last row reports
            // exactly 1.0.
            const uint64_t visited = static_cast<uint64_t>(y + 1 - r.top) * static_cast<uint64_t>(r.Width());
            if (!progress)
                continue;
            if (visited >= total)
                progress->Update(1.0);
            else
                progress->Update(static_cast<double>(visited) / static_cast<double>(total));
        }
        return;
    }
    float scratch[3];
    if (!blackAndWhite) {
        // Colour film: each row in runs; the filter acts per pixel, then the run's saturation in
        // one loop (ScaleSaturationByToneAndHue's steps on three planes). Abort tests and progress
        // reports come once per row, as the pixel walk below makes them.
        const IntRect r = image.Rect();
        if (r.IsEmpty())
            return;
        const uint64_t total = static_cast<uint64_t>(r.Width()) * static_cast<uint64_t>(r.Height());
        const int step = image.PixelStep();
        // Stack planes of kRun samples; each run takes at most kRun pixels, so they never
        // overflow.
        float red[ColorPassRows::kRun], green[ColorPassRows::kRun], blue[ColorPassRows::kRun];
        for (int y = r.top; y < r.bottom; ++y) {
            if (abort)
                abort->TestThrow();
            float* row = image.PixelAddress(r.left, y) + first;
            for (int x = 0; x < r.Width(); x += ColorPassRows::kRun) {
                const int n = std::min(ColorPassRows::kRun, r.Width() - x);
                // The offset is widened to ptrdiff_t before multiplying by the pixel step.
                float* px = row + static_cast<ptrdiff_t>(x) * step;
                if (filterApplies)
                    for (int i = 0; i < n; ++i)
                        ColorFilterWithPreserveBrightness(filter, preserveBrightness, scratch,
                                                          px + static_cast<ptrdiff_t>(i) * step);
                ColorPassRows::SplitPlanes(px, step, red, green, blue, n);
                ColorPassRows::ScaleSaturationRun(saturation, red, green, blue, n);
                ColorPassRows::JoinPlanes(red, green, blue, px, step, n);
            }
            if (!progress)
                continue;
            const uint64_t visited = static_cast<uint64_t>(y + 1 - r.top) * static_cast<uint64_t>(r.Width());
            if (visited >= total)
                progress->Update(1.0);
            else
                progress->Update(static_cast<double>(visited) / static_cast<double>(total));
        }
        return;
    }
    // Black and white applies only the filter, with no saturation; the iterator reports progress
    // itself over 0..1.
    typename Image<float>::LeftToRightTopToBottomIterator it(image);
    for (it.Start(progress, 0.0, 1.0); it.Iterating(); it++) {
        if (it.AtRowStart() && abort)
            abort->TestThrow();
        if (filterApplies)
            ColorFilterWithPreserveBrightnessBlackAndWhite(p, filter, preserveBrightness, scratch, it.Samples() + first);
    }
}

// The default mixer is set before the stored text is read.
GrayConversionSettings GrayConversionSettings::FromParameters(const FilterParameters& p)
{
    ColorConverterData mixer;
    mixer.SetValueWithText(QLatin1String(kDefaultMixer));
    mixer.SetValueWithText(p.GetParameter<QString>(Keys::BWcc));
    GrayConversionSettings s;
    const double values[6] = {mixer.reds, mixer.yellows, mixer.greens, mixer.cyans, mixer.blues, mixer.magentas};
    // Example: a mixer value of 40 gives weight 0.1, −10 gives 0.6, and 0 gives 0.5.
    for (int i = 0; i < 6; ++i)
        s.weights[i] = 0.5f - 0.01f * static_cast<float>(values[i]);
    // 'IRco' as a fraction scales the sky and foliage adjustments; at 0 both factors stay 1.
    s.contrast = 0.01f * static_cast<float>(p.GetParameter<int>(Keys::IRco));
    return s;
}

void Apply(const GrayConversionSettings& settings, const TwoImageView& view, const RenderRecord& record,
           const AbortTester* abort, ProgressUpdateSink* progress)
{
    const Image<float>& color = view.source;
    Image<float>& gray = view.destination;
    ProgressRange range(progress, 0.0, 1.0);
    const float* weights = settings.weights;
    const float k = settings.contrast;
    const BiasCurve bias(0.5f + 0.1f * k);

    // Only the overlap of the two images is written.
    const IntRect r = color.Rect().Intersection(gray.Rect());
    if (r.IsEmpty())
        return;
    const int colorFirst = color.Organization().ColorIndex();
    const bool copyOpacity = gray.HasOpacity() && color.HasOpacity();
    const int colorOpacity = color.Organization().OpacityIndex();
    const int grayFirst = gray.Organization().ColorIndex();
    const int grayOpacity = gray.Organization().OpacityIndex();
    const double rows = r.Height();

    for (int y = r.top; y < r.bottom; ++y) {
        if (abort)
            abort->TestThrow();
        // Reported before each row, so this loop reports at most (rows − 1) / rows.
        range.Update((y - r.top) / rows);
        const float* c = color.PixelAddress(r.left, y);
        float* g = gray.PixelAddress(r.left, y);
        for (int x = r.left; x < r.right; ++x, c += color.PixelStep(), g += gray.PixelStep()) {
            const float* rgb = c + colorFirst;
            const double rgbd[3] = {rgb[0], rgb[1], rgb[2]};
            double hsb[3];
            TWColorUtil::RGBtoHSB<double>(rgbd, hsb);
            const double h = hsb[0];
            const float sat = static_cast<float>(hsb[1]);

            // Sky (blues darkened) and foliage (greens brightened) by the colour contrast.
            float sky = 1.0f;
            // In the blue band of HSB hue (0.4583 .. 0.75) q is a parabola: 1 at the band centre
            // (a = 0) and 0 at its edges (a = ±0.5). The darkening grows with q, the contrast and
            // the saturation.
            if (h >= 0.4583 && h <= 0.75) {
                const double a = (h - 0.4583) / 0.2917 - 0.5;
                const float q = Clamp01(static_cast<float>(1.0 - 4.0 * a * a));
                sky = 1.0f - bias(q) * k * bias(sat);
            }
            float foliage = 1.0f;
            // The green band (0.15 .. 0.5) brightens with twice the contrast.
            if (h >= 0.15 && h <= 0.5) {
                const double a = (h - 0.15) / 0.35 - 0.5;
                const float q = Clamp01(static_cast<float>(1.0 - 4.0 * a * a));
                foliage = 1.0f + bias(q) * 2.0f * k * bias(sat);
            }

            float value, components[6];
            FilmSimulatorUtils::GetColorComponents(rgb, value, components[0], components[1], components[2],
                                                   components[3], components[4], components[5]);
            float sum = 0.0f;
            for (int i = 0; i < 6; ++i)
                sum += components[i] * weights[i];
            // The grey is the value minus the weighted components, scaled by the sky and foliage
            // factors and clamped to 0..1.
            g[grayFirst] = Clamp01((value - sum) * sky * foliage);
            if (copyOpacity)
                g[grayOpacity] = c[colorOpacity];
        }
    }
}

// Reads the colour-filter settings from the record and runs the pass on the working image.
template <typename T>
void ColorFilter(const RenderParameters<T>* record, ProgressRange& range, Image<float>& image)
{
    Apply(ColorFilterSettings::FromParameters(*record->filterParameters), image, *record, record->abortTester, &range);
}

template <typename T>
void ConvertToGray6Channels(const RenderParameters<T>* record, ProgressRange& range, const Image<float>& color,
                            Image<float>& gray)
{
    Apply(GrayConversionSettings::FromParameters(*record->filterParameters), TwoImageView{color, gray}, *record,
          record->abortTester, &range);
}

// Instantiated for the two sample types of the render tasks, 8-bit and 16-bit.
template void ColorFilter<unsigned char>(const RenderParameters<unsigned char>*, ProgressRange&, Image<float>&);
template void ColorFilter<unsigned short>(const RenderParameters<unsigned short>*, ProgressRange&, Image<float>&);
template void ConvertToGray6Channels<unsigned char>(const RenderParameters<unsigned char>*, ProgressRange&,
                                                    const Image<float>&, Image<float>&);
template void ConvertToGray6Channels<unsigned short>(const RenderParameters<unsigned short>*, ProgressRange&,
                                                     const Image<float>&, Image<float>&);
