#pragma once
// The toning maths of the two split tonings: the render's effects (render/BlackAndWhiteSplitToning.h,
// render/ColorSplitToning.h) tone the photograph with it, and the split-toning control's strip
// shows the same toning on a grey ramp, independent of any render.
//
// Inks are TWColor texts ("RGB: 252 202 0 "); strengths and positions in 0..1 unless stated.
// Cheap steps: no progress, no abort test. Any thread: each call works on the images it is given.

#include "imaging/Image.h"

#include <QString>

namespace BlackAndWhiteSplitToning {

// Writes the three colour samples of every pixel of gray ∩ rgb: the grey level toned by two inks
// (strengths and positions in 0..1). The opacity of rgb is not touched.
void RenderSplitToning(const Image<float>& gray, Image<float>& rgb, const QString& ink1Color, const QString& ink2Color,
                       float strength1, float strength2, float position1, float position2);

}  // namespace BlackAndWhiteSplitToning

namespace ColorSplitToning {

// The weight of an ink at a lightness: a bump that peaks at the position with the amplitude 0.75
// in the middle, rising to 1 for positions at or beyond a quarter from either end.
float InkIntensity(float lightness, float position);

// Tones the colour samples of every pixel with two inks (strengths and positions in 0..1), each
// weighted towards a lightness (its position); every pixel keeps its HSL lightness, only hue and
// saturation move towards the inks.
void RenderSplitToning(Image<float>& image, const QString& ink1Color, const QString& ink2Color, float strength1,
                       float strength2, float position1, float position2);

}  // namespace ColorSplitToning

// The strips of the split-toning control.

// Black and white: writes 3·count bytes: entry i is the toned grey level i / (count − 1) as red,
// green, blue (each clamped to 0..1, then · 255 truncated). Positions and strengths in percent.
// Nothing is written for count <= 0 or without bytes; a count of 1 writes the toning of grey
// level 0.
void FillSplitToningGradient(int position1, int position2, int strength1, int strength2, const QString& ink1Color,
                             const QString& ink2Color, int count, unsigned char* bytes);

// Colour: writes 3·count bytes: entry i is the toned grey level i / (count − 1) as red, green,
// blue (each 0 below 0, 255 above 1, else · 255 truncated). Note the argument order: both positions,
// then both strengths, all in percent. Nothing is written for count <= 0 or without bytes; a
// count of 1 writes the toning of grey level 0 (the ramp would divide by zero). Runs on the
// calling thread with an image of its own; std::bad_alloc passes to the caller.
void FillColorSplitToningGradient(int position1, int position2, int strength1, int strength2,
                                  const QString& ink1Color, const QString& ink2Color, int count,
                                  unsigned char* bytes);
