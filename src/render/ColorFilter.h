#pragma once
// The colour work that comes first in both film modes, and the black-and-white conversion.
//
// ColorFilter: one pass over the whole working image (row-major; abort test at each row start,
// progress at each row end). The filter pixel F is built once from 'CFfc' (filter colour),
// 'CFfd' (density), 'CFwa' (warming above 0 / cooling otherwise, with the fixed tints
// "RGB: 255 228 191" and "RGB: 191 243 255") and 'CFpb' (preserve brightness); the filter
// applies when density or warmth is non-zero.
//   colour film ('l4cf'):   ColorFilterWithPreserveBrightness, then the saturation by tone
//                           ('CSsh', 'CSmi', 'CShi') and by hue ('CFsb', 'CSb?'), always.
//   black and white:        ColorFilterWithPreserveBrightnessBlackAndWhite, nothing else.
//
// ConvertToGray6Channels: grey = clamp((value − Σ component_k · (0.5 − 0.01·mixer_k))
//                                       · sky · foliage, 0, 1)
// with the six mixer values of 'BWcc' (ColorConverterData text) and the sky and foliage contrast
// 'IRco'. The grey image receives the colour image's opacity when it has one.
//
// Only the colour samples of a pixel are read or written (found through its organisation);
// opacity is never changed. Everything that depends only on the parameters is computed once
// per pass.

#include "filter/params/FilterParameters.h"
#include "imaging/AbortTester.h"
#include "imaging/Image.h"
#include "imaging/ProgressUpdateSink.h"
#include "imaging/ColorPassRows.h"
#include "render/RenderParameters.h"
#include "render/TwoImageView.h"

// Everything the colour filter pass derives from the parameters, once per pass (the effect shape
// of FilmGrain.h). The pass reads only the pixel itself: no reach.
struct ColorFilterSettings
{
    FilterParameters parameters;     // the black-and-white filter reads 'CFfd' per pixel
    bool blackAndWhite = false;      // 'FiMO' = 'l4bw'
    bool preserveBrightness = false; // 'CFpb'
    bool filterApplies = false;      // density or warmth is not 0
    float filter[3] = {1.0f, 1.0f, 1.0f}; // the filter pixel F
    ColorPassRows::SaturationConstants saturation{};

    static ColorFilterSettings FromParameters(const FilterParameters& parameters);
};

// The colour filter pass on the colour samples of every pixel (view); tests the abort tester (may
// be null) at every row start, reports progress (may be null) at every row end. The record is not
// read.
void Apply(const ColorFilterSettings& settings, Image<float>& view, const RenderRecord& record,
           const AbortTester* abort, ProgressUpdateSink* progress);
// The main tasks' entry: the record's parameters and abort tester.
template <typename T>
void ColorFilter(const RenderParameters<T>* record, ProgressRange& range, Image<float>& image);

// The saturation by tone and hue of colour film on one pixel (rgb: its three colour samples); the
// pass itself runs ColorPassRows::ScaleSaturationRun, which gives the same bits.
void ScaleSaturationByToneAndHue(const ColorPassRows::SaturationConstants& factors, float* rgb);

// filter and scratch hold three samples; rgb points at the pixel's colour samples.
template <typename F>
void ColorFilterWithPreserveBrightness(const F* filter, bool preserveBrightness, F* scratch, F* rgb);

// Reads 'CFfd' itself: with preserve brightness the density blends the filtered pixel in.
template <typename F>
void ColorFilterWithPreserveBrightnessBlackAndWhite(const FilterParameters& parameters, const F* filter,
                                                    bool preserveBrightness, F* scratch, F* rgb);

// Everything the channel-mixer grey conversion derives from the parameters, once per pass (the
// effect shape of FilmGrain.h, with the two images of TwoImageView.h). The conversion reads only
// the pixel itself: no reach.
struct GrayConversionSettings
{
    float weights[6] = {}; // 0.5 − 0.01 · mixer value: reds, yellows, greens, cyans, blues, magentas
    float contrast = 0.0f; // k = 'IRco' · 0.01: the sky and foliage contrast

    static GrayConversionSettings FromParameters(const FilterParameters& parameters);
};

// The channel-mixer grey conversion of the view's source (the colour image) into its destination
// (the grey image) over their overlap; tests the abort tester (may be null) and reports progress
// (may be null) at every row start. The record is not read.
void Apply(const GrayConversionSettings& settings, const TwoImageView& view, const RenderRecord& record,
           const AbortTester* abort, ProgressUpdateSink* progress);
// The main tasks' entry: the record's parameters and abort tester.
template <typename T>
void ConvertToGray6Channels(const RenderParameters<T>* record, ProgressRange& range, const Image<float>& color,
                            Image<float>& gray);
