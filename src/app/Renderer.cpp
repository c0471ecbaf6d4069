#include "app/Renderer.h"

#include "filter/Filter.h"
#include "filter/params/FilterParameters.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "filter/params/ParameterKeys.h"
#include "filter/params/PreviewParameters.h"
#include "imaging/qt/SettingsKeys.h"
#include "filter/presets/SettingsManager.h"
#include "imaging/FinishedRows.h"
#include "imaging/RegionScaler.h"
#include "imaging/qt/Console.h"
#include "online/Analytics.h"
#include "render/RenderDelegate.h"
#include "render/TWProcess.h"

#include <QSettings>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>

namespace {

const QString kFinalRender = QStringLiteral("FinalRender");

IHostAdapter* HostAdapter()
{
    return pGenFilter ? pGenFilter->GetHostAdapter() : nullptr;
}

// The batch's own filter: a new one of the filter object's kind, so that renders of the batch
// never replace the filter object's parameters.
std::shared_ptr<Filter> CreateBatchFilter()
{
    if (!pGenFilter || !pGenFilter->GetFilter())
        return nullptr;
    return GeneralFilter::CreateFilter(pGenFilter->GetFilter()->GetFilterIndex());
}

// The organisation a delegate's read starts from: colour space "any", no channels.
PixelOrganization NeutralOrganization()
{
    return PixelOrganization(PixelOrganization::kColorSpaceAny, 0, false, PixelOrganization::kOpacityStraight, 1);
}

// The launch modes that run on image files (1 Standalone, 2 External).
bool IsStandAloneLaunch(IHostAdapter& adapter)
{
    const int mode = adapter.launchMode();
    return mode == 1 || mode == 2;
}

// A preset name from its plain key, or the per-locale map's non-empty "en-us" entry.
QString EnglishName(const FilterParameters& parameters, int plainKey, int perLocaleKey)
{
    if (parameters.contains(perLocaleKey)) {
        const QString english = parameters.GetParameter<QVariantMap>(perLocaleKey).value(QStringLiteral("en-us")).toString();
        if (!english.isEmpty())
            return english;
    }
    return parameters.GetParameter<QString>(plainKey);
}

// The result of an image whose work ended in an exception.
TWResult ResultOfCurrentException()
{
    return ResultFromException(std::current_exception());
}

// Runs the body of a per-image step on a fresh outcome; an exception becomes the outcome's
// result, with what the body had gathered until then.
template <typename F>
Renderer::ImageOutcome GatherOutcome(F&& body)
{
    Renderer::ImageOutcome outcome;
    try {
        body(outcome);
    } catch (...) {
        outcome.result = ResultOfCurrentException();
    }
    return outcome;
}

// The values of one final render of a batch, by name; ConfigurationOf makes the driver's
// request of them.
struct FinalRenderValues
{
    IHostAdapter* adapter = nullptr; // pixels through the host adapter; null: from the buffers
    ProgressAbortDelegate* delegate = nullptr;
    std::shared_ptr<Filter> filter;
    FilterParameters parameters;
    bool standAlone = false;
    bool autoSelecting = false;
    bool newLayer = false;
    PixelOrganization organization;
    IntRect layerArea;
    IntRect selectionArea;
    IntRect documentArea;
    int seed = 0;
    std::shared_ptr<TWImageBuffer> input;
    std::shared_ptr<TWImageBuffer> output;
};

TWProcess::ProcessConfiguration ConfigurationOf(const FinalRenderValues& v)
{
    return TWProcess::ProcessConfiguration({.hostAdapter = v.adapter,
                                            .delegate = v.delegate,
                                            .filter = v.filter,
                                            .parameters = v.parameters,
                                            .standAlone = v.standAlone,
                                            .autoSelecting = v.autoSelecting,
                                            .newLayer = v.newLayer,
                                            .organization = v.organization,
                                            .layerArea = v.layerArea,
                                            .selectionArea = v.selectionArea,
                                            .documentArea = v.documentArea,
                                            .randomSeed = v.seed,
                                            .inputBuffer = v.input,
                                            .outputBuffer = v.output});
}

// The image the render reads: the delegate's image scaled down when the delegate asks for a
// shorter long side (never enlarged), the areas scaled with it; the image itself otherwise.
std::shared_ptr<TWImageBuffer> ScaledForDelegate(RenderDelegate& delegate, const std::shared_ptr<TWImageBuffer>& input,
                                                 FinalRenderValues& values)
{
    const int wanted = delegate.GetOutputLength();
    const IntRect inputRect = input->Rect();
    const int longest = std::max(inputRect.Width(), inputRect.Height());
    if (wanted <= 0 || longest <= 0)
        return input;
    // The intersection with the unscaled rectangle keeps a larger wish from enlarging.
    const double s = double(wanted) / double(longest);
    const IntRect scaledRect = Renderer::ScaledDown(inputRect, s);
    values.layerArea = Renderer::ScaledDown(values.layerArea, s);
    values.documentArea = Renderer::ScaledDown(values.documentArea, s);
    values.selectionArea = Renderer::ScaledDown(values.selectionArea, s);
    // At its own size the scaler would only copy: the input serves as it is.
    if (scaledRect == inputRect)
        return input;
    auto work = std::make_shared<TWImageBuffer>(scaledRect, input->BytesPerSample(), input->SamplesPerPixel());
    TWImageUtils::ScaleImage(*work, values.organization, *input, values.organization, inputRect, scaledRect,
                             TWImageUtils::WindowedSinc);
    return work;
}

// What a render from buffers asks the host adapter about one image.
struct ImageFacts
{
    QString name;
    FilterParametersMap parameters;
    int seed = 0;
    bool standAlone = false;
    bool autoSelecting = false;
    bool newLayer = false;
};

ImageFacts FactsOf(IHostAdapter& adapter, int id)
{
    ImageFacts facts;
    facts.name = adapter.GetFileName(id);
    facts.parameters = adapter.GetParametersMap(id);
    facts.seed = adapter.GetRandomSeed(id);
    facts.standAlone = IsStandAloneLaunch(adapter);
    facts.autoSelecting = adapter.AutoSelecting();
    facts.newLayer = adapter.ApplyingInNewLayer();
    return facts;
}

Renderer::ImageOutcome RenderFromBuffers(const Renderer::BatchImage& image, const ImageFacts& facts);

// The images of a batch one after another, each with its usage report (through report) and
// hand-over; an exception ends only that image, a cancel ends the batch. The result of the last
// image rendered, -1 when none was.
TWResult RenderEachImage(RenderDelegate& delegate, IHostAdapter& adapter, const std::shared_ptr<Filter>& filter,
                         const QList<int>& imageIds, QString& errors, const Renderer::RenderOneImage& renderOne,
                         const std::function<void(const Renderer::ImageOutcome&, TWResult)>& report)
{
    TWResult result = TWResult_Failure;
    for (int i = 0; i < imageIds.size(); ++i) {
        Renderer::ImageOutcome outcome;
        try {
            outcome = renderOne(Renderer::BatchImage{i, imageIds[i], adapter, filter, delegate, errors});
        } catch (...) {
            outcome.result = ResultOfCurrentException();
        }
        if (!outcome.result)
            continue;
        TWResult imageResult = *outcome.result;

        try {
            report(outcome, imageResult);
        } catch (...) {
            // A usage report that cannot be made never ends a batch.
        }
        try {
            delegate.FinishedRenderingImage(outcome.output, imageResult, errors);
        } catch (...) {
            if (imageResult == TWResult_Success)
                imageResult = ResultOfCurrentException();
        }
        result = imageResult;
        if (result == TWResult_Aborted)
            break;
    }
    return result;
}

// The delegate's start of a batch; a delegate that cannot start refuses it.
bool BeginBatch(RenderDelegate& delegate, IHostAdapter& adapter, const QList<int>& imageIds)
{
    try {
        QStringList names;
        for (int id : imageIds)
            names.append(adapter.GetFileName(id));
        return delegate.BeginRenderingAllImages(names);
    } catch (...) {
        return false;
    }
}

void EndBatch(RenderDelegate& delegate, const QString& errors)
{
    try {
        delegate.FinishedRenderingAllImages(errors);
    } catch (...) {
        TW_WriteToConsole(errors);
    }
}

// Calls a driver thread hands to the thread of a QObject: each is made there, in the order asked,
// while the driver waits for its answer (an exception of the call is thrown again on the driver).
// Once closed, a call not made yet is never made and answers nothing.
class HandOver
{
public:
    explicit HandOver(QObject* context) : m_context(context), m_state(std::make_shared<State>()) {}

