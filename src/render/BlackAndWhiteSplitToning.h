#pragma once
// Split toning and ink of the black-and-white look: two inks colour the grey levels around their
// positions, writing the toned grey into an RGB image: the effect shape of FilmGrain.h with the
// two images of TwoImageView.h (InkSettings::FromParameters, Reach, Apply). The black-and-white
// task's entries (BlackAndWhiteMainRenderStageTask::RenderSplitToning, ApplyInkColor) forward to
// the functions here; the toning itself (RenderSplitToning) is in imaging/qt/SplitToningInks.h,
// which the gradient of the split-toning control's bar shares.
//
// Parameters: 'BW1p', 'BW2p' ink positions (percent), 'BW1c', 'BW2c' ink colours (TWColor
// texts), 'BW1s', 'BW2s' ink strengths (percent; the task scales them by the output intensity).
// A cheap step: it reports no progress and tests no abort.

#include "filter/params/FilterParameters.h"
#include "imaging/AbortTester.h"
#include "imaging/Image.h"
#include "imaging/IntRect.h"
#include "imaging/ProgressUpdateSink.h"
#include "imaging/qt/SplitToningInks.h"
#include "render/RenderParameters.h"
#include "render/TwoImageView.h"

#include <QString>

namespace BlackAndWhiteSplitToning {

// Everything the ink reads of the parameters.
struct InkSettings
{
    QString ink1Color;
    QString ink2Color;
    float position1 = 0.0f; // 'BW1p' · 0.01
    float position2 = 0.0f; // 'BW2p' · 0.01
    float strength1 = 0.0f; // 'BW1s' · 0.01; the task multiplies in the output intensity
    float strength2 = 0.0f; // 'BW2s' · 0.01; the same

    static InkSettings FromParameters(const FilterParameters& parameters);
};

// The toning reads only the pixel itself: no reach.
inline float Reach(const FilterParameters& parameters, const IntRect& documentArea) { return 0.0f; }

// The toning of the view's source (the grey image) into its destination (the colour image):
// RenderSplitToning with the settings' inks, strengths and positions. Reads no record, tests no
// abort and reports no progress.
void Apply(const InkSettings& settings, const TwoImageView& view, const RenderRecord& record,
           const AbortTester* abort, ProgressUpdateSink* progress);

}  // namespace BlackAndWhiteSplitToning
