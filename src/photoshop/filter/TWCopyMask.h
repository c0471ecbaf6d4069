#pragma once
// The whole-selection mask of a filter run: copied once from the host at the start of the run,
// so that any part of the selection can later be read at any scale without the host.
//
// The mask has one sample per pixel at the document's depth: uint8 (full 255), uint16 (full
// 32768) or float (full 1.0); 0 is not selected. It covers the filter rectangle, or, when the
// host's selection covers the whole layer, the bounding rectangle of its non-zero samples. No
// mask (null) means the filter rectangle is the whole image and all of it is fully selected.
//
// Host's main thread only; the host's mask memory is borrowed only while the copy is made.

#include "imaging/IntRect.h"
#include "imaging/SingleChannelImage.h"
#include "imaging/TWImageBuffer.h"
#include "imaging/TWResult.h"

#include <memory>

class TWCopyMask {
public:
    // Builds the mask into mask (null: the whole image, fully selected). autoSelecting is always
    // false; uniformlyMaximal tells that every mask sample is full (true without host mask data).
    // Results: 0; the host's refusal of the mask (1 cancelled, −108 out of memory, −1 otherwise),
    // mask and uniformlyMaximal then untouched; −1 for a depth other than 8, 16 or 32 bits;
    // −108 when memory runs out (mask null).
    static TWResult CopyWholeMask(std::unique_ptr<TWImageBuffer>& mask, bool& autoSelecting, bool& uniformlyMaximal);

    // The steps, public for the tests of each case.
    static TWResult WholeMaskFromExplicitSelection(std::unique_ptr<TWImageBuffer>& mask, bool& uniformlyMaximal);
    static TWResult WholeMaskFromImplicitSelection(std::unique_ptr<TWImageBuffer>& mask);
    // The area filled with value, or null when the area is the whole image.
    template <typename T>
    static TWResult WholeMaskImageFromConstantArea(std::unique_ptr<TWImageBuffer>& mask, const IntRect& area, T value);
    // The host's 8-bit mask converted to T over its rectangle (shrunk to the non-zero samples
    // when that rectangle is the whole layer).
    template <typename T>
    static TWResult WholeMaskImageFromHostMaskData(std::unique_ptr<TWImageBuffer>& mask,
                                                   const SingleChannelImage<unsigned char>& hostMask,
                                                   bool& uniformlyMaximal);
};
