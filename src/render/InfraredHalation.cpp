// Infrared and halation.

#include "render/InfraredHalation.h"

#include "filter/params/ParameterKeys.h"
#include "imaging/Blur.h"
#include "imaging/TWColorUtil.h"
#include "render/FilmSimulatorUtils.h"
#include "render/Halation.h"
#include "render/SeamlessGaussianBlur.h"

#include <algorithm>
#include <cmath>

namespace {

// The samples that glow: the three colour samples of an RGB image, the first colour sample of
// any other.
int GlowingSamples(const Image<float>& image)
{
    // Only colour samples glow, never opacity: an RGB image glows in up to three of them (fewer if
    // it has fewer colour channels), any other colour space in its first sample only.
    return image.Organization().colorSpace == PixelOrganization::kColorSpaceRGB ? std::min(3, image.ColorChannels())
                                                                                 : 1;
}

}  // namespace

// Falls linearly with the spread. For example, spread 50 gives 0.7 + 50 · 0.01 · (−0.5) ≈ 0.45,
// and spread 100 gives about 0.2.
float HalationThreshold(double spread)
{
    // (0.2 − 0.7) is evaluated as written, in double: −0.49999999999999994.
    return static_cast<float>(0.7 + spread * 0.01 * (0.2 - 0.7));
}

// Worked example: a 1000 × 600 document gives halfSum 800; spread 50 gives 800 · 0.0002 · 50 = 8
// document pixels; an inverse scale of 2 gives sigma 4.
double HalationSigma(double spread, const IntRect& documentArea, double inverseScale)
{
    // The mean side is computed in float before the double multiply, so it matches HalationReach's
    // single-precision arithmetic.
    const float halfSum = static_cast<float>(documentArea.Width() + documentArea.Height()) * 0.5f;
    float radius = static_cast<float>(static_cast<double>(halfSum) * (spread * 0.01 * 0.02));
    // The floor of one applies in document pixels, before the division, so the rendered sigma can
    // fall below 1 when the inverse scale exceeds 1.
    if (radius < 1.0f)
        radius = 1.0f;
    return static_cast<double>(radius) / inverseScale;
}

// Uses the same radius as HalationSigma but does not divide by the inverse scale, because the
// tiling margin works in document pixels.
float HalationReach(const FilterParameters& parameters, const IntRect& documentArea)
{
    // For integer percentages, this test agrees with ApplyHalation's own early return at opacity
    // <= 0: the reach is zero exactly when no glow is drawn.
    if (parameters.GetParameter<int>(Keys::IRho) < 1)
        return 0.0f;
    // The width and height are taken from the edges here, and from Width()/Height() in
    // HalationSigma.
    const float h = static_cast<float>((documentArea.right - documentArea.left) +
                                       (documentArea.bottom - documentArea.top)) * 0.5f;
    const double spread = parameters.GetParameter<double>(Keys::IRhg) * 0.01 * 0.02;
    return std::max(1.0f, static_cast<float>(static_cast<double>(h) * spread));
}

HalationSettings HalationSettings::FromParameters(const FilterParameters& parameters, const IntRect& documentArea,
                                                   double inverseScale)
{
    HalationSettings settings;
    settings.opacity = parameters.GetParameter<int>(Keys::IRho);
    settings.spread = parameters.GetParameter<double>(Keys::IRhg);
    // The sigma is derived once here, so ApplyHalation never needs the document geometry.
    settings.sigma = HalationSigma(settings.spread, documentArea, inverseScale);
    return settings;
}

