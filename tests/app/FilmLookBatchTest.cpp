// A batch of image files through the product's own film-look pipelines, end to end: stand-alone
// adapter, disk delegate, renderer, processing driver, image files written.

#include "FakeProcessFacts.h"

#include "app/Renderer.h"
#include "app/RenderAndSaveToDiskDelegate.h"
#include "app/StandaloneHostAdapter.h"
#include "imageio/ImageIO.h"
#include "filter/GeneralFilter.h"
#include "filter/params/ParameterKeys.h"
#include "filter/RenderPipelineFactory.h"
#include "render/LumivaneRenderPipeline.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each channel ramps across x at its own rate, (c + 1) times, and all three share a ramp down y,
// so neighbouring pixels and the three channels differ. White is 255 or 32768. Example for bytes
// 1, w 64, x 32, y 0, c 0: 32 * 1 * 255 / 64 = 127, then 127 / 2 = 63, and 63 % 256 = 63. The
// modulo wraps sums that go past white back into 0..white.
std::shared_ptr<TWImageBuffer> Gradient(int w, int h, int bytes)
{
    auto buffer = std::make_shared<TWImageBuffer>(IntRect(0, 0, w, h), bytes, 3);
    const int white = bytes == 1 ? 255 : 32768;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const int v = (x * (c + 1) * white / w + y * white / h) / 2 % (white + 1);
                if (bytes == 1)
                    buffer->PixelAddress(x, y)[c] = static_cast<unsigned char>(v);
                else
                    reinterpret_cast<unsigned short*>(buffer->PixelAddress(x, y))[c] = static_cast<unsigned short>(v);
            }
    return buffer;
}

// Returns the sample as an int whatever the depth, so 8-bit and 16-bit images are compared the
// same way.
int SampleOf(const TWImageBuffer& b, int x, int y, int c)
{
    return b.BytesPerSample() == 1 ? b.PixelAddress(x, y)[c]
                                   : reinterpret_cast<const unsigned short*>(b.PixelAddress(x, y))[c];
}

class FilmLookBatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QSettings().clear();
        // The registered factory is saved so TearDown can put it back after the product's
        // pipelines have replaced it.
        m_previous = RenderPipelineFactory::Registered();
        RegisterLumivaneRenderPipelines();

        auto facts = std::make_shared<FakeProcessFacts>();
        // A fake parent, pid 50, running bash gives the adapter a shell as its starting program,
        // in place of whatever really runs the tests.
        facts->Add(50, {1, QStringLiteral("/usr/bin/bash"), {QStringLiteral("/usr/bin/bash")}, QString()}).StartedBy(50);
        StandaloneHostAdapter::Environment environment;
        environment.processFacts = facts;
        // Warning and quit callbacks are lambdas that do nothing, so any call the adapter makes to
        // them has no effect in tests.
        environment.showWarning = [](const QString&, const QString&) {};
        environment.quitApplication = [] {};
        m_adapter = std::make_unique<StandaloneHostAdapter>(environment);
        m_filterObject = std::make_unique<GeneralFilter>(m_adapter.get(), 0);

        ImageIO io;
        // Three sources: a 64x48 8-bit tif, a 50x70 16-bit tif and an 80x60 jpg, written with
        // qualities 0.8 and 0.9.
        io.WriteImage(QString(), path("eight.tif"), std::nullopt, Gradient(64, 48, 1), 0.8f);
        io.WriteImage(QString(), path("sixteen.tif"), std::nullopt, Gradient(50, 70, 2), 0.8f);
        io.WriteImage(QString(), path("photo.jpg"), std::nullopt, Gradient(80, 60, 1), 0.9f);
        m_adapter->addFiles({path("eight.tif"), path("sixteen.tif"), path("photo.jpg")});
    }
    void TearDown() override
    {
        // Teardown runs in reverse order of setup: the filter object holds a raw pointer to the
        // adapter, so it goes first, and the saved factory is restored last.
        m_filterObject.reset();
        m_adapter.reset();
        RenderPipelineFactory::Register(m_previous);
    }

    QString path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }

    // Every image gets the filter object's complete parameter set with these changes.
    void UseParameters(const QMap<int, QVariant>& changes)
    {
        // Starting from the filter object's full set keeps every key that is not in changes at its
        // current value; a key in changes overwrites its value.
        FilterParameters parameters = m_filterObject->CurrentParameters();
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            parameters.SetParameter(it.key(), it.value());
        // Every image id gets the same parameter set.
        for (int id : m_adapter->GetAllIDs())
            m_adapter->SetParametersMap(id, parameters);
    }

    static std::shared_ptr<TWImageBuffer> Read(const QString& file)
    {
        ImageIO io;
        io.ReadImage(file);
        return io.InputImage();
    }

    QTemporaryDir m_dir;
    std::shared_ptr<RenderPipelineFactory> m_previous;
    std::unique_ptr<StandaloneHostAdapter> m_adapter;
    std::unique_ptr<GeneralFilter> m_filterObject;
};

