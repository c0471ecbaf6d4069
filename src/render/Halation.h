#pragma once
// Halation: the glow around bright areas. Highlights above a threshold set by 'IRhg' are
// blurred and screened over the image with the opacity 'IRho' (nothing when 'IRho' <= 0).
// For an RGB image the three colour samples glow, for any other colour space the first sample.
// Reports progress only through its blur.

#include "filter/FilterParameters.h"
#include "imaging/Image.h"
#include "imaging/ProgressUpdateSink.h"
#include "render/RenderParameters.h"

// Everything the halation reads of the parameters.
struct HalationSettings
{
    int opacity = 0;     // 'IRho', percent
    double spread = 0.0; // 'IRhg'

    static HalationSettings FromParameters(const FilterParameters& parameters);
};

// The whole effect on one working image; the document area, the scale and the abort tester come
// from the record.
void ApplyHalation(const HalationSettings& settings, const RenderRecord& record, Image<float>& target,
                   ProgressRange& range);

// The main tasks' entry: the settings of the record's parameters (nothing without parameters).
template <typename T>
void Halation(const RenderParameters<T>* record, ProgressRange& range, Image<float>& target);
