#include "preview/PreviewTile.h"

#include "filter/Filter.h"
#include "filter/IHostAdapter.h"
#include "imaging/RenderException.h"
#include "preview/OnlyOnce.h"
#include "preview/PreviewFilterContext.h"
#include "preview/PreviewImageConversion.h"
#include "render/ProcessTask.h"
#include "render/RenderPreparation.h"
#include "render/StageDriver.h"

#include "imaging/ImageResize.h"

#include <QImage>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

void PreviewRenderAbortTester::TestThrow() const
{
    if (Test())
        throw RenderAbortException();
}

namespace {

IHostAdapter* Adapter() { return PreviewFilterContext::Current().GetHostAdapter(); }

// Host read results become exceptions: -108 out of memory, 1 aborted, anything else a failure.
void ThrowOnReadFailure(TWResult result)
{
    switch (static_cast<int>(result)) {
    case 0:
        return;
    case -108:
        throw std::bad_alloc();
    case 1:
        throw RenderAbortException();
    default:
        throw RenderException();
    }
}

bool IsFailure(TWResult r) { return r == TWResult_OutOfMemory || r == TWResult_Failure; }

// Target pixels read beyond what the view and the stages need, so that a scroll of a few pixels
// reads nothing.
constexpr int kSourceMargin = 8;

bool SameOrganization(const PixelOrganization& a, const PixelOrganization& b)
{
    return a.colorSpace == b.colorSpace && a.colorChannels == b.colorChannels && a.hasOpacity == b.hasOpacity
           && a.ComputedSamplesPerPixel() == b.ComputedSamplesPerPixel();
}

// What a display conversion on the pool needs, captured on the GUI thread.
struct DisplayJob
{
    std::shared_ptr<Image<unsigned char>> image; // never written while the job runs
    IntRect imageRect;
    IntRect previewRect;
    IntRect pixmapRect;
    TWImageUtils::Interpolation interpolation;
    bool fourBytes = false;
    IHostAdapter::DisplayCorrector corrector;
    // Device pixels per converted pixel across and down: above 1 the picture is scaled and
    // corrected at that fraction of the preview size and each pixel fills a square of device
    // pixels (a reduced pass on a high-density screen: the work of ratio 1).
    int replicate = 1;
};

// The pixels GetPixmapForDisplay shows over rect of a preview of the given rectangle, as 32-bit
// pixels (a pixmap of the screen's format adopts them without converting).
QImage ConvertPart(const DisplayJob& job, const IntRect& rect, const IntRect& previewRect)
{
    Image<unsigned char> scratch(job.image->Organization(), rect);
    TWImageUtils::ScaleImage(scratch, *job.image, job.imageRect, previewRect, job.interpolation);
    const int w = rect.Width();
    const int h = rect.Height();
    QImage part;
    std::vector<unsigned char> display;
    if (job.fourBytes) {
        display.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4u, 0);
        job.corrector(&scratch, display.data());
        part = QImage(display.data(), w, h, w * 4, QImage::Format_ARGB32).convertToFormat(QImage::Format_RGB32);
    } else {
        job.corrector(&scratch, nullptr);
        part = QImage(reinterpret_cast<const uchar*>(scratch.Data()), w, h, scratch.Buffer().RowBytes(),
                      QImage::Format_RGB888)
                   .convertToFormat(QImage::Format_RGB32);
    }
    if (part.isNull())
        throw std::bad_alloc();
    return part;
}

// One band of rows of the display picture, written into the 32-bit image whose first row is the
// pixmap rectangle's top. Every step works pixel by pixel, so bands join without seams.
void ConvertBand(const DisplayJob& job, const IntRect& band, uchar* bits, qsizetype bytesPerLine)
{
    const int s = job.replicate;
    if (s <= 1) {
        const QImage part = ConvertPart(job, band, job.previewRect);
        for (int y = 0; y < band.Height(); ++y)
            std::memcpy(bits + (band.top - job.pixmapRect.top + y) * bytesPerLine, part.constScanLine(y),
                        static_cast<size_t>(band.Width()) * 4u);
        return;
    }
    // Converted at 1 / s of the preview, each pixel written into s x s device pixels.
    const IntRect coarsePreview(0, 0, (job.previewRect.Width() + s - 1) / s, (job.previewRect.Height() + s - 1) / s);
    const IntRect coarse(band.left / s, band.top / s, (band.right + s - 1) / s, (band.bottom + s - 1) / s);
    const QImage part = ConvertPart(job, coarse, coarsePreview);
    for (int y = band.top; y < band.bottom; ++y) {
        const auto* from = reinterpret_cast<const quint32*>(part.constScanLine(y / s - coarse.top));
        auto* to = reinterpret_cast<quint32*>(bits + (y - job.pixmapRect.top) * bytesPerLine);
        for (int x = band.left; x < band.right; ++x)
            to[x - band.left] = from[x / s - coarse.left];
    }
}

} // namespace

