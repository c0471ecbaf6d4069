// Focus blur and sharpening of the focus block of both main tasks.

#include "render/FocusEffects.h"

#include "filter/params/ParameterKeys.h"
#include "imaging/Blur.h"
#include "render/FilmGrain.h"
#include "render/FilmSimulatorUtils.h"
#include "render/SeamlessGaussianBlur.h"

#include <algorithm>
#include <cmath>

namespace {

// Blurs image with sigma and moves every sample of every pixel (opacity included) towards its
// blurred value by weight(x, y), row by row as the blur hands the rows on: no second image.
template <typename Weight>
void BlendTowardsBlurred(Image<float>& image, double sigma, const AbortTester* abort, ProgressUpdateSink* progress,
                         Weight&& weight)
{
    // The blur works on rows counted from 0, and the rectangle maps them back to image rows and
    // columns.
    const IntRect rect = image.Rect();
    const int samples = image.SamplesPerPixel();
    const int step = image.PixelStep();
    const int width = rect.Width();
    // BlurRows pulls each source row through the first callback and hands each blurred row to the
    // second, which blends it into the image in place.
    SeamlessGaussianBlur::BlurRows(
        width, rect.Height(), samples, sigma,
        [&](int y, float* row) { SeamlessGaussianBlur::ReadImageRow(image, y, row); },
        [&](int y, const float* f) {
            // The blur's y is relative, so rect.top is added to find the image row.
            float* g = image.RowAddress(rect.top + y);
            // Image pixels are PixelStep apart, but the blurred row packs exactly `samples` floats
            // per pixel, so the two pointers advance by different amounts.
            for (int x = rect.left; x < rect.right; ++x, g += step, f += samples) {
                // The weight receives absolute coordinates, which lets the lens weight be measured
                // against the frame whatever the square.
                const float m = weight(x, rect.top + y);
                // For example, g = 0.2, f = 0.6 and m = 0.25 give 0.3. A weight of 0 leaves the
                // sample as it is.
                for (int c = 0; c < samples; ++c)
                    g[c] = (f[c] - g[c]) * m + g[c];
            }
        },
        abort, progress, 0.0, 1.0);
}

}  // namespace

float FocusBlurOpacity(const FilterParameters& parameters)
{
    // For example, 3 stops of push with 'CFbo' 0 give 0.6. With both set, the sum can go above 1,
    // which ApplyFocusBlur clamps.
    return static_cast<float>(parameters.GetParameter<double>(Keys::BWpu) / 3.0) * 0.6f +
           static_cast<float>(parameters.GetParameter<int>(Keys::CFbo) * 0.01);
}

float BlurSigma(const FilterParameters& parameters, const IntRect& rect)
{
    // The mean side of the rectangle, in single precision.
    const float h = static_cast<float>((rect.right - rect.left) + (rect.bottom - rect.top)) * 0.5f;
    const int opacity = parameters.GetParameter<int>(Keys::CFbo);
    const float amount = FocusBlurOpacity(parameters);
    // A NaN amount also fails this test and gives no blur.
    if (!(amount > 0.0f))
        return 0.0f;

    // t runs from 0 at radius 0 through 0.2 at 50 to 1 at 100 (a hyperbola through those
    // points); the constants are the double next above 1/3 and that value times (1 + itself).
    const double radius = parameters.GetParameter<double>(Keys::CFbr);
    // Checked at the three points: radius 0 gives 0.333 − 0.333 = 0, radius 50 gives 0.533 − 0.333
    // = 0.2, and radius 100 gives 1.333 − 0.333 = 1.
    const double t = 0.44444444444444453 / (radius * -0.01 + 1.0 + 0.33333333333333337) - 0.33333333333333337;
    double w;
    if (t < 0.0)
        w = 0.0;
    else if (t > 1.0)
        w = 0.05;
    else
        w = 0.05 * static_cast<double>(static_cast<float>(t));

    float attenuation = 1.0f;
    // With an inverse scale of 1 the grain size is in document pixels; the attenuation is not used
    // here.
    const float grain = 0.4f * FilmGrain::GrainSize(parameters, 1.0, attenuation, rect);
    const float b = static_cast<float>(static_cast<double>(h) * w);
    const float k = static_cast<float>(opacity * 0.01);
    // The result runs linearly from 0.4 × grain size at 'CFbo' 0 to h·w at 100. For example, h =
    // 1000, radius 100 (w = 0.05), grain size 2 and 'CFbo' 50 give (50 − 0.8) · 0.5 + 0.8 = 25.4.
    return (b - grain) * k + grain;
}

