// Background batch thumbnails: geometry, 8-bit read and the render of one thumbnail.
#include "window/BatchThumbnails.h"

#include "filter/Filter.h"
#include "filter/IHostAdapter.h"
#include "filter/params/ParameterKeys.h"
#include "filter/params/PreviewParameters.h"
#include "imaging/Masking.h"
#include "imaging/RegionScaler.h"
#include "render/ProcessConfiguration.h"
#include "render/TWProcess.h"
#include "window/MultipleThumbnailsWidget.h"

#include <QCoreApplication>

#include <cmath>
#include <exception>
#include <new>

namespace {

constexpr int kSourceCropLeft = MakeKey("Sscl");
constexpr int kSourceCropTop = MakeKey("Ssct");
constexpr int kSourceCropRight = MakeKey("Sscr");
constexpr int kSourceCropBottom = MakeKey("Sscb");

// A thumbnail fills at most this share of the item square in each direction.
constexpr double kThumbnailFraction = 0.9;

QString Translated(const char* text)
{
    return QCoreApplication::translate("BatchThumbnails", text);
}

// The fraction stored under key, or fallback when it is missing, not a number, not finite or
// outside 0..1 (presets and older files carry these values).
double CropFraction(const FilterParameters& map, int key, double fallback)
{
    const auto it = map.constFind(key);
    if (it == map.constEnd())
        return fallback;
    bool ok = false;
    const double value = it.value().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0.0 || value > 1.0)
        return fallback;
    return value;
}

int RoundedEdge(int size, double fraction)
{
    return static_cast<int>(std::floor(size * fraction + 0.5));
}

QString LoadFailure(IHostAdapter& adapter, int id, const QString& reason)
{
    return Translated("Unable to load '%1': %2").arg(adapter.GetFileName(id), reason);
}

// The reason text of an exception that ended a thumbnail read.
QString ReasonOf(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return Translated("Ran out of memory.");
    } catch (const std::exception& e) {
        const QString what = QString::fromLocal8Bit(e.what());
        return what.isEmpty() ? Translated("The image could not be read.") : what;
    } catch (...) {
        return Translated("The image could not be read.");
    }
}

BatchThumbnailOutcome KeepDirty(TWResult result)
{
    BatchThumbnailOutcome outcome;
    outcome.kind = BatchThumbnailOutcome::KeepDirty;
    outcome.renderResult = result;
    return outcome;
}

BatchThumbnailOutcome Unreadable(const QString& message)
{
    BatchThumbnailOutcome outcome;
    outcome.kind = BatchThumbnailOutcome::Unreadable;
    outcome.message = message;
    return outcome;
}

} // namespace

SourceCropFractions ReadSourceCropFractions(const FilterParameters& map)
{
    SourceCropFractions crop;
    crop.left = CropFraction(map, kSourceCropLeft, 0.0);
    crop.top = CropFraction(map, kSourceCropTop, 0.0);
    crop.right = CropFraction(map, kSourceCropRight, 1.0);
    crop.bottom = CropFraction(map, kSourceCropBottom, 1.0);
    if (crop.right <= crop.left || crop.bottom <= crop.top)
        crop = SourceCropFractions();
    return crop;
}

