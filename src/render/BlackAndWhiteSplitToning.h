#pragma once
// Split toning and ink of the black-and-white look: two inks colour the grey levels around their
// positions, writing the toned grey into an RGB image. The black-and-white task's entries
// (BlackAndWhiteMainRenderStageTask::RenderSplitToning, ApplyInkColor) forward to the functions
// here. The gradient of the split-toning control's bar shows the same toning on a grey ramp,
// independent of any render.
//
// Parameters: 'BW1p', 'BW2p' ink positions (percent), 'BW1c', 'BW2c' ink colours (TWColor
// texts); the strengths ('BW1s', 'BW2s') come from the task, scaled by the output intensity.
// A cheap step: it reports no progress and tests no abort.

#include "filter/params/FilterParameters.h"
#include "imaging/Image.h"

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

    static InkSettings FromParameters(const FilterParameters& parameters);
};

// The toning of the grey image into the colour image with the given strengths.
void ApplyInkColor(const InkSettings& settings, float strength1, float strength2, const Image<float>& gray,
                   Image<float>& rgb);

}  // namespace BlackAndWhiteSplitToning

// Writes 3·count bytes: entry i is the toned grey level i / (count − 1) as red, green, blue
// (each clamped to 0..1, then · 255 truncated). Positions and strengths in percent. Nothing is
// written for count <= 0; a count of 1 writes the toning of grey level 0.
void FillSplitToningGradient(int position1, int position2, int strength1, int strength2, const QString& ink1Color,
                             const QString& ink2Color, int count, unsigned char* bytes);
