#pragma once
// The pieces of lumi-render that its tests use: parameter assignments and the render of a QImage.

#include "filter/params/FilterParameters.h"
#include "imaging/TWImageBuffer.h"

#include <QImage>
#include <QString>

#include <memory>

namespace RenderTool {

// Applies one "KEY=VALUE" assignment to the parameters. KEY is a registered four-character key;
// VALUE is read by the key's registered type: whole numbers (or a four-character code such as
// l4bw for 'FiMO' and fiF2 for 'CGff') for int keys, finite numbers for double keys,
// true/false/1/0 for bool keys, the text itself for text keys. Returns an empty string on
// success, else a message for the user; the parameters are unchanged then.
QString ApplyAssignment(FilterParameters& parameters, const QString& assignment);

// Renders an RGB or RGBA buffer of 1-byte (0..255) or 2-byte (0..32768) samples through the
// product filter's pipeline of that depth into a new buffer of the same layout. Returns the
// processing driver's result (-1 for another layout).
int RenderBuffer(const std::shared_ptr<TWImageBuffer>& input, const FilterParameters& parameters, int taskCount,
                 std::shared_ptr<TWImageBuffer>& output);

// A QImage as a buffer for RenderBuffer: RGB or RGBA (as the image has opacity), 2-byte samples
// scaled to 0..32768 when the image has 16-bit samples or force16 is set, else 1-byte.
std::shared_ptr<TWImageBuffer> BufferFromQImage(const QImage& image, bool force16);
// The inverse: RGB888 / RGBA8888, or RGBX64 / RGBA64 with 0..32768 scaled to 0..65535.
QImage QImageFromBuffer(const TWImageBuffer& buffer);

// Renders the image through the product filter's pipeline of its bit depth (16-bit when the
// image has 16-bit samples or force16 is set). Opacity is kept. taskCount 0 uses every core.
// Returns the processing driver's result; the rendered image in `result` when it is 0.
int Render(const QImage& image, const FilterParameters& parameters, bool force16, int taskCount, QImage& result);

}  // namespace RenderTool