float FocusBlurReach(const FilterParameters& parameters, const IntRect& rect) { return BlurSigma(parameters, rect); }

float SharpeningReach(const FilterParameters& parameters, const IntRect& rect)
{
    if (!(parameters.GetParameter<double>(Keys::CFsa) > 0.0))
        return 0.0f;
    const float h = static_cast<float>((rect.right - rect.left) + (rect.bottom - rect.top)) * 0.5f;
    // For example, 'CFsr' 100 on a mean side of 2000 gives a reach of 5 document pixels.
    return static_cast<float>(parameters.GetParameter<double>(Keys::CFsr) * 0.01 * 0.0025 * static_cast<double>(h));
}

FocusBlurSettings FocusBlurSettings::FromParameters(const FilterParameters& parameters, const IntRect& documentArea,
                                                     double inverseScale, const IntRect& frame)
{
    FocusBlurSettings settings;
    settings.opacity = FocusBlurOpacity(parameters);
    // Dividing by the inverse scale turns document pixels into rendered pixels (25.4 at inverse
    // scale 4 gives 6.35). The floor of 0.35 also replaces a NaN.
    double sigma = static_cast<double>(BlurSigma(parameters, documentArea)) / inverseScale;
    if (!(sigma >= 0.35))
        sigma = 0.35;
    settings.sigma = sigma;
    settings.lensSetting = parameters.GetParameter<int>(Keys::CFlb);
    settings.frame = frame;
    return settings;
}

void ApplyFocusBlur(const FocusBlurSettings& settings, Image<float>& image, const AbortTester* abort,
                    ProgressUpdateSink* progress)
{
    // An opacity of 0 or below, or NaN, leaves the image untouched.
    if (!(settings.opacity > 0.0f) || image.IsEmpty())
        return;

    // Not the recursive blur: squares must join byte for byte (SeamlessGaussianBlur.h).
    const float opacity = std::clamp(settings.opacity, 0.0f, 1.0f);

    const int lensSetting = settings.lensSetting;
    // A lens setting of 0 blends every pixel by the same opacity.
    if (lensSetting == 0) {
        BlendTowardsBlurred(image, settings.sigma, abort, progress, [opacity](int, int) { return opacity; });
        return;
    }

    // Lens blur: weakest at the centre of the frame, full opacity towards its edges; a stronger
    // setting moves the onset inwards.
    const float lens = static_cast<float>(lensSetting) * 0.01f;
    // The bias argument runs from about 0.94 at setting 1 to 0.4 at setting 100.
    const BiasCurve bias(1.0f - (0.55f * lens + 0.05f));
    const IntRect& frame = settings.frame;
    const float cx = static_cast<float>(frame.left + frame.right) * 0.5f;
    const float cy = static_cast<float>(frame.top + frame.bottom) * 0.5f;
    // The radius is a quarter of width plus height. For example, a 400 × 200 frame gives 150.
    const float radius = static_cast<float>(frame.right + frame.bottom - frame.top - frame.left) * 0.25f;
    // For example, setting 20 gives an offset of 0, and setting 100 gives 0.4, which shifts the
    // onset inwards.
    const float offset = lens * 0.5f - 0.1f;
    BlendTowardsBlurred(image, settings.sigma, abort, progress, [&](int x, int y) {
        float m = 1.0f; // a frame without size blurs everything
        if (radius > 0.0f) {
            const float dx = (static_cast<float>(x) - cx) / radius;
            const float dy = (static_cast<float>(y) - cy) / radius;
            // At setting 100 the centre gets 0, and a point one radius from the centre gets 1.41 −
            // 0.4 ≈ 1.01, clamped to 1.
            m = std::clamp(std::sqrt(dx * dx + dy * dy) * 1.4142135f - offset, 0.0f, 1.0f);
        }
        m = bias(m);
        return m * opacity;
    });
}