void ComputeThumbnailInputOutputAreas(const Filter& filter, const Vector2<int>& sourceSize,
                                      const Vector2<int>& thumbnailSize, const FilterParameters& map,
                                      IntRect& inputArea, IntRect& outputArea, double& scale)
{
    if (sourceSize.x < 1 || sourceSize.y < 1) {
        // Nothing to fit (and the fitting would divide by zero).
        inputArea = IntRect();
        outputArea = IntRect();
        scale = 0.0;
        return;
    }

    Vector2<int> outputSize;
    filter.OutputSizeDesired(PreviewParameters::BatchThumbnail, map, sourceSize, outputSize);
    if (outputSize.x < 1 || outputSize.y < 1)
        outputSize = sourceSize;
    MultipleThumbnailsWidget::ComputeBestFittingThumbnailArea(IntRect(0, 0, outputSize.x, outputSize.y),
                                                              kThumbnailFraction, kThumbnailFraction, thumbnailSize,
                                                              outputArea, scale);

    const SourceCropFractions fractions = ReadSourceCropFractions(map);
    IntRect crop(RoundedEdge(sourceSize.x, fractions.left), RoundedEdge(sourceSize.y, fractions.top),
                 RoundedEdge(sourceSize.x, fractions.right), RoundedEdge(sourceSize.y, fractions.bottom));
    // Distinct fractions can still round to the same pixel edge on a small source.
    if (crop.Width() < 1 || crop.Height() < 1)
        crop = IntRect(0, 0, sourceSize.x, sourceSize.y);

    if (outputSize == sourceSize && crop.Width() == sourceSize.x && crop.Height() == sourceSize.y) {
        inputArea = outputArea;
        return;
    }

    IntRect fitted;
    MultipleThumbnailsWidget::ComputeBestFittingThumbnailArea(crop, kThumbnailFraction, kThumbnailFraction,
                                                              thumbnailSize, fitted, scale);
    if (scale >= 1.0) {
        inputArea = IntRect(0, 0, sourceSize.x, sourceSize.y);
        scale = 1.0;
    } else {
        inputArea = IntRect(0, 0, RoundedEdge(sourceSize.x, scale), RoundedEdge(sourceSize.y, scale));
    }
}

ByteImageRead ReadByteImage(IHostAdapter& adapter, int id, std::shared_ptr<Image<unsigned char>>& image,
                            QString& errorText)
{
    errorText.clear();
    try {
        PixelOrganization organization(PixelOrganization::kColorSpaceAny, 0, false);
        const std::shared_ptr<TWImageBuffer> buffer = adapter.ReadImageFromDisk(id, organization);
        if (!buffer)
            return ByteImageRead::NotRead;
        if (organization.ComputedSamplesPerPixel() < 1) {
            errorText = LoadFailure(adapter, id, Translated("The image has no colour channels."));
            return ByteImageRead::Failed;
        }
        switch (buffer->BytesPerSample()) {
        case 1:
            // A view that keeps the read buffer alive: the pixels are already 8-bit, and a copy of a
            // whole photograph is what would most likely run out of memory here.
            image = std::shared_ptr<Image<unsigned char>>(new Image<unsigned char>(organization, *buffer),
                                                          [keep = buffer](Image<unsigned char>* view) { delete view; });
            return ByteImageRead::Read;
        case 2: {
            const Image<unsigned short> wide(organization, *buffer);
            auto converted = std::make_shared<Image<unsigned char>>(wide.Organization(), wide.Rect());
            TWImageUtils::CopyRegionToByte(wide, *converted);
            image = std::move(converted);
            return ByteImageRead::Read;
        }
        default:
            errorText = LoadFailure(adapter, id,
                                    Translated("Unsupported sample size of %1 bytes.").arg(buffer->BytesPerSample()));
            return ByteImageRead::Failed;
        }
    } catch (...) {
        errorText = LoadFailure(adapter, id, ReasonOf(std::current_exception()));
        return ByteImageRead::Failed;
    }
}

