#pragma once
// Split toning and ink of the black-and-white look: two inks colour the grey levels around their
// positions, writing the toned grey into an RGB image: the effect shape of FilmGrain.h with the
// two images of TwoImageView.h (InkSettings::FromParameters, Reach, Apply). The black-and-white
// task's entries (BlackAndWhiteMainRenderStageTask::RenderSplitToning, ApplyInkColor) forward to
// the functions here. The gradient of the split-toning control's bar shows the same toning on a grey ramp,
// independent of any render.
//
// Parameters: 'BW1p', 'BW2p' ink positions (percent), 'BW1c', 'BW2c' ink colours (TWColor
// texts), 'BW1s', 'BW2s' ink strengths (percent; the task scales them by the output intensity).
// A cheap step: it reports no progress and tests no abort.

#include "filter/params/FilterParameters.h"
#include "imaging/AbortTester.h"
#include "imaging/Image.h"
#include "imaging/IntRect.h"
#include "imaging/ProgressUpdateSink.h"
#include "render/RenderParameters.h"
#include "render/TwoImageView.h"

#include <QString>

namespace BlackAndWhiteSplitToning {

// Writes the three colour samples of every pixel of gray ∩ rgb: the grey level toned by two inks
// (strengths and positions in 0..1). The opacity of rgb is not touched.
void RenderSplitToning(const Image<float>& gray, Image<float>& rgb, const QString& ink1Color, const QString& ink2Color,
                       float strength1, float strength2, float position1, float position2);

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

// Writes 3·count bytes: entry i is the toned grey level i / (count − 1) as red, green, blue
// (each clamped to 0..1, then · 255 truncated). Positions and strengths in percent. Nothing is
// written for count <= 0; a count of 1 writes the toning of grey level 0.
void FillSplitToningGradient(int position1, int position2, int strength1, int strength2, const QString& ink1Color,
                             const QString& ink2Color, int count, unsigned char* bytes);
