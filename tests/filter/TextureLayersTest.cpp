// Texture-layer model: the 13-field layer text, the legacy 9-field form and layer-set texts.
#include "filter/TextureLayers.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {
// Nine fields: the file name and eight values, without the last four fields of the full form.
const QString kLegacy = "dust6_rgb.jpg*^*2*^*0*^*0.6*^*1*^*0*^*0*^*0*^*0";
// Thirteen fields, each away from its default, so any field that is lost or reset shows up in the
// written text.
const QString kFull = "frame.png*^*3*^*1*^*0.25*^*1*^*1*^*1*^*0.5*^*-2*^*1*^*0*^*1*^*1.75";
}  // namespace

TEST(SingleLayer, DefaultsAndTheirText)
{
    // A default layer has an empty file name, opacity and zoom of 1, is disabled and has no
    // current image, so its text starts with the separator.
    SingleLayer layer;
    EXPECT_EQ(layer.GetValueAsText(), "*^*0*^*0*^*1*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*1");
    EXPECT_FALSE(layer.enabled);
    EXPECT_FLOAT_EQ(layer.opacity, 1.0f);
    EXPECT_FLOAT_EQ(layer.zoom, 1.0f);
    EXPECT_FALSE(layer.IsImageCurrent());
}

TEST(SingleLayer, FullTextRoundTripsAndZoomOnePointZeroIsWrittenAsOne)
{
    SingleLayer layer;
    // Fields are read in order: file name, blend mode, orientation, opacity, then the flags and
    // numbers; the text is written back exactly as read.
    layer.SetValueWithText(kFull);
    EXPECT_EQ(layer.GetFilename(), "frame.png");
    EXPECT_EQ(layer.blendMode, 3);
    EXPECT_EQ(layer.orientationMode, 1);
    EXPECT_FLOAT_EQ(layer.opacity, 0.25f);
    EXPECT_TRUE(layer.enabled && layer.tiled && layer.spareFlag && layer.invertBrightness && layer.flipVertically);
    EXPECT_FALSE(layer.flipHorizontally);
    EXPECT_FLOAT_EQ(layer.spareNumber2, -2.0f);
    EXPECT_EQ(layer.GetValueAsText(), kFull);

    // Numbers are written in their shortest form, so a zoom of "1.0" comes back as "1".
    layer.SetValueWithText("GrungeFrame1_rgb.jpg*^*0*^*0*^*1*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*1.0");
    EXPECT_EQ(layer.GetValueAsText(), "GrungeFrame1_rgb.jpg*^*0*^*0*^*1*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*1");
}

TEST(SingleLayer, LegacyNineFieldFormResetsFlipsInversionAndZoom)
{
    SingleLayer layer;
    // Reading the nine-field form over a full layer resets the last four fields (inversion, both
    // flips and zoom) to 0, 0, 0 and 1 rather than keeping kFull's values, and writing then gives
    // all thirteen fields.
    layer.SetValueWithText(kFull);
    layer.SetValueWithText(kLegacy);
    EXPECT_TRUE(layer.enabled);
    EXPECT_FALSE(layer.invertBrightness || layer.flipHorizontally || layer.flipVertically);
    EXPECT_FLOAT_EQ(layer.zoom, 1.0f);
    EXPECT_EQ(layer.GetValueAsText(), kLegacy + "*^*0*^*0*^*0*^*1");
}

TEST(SingleLayer, ImageStaysCurrentOnlyWhileTheFileNameIsKept)
{
    // IsImageCurrent follows the file name the image was set for, not the image pointer: a null
    // image still counts as current while the name stays the same, whether it is set directly or
    // through a layer text.
    SingleLayer layer;
    layer.SetFilename("a.jpg");
    layer.SetImage(nullptr);
    EXPECT_TRUE(layer.IsImageCurrent());
    layer.SetFilename("a.jpg");
    EXPECT_TRUE(layer.IsImageCurrent());
    layer.SetValueWithText("a.jpg*^*1*^*0*^*1*^*1*^*0*^*0*^*0*^*0");
    EXPECT_TRUE(layer.IsImageCurrent());
    // A new name, a text carrying another name, or Reset each make the image no longer current.
    layer.SetFilename("b.jpg");
    EXPECT_FALSE(layer.IsImageCurrent());
    layer.SetImage(nullptr);
    layer.SetValueWithText("c.jpg*^*1*^*0*^*1*^*1*^*0*^*0*^*0*^*0");
    EXPECT_FALSE(layer.IsImageCurrent());
    layer.SetImage(nullptr);
    layer.Reset();
    EXPECT_FALSE(layer.IsImageCurrent());
}

