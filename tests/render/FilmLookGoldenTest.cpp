// Reviewed renders of synthetic 256 × 192 scenes (colour patches, a grey ramp, a sky over
// foliage) with typical colour-film, infrared and black-and-white settings, textures included,
// compared with the stored images within one level.
//
// The stored images live in tests/data/render/. To look at new renders before they become the
// reference, run the test with LUMI_WRITE_GOLDENS set to a folder: every render is written there
// as PNG (and the comparison still runs).
//
// Grain is rendered with a fixed seed given to the pipeline (its default seed comes from the
// clock when a pipeline is made).

#include "FilmLookSupport.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>
#include <functional>

using namespace filmlook;

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 192;

using Scene = std::function<QRgb(int x, int y)>;

QRgb Patches(int x, int y)
{
    // Four columns and three rows of 64 × 64 patches.
    static const QRgb colours[3][4] = {
        {qRgb(220, 30, 30), qRgb(240, 220, 40), qRgb(40, 180, 60), qRgb(30, 60, 210)},
        {qRgb(40, 200, 210), qRgb(200, 50, 190), qRgb(232, 190, 160), qRgb(140, 90, 60)},
        {qRgb(20, 20, 20), qRgb(90, 90, 90), qRgb(170, 170, 170), qRgb(245, 245, 245)},
    };
    return colours[y / 64][x / 64];
}

QRgb GreyRamp(int x, int y)
{
    // A smooth ramp above, the same in 16 steps below.
    const int level = y < kHeight / 2 ? x : (x / 16) * 17;
    return qRgb(level, level, level);
}

QRgb SkyAndFoliage(int x, int y)
{
    if (y < 120) {
        // Deep blue at the top to pale cyan at the horizon, a small sun on the right.
        const double t = y / 119.0;
        const double sun = std::hypot(x - 190.0, y - 40.0) < 14.0 ? 1.0 : 0.0;
        const int r = static_cast<int>(30 + 150 * t + sun * 200);
        const int g = static_cast<int>(70 + 150 * t + sun * 150);
        const int b = static_cast<int>(170 + 70 * t + sun * 15);
        return qRgb(std::min(r, 255), std::min(g, 255), std::min(b, 255));
    }
    // Foliage: greens with a little texture, darker towards the bottom.
    const double shade = 1.0 - (y - 120) / 110.0 + 0.15 * std::sin(x * 0.35) * std::cos(y * 0.5);
    return qRgb(static_cast<int>(50 * shade), static_cast<int>(150 * shade), static_cast<int>(40 * shade));
}

std::shared_ptr<TWImageBuffer> Render8(const Scene& scene)
{
    auto buffer = std::make_shared<TWImageBuffer>(IntRect(0, 0, kWidth, kHeight), 1, 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const QRgb c = scene(x, y);
            unsigned char* p = BufferPixel<unsigned char>(*buffer, x, y);
            p[0] = static_cast<unsigned char>(qRed(c));
            p[1] = static_cast<unsigned char>(qGreen(c));
            p[2] = static_cast<unsigned char>(qBlue(c));
        }
    return buffer;
}

// The textures of the typical looks, made here (the factory catalogue comes separately): a
// rough dark frame (grey, no alpha) and an orange light leak in a corner (RGBA).
struct Textures
{
    Textures()
    {
        QImage border(300, 200, QImage::Format_Grayscale8);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x) {
                const int edge = std::min({x, y, 299 - x, 199 - y});
                const int rough = 6 + static_cast<int>(3 * std::sin(x * 0.7 + y * 0.3) + 2 * std::cos(x * 0.23 - y * 1.1));
                border.setPixel(x, y, edge < rough ? qRgb(25, 25, 25) : qRgb(255, 255, 255));
            }
        EXPECT_TRUE(border.save(dir.filePath(QStringLiteral("Frame_rgb.png"))));
        QImage leak(160, 120, QImage::Format_ARGB32);
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x) {
                const double d = std::hypot(x - 150.0, y - 10.0) / 110.0;
                const int alpha = static_cast<int>(255 * std::max(0.0, 1.0 - d));
                leak.setPixel(x, y, qRgba(255, 120 + static_cast<int>(60 * d), 30, alpha));
            }
        EXPECT_TRUE(leak.save(dir.filePath(QStringLiteral("Leak_rgba.png"))));
    }
    void Attach(LumivaneFilter& filter) const
    {
        SharedParameters<unsigned char>& shared =
            dynamic_cast<LumivaneRenderPipeline<unsigned char>*>(filter.Get8BitRenderPipeline())->GetSharedParameters();
        shared.lightLeakAndDustLayers.SetTextureFolder(dir.path());
        shared.borderLayers.SetTextureFolder(dir.path());
    }
    QTemporaryDir dir;
};

const QString kBorder = QStringLiteral("Frame_rgb.png*^*1*^*0*^*1*^*1*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*1.05");
const QString kLeak = QStringLiteral("Leak_rgba.png*^*2*^*0*^*0.9*^*1*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*1");