    template <typename T, typename F>
    std::optional<T> Call(F call) const
    {
        if (QThread::currentThread() == m_context->thread())
            return call();
        struct Answer
        {
            std::optional<T> value;
            std::exception_ptr failure;
            bool started = false;
            bool made = false;
        };
        auto answer = std::make_shared<Answer>();
        std::unique_lock lock(m_state->mutex);
        if (m_state->closed)
            return std::nullopt;
        QMetaObject::invokeMethod(m_context, [state = m_state, answer, call = std::move(call)]() mutable {
            {
                const std::lock_guard guard(state->mutex);
                if (state->closed)
                    return;
                answer->started = true;
            }
            std::optional<T> value;
            std::exception_ptr failure;
            try {
                value = call();
            } catch (...) {
                failure = std::current_exception();
            }
            const std::lock_guard guard(state->mutex);
            answer->value = std::move(value);
            answer->failure = failure;
            answer->made = true;
            state->changed.notify_all();
        }, Qt::QueuedConnection);
        // A call being made when the hand-over closes is waited for: it may use the driver's values.
        m_state->changed.wait(lock, [&] { return answer->made || (m_state->closed && !answer->started); });
        if (!answer->made)
            return std::nullopt;
        if (answer->failure)
            std::rethrow_exception(answer->failure);
        return answer->value;
    }