void ApplyHalation(const HalationSettings& settings, Image<float>& target, const AbortTester* abort,
                   ProgressUpdateSink* progress)
{
    const int opacity = settings.opacity;
    // An empty image or a non-positive opacity leaves the target untouched and reports no
    // progress.
    if (target.IsEmpty() || opacity <= 0)
        return;

    // The highlights above the threshold, eased in with a smooth step, are blurred (not the
    // recursive blur: squares must join byte for byte, SeamlessGaussianBlur.h) and screened over
    // the image: white stays white, dark areas take up the light. The blur streams the rows, so
    // the glow never exists as a whole image.
    const IntRect rect = target.Rect();
    const int width = rect.Width();
    const float threshold = HalationThreshold(settings.spread);
    // For spreads 0..100 the threshold lies between 0.2 and 0.7, so span stays between 0.3 and 0.8
    // and the division below never divides by zero.
    const float span = 1.0f - threshold;
    const int samples = GlowingSamples(target);
    // The row pointers are offset to the first colour sample and advanced by the pixel step, so
    // interleaved opacity samples are skipped.
    const int colorIndex = target.Organization().ColorIndex();
    const int step = target.PixelStep();
    // The opacity is a percentage; values above 100 are tamed by the clamp of the screen amount
    // below.
    const float a = static_cast<float>(opacity * 0.01);
    // The first callback fills row y of the unblurred glow and the second receives the blurred row
    // y. Both y values are relative to rect.top. The whole given progress range goes to the blur.
    SeamlessGaussianBlur::BlurRows(
        width, rect.Height(), samples, settings.sigma,
        [&](int y, float* glow) {
            const float* v = target.RowAddress(rect.top + y) + colorIndex;
            for (int x = 0; x < width; ++x, v += step, glow += samples)
                for (int c = 0; c < samples; ++c) {
                    // Samples below the threshold add no light and samples above 1 add full light.
                    // Between them the normalised distance is eased, e.g. threshold 0.45 and s =
                    // 0.725 gives SmoothStep01(0.5).
                    const float s = v[c];
                    if (s < threshold)
                        glow[c] = 0.0f;
                    else if (s > 1.0f)
                        glow[c] = 1.0f;
                    else
                        glow[c] = SmoothStep01((s - threshold) / span);
                }
        },
        [&](int y, const float* glow) {
            float* v = target.RowAddress(rect.top + y) + colorIndex;
            for (int x = 0; x < width; ++x, v += step, glow += samples)
                for (int c = 0; c < samples; ++c) {
                    // Screen blend v + (1 − v) · screen. For example v = 0.4, glow 0.5 and opacity
                    // 80 give screen 0.4 and a result of 0.64.
                    const float screen = std::clamp(glow[c] * a, 0.0f, 1.0f);
                    v[c] = (1.0f - v[c]) * screen + v[c];
                }
        },
        abort, progress, 0.0, 1.0);
}

template <typename T>
void Halation(const RenderParameters<T>* record, ProgressRange& range, Image<float>& target)
{
    // Without a record or its parameters there is nothing to derive settings from, so the target
    // stays unchanged.
    if (!record || !record->filterParameters)
        return;
    // The range itself serves as the progress sink, so the blur's 0..1 maps onto the caller's
    // range.
    Apply(HalationSettings::FromParameters(*record->filterParameters, record->documentArea, record->inverseScale),
          target, *record, record->abortTester, &range);
}

