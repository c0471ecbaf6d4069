#pragma once
// Shared pieces of the preset browser tests: a host adapter over an in-memory picture, the
// filter object over it, temporary factory and user preset folders, and a thumbnail factory
// reset to a known state with a recording render in place of the render driver.
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "filter/PresetTestSupport.h"
#include "filter/presets/SettingsManager.h"
#include "presetbrowser/ThumbnailFactory.h"
#include "render/TWProcess.h"

#include <QThread>
#include <QImage>
#include <QPixmap>

#include <memory>
#include <mutex>
#include <vector>

// A host adapter with one current image of a given size: scaled reads give a horizontal ramp
// (or a picture's pixels), colour correction is the identity.
class BrowserAdapter : public IHostAdapter
{
public:
    int currentFile = 0;
    IntRect layer{0, 0, 300, 200};
    int mode = 1;
    QImage picture;  // when set, scaled reads come from it
    int scaledReads = 0;

    IntRect GetLayerArea() override { return currentFile == -1 ? IntRect() : layer; }
    IntRect GetDocumentArea() override { return GetLayerArea(); }
    IntRect GetSelectionBoundingBox() override { return GetLayerArea(); }
    int GetBytesPerChannel() override { return currentFile == -1 ? 0 : 1; }
    PixelOrganization GetInputOrganization(std::shared_ptr<TWImageBuffer>) override { return PixelOrganization::RGB(); }
    TWResult ReadScaledInputPixels(Image<unsigned char>& image, const Vector2<int>& size, bool) override
    {
        ++scaledReads;
        QImage source = picture.isNull() ? QImage() : picture.scaled(size.x, size.y, Qt::IgnoreAspectRatio,
                                                                     Qt::SmoothTransformation)
                                                                .convertToFormat(QImage::Format_RGB888);
        for (int y = 0; y < image.Height(); ++y)
            for (int x = 0; x < image.Width(); ++x) {
                unsigned char* p = image.PixelAddress(x, y);
                if (!source.isNull()) {
                    const QRgb c = source.pixel(x, y);
                    p[0] = qRed(c), p[1] = qGreen(c), p[2] = qBlue(c);
                } else {
                    p[0] = p[1] = p[2] = static_cast<unsigned char>(x * 255 / std::max(1, image.Width() - 1));
                }
            }
        return TWResult_Success;
    }
    void ConvertColor(ColorSpace, const short* in, ColorSpace, short* out) override
    {
        for (int i = 0; i < 4; ++i)
            out[i] = in[i];
    }
    int GetCurrentFile() override { return currentFile; }
    FilterParametersMap GetParametersMap(int) const override { return {}; }
    QString GetFileName(int) override { return QStringLiteral("picture"); }
    QList<int> GetAllIDs() override { return currentFile == -1 ? QList<int>() : QList<int>{currentFile}; }
    int launchMode() override { return mode; }
};

// What the recording render saw of one request.
struct RenderCall
{
    QSize size;
    int seed = 0;
    double scale = 0;
    FilterParametersMap parameters;
    bool onGuiThread = false;
};

// Folders, adapter and filter object; the factory reset with a recording render.
class BrowserFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        m_info.factoryData = m_temp.path() + "/appdata/Tesselwick/Lumivane 5";
        m_info.userData = m_temp.path() + "/userdata";
        QDir().mkpath(FactoryPresets());
        ProductInfo::Install(&m_info);
        m_general = std::make_unique<GeneralFilter>(&m_adapter, 0);
        ThumbnailFactory* f = factory();
        f->newImage();
        f->setAbort(false);
        f->setRenderRunningTest(nullptr);
        f->setStore(nullptr);
        // One render at a time unless a test asks for more: then the renders follow the turns.
        f->setMaxRendersInFlight(1);
        f->setRenderFunction([this](TWProcess::ProcessConfiguration& c) { return RecordRender(c); });
        f->setDefaultThumbnailSize(QSize(40, 30));
    }
    void TearDown() override
    {
        ThumbnailFactory* f = factory();
        DrainFactory();
        f->newImage();
        f->setRenderFunction(nullptr);
        f->setRenderRunningTest(nullptr);
        f->setMaxRendersInFlight(0);
        f->setStore(nullptr);
        m_general.reset();
        ProductInfo::Install(nullptr);
    }

    static ThumbnailFactory* factory() { return ThumbnailFactory::getInstance(); }

    // Lets every scheduled turn of the factory run.
    void DrainFactory()
    {
        ProcessEventsUntil([] { return !factory()->isScheduled() && !factory()->isProcessing(); });
    }

    // Records the request and brightens the output, so a delivered thumbnail differs from the
    // placeholder; renderHook runs inside the "render", on the factory's driver thread. calls is
    // read once the factory is drained.
    TWResult RecordRender(TWProcess::ProcessConfiguration& c)
    {
        RenderCall call;
        call.size = QSize(c.outputBuffer->Rect().Width(), c.outputBuffer->Rect().Height());
        call.seed = c.randomSeed;
        call.scale = c.scale;
        call.parameters = c.parameters;
        call.onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        {
            std::lock_guard<std::mutex> lock(callsMutex);
            calls.push_back(call);
        }
        for (int y = c.outputBuffer->Rect().top; y < c.outputBuffer->Rect().bottom; ++y) {
            unsigned char* row = c.outputBuffer->RowAddress(y);
            for (int i = 0; i < c.outputBuffer->Rect().Width() * 3; ++i)
                row[i] = 250;
        }
        // A copy: a hook may replace itself.
        if (const std::function<void()> hook = renderHook)
            hook();
        return renderResult;
    }

    QString FactoryPresets() const { return m_info.factoryData + "/Lumivane"; }
    QString UserPresets() const { return m_info.userData + "/Tesselwick/Lumivane 5/Lumivane"; }

    QTemporaryDir m_temp;
    TestProductInfo m_info;
    BrowserAdapter m_adapter;
    std::unique_ptr<GeneralFilter> m_general;
    std::vector<RenderCall> calls;
    std::mutex callsMutex; // renders in flight side by side record at once
    std::function<void()> renderHook;
    TWResult renderResult = TWResult_Success;
};
