// The texture catalogue in data/Textures/: the default textures of the parameter table exist,
// and every texture the chooser would list reads through the texture reader with its alpha,
// at print size, with a thumbnail and a preset of its kind.
#include "FactoryDataSupport.h"

#include "imageio/ImageIO.h"
#include "filter/params/FilterParametersMap.h"
#include "filter/LumivaneFilter.h"
#include "filter/XMLSettingReader.h"
#include "imaging/Image.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QMap>

#include <memory>

namespace {

QString TextureFolder()
{
    return DataFolder() + QStringLiteral("/Textures");
}

struct CatalogueEntry
{
    QString image;
    QString base;
};

// The listing of the texture chooser: "*_rgba.png" first, then "*_rgb.jpg", case ignored.
QList<CatalogueEntry> ListCatalogue()
{
    QList<CatalogueEntry> entries;
    const QDir dir(TextureFolder());
    for (const char* pattern : {"*_rgba.png", "*_rgb.jpg"}) {
        for (const QString& name : dir.entryList({QString::fromLatin1(pattern)}, QDir::Files | QDir::CaseSensitive)) {
            QString base = name;
            base.remove(QStringLiteral("_rgba.png")).remove(QStringLiteral("_rgb.jpg"));
            entries.append({dir.filePath(name), dir.filePath(base)});
        }
    }
    return entries;
}

class TextureCatalogue : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { LumivaneFilter().RegisterParameterTypes(); }
};

TEST_F(TextureCatalogue, TheDefaultLayersOfTheParameterTableNameTexturesOfTheirKind)
{
    const struct
    {
        int kind;
        int key;
    } layers[] = {{0, Keys::TBLy}, {1, Keys::TDLy}, {2, Keys::TLLy}};
    for (const auto& layer : layers) {
        QString text = GetDefaultTextureString(layer.kind);
        const QString file = text.section(QStringLiteral("*^*"), 0, 0);
        SCOPED_TRACE(file.toStdString());
        EXPECT_TRUE(QFileInfo::exists(TextureFolder() + "/" + file));
        // The same check as for a preset value: the file exists and its preset names the kind.
        EXPECT_EQ(QString(), CheckStoredValue(layer.key, text.replace("*^*1.0", "*^*1"), DataFolder()));
    }
}

TEST_F(TextureCatalogue, EveryTextureReadsWithItsAlphaAtPrintSizeWithThumbnailAndPreset)
{
    const QList<CatalogueEntry> entries = ListCatalogue();
    QMap<QString, int> perKind;
    for (const CatalogueEntry& entry : entries) {
        SCOPED_TRACE(entry.image.toStdString());
        WarningRecorder warnings;
        std::shared_ptr<Image<unsigned char>> image;
        ASSERT_EQ(0, ImageIO::ReadByteImage(image, entry.image));
        ASSERT_TRUE(image);
        EXPECT_GE(std::max(image->Width(), image->Height()), 3000);
        // Textures without colour (black frames, white dust) read as grey; the compositor
        // spreads grey over the colour channels.
        EXPECT_TRUE(image->ColorChannels() == 3 || image->ColorChannels() == 1);

        const bool png = entry.image.endsWith(QStringLiteral("_rgba.png"));
        if (png) {
            EXPECT_TRUE(image->HasOpacity());
        } else {
            EXPECT_FALSE(image->HasOpacity());
            const QString alphaPath = entry.base + QStringLiteral("_alpha.jpg");
            if (QFileInfo::exists(alphaPath)) {
                std::shared_ptr<Image<unsigned char>> alpha;
                ASSERT_EQ(0, ImageIO::ReadByteImage(alpha, alphaPath));
                EXPECT_EQ(1, alpha->ColorChannels());
                EXPECT_EQ(image->Rect(), alpha->Rect());
            }
        }

        const QImage thumbnail(entry.base + QStringLiteral("_thumb.png"), "PNG");
        EXPECT_EQ(QSize(100, 100), thumbnail.size());

        FilterParametersMap preset;
        EXPECT_TRUE(XMLSettingReader().ReadSettingsFromFile(entry.base + QStringLiteral(".f1s"), preset));
        const QString kind = preset.value(Keys::TxMO).toString();
        const int key = kind == "Border" ? Keys::TBLy : (kind == "LightLeak" ? Keys::TLLy : Keys::TDLy);
        ASSERT_TRUE(kind == "Border" || kind == "LightLeak" || kind == "DustScratch") << kind.toStdString();
        ++perKind[kind];
        EXPECT_FALSE(preset.value(Keys::SEna).toString().isEmpty());
        EXPECT_FALSE(preset.value(Keys::SEca).toString().isEmpty());
        const QString layer = preset.value(key).toString();
        EXPECT_EQ(QFileInfo(entry.image).fileName(), layer.section(QStringLiteral("*^*"), 0, 0));
        EXPECT_EQ(QString(), CheckStoredValue(key, layer, DataFolder()));
        EXPECT_TRUE(warnings.Messages().isEmpty()) << warnings.Messages().join("\n").toStdString();
    }
    EXPECT_GE(perKind.value("Border"), 4);
    EXPECT_GE(perKind.value("LightLeak"), 4);
    EXPECT_GE(perKind.value("DustScratch"), 4);
}

TEST_F(TextureCatalogue, TheAlphaOfABorderOpensTheMiddleAndCoversTheEdge)
{
    // A border in normal blend mode shows the photograph only where its alpha is clear.
    std::shared_ptr<Image<unsigned char>> alpha;
    ASSERT_EQ(0, ImageIO::ReadByteImage(alpha, TextureFolder() + "/GrungeFrame1_alpha.jpg"));
    const IntRect r = alpha->Rect();
    EXPECT_LT(*alpha->PixelAddress((r.left + r.right) / 2, (r.top + r.bottom) / 2), 8);
    EXPECT_GT(*alpha->PixelAddress(r.left + 2, r.top + 2), 247);
    EXPECT_GT(*alpha->PixelAddress(r.right - 3, (r.top + r.bottom) / 2), 247);
}

TEST_F(TextureCatalogue, TheCatalogueStaysSmall)
{
    qint64 total = 0;
    QDirIterator it(TextureFolder(), QDir::Files);
    while (it.hasNext())
        total += QFileInfo(it.next()).size();
    EXPECT_LT(total, 40LL * 1024 * 1024);
}

}  // namespace
