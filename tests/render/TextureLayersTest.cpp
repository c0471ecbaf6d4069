// Texture layers: reading PNG and JPEG textures with their masks (and refusing what must not be
// read), and compositing: blend modes with inversion and opacity, turning, flips, zoom, tiling,
// protection, colour matching, and tiles that join without seams.

#include "FilmLookSupport.h"

#include "render/TextureCompositing.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <array>
#include <cmath>
#include <functional>

using namespace filmlook;

namespace {

using Texture = std::shared_ptr<Image<unsigned char>>;

// An 8-bit texture of the given organisation, every pixel from f(x, y) (samples in order).
Texture MakeTexture(const PixelOrganization& organization, int width, int height,
                    const std::function<std::vector<int>(int, int)>& f)
{
    auto t = std::make_shared<Image<unsigned char>>(organization, IntRect(0, 0, width, height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::vector<int> s = f(x, y);
            for (int c = 0; c < t->SamplesPerPixel(); ++c)
                t->PixelAddress(x, y)[c] = static_cast<unsigned char>(s.at(static_cast<size_t>(c)));
        }
    return t;
}

std::shared_ptr<SingleLayer> LayerWith(const Texture& texture, int blendMode = 0)
{
    auto layer = std::make_shared<SingleLayer>();
    layer->enabled = true;
    layer->blendMode = blendMode;
    layer->SetImage(texture);
    return layer;
}

Image<float> Filled(const PixelOrganization& organization, const IntRect& rect, float value)
{
    Image<float> image(organization, rect);
    image.Fill(value, rect);
    return image;
}

void CompositeLayer(const SingleLayer& layer, const IntRect& frame, Image<float>& image, float opacity = 1.0f,
                    float protection = 0.0f, Vector2<float> centre = Vector2<float>(0.5f, 0.5f))
{
    ProgressRange range(nullptr, 0.0, 1.0);
    TextureCompositing::Composite(layer, frame, image, opacity, protection, centre, IntRect(), 0, 1.0f, range);
}

float Blend(int mode, float a, float v)
{
    switch (mode) {
    case 0: return a;
    case 1: return a * v;
    case 2: return 1 - (1 - a) * (1 - v);
    case 3: return v <= 0.5f ? 2 * a * v : 1 - 2 * (1 - a) * (1 - v);
    case 4: return std::max(a, v);
    case 5: return v * (1 - (1 - a) * (1 - v)) + (1 - v) * v * a;
    case 6: return 1 - a * (1 - v);
    case 7: return (1 - a) * v;
    case 8: return 1 - a;
    default: return v;
    }
}

// Writes a QImage into the folder; returns the path.
QString Save(const QTemporaryDir& dir, const QString& name, const QImage& image, const char* format, int quality = 100)
{
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path, format, quality)) << path.toStdString();
    return path;
}

QImage Uniform(QImage::Format format, int width, int height, QRgb colour)
{
    QImage image(width, height, format);
    image.fill(colour);
    return image;
}

}  // namespace

// ---- reading ----------------------------------------------------------------------------------

class TextureReading : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        layers.SetTextureFolder(dir.path());
        layers.AddNewLayer();
    }

    SingleLayer& Layer() { return *layers.GetLayer(0); }
    void Use(const QString& name)
    {
        Layer().SetFilename(name);
        Layer().enabled = true;
    }
    void ExpectDisabledStandIn()
    {
        const Texture& image = Layer().GetImage();
        ASSERT_TRUE(image);
        EXPECT_FALSE(Layer().enabled);
        EXPECT_FALSE(Layer().IsImageCurrent());
        EXPECT_EQ(image->Rect(), IntRect(0, 0, 100, 100));
        EXPECT_EQ(image->Organization(), PixelOrganization::RGBA());
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(image->PixelAddress(57, 13)[c], 0);
    }

    QTemporaryDir dir;
    MultipleLayers layers;
};