template <typename T>
void ApplyFocusBlur(const RenderParameters<T>* record, ProgressRange& range, Image<float>& image, float blurOpacity)
{
    // The opacity comes from the caller and replaces the one FromParameters derives.
    if (!record || !record->filterParameters || !(blurOpacity > 0.0f) || image.IsEmpty())
        return;
    FocusBlurSettings settings = FocusBlurSettings::FromParameters(*record->filterParameters, record->documentArea,
                                                                   record->inverseScale, record->scaledLayerArea);
    settings.opacity = blurOpacity;
    // The record's progress range serves as the progress sink.
    Apply(settings, image, *record, record->abortTester, &range);
}

SharpeningSettings SharpeningSettings::FromParameters(const FilterParameters& parameters, const IntRect& documentArea,
                                                      double inverseScale, bool brightnessOnly)
{
    SharpeningSettings settings;
    const double amount = parameters.GetParameter<double>(Keys::CFsa);
    settings.amount = amount;
    const IntRect& document = documentArea;
    // This is the same mean side SharpeningReach uses, so the radius here matches the reach
    // counted into the tiling margin.
    const float halfSum = static_cast<float>(document.Width() + document.Height()) * 0.5f;
    const float documentRadius =
        static_cast<float>(parameters.GetParameter<double>(Keys::CFsr) * 0.01 * 0.0025 * static_cast<double>(halfSum));
    double radius = static_cast<double>(documentRadius) / inverseScale;
    // The radius floor of 0.4 rendered pixels also replaces a NaN.
    if (!(radius >= 0.4))
        radius = 0.4;
    settings.radius = radius;
    // For example, an amount of 100 gives an unsharp strength of 5.
    settings.unsharpAmount = static_cast<float>(amount) * 0.01f * 5.0f;
    settings.threshold = static_cast<float>(parameters.GetParameter<double>(Keys::CFst)) * 0.01f;
    settings.brightnessOnly = brightnessOnly;
    return settings;
}

void ApplySharpening(const SharpeningSettings& settings, Image<float>& image, const AbortTester* abort,
                     ProgressUpdateSink* progress)
{
    // Amounts of 0.001 or below count as off.
    if (image.IsEmpty() || !(settings.amount > 0.001))
        return;

    // The image blurred (tile-exact, SeamlessGaussianBlur.h) row by row; each blurred row is
    // sharpened against the row as it was, which the blur hands on before that row is written.
    const IntRect rect = image.Rect();
    const int samples = image.SamplesPerPixel();
    const int width = rect.Width();
    // One row in the image's organisation, its pixels side by side as the blur hands them on.
    Image<float> blurredRow(image.Organization(), IntRect(rect.left, 0, rect.right, 1));
    float* const result = blurredRow.RowAddress(0);
    SeamlessGaussianBlur::BlurRows(
        width, rect.Height(), samples, settings.radius,
        [&](int y, float* row) { SeamlessGaussianBlur::ReadImageRow(image, y, row); },
        [&](int y, const float* blurred) {
            // The blurred samples are copied into the row image's memory. After UnsharpMaskPixels
            // has used them, WriteImageRow copies that same buffer back into image row y.
            std::copy_n(blurred, static_cast<size_t>(width) * samples, result);
            TWImageUtils::UnsharpMaskPixels(image, image.RowAddress(rect.top + y), blurredRow, result, width,
                                            settings.unsharpAmount, settings.threshold, settings.brightnessOnly);
            SeamlessGaussianBlur::WriteImageRow(image, y, result);
        },
        abort, progress, 0.0, 1.0);
}

template <typename T>
void ApplySharpening(const RenderParameters<T>* record, ProgressRange& range, Image<float>& image,
                     bool brightnessOnly)
{
    // Without a record, parameters or pixels, the image is left as it is.
    if (!record || !record->filterParameters || image.IsEmpty())
        return;
    Apply(SharpeningSettings::FromParameters(*record->filterParameters, record->documentArea, record->inverseScale,
                                             brightnessOnly),
          image, *record, record->abortTester, &range);
}

// Only these two sample types are instantiated for the record-taking entries.
template void ApplyFocusBlur<unsigned char>(const RenderParameters<unsigned char>*, ProgressRange&, Image<float>&, float);
template void ApplyFocusBlur<unsigned short>(const RenderParameters<unsigned short>*, ProgressRange&, Image<float>&, float);
template void ApplySharpening<unsigned char>(const RenderParameters<unsigned char>*, ProgressRange&, Image<float>&, bool);
template void ApplySharpening<unsigned short>(const RenderParameters<unsigned short>*, ProgressRange&, Image<float>&, bool);
