#pragma once
// Split toning and ink of the black-and-white look: two inks colour the grey levels around their
// positions, writing the toned grey into an RGB image. The black-and-white task's entries
// (BlackAndWhiteMainRenderStageTask::RenderSplitToning, ApplyInkColor) forward to the functions
// here; the toning itself (RenderSplitToning) is in imaging/qt/SplitToningInks.h, which the
// gradient of the split-toning control's bar shares.
//
// Parameters: 'BW1p', 'BW2p' ink positions (percent), 'BW1c', 'BW2c' ink colours (TWColor
// texts); the strengths ('BW1s', 'BW2s') come from the task, scaled by the output intensity.
// A cheap step: it reports no progress and tests no abort.

#include "filter/params/FilterParameters.h"
#include "imaging/Image.h"
#include "imaging/qt/SplitToningInks.h"

#include <QString>

namespace BlackAndWhiteSplitToning {

// Everything the ink reads of the parameters.
struct InkSettings
{
    QString ink1Color;
    QString ink2Color;
    float position1 = 0.0f; // 'BW1p' · 0.01
    float position2 = 0.0f; // 'BW2p' · 0.01

    static InkSettings FromParameters(const FilterParameters& parameters);
};

// The toning of the grey image into the colour image with the given strengths.
void ApplyInkColor(const InkSettings& settings, float strength1, float strength2, const Image<float>& gray,
                   Image<float>& rgb);

}  // namespace BlackAndWhiteSplitToning