TEST_F(TextureReading, PngWithAlpha)
{
    // The extension test ignores case.
    Save(dir, QStringLiteral("leak_rgba.PNG"), Uniform(QImage::Format_ARGB32, 6, 4, qRgba(200, 100, 50, 77)), "PNG");
    Use(QStringLiteral("leak_rgba.PNG"));
    TextureCompositing::ReadImages(layers);
    ASSERT_TRUE(Layer().IsImageCurrent());
    EXPECT_TRUE(Layer().enabled);
    const Texture& image = Layer().GetImage();
    EXPECT_EQ(image->Rect(), IntRect(0, 0, 6, 4));
    EXPECT_EQ(image->Organization(), PixelOrganization::RGBA());
    const unsigned char* p = image->PixelAddress(5, 3);
    EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), (std::array<int, 4>{200, 100, 50, 77}));
}

TEST_F(TextureReading, AnUnchangedFileIsDecodedOnceAndARewrittenOneAgain)
{
    Save(dir, QStringLiteral("leak_rgba.png"), Uniform(QImage::Format_ARGB32, 6, 4, qRgba(200, 100, 50, 77)), "PNG");
    Use(QStringLiteral("leak_rgba.png"));
    TextureCompositing::ReadImages(layers);
    const Texture first = Layer().GetImage();
    ASSERT_TRUE(first);

    // Another read of the same file (another filter object's layer) shares the decoded image.
    Layer().MarkImageStale();
    TextureCompositing::ReadImages(layers);
    ASSERT_TRUE(Layer().IsImageCurrent());
    EXPECT_EQ(Layer().GetImage().get(), first.get());

    // Rewritten with other contents (and so another size on disk): read again.
    Save(dir, QStringLiteral("leak_rgba.png"), Uniform(QImage::Format_ARGB32, 7, 5, qRgba(10, 20, 30, 255)), "PNG");
    Layer().MarkImageStale();
    TextureCompositing::ReadImages(layers);
    ASSERT_TRUE(Layer().IsImageCurrent());
    const Texture& second = Layer().GetImage();
    EXPECT_EQ(second->Rect(), IntRect(0, 0, 7, 5));
    const unsigned char* p = second->PixelAddress(6, 4);
    EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), (std::array<int, 4>{10, 20, 30, 255}));
    // The image read first is untouched.
    EXPECT_EQ(first->Rect(), IntRect(0, 0, 6, 4));
}

TEST_F(TextureReading, SixteenBitPngIsConverted)
{
    // The toolkit loads 16-bit PNGs in 64-bit formats: they are converted, not refused.
    QImage deep(5, 3, QImage::Format_RGBA64);
    deep.fill(QColor::fromRgba64(qRgba64(65535, 32896, 0, 65535)));
    ASSERT_TRUE(deep.save(dir.filePath(QStringLiteral("deep.png"))));
    Use(QStringLiteral("deep.png"));
    TextureCompositing::ReadImages(layers);
    ASSERT_TRUE(Layer().IsImageCurrent());
    const Texture& image = Layer().GetImage();
    EXPECT_EQ(image->Rect(), IntRect(0, 0, 5, 3));
    EXPECT_EQ(image->PixelAddress(2, 1)[0], 255);
    EXPECT_NEAR(image->PixelAddress(2, 1)[1], 128, 1);
}

TEST_F(TextureReading, CatalogueSortedByKind)
{
    // A catalogue with one sub-folder per kind finds the plain name in its kind's folder.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("DustScratch")));
    Save(dir, QStringLiteral("DustScratch/scratch_rgba.png"), Uniform(QImage::Format_ARGB32, 2, 2, qRgba(1, 2, 3, 4)),
         "PNG");
    Use(QStringLiteral("scratch_rgba.png"));
    TextureCompositing::ReadImages(layers);
    EXPECT_TRUE(Layer().IsImageCurrent());
    EXPECT_EQ(Layer().GetImage()->PixelAddress(1, 1)[3], 4);
}

TEST_F(TextureReading, JpegTakesItsAlphaMask)
{
    // (A colour image whose pixels are all grey is read as a grey image.)
    Save(dir, QStringLiteral("dust_rgb.jpg"), Uniform(QImage::Format_RGB32, 16, 16, qRgb(255, 0, 0)), "JPEG");
    // A grey JPEG mask (read as Grayscale8) of another size: the texture is their overlap.
    Save(dir, QStringLiteral("dust_alpha.jpg"), Uniform(QImage::Format_Grayscale8, 8, 24, qRgb(128, 128, 128)),
         "JPEG");
    Use(QStringLiteral("dust_rgb.jpg"));
    TextureCompositing::ReadImages(layers);
    ASSERT_TRUE(Layer().IsImageCurrent());
    const Texture& image = Layer().GetImage();
    EXPECT_EQ(image->Rect(), IntRect(0, 0, 8, 16));
    EXPECT_EQ(image->Organization(), PixelOrganization::RGBA());
    EXPECT_NEAR(image->PixelAddress(3, 9)[3], 128, 1);
    EXPECT_NEAR(image->PixelAddress(3, 9)[0], 255, 1);
}

