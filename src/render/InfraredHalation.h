#pragma once
// Infrared and halation.
//
//   Halation (Halation.h)   the glow around bright areas, on RGB or grey images; used by both
//                           main tasks in their focus block and by the infrared step
//   ConvertToGray           the grey conversion of the infrared film: a weighted sum that darkens
//                           blue skies and brightens green plants with the colour contrast
//   ColorIR                 (ColorFilmMainRenderStageTask<T>::ColorIR) the false-colour infrared
//                           film: red from the glowing, curved infrared grey; green and blue from
//                           the densities of dye layers 2 and 3 of the film strip
//
// Parameters: 'IRco' colour contrast (percent; infrared on above 0), 'IRho' halation opacity
// (percent; halation on above 0), 'IRhg' halation spread (1..100: glow size and threshold
// height), 'CFr2'..'CFm2', 'CFr3'..'CFm3' hue sensitivities of dye layers 2 and 3.
// All work on float images in the unit range, single precision unless a comment says otherwise.

#include "imaging/Image.h"
#include "imaging/ProgressUpdateSink.h"
#include "render/Halation.h"
#include "render/RenderParameters.h"

// Writes the grey value of every pixel of source ∩ destination into the destination's grey
// sample (and the source's opacity into the destination's, when it has one):
//     grey = clamp01(single((R wR + G wG) + B wB) · sky · foliage)
// with sky < 1 for blue hues (0.4583 .. 0.75) and foliage > 1 for green hues (0.15 .. 0.5),
// both scaled by the contrast (percent) and the pixel's saturation. TestThrow at every row
// start, progress over range at every row end; nothing at all for an empty overlap.
template <typename T>
void ConvertToGray(const RenderParameters<T>* record, double redWeight, double greenWeight, double blueWeight,
                   float contrast, ProgressRange& range, const Image<float>& source, Image<float>& destination);

// The glow threshold of a halation spread: 0.7 at spread 0 falling to 0.2 at spread 100.
float HalationThreshold(double spread);
// The glow's blur sigma in rendered pixels: spread / 100 · 2 % of the document's mean side, at
// least one document pixel, divided by the inverse scale.
double HalationSigma(double spread, const IntRect& documentArea, double inverseScale);
