#pragma once
// The host adapter of the plug-in server run (launch mode 3): the application's end of the
// plug-in protocol and the IHostAdapter through which the filter object, the editor window,
// the preview and the batch renderer reach the image that lives in the plug-in's host.
//
// Run. A poll tick (10 ms until the plug-in asks for the window or a render, 100 ms after; 10 ms
// after a tick that served one) serves at most one of the plug-in's requests without waiting.
// Requests: 2 environment, 3 one image, 4 image update (acts only for filters with output-layer
// support 1 or 2), 7 show the window (reads the whole image first), 8 hide, 9 bring to front,
// 10 set / 12 get / 14 size of the parameters, 21 acknowledgement of an output tile, 22
// new-layer flag, 23 render all, 25 quit, 27 detach, 28 new-layer facts, 36 stop. 0 (ping) is
// the endpoint's own.
//
// Ends. The plug-in's quit (25) removes the link's files this side owns (the plug-in waits for
// that, not for the application's end) and emits exitApplication(). When nothing arrived for
// more than ProtocolTimings::silenceMs and the plug-in is gone (its process ended, or its request queue's
// file vanished), the adapter removes the session's shared files and semaphores (both channels,
// its buffers), sets its abort flag, tells the user "An unexpected error has occurred.  The
// filter will now exit." and ends the event loop without asking any window (no question about
// unsaved changes); while detached it ends quietly instead, as at a missed deadline. The message
// is a box only when the run showed the editor window (someone is there to read it); a
// window-less run writes it as a console line and ends at once, so that no box nobody asked for
// keeps the process alive. Every wait
// on the plug-in tests its liveness at least once a second. At start the adapter removes
// left-overs of killed runs (LeftoverFiles.h). Requests with an unknown selector are refused
// (msgRequestRefused) and logged; the session goes on. After a detach (27) with a
// deadline, a run not resumed in time releases the shared files and semaphores of both channels
// and ends the process with status 0, without a message or report.
//
// Pixels (RemoteHostAdapterPixels.cpp). The whole layer is read once per image, in full-width
// bands of at most 500 rows (and kTransferPieceBytes), top band first, through the shared buffer
// "In"; every full-size, scaled and pyramid read is served from that cache. A failed read leaves
// nothing cached and every reader answers -1 until the image changes. The mask likewise
// ("MaskBuffer"). For a render (23) the layer is read on a transfer thread of the adapter while
// the render runs: a full-size read takes its rows as soon as their band has arrived, any other
// read waits for the whole layer; the render's end (onFinishedRendering) waits for the thread
// (a failed render stops it first and keeps nothing). Output
// tiles go back through "OutData" as one-way messages acknowledged by the plug-in's 21; a write
// waits for its predecessor's acknowledgement while it serves requests, and the render's end
// (onFinishedRendering) for the last one: a tile the host did not take fails the render.
// Colour conversions go to the plug-in (single colours cached); grey↔RGB byte images are
// converted here.
//
// Calls. The plug-in answers calls only while it serves: behind its wait window (from 7) and
// while it waits for a render (from 23). Once the adapter has told it the window's outcome (5,
// or the cancel 6) or that the render finished (24), it serves no more until the next 7 or 23,
// so a call made then (a preset thumbnail finishing after OK, say) would wait for ever while the
// plug-in waits for the adapter. Such calls fail at once instead (std::runtime_error); a
// display correction then leaves its pixels as they are.
//
// Threads: everything on the GUI thread, except ConvertColor, which render workers call too
// (its cache is guarded; a transport failure there throws and ends that render task with -1),
// and the layer's transfer thread, which only calls the plug-in and fills the image it was given
// (its outcome is taken on the GUI thread).
// The final render runs on the renderer's driver thread; its calls to this adapter are handed to
// the GUI thread and may run while other requests are served. Handlers can run inside other
// handlers (message boxes and output writes serve requests); the flags are plain fields touched on
// the GUI thread only.

#include "filter/params/FilterParametersMap.h"
#include "filter/IHostAdapter.h"
#include "pluginlink/ipc/IPCMemoryBuffer.h"
#include "pluginlink/ipc/Messages.h"
#include "pluginlink/ipc/ProxyBase.h"
#include "imaging/qt/ImagePyramid.h"
#include "render/ProgressAbortDelegate.h"

#include <QElapsedTimer>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QTimer>

#include <atomic>
#include <thread>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class FinishedRows;