TEST_F(TextureReading, JpegWithoutMaskIsOpaqueRgb)
{
    Save(dir, QStringLiteral("Frame_rgb.jpg"), Uniform(QImage::Format_RGB32, 10, 20, qRgb(0, 0, 255)), "JPEG");
    Use(QStringLiteral("Frame_rgb.jpg"));
    TextureCompositing::ReadImages(layers);
    ASSERT_TRUE(Layer().IsImageCurrent());
    EXPECT_EQ(Layer().GetImage()->Organization(), PixelOrganization::RGB());
}

TEST_F(TextureReading, FailuresDisableTheLayer)
{
    Save(dir, QStringLiteral("good_rgb.jpg"), Uniform(QImage::Format_RGB32, 4, 4, qRgb(9, 9, 9)), "JPEG");
    Save(dir, QStringLiteral("good.png"), Uniform(QImage::Format_RGB32, 4, 4, qRgb(9, 9, 9)), "PNG");
    // A colour image whose mask exists but is not an image.
    Save(dir, QStringLiteral("broken_rgb.jpg"), Uniform(QImage::Format_RGB32, 4, 4, qRgb(9, 9, 9)), "JPEG");
    QFile mask(dir.filePath(QStringLiteral("broken_alpha.jpg")));
    ASSERT_TRUE(mask.open(QIODevice::WriteOnly));
    mask.write("not a jpeg");
    mask.close();
    QFile::copy(dir.filePath(QStringLiteral("good.png")), dir.filePath(QStringLiteral("good.bmp")));

    const QString cases[] = {
        QStringLiteral("missing.png"),
        QStringLiteral("broken_rgb.jpg"),
        QStringLiteral("good.bmp"),                         // neither .png nor .jpg
        dir.filePath(QStringLiteral("good.png")),           // absolute paths are refused
        QStringLiteral("../") + QFileInfo(dir.path()).fileName() + QStringLiteral("/good.png"),
        QStringLiteral("sub\\good.png"),
        QStringLiteral(".."),
        QString(),
    };
    for (const QString& name : cases) {
        SCOPED_TRACE(name.toStdString());
        Use(name);
        TextureCompositing::ReadImages(layers);
        ExpectDisabledStandIn();
    }

    // The next setup enables the layer again from its text and tries once more.
    Use(QStringLiteral("good_rgb.jpg"));
    TextureCompositing::ReadImages(layers);
    EXPECT_TRUE(Layer().IsImageCurrent());
    EXPECT_TRUE(Layer().enabled);

    // Without a texture folder nothing is looked up (not even at the root).
    MultipleLayers noFolder;
    noFolder.SetTextureFolder(QString());
    noFolder.AddNewLayer();
    noFolder.GetLayer(0)->SetFilename(QStringLiteral("good.png"));
    noFolder.GetLayer(0)->enabled = true;
    TextureCompositing::ReadImages(noFolder);
    EXPECT_FALSE(noFolder.GetLayer(0)->enabled);
}

TEST_F(TextureReading, ReadsOnceAndOnlyEnabledLayers)
{
    const QString path = Save(dir, QStringLiteral("a.png"), Uniform(QImage::Format_RGB32, 3, 3, qRgb(1, 2, 3)), "PNG");
    Use(QStringLiteral("a.png"));
    Layer().enabled = false;
    TextureCompositing::ReadImages(layers);
    EXPECT_FALSE(Layer().IsImageCurrent());
    EXPECT_FALSE(Layer().GetImage());

    Layer().enabled = true;
    TextureCompositing::ReadImages(layers);
    const Texture first = Layer().GetImage();
    ASSERT_TRUE(first);
    // A loaded image is kept (the file is not read again) until the name changes.
    ASSERT_TRUE(QFile::remove(path));
    TextureCompositing::ReadImages(layers);
    EXPECT_EQ(Layer().GetImage(), first);
    Use(QStringLiteral("b.png"));
    TextureCompositing::ReadImages(layers);
    EXPECT_FALSE(Layer().enabled);
}