TEST(SingleLayer, MalformedTextsKeepMissingFieldsAndReadBadNumbersAsZero)
{
    struct Case
    {
        const char* name;
        QString text;
        QString expected;  // starting from kFull
    };
    const Case cases[] = {
        {"three fields", "x.jpg*^*5*^*2", "x.jpg*^*5*^*2*^*0.25*^*1*^*1*^*1*^*0.5*^*-2*^*1*^*0*^*1*^*1.75"},
        {"file name only", "only.jpg", "only.jpg*^*3*^*1*^*0.25*^*1*^*1*^*1*^*0.5*^*-2*^*1*^*0*^*1*^*1.75"},
        {"nan and inf", "n.jpg*^*x*^*1*^*nan*^*1*^*0*^*0*^*inf*^*-inf*^*0*^*0*^*0*^*1e99",
         "n.jpg*^*0*^*1*^*0*^*1*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*0"},
        {"eleven fields: older form", "e.jpg*^*1*^*0*^*1*^*1*^*0*^*0*^*0*^*0*^*1*^*1",
         "e.jpg*^*1*^*0*^*1*^*1*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*1"},
        {"extra fields ignored", kFull + "*^*9*^*9", kFull},
    };
    // Each case starts from kFull: fields missing from the text keep their values, unreadable
    // numbers, nan, infinities and 1e99 read as zero, an eleven-field text is read as the
    // nine-field form with the last four reset, and fields past the thirteenth are ignored.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SingleLayer layer;
        layer.SetValueWithText(kFull);
        layer.SetValueWithText(c.text);
        EXPECT_EQ(layer.GetValueAsText(), c.expected);
    }
}

TEST(SingleLayer, SafeFileNames)
{
    // Empty, dot and dot-dot names are rejected, as is anything containing a slash, a backslash or
    // a NUL; names with dots elsewhere or with spaces are accepted.
    for (const char* bad : {"", ".", "..", "../x.jpg", "a/b.jpg", "a\\b.jpg", "/etc/passwd"})
        EXPECT_FALSE(SingleLayer::IsSafeFileName(QString::fromLatin1(bad))) << bad;
    EXPECT_FALSE(SingleLayer::IsSafeFileName(QString("a") + QChar(0) + "b.jpg"));
    for (const char* good : {"dust6_rgb.jpg", "..hidden.jpg", "x..y_rgb.jpg", "Grunge Frame.png"})
        EXPECT_TRUE(SingleLayer::IsSafeFileName(QString::fromLatin1(good))) << good;
}

TEST(MultipleLayers, EmptySetAndAddNewLayer)
{
    // An empty set writes "0" and has current layer -1; an out-of-range GetLayer returns null, and
    // each AddNewLayer makes the new layer current.
    MultipleLayers set;
    EXPECT_EQ(set.GetValueAsText(), "0");
    EXPECT_EQ(set.GetCurrentLayer(), -1);
    EXPECT_EQ(set.GetLayer(0), nullptr);
    set.AddNewLayer();
    EXPECT_EQ(set.GetCurrentLayer(), 0);
    set.AddNewLayer();
    EXPECT_EQ(set.GetCurrentLayer(), 1);
    EXPECT_NE(set.GetLayer(1), nullptr);
    EXPECT_EQ(set.GetLayer(2), nullptr);
    // Reading "0" removes every layer.
    set.SetValueWithText("0");
    EXPECT_EQ(set.GetLayerCount(), 0);
    EXPECT_EQ(set.GetCurrentLayer(), -1);
}