void ConvertToInfraredGray(const InfraredGrayWeights& weights, const Image<float>& source, Image<float>& destination,
                           const AbortTester* abortTester, ProgressUpdateSink* progress)
{
    const double redWeight = weights.red;
    const double greenWeight = weights.green;
    const double blueWeight = weights.blue;
    // The contrast arrives as a percentage and is turned into a fraction. The bias curve's
    // parameter grows with it from 0.5 at contrast 0.
    const float c = weights.contrast * 0.01f;
    const BiasCurve bias(0.1f * c + 0.5f);
    // Only the overlap is written, and destination pixels outside the source keep their values.
    // Both images are addressed in the same coordinates.
    const IntRect rect = destination.Rect().Intersection(source.Rect());
    if (rect.IsEmpty())
        return;

    const AbortTester& abort = AbortOrNever(abortTester);
    ProgressRange range(progress, 0.0, 1.0);
    const int sourceColor = source.Organization().ColorIndex();
    const int sourceOpacity = source.Organization().OpacityIndex();
    const int destinationColor = destination.Organization().ColorIndex();
    const int destinationOpacity = destination.Organization().OpacityIndex();
    // Opacity handling: when both images have opacity it is copied, when only the destination has
    // it it is set to 1, and when the destination lacks it nothing is written.
    const bool copyOpacity = destination.HasOpacity() && source.HasOpacity();
    const bool destinationOpacityOnly = destination.HasOpacity() && !source.HasOpacity();
    const double rows = static_cast<double>(rect.Height());

    for (int y = rect.top; y < rect.bottom; ++y) {
        abort.TestThrow();
        const float* s = source.PixelAddress(rect.left, y);
        float* d = destination.PixelAddress(rect.left, y);
        for (int x = rect.left; x < rect.right; ++x, s += source.PixelStep(), d += destination.PixelStep()) {
            const float* rgb = s + sourceColor;
            double hsb[3];
            // The hue comes from double-precision HSB; the hue bands below are given on a 0..1
            // scale.
            const double rgbD[3] = {rgb[0], rgb[1], rgb[2]};
            TWColorUtil::RGBtoHSB<double>(rgbD, hsb);
            const float hue = static_cast<float>(hsb[0]);
            const float saturation = static_cast<float>(hsb[1]);

            float sky = 1.0f;
            if (hue >= 0.4583f && hue <= 0.75f) {
                // Across the blue band a runs from −0.5 to 0.5, so p = 1 − 4a² peaks at 1 at the
                // band's centre and is 0 at its edges.
                const float a = (hue - 0.4583f) / 0.2917f - 0.5f;
                float p = Clamp01(a * a * -4.0f + 1.0f);
                float sat = saturation;
                if (!bias.IsIdentity()) {
                    p = bias(p);
                    sat = bias(saturation);
                }
                // With p and saturation of 1 after the bias, full contrast gives sky 0, which
                // turns a saturated blue black.
                sky = 1.0f - p * c * sat;
            }
            float foliage = 1.0f;
            if (hue >= 0.15f && hue <= 0.5f) {
                const float a = (hue - 0.15f) / 0.35f - 0.5f;
                float p = Clamp01(a * a * -4.0f + 1.0f);
                float sat = saturation;
                if (!bias.IsIdentity()) {
                    p = bias(p);
                    sat = bias(saturation);
                }
                // Foliage brightens at twice the sky's rate, up to a factor of 3 at full contrast.
                // Hues 0.4583..0.5 fall in both bands and get both factors.
                foliage = p * (2.0f * c) * sat + 1.0f;
            }
            // The grouping (R·wR + G·wG) + B·wB is evaluated in double and rounded once to float,
            // as the header's formula states.
            const float weighted = static_cast<float>((static_cast<double>(rgb[0]) * redWeight +
                                                       static_cast<double>(rgb[1]) * greenWeight) +
                                                      static_cast<double>(rgb[2]) * blueWeight);
            d[destinationColor] = std::clamp(weighted * sky * foliage, 0.0f, 1.0f);
            if (copyOpacity)
                d[destinationOpacity] = s[sourceOpacity];
            else if (destinationOpacityOnly)
                d[destinationOpacity] = 1.0f; // an opaque source
        }
        // Progress is the fraction of rows done, so the last row reports 1.
        range.Update(static_cast<double>(y - rect.top + 1) / rows);
    }
}

template <typename T>
void ConvertToGray(const RenderParameters<T>* record, double redWeight, double greenWeight, double blueWeight,
                   float contrast, ProgressRange& range, const Image<float>& source, Image<float>& destination)
{
    // A null record gives a null abort tester, which never aborts.
    ConvertToInfraredGray({redWeight, greenWeight, blueWeight, contrast}, source, destination,
                          record ? record->abortTester : nullptr, &range);
}