// ---- compositing ------------------------------------------------------------------------------

TEST(TextureCompositing, BlendModesWithInversionAndOpacity)
{
    const IntRect one(0, 0, 1, 1);
    const float textureValues[] = {0.0f, 0.2f, 1.0f};
    const float imageValues[] = {0.3f, 0.75f};
    for (int mode = 0; mode <= 9; ++mode)
        for (bool invert : {false, true})
            for (float opacity : {1.0f, 0.5f, 0.0f})
                for (int alpha : {-1, 255, 51})  // -1: a texture without opacity
                    for (float a : textureValues)
                        for (float v : imageValues) {
                            const int level = static_cast<int>(a * 255.0f);
                            const Texture texture =
                                alpha < 0 ? MakeTexture(PixelOrganization::RGB(), 1, 1,
                                                        [&](int, int) { return std::vector<int>{level, level, level}; })
                                          : MakeTexture(PixelOrganization::RGBA(), 1, 1, [&](int, int) {
                                                return std::vector<int>{level, level, level, alpha};
                                            });
                            auto layer = LayerWith(texture, mode);
                            layer->invertBrightness = invert;
                            layer->opacity = 0.8f;
                            Image<float> image = Filled(PixelOrganization::RGBA(), one, v);
                            image.PixelAddress(0, 0)[3] = 0.6f;
                            CompositeLayer(*layer, one, image, opacity);

                            const int effective = TextureCompositing::EffectiveBlendMode(mode, invert);
                            const float tex = static_cast<float>(level) / 255.0f;
                            const float w = opacity * 0.8f * (alpha < 0 ? 1.0f : alpha / 255.0f);
                            const float expected = effective > 8 ? v : v + w * (Blend(effective, tex, v) - v);
                            SCOPED_TRACE(::testing::Message() << "mode " << mode << " invert " << invert << " opacity "
                                                              << opacity << " alpha " << alpha << " a " << a << " v " << v);
                            for (int c = 0; c < 3; ++c)
                                ASSERT_NEAR(image.PixelAddress(0, 0)[c], expected, 2e-6f);
                            ASSERT_EQ(image.PixelAddress(0, 0)[3], 0.6f);
                        }
}

TEST(TextureCompositing, InvertedBlendModes)
{
    const int expected[] = {8, 6, 7, 3, 7, 5, 1, 2, 0, 8, 8};
    for (int mode = 0; mode <= 10; ++mode) {
        EXPECT_EQ(TextureCompositing::EffectiveBlendMode(mode, true), expected[mode]) << mode;
        EXPECT_EQ(TextureCompositing::EffectiveBlendMode(mode, false), mode);
    }
    // Multiply inverted acts as mode 6: white leaves the image, black turns it white.
    const IntRect row(0, 0, 2, 1);
    const Texture texture = MakeTexture(PixelOrganization::GrayFloat(), 2, 1,
                                        [](int x, int) { return std::vector<int>{x == 0 ? 255 : 0}; });
    auto layer = LayerWith(texture, 1);
    layer->invertBrightness = true;
    Image<float> image = Filled(PixelOrganization::RGB(), row, 0.4f);
    CompositeLayer(*layer, row, image);
    EXPECT_FLOAT_EQ(image.PixelAddress(0, 0)[0], 0.4f);
    EXPECT_FLOAT_EQ(image.PixelAddress(1, 0)[0], 1.0f);
}

