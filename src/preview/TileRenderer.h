#pragma once
// The two passes of the live preview. A low-resolution tile renders the visible area at a third
// of the zoomed size in points (a sixth of the device pixels at ratio 2: PreviewTile::Reduction),
// a full-resolution tile at the zoomed size in device pixels (at 1:1 when zoomed in); the
// pixmaps of both cover the viewport's device pixels. Step1
// starts the low-resolution pass (when "Use Progressive Preview" allows and the zoom is below 2)
// and the full-resolution pass follows 0 ms after its result; a start while a tile still runs is
// retried by timer (20 ms for the low pass, every 5 ms for the full pass), never by waiting. A
// running low-resolution pass is allowed to finish rather than being cancelled.
//
// For every repaint GetBestPixmapAvailable answers the best pixmap there is: a finished
// full-resolution result, else a finished low-resolution one, else the unprocessed source.
//
// Failures: a tile's renderingError is passed on unchanged. ProcessLowRes and ProcessFullRes
// started by a timer catch what loading and starting throw (out of memory → renderingError(-108),
// RenderException → renderingError(-1), an abort → nothing), because no exception may leave a
// timer's slot; Step1 calls them directly and lets the exceptions reach its caller (the scene
// reports them).
//
// Thread: GUI thread only; the tiles run their stages on the pool.

#include "imaging/Vector2.h"
#include "imaging/qt/TWTimer.h"
#include "preview/PreviewErrorException.h"
#include "preview/PreviewTile.h"

#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QRectF>
#include <QTimer>

class TileRenderer : public QObject
{
    Q_OBJECT
public:
    // clock: the stopwatch clock of the two pass timers (tests drive it by hand).
    explicit TileRenderer(QObject* parent = nullptr, TWTimer::Clock clock = &TWTimer::SteadyMicroseconds);
    ~TileRenderer() override;

    // Recomputes the geometry of both tiles from the area being painted, the scene rectangle (the
    // image at 1:1), the viewport (its size in device pixels) and the zoom (image pixels to device
    // pixels); returns the offset, in device pixels, at which the zoomed image is centred in the
    // viewport. The tiles' pixmaps carry devicePixelRatio.
    Vector2<int> GeometryChanged(const QRectF& exposedArea, const QRectF& sceneRect, const QRectF& viewport, double zoom,
                                 double devicePixelRatio = 1.0);
    // Cancels both tiles, stops and resets both timers, hands the geometry to the low-resolution
    // tile and then to the full-resolution tile.
    void SetGeometryParameters(const QRectF& visibleSceneArea, const QRectF& visiblePixelArea,
                               const Vector2<int>& previewSize, double zoom, double devicePixelRatio = 1.0);
    // Cancels both tiles (low-resolution first), stops and resets both timers; does not wait.
    void CancelNoWait();

    QPixmap* GetBestPixmapAvailable(QPoint screenPosition);
    // The full-resolution source, or the low-resolution one while the full one is stale.
    QPixmap* GetBestSourcePixmapAvailable(QPoint screenPosition);
    QPixmap* GetFullResSourcePixmap(QPoint screenPosition);
    // Where a pixmap answered above lies against the current geometry (a tile shows its last
    // pixmap, made for an earlier scroll position, while the new one is read and converted on the
    // pool): add it to the image position. (0, 0) for a current pixmap.
    QPoint PixmapShift(const QPixmap* pixmap) const;
    // Both tiles forget the source pixels they keep between geometries.
    void DropHeldSources();

    // The full-resolution pass runs and has run for more than 1000 ms.
    bool ShouldDisplayProgress() const;
    // The full-resolution tile's progress while it runs, else 0.
    double Progress() const;

    bool Progressive() const { return m_progressive; }
    bool LowResPending() const { return m_lowResPending; }
    PreviewTile& LowResTile() { return m_lowRes; }
    PreviewTile& FullResTile() { return m_fullRes; }
    const QTimer& RetryTimer() const { return m_retryTimer; }

signals:
    void newPixmapAvailable();
    void renderingError(PreviewErrorException e);
    void FullResCompleted();
    void forcePipelineRerun();

public slots:
    // Starts the preview passes for the current parameters. Throws what loading or starting a
    // tile throws (std::bad_alloc, RenderException, RenderAbortException).
    void Step1();
    void processError(PreviewErrorException e);
    void forwardRerunRequest();

private slots:
    void ProcessLowRes();
    void ProcessFullRes();
    void LowResProcessingDone();
    void FullResProcessingDone();

private:
    void DoProcessLowRes();
    void DoProcessFullRes();
    template <typename F>
    void Guarded(F&& step);

    bool m_progressive = false;
    bool m_lowResPending = false;
    PreviewTile m_lowRes;
    PreviewTile m_fullRes;
    TWTimer m_lowResTimer;
    TWTimer m_fullResTimer;
    QTimer m_retryTimer;
};
