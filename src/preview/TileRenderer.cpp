/*
 * Drives the live preview's two tiles from the GUI thread. A geometry change cancels both tiles
 * and hands each the new parameters. Step1 then starts the low-resolution pass, or the
 * full-resolution pass when progressive preview is off. When the low pass finishes and no newer
 * low pass is waiting, the full pass is queued. A start that meets a running tile is retried by a
 * timer rather than waited for. Tile results, errors and rerun requests are re-emitted as this
 * object's signals, and the pixmap getters pick the freshest picture for painting.
 */
#include "preview/TileRenderer.h"

#include "filter/Filter.h"
#include "imaging/qt/SettingsKeys.h"
#include "imaging/RenderException.h"
#include "preview/PreviewFilterContext.h"

#include <QSettings>

#include <cmath>
#include <new>

TileRenderer::TileRenderer(QObject* parent, TWTimer::Clock clock)
    : QObject(parent),
      m_lowRes(3.0, TWImageUtils::Tent),
      m_fullRes(1.0, TWImageUtils::NearestNeighborShift),
      m_lowResTimer(clock),
      m_fullResTimer(clock)
{
    m_retryTimer.setInterval(5);
    connect(&m_lowRes, &PreviewTile::processDone, this, &TileRenderer::LowResProcessingDone);
    connect(&m_fullRes, &PreviewTile::processDone, this, &TileRenderer::FullResProcessingDone);
    connect(&m_lowRes, &PreviewTile::renderingError, this, &TileRenderer::processError);
    connect(&m_fullRes, &PreviewTile::renderingError, this, &TileRenderer::processError);
    connect(&m_lowRes, &PreviewTile::forcePipelineRerun, this, &TileRenderer::forwardRerunRequest);
    connect(&m_fullRes, &PreviewTile::forcePipelineRerun, this, &TileRenderer::forwardRerunRequest);
    // A retried full pass goes through ProcessFullRes, which is guarded, so anything it throws
    // becomes renderingError instead of leaving the timer's slot.
    connect(&m_retryTimer, &QTimer::timeout, this, &TileRenderer::ProcessFullRes);
    connect(&m_lowRes, &PreviewTile::pixmapReady, this, &TileRenderer::newPixmapAvailable);
    connect(&m_fullRes, &PreviewTile::pixmapReady, this, &TileRenderer::newPixmapAvailable);
}

// The retry timer goes first, then the full-resolution tile, then the low-resolution one (members
// in reverse order); each tile waits for its own tasks.
TileRenderer::~TileRenderer() { m_retryTimer.stop(); }

Vector2<int> TileRenderer::GeometryChanged(const QRectF& exposedArea, const QRectF& sceneRect, const QRectF& viewport,
                                           double zoom, double devicePixelRatio)
{
    // The setting is read from the filter's own group nested in the dialog group when a filter is
    // current, otherwise from the dialog group itself; an absent key counts as on.
    bool useProgressive = true;
    {
        QSettings settings;
        settings.beginGroup(QLatin1String(FILTER_DIALOG_GROUP));
        if (Filter* filter = PreviewFilterContext::Current().GetFilter())
            settings.beginGroup(filter->GetInternalFilterName());
        useProgressive = settings.value(QLatin1String(USE_PROGRESSIVE_PREVIEW_STR), true).toBool();
    }
    // Progressive only below zoom 2: with the setting on, zoom 1.5 gives true, while zoom 2.0
    // gives false and Step1 goes straight to the full pass.
    m_progressive = useProgressive && zoom < 2.0;

    const QRectF v = exposedArea.intersected(sceneRect);
    const Vector2<int> p = PreviewTile::CalculatePreviewSize(zoom);
    const int cw = static_cast<int>(viewport.width());
    const int ch = static_cast<int>(viewport.height());

    QRectF pixelArea;
    Vector2<int> offset;
    // Wider than the viewport: the pixel area follows the visible scene scaled by the zoom. For
    // v.x 100.3 at zoom 1.5, x is floor(150.45 + 0.5) = 150, and a width of 400 gives 600,
    // truncated.
    if (p.x > cw) {
        pixelArea.setX(std::floor(v.x() * zoom + 0.5));
        pixelArea.setWidth(static_cast<int>(v.width() * zoom));
        offset.x = 0;
    } else {
        pixelArea.setX(0);
        pixelArea.setWidth(p.x);
        // Narrower: the whole width is rendered and centred. For cw 800 and p.x 500 the offset is
        // 150; an odd difference loses half a pixel to integer division.
        offset.x = (cw - p.x) / 2;
    }
    if (p.y > ch) {
        pixelArea.setY(std::floor(v.y() * zoom + 0.5));
        pixelArea.setHeight(static_cast<int>(v.height() * zoom));
        offset.y = 0;
    } else {
        pixelArea.setY(0);
        pixelArea.setHeight(p.y);
        offset.y = (ch - p.y) / 2;
    }
    SetGeometryParameters(v, pixelArea, p, zoom, devicePixelRatio);
    return offset;
}

void TileRenderer::SetGeometryParameters(const QRectF& visibleSceneArea, const QRectF& visiblePixelArea,
                                         const Vector2<int>& previewSize, double zoom, double devicePixelRatio)
{
    // Both tiles are cancelled and both stopwatches zeroed before either tile takes the new
    // geometry.
    m_lowRes.Cancel();
    m_fullRes.Cancel();
    m_lowResTimer.Stop();
    m_lowResTimer.Reset();
    m_fullResTimer.Stop();
    m_fullResTimer.Reset();
    m_lowRes.SetGeometryParameters(visibleSceneArea, visiblePixelArea, previewSize, zoom, devicePixelRatio);
    m_fullRes.SetGeometryParameters(visibleSceneArea, visiblePixelArea, previewSize, zoom, devicePixelRatio);
}

