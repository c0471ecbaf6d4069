/*
 * Clamps, blends and converts float working images whose samples are meant to lie in 0..1.
 * ClampColorSamples and BlendColorSamples touch colour channels only. WriteBackFromUnit clamps the
 * working samples in place and writes the same values, scaled to the sample type, into the output,
 * so both images agree afterwards. Each function that has a fast path uses it for rows that form
 * one unbroken run of samples, and otherwise steps pixel by pixel.
 */
#include "render/SampleConversion.h"

#include "imaging/UnitInterval.h"

#include <algorithm>

namespace {

template <typename T>
struct UnitScale;
template <>
struct UnitScale<unsigned char>
{
    static constexpr float value = 255.0f;
};
template <>
struct UnitScale<unsigned short>
{
    // 16-bit samples span 0..32768, so 1.0 writes 32768 and 0.5 writes 16384.
    static constexpr float value = 32768.0f;
};

}  // namespace

void ClampColorSamples(Image<float>& image)
{
    const IntRect& r = image.Rect();
    const int first = image.Organization().ColorIndex();
    const int channels = image.ColorChannels();
    // With colour first and nothing else in a pixel, a row is one run of floats; RGB 100 pixels
    // wide gives 300 floats.
    if (first == 0 && image.PixelStep() == channels) { // colour samples only: one run per row
        const size_t count = size_t(r.Width()) * size_t(channels);
        for (int y = r.top; y < r.bottom; ++y) {
            float* px = image.PixelAddress(r.left, y);
            for (size_t i = 0; i < count; ++i)
                px[i] = Clamp01(px[i]);
        }
        return;
    }
    for (int y = r.top; y < r.bottom; ++y) {
        float* px = image.PixelAddress(r.left, y) + first;
        for (int x = r.left; x < r.right; ++x, px += image.PixelStep())
            for (int c = 0; c < channels; ++c)
                px[c] = Clamp01(px[c]);
    }
}

void BlendColorSamples(Image<float>& image, const Image<float>& original, float k)
{
    const IntRect r = image.Rect().Intersection(original.Rect());
    const int first = image.Organization().ColorIndex();
    const int originalFirst = original.Organization().ColorIndex();
    // Only the shared rectangle and the channels both images have are blended. k 0 restores the
    // original and k 1 keeps the working value; w 0.8, o 0.2 and k 0.5 give 0.5.
    const int channels = std::min(image.ColorChannels(), original.ColorChannels());
    for (int y = r.top; y < r.bottom; ++y) {
        float* w = image.PixelAddress(r.left, y) + first;
        const float* o = original.PixelAddress(r.left, y) + originalFirst;
        for (int x = r.left; x < r.right; ++x, w += image.PixelStep(), o += original.PixelStep())
            for (int c = 0; c < channels; ++c)
                w[c] = (w[c] - o[c]) * k + o[c];
    }
}

template <typename T>
void WriteBackFromUnit(Image<float>& working, Image<T>& output)
{
    const IntRect r = working.Rect().Intersection(output.Rect());
    if (r.IsEmpty())
        return;
    const PixelOrganization& wo = working.Organization();
    const PixelOrganization& oo = output.Organization();
    const int channels = std::min(wo.colorChannels, oo.colorChannels);
    const int wFirst = wo.ColorIndex();
    const int oFirst = oo.ColorIndex();
    // Opacity is converted only when both images have it; otherwise only colour is written.
    const bool opacity = wo.hasOpacity && oo.hasOpacity;
    const int wOpacity = wo.OpacityIndex();
    const int oOpacity = oo.OpacityIndex();
    constexpr float scale = UnitScale<T>::value;
    // Both images holding exactly the samples written, in the same places: each row is one run of
    // samples, each taking the same steps as below (vector code).
    const int step = working.PixelStep();
    // Dense means the same step, colour at index 0, and either opacity right after the colour with
    // nothing else, or opacity in neither image. Flat index i then names the same sample in both
    // images.
    const bool dense = output.PixelStep() == step && wFirst == 0 && oFirst == 0 &&
                       (opacity ? (wOpacity == channels && oOpacity == channels && step == channels + 1)
                                : (step == channels && !wo.hasOpacity && !oo.hasOpacity));
    if (dense) {
        const size_t count = size_t(r.Width()) * size_t(step);
        for (int y = r.top; y < r.bottom; ++y) {
            float* w = working.PixelAddress(r.left, y);
            T* o = output.PixelAddress(r.left, y);
            for (size_t i = 0; i < count; ++i) {
                const float v = Clamp01(w[i]);
                w[i] = v;
                // The cast truncates: 0.999 times 255 is 254.745, stored as 254.
                o[i] = static_cast<T>(v * scale);
            }
        }
        return;
    }
    for (int y = r.top; y < r.bottom; ++y) {
        float* w = working.PixelAddress(r.left, y);
        T* o = output.PixelAddress(r.left, y);
        for (int x = r.left; x < r.right; ++x, w += working.PixelStep(), o += output.PixelStep()) {
            for (int c = 0; c < channels; ++c) {
                const float v = Clamp01(w[wFirst + c]);
                w[wFirst + c] = v;
                o[oFirst + c] = static_cast<T>(v * scale);
            }
            if (opacity) {
                const float v = Clamp01(w[wOpacity]);
                w[wOpacity] = v;
                o[oOpacity] = static_cast<T>(v * scale);
            }
        }
    }
}

// Instantiated for the two host sample types only.
template void WriteBackFromUnit<unsigned char>(Image<float>&, Image<unsigned char>&);
template void WriteBackFromUnit<unsigned short>(Image<float>&, Image<unsigned short>&);
