#pragma once
// The pieces of the editor window's background batch thumbnails that need no window: what a
// thumbnail keeps between renders (ThumbnailInfo), the cancel flag of thumbnail renders
// (LowPriorityAbort), the geometry of a thumbnail (ComputeThumbnailInputOutputAreas), the 8-bit
// read of a batch image (ReadByteImage) and the render of one thumbnail (RenderBatchThumbnail).
//
// How the window uses them, once per idle tick with one dirty image id:
//
//     ThumbnailInfo info = GetSourceImageAttributes(id);
//     BatchThumbnailOutcome outcome = RenderBatchThumbnail(*adapter, m_batchFilter, id,
//             adapter->GetParametersMap(id), thumbnailSize, info, m_lowPriorityAbort);
//     switch (outcome.kind) {
//     case BatchThumbnailOutcome::Rendered:    SetSourceImageAttributes(id, info);
//                                              strip->UpdateThumbnailImage(id, *outcome.image, true); break;
//     case BatchThumbnailOutcome::KeepDirty:   SetSourceImageAttributes(id, info);
//                                              strip->AddOneImageIDToDirtyList(id); break;
//     case BatchThumbnailOutcome::Unreadable:  if (!outcome.message.isEmpty()) warn(product name, outcome.message);
//                                              QList<int> ids{id}; adapter->removeFiles(ids);
//                                              strip->filesRemoved(ids); break;
//     }
//
// Threads: RenderBatchThumbnail runs on whatever thread calls it, as long as its adapter calls
// are safe there. The window runs it on a driver thread of its own, with an adapter that reads
// the image file itself (the stand-alone adapter is not for other threads), and takes the outcome
// on the GUI thread through the event loop; the abort flag is how the GUI thread stops it. Called
// on the GUI thread, the render waits in the render driver's nested event loop.

#include "filter/params/FilterParameters.h"
#include "filter/params/FilterParametersMap.h"
#include "imaging/Image.h"
#include "imaging/IntRect.h"
#include "imaging/PixelOrganization.h"
#include "imaging/TWResult.h"
#include "imaging/Vector2.h"
#include "render/ProgressAbortDelegate.h"

#include <QString>

#include <atomic>
#include <memory>

class Filter;
class IHostAdapter;

// What one batch image keeps for its thumbnail; copied by value, the reduced source is shared.
struct ThumbnailInfo
{
    // Source image to reduced source; above 1 for images smaller than the thumbnail needs.
    double scale = 0.0;
    // The reduced copy of the source at 8 bits per sample, in the source's organisation; null
    // until the image was first read.
    std::shared_ptr<Image<unsigned char>> sourceImage;
    // The source image's organisation; (666, 0 channels, no opacity, straight, opacity last,
    // 0 samples) until the image was first read.
    PixelOrganization organisation{PixelOrganization::kColorSpaceAny, 0, false};
    // The source image's rectangle, all three the same; empty until the image was first read.
    IntRect layerArea;
    IntRect selectionBoundingBox;
    IntRect documentArea;
};

// The progress and cancel delegate of batch thumbnail renders: one flag, which the render driver
// polls. Set by whoever needs the render to stop (an image switch, closing the window); cleared
// by RenderBatchThumbnail when the render it started has ended. Atomic because a test (or a
// worker) may set it while the render runs.
class LowPriorityAbort : public ProgressAbortDelegate
{
public:
    bool CheckAbort() override { return m_abort.load(std::memory_order_relaxed); }
    void UpdateProgress(double, const QString&) override {}
    void UpdateFileProgress(int, int) override {}

    void setAbort(bool abort) { m_abort.store(abort, std::memory_order_relaxed); }

private:
    std::atomic<bool> m_abort{false};
};

// The optional source-crop fractions of an image's parameter map ('Sscl', 'Ssct', 'Sscr',
// 'Sscb'), as used for thumbnails: a value that is missing, not a number, not finite or outside
// 0..1 takes its default (left 0, top 0, right 1, bottom 1); a crop whose right is not beyond its
// left, or whose bottom is not below its top, is the whole image (0, 0, 1, 1).
struct SourceCropFractions
{
    double left = 0.0;
    double top = 0.0;
    double right = 1.0;
    double bottom = 1.0;
};
SourceCropFractions ReadSourceCropFractions(const FilterParameters& map);

