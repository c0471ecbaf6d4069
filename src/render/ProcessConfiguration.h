#pragma once
// The complete request of one render of the processing driver (TWProcess::ProcessImage): what is
// rendered, from where to where, and the reads and writes of pixels through the host adapter or
// the in-memory buffers.

#include "filter/params/FilterParameters.h"
#include "filter/params/PreviewParameters.h"
#include "imaging/IntRect.h"
#include "imaging/PixelOrganization.h"
#include "imaging/TWImageBuffer.h"
#include "imaging/TWResult.h"
#include "imaging/Vector2.h"

#include <memory>
#include <optional>

class Filter;
class FinishedRows;
class IHostAdapter;
class ProgressAbortDelegate;

namespace TWProcess {

// What the caller asks of one render, field by field; built with designated initialisers, the
// fields left out keep the defaults below:
//
//     TWProcess::ProcessConfiguration config({.delegate = &delegate, .filter = filter,
//                                             .parameters = parameters, .standAlone = true,
//                                             .organization = organization, .layerArea = area,
//                                             .selectionArea = area, .documentArea = area,
//                                             .randomSeed = seed, .inputBuffer = input,
//                                             .outputBuffer = output});
struct ProcessRequest
{
    IHostAdapter* hostAdapter = nullptr;              // source and destination; null: the buffers
    ProgressAbortDelegate* delegate = nullptr;        // progress and cancellation; may be null
    std::shared_ptr<Filter> filter{};                 // the filter whose pipelines render
    double scale = 1.0;                               // rendered pixels per document pixel
    bool multithreaded = true;                        // tasks for all threads, else one task
    FilterParameters parameters{};                    // the parameter map to render
    bool standAlone = false;                          // recorded only
    bool autoSelecting = false;
    bool newLayer = false;
    PixelOrganization organization{};                 // layout of the input and output pixels
    IntRect layerArea{};                              // document pixels
    IntRect selectionArea{};                          // document pixels: the bounding box to render
    IntRect documentArea{};                           // document pixels
    int randomSeed = 0;
    PreviewParameters::PreviewMode previewMode = PreviewParameters::FinalRender;
    std::shared_ptr<TWImageBuffer> inputBuffer{};     // used without an adapter
    std::shared_ptr<TWImageBuffer> outputBuffer{};    // used without an adapter
    std::shared_ptr<TWImageBuffer> scaledMaskBuffer{}; // mask over the scaled selection area
    std::shared_ptr<TWImageBuffer> unscaledMaskBuffer{}; // mask over the selection area
    IntRect scaledLayerArea{};                        // rendered pixels; empty: from the layer area
    IntRect scaledSelectionArea{};                    // rendered pixels; empty: from the selection area
};

// The complete request of one render. Built by the caller on its stack around one ProcessImage
// call. Without an adapter the pixels come from and go to the buffers given here.
class ProcessConfiguration
{
public:
    // Captures, when there is an adapter, what the tasks may need of it (GetCurrentFile,
    // OutputOnNewLayerAvailable), so that no task calls the adapter: construct on the adapter's
    // (GUI) thread.
    explicit ProcessConfiguration(ProcessRequest request);

    // The image index the tasks see (the grain seed adds it). With an adapter it is the adapter's
    // current image; a render from buffers should set the rendered image's id, so that each image
    // of a batch gets the grain of its own preview. -1 by default.
    void SetImageIndex(int index) { imageIndex = index; }
    void SetOutputOnNewLayerAvailable(bool available) { outputOnNewLayerAvailable = available; }
    // Forces the number of tasks per stage (> 0); 0 keeps the rule of the multithreaded flag
    // (QThread::idealThreadCount() tasks, or up to four times as many where a block's tiling
    // margin is narrow; else 1).
    void SetTaskCount(int count) { taskCount = count; }
    // Renders into the output buffer publish, after each block, how many rows of the buffer from
    // the top are final (every block touching them is written); the last count is the buffer's
    // height. Nothing is published on failure or abort: the caller cancels. The blocks are then
    // full-width bands from the top, as many as the pipeline's blocks (same bytes, same memory),
    // rendered in the output buffer's own memory where it can take them (OutputPixelsInPlace):
    // rows not yet published may hold anything.
    void SetFinishedRows(std::shared_ptr<FinishedRows> rows) { finishedRows = std::move(rows); }
    // The output buffer holds nothing yet (renders from buffers, output and input with the same
    // pixel layout): its pixels outside the area the filter renders are copied from the input at
    // the same coordinates before the blocks, so that the caller need not copy the whole input.
    void SetOutputKeepsInputOutsideRender(bool keep) { outputKeepsInputOutsideRender = keep; }
    // The input buffer is still being filled from the top (a photograph whose rows are being
    // decoded): `rows` publishes how many of its rows are final. Every read of the input waits
    // for the rows it takes; a cancel (the rows will not all come) fails the read, and the render
    // fails before it publishes its last output rows unless every input row came.
    void SetInputRows(std::shared_ptr<const FinishedRows> rows) { inputRows = std::move(rows); }