class RemoteHostAdapter : public IHostAdapter, public ClientProxy, public ProgressAbortDelegate
{
    Q_OBJECT
public:
    // One image the plug-in announced (message 3).
    struct PerImageInfo
    {
        int32_t imageId = 0;
        uint8_t bytesPerChannel = 0;
        bool maskExists = false;
        bool selectionExists = false;
        QString documentName;
        IntRect layerArea;
        IntRect documentArea;
        IntRect selectionBoundingBox;
        uint8_t colorSpace = 0;
        uint8_t channels = 0;
        bool hasOpacity = false;
    };

    // What the adapter takes from its surroundings; empty members take the real ones.
    struct Environment
    {
        // A critical message titled with the product name (a message box over
        // QApplication::activeWindow() on a visible display, else one stderr line). Returns when
        // the user closed it.
        std::function<void(const QString& text)> showCritical;
        // One line on standard error: the message of a run that never showed a window.
        std::function<void(const QString& text)> writeConsole;
        // Ends the event loop after the plug-in vanished (QCoreApplication::quit).
        std::function<void()> quitEventLoop;
        // Ends the process after a missed detach deadline (_exit(0)); the adapter has released
        // its shared objects before.
        std::function<void()> exitProcess;
        // Whether the plug-in still runs: its process is alive and its request queue's file
        // is still there.
        std::function<bool(int pid)> pluginAlive;
        // The setting "FilterDialog" / "Output On New Layer" (int, default 1).
        std::function<int()> outputOnNewLayerSetting;
    };

    static constexpr int TransferTileSize = 500;
    // The most bytes of one band of a whole-image or mask read (at least one row is read).
    static constexpr int64_t kTransferPieceBytes = 32 * 1024 * 1024;
    static constexpr int kSeed = 10075;

    RemoteHostAdapter(const QString& baseName, int clientPid);
    RemoteHostAdapter(const QString& baseName, int clientPid, Environment environment);
    ~RemoteHostAdapter() override;

    // The "-server:" names this adapter accepts: 1 to 10 decimal digits (they become file and
    // semaphore names).
    static bool IsUsableServerName(const QString& name);

    // --- the stream of messages 10, 12 and 14 (ParameterRecordStream.h) ---------------------------
    static std::vector<unsigned char> FlattenParameters(const FilterParametersMap& map);
    static FilterParametersMap UnflattenParameters(const std::vector<unsigned char>& stream);

    // --- IHostAdapter: answers from the adapter's records ------------------------------------------
    int GetBytesPerChannel() override;
    IntRect GetDocumentArea() override;
    QString GetDocumentName() override;
    IntRect GetLayerArea() override;
    IntRect GetSelectionBoundingBox() override;
    bool MaskExists() override;
    PixelOrganization GetInputOrganization(std::shared_ptr<TWImageBuffer> buffer) override;
    void GetForegroundColor(ColorSpace& space, short* colour) override;
    void GetBackgroundColor(ColorSpace& space, short* colour) override;
    bool OutputOnNewLayerAvailable() override;
    bool AutoSelecting() override;
    bool UniformlyMaxMask() override;
    bool MultipleFiles() override;
    int NumberOfFiles() override;
    int GetCurrentFile() override;
    bool SetCurrentImage(int id, bool build) override;
    void SetParametersMap(int id, const FilterParametersMap& parameters) override;
    FilterParametersMap GetParametersMap(int id) const override;
    QString GetFileName(int id) override;
    bool HasOpacity(int id) override;
    int GetRandomSeed(int id) override;
    bool isStandAlone() override;
    int launchMode() override { return 3; }
    QString HostVersion() override;
    bool HostProvidedParameters() override;
    bool inSmartLayer() override;
    bool playedBackInAction() override;
    void SetOutputSize(const Vector2<int>&) override {}
    bool SelectionExists() override;
    std::shared_ptr<TWImageBuffer> ReadImageFromDisk(int, PixelOrganization&) override { return nullptr; }
    QList<int> GetAllIDs() override;
    void removeFiles(QList<int>& ids) override;
    void addFiles(QStringList) override {}
    bool ApplyingInNewLayer() override { return m_applyingInNewLayer; }
    bool shouldReportSession() override { return m_reportSession; }
    bool InputArrivesFromTop() const override { return true; }

