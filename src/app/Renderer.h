#pragma once
// The batch renderer: renders the final images of a list of images, each with its own parameters
// and seed from the host adapter (pGenFilter's), and hands each result to a RenderDelegate
// (see render/RenderDelegate.h for the order of the calls). Every rendered image is reported as a
// "FinalRender" usage event through Analytics::Collector().
//
//     StandAloneProgressAbort progress(adapter->MultipleFiles(), nullptr);
//     progress.show();
//     RenderAndSaveToDiskDelegate delegate(&progress, folder, suffix);
//     Renderer().RenderImagesWithDelegate(&delegate, ids);
//
// Two operations:
//  - RenderImagesWithDelegate: from buffers. The delegate reads each image; the image is scaled
//    down when the delegate asks for a shorter long side (never enlarged); the render reads only
//    the (scaled) input buffer and writes only a new output buffer, whose pixels outside the
//    rendered area are copied from the input (they keep the source); the delegate stores it. The
//    delegate is told of the output and of its finished rows before the render
//    (OutputRowsFollow), so it may store the rows while the later blocks render.
//  - RemoteRenderImagesWithDelegate: the plug-in server's render; pixels come from and go to the
//    host through the host adapter, the delegate only follows progress.
//
// Results: -1 when the delegate refused the batch (BeginRenderingAllImages answered false: no
// further delegate call) or no image was rendered; otherwise the code of the last image rendered
// (0, 1, -1, -108). An abort (1) ends the batch at once.
//
// Failures of one image never end the batch: an exception while the image is asked of the adapter
// or the delegate, scaled, allocated or rendered (std::bad_alloc → -108, any other → -1) becomes
// that image's result, which goes to the usage report and to FinishedRenderingImage (the disk
// delegate then adds its "Unable to process" line); FinishedRenderingAllImages is always called
// once the batch was accepted.
//
// The batch renders with a filter of its own (GeneralFilter::CreateFilter with the index of the
// filter object's filter), made once per call, so the filter object's current parameters are
// never touched.
//
// Threads: RenderImagesWithDelegate and RemoteRenderImagesWithDelegate run on the calling thread;
// on the GUI thread ProcessImage waits in a nested event loop while the tasks run on the global
// pool, and the delegate's CheckAbort and UpdateProgress are called from that loop.
// StartRemoteRenderImagesWithDelegate is the plug-in server's render on a driver thread: every
// call of the host adapter (questions, reads, writes) and of the delegate (CheckAbort,
// UpdateProgress, the per-image calls) is handed to the calling thread, made there in the order
// the driver asks it, while the driver waits for its answer; so the adapter still talks to the
// host from the GUI thread only, and only the render's waits and tasks run off it. The usage
// reports, FinishedRenderingAllImages and finished(result) come on the calling thread. When the
// renderer is destroyed during that render, calls not made yet are not made: the adapter's
// reads and writes answer -1, CheckAbort true, and the destructor waits for the driver.
// StartRenderImagesWithDelegate renders from buffers on a driver thread of its own and returns at
// once, so the GUI thread keeps running its own event loop and never waits on the render:
//  - on the calling thread, before the driver starts: the host adapter's questions about each
//    image (file name, parameters, seed, launch mode, selection and layer flags) and the
//    delegate's BeginRenderingAllImages;
//  - on the driver thread: every per-image call of the delegate (WillRenderImage, ReadImage, ...,
//    FinishedRenderingImage), and CheckAbort and UpdateProgress from the render's poll, so the
//    delegate and what it wraps must take these from another thread (StandAloneProgressAbort
//    does);
//  - back on the calling thread, in order: each usage report, then FinishedRenderingAllImages and
//    finished(result).
// One final render at a time.

#include "filter/params/FilterParametersMap.h"
#include "imaging/IntRect.h"
#include "imaging/TWImageBuffer.h"
#include "imaging/TWResult.h"

#include <QDateTime>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <thread>

class Filter;
class IHostAdapter;
class RenderDelegate;

class Renderer : public QObject
{
    Q_OBJECT
public:
    explicit Renderer(QObject* parent = nullptr);

    // Waits for a batch started with StartRenderImagesWithDelegate (its files are written).
    ~Renderer() override;

