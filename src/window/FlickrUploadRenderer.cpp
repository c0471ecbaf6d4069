#include "window/FlickrUploadRenderer.h"

#include "app/BaseGraphicsApplication.h"
#include "app/RenderAndSaveToDiskDelegate.h"
#include "app/Renderer.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <future>
#include <stdexcept>

namespace {

class UploadRenderDelegate;

} // namespace

// One run: the batch renderer, its delegate and what the GUI thread and the driver thread share.
// Lives on the GUI thread; the driver reaches the client only through Ask and Post.
class FlickrUploadRenderer::Run : public QObject
{
public:
    Run(IHostAdapter* adapter, IUploadRenderClient& client);
    ~Run() override;

    void Start(const QList<int>& images);
    bool Rendering() const { return m_renderer.IsRendering(); }
    // The renderer lets go of a run that still renders: it is cancelled, nothing more reaches the
    // client, and it deletes itself once it has ended.
    void Release();

    bool Cancelled() const { return m_cancelled.load(); }
    IHostAdapter* Adapter() const { return m_adapter; }
    int LaunchMode() const { return m_launchMode; }

    // The answer of question, asked on the GUI thread with the client (null once it has gone or
    // cancelled);
    // the driver thread waits for it. Throws when the question could not be put (no event loop).
    template <typename T>
    T Ask(const std::function<T(IUploadRenderClient*)>& question)
    {
        if (QThread::currentThread() == thread())
            return question(Client());
        auto promise = std::make_shared<std::promise<T>>();
        std::future<T> answer = promise->get_future();
        QMetaObject::invokeMethod(this, [this, promise, question] {
            try {
                promise->set_value(question(Client()));
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        }, Qt::QueuedConnection);
        return answer.get();
    }
    // A queued call of the client on the GUI thread; dropped when the client has gone or has
    // cancelled by then.
    void Post(const std::function<void(IUploadRenderClient&)>& call)
    {
        QMetaObject::invokeMethod(this, [this, call] {
            if (IUploadRenderClient* client = Client())
                call(*client);
        }, Qt::QueuedConnection);
    }

private:
    // The client while it is there, has not cancelled and the run is not released; otherwise
    // null, and the render is cancelled.
    IUploadRenderClient* Client()
    {
        IUploadRenderClient* client = m_released || (m_clientIsObject && !m_clientObject) ? nullptr : m_client;
        if (client && client->RenderCancelled())
            client = nullptr;
        if (!client)
            m_cancelled = true;
        return client;
    }

    IHostAdapter* m_adapter;
    int m_launchMode;
    IUploadRenderClient* m_client;
    // The dialog is a QObject: its end is noticed even while this run outlives it.
    QPointer<QObject> m_clientObject;
    bool m_clientIsObject;
    bool m_released = false;
    std::atomic<bool> m_cancelled{false};
    QTimer m_cancelPoll;
    std::unique_ptr<UploadRenderDelegate> m_delegate;
    Renderer m_renderer; // declared last: its destructor joins the driver before the rest goes
};

namespace {

// The disk delegate with the dialog's file names, size and cancel; it tells the dialog of each
// image. Its own progress goes nowhere (no wrapped delegate): the dialog counts whole images.
// BeginRenderingAllImages runs on the GUI thread, the per-image calls on the driver thread.
class UploadRenderDelegate : public RenderAndSaveToDiskDelegate
{
public:
    explicit UploadRenderDelegate(FlickrUploadRenderer::Run& run)
        : RenderAndSaveToDiskDelegate(nullptr, QString(), QString()), m_run(run)
    {
    }

    bool BeginRenderingAllImages(const QStringList& fileNames) override
    {
        m_run.Ask<bool>([&fileNames](IUploadRenderClient* client) {
            if (client)
                client->RendersBegin(fileNames);
            return true;
        });
        return RenderAndSaveToDiskDelegate::BeginRenderingAllImages(fileNames);
    }

    std::shared_ptr<TWImageBuffer> ReadImage(QString& errors, PixelOrganization& organization, IntRect& layerArea,
                                             IntRect& documentArea, IntRect& selectionArea) override
    {
        if (m_run.Cancelled())
            return nullptr; // skips the image: the renderer may not have looked at the cancel yet
        std::shared_ptr<TWImageBuffer> buffer = ReadSource(errors, organization, layerArea, documentArea, selectionArea);
        if (!buffer) {
            m_run.Post([](IUploadRenderClient& client) { client.ImageNotRead(); });
            return nullptr;
        }
        m_outputLength = m_run.Ask<int>([](IUploadRenderClient* client) { return client ? client->GetOutputLength() : -1; });
        return buffer;
    }

    int GetOutputLength() const override { return m_outputLength; }

    QString GenerateSaveFileFullPath(const QString& sourcePath) override
    {
        const int position = CurrentPosition();
        return m_run.Ask<QString>([&sourcePath, position](IUploadRenderClient* client) {
            return client ? client->OutputFile(sourcePath, position) : QString();
        });
    }

