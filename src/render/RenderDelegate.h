#pragma once
// The final-render callbacks of a batch: where each image's pixels come from and what happens to
// the result. Called by the batch renderer between renders, in this order (on the thread that
// renders; a batch started on a driver thread makes the per-image calls and the progress and abort
// calls there, BeginRenderingAllImages and FinishedRenderingAllImages on the starting thread):
//
//   BeginRenderingAllImages(names)        once; false cancels the batch (no further call at all)
//   per image, in batch order:
//     WillRenderImage(position, name, parameters)
//     ReadImage(...)                      renders from buffers only; an empty pointer skips the
//                                         image (the delegate has appended one error line)
//     GetOutputLength()                   renders from buffers only; <= 0 keeps the read size
//     OutputRowsFollow(output, rows)      renders from buffers only, right before the render
//     FinishedRenderingImage(output, result, errors)   after each image read and rendered
//   FinishedRenderingAllImages(errors)    once, after the last image or the first aborted one
//
// GenerateSaveFileFullPath is never called by the renderer; delegates use it for themselves.

#include "filter/params/FilterParametersMap.h"
#include "imaging/IntRect.h"
#include "imaging/PixelOrganization.h"
#include "imaging/TWImageBuffer.h"
#include "imaging/TWResult.h"
#include "render/ProgressAbortDelegate.h"

#include <QString>
#include <QStringList>

#include <memory>

class FinishedRows;

class RenderDelegate : public ProgressAbortDelegate
{
public:
    // The file names of all images in batch order (as the host adapter's GetFileName gives them).
    virtual bool BeginRenderingAllImages(const QStringList& fileNames) = 0;

    // Before each image: its 0-based position in the batch, its file name and its parameters.
    virtual void WillRenderImage(int position, const QString& fileName, const FilterParametersMap& parameters) = 0;

    // The whole input image in a buffer the renderer may keep; fills its pixel organisation and
    // the three areas in the image's coordinates (all three the image rectangle for a file). On
    // failure appends one line (ending in "\n") to errors and returns an empty pointer.
    virtual std::shared_ptr<TWImageBuffer> ReadImage(QString& errors, PixelOrganization& organization,
                                                     IntRect& layerArea, IntRect& documentArea,
                                                     IntRect& selectionArea) = 0;

    // Rows of the buffer the last ReadImage returned that are final so far, when it returned while
    // the file's rows were still being decoded; null when every row is there. The renderer reads
    // each row only once it is counted here; a cancel (the file could not be decoded to its end)
    // fails the render, and FinishedRenderingImage says why. Default: null.
    virtual std::shared_ptr<const FinishedRows> InputRowsFollow() const { return nullptr; }

    // Wanted length in pixels of the output's longer side; 0 or less keeps the read size. The
    // renderer never enlarges.
    virtual int GetOutputLength() const { return 0; }

    // Renders from buffers: the buffer the render is about to fill (the one FinishedRenderingImage
    // will get) and how many of its rows from the top are final so far. A delegate may start
    // storing the rows as they become final, on a thread of its own, but must be done with them
    // (or have given up) when FinishedRenderingImage returns. The renderer cancels `rows` when the
    // render fails or is aborted, before FinishedRenderingImage. Default: nothing.
    virtual void OutputRowsFollow(const std::shared_ptr<TWImageBuffer>& output,
                                  const std::shared_ptr<const FinishedRows>& rows)
    {
        (void)output;
        (void)rows;
    }

    // After each image that was read and rendered: the output (empty in the plug-in server's
    // render) and the result (0 success, 1 aborted, -1 failure, -108 out of memory). Failures to
    // store the output are appended to errors as lines.
    virtual void FinishedRenderingImage(const std::shared_ptr<TWImageBuffer>& output, TWResult result,
                                        QString& errors) = 0;

    // Every line collected by ReadImage and FinishedRenderingImage.
    virtual void FinishedRenderingAllImages(const QString& errors) = 0;

    // The output path for a source path.
    virtual QString GenerateSaveFileFullPath(const QString& sourcePath) = 0;
};
