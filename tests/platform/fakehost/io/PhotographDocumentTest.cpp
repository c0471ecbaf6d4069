// A photograph as the simulator's document.

#include "platform/fakehost/io/PhotographDocument.h"

#include "imageio/ImageIO.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace lumi::fakehost;

namespace {

// LUMI_SOURCE_DATA_DIR is a string literal, so the path joins with it at compile time.
const QString kPhoto = QStringLiteral(LUMI_SOURCE_DATA_DIR "/samples/forest-path.jpg");

} // namespace

TEST(PhotographDocument, ThePictureFillsTheDocumentAtItsDepthAndMode)
{
    ImageIO reader;
    reader.ReadImage(kPhoto);
    const TWImageBuffer& picture = *reader.InputImage();
    // The pixel a third across and halfway down is the probe for each comparison below.
    const int x = picture.Rect().Width() / 3, y = picture.Rect().Height() / 2;
    const unsigned char* rgb = picture.PixelAddress(x, y);

    DocumentSpec spec;
    spec.depth = 16;
    spec.filterCase = 4;
    auto layer = OpenPhotograph(kPhoto, spec);
    EXPECT_EQ(layer->Spec().width, picture.Rect().Width());
    EXPECT_EQ(layer->Record()->imageSize.v, picture.Rect().Height());
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(layer->Sample(x, y, c), (rgb[c] * 32768 + 128) / 255) << c;
    EXPECT_EQ(layer->Sample(x, y, 3), 32768) << "opaque";
    // The 8-bit picture of the 16-bit layer is the file's picture again.
    const TWImageBuffer back = layer->RgbPicture();
    // Converting the 16-bit layer back to 8 bits must recover the file's green exactly.
    EXPECT_EQ(back.PixelAddress(x, y)[1], rgb[1]);
    layer.reset();

    spec = DocumentSpec{};
    spec.mode = ColorMode::Gray;
    auto grey = OpenPhotograph(kPhoto, spec);
    // Grey uses the 0.299, 0.587 and 0.114 weights, with 1 allowed for rounding.
    EXPECT_NEAR(grey->Sample(x, y, 0), 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2], 1.0);
    // In grey mode too the filter rectangle covers the whole picture.
    EXPECT_EQ(grey->Spec().filterRect, IntRect(0, 0, picture.Rect().Width(), picture.Rect().Height()));
}

TEST(PhotographDocument, AFileThatCannotBeReadThrows)
{
    // A missing file ends in ImageIOException rather than an empty document.
    EXPECT_THROW(OpenPhotograph(QStringLiteral(LUMI_SOURCE_DATA_DIR "/samples/missing.jpg"), DocumentSpec{}), ImageIOException);
}