InfraredSettings InfraredSettings::FromParameters(const FilterParameters& parameters, const IntRect& documentArea,
                                                  double inverseScale)
{
    InfraredSettings settings;
    settings.colorContrast = parameters.GetParameter<int>(Keys::IRco);
    // Hue weights of dye layers 2 and 3: 100 % sensitivity gives 0 (the hue fully exposes the
    // layer), 0 % gives 1.
    auto weight = [&parameters](int key) { return static_cast<float>(parameters.GetParameter<int>(key)) * -0.01f + 1.0f; };
    // Both arrays are ordered reds, yellows, greens, cyans, blues, magentas. This matches the
    // hr..hm order that Apply multiplies them with.
    const int layer2[6] = {Keys::CFr2, Keys::CFy2, Keys::CFg2, Keys::CFc2, Keys::CFb2, Keys::CFm2};
    const int layer3[6] = {Keys::CFr3, Keys::CFy3, Keys::CFg3, Keys::CFc3, Keys::CFb3, Keys::CFm3};
    for (int k = 0; k < 6; ++k) {
        settings.layer2Weights[k] = weight(layer2[k]);
        settings.layer3Weights[k] = weight(layer3[k]);
    }
    // The glow reads the same 'IRho' and 'IRhg' keys as the focus block's halation.
    settings.halation = HalationSettings::FromParameters(parameters, documentArea, inverseScale);
    return settings;
}

Image<float> InfraredGray(const InfraredSettings& settings, const Image<float>& source, const IntRect& rect,
                          bool withOpacity, const AbortTester* abortTester, ProgressUpdateSink* progress)
{
    const PixelOrganization grayOrganization(PixelOrganization::kColorSpaceGray, 1, withOpacity,
                                             PixelOrganization::kOpacityStraight, 1);
    Image<float> gray(grayOrganization, rect);
    // The weights are float constants widened to double, so the sum uses their single-precision
    // values.
    const double redWeight = static_cast<double>(0.8f);
    const double otherWeight = static_cast<double>(0.1f);
    // The contrast ranges from 25 at 'IRco' 0 to 100 at 'IRco' 100 (e.g. 50 gives 62.5).
    const float contrast = static_cast<float>(settings.colorContrast * 0.01 * 75.0 + 25.0);
    // Pixels that the source does not cover keep a defined grey.
    gray.Fill(0.0f, gray.Rect());
    ConvertToInfraredGray({redWeight, otherWeight, otherWeight, contrast}, source, gray, abortTester, progress);
    return gray;
}

float InfraredReach(const FilterParameters& parameters, const IntRect& documentArea)
{
    // The glow here only matters while the infrared film is on, so the reach is zero when 'IRco'
    // <= 0, whatever the halation opacity.
    return parameters.GetParameter<int>(Keys::IRco) > 0 ? HalationReach(parameters, documentArea) : 0.0f;
}

void GlowInfraredGray(const InfraredSettings& settings, Image<float>& gray, const AbortTester* abortTester,
                      ProgressUpdateSink* progress)
{
    if (settings.IsOff())
        return;
    // The halation runs on premultiplied samples, so transparent pixels add less glow; the
    // division afterwards restores straight opacity.
    TWImageUtils::PremultiplyOpacity(gray);
    ApplyHalation(settings.halation, gray, abortTester, progress);
    TWImageUtils::PostdivideOpacity(gray);
}