PreviewTile::PreviewTile(double reductionFactor, TWImageUtils::Interpolation interpolation, QObject* parent)
    : QObject(parent), m_reductionFactor(reductionFactor), m_interpolation(interpolation)
{
    connect(&m_watcher, &QFutureWatcher<TWResult>::finished, this, &PreviewTile::advanceStage);
    connect(&m_watcher, &QFutureWatcher<TWResult>::canceled, this, &PreviewTile::OnFutureCanceled);
    connect(&m_loadWatcher, &QFutureWatcher<TWResult>::finished, this, &PreviewTile::OnLoadFinished);
    connect(&m_processedConversion, &QFutureWatcher<QImage>::finished, this, [this] { OnConversionFinished(true); });
    connect(&m_unprocessedConversion, &QFutureWatcher<QImage>::finished, this, [this] { OnConversionFinished(false); });
}

PreviewTile::~PreviewTile()
{
    m_watcher.disconnect(this);
    m_loadWatcher.disconnect(this);
    m_processedConversion.disconnect(this);
    m_unprocessedConversion.disconnect(this);
    m_abortTester.Set(1);
    m_sequence.CancelJob();
    m_loadFuture.cancel();
    // The tasks read this tile's record and images: they must end before the members go. Reads
    // and conversions hold what they touch themselves.
    QFuture<TWResult> job = m_sequence.Job();
    job.waitForFinished();
}

Vector2<int> PreviewTile::CalculatePreviewSize(double zoom, double)
{
    const Vector2<int> output = PreviewFilterContext::Current().OutputSizeDesired();
    const auto scaled = [zoom](int c) { return std::max(1, static_cast<int>(std::floor(c * zoom + 0.5))); };
    return Vector2<int>(scaled(output.x), scaled(output.y));
}

int PreviewTile::Divisor() const
{
    if (m_zoom >= 2.0)
        return 1;
    return Reduction();
}

int PreviewTile::Reduction() const
{
    const int k = static_cast<int>(m_reductionFactor);
    if (k < 2 || !(m_devicePixelRatio > 1.0))
        return k;
    // Rounded up (a product a hair above a whole number counts as that number): never more pixels
    // than at ratio 1.
    return std::max(k, static_cast<int>(std::ceil(k * m_devicePixelRatio - 1e-9)));
}

void PreviewTile::SetGeometryParameters(const QRectF& visibleSceneArea, const QRectF& visiblePixelArea,
                                        const Vector2<int>& previewSize, double zoom, double devicePixelRatio)
{
    ++m_geometryGeneration;
    m_devicePixelRatio = devicePixelRatio;
    m_visibleSceneArea = visibleSceneArea;
    m_visiblePixelArea = visiblePixelArea;
    m_previewSize = previewSize;
    m_zoom = zoom;
    SetTargetPreviewSize(previewSize, zoom);
    m_sourceStale = true;
    m_processedStale = true;
    if (FutureRunning()) {
        m_abortTester.Set(1);
        m_sequence.CancelJob();
    }
    if (m_running && !FutureRunning() && (m_afterLoad != AfterLoad::Nothing || m_processedConversion.isRunning())) {
        // Waiting for its source, or converting its result, for the old geometry: ended.
        m_afterLoad = AfterLoad::Nothing;
        m_running = false;
        m_sequence.Stop();
    }
}

void PreviewTile::SetTargetPreviewSize(const Vector2<int>& previewSize, double zoom)
{
    const int d = zoom >= 2.0 ? 1 : Reduction();
    const Vector2<int> output = PreviewFilterContext::Current().OutputSizeDesired();
    m_previewRect = IntRect(0, 0, std::max(1, previewSize.x), std::max(1, previewSize.y));
    if (d == 1 && zoom > 1.0) {
        // Zoomed in: the pass renders the image at 1:1 and the display pixmaps enlarge it.
        m_targetRect = IntRect(0, 0, std::max(1, output.x), std::max(1, output.y));
        IHostAdapter* adapter = Adapter();
        const IntRect layer = adapter ? adapter->GetLayerArea() : IntRect();
        m_sourceRect = IntRect(0, 0, layer.Width(), layer.Height());
    } else {
        m_targetRect = IntRect(0, 0, std::max(1, previewSize.x / d), std::max(1, previewSize.y / d));
        m_sourceRect = m_targetRect;
    }
}

void PreviewTile::ReadFromHost(Image<unsigned char>& image, const Vector2<int>& size, bool fromPyramid)
{
    IHostAdapter* adapter = Adapter();
    if (!adapter)
        throw RenderException();
    ThrowOnReadFailure(adapter->ReadScaledInputPixels(image, size, fromPyramid));
}

