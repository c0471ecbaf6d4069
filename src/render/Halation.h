#pragma once
// Halation: the glow around bright areas. Highlights above a threshold set by 'IRhg' are
// blurred and screened over the image with the opacity 'IRho' (nothing when 'IRho' <= 0).
// For an RGB image the three colour samples glow, for any other colour space the first sample.
// Reports progress only through its blur.

#include "filter/params/FilterParameters.h"
#include "imaging/AbortTester.h"
#include "imaging/Image.h"
#include "imaging/IntRect.h"
#include "imaging/ProgressUpdateSink.h"
#include "render/RenderParameters.h"

// Everything the halation derives from the parameters and the render's geometry.
struct HalationSettings
{
    int opacity = 0;     // 'IRho', percent
    double spread = 0.0; // 'IRhg'
    double sigma = 1.0;  // the glow's blur sigma in rendered pixels (HalationSigma)

    static HalationSettings FromParameters(const FilterParameters& parameters, const IntRect& documentArea,
                                           double inverseScale);
};

// The glow threshold of a halation spread: 0.7 at spread 0 falling to 0.2 at spread 100.
float HalationThreshold(double spread);
// The glow's blur sigma in rendered pixels: spread / 100 · 2 % of the document's mean side, at
// least one document pixel, divided by the inverse scale.
double HalationSigma(double spread, const IntRect& documentArea, double inverseScale);
// The reach of the glow: how far around a pixel it reads, in document pixels over the document
// area: the glow's radius (spread / 100 · 2 % of the mean side, at least 1) while 'IRho' >= 1,
// else 0. In single precision, as the tiling margin (TilingMargin.h) adds it.
float HalationReach(const FilterParameters& parameters, const IntRect& documentArea);

// The whole effect on one working image. The abort tester may be null (never aborts), progress
// may be null (no reports).
void ApplyHalation(const HalationSettings& settings, Image<float>& target, const AbortTester* abort,
                   ProgressUpdateSink* progress);

// The effect shape of FilmGrain.h (HalationSettings::FromParameters, HalationReach): ApplyHalation;
// the record is not read.
inline void Apply(const HalationSettings& settings, Image<float>& view, const RenderRecord& record,
                  const AbortTester* abort, ProgressUpdateSink* progress)
{
    ApplyHalation(settings, view, abort, progress);
}

// The main tasks' entry: the settings of the record's parameters and geometry (nothing without
// parameters), the record's abort tester.
template <typename T>
void Halation(const RenderParameters<T>* record, ProgressRange& range, Image<float>& target);