BatchThumbnailOutcome RenderBatchThumbnail(IHostAdapter& adapter, const std::shared_ptr<Filter>& batchFilter, int id,
                                           const FilterParametersMap& parameters, const Vector2<int>& thumbnailSize,
                                           ThumbnailInfo& info, LowPriorityAbort& abort)
{
    // The driver would refuse the render anyway; refusing before the read saves reading and
    // scaling a whole photograph for nothing. The abort flag belongs to the running render.
    if (TWProcess::RenderRunningOnThisThread())
        return KeepDirty(TWResult_Aborted);

    struct ClearAbortFlag {
        LowPriorityAbort& abort;
        ~ClearAbortFlag() { abort.setAbort(false); }
    } clearAbortFlag{abort};

    // Set before the render could start (an image switch is waiting): a small thumbnail can end
    // before the driver's first poll of the flag, so it is asked here as well.
    if (abort.CheckAbort())
        return KeepDirty(TWResult_Aborted);
    if (!batchFilter)
        return KeepDirty(TWResult_Failure);

    const FilterParameters map(parameters);
    IntRect inputArea;
    IntRect outputArea;
    double scale = 0.0;
    bool reuse = false;
    if (info.sourceImage) {
        ComputeThumbnailInputOutputAreas(*batchFilter, info.layerArea.Size(), thumbnailSize, map, inputArea,
                                         outputArea, scale);
        reuse = inputArea == info.sourceImage->Rect();
    }

    if (!reuse) {
        std::shared_ptr<Image<unsigned char>> source;
        QString errorText;
        switch (ReadByteImage(adapter, id, source, errorText)) {
        case ByteImageRead::NotRead:
            return Unreadable(QString());
        case ByteImageRead::Failed:
            return Unreadable(errorText);
        case ByteImageRead::Read:
            break;
        }
        ComputeThumbnailInputOutputAreas(*batchFilter, source->Rect().Size(), thumbnailSize, map, inputArea,
                                         outputArea, scale);
        try {
            auto reduced = std::make_shared<Image<unsigned char>>(source->Organization(), inputArea);
            TWImageUtils::ScaleImage(*reduced, *source, source->Rect(), inputArea, TWImageUtils::WindowedSinc);
            info.sourceImage = std::move(reduced);
        } catch (...) {
            // Reducing is part of reading the image for its thumbnail: trying again on every idle
            // tick would only read the whole photograph again and again.
            return Unreadable(LoadFailure(adapter, id, ReasonOf(std::current_exception())));
        }
        info.organisation = source->Organization();
        info.layerArea = source->Rect();
        info.selectionBoundingBox = source->Rect();
        info.documentArea = source->Rect();
    }
    info.scale = scale;

    std::shared_ptr<Image<unsigned char>> output;
    try {
        output = std::make_shared<Image<unsigned char>>(info.organisation, outputArea);
        // Pixels the render does not reach (a filter that renders less than its output) stay black.
        output->Fill(0, outputArea);
    } catch (const std::bad_alloc&) {
        return KeepDirty(TWResult_OutOfMemory);
    }

    // Views of the two images for the driver's in-memory reads and writes; both images outlive
    // the render.
    auto inputBuffer = std::make_shared<TWImageBuffer>(info.sourceImage->Buffer());
    auto outputBuffer = std::make_shared<TWImageBuffer>(output->Buffer());
    TWProcess::ProcessConfiguration configuration({.delegate = &abort,
                                                   .filter = batchFilter,
                                                   .scale = info.scale,
                                                   .multithreaded = false,
                                                   .parameters = map,
                                                   .standAlone = true,
                                                   .autoSelecting = adapter.AutoSelecting(),
                                                   .organization = info.organisation,
                                                   .layerArea = info.layerArea,
                                                   .selectionArea = info.selectionBoundingBox,
                                                   .documentArea = info.documentArea,
                                                   .randomSeed = adapter.GetRandomSeed(id),
                                                   .previewMode = PreviewParameters::BatchThumbnail,
                                                   .inputBuffer = inputBuffer,
                                                   .outputBuffer = outputBuffer});
    // Each image draws the grain of its own preview.
    configuration.SetImageIndex(id);

    TWResult result;
    try {
        result = TWProcess::ProcessImage(configuration);
    } catch (...) {
        result = ResultFromException(std::current_exception());
    }
    if (result != TWResult_Success)
        return KeepDirty(result);

    BatchThumbnailOutcome outcome;
    outcome.kind = BatchThumbnailOutcome::Rendered;
    outcome.image = std::move(output);
    return outcome;
}
