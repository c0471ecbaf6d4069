#pragma once

// Small helpers for the pixel-operation tests: images filled from a function, sample access by
// absolute coordinates, and testers / sinks that record or abort.

#include "imaging/AbortTester.h"
#include "imaging/Image.h"
#include "imaging/ProgressUpdateSink.h"
#include "imaging/SingleChannelImage.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace pixeltest {

inline PixelOrganization Grey() { return PixelOrganization(PixelOrganization::kColorSpaceGray, 1, false); }
inline PixelOrganization Rgb() { return PixelOrganization::RGB(); }
inline PixelOrganization Rgba() { return PixelOrganization::RGBA(); }

template <typename T, typename F>
Image<T> MakeImage(const PixelOrganization& org, const IntRect& rect, F f)
{
    Image<T> image(org, rect);
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            for (int c = 0; c < image.SamplesPerPixel(); ++c)
                image.PixelAddress(x, y)[c] = static_cast<T>(f(x, y, c));
    return image;
}

template <typename T, typename F>
SingleChannelImage<T> MakeMask(const IntRect& rect, F f)
{
    SingleChannelImage<T> mask(rect);
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            *mask.PixelAddress(x, y) = static_cast<T>(f(x, y));
    return mask;
}

template <typename T>
T At(const Image<T>& image, int x, int y, int c = 0)
{
    return image.PixelAddress(x, y)[c];
}

// Every sample of the image's rectangle, row by row (padding excluded).
template <typename T>
std::vector<T> Samples(const Image<T>& image)
{
    std::vector<T> out;
    const IntRect r = image.Rect();
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            for (int c = 0; c < image.SamplesPerPixel(); ++c)
                out.push_back(image.PixelAddress(x, y)[c]);
    return out;
}

// Deterministic pseudo-random sample values (a small LCG), so failures reproduce.
inline uint32_t Hash(int x, int y, int c)
{
    uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u
                 ^ static_cast<uint32_t>(c + 1) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

// Answers true from the n-th question on (n counted from 1); counts the questions.
class AbortAfter final : public AbortTester {
public:
    explicit AbortAfter(int n) : m_n(n) {}
    bool Test() const override { return ++m_calls >= m_n; }
    void TestThrow() const override
    {
        if (Test())
            throw RenderAbortException();
    }
    int Calls() const { return m_calls; }

private:
    int m_n;
    mutable std::atomic<int> m_calls{0};
};

class RecordingSink final : public ProgressUpdateSink {
public:
    void Update(double fraction) override { values.push_back(fraction); }
    std::vector<double> values;
};

} // namespace pixeltest