    // On the context's thread: no call is made any more, and the driver stops waiting.
    void Close() const
    {
        const std::lock_guard guard(m_state->mutex);
        m_state->closed = true;
        m_state->changed.notify_all();
    }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool closed = false;
    };
    QObject* m_context;
    std::shared_ptr<State> m_state;
};

// The host adapter as the driver of a remote render sees it: what the render asks is asked of the
// real adapter on its own thread. Colour conversions are the adapter's own thread-safe call.
class HandedOverAdapter : public IHostAdapter
{
public:
    HandedOverAdapter(IHostAdapter& adapter, const HandOver& handOver) : m_adapter(adapter), m_handOver(handOver) {}

    int GetBytesPerChannel() override { return Ask([this] { return m_adapter.GetBytesPerChannel(); }, 0); }
    IntRect GetDocumentArea() override { return Ask([this] { return m_adapter.GetDocumentArea(); }, IntRect()); }
    IntRect GetLayerArea() override { return Ask([this] { return m_adapter.GetLayerArea(); }, IntRect()); }
    IntRect GetSelectionBoundingBox() override
    {
        return Ask([this] { return m_adapter.GetSelectionBoundingBox(); }, IntRect());
    }
    bool MaskExists() override { return Ask([this] { return m_adapter.MaskExists(); }, false); }
    TWResult ReadMaskPixels(const IntRect& area, TWImageBuffer& mask) override
    {
        return Ask([&] { return m_adapter.ReadMaskPixels(area, mask); }, TWResult_Failure);
    }
    TWResult ReadScaledInputPixels(TWImageBuffer& buffer, const Vector2<int>& size) override
    {
        return Ask([&] { return m_adapter.ReadScaledInputPixels(buffer, size); }, TWResult_Failure);
    }
    std::optional<TWImageBuffer> InputPixelsInPlace(const IntRect& area, const Vector2<int>& size, int bytesPerSample,
                                                    int samplesPerPixel) override
    {
        // The adapter's memory is asked for on its thread; the driver then reads it in place.
        return Ask([&] { return m_adapter.InputPixelsInPlace(area, size, bytesPerSample, samplesPerPixel); },
                   std::optional<TWImageBuffer>());
    }
    TWResult WriteOutputPixels(const TWImageBuffer& tile) override
    {
        return Ask([&] { return m_adapter.WriteOutputPixels(tile); }, TWResult_Failure);
    }
    PixelOrganization GetInputOrganization(std::shared_ptr<TWImageBuffer> buffer) override
    {
        return Ask([&] { return m_adapter.GetInputOrganization(buffer); }, NeutralOrganization());
    }
    void ConvertColor(ColorSpace from, const short* in, ColorSpace to, short* out) override
    {
        m_adapter.ConvertColor(from, in, to, out);
    }
    bool OutputOnNewLayerAvailable() override { return Ask([this] { return m_adapter.OutputOnNewLayerAvailable(); }, false); }
    bool AutoSelecting() override { return Ask([this] { return m_adapter.AutoSelecting(); }, false); }
    int GetCurrentFile() override { return Ask([this] { return m_adapter.GetCurrentFile(); }, -1); }
    FilterParametersMap GetParametersMap(int imageId) const override
    {
        return Ask([&] { return m_adapter.GetParametersMap(imageId); }, FilterParametersMap());
    }
    QString GetFileName(int index) override { return Ask([&] { return m_adapter.GetFileName(index); }, QString()); }
    int GetRandomSeed(int id) override { return Ask([&] { return m_adapter.GetRandomSeed(id); }, 0); }
    int launchMode() override { return Ask([this] { return m_adapter.launchMode(); }, 3); }
    QList<int> GetAllIDs() override { return Ask([this] { return m_adapter.GetAllIDs(); }, QList<int>()); }
    bool ApplyingInNewLayer() override { return Ask([this] { return m_adapter.ApplyingInNewLayer(); }, false); }
    bool InputArrivesFromTop() const override { return Ask([this] { return m_adapter.InputArrivesFromTop(); }, false); }

private:
    template <typename F, typename T>
    T Ask(F question, T closed) const
    {
        return m_handOver.Call<T>(std::move(question)).value_or(closed);
    }

