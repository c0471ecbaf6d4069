#pragma once
// Shared pieces of the film-look tests: the product filter with its pipelines, the registry's
// default parameters, float images, and a whole-image render through the processing driver.

#include "filter/GeneralFilter.h"
#include "filter/LumivaneFilter.h"
#include "filter/params/ParameterKeys.h"
#include "imaging/Image.h"
#include "imaging/TWImageBuffer.h"
#include "render/LumivaneRenderPipeline.h"
#include "render/TWProcess.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace filmlook {

// A product filter whose constructor built both film-look pipelines, parameter types registered.
inline std::shared_ptr<LumivaneFilter> MakeFilter()
{
    RegisterLumivaneRenderPipelines();
    return std::static_pointer_cast<LumivaneFilter>(GeneralFilter::CreateFilter(0));
}

// Every registered key with its default, in the given filter mode.
inline FilterParameters DefaultParameters(int filterMode = Keys::l4bw)
{
    FilterParameters parameters;
    MakeFilter()->InitializeParameters(parameters);
    parameters.SetParameter(Keys::FiMO, filterMode);
    return parameters;
}

// A float image over rect with the given organisation, every sample set from a per-pixel list
// (row-major, samplesPerPixel values a pixel).
inline Image<float> FloatImage(const PixelOrganization& organization, const IntRect& rect,
                               const std::vector<float>& samples)
{
    Image<float> image(organization, rect);
    size_t i = 0;
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            for (int c = 0; c < image.SamplesPerPixel(); ++c)
                image.PixelAddress(x, y)[c] = samples.at(i++);
    return image;
}

template <typename T>
T* BufferPixel(const TWImageBuffer& buffer, int x, int y)
{
    return reinterpret_cast<T*>(buffer.PixelAddress(x, y));
}

// One image rendered from an in-memory buffer through TWProcess::ProcessImage.
template <typename T>
struct BufferRender
{
    BufferRender(std::shared_ptr<TWImageBuffer> in, bool opacity)
        : organization(PixelOrganization::kColorSpaceRGB, 3, opacity), input(std::move(in))
    {
        output = std::make_shared<TWImageBuffer>(input->Rect(), int(sizeof(T)), input->SamplesPerPixel());
    }

    TWResult Run(const FilterParameters& parameters, int tasks = 0, std::shared_ptr<TWImageBuffer> mask = nullptr,
                 bool outputOnNewLayerAvailable = false, PreviewParameters::PreviewMode mode =
                                                             PreviewParameters::FinalRender)
    {
        const IntRect area = input->Rect();
        TWProcess::ProcessConfiguration config({.filter = filter,
                                                .parameters = parameters,
                                                .standAlone = true,
                                                .organization = organization,
                                                .layerArea = area,
                                                .selectionArea = area,
                                                .documentArea = area,
                                                .randomSeed = 7,
                                                .previewMode = mode,
                                                .inputBuffer = input,
                                                .outputBuffer = output,
                                                .scaledMaskBuffer = mask,
                                                .unscaledMaskBuffer = mask});
        config.SetTaskCount(tasks);
        config.SetOutputOnNewLayerAvailable(outputOnNewLayerAvailable);
        return TWProcess::ProcessImage(config);
    }

    // The output's bytes, row by row (the buffers pad rows; padding is left out).
    std::vector<T> OutputSamples() const
    {
        std::vector<T> samples;
        const IntRect& r = output->Rect();
        for (int y = r.top; y < r.bottom; ++y) {
            const T* p = BufferPixel<T>(*output, r.left, y);
            samples.insert(samples.end(), p, p + static_cast<size_t>(r.Width()) * output->SamplesPerPixel());
        }
        return samples;
    }

    std::shared_ptr<LumivaneFilter> filter = MakeFilter();
    PixelOrganization organization;
    std::shared_ptr<TWImageBuffer> input;
    std::shared_ptr<TWImageBuffer> output;
};

// Sets or removes a root-level or grouped setting for the lifetime of the object.
class ScopedSetting
{
public:
    ScopedSetting(const QString& key, const QVariant& value) : m_key(key)
    {
        QSettings settings;
        m_had = settings.contains(key);
        m_old = settings.value(key);
        settings.setValue(key, value);
        settings.sync();
    }
    ~ScopedSetting()
    {
        QSettings settings;
        if (m_had)
            settings.setValue(m_key, m_old);
        else
            settings.remove(m_key);
        settings.sync();
    }

private:
    QString m_key;
    bool m_had = false;
    QVariant m_old;
};

}  // namespace filmlook
