#pragma once
// The split-toning gradient of the black-and-white look, for the split-toning control's bar:
// the toning that a render applies to a grey ramp (BlackAndWhiteMainRenderStageTask::
// RenderSplitToning), independent of any render.

#include <QString>

// Writes 3·count bytes: entry i is the toned grey level i / (count − 1) as red, green, blue
// (each clamped to 0..1, then · 255 truncated). Positions and strengths in percent. Nothing is
// written for count <= 0; a count of 1 writes the toning of grey level 0.
void FillSplitToningGradient(int position1, int position2, int strength1, int strength2, const QString& ink1Color,
                             const QString& ink2Color, int count, unsigned char* bytes);
