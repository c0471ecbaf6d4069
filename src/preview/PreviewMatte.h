#pragma once
// The matte behind transparent parts of the preview and the navigator, as chosen in the
// preferences (settings group "FilterDialog"): "Preview Matte" 0 (default) a checkerboard of
// "Preview Checkerboard Size" pixels (default 8) in "Preview Checkerboard Color 1" and
// "... Color 2" (colour texts, defaults "RGB: 204 204 204 " and "RGB: 255 255 255 "),
// 1 black, 2 grey, 3 white, 4 "Custom Matte Color" (default "RGB: 0 255 255 ").
// The preferences dialog offers the same brush as PreferencesDialog::CreateBackgroundBrush.
//
// GUI thread only (reads the settings store).

#include <QBrush>

namespace PreviewMatte {
void CreateBackgroundBrush(QBrush& brush);
}