    void FinishedRenderingImage(const std::shared_ptr<TWImageBuffer>& output, TWResult result,
                                QString& errors) override
    {
        if (m_run.Cancelled())
            return; // nothing is written after a cancel
        QString lines;
        RenderAndSaveToDiskDelegate::FinishedRenderingImage(output, result, lines);
        const QString written = result == TWResult_Success ? OutputPath() : QString();
        if (m_run.Cancelled()) {
            // Cancelled while the file was written: the dialog may already have removed the run's
            // folder, so the file and the folders made for it go (each folder only when empty),
            // and a write that failed for it is no error.
            if (!written.isEmpty()) {
                QFile::remove(written);
                const QFileInfo folder(QFileInfo(written).absolutePath());
                QDir().rmdir(folder.absoluteFilePath());
                QDir().rmdir(folder.absolutePath());
            }
            return;
        }
        errors += lines;
        m_run.Post([written](IUploadRenderClient& client) { client.ImageWritten(written); });
    }

    bool CheckAbort() override { return m_run.Cancelled(); }

    // The list of images that could not be saved is shown only for a run that was not cancelled:
    // after a cancel the dialog may be gone, and the run's folder with it, so a write that was
    // under way fails without being anyone's news (and a modal box would wait for an answer
    // nobody is there to give).
    void FinishedRenderingAllImages(const QString& errors) override
    {
        if (!m_run.Cancelled())
            RenderAndSaveToDiskDelegate::FinishedRenderingAllImages(errors);
    }

private:
    std::shared_ptr<TWImageBuffer> ReadSource(QString& errors, PixelOrganization& organization, IntRect& layerArea,
                                              IntRect& documentArea, IntRect& selectionArea)
    {
        if (!m_run.Adapter() || m_run.LaunchMode() != 3)
            return RenderAndSaveToDiskDelegate::ReadImage(errors, organization, layerArea, documentArea, selectionArea);
        // The host's pixels are read on the GUI thread, where the plug-in server's adapter talks
        // to the host.
        const QString file = CurrentFile();
        IHostAdapter& adapter = *m_run.Adapter();
        return m_run.Ask<std::shared_ptr<TWImageBuffer>>([&](IUploadRenderClient*) -> std::shared_ptr<TWImageBuffer> {
            try {
                organization = adapter.GetInputOrganization(nullptr);
                layerArea = adapter.GetLayerArea();
                documentArea = adapter.GetDocumentArea();
                selectionArea = adapter.GetSelectionBoundingBox();
                auto buffer = std::make_shared<TWImageBuffer>(layerArea, adapter.GetBytesPerChannel(),
                                                              organization.samplesPerPixel);
                if (adapter.ReadInputPixels(*buffer) != TWResult_Success)
                    throw std::runtime_error("read failed");
                return buffer;
            } catch (...) {
                errors += QCoreApplication::translate(
                              "ToFlickrDialog", "Unable to load '%1'. Please verify that it is a valid TIFF image.\n")
                              .arg(file);
                return nullptr;
            }
        });
    }

    FlickrUploadRenderer::Run& m_run;
    int m_outputLength = -1;
};

} // namespace

FlickrUploadRenderer::Run::Run(IHostAdapter* adapter, IUploadRenderClient& client)
    : m_adapter(adapter)
    , m_launchMode(adapter ? adapter->launchMode() : 1)
    , m_client(&client)
    , m_clientObject(dynamic_cast<QObject*>(&client))
    , m_clientIsObject(m_clientObject != nullptr)
    , m_delegate(std::make_unique<UploadRenderDelegate>(*this))
{
    m_cancelPoll.setInterval(30);
    connect(&m_cancelPoll, &QTimer::timeout, this, [this] { Client(); });
    connect(&m_renderer, &Renderer::finished, this, [this] {
        m_cancelPoll.stop();
        if (m_released)
            deleteLater();
    });
}

FlickrUploadRenderer::Run::~Run() = default;

void FlickrUploadRenderer::Run::Start(const QList<int>& images)
{
    m_cancelPoll.start();
    m_renderer.StartRenderImagesWithDelegate(m_delegate.get(), images);
}

void FlickrUploadRenderer::Run::Release()
{
    m_released = true;
    m_cancelled = true;
}

FlickrUploadRenderer::FlickrUploadRenderer(IHostAdapter* adapter) : m_adapter(adapter) {}

FlickrUploadRenderer::~FlickrUploadRenderer()
{
    Release();
}

void FlickrUploadRenderer::Release()
{
    if (!m_run)
        return;
    if (m_run->Rendering())
        m_run->Release();
    else
        delete m_run;
    m_run = nullptr;
}

void FlickrUploadRenderer::RenderImages(const QList<int>& images, IUploadRenderClient& client)
{
    Release();
    m_run = new Run(m_adapter, client);
    m_run->Start(images);
}

bool FlickrUploadRenderer::IsRendering() const
{
    return m_run && m_run->Rendering();
}

ToFlickrDialog::Services FlickrUploadServices()
{
    ToFlickrDialog::Services s;
    s.apiKey = BaseGraphicsApplication::GetFlickrApikey();
    s.apiSecret = BaseGraphicsApplication::GetFlickrApiSecret();
    s.groupId = BaseGraphicsApplication::GetFlickrGroupID();
    s.addresses = lumi::online::FlickrAddresses::FromSettings();
    s.adapter = pGenFilter ? pGenFilter->GetHostAdapter() : nullptr;
    s.renderer = std::make_shared<FlickrUploadRenderer>(s.adapter);
    return s; // token store and presenter are filled by the dialog when absent
}