// The rectangles of one thumbnail of a source of sourceSize pixels:
//  - outputArea: where the rendered thumbnail lies, (0, 0, w, h), fitted to 90 % of thumbnailSize
//    in each direction from the filter's output size for a batch thumbnail (the source size when
//    the filter asks for less than 1 pixel in either direction);
//  - inputArea: (0, 0, w, h), the size the source is reduced to before the render: the output
//    area when neither the filter's output size nor the crop changes the geometry, otherwise the
//    source scaled so that its crop rectangle fills 90 % of the thumbnail (never enlarged: the
//    whole source at scale 1 when it is already small enough);
//  - scale: source pixels to reduced-source pixels.
// The crop rectangle is the source's size times the fractions of ReadSourceCropFractions, each
// edge rounded half up.
void ComputeThumbnailInputOutputAreas(const Filter& filter, const Vector2<int>& sourceSize,
                                      const Vector2<int>& thumbnailSize, const FilterParameters& map,
                                      IntRect& inputArea, IntRect& outputArea, double& scale);

// How a batch image's 8-bit read ended.
enum class ByteImageRead {
    Read,        // image holds the whole image at 8 bits per sample, in the image's organisation
    NotRead,     // the adapter gave no pixels; it has reported the failure itself (the stand-alone
                 // adapter warns "Unable to load '%1': %2" and drops the image): say nothing more
    Failed,      // the pixels could not be made 8-bit (out of memory, a sample size other than 1 or
                 // 2 bytes, any other exception): errorText holds the message to show
};

// Reads batch image id in full through the adapter (ReadImageFromDisk, any organisation) and
// makes it 8-bit: 1-byte samples copied, 2-byte samples converted (CopyRegionToByte). image is
// written only on Read. errorText, on Failed: "Unable to load '<file>': <reason>" with the
// adapter's file name for id; empty otherwise. The window shows it titled with the product name.
ByteImageRead ReadByteImage(IHostAdapter& adapter, int id, std::shared_ptr<Image<unsigned char>>& image,
                            QString& errorText);

// What rendering one batch thumbnail gave.
struct BatchThumbnailOutcome
{
    enum Kind {
        Rendered,    // image is the new thumbnail
        KeepDirty,   // refused (another render runs on this thread), aborted or failed: try later
        Unreadable,  // the image cannot be read: it leaves the batch (message first, when not empty)
    };
    Kind kind = KeepDirty;
    // Rendered: the thumbnail over the output area, 8-bit, in the source's organisation.
    std::shared_ptr<Image<unsigned char>> image;
    // Unreadable: the warning to show before the image is removed; empty when the adapter has
    // already shown its own.
    QString message;
    // The render driver's result (0 on Rendered); 1 when the render was not started because the
    // abort flag was set or another render runs on this thread; 0 on Unreadable.
    TWResult renderResult = TWResult_Success;
};

// Renders the thumbnail of batch image id with the batch filter (a filter instance of its own,
// never the one the editor renders with), the image's parameter map, thumbnailSize (the strip's
// item size in both directions), the adapter (pixels, random seed, AutoSelecting) and abort as
// the render's delegate.
//  - info is the image's ThumbnailInfo, updated in place: its reduced source is reused when the
//    input area the parameters need equals the reduced source's rectangle, otherwise the image
//    is read again (ReadByteImage) and scaled into a new reduced source (8-tap windowed sinc);
//    store info back for every outcome but Unreadable.
//  - The render is one task on this thread, preview mode BatchThumbnail, from the reduced
//    source to a new image over the output area, as a stand-alone launch, never on a new layer.
//  - Nothing is read or rendered (KeepDirty, result 1) while another render of the driver runs
//    on this thread, and the abort flag is then left alone (it belongs to that render).
//    Otherwise the abort flag is cleared before returning, whatever happened; a flag already set
//    on entry gives KeepDirty without a render.
BatchThumbnailOutcome RenderBatchThumbnail(IHostAdapter& adapter, const std::shared_ptr<Filter>& batchFilter, int id,
                                           const FilterParametersMap& parameters, const Vector2<int>& thumbnailSize,
                                           ThumbnailInfo& info, LowPriorityAbort& abort);
