// The preview shows the final render's pixels: the full-resolution tile over a photograph, at
// zoom 1 and 2, against TWProcess::ProcessImage of the same image with the same filter, image id
// and seed; settings beyond their controls' ranges show as the render of the range's ends.

#include "PreviewFakes.h"

#include "filter/GeneralFilter.h"
#include "filter/params/ParameterKeys.h"
#include "filter/params/RenderRanges.h"
#include "imaging/Masking.h"
#include "preview/PreviewTile.h"
#include "render/LumivaneRenderPipeline.h"
#include "render/TWProcess.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using namespace previewfake;

namespace {

std::shared_ptr<Image<unsigned char>> LoadPhoto(int width)
{
    QImage photo(QStringLiteral(LUMI_SOURCE_DATA_DIR "/samples/forest-path.jpg"));
    if (photo.isNull())
        return nullptr;
    photo = photo.scaledToWidth(width, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB888);
    auto image = std::make_shared<Image<unsigned char>>(PixelOrganization::RGB(), IntRect(0, 0, photo.width(), photo.height()));
    for (int y = 0; y < photo.height(); ++y)
        std::memcpy(image->PixelAddress(0, y), photo.constScanLine(y), size_t(photo.width()) * 3);
    return image;
}

struct ParityFixture : ::testing::Test
{
    void SetUp() override
    {
        photo = LoadPhoto(1280);
        ASSERT_TRUE(photo);
        adapter = std::make_unique<FakeAdapter>(photo);
        RegisterLumivaneRenderPipelines();
        filter = std::make_unique<GeneralFilter>(adapter.get(), 0);
        ASSERT_EQ(filter->UseThisSetting(true, QStringLiteral("Color Film"), QStringLiteral("Everyday Color")), 0);
    }

    // The whole photograph through the processing driver, 8 or 16 bits per sample, with the given
    // parameters (the filter's current ones by default).
    template <typename T>
    std::shared_ptr<TWImageBuffer> FinalRender(std::optional<FilterParameters> parameters = std::nullopt)
    {
        const IntRect area = photo->Rect();
        auto input = std::make_shared<TWImageBuffer>(area, int(sizeof(T)), 3);
        for (int y = 0; y < area.bottom; ++y)
            for (int x = 0; x < area.right; ++x)
                for (int c = 0; c < 3; ++c) {
                    const unsigned v = photo->PixelAddress(x, y)[c];
                    reinterpret_cast<T*>(input->PixelAddress(x, y))[c] =
                        static_cast<T>(sizeof(T) == 1 ? v : (v * 32768u + 127u) / 255u);
                }
        auto output = std::make_shared<TWImageBuffer>(area, int(sizeof(T)), 3);
        TWProcess::ProcessConfiguration config({.filter = filter->GetFilter(),
                                                .parameters = parameters ? *parameters : filter->CurrentParameters(),
                                                .standAlone = true,
                                                .organization = PixelOrganization::RGB(),
                                                .layerArea = area,
                                                .selectionArea = area,
                                                .documentArea = area,
                                                .randomSeed = adapter->GetRandomSeed(adapter->currentFile),
                                                .inputBuffer = input,
                                                .outputBuffer = output});
        config.SetImageIndex(adapter->currentFile);
        EXPECT_EQ(TWProcess::ProcessImage(config), TWResult_Success);
        return output;
    }

    std::shared_ptr<Image<unsigned char>> RenderTile(PreviewTile& tile, const QRectF& scene, const QRectF& pixels, double zoom)
    {
        tile.SetGeometryParameters(scene, pixels, PreviewTile::CalculatePreviewSize(zoom), zoom);
        tile.LoadImageIfNeeded();
        EXPECT_TRUE(tile.StartProcessing());
        EXPECT_TRUE(ProcessEventsUntil([&] { return !tile.isRunning(); }));
        EXPECT_FALSE(tile.ProcessedStale());
        return tile.ProcessedImage();
    }

