#pragma once
// The matte under transparent images in the preview, as chosen in the preferences (settings group
// "FilterDialog"): "Preview Matte" 0 (default) a checkerboard of squares of "Preview Checkerboard
// Size" pixels (default 8) in "Preview Checkerboard Color 1" and "Preview Checkerboard Color 2"
// (defaults "RGB: 204 204 204 " and "RGB: 255 255 255 "), 1 solid black, 2 solid grey, 3 solid
// white, 4 solid "Custom Matte Color" (default "RGB: 0 255 255 "); any other style leaves the
// brush as it was. The preferences dialog calls the same function.

#include <QBrush>

// Replaces brush with the matte of the preferences.
void CreateBackgroundBrush(QBrush& brush);