    IHostAdapter& m_adapter;
    const HandOver& m_handOver;
};

// The delegate as the driver of a remote render sees it: each call is made on the delegate's own
// thread. Once the hand-over is closed the render is told to stop.
class HandedOverDelegate : public RenderDelegate
{
public:
    HandedOverDelegate(RenderDelegate& delegate, const HandOver& handOver) : m_delegate(delegate), m_handOver(handOver) {}

    bool CheckAbort() override { return Ask([this] { return m_delegate.CheckAbort(); }, true); }
    void UpdateProgress(double fraction, const QString& text) override
    {
        Do([&] { m_delegate.UpdateProgress(fraction, text); });
    }
    void UpdateFileProgress(int finished, int count) override
    {
        Do([&] { m_delegate.UpdateFileProgress(finished, count); });
    }
    bool BeginRenderingAllImages(const QStringList& fileNames) override
    {
        return Ask([&] { return m_delegate.BeginRenderingAllImages(fileNames); }, false);
    }
    void WillRenderImage(int position, const QString& fileName, const FilterParametersMap& parameters) override
    {
        Do([&] { m_delegate.WillRenderImage(position, fileName, parameters); });
    }
    std::shared_ptr<TWImageBuffer> ReadImage(QString& errors, PixelOrganization& organization, IntRect& layerArea,
                                             IntRect& documentArea, IntRect& selectionArea) override
    {
        return Ask([&] { return m_delegate.ReadImage(errors, organization, layerArea, documentArea, selectionArea); },
                   std::shared_ptr<TWImageBuffer>());
    }
    void FinishedRenderingImage(const std::shared_ptr<TWImageBuffer>& output, TWResult result,
                                QString& errors) override
    {
        Do([&] { m_delegate.FinishedRenderingImage(output, result, errors); });
    }
    void FinishedRenderingAllImages(const QString& errors) override
    {
        Do([&] { m_delegate.FinishedRenderingAllImages(errors); });
    }
    QString GenerateSaveFileFullPath(const QString& sourcePath) override
    {
        return Ask([&] { return m_delegate.GenerateSaveFileFullPath(sourcePath); }, QString());
    }

private:
    template <typename F, typename T>
    T Ask(F question, T closed) const
    {
        return m_handOver.Call<T>(std::move(question)).value_or(closed);
    }
    template <typename F>
    void Do(F call) const
    {
        m_handOver.Call<bool>([&call] {
            call();
            return true;
        });
    }