    std::shared_ptr<Image<unsigned char>> photo;
    std::unique_ptr<FakeAdapter> adapter;
    std::unique_ptr<GeneralFilter> filter;
};

// The last row stores values beyond the ranges of their controls (as hand-edited or older
// presets do): the preview equals the final render of the same settings held to the ranges' ends,
// and the stored values stay as they were.
TEST_F(ParityFixture, FullTileEqualsTheFinalRenderAtZoomOneAndTwo)
{
    const FilterParameters look = filter->CurrentParameters();
    FilterParameters beyond = look;
    beyond.SetParameter(Keys::LVva, 100000);  // a black vignette at full strength
    beyond.SetParameter(Keys::LVvs, -250);
    beyond.SetParameter(Keys::LVvf, -40);
    beyond.SetParameter(Keys::CFsb, 900);
    beyond.SetParameter(Keys::CFwa, -1000);
    beyond.SetParameter(Keys::CGsr, 80.0);    // a double key
    const FilterParameters clamped = RenderRanges::Clamped(beyond);
    ASSERT_EQ(clamped.GetParameter<int>(Keys::LVva), 100);
    ASSERT_EQ(clamped.GetParameter<int>(Keys::CFwa), -100);

    struct Case
    {
        const char* name;
        double zoom;
        QRectF scene, pixels;
        const FilterParameters& stored;
    } cases[] = {
        {"zoom 1", 1.0, QRectF(200, 100, 500, 300), QRectF(200, 100, 500, 300), look},
        {"zoom 2", 2.0, QRectF(300, 200, 250, 150), QRectF(600, 400, 500, 300), look},
        {"beyond the ranges, zoom 1", 1.0, QRectF(100, 50, 1000, 600), QRectF(100, 50, 1000, 600), beyond},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        filter->CurrentParameters() = c.stored;
        // The expected picture: the final render of values within the ranges.
        const std::shared_ptr<TWImageBuffer> final8 = FinalRender<unsigned char>(RenderRanges::Clamped(c.stored));
        const Image<unsigned char> expected(PixelOrganization::RGB(), *final8);

        PreviewTile tile(1.0, TWImageUtils::NearestNeighborShift);
        const std::shared_ptr<Image<unsigned char>> processed = RenderTile(tile, c.scene, c.pixels, c.zoom);
        ASSERT_TRUE(processed);
        const IntRect r = processed->Rect();
        EXPECT_EQ(r, IntRect(int(c.scene.x()) - 1, int(c.scene.y()) - 1, int(c.scene.right()) + 1,
                             int(c.scene.bottom()) + 1));
        EXPECT_TRUE(filter->CurrentParameters() == c.stored) << "the preview changes no stored value";
        long mismatches = 0;
        long changedByTheLook = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    mismatches += processed->PixelAddress(x, y)[ch] != expected.PixelAddress(x, y)[ch];
                    changedByTheLook += processed->PixelAddress(x, y)[ch] != photo->PixelAddress(x, y)[ch];
                }
        EXPECT_EQ(mismatches, 0);
        EXPECT_GT(changedByTheLook, long(r.Width()) * r.Height()) << "the look is applied";

        if (c.zoom == 1.0) {
            // The processed pixmap (sRGB shown on sRGB) is within one level of the final render.
            const QImage shown = tile.GetProcessedPixmap(QPoint())->toImage().convertToFormat(QImage::Format_RGB32);
            const int width = int(c.scene.width()), height = int(c.scene.height());
            ASSERT_EQ(shown.size(), QSize(width, height));
            int largest = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const QRgb p = shown.pixel(x, y);
                    const unsigned char* e = expected.PixelAddress(x + int(c.scene.x()), y + int(c.scene.y()));
                    largest = std::max({largest, std::abs(qRed(p) - e[0]), std::abs(qGreen(p) - e[1]),
                                        std::abs(qBlue(p) - e[2])});
                }
            EXPECT_LE(largest, 1);
        }
    }
}

// A 16-bit image goes through the 8-bit pipeline in the preview: the difference to its 16-bit
// final render is reported, not pinned.
TEST_F(ParityFixture, SixteenBitDifferenceIsReported)
{
    const std::shared_ptr<TWImageBuffer> final16 = FinalRender<unsigned short>();
    Image<unsigned char> final8(PixelOrganization::RGB(), final16->Rect());
    TWImageUtils::CopyRegionToByte(Image<unsigned short>(PixelOrganization::RGB(), *final16), final8);

    PreviewTile tile(1.0, TWImageUtils::NearestNeighborShift);
    const auto processed = RenderTile(tile, QRectF(200, 100, 500, 300), QRectF(200, 100, 500, 300), 1.0);
    ASSERT_TRUE(processed);
    int largest = 0;
    const IntRect r = processed->Rect();
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            for (int ch = 0; ch < 3; ++ch)
                largest = std::max(largest, std::abs(processed->PixelAddress(x, y)[ch] - final8.PixelAddress(x, y)[ch]));
    RecordProperty("largest_16bit_difference", largest);
    std::printf("largest difference of the 8-bit preview to the 16-bit final render: %d levels\n", largest);
}

} // namespace