TEST(TextureCompositing, TilesJoinWithoutSeams)
{
    // A textured pattern with opacity, zoomed, mirrored and protected, over a 64 × 48 frame: the
    // frame composited whole and as two tiles (either way) gives the same floats.
    const Texture texture = MakeTexture(PixelOrganization::RGBA(), 37, 23, [](int x, int y) {
        return std::vector<int>{(x * 7 + y * 3) % 256, (x * y * 5) % 256, (255 - x * 6) & 255, 128 + (x + y) % 128};
    });
    const IntRect frame(0, 0, 64, 48);
    for (int variant = 0; variant < 4; ++variant) {
        auto layer = LayerWith(texture, variant == 3 ? 5 : 2);
        layer->zoom = variant == 0 ? 1.0f : 1.3f;
        layer->flipHorizontally = variant >= 1;
        layer->flipVertically = variant == 2;
        layer->tiled = variant == 3;
        auto pattern = [](Image<float>& image) {
            const IntRect& r = image.Rect();
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x)
                    for (int c = 0; c < 3; ++c)
                        image.PixelAddress(x, y)[c] = static_cast<float>((x * 3 + y * 5 + c * 40) % 97) / 96.0f;
        };
        Image<float> whole(PixelOrganization::RGB(), frame);
        pattern(whole);
        CompositeLayer(*layer, frame, whole, 0.9f, 0.4f, Vector2<float>(0.3f, 0.6f));
        for (const IntRect& split : {IntRect(0, 0, 29, 48), IntRect(0, 0, 64, 17)}) {
            const IntRect other = split.right < 64 ? IntRect(29, 0, 64, 48) : IntRect(0, 17, 64, 48);
            for (const IntRect& part : {split, other}) {
                Image<float> tile(PixelOrganization::RGB(), part);
                pattern(tile);
                CompositeLayer(*layer, frame, tile, 0.9f, 0.4f, Vector2<float>(0.3f, 0.6f));
                for (int y = part.top; y < part.bottom; ++y)
                    for (int x = part.left; x < part.right; ++x)
                        for (int c = 0; c < 3; ++c)
                            ASSERT_EQ(tile.PixelAddress(x, y)[c], whole.PixelAddress(x, y)[c])
                                << "variant " << variant << " at " << x << "," << y;
            }
        }
    }
}

namespace {

// A texture whose upper-left quarter is white and the rest black, composited in normal mode over
// a black frame: returns the frame's corner levels (top-left, top-right, bottom-left, bottom-right).
std::array<float, 4> Corners(const IntRect& frame, int textureWidth, int textureHeight, int orientationMode,
                             bool flipH = false, bool flipV = false)
{
    const Texture texture = MakeTexture(PixelOrganization::GrayFloat(), textureWidth, textureHeight, [&](int x, int y) {
        return std::vector<int>{x < textureWidth / 2 && y < textureHeight / 2 ? 255 : 0};
    });
    auto layer = LayerWith(texture, 0);
    layer->orientationMode = orientationMode;
    layer->flipHorizontally = flipH;
    layer->flipVertically = flipV;
    Image<float> image = Filled(PixelOrganization::GrayFloat(), frame, 0.0f);
    CompositeLayer(*layer, frame, image);
    return {*image.PixelAddress(frame.left, frame.top), *image.PixelAddress(frame.right - 1, frame.top),
            *image.PixelAddress(frame.left, frame.bottom - 1), *image.PixelAddress(frame.right - 1, frame.bottom - 1)};
}

}  // namespace

TEST(TextureCompositing, PortraitTextureTurnsOnLandscapeFrameOnlyInMode0)
{
    const IntRect landscape(0, 0, 60, 40);
    // Mode 0: turned a quarter clockwise, the texture's upper-left lands at the frame's upper right.
    EXPECT_TRUE(TextureCompositing::TextureIsTurned(landscape, 20, 30, 0));
    EXPECT_EQ(Corners(landscape, 20, 30, 0), (std::array<float, 4>{0, 1, 0, 0}));
    // Mode 1: stretched, not turned.
    EXPECT_FALSE(TextureCompositing::TextureIsTurned(landscape, 20, 30, 1));
    EXPECT_EQ(Corners(landscape, 20, 30, 1), (std::array<float, 4>{1, 0, 0, 0}));
    // A square frame or texture never turns; a landscape texture on a portrait frame does.
    EXPECT_FALSE(TextureCompositing::TextureIsTurned(IntRect(0, 0, 40, 40), 20, 30, 0));
    EXPECT_FALSE(TextureCompositing::TextureIsTurned(landscape, 30, 30, 0));
    EXPECT_TRUE(TextureCompositing::TextureIsTurned(IntRect(0, 0, 40, 60), 30, 20, 2));
    // Flips mirror along the frame's axes, turned or not.
    EXPECT_EQ(Corners(landscape, 20, 30, 1, true, false), (std::array<float, 4>{0, 1, 0, 0}));
    EXPECT_EQ(Corners(landscape, 20, 30, 1, false, true), (std::array<float, 4>{0, 0, 1, 0}));
    EXPECT_EQ(Corners(landscape, 20, 30, 0, true, false), (std::array<float, 4>{1, 0, 0, 0}));
    EXPECT_EQ(Corners(landscape, 20, 30, 0, false, true), (std::array<float, 4>{0, 0, 0, 1}));
    // A frame away from the origin places the texture the same way.
    EXPECT_EQ(Corners(IntRect(100, 50, 160, 90), 20, 30, 0), (std::array<float, 4>{0, 1, 0, 0}));
}