TEST(MultipleLayers, RoundTripAndLegacyForm)
{
    MultipleLayers set;
    set.AddNewLayer();
    set.GetLayer(0)->SetValueWithText(kFull);
    set.AddNewLayer();
    set.GetLayer(1)->SetValueWithText(kLegacy);
    set.SetCurrentLayer(0);
    // Set text: layer count, current layer, then for each layer a flag field followed by its
    // thirteen fields; the nine-field layer is written padded to thirteen.
    const QString text = set.GetValueAsText();
    EXPECT_EQ(text, "2*^*0*^*0*^*" + kFull + "*^*0*^*" + kLegacy + "*^*0*^*0*^*0*^*1");

    MultipleLayers back;
    back.SetValueWithText(text);
    EXPECT_EQ(back.GetValueAsText(), text);

    // Layers in the nine-field form are still read inside a set, each padded with the default last
    // four fields.
    MultipleLayers legacy;
    legacy.SetValueWithText("2*^*1*^*0*^*" + kLegacy + "*^*0*^*" + kLegacy);
    ASSERT_EQ(legacy.GetLayerCount(), 2);
    EXPECT_EQ(legacy.GetCurrentLayer(), 1);
    EXPECT_EQ(legacy.GetLayer(1)->GetValueAsText(), kLegacy + "*^*0*^*0*^*0*^*1");
}

TEST(MultipleLayers, ReadingReusesExistingLayerObjectsAndDropsTheRest)
{
    MultipleLayers set;
    for (int i = 0; i < 3; ++i)
        set.AddNewLayer();
    // Keeps the first layer's pointer and gives it an image under the name that kFull also
    // carries.
    const auto first = set.GetLayer(0);
    first->SetFilename("frame.png");
    first->SetImage(nullptr);
    // Reading one layer reuses the existing first object, updates it in place and drops the other
    // two.
    set.SetValueWithText("1*^*0*^*0*^*" + kFull);
    ASSERT_EQ(set.GetLayerCount(), 1);
    EXPECT_EQ(set.GetLayer(0), first);
    EXPECT_TRUE(first->IsImageCurrent());  // same file name: the image is kept
    EXPECT_EQ(first->GetValueAsText(), kFull);
}

TEST(MultipleLayers, MalformedSetTexts)
{
    const QString layer = "0*^*" + kFull;
    struct Case
    {
        const char* name;
        QString text;
        int layers;
        int current;
    };
    // Before each case the set holds two default layers, current layer 1.
    const Case cases[] = {
        {"current layer beyond the layers", "2*^*5*^*" + layer + "*^*" + layer, 0, -1},
        {"negative current layer", "1*^*-1*^*" + layer, 0, -1},
        {"negative count", "-4*^*0*^*" + layer, 0, -1},
        {"unreadable count", "x*^*0*^*" + layer, 0, -1},
        {"missing current-layer piece", "3", 2, 1},
        {"huge count", "2147483647*^*0*^*" + layer + "*^*" + layer, 2, 0},
        {"count larger than the pieces", "5*^*0*^*" + layer, 1, 0},
        {"announced layer without pieces", "1*^*0", 0, -1},
        {"non-zero per-layer flag", "2*^*1*^*7*^*" + kFull + "*^*" + layer, 2, 1},
        {"truncated last layer", "2*^*0*^*" + layer + "*^*0*^*x.jpg*^*1", 1, 0},
        {"empty text", "", 0, -1},
    };
    // A current layer outside the read layers, a negative or unreadable count, or a count with no
    // layer pieces empties the set; a text without a current-layer piece leaves it untouched; a
    // count larger than the pieces, even INT_MAX, reads only the complete layers, so a truncated
    // last layer is dropped.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MultipleLayers set;
        set.AddNewLayer();
        set.AddNewLayer();
        set.SetValueWithText(c.text);
        EXPECT_EQ(set.GetLayerCount(), c.layers);
        EXPECT_EQ(set.GetCurrentLayer(), c.current);
        // Every reported layer must exist, and writing is run on each outcome with its text left
        // unchecked.
        for (int i = 0; i < set.GetLayerCount(); ++i)
            ASSERT_NE(set.GetLayer(i), nullptr);
        set.GetValueAsText();
    }
}

TEST(MultipleLayers, NonZeroFlagGivesADefaultLayerAndKeepsTheNextOneAligned)
{
    MultipleLayers set;
    // A non-zero flag makes that layer a default one, but its thirteen fields are still consumed,
    // so the next flag lines up and layer 1 reads kFull.
    set.SetValueWithText("2*^*1*^*7*^*" + kFull + "*^*0*^*" + kFull);
    ASSERT_EQ(set.GetLayerCount(), 2);
    EXPECT_EQ(set.GetLayer(0)->GetValueAsText(), SingleLayer().GetValueAsText());
    EXPECT_EQ(set.GetLayer(1)->GetValueAsText(), kFull);
}