    TWResult RenderImagesWithDelegate(RenderDelegate* delegate, QList<int> imageIds);
    TWResult RemoteRenderImagesWithDelegate(RenderDelegate* delegate, QList<int> imageIds);

    // The batch of RenderImagesWithDelegate on a driver thread (see Threads above); the delegate
    // must outlive finished(). False, with no delegate call, while this renderer's batch runs.
    bool StartRenderImagesWithDelegate(RenderDelegate* delegate, QList<int> imageIds);
    // The batch of RemoteRenderImagesWithDelegate on a driver thread (see Threads above); as
    // StartRenderImagesWithDelegate otherwise.
    bool StartRemoteRenderImagesWithDelegate(RenderDelegate* delegate, QList<int> imageIds);
    // True from a successful start until finished() has been emitted.
    bool IsRendering() const { return m_rendering; }

    // The usage report of one final render: flush; "FinalRender" / "Result"; for a successful
    // render "Category", "Setting", "SettingModified", "SettingType", "FilterUsed", "TimeTaken",
    // "HasMask", "SettingType" (again), "Area", "ColorDepth", "OutputInNewLayer"; flush. The
    // area and depth come from input, or from the host adapter without one.
    void ReportFinalRendering(TWResult result, QDateTime start, std::shared_ptr<TWImageBuffer> input,
                              FilterParametersMap parameters);

    // A rectangle scaled by s (every coordinate floor(c · s + 0.5)) and clipped to itself, so
    // that scaling never enlarges.
    static IntRect ScaledDown(const IntRect& rect, double s);

    // What the per-image step of a batch receives.
    struct BatchImage
    {
        int index;
        int id;
        IHostAdapter& adapter;
        const std::shared_ptr<Filter>& filter;
        RenderDelegate& delegate;
        QString& errors; // the batch's error text, which the delegate adds lines to
    };
    // What became of one image: its result (nothing when the image was skipped without one: the
    // delegate could not read it and has added its line; no report, no hand-over), and what the
    // usage report and the hand-over need. An exception inside the step becomes the result, with
    // what the step had gathered until then.
    struct ImageOutcome
    {
        std::optional<TWResult> result;
        FilterParametersMap parameters;
        std::shared_ptr<TWImageBuffer> input;
        std::shared_ptr<TWImageBuffer> output;
        QDateTime start = QDateTime::currentDateTime();
    };
    using RenderOneImage = std::function<ImageOutcome(const BatchImage&)>;

signals:
    // The batch started with StartRenderImagesWithDelegate has ended (after the delegate's
    // FinishedRenderingAllImages); the result as RenderImagesWithDelegate's.
    void finished(TWResult result);

private:
    // The two per-image steps.
    static ImageOutcome RenderImageFromBuffers(const BatchImage& image);
    static ImageOutcome RenderImageThroughAdapter(const BatchImage& image);

    // The frame both batch forms share: the batch's own filter, the delegate's start, each image
    // with its usage report and hand-over (an exception ends only that image), a cancel ending the
    // batch, and the delegate's end, which is always called once the batch has started.
    TWResult RenderBatch(RenderDelegate* delegate, const QList<int>& imageIds, const RenderOneImage& renderOne);

    // Starts the driver of a batch the delegate has accepted: the images through renderOne with
    // the driver's adapter and delegate, the usage reports and the end back on this thread.
    void StartDriver(RenderDelegate* delegate, IHostAdapter& driverAdapter, RenderDelegate& driverDelegate,
                     const std::shared_ptr<Filter>& filter, const QList<int>& imageIds, RenderOneImage renderOne);
    void JoinEndedDriver();
    // The batch's own filter once the delegate has accepted the batch; otherwise null, with
    // finished(failure) queued for after the caller has returned.
    std::shared_ptr<Filter> AcceptStartedBatch(RenderDelegate* delegate, IHostAdapter* adapter,
                                               const QList<int>& imageIds);

    struct HandedOver;
    std::unique_ptr<HandedOver> m_handedOver; // the remote render's calls to this thread
    std::unique_ptr<std::thread> m_driver;
    bool m_rendering = false;
};