bool PreviewTile::LoadImageIfNeeded()
{
    if (!m_sourceStale)
        return false;
    if (Loading() && m_loadGeneration == m_geometryGeneration)
        return true; // this geometry's read runs on the pool
    OnlyOnce guard;
    if (!guard.First())
        return true; // a read further up this thread's stack is in progress: stays stale

    const int d = Divisor();
    const Vector2<int> output = PreviewFilterContext::Current().OutputSizeDesired();
    m_pixmapArea = m_visiblePixelArea;
    QRectF area = m_visiblePixelArea;
    if (m_previewRect.Width() >= d * output.x || m_previewRect.Height() >= d * output.y)
        area = m_visibleSceneArea; // the target has the scale of the unzoomed image
    const auto toTarget = [d](double v) { return static_cast<int>(std::floor(v / d + 0.5)); };
    m_visibleTargetRect = IntRect(toTarget(area.x()) - 1, toTarget(area.y()) - 1, toTarget(area.x() + area.width()) + 1,
                                  toTarget(area.y() + area.height()) + 1);
    m_visibleTargetRect.Intersect(m_targetRect);

    if (!Adapter())
        throw RenderException();
    ++m_geometryGeneration;
    if (m_unprocessedPixmapPreview != m_previewRect)
        m_unprocessedPixmap = QPixmap(); // another scale: nothing to show shifted
    bool skipped = false;
    // The guard above covers a read made here; a read on the pool is outside any nesting.
    if (!CoverSource(IntRect(), AfterLoad::Nothing, &skipped, true))
        return true; // read on the pool: the source is ready at OnLoadFinished
    m_unprocessedPixmap = QPixmap();
    m_sourceStale = false;
    return true;
}

IntRect PreviewTile::DisplaySourceRect() const
{
    if (m_sourceRect.Width() != m_targetRect.Width() || m_sourceRect.Height() != m_targetRect.Height()
        || m_visibleTargetRect.IsEmpty())
        return m_sourceRect;
    return m_visibleTargetRect.Expanded(m_stageMargin).Intersection(m_sourceRect);
}

bool PreviewTile::CoverSource(const IntRect& rect, AfterLoad then, bool* skipped, bool guarded)
{
    *skipped = false;
    IHostAdapter* adapter = Adapter();
    if (!adapter)
        throw RenderException();
    const PixelOrganization organization = adapter->GetInputOrganization(nullptr);
    const Vector2<int> size(m_sourceRect.Width(), m_sourceRect.Height());
    const IntRect layer = adapter->GetLayerArea();
    const int file = adapter->GetCurrentFile();
    const IntRect needed = DisplaySourceRect().Union(rect).Intersection(m_sourceRect);

    const bool keep = m_heldImage && m_heldSize == size && m_heldFile == file && m_heldLayer == layer
                      && SameOrganization(m_heldImage->Organization(), organization);
    if (!keep)
        m_heldImage.reset();
    if (needed.IsEmpty()) {
        m_sourceImage.reset();
        return true;
    }
    if (keep && needed.EnclosedBy(m_heldImage->Rect())) {
        m_sourceImage = m_heldImage;
        return true; // everything is held: no read
    }
    const IntRect wanted = needed.Expanded(kSourceMargin).Intersection(m_sourceRect);

    // A new image over wanted: the held pixels that still fit, and reads of the rest.
    auto image = std::make_shared<Image<unsigned char>>(organization, wanted);
    std::vector<IntRect> missing;
    const IntRect common = keep ? wanted.Intersection(m_heldImage->Rect()) : IntRect();
    if (common.IsEmpty()) {
        missing.push_back(wanted);
    } else {
        const IntRect parts[4] = {
            IntRect(wanted.left, wanted.top, wanted.right, common.top),
            IntRect(wanted.left, common.bottom, wanted.right, wanted.bottom),
            IntRect(wanted.left, common.top, common.left, common.bottom),
            IntRect(common.right, common.top, wanted.right, common.bottom),
        };
        for (const IntRect& part : parts)
            if (!part.IsEmpty())
                missing.push_back(part);
    }

    IHostAdapter::ScaledInputReader reader = adapter->ScaledInputReaderFor(size, true);
    if (!reader) {
        if (!common.IsEmpty())
            image->CopyFrom(*m_heldImage, common);
        const auto readAll = [&] {
            for (const IntRect& part : missing) {
                Image<unsigned char> view(*image, part);
                ReadFromHost(view, size, true);
            }
        };
        if (guarded) {
            readAll();
        } else if (!OnlyOnce::Run(readAll)) {
            *skipped = true;
            return true;
        }
        m_sourceImage = image;
        m_heldImage = image;
        m_heldSize = size;
        m_heldFile = file;
        m_heldLayer = layer;
        return true;
    }

    // On the pool, in pieces for all cores: the held pixels copied and the rest read; each piece
    // writes only its own part of the image (the held image is never written again).
    struct Piece
    {
        IntRect rect;
        bool copy;
    };
    std::vector<Piece> pieces;
    const unsigned n = static_cast<unsigned>(std::max(1, QThread::idealThreadCount()));
    if (!common.IsEmpty())
        for (const IntRect& piece : common.DivideIntoSquares(n))
            if (!piece.IsEmpty())
                pieces.push_back({piece, true});
    for (const IntRect& part : missing)
        for (const IntRect& piece : part.DivideIntoSquares(n))
            if (!piece.IsEmpty())
                pieces.push_back({piece, false});
    m_sourceImage = image;
    m_pendingHeld = {image, size, file, layer};
    m_afterLoad = then;
    m_loadPending = true;
    m_loadGeneration = m_geometryGeneration;
    m_loadFuture = QtConcurrent::mappedReduced<TWResult>(
        std::move(pieces),
        [image, reader, held = m_heldImage](const Piece& piece) -> TWResult {
            Image<unsigned char> view(*image, piece.rect);
            if (piece.copy)
                return RunAsUnitOfWork([&] { view.CopyFrom(*held, piece.rect); });
            return reader(view);
        },
        ImageResize::FoldTileResult, TWResult_Success, QtConcurrent::UnorderedReduce | QtConcurrent::SequentialReduce);
    m_loadWatcher.setFuture(m_loadFuture);
    return false;
}