    RenderDelegate& m_delegate;
    const HandOver& m_handOver;
};

} // namespace

// The hand-over of a remote render and what the driver sees through it.
struct Renderer::HandedOver
{
    HandedOver(QObject* context, IHostAdapter& adapter, RenderDelegate& delegate)
        : handOver(context), adapter(adapter, handOver), delegate(delegate, handOver)
    {
    }
    HandOver handOver;
    HandedOverAdapter adapter;
    HandedOverDelegate delegate;
};

Renderer::Renderer(QObject* parent) : QObject(parent) {}

Renderer::~Renderer()
{
    if (m_handedOver)
        m_handedOver->handOver.Close();
    if (m_driver && m_driver->joinable())
        m_driver->join();
}

void Renderer::JoinEndedDriver()
{
    if (m_driver && m_driver->joinable())
        m_driver->join(); // the previous batch's driver, which has ended
    m_driver.reset();
    m_handedOver.reset();
}

IntRect Renderer::ScaledDown(const IntRect& rect, double s)
{
    return rect.ScaledWithRounding(s).Intersection(rect);
}

TWResult Renderer::RenderBatch(RenderDelegate* delegate, const QList<int>& imageIds,
                               const RenderOneImage& renderOne)
{
    IHostAdapter* adapter = HostAdapter();
    if (!delegate || !adapter)
        return TWResult_Failure;
    const std::shared_ptr<Filter> filter = CreateBatchFilter();
    if (!filter)
        return TWResult_Failure;
    QString errors;
    if (!BeginBatch(*delegate, *adapter, imageIds))
        return TWResult_Failure;
    const TWResult result =
        RenderEachImage(*delegate, *adapter, filter, imageIds, errors, renderOne,
                        [this](const ImageOutcome& outcome, TWResult imageResult) {
                            ReportFinalRendering(imageResult, outcome.start, outcome.input, outcome.parameters);
                        });
    EndBatch(*delegate, errors);
    return result;
}

Renderer::ImageOutcome Renderer::RenderImageFromBuffers(const BatchImage& image)
{
    return GatherOutcome([&image](ImageOutcome& outcome) {
        const ImageFacts facts = FactsOf(image.adapter, image.id);
        outcome = RenderFromBuffers(image, facts);
    });
}

