#pragma once
// Tone lookup images: the tone curve evaluated once per render into one row of 10000 entries,
// then applied to the working images with linear interpolation.
//
// A lookup image covers (0, 0, n, 1), has no opacity and as many samples per pixel as colour
// channels; entry i of channel k (sample k of pixel i) is the output level for the input
// i / (n − 1). The grey lookup image has one channel (colour space Gray), the colour lookup
// image the input's colour channels (three for RGB).
//
// Lookup of a value v (single precision): x = v·(n − 1), i = trunc(x),
//     result = t[clamp(i)] + (x − i)·(t[clamp(i + 1)] − t[clamp(i)]),  clamp to 0 .. n − 1.
// So v > 1 gives the last entry, v <= −1/(n − 1) the first, and values in (−1/(n − 1), 0) are
// extrapolated from the first two entries.
//
// Thread rule: the setup task builds the images; any number of main tasks then apply them
// concurrently (read only; every apply call copies the table into its own arrays).

#include "filter/params/FilterParameters.h"
#include "filter/params/ToneCurve.h"
#include "imaging/AbortTester.h"
#include "imaging/Image.h"
#include "imaging/PixelOrganization.h"
#include "imaging/ProgressUpdateSink.h"
#include "render/RenderParameters.h"
#include "render/TwoImageView.h"

#include <memory>

// The tone curve of a parameter set ('CErg', 'CEre', 'CEgr', 'CEbl'); a channel whose text does
// not carry its prefix stays the identity. A pure function of the parameters.
ToneCurve GetToneCurve(const FilterParameters& parameters);

// The tone tables: the effect shape of FilmGrain.h with the two images of TwoImageView.h. The
// source holds the input levels of the entries (the identity ramp of GetImageForLUT), the
// destination becomes the table: each entry is its source entry through the tone curves of the
// render. Source and destination may be one image (the setup task builds the tables in place);
// otherwise the source covers the destination's rectangle with the same organisation. A table is
// not an image of the document: no reach.
struct ToneTableSettings
{
    ToneCurve curve;         // GetToneCurve with the RGB contrast raised by push 'BWpu' / 3
    bool colorTable = false; // set by the caller: the colour table of 'l4cf', else the grey table

    static ToneTableSettings FromParameters(const FilterParameters& parameters);
};

// The grey table: the RGB curve on the first channel. The colour table: the red, green and blue
// curves channel by channel, then the RGB curve on each (a table of fewer than three channels
// keeps its input levels). When the curve cannot affect the input the table keeps its input
// levels (in place: nothing is written). Tests the abort tester (may be null) at every row start
// and reports progress (may be null) over the entries. The record is not read.
void Apply(const ToneTableSettings& settings, const TwoImageView& view, const RenderRecord& record,
           const AbortTester* abort, ProgressUpdateSink* progress);

class ColorLUT
{
public:
    // The entry count of both lookup images of the render engine.
    static constexpr int kEntryCount = 10000;

    // A new lookup image of n entries holding the identity ramp float(i) / float(n − 1).
    // Colour space, channel count, count and opacity-last flag come from organization; the
    // opacity is always dropped. n < 2: the image is returned unfilled (n <= 0: empty).
    static std::shared_ptr<Image<float>> GetImageForLUT(const PixelOrganization& organization, int n);

    // Maps the first sample of every pixel of target through the lookup image's first channel.
    static void ApplyLUT1ToImage(const Image<float>& lut, Image<float>& target);
    // Maps colour channel k (k < min(3, target's colour channels), found through the target's
    // organisation wherever its opacity lies) through channel k of the lookup image. The opacity
    // sample is not touched.
    static void ApplyLUT3ToImage(const Image<float>& lut, Image<float>& target);

    // The organisation of the grey lookup image: (Gray, 1 channel, no opacity, opacity last).
    static PixelOrganization GrayLUTOrganization();
};