void PreviewTile::OnLoadFinished()
{
    const AfterLoad then = m_afterLoad;
    m_afterLoad = AfterLoad::Nothing;
    m_loadPending = false;
    const HeldSource held = std::move(m_pendingHeld);
    m_pendingHeld = HeldSource();
    const bool waited = then != AfterLoad::Nothing && m_running;
    if (m_loadGeneration != m_geometryGeneration || m_loadFuture.isCanceled() || !held.image
        || held.image != m_sourceImage) {
        // A newer geometry took over; a pass waiting for this read starts again.
        if (waited)
            AbandonPass();
        return;
    }
    const TWResult result = m_loadFuture.resultCount() > 0 ? m_loadFuture.result() : TWResult_Success;
    if (result != TWResult_Success) {
        m_sourceImage.reset();
        m_sourceStale = true;
        if (waited) {
            m_running = false;
            m_sequence.Stop();
            if (result != TWResult_Aborted && !m_errorReported) {
                m_errorReported = true;
                emit renderingError(
                    PreviewErrorException(result == TWResult_OutOfMemory ? TWResult_OutOfMemory : TWResult_Failure));
            }
        }
        return;
    }
    m_heldImage = held.image;
    m_heldSize = held.size;
    m_heldFile = held.file;
    m_heldLayer = held.layer;
    if (m_sourceStale) {
        m_sourceStale = false;
        emit pixmapReady(); // the source can be shown (converted when the scene asks for it)
    }
    if (then == AfterLoad::Start) {
        try {
            StartPass();
        } catch (const std::bad_alloc&) {
            m_running = false;
            m_errorReported = true;
            emit renderingError(PreviewErrorException(TWResult_OutOfMemory));
        } catch (const RenderAbortException&) {
            m_running = false;
        } catch (...) {
            m_running = false;
            m_errorReported = true;
            emit renderingError(PreviewErrorException(TWResult_Failure));
        }
    } else if (then == AfterLoad::Advance) {
        advanceStage();
    }
}

bool PreviewTile::StartProcessing()
{
    if (FutureRunning()) {
        m_abortTester.Set(1);
        m_sequence.CancelJob();
        return false;
    }
    if (m_running)
        return false; // waiting for its source or its pixmap: still this pass
    m_abortTester.Set(0);
    m_errorReported = false;
    if (Loading() && m_loadGeneration == m_geometryGeneration) {
        // The source arrives from the pool; the pass starts then.
        m_running = true;
        m_afterLoad = AfterLoad::Start;
        m_generationAtStart = m_geometryGeneration;
        return true; // the stages are begun when the source has arrived (StartPass)
    }
    StartPass();
    return true;
}