TEST(TextureCompositing, ZoomAboutTheCentre)
{
    // A horizontal ramp texture (level = 2·x over 120 columns) on a 120-wide frame.
    const Texture texture =
        MakeTexture(PixelOrganization::GrayFloat(), 120, 10, [](int x, int) { return std::vector<int>{2 * x}; });
    const IntRect frame(0, 0, 120, 10);
    auto level = [&](float zoom, int x) {
        auto layer = LayerWith(texture, 0);
        layer->zoom = zoom;
        Image<float> image = Filled(PixelOrganization::GrayFloat(), frame, 0.0f);
        CompositeLayer(*layer, frame, image);
        return *image.PixelAddress(x, 5) * 255.0f / 2.0f;  // the texture column shown
    };
    // Zoom 1 maps the corners onto the corners; 1.5 shows the middle two thirds.
    EXPECT_NEAR(level(1.0f, 0), 0.0f, 0.01f);
    EXPECT_NEAR(level(1.0f, 119), 119.0f, 0.01f);
    EXPECT_NEAR(level(1.5f, 0), 20.0f, 0.6f);
    EXPECT_NEAR(level(1.5f, 119), 99.0f, 0.6f);
    EXPECT_NEAR(level(1.5f, 60), 60.0f, 0.6f);
    // An unusable zoom counts as 1.
    EXPECT_NEAR(level(0.0f, 119), 119.0f, 0.01f);
    EXPECT_NEAR(level(NAN, 0), 0.0f, 0.01f);
    // Below 1 the part of the frame outside the texture is left alone.
    EXPECT_EQ(level(0.5f, 0), 0.0f);
    EXPECT_NEAR(level(0.5f, 60), 60.0f, 0.6f);
}

TEST(TextureCompositing, TiledTextureRepeatsFromTheOrigin)
{
    const Texture texture = MakeTexture(PixelOrganization::RGB(), 4, 3, [](int x, int y) {
        return std::vector<int>{x * 60, y * 100, 7};
    });
    auto layer = LayerWith(texture, 0);
    layer->tiled = true;
    layer->zoom = 2.0f;               // not applied to tiles
    layer->flipHorizontally = true;   // neither are flips
    const IntRect frame(0, 0, 30, 20);
    Image<float> image = Filled(PixelOrganization::RGB(), IntRect(5, 3, 30, 20), 0.5f);
    CompositeLayer(*layer, frame, image);
    for (int y = 3; y < 20; ++y)
        for (int x = 5; x < 30; ++x) {
            ASSERT_FLOAT_EQ(image.PixelAddress(x, y)[0], static_cast<float>((x % 4) * 60) / 255.0f);
            ASSERT_FLOAT_EQ(image.PixelAddress(x, y)[1], static_cast<float>((y % 3) * 100) / 255.0f);
        }
}

