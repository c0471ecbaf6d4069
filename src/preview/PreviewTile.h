#pragma once
// One pass of the live preview. A tile reads the visible part of the current image (with a margin)
// from the host adapter at the size the pass needs, runs the
// filter's 8-bit render stages over the visible part of it (with the parameters and the pipeline
// prepared as for the final render: PrepareRender), one stage after another, each as a
// mapped-reduced task list on the global thread pool (the engine's stage loop, StageSequence in
// render/StageDriver.h, advanced each time the watcher reports a job's end), and keeps two
// display pixmaps of the visible area: the unprocessed one (the source as read) and the
// processed one, both scaled to the zoomed preview size and colour-corrected by the host adapter.
//
// Held source: after a change of scroll position (same image, same pass size) the tile keeps the
// pixels it already holds and reads only the newly exposed strips; a stage that wants more input
// than is held gets the missing frame read the same way. Every read asks the adapter for the
// pixels of a rectangle at the pass size, so a strip has the bytes of the same part of a read of
// the whole image.
//
// Off the GUI thread: when the adapter offers a reader that may run on any thread
// (ScaledInputReaderFor), the reads run on the pool and the pass starts when they are done (a
// pass started meanwhile waits for them: isRunning() is true); when it offers a display
// corrector (DisplayCorrectorFor), the display pixmaps are scaled and corrected on the pool and
// delivered by a queued signal (processDone for the processed one, pixmapReady for the source's),
// so the GUI thread only turns a finished 32-bit image into a pixmap. Until then the getters
// answer the pixmap there is; PixmapShift tells where a pixmap made for an earlier scroll position
// lies. Adapters without them are read and corrected on the GUI thread as the calls come.
//
// The tile renderer owns two tiles: the low-resolution one (reduction factor 3, tent; on a screen
// of a higher device pixel ratio the factor grows with the ratio, see Reduction) and the
// full-resolution one (reduction factor 1, nearest with shift).
//
// Calling order: SetGeometryParameters after every change of zoom, scroll position or window
// size; for a pass LoadImageIfNeeded, then StartProcessing; Cancel to stop; the pixmap getters
// whenever the scene paints.
//
// A pass ends in one of four ways: done (processDone(), a new processed image), failed
// (renderingError, at most once per pass; the processed image stays as it was), abandoned because
// the source went missing or stale or the geometry moved under it (forcePipelineRerun() while
// stages were left, nothing at the end), or cancelled (nothing).
//
// Threads: every operation, slot and signal runs on the GUI thread; only ProcessTask, the source
// reads and display conversions the adapter allows off the GUI thread run on pool threads. While a stage runs, its tasks read the record, the input image, the masks and the
// parameter map and write their parts of the output image; the tile changes none of them until
// the watcher reports the run's end. The abort flag and the progress sinks are atomics shared
// with the tasks. The GUI thread never waits for a stage, except in the destructor (which must
// wait: the tasks read the tile's images).

#include "filter/params/FilterParameters.h"
#include "filter/IHostAdapter.h"
#include "imaging/AbortTester.h"
#include "imaging/Image.h"
#include "imaging/IntRect.h"
#include "imaging/RegionScaler.h"
#include "imaging/SingleChannelImage.h"
#include "imaging/TWImageBuffer.h"
#include "imaging/TWResult.h"
#include "imaging/Vector2.h"
#include "preview/PreviewErrorException.h"
#include "render/RenderParameters.h"
#include "render/RenderPipeline.h"
#include "render/RenderStageTask.h"
#include "render/StageDriver.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QRectF>

#include <atomic>
#include <memory>
#include <vector>

class PreviewFilterContext;

// The cancel flag of one tile, read by its tasks on pool threads.
class PreviewRenderAbortTester : public AbortTester
{
public:
    bool Test() const override { return m_abort.load(std::memory_order_relaxed) != 0; }
    void TestThrow() const override;
    ~PreviewRenderAbortTester() override = default;

    void Set(int value) { m_abort.store(value, std::memory_order_relaxed); }
    int Value() const { return m_abort.load(std::memory_order_relaxed); }

private:
    std::atomic<int> m_abort{0};
};

class PreviewTile : public QObject
{
    Q_OBJECT
public:
    PreviewTile(double reductionFactor, TWImageUtils::Interpolation interpolation, QObject* parent = nullptr);
    // Disconnects the watcher, sets the abort flag, cancels the run and waits (without handling
    // events) until its tasks have ended; they read this tile's images and record.
    ~PreviewTile() override;

    // The image size at a zoom: the filter object's output size times zoom, each component
    // floor(c × zoom + 0.5) and at least 1. The second argument is not used.
    static Vector2<int> CalculatePreviewSize(double zoom, double unused = 0.0);

