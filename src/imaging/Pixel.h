#pragma once
// The value of one pixel: its organisation and its samples. A free-standing pixel keeps its
// samples inline; the pixel an image iterator stands on points into the image, so writing its
// samples writes the image.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>

#include "imaging/PixelOrganization.h"

template <typename T>
class Pixel
{
public:
    // Inline room: up to seven colour channels and opacity.
    static constexpr int kMaxSamples = 8;

    PixelOrganization organization;
    // The inline storage for a free-standing pixel, or the pixel's place in an image.
    T* samples;

    // A free-standing pixel of organisation (666, 1, false, 1, 1, 1), samples 0.
    Pixel() : samples(storage_) { std::fill(storage_, storage_ + kMaxSamples, T(0)); }
    // A free-standing pixel of the organisation, samples 0. The organisation's samplesPerPixel
    // is recomputed from its channels and opacity flag and must not exceed kMaxSamples.
    explicit Pixel(const PixelOrganization& org) : organization(org), samples(storage_)
    {
        organization.samplesPerPixel = org.ComputedSamplesPerPixel();
        if (organization.samplesPerPixel > kMaxSamples || organization.samplesPerPixel < 1)
            throw std::invalid_argument("Pixel: unsupported number of samples per pixel");
        std::fill(storage_, storage_ + kMaxSamples, T(0));
    }
    // A free-standing pixel with the given samples in order (colours, then opacity when last);
    // missing samples are 0, extra values are ignored.
    Pixel(const PixelOrganization& org, std::initializer_list<T> values) : Pixel(org)
    {
        int i = 0;
        for (T v : values) {
            if (i >= organization.samplesPerPixel)
                break;
            storage_[i++] = v;
        }
    }
    // A pixel looking at samples owned elsewhere (in an image); no copy is made.
    Pixel(const PixelOrganization& org, T* where) : organization(org), samples(where)
    {
        organization.samplesPerPixel = org.ComputedSamplesPerPixel();
        std::fill(storage_, storage_ + kMaxSamples, T(0));
    }

    // A copy is always free-standing: it holds the other's organisation and sample values.
    Pixel(const Pixel& o) : organization(o.organization), samples(storage_)
    {
        std::fill(storage_, storage_ + kMaxSamples, T(0));
        std::copy(o.samples, o.samples + std::min(o.organization.samplesPerPixel, kMaxSamples), storage_);
    }
    // Assignment writes values where this pixel's samples live. A free-standing pixel takes the
    // other's organisation and all its samples. A pixel that points into an image keeps its
    // organisation and takes the first min(own, other's) samples, so the image's layout never
    // changes through it (an RGB pixel assigned to an RGBA image pixel leaves its opacity).
    Pixel& operator=(const Pixel& o)
    {
        if (this == &o)
            return *this;
        if (IsFreeStanding()) {
            organization = o.organization;
            std::copy(o.samples, o.samples + std::min(o.organization.samplesPerPixel, kMaxSamples), storage_);
        } else {
            const int n = std::min(organization.samplesPerPixel, o.organization.samplesPerPixel);
            std::copy(o.samples, o.samples + n, samples);
        }
        return *this;
    }

    bool IsFreeStanding() const { return samples == storage_; }

    T& operator[](int i) { return samples[i]; }
    const T& operator[](int i) const { return samples[i]; }

    int ColorChannels() const { return organization.colorChannels; }
    bool HasOpacity() const { return organization.hasOpacity; }
    int SamplesPerPixel() const { return organization.samplesPerPixel; }
    // Colour sample c (0-based), wherever the opacity sits.
    T& Color(int c) { return samples[organization.ColorIndex() + c]; }
    const T& Color(int c) const { return samples[organization.ColorIndex() + c]; }
    // The opacity sample; only for an organisation with opacity.
    T& Opacity() { return samples[organization.OpacityIndex()]; }
    const T& Opacity() const { return samples[organization.OpacityIndex()]; }

    // Sets every sample (colour and opacity) to v.
    void SetAll(T v) { std::fill(samples, samples + organization.samplesPerPixel, v); }

    // Writes top composited over bottom into this pixel (8-bit and 16-bit; defined with the
    // image measurements in ImageMeasurements.cpp).
    void CompositeFramebuffer(const Pixel& top, const Pixel& bottom);

    // Sample-wise equality of organisation and values.
    bool operator==(const Pixel& o) const
    {
        return organization == o.organization &&
               std::equal(samples, samples + organization.samplesPerPixel, o.samples);
    }

private:
    T storage_[kMaxSamples];
};