namespace {

Renderer::ImageOutcome RenderFromBuffers(const Renderer::BatchImage& image, const ImageFacts& facts)
{
    return GatherOutcome([&image, &facts](Renderer::ImageOutcome& outcome) {
        RenderDelegate& delegate = image.delegate;

        outcome.parameters = facts.parameters;
        FinalRenderValues values;
        values.seed = facts.seed;
        delegate.WillRenderImage(image.index, facts.name, outcome.parameters);

        values.organization = NeutralOrganization();
        values.layerArea = values.documentArea = values.selectionArea = IntRect(0, 0, 0, 0);
        outcome.input = delegate.ReadImage(image.errors, values.organization, values.layerArea, values.documentArea,
                                           values.selectionArea);
        if (!outcome.input)
            return; // the delegate has added its line
        // Rows still being decoded are read as they come; a scaled copy takes them all first.
        std::shared_ptr<const FinishedRows> inputRows = delegate.InputRowsFollow();
        if (inputRows && delegate.GetOutputLength() > 0) {
            if (!inputRows->WaitFor(outcome.input->Rect().Height())) {
                outcome.result = TWResult_Failure; // the delegate says why when it gets the image back
                return;
            }
            inputRows.reset();
        }
        std::shared_ptr<TWImageBuffer> work = ScaledForDelegate(delegate, outcome.input, values);

        Vector2<int> outputSize;
        image.filter->OutputSizeDesired(PreviewParameters::FinalRender, FilterParameters(outcome.parameters),
                                        Vector2<int>(work->Rect().Width(), work->Rect().Height()), outputSize);
        outcome.output = std::make_shared<TWImageBuffer>(IntRect(0, 0, outputSize.x, outputSize.y),
                                                         work->BytesPerSample(), work->SamplesPerPixel());
        values.delegate = &delegate;
        values.filter = image.filter;
        values.parameters = FilterParameters(outcome.parameters);
        values.standAlone = facts.standAlone;
        values.autoSelecting = facts.autoSelecting;
        values.newLayer = facts.newLayer;
        values.input = work;
        values.output = outcome.output;
        TWProcess::ProcessConfiguration configuration = ConfigurationOf(values);
        // The grain of each image follows its own identifier, as in its preview.
        configuration.SetImageIndex(image.id);
        // Pixels the render does not write (outside a selection area) keep the source rather
        // than whatever the fresh memory held; the render copies just those.
        configuration.SetOutputKeepsInputOutsideRender(true);
        configuration.SetInputRows(std::move(inputRows));

        // The delegate may store the output's rows while the later blocks render; whatever way
        // this step ends, no more rows come after it.
        const auto finishedRows = std::make_shared<FinishedRows>();
        const struct NoMoreRows {
            FinishedRows& rows;
            ~NoMoreRows() { rows.Cancel(); }
        } noMoreRows{*finishedRows};
        configuration.SetFinishedRows(finishedRows);
        delegate.OutputRowsFollow(outcome.output, finishedRows);

        outcome.start = QDateTime::currentDateTime();
        outcome.result = TWProcess::ProcessImage(configuration);
    });
}

} // namespace

Renderer::ImageOutcome Renderer::RenderImageThroughAdapter(const BatchImage& image)
{
    return GatherOutcome([&image](ImageOutcome& outcome) {
        IHostAdapter& adapter = image.adapter;
        const QString name = adapter.GetFileName(image.id);
        outcome.parameters = adapter.GetParametersMap(image.id);
        const int seed = adapter.GetRandomSeed(image.id);
        image.delegate.WillRenderImage(image.index, name, outcome.parameters);

        FinalRenderValues values;
        values.adapter = &adapter;
        values.delegate = &image.delegate;
        values.filter = image.filter;
        values.parameters = FilterParameters(outcome.parameters);
        values.standAlone = IsStandAloneLaunch(adapter);
        values.autoSelecting = adapter.AutoSelecting();
        values.newLayer = adapter.ApplyingInNewLayer();
        values.organization = adapter.GetInputOrganization(nullptr);
        values.layerArea = adapter.GetLayerArea();
        values.selectionArea = adapter.GetSelectionBoundingBox();
        values.documentArea = adapter.GetDocumentArea();
        values.seed = seed;
        TWProcess::ProcessConfiguration configuration = ConfigurationOf(values);
        outcome.start = QDateTime::currentDateTime();
        outcome.result = TWProcess::ProcessImage(configuration);
    });
}

TWResult Renderer::RenderImagesWithDelegate(RenderDelegate* delegate, QList<int> imageIds)
{
    return RenderBatch(delegate, imageIds, &Renderer::RenderImageFromBuffers);
}