    // 1 or 2; the adapter's answer, else the input buffer's bytes per sample (0 without one).
    int GetBytesPerChannel() const;
    // The adapter's answer, else whether a scaled mask buffer is given.
    bool MaskExists() const;
    // Fills destination (over its own rectangle) with the whole input brought to (0, 0, size).
    TWResult ReadInputPixels(TWImageBuffer& destination, const Vector2<int>& size);
    // Waits until the first `rows` rows of the input buffer are final (SetInputRows): true at
    // once without input rows to wait for, false when they will not come.
    bool WaitForInputRows(int rows) const;
    // WaitForInputRows of every row of the input buffer.
    bool WaitForWholeInput() const;
    // Delivers one rendered block (rendered pixels).
    TWResult WriteOutputPixels(const TWImageBuffer& block);
    // The input buffer's own memory over area, where it already is the whole input at
    // (0, 0, size) with the given sample size and samples per pixel and shares no memory with the
    // output buffer: ReadInputPixels would copy exactly these pixels, so a stage may read them in
    // place (once they are final: this waits for their rows). With an adapter, its own memory
    // where it offers it (IHostAdapter::InputPixelsInPlace). Nothing when the rows will not
    // come, or otherwise.
    std::optional<TWImageBuffer> InputPixelsInPlace(const IntRect& area, const Vector2<int>& size, int bytesPerSample,
                                                    int samplesPerPixel) const;
    // The output buffer's own memory over block, for a render whose rows the caller takes as
    // they finish (SetFinishedRows: it reads no other rows, and none of a failed render), where
    // the block lies inside the buffer, the layout is the given one and it shares no memory with
    // the input buffer: the tasks may then render straight into it, and the block needs no
    // WriteOutputPixels. Nothing with an adapter or otherwise.
    std::optional<TWImageBuffer> OutputPixelsInPlace(const IntRect& block, int bytesPerSample,
                                                     int samplesPerPixel) const;
    // Fills mask with the selection mask over area (document pixels).
    TWResult ReadUnscaledMaskPixels(const IntRect& area, TWImageBuffer& mask);
    // To the delegate, with an empty text; nothing without a delegate.
    void UpdateProgress(double fraction);
    // The delegate's answer; false without a delegate.
    bool CheckAbort();
    // Tasks per stage for this render (per thread with the default rule, which the driver may
    // multiply for a block).
    int TaskCount() const;

    IHostAdapter* hostAdapter;
    ProgressAbortDelegate* delegate;
    std::shared_ptr<Filter> filter;
    double scale;
    bool multithreaded;
    bool standAlone; // recorded only
    bool autoSelecting;
    FilterParameters parameters;
    PixelOrganization organization;
    IntRect layerArea;
    IntRect selectionArea;
    IntRect documentArea;
    IntRect scaledLayerArea;     // empty: computed from the layer area
    IntRect scaledSelectionArea; // empty: computed from the selection area
    int randomSeed;
    PreviewParameters::PreviewMode previewMode;
    bool newLayer;
    std::shared_ptr<TWImageBuffer> inputBuffer;
    std::shared_ptr<TWImageBuffer> outputBuffer;
    std::shared_ptr<TWImageBuffer> scaledMaskBuffer;
    std::shared_ptr<TWImageBuffer> unscaledMaskBuffer;

    int imageIndex = -1;
    bool outputOnNewLayerAvailable = false;
    int taskCount = 0;
    std::shared_ptr<FinishedRows> finishedRows;
    std::shared_ptr<const FinishedRows> inputRows;
    bool outputKeepsInputOutsideRender = false;
};

} // namespace TWProcess
