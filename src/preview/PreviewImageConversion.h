#pragma once
// Conversions of host buffers for the preview.

#include "imaging/PixelOrganization.h"
#include "imaging/TWImageBuffer.h"

#include <memory>

namespace TWImageUtils {

// Copies source into destination over destination's rectangle (only the part both cover); the
// organisation describes the pixels of both. A destination of 2 bytes per sample receives the
// samples as they are (both buffers must then have 2-byte samples); a destination of 1 byte per
// sample receives 1-byte sources as they are and 2-byte sources converted to 8 bits as
// (v × 255 + 16384) >> 15. Other combinations (a 4-byte source into 1 byte, a destination of
// another sample size) leave the destination unchanged.
void CopyBuffer_ConvertForPreview(const PixelOrganization& organization, const std::shared_ptr<TWImageBuffer>& source,
                                  TWImageBuffer* destination);

} // namespace TWImageUtils