void PreviewTile::StartPass()
{
    PreviewFilterContext& context = PreviewFilterContext::Current();
    IHostAdapter* adapter = context.GetHostAdapter();
    Filter* filter = context.GetFilter();
    if (!adapter || !filter)
        throw RenderException();

    RenderPipeline<unsigned char>* pipeline = filter->Get8BitRenderPipeline();
    if (!pipeline)
        throw RenderException();
    // The same preparation as the final render's, so that the preview shows what is saved.
    m_parameters = PrepareRender(*pipeline, context.CurrentParameters());

    const IntRect selection = adapter->GetSelectionBoundingBox();
    m_abortTester.Set(0);

    // The processing area in target pixels.
    const int k = Reduction();
    const Vector2<int> output = context.OutputSizeDesired();
    IntRect processing;
    if (output.x > 0 && output.y > 0) {
        const double sx = double(m_previewRect.Width()) / double(output.x);
        const double sy = double(m_previewRect.Height()) / double(output.y);
        if (sx > 1.0 && sy > 1.0 && k == 1) {
            processing = selection;
        } else {
            processing = IntRect(static_cast<int>(std::floor(selection.left * sx)) / k,
                                 static_cast<int>(std::floor(selection.top * sy)) / k,
                                 static_cast<int>(std::ceil(selection.right * sx)) / k,
                                 static_cast<int>(std::ceil(selection.bottom * sy)) / k);
        }
    }
    processing.Intersect(m_sourceRect);

    const IntRect layer = adapter->GetLayerArea();
    const double fx = std::max(1.0, double(layer.Width()) / double(std::max(1, m_targetRect.Width())));
    const double fy = std::max(1.0, double(layer.Height()) / double(std::max(1, m_targetRect.Height())));

    if (adapter->MaskExists()) {
        if (!m_wholeMask) {
            std::shared_ptr<TWImageBuffer> hostMask = adapter->GetWholeMask();
            if (!hostMask)
                throw RenderException();
            if (hostMask->BytesPerSample() == 1) {
                m_wholeMaskBuffer = hostMask;
            } else {
                m_wholeMaskBuffer = std::make_shared<TWImageBuffer>(hostMask->Rect(), 1, 1);
                TWImageUtils::CopyBuffer_ConvertForPreview(PixelOrganization(PixelOrganization::kColorSpaceGray, 1, false),
                                                           hostMask, m_wholeMaskBuffer.get());
            }
            m_wholeMask = std::make_shared<SingleChannelImage<unsigned char>>(*m_wholeMaskBuffer);
        }
        if (!m_scaledMask || !(m_scaledMask->Rect() == processing)) {
            IntRect m = processing;
            if (m.IsEmpty()) {
                const int left = selection.left / static_cast<int>(fx);
                const int top = selection.top / static_cast<int>(fy);
                m = IntRect(left, top, left + 1, top + 1);
                m.Intersect(m_sourceRect);
            }
            if (m.IsEmpty()) {
                const int right = std::min(selection.right / static_cast<int>(fx), m_sourceRect.right);
                const int bottom = std::min(selection.bottom / static_cast<int>(fy), m_sourceRect.bottom);
                m = IntRect(right - 1, bottom - 1, right, bottom);
                m.Intersect(m_sourceRect);
            }
            if (m.IsEmpty())
                m = m_sourceRect;
            m_scaledMask = std::make_shared<SingleChannelImage<unsigned char>>(m);
            ThrowOnReadFailure(adapter->ReadScaledMaskPixels(
                *m_scaledMask, Vector2<int>(m_sourceRect.Width(), m_sourceRect.Height())));
        }
    }

    // The record. Everything the tasks need of the adapter is captured here, on the GUI thread.
    RenderParameters<unsigned char>& record = m_renderParameters;
    record.autoSelecting = adapter->AutoSelecting();
    record.newLayer = adapter->ApplyingInNewLayer();
    record.preview = true;
    record.previewMode = k < 2 ? PreviewParameters::PreviewFullPass : PreviewParameters::PreviewReducedPass;
    record.layerArea = layer;
    record.selectionArea = selection;
    record.inverseScale = std::max(fx, fy); // layer pixels per target pixel
    record.scaledLayerArea = m_sourceRect;
    record.outputBounds = m_targetRect;
    record.scaledMask = adapter->MaskExists() ? m_scaledMask.get() : nullptr;
    record.unscaledMask = adapter->MaskExists() ? m_wholeMask.get() : nullptr;
    record.scaledSelectionArea = processing;
    record.filterParameters = &m_parameters;
    record.abortTester = &m_abortTester;
    record.blockIndex = 0;
    record.blockCount = 1;
    record.documentArea = adapter->GetDocumentArea();
    record.imageIndex = adapter->GetCurrentFile();
    record.randomSeed = adapter->GetRandomSeed(record.imageIndex);
    record.outputOnNewLayerAvailable = adapter->OutputOnNewLayerAvailable();
    record.inputImage.reset();

    m_sequence.Begin(pipeline->Stages(), record);

    m_running = true;
    m_errorReported = false;
    m_generationAtStart = m_geometryGeneration;
    advanceStage();
}

bool PreviewTile::Cancel()
{
    if (FutureRunning()) {
        m_abortTester.Set(1);
        m_sequence.CancelJob();
        return false;
    }
    if (m_running && (m_afterLoad != AfterLoad::Nothing || m_processedConversion.isRunning())) {
        // Waiting for its source (which is still read: it serves the next pass) or converting its
        // result: the pass ends here.
        if (m_afterLoad == AfterLoad::Start)
            m_afterLoad = AfterLoad::Nothing;
        else if (m_afterLoad == AfterLoad::Advance)
            m_afterLoad = AfterLoad::Nothing;
        ++m_processedConversionGeneration;
        m_running = false;
        m_sequence.Stop();
        return false;
    }
    return true;
}

void PreviewTile::CancelFromError()
{
    m_sequence.CancelJob();
    if (!FutureRunning())
        m_running = false;
}

bool PreviewTile::isRunning() const { return m_running || FutureRunning(); }

double PreviewTile::Progress() const { return m_sequence.Progress(); }

void PreviewTile::OnFutureCanceled()
{
    m_running = false;
    m_sequence.Stop();
}

void PreviewTile::ReportFailure(TWResult result)
{
    m_running = false;
    m_sequence.Stop();
    if (IsFailure(result) && !m_errorReported) {
        m_errorReported = true;
        emit renderingError(PreviewErrorException(result));
    }
}

void PreviewTile::AbandonPass()
{
    m_sequence.CancelJob();
    m_running = false;
    m_sequence.Stop();
    emit forcePipelineRerun();
}

