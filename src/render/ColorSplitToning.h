#pragma once
// Colour split toning: two inks tint the photograph, each weighted towards a lightness (its
// position), while every pixel keeps its HSL lightness; only hue and saturation move towards the
// inks. The colour-film task's entries (ColorFilmMainRenderStageTask::SplitToning,
// RenderSplitToning, InkIntensity) forward to the functions here. The gradient of the
// split-toning control's bar shows the same toning on a grey ramp, independent of any render.
//
// Parameters: 'BW1s', 'BW2s' ink strengths, 'BW1p', 'BW2p' positions (percent), 'BW1c', 'BW2c'
// ink colours (TWColor texts). A cheap step: it reports no progress and tests no abort.

#include "filter/params/FilterParameters.h"
#include "imaging/AbortTester.h"
#include "imaging/Image.h"
#include "imaging/IntRect.h"
#include "imaging/ProgressUpdateSink.h"
#include "render/RenderParameters.h"

#include <QString>

namespace ColorSplitToning {

// The weight of an ink at a lightness: a bump that peaks at the position with the amplitude 0.75
// in the middle, rising to 1 for positions at or beyond a quarter from either end.
float InkIntensity(float lightness, float position);

// Tones the colour samples of every pixel with two inks (strengths and positions in 0..1).
void RenderSplitToning(Image<float>& image, const QString& ink1Color, const QString& ink2Color, float strength1,
                       float strength2, float position1, float position2);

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

// Writes 3·count bytes: entry i is the toned grey level i / (count − 1) as red, green, blue
// (each 0 below 0, 255 above 1, else · 255 truncated). Note the argument order: both positions,
// then both strengths, all in percent. Nothing is written for count <= 0 or without bytes; a
// count of 1 writes the toning of grey level 0 (the ramp would divide by zero). Runs on the
// calling thread with an image of its own; std::bad_alloc passes to the caller.
void FillColorSplitToningGradient(int position1, int position2, int strength1, int strength2,
                                  const QString& ink1Color, const QString& ink2Color, int count,
                                  unsigned char* bytes);
