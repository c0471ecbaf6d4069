#pragma once
// Colours stored as TWColor texts ("RGB: 252 202 0 ") turned into unit RGB for the pixel loops.

#include <QString>

// The colour of the text as red, green, blue in 0..1 (component / 255). An RGB colour is taken
// as it stands, without the colour-conversion hook (which may reach the host adapter and is not
// for pool threads); other spaces convert through TWColor. An empty or unreadable text gives
// TWColor's default grey (192, 192, 192).
void UnitRGBFromColorText(const QString& text, float rgb[3]);