void PreviewTile::advanceStage()
{
    if (!m_running && m_sequence.StagesLeft())
        return; // a late finished() of a pass that was already ended
    // Every stage's result is examined, not only the last one: a failed, aborted or cancelled
    // stage ends the pass (-108 and -1 reported once).
    switch (m_sequence.Advance()) {
    case StageStep::Ended:
        ReportFailure(m_sequence.Result());
        return;
    case StageStep::Finished:
        FinishPass();
        return;
    case StageStep::SetUpNext:
        if (!m_sourceImage || m_sourceStale || m_geometryGeneration != m_generationAtStart) {
            AbandonPass();
            return;
        }
        try {
            SetupNextStage();
        } catch (const std::bad_alloc&) {
            CancelFromError();
            m_errorReported = true;
            emit renderingError(PreviewErrorException(TWResult_OutOfMemory));
        } catch (const RenderException&) {
            CancelFromError();
            m_errorReported = true;
            emit renderingError(PreviewErrorException(TWResult_Failure));
        } catch (...) {
            CancelFromError();
        }
        return;
    }
}

void PreviewTile::SetupNextStage()
{
    RenderParameters<unsigned char>& record = m_renderParameters;
    Filter* filter = PreviewFilterContext::Current().GetFilter();
    if (!filter)
        throw RenderException();

    IntRect outputArea;
    filter->OutputAreaDesired(record.scaledSelectionArea, record.documentArea, record.inverseScale, m_parameters,
                              outputArea);
    outputArea.Intersect(m_targetRect);
    outputArea.Intersect(m_visibleTargetRect);

    // The stage's input is clipped to the source as read, whatever size the stage makes of it.
    const Vector2<int> sourceSize(m_sourceRect.Width(), m_sourceRect.Height());
    IntRect inputArea = m_sequence.InputOf(outputArea, record, sourceSize).asked;
    inputArea.Intersect(IntRect(0, 0, sourceSize.x, sourceSize.y));

    if (!inputArea.IsEmpty() && !inputArea.EnclosedBy(m_sourceImage->Rect())
        && !(m_sourceRect.Width() != m_targetRect.Width() || m_sourceRect.Height() != m_targetRect.Height())) {
        // The stage wants more than is held: the missing frame is read (and kept for the next
        // geometry, with the margin remembered), then this stage is set up again.
        const IntRect display = m_visibleTargetRect;
        m_stageMargin = std::max({m_stageMargin, display.left - inputArea.left, display.top - inputArea.top,
                                  inputArea.right - display.right, inputArea.bottom - display.bottom});
        bool skipped = false;
        if (!CoverSource(inputArea, AfterLoad::Advance, &skipped, false))
            return; // read on the pool: OnLoadFinished sets this stage up
        if (skipped) {
            AbandonPass();
            return;
        }
    }

    const PixelOrganization& organization = m_sourceImage->Organization();
    if (!inputArea.IsEmpty()) {
        if (inputArea.EnclosedBy(m_sourceImage->Rect())) {
            // The stage reads the source where it is (tasks only read their input): a view that
            // keeps the source alive while it is the input, no copy on the GUI thread.
            const std::shared_ptr<Image<unsigned char>> source = m_sourceImage;
            m_inputImage = std::shared_ptr<Image<unsigned char>>(
                new Image<unsigned char>(*source, inputArea), [source](Image<unsigned char>* view) { delete view; });
        } else {
            if (m_inputImage && !m_inputImage->Buffer().OwnsMemory())
                m_inputImage.reset(); // a view of a source: never read into
            AllocateImageIfNecessary(m_inputImage, organization, inputArea);
            const bool fromPyramid = sourceSize.x == m_targetRect.Width() && sourceSize.y == m_targetRect.Height();
            Image<unsigned char>& input = *m_inputImage;
            const bool read = OnlyOnce::Run([&] { ReadFromHost(input, sourceSize, fromPyramid); });
            if (!read) {
                // Skipped inside a nested host read: the input holds stale or uninitialised
                // pixels. Render nothing from it; the whole cycle runs again.
                AbandonPass();
                return;
            }
        }
        record.inputImage = m_inputImage;
    }
    AllocateImageIfNecessary(record.outputImage, organization, outputArea);

    m_sequence.Divide(std::max(1, QThread::idealThreadCount()), record);
    m_watcher.setFuture(m_sequence.Launch());
}

void PreviewTile::FinishPass()
{
    m_running = false;
    if (m_geometryGeneration != m_generationAtStart || !m_sourceImage)
        return;

    const PixelOrganization& organization = m_sourceImage->Organization();
    const IHostAdapter::DisplayCorrector corrector = CorrectorFor(m_screenPosition);
    bool taken = false;
    if (corrector) {
        m_processedImage.reset(); // a conversion on the pool may still read the last one
        std::shared_ptr<Image<unsigned char>>& output = m_renderParameters.outputImage;
        if (output && output->Rect() == m_visibleTargetRect && !m_visibleTargetRect.IsEmpty()) {
            // The output is the processed image: taken, not copied (the next pass makes a new one).
            m_processedImage = std::move(output);
            output.reset();
            taken = true;
        }
    }
    if (!taken)
        AllocateImageIfNecessary(m_processedImage, organization, m_visibleTargetRect);
    if (m_processedImage && !taken) {
        const std::shared_ptr<Image<unsigned char>>& output = m_renderParameters.outputImage;
        if (output && output->Rect() == m_processedImage->Rect()) {
            m_processedImage->CopyFrom(*output, output->Rect());
        } else {
            // Parts of the visible area outside the output area show the unprocessed source.
            m_processedImage->CopyFrom(*m_sourceImage, m_sourceImage->Rect());
            if (output)
                m_processedImage->CopyFrom(*output, output->Rect());
        }
    }
    if (corrector && m_processedImage) {
        // Converted on the pool; the pass ends when the pixmap is delivered.
        m_running = true;
        StartConversion(true, corrector);
        return;
    }
    m_processedPixmap = QPixmap();
    m_processedStale = false;
    emit processDone();
}

