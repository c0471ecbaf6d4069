/*
 * Copies a host buffer into a preview buffer, keeping 1- or 2-byte samples as they are or
 * narrowing 2-byte samples to 8 bits. Any unsupported pairing of sample sizes leaves the
 * destination untouched.
 */
#include "preview/PreviewImageConversion.h"

#include "imaging/Image.h"
#include "imaging/Masking.h"

namespace TWImageUtils {

void CopyBuffer_ConvertForPreview(const PixelOrganization& organization, const std::shared_ptr<TWImageBuffer>& source,
                                  TWImageBuffer* destination)
{
    if (!source || !destination)
        return;
    // Buffers that do not overlap get nothing copied.
    const IntRect area = destination->Rect().Intersection(source->Rect());
    if (area.IsEmpty())
        return;
    if (destination->BytesPerSample() == 2) {
        // A 1-byte source is never widened into a 2-byte destination.
        if (source->BytesPerSample() == 2 && source->PixelBytes() == destination->PixelBytes())
            destination->CopyFrom(destination->Rect(), *source);
        return;
    }
    if (destination->BytesPerSample() != 1)
        return;
    if (source->BytesPerSample() == 1) {
        if (source->PixelBytes() == destination->PixelBytes())
            destination->CopyFrom(destination->Rect(), *source);
        return;
    }
    if (source->BytesPerSample() != 2)
        return;
    // Converted into a temporary 8-bit buffer of the source's rectangle first, then copied.
    TWImageBuffer eightBit(source->Rect(), 1, source->SamplesPerPixel());
    // Both wrappers read their buffers under the caller's organisation, and CopyRegionToByte
    // narrows the samples into the temporary.
    const Image<unsigned short> wide(organization, *source);
    Image<unsigned char> narrow(organization, eightBit);
    CopyRegionToByte(wide, narrow);
    // The narrowed pixel size must still match the destination, otherwise nothing is copied.
    if (eightBit.PixelBytes() == destination->PixelBytes())
        destination->CopyFrom(destination->Rect(), eightBit);
}

} // namespace TWImageUtils
