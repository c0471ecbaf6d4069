#pragma once
// The split-toning gradient of the colour-film look, for the split-toning control's bar when the
// filter mode is colour film: the toning a render applies (ColorFilmMainRenderStageTask::
// RenderSplitToning) shown on a grey ramp, independent of any render.
//
// The toning itself keeps every pixel's HSL lightness and moves only hue and saturation towards
// the inks; the step and its ink weight are members of ColorFilmMainRenderStageTask.

#include <QString>

// Writes 3·count bytes: entry i is the toned grey level i / (count − 1) as red, green, blue
// (each 0 below 0, 255 above 1, else · 255 truncated). Note the argument order: both positions,
// then both strengths, all in percent. Nothing is written for count <= 0 or without bytes; a
// count of 1 writes the toning of grey level 0 (the ramp would divide by zero). Runs on the
// calling thread with an image of its own; std::bad_alloc passes to the caller.
void FillColorSplitToningGradient(int position1, int position2, int strength1, int strength2,
                                  const QString& ink1Color, const QString& ink2Color, int count,
                                  unsigned char* bytes);