    // --- IHostAdapter: pixels, masks, output, colour (RemoteHostAdapterPixels.cpp) ---------------
    TWResult ReadMaskPixels(const IntRect& area, TWImageBuffer& mask) override;
    TWResult ReadInputPixels(TWImageBuffer& buffer) override;
    TWResult ReadScaledInputPixels(TWImageBuffer& buffer, const Vector2<int>& size) override;
    TWResult ReadScaledInputPixels(Image<unsigned char>& image, const Vector2<int>& size, bool usePyramid) override;
    TWResult ReadScaledMaskPixels(SingleChannelImage<unsigned char>& image, const Vector2<int>& size) override;
    // The whole layer's memory (arriving or cached) over area for a layer at (0, 0) of that size
    // and the layer's own sample layout; waits for the area's rows while the layer arrives. The
    // image stays alive until the render's end even if the cache is dropped meanwhile.
    std::optional<TWImageBuffer> InputPixelsInPlace(const IntRect& area, const Vector2<int>& size, int bytesPerSample,
                                                    int samplesPerPixel) override;
    std::shared_ptr<TWImageBuffer> GetWholeMask() override;
    TWResult WriteOutputPixels(const TWImageBuffer& buffer) override;
    void ConvertColor(ColorSpace from, const short* in, ColorSpace to, short* out) override;
    TWResult ConvertByteImageColorSpace(std::shared_ptr<Image<unsigned char>>& image,
                                        const PixelOrganization& target) override;
    void ColorCorrect(Image<unsigned char>* image, QPoint at, unsigned char* destination) override;

    // Reads the whole layer when it is not cached; 0, or the failure of the read.
    TWResult GetWholeImage();
    // Makes the 8-bit copy of the whole image (reading it first when needed).
    TWResult GetWholeImage8Bits();
    // Starts reading the whole layer on the transfer thread when it is neither cached, nor
    // failed, nor being read already; readers then take it as it arrives (see Pixels above).
    void StartWholeImageRead();
    // Reads buffer's rectangle from the plug-in in bands; see the .cpp.
    TWResult ReadInputPixelsAdvanceState(TWImageBuffer& buffer, int rate);
    // The bands in which rect is read, top first: full width, at most TransferTileSize rows and
    // kTransferPieceBytes bytes at rowBytes a row, at least one row each.
    static std::vector<IntRect> TransferPieces(const IntRect& rect, int64_t rowBytes);
    // Reads the whole mask when it is not cached; 0, or -1 (no mask is kept then).
    TWResult ReadWholeMask();

    // --- ProgressAbortDelegate ---------------------------------------------------------------------
    bool CheckAbort() override;
    void UpdateProgress(double fraction, const QString& text) override;
    void UpdateFileProgress(int, int) override {}

    // --- state, for tests ----------------------------------------------------------------------------
    bool AbortRequested() const { return m_abort; }
    bool PluginServing() const { return m_pluginServing; }
    bool ImageReadFailed() const { return m_imageReadFailed; }
    bool HasDetachDeadline() const { return m_detachDeadline.has_value(); }
    int PollInterval() const { return m_pollTimer.interval(); }
    const std::shared_ptr<TWImageBuffer>& CachedWholeImage() const { return m_wholeImage; }
    const std::shared_ptr<TWImageBuffer>& CachedWholeMask() const { return m_wholeMask; }
    const IPCMemoryBuffer& OutputBuffer() const { return *m_outBuffer; }
    ImagePyramid& Pyramid() { return m_pyramid; }
    const msgSendEnvironment* EnvironmentRecord() const { return m_environment.get(); }
    static int ColorConversionCacheSize();
    static void ClearColorConversionCache();

public slots:
    void onOK() override;
    void onCancel() override;
    void onFinishedRendering(int ImageID, int result) override;
    virtual void BuildImagePyramid();
    virtual void DestroyImagePyramid();
    void PyramidCompleted();

private slots:
    void processClientMessage();
    void requestCancel();

private:
    // Every call of the adapter goes through here (hiding the endpoint's own): refused while the
    // plug-in does not serve.
    template <class Request, class Response>
    std::shared_ptr<Response> callRemoteFunction(const Request& request, int milliseconds, bool keepWaiting)
    {
        if (!m_pluginServing)
            throw std::runtime_error("The plug-in does not serve requests now.");
        return ClientProxy::callRemoteFunction<Request, Response>(request, milliseconds, keepWaiting);
    }

    // Request handlers.
    void ProcessIncomingEnvironment(msgBase* message);
    void ProcessOneImage(msgBase* message);
    void ProcessUpdateOneImage(msgBase* message);
    void ProcessShowUI(msgBase* message);
    void ProcessHideUI(msgBase* message);
    void ProcessBringtoFront(msgBase* message);
    void ProcessSetParameters(msgBase* message);
    void ProcessGetParameters(msgBase* message);
    void ProcessGetParametersSize(msgBase* message);
    void ProcessWriteOutputPixelsResponse(msgBase* message);
    void ProcessApplyingInNewLayer(msgBase* message);
    void ProcessRenderAll(msgBase* message);
    void ProcessQuit(msgBase* message);
    void ProcessDetaching(msgBase* message);
    void ProcessGetNewLayerParameters(msgBase* message);
    void ProcessProgressAndAbort(msgBase* message);

