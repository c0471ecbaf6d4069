/*
 * Builds the filter's mask of the selection as a single-channel buffer in the image's own channel
 * depth. CopyWholeMask takes the host's mask when it has one; otherwise it fills the filter
 * rectangle with the full value. Each path picks a template by bytes per channel. Without a host
 * mask, success with a null mask means the whole image is selected. An allocation failure returns
 * TWResult_OutOfMemory and leaves the mask reset.
 */
#include "photoshop/filter/TWCopyMask.h"

#include "imaging/Image.h"
#include "imaging/ImageMeasurements.h"
#include "imaging/Masking.h"
#include "imaging/PixelOrganization.h"
#include "photoshop/filter/PluginGlobals.h"
#include "photoshop/filter/TWPhotoshopUtil.h"

#include <new>

namespace {

// The full mask value for each depth (255, 32768 or 1.0f), matching the fill values below; it is
// used to test whether a copied mask is full everywhere.
template <typename T>
constexpr T FullValue()
{
    if constexpr (sizeof(T) == 1)
        return T(255);
    else if constexpr (sizeof(T) == 2)
        return T(32768);
    else
        return T(1.0f);
}

} // namespace

TWResult TWCopyMask::CopyWholeMask(std::unique_ptr<TWImageBuffer>& mask, bool& autoSelecting, bool& uniformlyMaximal)
{
    TWPhotoshopUtil::ClearImageRequests();
    TWPhotoshopUtil::ClearImageRequests();
    // No path here selects automatically, so the flag is always false on return.
    autoSelecting = false;
    if (gFilterRecord->haveMask)
        return WholeMaskFromExplicitSelection(mask, uniformlyMaximal);
    // With no host mask, the whole filter area is selected, so the mask is full however it is
    // built. The mask is reset first, so a failure leaves none behind.
    uniformlyMaximal = true;
    mask.reset();
    return WholeMaskFromImplicitSelection(mask);
}

TWResult TWCopyMask::WholeMaskFromImplicitSelection(std::unique_ptr<TWImageBuffer>& mask)
{
    const IntRect area = TWPhotoshopUtil::GetFilterRect();
    // For example, 2 bytes per channel fills with 32768; any other depth fails with the mask
    // reset.
    switch (TWPhotoshopUtil::BytesPerChannel()) {
    case 4: return WholeMaskImageFromConstantArea<float>(mask, area, 1.0f);
    case 2: return WholeMaskImageFromConstantArea<unsigned short>(mask, area, 32768);
    case 1: return WholeMaskImageFromConstantArea<unsigned char>(mask, area, 255);
    default:
        mask.reset();
        return TWResult_Failure;
    }
}

template <typename T>
TWResult TWCopyMask::WholeMaskImageFromConstantArea(std::unique_ptr<TWImageBuffer>& mask, const IntRect& area, T value)
{
    const Vector2<int> size = TWPhotoshopUtil::GetImageSize();
    // A filter area equal to the whole image, such as (0,0,4000,3000) on a 4000x3000 image, gets
    // no buffer: the null mask stands for everything selected.
    if (area == IntRect(0, 0, size.x, size.y)) {
        mask.reset();
        return TWResult_Success;
    }
    try {
        mask = std::make_unique<TWImageBuffer>(area, static_cast<int>(sizeof(T)), 1);
        SingleChannelImage<T>(*mask).Fill(value, area);
        return TWResult_Success;
    } catch (const std::bad_alloc&) {
        mask.reset();
        return TWResult_OutOfMemory;
    }
}

TWResult TWCopyMask::WholeMaskFromExplicitSelection(std::unique_ptr<TWImageBuffer>& mask, bool& uniformlyMaximal)
{
    std::unique_ptr<TWImageBuffer> view;
    const TWResult requested = TWPhotoshopUtil::RequestMask(view, TWPhotoshopUtil::GetFilterRect());
    // A failed request is returned as it is, with the mask untouched.
    if (requested != TWResult_Success)
        return requested;
    // The host's memory stays valid until the next advanceState, which nothing below calls.
    const SingleChannelImage<unsigned char> hostMask(*view);
    // The host's mask is bytes and is converted to the image's depth. An unknown depth fails
    // without touching the mask.
    switch (TWPhotoshopUtil::BytesPerChannel()) {
    case 4: return WholeMaskImageFromHostMaskData<float>(mask, hostMask, uniformlyMaximal);
    case 2: return WholeMaskImageFromHostMaskData<unsigned short>(mask, hostMask, uniformlyMaximal);
    case 1: return WholeMaskImageFromHostMaskData<unsigned char>(mask, hostMask, uniformlyMaximal);
    default: return TWResult_Failure;
    }
}

template <typename T>
TWResult TWCopyMask::WholeMaskImageFromHostMaskData(std::unique_ptr<TWImageBuffer>& mask,
                                                    const SingleChannelImage<unsigned char>& hostMask,
                                                    bool& uniformlyMaximal)
{
    IntRect area = hostMask.Rect();
    // A host mask that spans the layer area is cropped to its nonzero area. If that area is empty,
    // the buffer is allocated but nothing is copied into it.
    if (area == TWPhotoshopUtil::LayerArea())
        area = TWImageUtils::NonzeroArea(hostMask);
    try {
        mask = std::make_unique<TWImageBuffer>(area, static_cast<int>(sizeof(T)), 1);
        if (!area.IsEmpty()) {
            const Image<unsigned char> source(PixelOrganization::SingleChannel(), hostMask.Buffer());
            Image<T> target(PixelOrganization::SingleChannel(), *mask);
            TWImageUtils::CopyFromByteImage(source, target);
        }
        uniformlyMaximal = SingleChannelImage<T>(*mask).IsUniform(FullValue<T>());
        return TWResult_Success;
    } catch (const std::bad_alloc&) {
        mask.reset();
        return TWResult_OutOfMemory;
    }
}

// Explicit instantiations for the three depths that the switches dispatch to.
template TWResult TWCopyMask::WholeMaskImageFromConstantArea<unsigned char>(std::unique_ptr<TWImageBuffer>&, const IntRect&, unsigned char);
template TWResult TWCopyMask::WholeMaskImageFromConstantArea<unsigned short>(std::unique_ptr<TWImageBuffer>&, const IntRect&, unsigned short);
template TWResult TWCopyMask::WholeMaskImageFromConstantArea<float>(std::unique_ptr<TWImageBuffer>&, const IntRect&, float);
template TWResult TWCopyMask::WholeMaskImageFromHostMaskData<unsigned char>(std::unique_ptr<TWImageBuffer>&, const SingleChannelImage<unsigned char>&, bool&);
template TWResult TWCopyMask::WholeMaskImageFromHostMaskData<unsigned short>(std::unique_ptr<TWImageBuffer>&, const SingleChannelImage<unsigned char>&, bool&);
template TWResult TWCopyMask::WholeMaskImageFromHostMaskData<float>(std::unique_ptr<TWImageBuffer>&, const SingleChannelImage<unsigned char>&, bool&);