std::shared_ptr<Filter> Renderer::AcceptStartedBatch(RenderDelegate* delegate, IHostAdapter* adapter,
                                                     const QList<int>& imageIds)
{
    JoinEndedDriver();
    const std::shared_ptr<Filter> filter = delegate && adapter ? CreateBatchFilter() : nullptr;
    if (filter && BeginBatch(*delegate, *adapter, imageIds))
        return filter;
    // A batch that cannot begin still ends through finished(), after the caller has returned.
    m_rendering = true;
    QMetaObject::invokeMethod(this, [this] {
        m_rendering = false;
        emit finished(TWResult_Failure);
    }, Qt::QueuedConnection);
    return nullptr;
}

bool Renderer::StartRenderImagesWithDelegate(RenderDelegate* delegate, QList<int> imageIds)
{
    if (m_rendering)
        return false;
    // What the driver needs of the host adapter and the filter object is taken here, so that the
    // driver thread never asks them anything.
    IHostAdapter* adapter = HostAdapter();
    const std::shared_ptr<Filter> filter = AcceptStartedBatch(delegate, adapter, imageIds);
    if (!filter)
        return true;
    // An image whose facts cannot be had fails on its turn, as it would in the blocking form.
    struct Facts
    {
        ImageFacts facts;
        std::exception_ptr failure;
    };
    auto facts = std::make_shared<std::vector<Facts>>();
    for (int id : imageIds) {
        Facts entry;
        try {
            entry.facts = FactsOf(*adapter, id);
        } catch (...) {
            entry.failure = std::current_exception();
        }
        facts->push_back(std::move(entry));
    }
    const RenderOneImage renderOne = [facts](const BatchImage& image) {
        const Facts& entry = (*facts)[size_t(image.index)];
        if (entry.failure)
            std::rethrow_exception(entry.failure);
        return RenderFromBuffers(image, entry.facts);
    };
    StartDriver(delegate, *adapter, *delegate, filter, imageIds, renderOne);
    return true;
}

bool Renderer::StartRemoteRenderImagesWithDelegate(RenderDelegate* delegate, QList<int> imageIds)
{
    if (m_rendering)
        return false;
    IHostAdapter* adapter = HostAdapter();
    const std::shared_ptr<Filter> filter = AcceptStartedBatch(delegate, adapter, imageIds);
    if (!filter)
        return true;
    m_handedOver = std::make_unique<HandedOver>(this, *adapter, *delegate);
    StartDriver(delegate, m_handedOver->adapter, m_handedOver->delegate, filter, imageIds,
                &Renderer::RenderImageThroughAdapter);
    return true;
}

void Renderer::StartDriver(RenderDelegate* delegate, IHostAdapter& driverAdapter, RenderDelegate& driverDelegate,
                           const std::shared_ptr<Filter>& filter, const QList<int>& imageIds, RenderOneImage renderOne)
{
    m_rendering = true;
    const auto end = [this, delegate](const QString& errors, TWResult result) {
        QMetaObject::invokeMethod(this, [this, delegate, errors, result] {
            EndBatch(*delegate, errors);
            m_rendering = false;
            emit finished(result);
        }, Qt::QueuedConnection);
    };
    try {
        m_driver = std::make_unique<std::thread>([this, &driverDelegate, &driverAdapter, filter, imageIds,
                                                  renderOne = std::move(renderOne), end] {
            QString errors;
            // The usage reports go to this object's thread, in order. They keep only the input's
            // shape: a view, which never holds the pixels alive (the report reads its rectangle and
            // sample size, never a pixel).
            const auto report = [this](const ImageOutcome& outcome, TWResult imageResult) {
                std::shared_ptr<TWImageBuffer> shape;
                if (outcome.input)
                    shape = std::make_shared<TWImageBuffer>(*outcome.input);
                QMetaObject::invokeMethod(this, [this, imageResult, start = outcome.start, shape,
                                                 parameters = outcome.parameters] {
                    ReportFinalRendering(imageResult, start, shape, parameters);
                }, Qt::QueuedConnection);
            };
            const TWResult result =
                RenderEachImage(driverDelegate, driverAdapter, filter, imageIds, errors, renderOne, report);
            end(errors, result);
        });
    } catch (const std::system_error&) {
        // No thread to render on: the started batch ends without an image, as it began.
        m_driver.reset();
        end(QString(), TWResult_Failure);
    }
}