TEST(TextureCompositing, ProtectionFadesTheCentre)
{
    // A white opaque texture in normal mode over black: the result is the texture's opacity.
    const IntRect frame(0, 0, 101, 101);
    const Texture texture =
        MakeTexture(PixelOrganization::GrayFloat(), 101, 101, [](int, int) { return std::vector<int>{255}; });
    auto at = [&](float protection, int x, int y, Vector2<float> centre = Vector2<float>(0.5f, 0.5f)) {
        auto layer = LayerWith(texture, 0);
        Image<float> image = Filled(PixelOrganization::GrayFloat(), frame, 0.0f);
        CompositeLayer(*layer, frame, image, 1.0f, protection, centre);
        return static_cast<int>(std::lround(*image.PixelAddress(x, y) * 255.0f));
    };
    EXPECT_EQ(at(0.0f, 50, 50), 255);
    EXPECT_EQ(at(0.25f, 50, 50), 127);  // half the opacity, truncated
    EXPECT_EQ(at(0.25f, 0, 0), 255);    // the corners keep it
    EXPECT_EQ(at(0.5f, 50, 50), 0);
    EXPECT_EQ(at(1.0f, 50, 50), 0);
    // With p = 1 the fade reaches far out: the middle of the left edge keeps almost nothing.
    EXPECT_LE(at(1.0f, 0, 51), 3);
    EXPECT_GT(at(0.25f, 0, 51), 240);
    EXPECT_EQ(at(-0.5f, 50, 50), 255);  // a negative protection protects nothing
    // The protected centre follows 'TLcp'.
    EXPECT_EQ(at(0.25f, 20, 80, Vector2<float>(0.2f, 0.8f)), 127);
    EXPECT_GT(at(0.25f, 50, 50, Vector2<float>(0.2f, 0.8f)), 127);
}

TEST(TextureCompositing, ColourSpacesAreMatched)
{
    const IntRect one(0, 0, 1, 1);
    // A grey texture on a colour image affects R, G and B alike.
    const Texture grey = MakeTexture(PixelOrganization(PixelOrganization::kColorSpaceGray, 1, true), 1, 1,
                                     [](int, int) { return std::vector<int>{102, 255}; });
    Image<float> color = FloatImage(PixelOrganization::RGB(), one, {0.2f, 0.5f, 0.9f});
    CompositeLayer(*LayerWith(grey, 1), one, color);
    EXPECT_FLOAT_EQ(color.PixelAddress(0, 0)[0], 0.2f * 0.4f);
    EXPECT_FLOAT_EQ(color.PixelAddress(0, 0)[1], 0.5f * 0.4f);
    EXPECT_FLOAT_EQ(color.PixelAddress(0, 0)[2], 0.9f * 0.4f);
    // An RGB light leak on a grey image blends as its Rec. 709 luma.
    const Texture rgb =
        MakeTexture(PixelOrganization::RGB(), 1, 1, [](int, int) { return std::vector<int>{255, 128, 0}; });
    Image<float> gray = Filled(PixelOrganization::GrayFloat(), one, 0.3f);
    CompositeLayer(*LayerWith(rgb, 0), one, gray);
    const int luma = static_cast<int>(std::floor(0.0722 * 0 + (0.2126 * 255 + 0.7152 * 128) + 0.5));
    EXPECT_FLOAT_EQ(*gray.PixelAddress(0, 0), static_cast<float>(luma) / 255.0f);
}

TEST(TextureCompositing, SetsSkipDisabledLayersInOrder)
{
    const IntRect one(0, 0, 1, 1);
    MultipleLayers layers;
    layers.AddNewLayer();
    layers.AddNewLayer();
    layers.AddNewLayer();
    auto set = [&](int i, int level, int mode, bool enabled) {
        *layers.GetLayer(i) = *LayerWith(
            MakeTexture(PixelOrganization::GrayFloat(), 1, 1, [=](int, int) { return std::vector<int>{level}; }), mode);
        layers.GetLayer(i)->enabled = enabled;
    };
    set(0, 255, 0, true);   // normal white
    set(1, 0, 0, false);    // disabled black
    set(2, 51, 1, true);    // multiply by 0.2, on top
    Image<float> image = Filled(PixelOrganization::GrayFloat(), one, 0.5f);
    ProgressRange range(nullptr, 0, 1);
    TextureCompositing::Composite(layers, one, range, image, 1.0f, 0.0f, Vector2<float>(0.5f, 0.5f), IntRect(), 0,
                                  1.0f);
    EXPECT_FLOAT_EQ(*image.PixelAddress(0, 0), 51.0f / 255.0f);

    // An empty set, or a layer without image, changes nothing.
    MultipleLayers empty;
    Image<float> untouched = Filled(PixelOrganization::GrayFloat(), one, 0.5f);
    TextureCompositing::Composite(empty, one, range, untouched, 1.0f, 0.0f, Vector2<float>(0.5f, 0.5f), IntRect(), 0,
                                  1.0f);
    SingleLayer noImage;
    noImage.enabled = true;
    CompositeLayer(noImage, one, untouched);
    EXPECT_EQ(*untouched.PixelAddress(0, 0), 0.5f);
}