void Apply(const InfraredSettings& settings, const TwoImageView& view, const RenderRecord& record,
           const AbortTester* abortTester, ProgressUpdateSink* progress)
{
    const Image<float>& gray = view.source;
    Image<float>& image = view.destination;
    // The first grey sample of each row is read at the same y as the image. The grey must
    // therefore cover the image's whole rectangle.
    if (settings.IsOff() || image.IsEmpty() || image.ColorChannels() < 3)
        return;
    const int colorContrast = settings.colorContrast;
    ProgressRange range(progress, 0.0, 1.0);

    // The red channel's brightening curve: 0.5 maps to 0.5 at contrast 0, about 0.7 at 100.
    const float k = static_cast<float>(colorContrast * 0.01 * (-0.19999998807907104)) + 0.5f;
    const BiasCurve curve(1.0f - k);

    const float* w2 = settings.layer2Weights;
    const float* w3 = settings.layer3Weights;

    const AbortTester& abort = AbortOrNever(abortTester);
    const IntRect rect = image.Rect();
    const int colorIndex = image.Organization().ColorIndex();
    const double rows = static_cast<double>(rect.Height());
    for (int y = rect.top; y < rect.bottom; ++y) {
        abort.TestThrow();
        float* rgb = image.RowAddress(y) + colorIndex;
        const float* g = gray.RowAddress(y);
        for (int x = rect.left; x < rect.right; ++x, rgb += image.PixelStep(), g += gray.PixelStep()) {
            float value, hr, hy, hg, hc, hb, hm;
            // All components are read before the colour samples are overwritten below, so green
            // and blue derive from the pixel's own colours, not from the new red.
            FilmSimulatorUtils::GetColorComponents(rgb, value, hr, hy, hg, hc, hb, hm);
            // A hue weight of 0 (100 % sensitivity) subtracts nothing of that hue's component, and
            // a weight of 1 subtracts all of it.
            const float d2 = Clamp01(value - hr * w2[0] - hy * w2[1] - hg * w2[2] - hc * w2[3] - hb * w2[4] - hm * w2[5]);
            const float d3 = Clamp01(value - hr * w3[0] - hy * w3[1] - hg * w3[2] - hc * w3[3] - hb * w3[4] - hm * w3[5]);
            const float red = curve(std::clamp(g[0], 0.0f, 1.0f));
            rgb[0] = red;
            rgb[1] = d2;
            rgb[2] = d3;
        }
        range.Update(static_cast<double>(y - rect.top + 1) / rows);
    }
}

void ApplyColorInfrared(const InfraredSettings& settings, const Image<float>& source, Image<float>& image,
                        const AbortTester* abortTester, ProgressUpdateSink* progress)
{
    if (settings.IsOff() || image.IsEmpty() || image.ColorChannels() < 3)
        return;
    // The bands nest: the grey takes 0..0.4, and the rest 0.4..1 is halved into the glow 0.4..0.7
    // and the colours 0.7..1.
    ProgressRange grayRange(progress, 0.0, 0.4);
    ProgressRange restRange(progress, 0.4, 1.0);
    ProgressRange glowRange(&restRange, 0.0, 0.5);
    ProgressRange colorRange(&restRange, 0.5, 1.0);
    Image<float> gray = InfraredGray(settings, source, image.Rect(), image.HasOpacity(), abortTester, &grayRange);
    GlowInfraredGray(settings, gray, abortTester, &glowRange);
    // An empty record is enough because Apply does not read it.
    Apply(settings, TwoImageView{gray, image}, RenderRecord{}, abortTester, &colorRange);
}

// Explicit instantiations for 8-bit and 16-bit render records, the only sample types the templated
// entries are built for.
template void Halation<unsigned char>(const RenderParameters<unsigned char>*, ProgressRange&, Image<float>&);
template void Halation<unsigned short>(const RenderParameters<unsigned short>*, ProgressRange&, Image<float>&);
template void ConvertToGray<unsigned char>(const RenderParameters<unsigned char>*, double, double, double, float,
                                           ProgressRange&, const Image<float>&, Image<float>&);
template void ConvertToGray<unsigned short>(const RenderParameters<unsigned short>*, double, double, double, float,
                                            ProgressRange&, const Image<float>&, Image<float>&);
