// Presets of the previous version name border textures under their old file names; the upgrade
// renames them, and the factory catalogue must hold every renamed border, or the border is
// dropped at render time without a word.
#include "FilmLookSupport.h"

#include "filter/TextureLayers.h"

using namespace filmlook;

namespace {

QString OldPresetWithBorder(const QString& file, int blend)
{
    // One old layer: the flag "0" and the 13 fields (file, blend, ..., opacity 1).
    const QString layer = QStringLiteral("0*^*%1*^*%2*^*0*^*1*^*1*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*1").arg(file).arg(blend);
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<setting name=\"Film\" category=\"Old\">\n"
                          "<languages></languages>\n<parameters>\n<param keyid=\"%1\">1*^*0*^*%2</param>\n"
                          "</parameters>\n</setting>\n")
        .arg(QString::number(static_cast<uint>(Keys::LLly)), layer);
}

std::shared_ptr<TWImageBuffer> MidGrey(int width, int height)
{
    auto buffer = std::make_shared<TWImageBuffer>(IntRect(0, 0, width, height), 1, 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                BufferPixel<unsigned char>(*buffer, x, y)[c] = 128;
    return buffer;
}

int Green(const TWImageBuffer& image, int x, int y)
{
    return BufferPixel<unsigned char>(image, x, y)[1];
}

}  // namespace

TEST(UpgradedPresetBorders, EveryRenamedBorderIsInTheCatalogueAndRenders)
{
    const struct
    {
        const char* oldFile;
        const char* newFile;
    } borders[] = {
        {"GrungeBorder1.png", "VerezaRured11_rgb.jpg"},
        {"GrungeBorder2.png", "GrungeFrame7_rgb.jpg"},
        {"varro_film3.png", "GrungeFrame3_rgb.jpg"},  // upgraded with the inverting blend mode
    };
    for (const auto& border : borders) {
        SCOPED_TRACE(border.oldFile);
        FilterParameters upgraded = DefaultParameters(Keys::l4cf);
        FilterParametersMap map = upgraded;
        QString report;
        ASSERT_TRUE(MakeFilter()->UpdateSetting(OldPresetWithBorder(border.oldFile, 0), QString(), map, report))
            << report.toStdString();
        upgraded = FilterParameters(map);
        upgraded.SetParameter(Keys::CGst, 0.0);  // no grain: the two renders below differ only in the border
        SingleLayer layer;
        layer.SetValueWithText(upgraded.GetParameter<QString>(Keys::TBLy));
        ASSERT_EQ(layer.GetFilename(), QString::fromLatin1(border.newFile));
        ASSERT_TRUE(layer.enabled);

        FilterParameters withoutBorder = upgraded;
        layer.enabled = false;
        withoutBorder.SetParameter(Keys::TBLy, layer.GetValueAsText());

        BufferRender<unsigned char> framed(MidGrey(360, 240), false);
        BufferRender<unsigned char> plain(MidGrey(360, 240), false);
        ASSERT_EQ(framed.Run(upgraded), 0);
        ASSERT_EQ(plain.Run(withoutBorder), 0);
        // The frame covers the picture's edge and leaves its middle open.
        for (const auto& [x, y] : {std::pair{2, 2}, std::pair{2, 120}, std::pair{180, 237}})
            EXPECT_GT(std::abs(Green(*framed.output, x, y) - Green(*plain.output, x, y)), 60) << x << "," << y;
        EXPECT_NEAR(Green(*framed.output, 180, 120), Green(*plain.output, 180, 120), 2);
    }
}