FilterParameters TypicalColor()
{
    FilterParameters p = DefaultParameters(Keys::l4cf);
    p.SetParameter(Keys::CGst, 0.0);
    p.SetParameter(Keys::CErg, QStringLiteral("RGBCurve: 4 0 0 0 0 0 0 0.25 0.2 0.75 0.82 1 1"));
    p.SetParameter(Keys::CFsb, 15);
    p.SetParameter(Keys::CFwa, 25);
    p.SetParameter(Keys::LVva, 35);
    p.SetParameter(Keys::BW1s, 30);
    p.SetParameter(Keys::BW1p, 90);
    p.SetParameter(Keys::BW2s, 25);
    p.SetParameter(Keys::BW2p, 15);
    p.SetParameter(Keys::CFsa, 20.0);
    p.SetParameter(Keys::TLLy, kLeak);
    p.SetParameter(Keys::TLop, 80);
    p.SetParameter(Keys::TBLy, kBorder);
    return p;
}

FilterParameters ColorInfrared()
{
    FilterParameters p = DefaultParameters(Keys::l4cf);
    p.SetParameter(Keys::CGst, 0.0);
    p.SetParameter(Keys::IRco, 70);
    p.SetParameter(Keys::IRho, 40);
    p.SetParameter(Keys::IRhg, 30.0);
    p.SetParameter(Keys::CFs1, true);
    p.SetParameter(Keys::CGcs, Keys::CGsu);
    return p;
}

FilterParameters TypicalBlackAndWhite()
{
    FilterParameters p = DefaultParameters(Keys::l4bw);
    p.SetParameter(Keys::CGst, 0.0);
    p.SetParameter(Keys::CFfd, 50);  // the default orange filter, half density
    p.SetParameter(Keys::CErg, QStringLiteral("RGBCurve: 4 0 0 0 0 0 0 0.25 0.2 0.75 0.82 1 1"));
    p.SetParameter(Keys::LVva, 35);
    p.SetParameter(Keys::BW1s, 45);
    p.SetParameter(Keys::BW1c, QStringLiteral("RGB: 150 95 45 "));
    p.SetParameter(Keys::BW1p, 60);
    p.SetParameter(Keys::TBLy, kBorder);
    return p;
}

// The typical looks with their grain: colour grain at 60 and the grey grain of black and white.
FilterParameters GrainyColor()
{
    FilterParameters p = TypicalColor();
    p.SetParameter(Keys::CGst, 60.0);
    return p;
}

FilterParameters GrainyBlackAndWhite()
{
    FilterParameters p = TypicalBlackAndWhite();
    p.SetParameter(Keys::CGst, 45.0);
    return p;
}

constexpr int kGrainSeed = 421;

struct Golden
{
    const char* name;
    Scene scene;
    std::function<FilterParameters()> settings;
};

::testing::AssertionResult WithinOneLevel(const QImage& rendered, const QImage& golden)
{
    if (golden.isNull())
        return ::testing::AssertionFailure() << "no stored image";
    if (golden.size() != rendered.size())
        return ::testing::AssertionFailure() << "stored image has another size";
    const QImage g = golden.convertToFormat(QImage::Format_RGB888);
    int worst = 0;
    for (int y = 0; y < rendered.height(); ++y)
        for (int x = 0; x < rendered.width(); ++x) {
            const QRgb a = rendered.pixel(x, y);
            const QRgb b = g.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
            if (worst > 1)
                return ::testing::AssertionFailure() << "differs by " << worst << " at " << x << "," << y;
        }
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(FilmLookGolden, ReviewedRenders)
{
    const Golden goldens[] = {
        {"color_patches", Patches, TypicalColor},
        {"color_ramp", GreyRamp, TypicalColor},
        {"color_sky", SkyAndFoliage, TypicalColor},
        {"infrared_sky", SkyAndFoliage, ColorInfrared},
        {"bw_patches", Patches, TypicalBlackAndWhite},
        {"bw_ramp", GreyRamp, TypicalBlackAndWhite},
        {"bw_sky", SkyAndFoliage, TypicalBlackAndWhite},
        {"color_grain_sky", SkyAndFoliage, GrainyColor},
        {"bw_grain_ramp", GreyRamp, GrainyBlackAndWhite},
    };
    const Textures textures;
    const char* writeTo = std::getenv("LUMI_WRITE_GOLDENS");
    for (const Golden& golden : goldens) {
        SCOPED_TRACE(golden.name);
        BufferRender<unsigned char> render(Render8(golden.scene), false);
        textures.Attach(*render.filter);
        dynamic_cast<LumivaneRenderPipeline<unsigned char>&>(*render.filter->Get8BitRenderPipeline())
            .SetRandomSeed(kGrainSeed);
        ASSERT_EQ(render.Run(golden.settings(), 1), 0);
        QImage rendered(kWidth, kHeight, QImage::Format_RGB888);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const unsigned char* p = BufferPixel<unsigned char>(*render.output, x, y);
                rendered.setPixel(x, y, qRgb(p[0], p[1], p[2]));
            }
        const QString file = QString::fromLatin1(golden.name) + QStringLiteral(".png");
        if (writeTo)
            rendered.save(QDir(QString::fromLocal8Bit(writeTo)).filePath(file));
        const QImage stored(QStringLiteral(LUMI_TEST_DATA_DIR "/render/") + file);
        EXPECT_TRUE(WithinOneLevel(rendered, stored));
    }
}