TEST_F(FilmLookBatch, BlackAndWhiteWithoutTonesOrGrainWritesNeutralGreys)
{
    // FiMO is set to l4bw, BW1s, BW2s and CGst to zero and OvIn to 100, the combination this test
    // expects to give neutral greys.
    UseParameters({{Keys::FiMO, Keys::l4bw}, {Keys::BW1s, 0}, {Keys::BW2s, 0}, {Keys::OvIn, 100}, {Keys::CGst, 0.0}});
    const QString out = path("out");
    ASSERT_TRUE(QDir().mkpath(out));
    // The suffix goes after the base name and the extension stays, so eight.tif becomes
    // eight-bw.tif in out.
    RenderAndSaveToDiskDelegate delegate(nullptr, out, QStringLiteral("-bw"));
    ASSERT_EQ(Renderer().RenderImagesWithDelegate(&delegate, m_adapter->GetAllIDs()), TWResult_Success);

    // Sorted by name; one output per source and nothing else in the folder.
    EXPECT_EQ(QDir(out).entryList(QDir::Files, QDir::Name),
              QStringList({"eight-bw.tif", "photo-bw.jpg", "sixteen-bw.tif"}));
    // Only the two tifs are checked sample by sample; the jpg is checked only for its size,
    // further down.
    for (const auto& [name, bytes, w, h] :
         {std::tuple{"eight-bw.tif", 1, 64, 48}, std::tuple{"sixteen-bw.tif", 2, 50, 70}}) {
        const auto image = Read(out + QLatin1Char('/') + QString::fromLatin1(name));
        ASSERT_EQ(image->BytesPerSample(), bytes) << name;
        ASSERT_EQ(image->Rect(), IntRect(0, 0, w, h)) << name;
        // distinct counts the places where red changes from the pixel to its left; more than zero
        // shows the output is not one flat grey.
        int distinct = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int r = SampleOf(*image, x, y, 0);
                ASSERT_EQ(r, SampleOf(*image, x, y, 1)) << name << " " << x << "," << y;
                ASSERT_EQ(r, SampleOf(*image, x, y, 2)) << name << " " << x << "," << y;
                distinct += (x > 0 && r != SampleOf(*image, x - 1, y, 0)) ? 1 : 0;
            }
        EXPECT_GT(distinct, 0) << name << ": the picture is still there";
    }
    EXPECT_EQ(Read(out + "/photo-bw.jpg")->Rect(), IntRect(0, 0, 80, 60));
}

TEST_F(FilmLookBatch, ColourFilmWithDefaultsReplacesTheSources)
{
    UseParameters({{Keys::FiMO, Keys::l4cf}});
    // The source is read before rendering because the render writes over it.
    const auto before = Read(path("sixteen.tif"));
    // An empty folder and an empty suffix write each output over its source. The folder still
    // holds exactly three files, and the 16-bit tif keeps its size and depth.
    RenderAndSaveToDiskDelegate delegate(nullptr, QString(), QString());
    ASSERT_EQ(Renderer().RenderImagesWithDelegate(&delegate, m_adapter->GetAllIDs()), TWResult_Success);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files).size(), 3);
    const auto after = Read(path("sixteen.tif"));
    EXPECT_EQ(after->Rect(), before->Rect());
    EXPECT_EQ(after->BytesPerSample(), 2);
}

} // namespace