IHostAdapter::DisplayCorrector PreviewTile::CorrectorFor(QPoint screenPosition)
{
    IHostAdapter* adapter = Adapter();
    return adapter ? adapter->DisplayCorrectorFor(screenPosition) : IHostAdapter::DisplayCorrector();
}

IntRect PreviewTile::PixmapRect() const
{
    IntRect r(static_cast<int>(m_pixmapArea.x()), static_cast<int>(m_pixmapArea.y()),
              static_cast<int>(m_pixmapArea.x() + m_pixmapArea.width()),
              static_cast<int>(m_pixmapArea.y() + m_pixmapArea.height()));
    r.Intersect(m_previewRect);
    return r;
}

void PreviewTile::StartConversion(bool processed, const IHostAdapter::DisplayCorrector& corrector)
{
    IHostAdapter* adapter = Adapter();
    DisplayJob job;
    job.image = processed ? m_processedImage : m_sourceImage;
    job.imageRect = processed ? m_targetRect : m_sourceRect;
    job.previewRect = m_previewRect;
    job.pixmapRect = PixmapRect();
    job.interpolation = m_interpolation;
    job.corrector = corrector;
    if (Divisor() > static_cast<int>(m_reductionFactor)) // a reduced pass sized as at ratio 1
        job.replicate = std::max(1, static_cast<int>(m_devicePixelRatio));
    if (job.image) {
        const bool hostOpacity = adapter && adapter->GetInputOrganization(nullptr).hasOpacity;
        const int space = job.image->Organization().colorSpace;
        job.fourBytes = hostOpacity || space == 4 || space == 2 || job.image->SamplesPerPixel() != 3;
    }
    Conversion& c = processed ? m_processedJob : m_unprocessedJob;
    c.generation = processed ? ++m_processedConversionGeneration : m_geometryGeneration;
    c.geometry = m_geometryGeneration;
    c.preview = m_previewRect;
    c.origin = QPoint(job.pixmapRect.left, job.pixmapRect.top);
    c.failures = std::make_shared<std::atomic<int>>(0);
    QFutureWatcher<QImage>& watcher = processed ? m_processedConversion : m_unprocessedConversion;
    QImage picture;
    if (!job.pixmapRect.IsEmpty() && job.image) {
        picture = QImage(job.pixmapRect.Width(), job.pixmapRect.Height(), QImage::Format_RGB32);
        picture.setDevicePixelRatio(m_devicePixelRatio);
    }
    if (picture.isNull()) {
        if (!job.pixmapRect.IsEmpty() && job.image)
            ++*c.failures; // no memory for it
        watcher.setFuture(QtFuture::makeReadyFuture(QImage()));
        return;
    }
    // Full-width bands of rows for all cores, written straight into the image.
    uchar* bits = picture.bits();
    const qsizetype bytesPerLine = picture.bytesPerLine();
    const int n = std::max(1, QThread::idealThreadCount());
    const int rows = (job.pixmapRect.Height() + n - 1) / n;
    std::vector<IntRect> bands;
    for (int top = job.pixmapRect.top; top < job.pixmapRect.bottom; top += rows)
        bands.emplace_back(job.pixmapRect.left, top, job.pixmapRect.right, std::min(top + rows, job.pixmapRect.bottom));
    watcher.setFuture(QtConcurrent::mappedReduced<QImage>(
        std::move(bands),
        [job, bits, bytesPerLine, failures = c.failures](const IntRect& band) -> int {
            try {
                ConvertBand(job, band, bits, bytesPerLine);
            } catch (...) {
                ++*failures;
            }
            return 0;
        },
        [](QImage&, const int&) {}, std::move(picture), QtConcurrent::UnorderedReduce | QtConcurrent::SequentialReduce));
}

void PreviewTile::OnConversionFinished(bool processed)
{
    QFutureWatcher<QImage>& watcher = processed ? m_processedConversion : m_unprocessedConversion;
    const Conversion& c = processed ? m_processedJob : m_unprocessedJob;
    QImage picture = watcher.future().resultCount() > 0 ? watcher.future().result() : QImage();
    const bool failed = c.failures && c.failures->load() > 0;
    if (c.geometry != m_geometryGeneration) {
        if (processed && m_running && c.generation == m_processedConversionGeneration) {
            m_running = false;
        }
        return; // made for an earlier geometry
    }
    if (processed) {
        if (c.generation != m_processedConversionGeneration || !m_running)
            return; // the pass was cancelled meanwhile
        if (failed) {
            // Out of memory (or another failure) while converting: reported as the pass's failure.
            m_running = false;
            if (!m_errorReported) {
                m_errorReported = true;
                emit renderingError(PreviewErrorException(TWResult_OutOfMemory));
            }
            return;
        }
        m_processedPixmap = QPixmap::fromImage(std::move(picture));
        m_processedPixmapPreview = c.preview;
        m_processedPixmapOrigin = c.origin;
        m_running = false;
        m_processedStale = false;
        emit processDone();
        return;
    }
    if (failed)
        return; // the last one stays
    m_unprocessedPixmap = QPixmap::fromImage(std::move(picture));
    m_unprocessedPixmapPreview = c.preview;
    m_unprocessedPixmapOrigin = c.origin;
    emit pixmapReady();
}

