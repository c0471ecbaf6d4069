#pragma once
// Infrared and halation.
//
//   Halation (Halation.h)   the glow around bright areas, on RGB or grey images; used by both
//                           main tasks in their focus block and by the infrared film
//   ConvertToInfraredGray   the grey conversion of the infrared film: a weighted sum that darkens
//                           blue skies and brightens green plants with the colour contrast
//   the infrared film       the false-colour infrared film: red from the glowing, curved infrared
//                           grey; green and blue from the densities of dye layers 2 and 3 of the
//                           film strip. The effect shape of FilmGrain.h with the two images of
//                           TwoImageView.h: InfraredSettings::FromParameters, InfraredReach, and
//                           Apply from the infrared grey of the square (InfraredGray, glowing:
//                           GlowInfraredGray) into the working image
//
// The templated entries ConvertToGray and ColorFilmMainRenderStageTask<T>::ColorIR read the
// settings from the task's record and forward to the functions here; the colour-film task makes
// the grey before its other effects and the film after split toning.
//
// Parameters: 'IRco' colour contrast (percent; infrared on above 0), 'IRho' halation opacity
// (percent; halation on above 0), 'IRhg' halation spread (1..100: glow size and threshold
// height), 'CFr2'..'CFm2', 'CFr3'..'CFm3' hue sensitivities of dye layers 2 and 3.
// All work on float images in the unit range, single precision unless a comment says otherwise.
// Abort testers may be null (never abort), progress sinks may be null (no reports).

#include "filter/params/FilterParameters.h"
#include "imaging/AbortTester.h"
#include "imaging/Image.h"
#include "imaging/IntRect.h"
#include "imaging/ProgressUpdateSink.h"
#include "render/Halation.h"
#include "render/RenderParameters.h"
#include "render/TwoImageView.h"

// The weights and the contrast of the infrared grey conversion.
struct InfraredGrayWeights
{
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    float contrast = 0.0f; // percent: scales the sky and foliage terms
};

// Writes the grey value of every pixel of source ∩ destination into the destination's grey
// sample (and the source's opacity into the destination's, when it has one):
//     grey = clamp01(single((R wR + G wG) + B wB) · sky · foliage)
// with sky < 1 for blue hues (0.4583 .. 0.75) and foliage > 1 for green hues (0.15 .. 0.5),
// both scaled by the contrast (percent) and the pixel's saturation. TestThrow at every row
// start, progress at every row end; nothing at all for an empty overlap.
void ConvertToInfraredGray(const InfraredGrayWeights& weights, const Image<float>& source, Image<float>& destination,
                           const AbortTester* abort, ProgressUpdateSink* progress);

// The task's entry of the grey conversion: the record's abort tester (the record may be null).
template <typename T>
void ConvertToGray(const RenderParameters<T>* record, double redWeight, double greenWeight, double blueWeight,
                   float contrast, ProgressRange& range, const Image<float>& source, Image<float>& destination);

// Everything the false-colour infrared film reads of the parameters.
struct InfraredSettings
{
    int colorContrast = 0;    // 'IRco', percent; the infrared acts above 0
    float layer2Weights[6] = {}; // 1 − sensitivity / 100 of dye layer 2: reds .. magentas
    float layer3Weights[6] = {}; // the same of dye layer 3
    HalationSettings halation;   // the glow of the infrared grey

    static InfraredSettings FromParameters(const FilterParameters& parameters, const IntRect& documentArea,
                                           double inverseScale);
    bool IsOff() const { return colorContrast <= 0; }
};

// The reach of the infrared film: its grey glows (the halation of HalationSettings), so it reads
// HalationReach around a pixel while 'IRco' > 0, else nothing. In document pixels over the
// document area, single precision, as the tiling margin (TilingMargin.h) adds it.
float InfraredReach(const FilterParameters& parameters, const IntRect& documentArea);

// The infrared grey of source over rect (one sample, and the opacity when withOpacity; 0 where the
// source does not reach): ConvertToInfraredGray with the weights 0.8, 0.1, 0.1 and the contrast
// 'IRco' · 0.75 + 25. source is the square before any effect; a caller keeps only this grey, not
// a copy of the square, until the film is made.
Image<float> InfraredGray(const InfraredSettings& settings, const Image<float>& source, const IntRect& rect,
                          bool withOpacity, const AbortTester* abort, ProgressUpdateSink* progress);

// The glow of the infrared grey, in place: halation on its premultiplied samples. Nothing when
// the settings are off.
void GlowInfraredGray(const InfraredSettings& settings, Image<float>& gray, const AbortTester* abort,
                      ProgressUpdateSink* progress);

// The infrared film: the view's source is the glowing infrared grey (over the destination's
// rectangle at least), its destination the RGB working image after split toning, whose colour
// samples become red = the curved grey, green and blue = the dye densities of its own pixel.
// Nothing when the settings are off, the destination is empty or has fewer than three colour
// channels. Tests the abort tester at every row start, progress at every row end. The record is
// not read.
void Apply(const InfraredSettings& settings, const TwoImageView& view, const RenderRecord& record,
           const AbortTester* abort, ProgressUpdateSink* progress);

// The whole infrared film from the square before any effect (source) into the working image:
// InfraredGray, GlowInfraredGray and Apply. Progress: grey conversion 0..0.4, halation 0.4..0.7,
// the colours 0.7..1.
void ApplyColorInfrared(const InfraredSettings& settings, const Image<float>& source, Image<float>& image,
                        const AbortTester* abort, ProgressUpdateSink* progress);