    // Whether the image of a message 3 or 4 is one the application cannot render; such an image
    // is not taken (see ImageModeProblem) and a console line says why.
    bool refuseImage(const PerImageInfo& info);
    const PerImageInfo* currentRecord() const;
    std::vector<unsigned char> parametersForPlugin();
    void dropCachedImage();
    // The layer's read on the transfer thread (StartWholeImageRead).
    struct ImageTransfer;
    struct TransferOutcome
    {
        TWResult result = TWResult_Success;
        bool hostCancelled = false; // the plug-in answered -128
    };
    // The band loop of ReadInputPixelsAdvanceState; touches no member but the endpoint, so that
    // the transfer thread can run it. Publishes the rows read so far when rows is given; stops
    // between bands with 1 once stop is set.
    TransferOutcome TransferInputRows(TWImageBuffer& buffer, int rate, FinishedRows* rows,
                                      const std::atomic<bool>* stop);
    // A -128 of the plug-in: the run is cancelled on the next turn of the event loop.
    void HostCancelledRead();
    // Waits for the transfer thread's end and keeps its image, or its failure; 0 without one.
    TWResult FinishWholeImageRead();
    // Stops a running transfer between bands, waits for it and keeps nothing (nothing failed).
    void AbandonWholeImageRead();
    // Serves requests until the last output tile is acknowledged; a failure when that takes
    // longer than outputAckLimitMs or the plug-in is gone.
    TWResult AwaitOutputAcknowledgement();
    // The render's result as the plug-in is told it: a render that succeeded fails when its
    // last tile is not acknowledged or the host did not take one of its tiles (the host's code).
    TWResult FinishOutput(TWResult rendered);
    // Ends the run after a missed deadline: shared objects released first.
    void endDetachedRun();
    // A field of the current image's record; its default without a current image.
    template <typename T>
    T currentField(T PerImageInfo::*field) const;
    bool environmentFlag(uint8_t msgSendEnvironment::*flag) const;
    // The host's foreground or background colour, when the environment arrived.
    void environmentColor(const int16_t (msgSendEnvironment::*which)[4], ColorSpace& space, short* colour) const;

    Environment m_env;
    std::map<int, PerImageInfo> m_images;
    std::map<int, FilterParametersMap> m_parameters;
    std::map<int, int> m_seeds;
    int m_currentImage = -1;
    std::unique_ptr<msgSendEnvironment> m_environment;
    QTimer m_pollTimer;
    // The poll tick's period in the run's phase (pollFastMs, then pollSlowMs); a tick that served
    // a request makes the next one come after pollFastMs.
    int m_pollPeriodMs = 0;
    QElapsedTimer m_silenceClock;
    QString m_baseNameText;
    int m_clientPid = 0;
    std::unique_ptr<IPCMemoryBuffer> m_outBuffer;
    std::unique_ptr<IPCMemoryBuffer> m_ccOutBuffer;
    std::unique_ptr<IPCMemoryBuffer> m_ccInBuffer;
    std::shared_ptr<TWImageBuffer> m_wholeMask;
    std::shared_ptr<TWImageBuffer> m_wholeImage;
    std::shared_ptr<TWImageBuffer> m_image8;
    std::shared_ptr<ImageTransfer> m_transfer;
    // The images a render reads in place (InputPixelsInPlace), kept until its end.
    std::vector<std::shared_ptr<TWImageBuffer>> m_imagesReadInPlace;
    ImagePyramid m_pyramid;
    QMutex m_byteConversionLock;
    std::optional<std::chrono::steady_clock::time_point> m_detachDeadline;
    bool m_abort = false;
    bool m_imageReadFailed = false;
    bool m_imageReadCancelled = false;
    bool m_applyingInNewLayer = false;
    bool m_writePending = false;
    // The host's result for the first output tile of this render it did not take; 0 while it
    // took them all.
    int32_t m_outputRefusal = 0;
    bool m_reportSession = false;
    // Whether this run asked for the editor window (7): messages may then be boxes.
    bool m_windowShown = false;
    // Whether the session's files were removed after the plug-in was found gone.
    std::atomic<bool> m_sessionFilesRemoved{false};
    // Why the last image the plug-in announced was refused; empty when none was.
    std::string m_imageRefusal;
    bool m_imageRefusedForItsMode = false; // else for its rectangles
    // Whether the plug-in serves calls (see Calls above); read by render workers too.
    std::atomic<bool> m_pluginServing{true};
};
