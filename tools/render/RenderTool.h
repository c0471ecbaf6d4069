#pragma once
// The pieces of lumi-render that its tests use: parameter assignments and the render of a QImage.

#include "filter/FilterParameters.h"

#include <QImage>
#include <QString>

namespace RenderTool {

// Applies one "KEY=VALUE" assignment to the parameters. KEY is a registered four-character key;
// VALUE is read by the key's registered type: whole numbers (or a four-character code such as
// l4bw for 'FiMO' and fiF2 for 'CGff') for int keys, finite numbers for double keys,
// true/false/1/0 for bool keys, the text itself for text keys. Returns an empty string on
// success, else a message for the user; the parameters are unchanged then.
QString ApplyAssignment(FilterParameters& parameters, const QString& assignment);

// Renders the image through the product filter's pipeline of its bit depth (16-bit when the
// image has 16-bit samples or force16 is set). Opacity is kept. taskCount 0 uses every core.
// Returns the processing driver's result; the rendered image in `result` when it is 0.
int Render(const QImage& image, const FilterParameters& parameters, bool force16, int taskCount, QImage& result);

}  // namespace RenderTool
