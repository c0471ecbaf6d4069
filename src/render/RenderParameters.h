#pragma once
// The record of one block of a render: filled by the driver (the processing driver or the live
// preview), read by the stages and tasks of a RenderPipeline.
//
// Thread rule: the driver writes the record on its own thread between stage runs only; while a
// stage's tasks run on the thread pool, the record is shared by all of them and only read.
// Everything the tasks need of the host adapter (the image index for the grain seed, whether
// output on a new layer is available) is captured here before the render starts, so tasks never
// call the adapter or any other object owned by the GUI thread.

#include "filter/params/FilterParameters.h"
#include "filter/params/PreviewParameters.h"
#include "imaging/AbortTester.h"
#include "imaging/Image.h"
#include "imaging/IntRect.h"
#include "imaging/SingleChannelImage.h"

#include <memory>

// What the record holds that does not depend on the sample type: effects that read only these
// need no template of their own.
struct RenderRecord
{
    IntRect layerArea;           // the layer rectangle, document pixels
    IntRect selectionArea;       // bounding box of the area to render, document pixels
    IntRect documentArea;        // the whole document, document pixels (size-dependent effects)
    IntRect scaledLayerArea;     // the layer area in rendered pixels: its size is the input size
    IntRect outputBounds;        // (0, 0) with the output size, rendered pixels
    IntRect scaledSelectionArea; // the selection area in rendered pixels

    const FilterParameters* filterParameters = nullptr; // not owned
    AbortTester* abortTester = nullptr;                 // not owned; asked by the tasks

    double inverseScale = 1.0;  // 1 / scale: document pixels per rendered pixel
    bool autoSelecting = false; // the host selects automatically and the image has opacity
    bool preview = false;       // preview mode is not 0
    PreviewParameters::PreviewMode previewMode = PreviewParameters::FinalRender;
    int randomSeed = 0;
    int blockIndex = 0; // the block being rendered (always 0 in the live preview)
    int blockCount = 0;
    bool newLayer = false; // the host applies the result on a new layer

    // Host facts captured before the render starts (see the thread rule above).
    int imageIndex = -1;                    // the adapter's current image id; -1 when none
    bool outputOnNewLayerAvailable = false; // the adapter's OutputOnNewLayerAvailable()
};

template <typename T>
struct RenderParameters : RenderRecord
{
    // Pixels read for the current stage over its input area (rendered pixels); empty between
    // stages.
    std::shared_ptr<Image<T>> inputImage;
    // The current block's image; tasks write their squares into it through views.
    std::shared_ptr<Image<T>> outputImage;

    // Masks (not owned; null without a selection mask). The scaled mask covers the scaled
    // selection area; it is a view of the unscaled one when the driver got no scaled mask.
    SingleChannelImage<T>* scaledMask = nullptr;
    SingleChannelImage<T>* unscaledMask = nullptr;
};
