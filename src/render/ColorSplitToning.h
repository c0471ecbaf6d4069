#pragma once
// Colour split toning: two inks tint the photograph, each weighted towards a lightness (its
// position), while every pixel keeps its HSL lightness; only hue and saturation move towards the
// inks. The colour-film task's entries (ColorFilmMainRenderStageTask::SplitToning,
// RenderSplitToning, InkIntensity) forward to the functions here; the toning itself
// (InkIntensity, RenderSplitToning) is in imaging/qt/SplitToningInks.h, which the gradient of
// the split-toning control's bar shares.
//
// Parameters: 'BW1s', 'BW2s' ink strengths, 'BW1p', 'BW2p' positions (percent), 'BW1c', 'BW2c'
// ink colours (TWColor texts). A cheap step: it reports no progress and tests no abort.

#include "filter/params/FilterParameters.h"
#include "imaging/AbortTester.h"
#include "imaging/Image.h"
#include "imaging/IntRect.h"
#include "imaging/ProgressUpdateSink.h"
#include "imaging/qt/SplitToningInks.h"
#include "render/RenderParameters.h"

#include <QString>

namespace ColorSplitToning {

// Everything the toning reads of the parameters.
struct SplitToningSettings
{
    QString ink1Color;
    QString ink2Color;
    float strength1 = 0.0f; // 'BW1s' · 0.01
    float strength2 = 0.0f; // 'BW2s' · 0.01
    float position1 = 0.0f; // 'BW1p' · 0.01
    float position2 = 0.0f; // 'BW2p' · 0.01

    static SplitToningSettings FromParameters(const FilterParameters& parameters);
    // Both strengths 0: the image is left untouched.
    bool IsOff() const { return strength1 == 0.0f && strength2 == 0.0f; }
};

// The whole effect on one working image.
void ApplySplitToning(const SplitToningSettings& settings, Image<float>& image);

// The effect shape of FilmGrain.h. The toning reads only the pixel itself: no reach.
inline float Reach(const FilterParameters& parameters, const IntRect& documentArea) { return 0.0f; }
// The effect (ApplySplitToning): a cheap step that reads no record, tests no abort and reports
// no progress.
inline void Apply(const SplitToningSettings& settings, Image<float>& view, const RenderRecord& record,
                  const AbortTester* abort, ProgressUpdateSink* progress)
{
    ApplySplitToning(settings, view);
}

}  // namespace ColorSplitToning