    // Stores the geometry of the next pass, recomputes the rectangles, marks source and processed
    // image stale and cancels a running stage. Pixel areas and sizes count device pixels; the
    // display pixmaps made for it carry devicePixelRatio.
    void SetGeometryParameters(const QRectF& visibleSceneArea, const QRectF& visiblePixelArea,
                               const Vector2<int>& previewSize, double zoom, double devicePixelRatio = 1.0);
    // The target, preview and source rectangles for a preview size and zoom.
    void SetTargetPreviewSize(const Vector2<int>& previewSize, double zoom);

    // Reads the source image when it is stale. False when nothing was stale; true otherwise, also
    // when the read was skipped because another guarded host read is in progress (the source then
    // stays stale). Throws std::bad_alloc (-108), RenderAbortException (1) or RenderException
    // (other codes) when the host read fails.
    bool LoadImageIfNeeded();
    // Starts a pass. False, without starting, when the previous pass is still running (the abort
    // flag is then set and the run cancelled). Throws like LoadImageIfNeeded when a mask read
    // fails; lets failures of the host and of the pipeline set-up pass through.
    bool StartProcessing();
    // Cancels a running stage and returns false; true, changing nothing, when none runs.
    bool Cancel();
    // Cancels the run and clears the running flag when the run no longer runs.
    void CancelFromError();
    // A pass is in progress or its stage still runs on the pool.
    bool isRunning() const;
    // Progress of the pass, 0..1 (by stage weight; the running stage by its slowest task).
    double Progress() const;

    // The display pixmap of the source (loaded first when stale); an empty pixmap before any
    // source exists. Throws what LoadImageIfNeeded throws. With reads or conversions on the pool:
    // the pixmap delivered last (see PixmapShift), empty while none fits the preview size.
    QPixmap* GetUnprocessedPixmap(QPoint screenPosition);
    // The display pixmap of the processed image; null while it is stale.
    QPixmap* GetProcessedPixmap(QPoint screenPosition);
    // How far (in viewport pixels) a pixmap of this tile lies from where the current geometry
    // puts its top-left corner: (0, 0) unless it was made for an earlier scroll position.
    QPoint PixmapShift(const QPixmap* pixmap) const;
    // Forgets the source pixels kept for the next geometry (a new image, or its pixels changed).
    void DropHeldSource();
    // A source read runs on the pool or its end has not been delivered yet.
    bool Loading() const { return m_loadPending; }

    // An empty rectangle releases image. An image whose rectangle has the size of rect keeps its
    // memory and pixels and only moves to rect's position. Otherwise a new image of organisation
    // over a new (uninitialised) 1-byte buffer for rect replaces it.
    static void AllocateImageIfNecessary(std::shared_ptr<Image<unsigned char>>& image,
                                         const PixelOrganization& organization, const IntRect& rect);

    // --- state for the renderer and for tests ---------------------------------------------------
    bool SourceStale() const { return m_sourceStale; }
    bool ProcessedStale() const { return m_processedStale; }
    void SetProcessedStale(bool stale) { m_processedStale = stale; }
    double ReductionFactor() const { return m_reductionFactor; }
    // 1 at zoom 2 or more, otherwise Reduction().
    int Divisor() const;
    // Target pixels per preview pixel of a pass below zoom 2: the reduction factor truncated, and
    // for a reduced tile on a screen of device pixel ratio r that times r, rounded up. A reduced
    // pass answers a change at once: it renders no more pixels at ratio 2 than at ratio 1, while
    // its display pixmap still covers the preview in device pixels (on the pool it is scaled and
    // corrected at the size of ratio 1, each pixel then filling a square of whole-ratio device
    // pixels). The full-resolution tile renders device pixels at every ratio.
    int Reduction() const;
    const IntRect& TargetRect() const { return m_targetRect; }
    const IntRect& PreviewRect() const { return m_previewRect; }
    const IntRect& SourceRect() const { return m_sourceRect; }
    const IntRect& VisibleTargetRect() const { return m_visibleTargetRect; }
    const RenderParameters<unsigned char>& Record() const { return m_renderParameters; }
    const std::shared_ptr<Image<unsigned char>>& SourceImage() const { return m_sourceImage; }
    const std::shared_ptr<Image<unsigned char>>& ProcessedImage() const { return m_processedImage; }
    const QFuture<TWResult>& Future() const { return m_sequence.Job(); }
    int AbortFlag() const { return m_abortTester.Value(); }

signals:
    void processDone();
    // A display pixmap of the source converted on the pool is ready.
    void pixmapReady();
    void renderingError(PreviewErrorException e);
    void forcePipelineRerun();

public slots:
    // Starts the next stage or finishes the pass (the watcher's finished()).
    void advanceStage();
    // Clears the running flag and moves the current stage to the end (the watcher's canceled()).
    void OnFutureCanceled();

private:
    enum class AfterLoad { Nothing, Start, Advance };