QPoint PreviewTile::PixmapShift(const QPixmap* pixmap) const
{
    const IntRect r = PixmapRect();
    if (pixmap == &m_unprocessedPixmap && !m_unprocessedPixmapPreview.IsEmpty())
        return m_unprocessedPixmapOrigin - QPoint(r.left, r.top);
    if (pixmap == &m_processedPixmap && !m_processedPixmapPreview.IsEmpty())
        return m_processedPixmapOrigin - QPoint(r.left, r.top);
    return QPoint();
}

void PreviewTile::DropHeldSource() { m_heldImage.reset(); }

void PreviewTile::AllocateImageIfNecessary(std::shared_ptr<Image<unsigned char>>& image,
                                           const PixelOrganization& organization, const IntRect& rect)
{
    if (rect.IsEmpty()) {
        image.reset();
        return;
    }
    if (image && image->Width() == rect.Width() && image->Height() == rect.Height()) {
        image->MoveTo(Vector2<int>(rect.left, rect.top));
        return;
    }
    image = std::make_shared<Image<unsigned char>>(organization, rect);
}

QPixmap* PreviewTile::GetUnprocessedPixmap(QPoint screenPosition)
{
    m_screenPosition = screenPosition;
    LoadImageIfNeeded();
    if (!m_sourceImage || m_sourceStale || Loading())
        return &m_unprocessedPixmap; // the last one, shifted, while this geometry's source is read
    const bool current = m_unprocessedPixmapPreview == m_previewRect && !m_unprocessedPixmapPreview.IsEmpty()
                         && m_unprocessedJob.geometry == m_geometryGeneration;
    if (current)
        return &m_unprocessedPixmap;
    if (const IHostAdapter::DisplayCorrector corrector = CorrectorFor(screenPosition)) {
        if (!(m_unprocessedConversion.isRunning() && m_unprocessedJob.geometry == m_geometryGeneration))
            StartConversion(false, corrector);
        return &m_unprocessedPixmap;
    }
    if (m_unprocessedPixmap.isNull())
        GetPixmapForDisplay(m_sourceImage, m_sourceRect, m_unprocessedPixmap, screenPosition);
    return &m_unprocessedPixmap;
}

QPixmap* PreviewTile::GetProcessedPixmap(QPoint screenPosition)
{
    m_screenPosition = screenPosition;
    if (m_processedStale)
        return nullptr;
    if (m_processedPixmap.isNull() && m_processedImage)
        GetPixmapForDisplay(m_processedImage, m_targetRect, m_processedPixmap, screenPosition);
    return &m_processedPixmap;
}

void PreviewTile::GetPixmapForDisplay(const std::shared_ptr<Image<unsigned char>>& image, const IntRect& imageRect,
                                      QPixmap& pixmap, QPoint screenPosition)
{
    IntRect r(static_cast<int>(m_pixmapArea.x()), static_cast<int>(m_pixmapArea.y()),
              static_cast<int>(m_pixmapArea.x() + m_pixmapArea.width()),
              static_cast<int>(m_pixmapArea.y() + m_pixmapArea.height()));
    r.Intersect(m_previewRect);
    if (r.IsEmpty() || !image) {
        pixmap = QPixmap();
        return;
    }
    AllocateImageIfNecessary(m_displayScratch, image->Organization(), r);
    Image<unsigned char>& scratch = *m_displayScratch;
    TWImageUtils::ScaleImage(scratch, *image, imageRect, m_previewRect, m_interpolation);

    IHostAdapter* adapter = Adapter();
    const bool hostOpacity = adapter && adapter->GetInputOrganization(nullptr).hasOpacity;
    const int space = image->Organization().colorSpace;
    const int w = r.Width();
    const int h = r.Height();
    if (hostOpacity || space == 4 || space == 2 || image->SamplesPerPixel() != 3) {
        std::vector<unsigned char> display(static_cast<size_t>(w) * static_cast<size_t>(h) * 4u, 0);
        if (adapter)
            adapter->ColorCorrect(&scratch, screenPosition, display.data());
        const QImage picture(display.data(), w, h, w * 4, QImage::Format_ARGB32);
        pixmap = QPixmap::fromImage(picture);
    } else {
        if (adapter)
            adapter->ColorCorrect(&scratch, screenPosition, nullptr);
        const QImage picture(reinterpret_cast<const uchar*>(scratch.Data()), w, h, scratch.Buffer().RowBytes(),
                             QImage::Format_RGB888);
        pixmap = QPixmap::fromImage(picture);
    }
    pixmap.setDevicePixelRatio(m_devicePixelRatio);
}