TWResult Renderer::RemoteRenderImagesWithDelegate(RenderDelegate* delegate, QList<int> imageIds)
{
    return RenderBatch(delegate, imageIds, &Renderer::RenderImageThroughAdapter);
}

void Renderer::ReportFinalRendering(TWResult result, QDateTime start, std::shared_ptr<TWImageBuffer> input,
                                    FilterParametersMap parameters)
{
    IAnalytics& analytics = Analytics::Collector();
    analytics.flush();
    analytics.sendEvent(kFinalRender, QStringLiteral("Result"), QString::number(static_cast<int>(result)));
    if (result == TWResult_Success) {
        const FilterParameters values(parameters);
        IHostAdapter* adapter = HostAdapter();

        const QString category = EnglishName(values, Keys::SEca, Keys::SElc);
        const QString setting = EnglishName(values, Keys::SEna, Keys::SEls);
        analytics.sendEvent(kFinalRender, QStringLiteral("Category"),
                            SettingsManager::ConvertSettingNameToFilenameCharacters(category));
        analytics.sendEvent(kFinalRender, QStringLiteral("Setting"),
                            SettingsManager::ConvertSettingNameToFilenameCharacters(setting));
        analytics.sendEvent(kFinalRender, QStringLiteral("SettingModified"),
                            values.GetParameter<bool>(Keys::SEmo) ? QStringLiteral("YES") : QStringLiteral("NO"));
        const QString settingType = values.GetParameter<bool>(Keys::SEus) ? QStringLiteral("UserSetting")
                                                                           : QStringLiteral("FactorySetting");
        analytics.sendEvent(kFinalRender, QStringLiteral("SettingType"), settingType);
        const Filter* filter = pGenFilter ? pGenFilter->GetFilter().get() : nullptr;
        analytics.sendEvent(kFinalRender, QStringLiteral("FilterUsed"),
                            filter ? filter->GetFilterName(values.GetParameter<int>(Keys::FiMO)) : QString());
        const double seconds = double(start.msecsTo(QDateTime::currentDateTime())) / 1000.0;
        analytics.sendEvent(kFinalRender, QStringLiteral("TimeTaken"), QString::number(seconds, 'g', 6));
        analytics.sendEvent(kFinalRender, QStringLiteral("HasMask"),
                            adapter && adapter->MaskExists() ? QStringLiteral("YES") : QStringLiteral("NO"));
        analytics.sendEvent(kFinalRender, QStringLiteral("SettingType"), settingType);

        int width = 0, height = 0, bytes = 0;
        if (input) {
            width = input->Rect().Width();
            height = input->Rect().Height();
            bytes = input->BytesPerSample();
        } else if (adapter) {
            const IntRect layer = adapter->GetLayerArea();
            width = layer.Width();
            height = layer.Height();
            bytes = adapter->GetBytesPerChannel();
        }
        analytics.sendEvent(kFinalRender, QStringLiteral("Area"), QStringLiteral("%1x%2").arg(width).arg(height));
        analytics.sendEvent(kFinalRender, QStringLiteral("ColorDepth"), QString::number(8 * bytes));

        QSettings settings;
        settings.beginGroup(QLatin1String(FILTER_DIALOG_GROUP));
        const int newLayer = settings.value(QLatin1String(OUTPUT_ON_NEW_LAYER_STR), OUTPUT_ON_NEW_LAYER_DEFAULT).toInt();
        analytics.sendEvent(kFinalRender, QStringLiteral("OutputInNewLayer"), QString::number(newLayer));
    }
    analytics.flush();
}