void TileRenderer::CancelNoWait()
{
    m_lowRes.Cancel();
    m_fullRes.Cancel();
    m_lowResTimer.Stop();
    m_lowResTimer.Reset();
    m_fullResTimer.Stop();
    m_fullResTimer.Reset();
}

void TileRenderer::Step1()
{
    if (m_progressive) {
        // Cleared only when a low pass actually starts; LowResProcessingDone reads it to decide
        // whether the full pass may follow.
        m_lowResPending = true;
        DoProcessLowRes();
    } else {
        DoProcessFullRes();
    }
}

void TileRenderer::processError(PreviewErrorException e) { emit renderingError(e); }

void TileRenderer::forwardRerunRequest() { emit forcePipelineRerun(); }

template <typename F>
void TileRenderer::Guarded(F&& step)
{
    // Exceptions are mapped to signals: out of memory becomes OutOfMemory, an abort is silent, and
    // every other exception becomes Failure.
    try {
        step();
    } catch (const std::bad_alloc&) {
        emit renderingError(PreviewErrorException(TWResult_OutOfMemory));
    } catch (const RenderAbortException&) {
        // cancelled: nothing to report
    } catch (const RenderException&) {
        emit renderingError(PreviewErrorException(TWResult_Failure));
    } catch (...) {
        emit renderingError(PreviewErrorException(TWResult_Failure));
    }
}

void TileRenderer::ProcessLowRes()
{
    Guarded([this] { DoProcessLowRes(); });
}

void TileRenderer::ProcessFullRes()
{
    Guarded([this] { DoProcessFullRes(); });
}

void TileRenderer::DoProcessLowRes()
{
    // After a low pass has started, the retries still queued for it return here at once.
    if (!m_lowResPending)
        return;
    m_retryTimer.stop();
    // A pending full retry is stopped and the full tile cancelled so the low pass gets the next
    // free slot.
    m_fullRes.Cancel();
    if (!m_lowRes.isRunning() && !m_fullRes.isRunning()) {
        m_lowResPending = false;
        m_lowRes.LoadImageIfNeeded();
        m_lowResTimer.Reset();
        m_lowResTimer.Start();
        m_lowRes.StartProcessing();
        emit newPixmapAvailable();
    } else {
        // A running low-resolution pass finishes first; its result does not start the full pass.
        QTimer::singleShot(20, this, &TileRenderer::ProcessLowRes);
    }
}

void TileRenderer::DoProcessFullRes()
{
    // Only the full tile is cancelled here; a running low pass is left alone, and the start is
    // retried every 5 ms.
    if (m_lowRes.isRunning() || m_fullRes.isRunning()) {
        m_fullRes.Cancel();
        m_retryTimer.start(5);
        return;
    }
    m_retryTimer.stop();
    // The stopwatch restarts only after loading, so the 1000 ms of ShouldDisplayProgress counts
    // processing time.
    m_fullResTimer.Reset();
    m_fullRes.LoadImageIfNeeded();
    m_fullResTimer.Start();
    m_fullRes.StartProcessing();
}

void TileRenderer::LowResProcessingDone()
{
    if (m_progressive)
        m_fullRes.SetProcessedStale(true); // the new low-resolution result beats an older full one
    if (m_lowResTimer.IsRunning())
        m_lowResTimer.Stop();
    emit newPixmapAvailable();
    // When a newer low pass is pending, it runs first, and its own completion queues the full
    // pass.
    if (!m_lowResPending)
        QTimer::singleShot(0, this, &TileRenderer::ProcessFullRes);
}

void TileRenderer::FullResProcessingDone()
{
    if (m_fullResTimer.IsRunning())
        m_fullResTimer.Stop();
    // FullResCompleted is emitted before the repaint request.
    emit FullResCompleted();
    emit newPixmapAvailable();
}

QPixmap* TileRenderer::GetBestPixmapAvailable(QPoint screenPosition)
{
    // Preference order: a current full result, then a current low result (progressive only), then
    // the unprocessed source of whichever tile is not stale.
    if (!m_fullRes.ProcessedStale())
        return m_fullRes.GetProcessedPixmap(screenPosition);
    if (m_progressive && !m_lowRes.ProcessedStale())
        return m_lowRes.GetProcessedPixmap(screenPosition);
    if (m_fullRes.SourceStale())
        return m_lowRes.GetUnprocessedPixmap(screenPosition);
    return m_fullRes.GetUnprocessedPixmap(screenPosition);
}

QPixmap* TileRenderer::GetBestSourcePixmapAvailable(QPoint screenPosition)
{
    if (m_fullRes.SourceStale())
        return m_lowRes.GetUnprocessedPixmap(screenPosition);
    return m_fullRes.GetUnprocessedPixmap(screenPosition);
}

QPixmap* TileRenderer::GetFullResSourcePixmap(QPoint screenPosition)
{
    return m_fullRes.GetUnprocessedPixmap(screenPosition);
}

QPoint TileRenderer::PixmapShift(const QPixmap* pixmap) const
{
    return m_fullRes.PixmapShift(pixmap) + m_lowRes.PixmapShift(pixmap);
}

void TileRenderer::DropHeldSources()
{
    m_lowRes.DropHeldSource();
    m_fullRes.DropHeldSource();
}

bool TileRenderer::ShouldDisplayProgress() const
{
    // The progress display waits until the full pass has run more than 1000 ms, so short passes
    // never show it.
    return m_fullRes.isRunning() && m_fullResTimer.TimeElapsed() > 1000;
}

double TileRenderer::Progress() const { return m_fullRes.isRunning() ? m_fullRes.Progress() : 0.0; }