    bool FutureRunning() const { return m_sequence.JobRunning(); }
    // The source rectangle a pass needs: the visible target area grown by the stages' margin, or
    // the whole source when target and source differ in size.
    IntRect DisplaySourceRect() const;
    // Makes the source cover rect ∪ DisplaySourceRect(): the held pixels when they do; otherwise a
    // new source over that area with a margin, from the held pixels that fit and reads of the rest,
    // on the pool (false: a read was started) or here. Skipped inside another guarded read:
    // *skipped is set and the source is left as it was.
    // guarded: the caller holds the read guard already.
    bool CoverSource(const IntRect& rect, AfterLoad then, bool* skipped, bool guarded);
    void OnLoadFinished();
    // Sets up the record and the pipeline and starts the first stage (StartProcessing's work).
    void StartPass();
    IHostAdapter::DisplayCorrector CorrectorFor(QPoint screenPosition);
    void StartConversion(bool processed, const IHostAdapter::DisplayCorrector& corrector);
    void OnConversionFinished(bool processed);
    IntRect PixmapRect() const;
    void SetupNextStage();
    void FinishPass();
    // Ends the pass because of a stage result or a set-up failure: -108 and -1 reported once.
    void ReportFailure(TWResult result);
    void AbandonPass();
    void ReadFromHost(Image<unsigned char>& image, const Vector2<int>& size, bool fromPyramid);
    void GetPixmapForDisplay(const std::shared_ptr<Image<unsigned char>>& image, const IntRect& imageRect,
                             QPixmap& pixmap, QPoint screenPosition);

    std::shared_ptr<Image<unsigned char>> m_processedImage;
    QPixmap m_processedPixmap;
    QPixmap m_unprocessedPixmap;
    const double m_reductionFactor;
    const TWImageUtils::Interpolation m_interpolation;
    IntRect m_targetRect;
    IntRect m_previewRect;
    IntRect m_sourceRect;
    std::shared_ptr<Image<unsigned char>> m_displayScratch;
    PreviewRenderAbortTester m_abortTester;
    // The pass's stages, their tasks and the running stage's job (the engine's stage loop,
    // advanced from the watcher's finished()).
    StageSequence<unsigned char> m_sequence;
    QFutureWatcher<TWResult> m_watcher;
    RenderParameters<unsigned char> m_renderParameters;
    FilterParameters m_parameters;
    std::shared_ptr<Image<unsigned char>> m_inputImage;
    std::shared_ptr<TWImageBuffer> m_wholeMaskBuffer;
    std::shared_ptr<SingleChannelImage<unsigned char>> m_wholeMask;
    std::shared_ptr<SingleChannelImage<unsigned char>> m_scaledMask;
    QRectF m_pixmapArea;
    QRectF m_visibleSceneArea;
    QRectF m_visiblePixelArea;
    Vector2<int> m_previewSize;
    double m_zoom = 0.0;
    double m_devicePixelRatio = 1.0;
    bool m_sourceStale = true;
    bool m_processedStale = true;
    bool m_running = false;
    bool m_errorReported = false;
    std::shared_ptr<Image<unsigned char>> m_sourceImage;
    // The last completely read source and what it was read for (pass size, image, layer); it
    // serves a later geometry with the same key. A read on the pool becomes it when it is done.
    struct HeldSource
    {
        std::shared_ptr<Image<unsigned char>> image;
        Vector2<int> size;
        int file = -1;
        IntRect layer;
    };
    std::shared_ptr<Image<unsigned char>> m_heldImage;
    Vector2<int> m_heldSize;
    int m_heldFile = -1;
    IntRect m_heldLayer;
    HeldSource m_pendingHeld;
    // Target pixels the stages wanted beyond the display's part in the last pass.
    int m_stageMargin = 0;
    QFuture<TWResult> m_loadFuture;
    QFutureWatcher<TWResult> m_loadWatcher;
    AfterLoad m_afterLoad = AfterLoad::Nothing;
    bool m_loadPending = false;
    int m_loadGeneration = 0;
    // Display conversions on the pool: what each was started for.
    struct Conversion
    {
        int generation = 0; // the processed one's count (a cancel drops its result)
        int geometry = -1;  // the geometry generation
        IntRect preview;
        QPoint origin;
        std::shared_ptr<std::atomic<int>> failures; // bands that could not be converted
    };
    QFutureWatcher<QImage> m_processedConversion;
    QFutureWatcher<QImage> m_unprocessedConversion;
    Conversion m_processedJob;
    Conversion m_unprocessedJob;
    int m_processedConversionGeneration = 0;
    IntRect m_processedPixmapPreview;
    IntRect m_unprocessedPixmapPreview;
    QPoint m_processedPixmapOrigin;
    QPoint m_unprocessedPixmapOrigin;
    QPoint m_screenPosition;
    IntRect m_visibleTargetRect;
    int m_geometryGeneration = 1;
    int m_generationAtStart = 0;
};
