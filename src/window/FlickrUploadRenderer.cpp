#include "window/FlickrUploadRenderer.h"

#include "app/BaseGraphicsApplication.h"
#include "app/RenderAndSaveToDiskDelegate.h"
#include "app/Renderer.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"

#include <QCoreApplication>

#include <stdexcept>

namespace {

// The disk delegate with the dialog's file names, size and cancel; it tells the dialog of each
// image. Its own progress goes nowhere (no wrapped delegate): the dialog counts whole images.
class UploadRenderDelegate : public RenderAndSaveToDiskDelegate
{
public:
    UploadRenderDelegate(IHostAdapter* adapter, IUploadRenderClient& client)
        : RenderAndSaveToDiskDelegate(nullptr, QString(), QString()), m_adapter(adapter), m_client(client)
    {
    }

    bool BeginRenderingAllImages(const QStringList& fileNames) override
    {
        m_client.RendersBegin(fileNames);
        return RenderAndSaveToDiskDelegate::BeginRenderingAllImages(fileNames);
    }

    std::shared_ptr<TWImageBuffer> ReadImage(QString& errors, PixelOrganization& organization, IntRect& layerArea,
                                             IntRect& documentArea, IntRect& selectionArea) override
    {
        if (m_client.RenderCancelled())
            return nullptr; // skips the image: the renderer may not have looked at the cancel yet
        std::shared_ptr<TWImageBuffer> buffer = ReadSource(errors, organization, layerArea, documentArea, selectionArea);
        if (!buffer)
            m_client.ImageNotRead();
        return buffer;
    }

    int GetOutputLength() const override { return m_client.GetOutputLength(); }

    QString GenerateSaveFileFullPath(const QString& sourcePath) override
    {
        return m_client.OutputFile(sourcePath, CurrentPosition());
    }

    void FinishedRenderingImage(const std::shared_ptr<TWImageBuffer>& output, TWResult result,
                                QString& errors) override
    {
        if (m_client.RenderCancelled())
            return; // nothing is written after a cancel
        RenderAndSaveToDiskDelegate::FinishedRenderingImage(output, result, errors);
        m_client.ImageWritten(result == TWResult_Success ? OutputPath() : QString());
    }

    bool CheckAbort() override { return m_client.RenderCancelled(); }

private:
    std::shared_ptr<TWImageBuffer> ReadSource(QString& errors, PixelOrganization& organization, IntRect& layerArea,
                                              IntRect& documentArea, IntRect& selectionArea)
    {
        if (!m_adapter || m_adapter->launchMode() != 3)
            return RenderAndSaveToDiskDelegate::ReadImage(errors, organization, layerArea, documentArea, selectionArea);
        IHostAdapter& adapter = *m_adapter;
        try {
            organization = adapter.GetInputOrganization(nullptr);
            layerArea = adapter.GetLayerArea();
            documentArea = adapter.GetDocumentArea();
            selectionArea = adapter.GetSelectionBoundingBox();
            auto buffer =
                std::make_shared<TWImageBuffer>(layerArea, adapter.GetBytesPerChannel(), organization.samplesPerPixel);
            if (adapter.ReadInputPixels(*buffer) != TWResult_Success)
                throw std::runtime_error("read failed");
            return buffer;
        } catch (...) {
            errors += QCoreApplication::translate("ToFlickrDialog",
                                                  "Unable to load '%1'. Please verify that it is a valid TIFF image.\n")
                          .arg(CurrentFile());
            return nullptr;
        }
    }

    IHostAdapter* m_adapter;
    IUploadRenderClient& m_client;
};

} // namespace

FlickrUploadRenderer::FlickrUploadRenderer(IHostAdapter* adapter) : m_adapter(adapter) {}

void FlickrUploadRenderer::RenderImages(const QList<int>& images, IUploadRenderClient& client)
{
    UploadRenderDelegate delegate(m_adapter, client);
    Renderer renderer;
    renderer.RenderImagesWithDelegate(&delegate, images);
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
