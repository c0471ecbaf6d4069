// Upgrade of presets of the previous version: the reader of the old document with its report
// lines, the product's conversion of old keys and texture layers, neutral presets, and the
// category marking. Fixtures are hand-written old documents.
#include "filter/params/FilterParameters.h"
#include "filter/LumivaneFilter.h"
#include "filter/params/ParameterKeys.h"
#include "filter/TextureLayers.h"

#include "PresetTestSupport.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// Casting to uint writes the key as an unsigned decimal, the form the reader's keyid attribute
// takes; a key with its top bit set would otherwise print with a minus sign, which the "negative
// keyid" case shows the reader rejects.
QString Key(int key)
{
    return QString::number(static_cast<uint>(key));
}

QString Param(int key, const QString& value)
{
    // The two-argument arg fills %1 and %2 in one pass, so a value holding "%1" is not substituted
    // again. The value goes in raw, so callers pass XML-ready text or deliberate markup.
    return QStringLiteral("<param keyid=\"%1\">%2</param>").arg(Key(key), value);
}

// An old document: root attributes, then the parameters.
QString OldPreset(const QString& rootAttributes, const QString& params, const QString& languages = QString())
{
    // One arg call fills the three places in one pass. The languages element is always written,
    // empty when no languages are given, so every fixture has the same shape.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<setting %1>\n<languages>%2</languages>\n"
                          "<parameters>\n%3\n</parameters>\n</setting>\n")
        .arg(rootAttributes, languages, params);
}

QString Named(const QString& name, const QString& category = QStringLiteral("Portrait"))
{
    // Escaping keeps names such as "Neutral (B&W)" well formed: the attribute holds "Neutral
    // (B&amp;W)" and the reader gives back "&".
    return QStringLiteral("name=\"%1\" category=\"%2\"").arg(name.toHtmlEscaped(), category.toHtmlEscaped());
}

// One old layer piece of a layer list: the flag "0" and the 13 fields.
QString OldLayer(const QString& file, int blend, double opacity)
{
    // Chained arg calls each replace the lowest remaining marker, so file, blend and opacity land
    // in that order. For example, ("dust3.png", 2, 0.8) gives
    // "0*^*dust3.png*^*2*^*0*^*0.8*^*1*^*0…*^*1", with 13 fields after the flag.
    return QStringLiteral("0*^*%1*^*%2*^*0*^*%3*^*1*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*1")
        .arg(file)
        .arg(blend)
        .arg(opacity);
}

QString LayerList(const QStringList& layers)
{
    // The count comes first, then a "0", then the pieces joined by the same separator. For
    // example, one layer gives "1*^*0*^*0*^*dust3.png…", and an empty list gives "0*^*0*^*".
    return QStringLiteral("%1*^*0*^*").arg(layers.size()) + layers.join(QStringLiteral("*^*"));
}

SingleLayer LayerOf(const FilterParametersMap& map, int key)
{
    // Parses the stored text back into a layer. A missing key reads as an empty string, so the
    // layer is parsed from "".
    SingleLayer layer;
    layer.SetValueWithText(map.value(key).toString());
    return layer;
}

QString DefaultLayerText(int kind)
{
    // Round-trips the default through SingleLayer so comparisons use the normalized text that the
    // conversion also stores, not the raw default string.
    SingleLayer layer;
    layer.SetValueWithText(GetDefaultTextureString(kind));
    return layer.GetValueAsText();
}

QString LocaleText(const FilterParametersMap& map, int key, const QString& locale)
{
    // Names, categories and descriptions are per-locale maps. A missing key or locale yields an
    // empty string, so tests use contains() when absence itself matters.
    return map.value(key).toMap().value(locale).toString();
}

class PresetUpgrade : public PresetFolders
{
protected:
    // The base SetUp must run first, since it installs the product folders and creates the general
    // filter. The default locale set here is reset to C by the base TearDown.
    void SetUp() override
    {
        PresetFolders::SetUp();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The general filter's filter must be this product's. A failed ASSERT in SetUp stops the
        // test before its body dereferences m_filter.
        m_filter = dynamic_cast<LumivaneFilter*>(m_general->GetFilter().get());
        ASSERT_NE(m_filter, nullptr);
    }

    // This version's defaults, as the import prepares them for a whole preset.
    FilterParametersMap Defaults()
    {
        // Built fresh on each call, so comparing against Defaults() checks that a value was left
        // untouched.
        FilterParameters parameters;
        m_filter->InitializeParameters(parameters);
        return parameters;
    }

    bool Upgrade(const QString& text, FilterParametersMap& map, QString& report)
    {
        // Unqualified, this calls the product's override with the product name; tests that call
        // Filter::UpdateSetting reach only the base reader, without product conversion.
        return m_filter->UpdateSetting(text, QStringLiteral("Lumivane"), map, report);
    }

    LumivaneFilter* m_filter = nullptr;
};

}  // namespace

// Root attributes become the en-us texts; each lang element adds its locale, with "de_DE" stored
// as "de-de".
TEST_F(PresetUpgrade, NamesFromTheRootOrFromLanguages)
{
    const QString languages = QStringLiteral("<lang locale=\"de_DE\" name=\"Warm DE\" category=\"Portraet\" "
                                             "desc=\"Beschreibung\"/><lang locale=\"fr_FR\" name=\"\"/>");
    FilterParametersMap map;
    QString report;
    // The qualified call runs only the base reader.
    ASSERT_TRUE(m_filter->Filter::UpdateSetting(OldPreset(Named("Warm"), "", languages), "", map, report));
    EXPECT_EQ(LocaleText(map, Keys::SEls, "en-us"), "Warm");
    EXPECT_EQ(LocaleText(map, Keys::SElc, "en-us"), "Portrait");
    EXPECT_EQ(LocaleText(map, Keys::SEls, "de-de"), "Warm DE");
    EXPECT_EQ(LocaleText(map, Keys::SEld, "de-de"), "Beschreibung");
    // A lang element with an empty name adds nothing for its locale.
    EXPECT_FALSE(map.value(Keys::SEls).toMap().contains("fr-fr"));  // a language without a name
    EXPECT_TRUE(report.isEmpty());

    FilterParametersMap versioned;
    // With twxml_version on the root, the root name is no longer taken as en-us, and only the lang
    // elements supply names.
    ASSERT_TRUE(m_filter->Filter::UpdateSetting(OldPreset(Named("Warm") + " twxml_version=\"1\"", "", languages), "",
                                                versioned, report));
    EXPECT_FALSE(versioned.value(Keys::SEls).toMap().contains("en-us"));
    EXPECT_EQ(LocaleText(versioned, Keys::SEls, "de-de"), "Warm DE");
}

TEST_F(PresetUpgrade, ValuesAreReadByThePreparedType)
{
    struct Case
    {
        int key;
        QString text;
        QVariant expected;
    };
    // The target type comes from the prepared defaults. Ints truncate toward zero (12.7 to 12,
    // -3.9 to -3). Bools accept FALSE or 0 as false and yes, 1 or true as true. LVce keeps its
    // text unchanged, spaces included.
    const QList<Case> cases = {
        {Keys::CFbo, "12.7", 12},        {Keys::CFlb, "-3.9", -3},           {Keys::IRho, "40", 40},
        {Keys::CGau, "FALSE", false},    {Keys::CGau, "0", false},           {Keys::CGau, "yes", true},
        {Keys::CGau, "1", true},         {Keys::CGau, "true", true},         {Keys::CFbr, "2.25", 2.25},
        {Keys::LVce, " 0.3 0.7 ", " 0.3 0.7 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        FilterParametersMap map = Defaults();
        QString report;
        ASSERT_TRUE(m_filter->Filter::UpdateSetting(OldPreset(Named("P"), Param(c.key, c.text)), "", map, report));
        EXPECT_EQ(map.value(c.key), c.expected);
        EXPECT_TRUE(report.isEmpty());
    }

    // An empty element keeps the prepared value.
    FilterParametersMap map = Defaults();
    QString report;
    // A self-closing element has no text, and the prepared value stays.
    ASSERT_TRUE(m_filter->Filter::UpdateSetting(
        OldPreset(Named("P"), QStringLiteral("<param keyid=\"%1\"/>").arg(Key(Keys::CFbr))), "", map, report));
    EXPECT_EQ(map.value(Keys::CFbr), Defaults().value(Keys::CFbr));
}

TEST_F(PresetUpgrade, ProblemsGiveTheirReportLines)
{
    // The "Zzzz" key is absent from the registry. Its line is reported, but reading goes on (CFbo
    // follows) and the result stays true.
    const QString unknownKey = QString::number(MakeKey("Zzzz"));
    struct Case
    {
        const char* label;
        QString text;
        bool result;
        QString report;
    };
    const QList<Case> cases = {
        {"unknown key", OldPreset(Named("P"), "<param keyid=\"" + unknownKey + "\">5</param>" + Param(Keys::CFbo, "7")),
         true, "keyid " + unknownKey + " does not exist in the new settings\n"},
        {"keyid not a number", OldPreset(Named("P"), "<param keyid=\"abc\">5</param>"), false,
         "keyid \"abc\" was not a number\n"},
        {"negative keyid", OldPreset(Named("P"), "<param keyid=\"-5\">5</param>"), false,
         "keyid \"-5\" was not a number\n"},
        {"int that is no number", OldPreset(Named("P"), Param(Keys::CFbo, "high")), false,
         "could not convert \"high\" to int for key " + QString::number(Keys::CFbo) + "\n"},
        {"int out of range", OldPreset(Named("P"), Param(Keys::CFbo, "3e10")), false,
         "could not convert \"3e10\" to int for key " + QString::number(Keys::CFbo) + "\n"},
        {"double not finite", OldPreset(Named("P"), Param(Keys::CFbr, "nan")), false,
         "could not convert \"nan\" to double for key " + QString::number(Keys::CFbr) + "\n"},
        {"no characters", OldPreset(Named("P"), "<param keyid=\"" + Key(Keys::CFbo) + "\"><!--x-->5</param>"), false,
         "There were no characters for keyid \"" + Key(Keys::CFbo) + "\" \n"},
        {"truncated", "<setting name=\"P\"><parameters>", false, "Error found while trying to read setting\n"},
        {"truncated inside a parameter", "<setting name=\"P\"><parameters><param keyid=\"" + Key(Keys::CFbo) + "\">",
         false, "There were no characters for keyid \"" + Key(Keys::CFbo) + "\" \n"},
        {"mismatched tags", "<setting name=\"P\"><a></b></setting>", false,
         "Error found while trying to read setting\n"},
        {"empty text", "", false, "Error found while trying to read setting\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FilterParametersMap map = Defaults();
        // The report starts non-empty to show that the reader appends its line and never clears
        // earlier text.
        QString report = "earlier\n";
        EXPECT_EQ(m_filter->Filter::UpdateSetting(c.text, "", map, report), c.result);
        EXPECT_EQ(report, "earlier\n" + c.report);
    }

    // What was read before a failure stays.
    FilterParametersMap map = Defaults();
    QString report;
    // Reading stops at the CFlb failure. CFbo, read before it, keeps 33; IRho, after it, keeps its
    // default; the root name is still set.
    EXPECT_FALSE(m_filter->Filter::UpdateSetting(
        OldPreset(Named("Kept"), Param(Keys::CFbo, "33") + Param(Keys::CFlb, "x") + Param(Keys::IRho, "9")), "", map,
        report));
    EXPECT_EQ(map.value(Keys::CFbo), QVariant(33));
    EXPECT_EQ(map.value(Keys::IRho), Defaults().value(Keys::IRho));
    EXPECT_EQ(LocaleText(map, Keys::SEls, "en-us"), "Kept");
}

TEST_F(PresetUpgrade, AnEffectGroupPresetWithoutVersionKeepsOnlyItsNames)
{
    FilterParametersMap map;  // only the empty per-locale maps, as this version's reader leaves it
    QString report;
    const QString text = OldPreset(Named("Grainy", "Grain"), Param(Keys::CGgc, "4") + Param(Keys::CFbo, "2"));
    // Without a version attribute, the effect group reader reports every parameter as unknown and
    // keeps nothing but the three name keys, listed in the map's key order.
    ASSERT_TRUE(m_filter->UpdatePartialPreset(text, "Grain", map, report));
    EXPECT_EQ(report, "keyid " + QString::number(Keys::CGgc) + " does not exist in the new settings\nkeyid " +
                          QString::number(Keys::CFbo) + " does not exist in the new settings\n");
    EXPECT_EQ(map.keys(), (QList<int>{Keys::SElc, Keys::SEld, Keys::SEls}));
    EXPECT_EQ(LocaleText(map, Keys::SEls, "en-us"), "Grainy");
    EXPECT_EQ(LocaleText(map, Keys::SElc, "en-us"), "Grain");
}

TEST_F(PresetUpgrade, NeutralPresetsBecomeTheDefaults)
{
    struct Case
    {
        QString name;
        int mode;
    };
    // Only these exact names turn into the defaults plus their names, with "Neutral (B&W)" taking
    // mode l4bw and "Neutral" taking l4cf. CFbo 77 is dropped, and the CFbr failure is ignored.
    for (const Case& c : {Case{"Neutral (B&W)", Keys::l4bw}, Case{"Neutral", Keys::l4cf}}) {
        SCOPED_TRACE(c.name.toStdString());
        FilterParametersMap map = Defaults();
        QString report;
        // Even a value that does not convert does not stop a neutral preset.
        const QString text = OldPreset(Named(c.name, "Basic"), Param(Keys::CFbo, "77") + Param(Keys::CFbr, "x"),
                                       "<lang locale=\"ja_JP\" name=\"Nyutoraru\" category=\"Kihon\" desc=\"d\"/>");
        ASSERT_TRUE(Upgrade(text, map, report));
        FilterParametersMap expected = Defaults();
        // A neutral preset gets an empty LLly and Intn 100. Its description has only ja-jp because
        // the root gives none.
        expected.insert(Keys::LLly, QString());
        expected.insert(Keys::Intn, 100);
        expected.insert(Keys::SEls, QVariantMap{{"en-us", c.name}, {"ja-jp", "Nyutoraru"}});
        expected.insert(Keys::SElc, QVariantMap{{"en-us", "Basic"}, {"ja-jp", "Kihon"}});
        expected.insert(Keys::SEld, QVariantMap{{"ja-jp", "d"}});
        expected.insert(Keys::FiMO, c.mode);
        EXPECT_EQ(map, expected);
    }
    // Letter case counts: "neutral" is an ordinary preset (and its failure counts).
    FilterParametersMap map = Defaults();
    QString report;
    // Lowercase "neutral" takes the ordinary path, so the CFbr failure makes the result false.
    EXPECT_FALSE(Upgrade(OldPreset(Named("neutral"), Param(Keys::CFbr, "x")), map, report));
}

TEST_F(PresetUpgrade, OldKeysAreConverted)
{
    struct Case
    {
        const char* label;
        QString params;
        int intensity;
        int protect;
        int opacity;
        float layerFactor;
    };
    // Intn moves to OvIn and is removed; without Intn, OvIn becomes 100 even when the preset sets
    // its own (55). The TLpr results agree with halving toward zero: 51 to 25, -7 to -3. TLop
    // scales both layer opacities (50 gives 0.5). TLop 0 scales them by 0 and itself becomes 100.
    const QList<Case> cases = {
        {"intensity 80, protect 51, opacity 50",
         Param(Keys::Intn, "80") + Param(Keys::TLpr, "51") + Param(Keys::TLop, "50"), 80, 25, 50, 0.5f},
        {"no intensity, an own output intensity", Param(Keys::OvIn, "55") + Param(Keys::TLpr, "-7"), 100, -3, 100,
         1.0f},
        {"opacity 0", Param(Keys::TLop, "0"), 100, 12, 100, 0.0f},
    };
    // dust3 lands in TDLy at 0.8 and leak_corner in TLLy at 0.6, each multiplied by the case's
    // factor.
    const QString layers = LayerList({OldLayer("dust3.png", 2, 0.8), OldLayer("leak_corner.png", 1, 0.6)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FilterParametersMap map = Defaults();
        QString report;
        ASSERT_TRUE(Upgrade(OldPreset(Named("Film"), c.params + Param(Keys::LLly, layers)), map, report));
        EXPECT_TRUE(report.isEmpty());
        EXPECT_EQ(map.value(Keys::OvIn), QVariant(c.intensity));
        EXPECT_FALSE(map.contains(Keys::Intn));
        EXPECT_EQ(map.value(Keys::TLpr), QVariant(c.protect));
        EXPECT_EQ(map.value(Keys::TLop), QVariant(c.opacity));
        EXPECT_FLOAT_EQ(LayerOf(map, Keys::TDLy).opacity, 0.8f * c.layerFactor);
        EXPECT_FLOAT_EQ(LayerOf(map, Keys::TLLy).opacity, 0.6f * c.layerFactor);
        // The old list text stays under LLly next to the converted slots.
        EXPECT_EQ(map.value(Keys::LLly).toString(), layers);  // kept, unknown to the registry
    }
}

TEST_F(PresetUpgrade, OldLayersGoToTheirSlotsUnderNewNames)
{
    FilterParametersMap map = Defaults();
    QString report;
    // GrungeBorder1 goes to TBLy under a new file name with its blend 3 and opacity 0.9. It comes
    // out enabled although its flag is "0". No leak layer is given, so TLLy keeps the default
    // text.
    const QString layers = LayerList({OldLayer("GrungeBorder1.png", 3, 0.9), OldLayer("dust3.png", 2, 0.4)});
    ASSERT_TRUE(Upgrade(OldPreset(Named("Film"), Param(Keys::LLly, layers)), map, report));
    const SingleLayer border = LayerOf(map, Keys::TBLy);
    EXPECT_EQ(border.GetFilename(), "VerezaRured11_rgb.jpg");
    EXPECT_EQ(border.blendMode, 3);
    EXPECT_FLOAT_EQ(border.opacity, 0.9f);
    EXPECT_TRUE(border.enabled);
    EXPECT_EQ(LayerOf(map, Keys::TDLy).GetFilename(), "dust3_rgb.jpg");
    EXPECT_FLOAT_EQ(LayerOf(map, Keys::TDLy).opacity, 0.4f);  // old texture opacity 100 (default)
    EXPECT_EQ(map.value(Keys::TLLy).toString(), DefaultLayerText(2));

    struct Case
    {
        QString file;
        int blend;
        int key;               // the slot
        QString newFile;
        int newBlend;
    };
    // Unmapped files only change ".png" to "_rgb.jpg". The varro_film names also change blend (1
    // or 0 to 8, 5 to 2). Scratches, brush and paper go to TDLy, leak goes to TLLy, and a file
    // matching none goes to the border slot. The uppercase Old_SCRATCHES still lands in TDLy.
    const QList<Case> cases = {
        {"varro_film1.png", 1, Keys::TBLy, "GrungeFrame1_rgb.jpg", 8},
        {"varro_film1.png", 0, Keys::TBLy, "GrungeFrame1_rgb.jpg", 8},
        {"varro_film3.png", 5, Keys::TBLy, "GrungeFrame3_rgb.jpg", 2},
        {"Varro_Film1.png", 1, Keys::TBLy, "Varro_Film1_rgb.jpg", 1},  // the blend rule minds letter case
        {"GrungeBorder2.png", 4, Keys::TBLy, "GrungeFrame7_rgb.jpg", 4},
        {"varro_color_film_5_alpha.png", 0, Keys::TBLy, "ColorFilmFrame5_rgb.jpg", 0},
        {"varro_color_film_2.png", 0, Keys::TBLy, "ColorFilmFrame2_rgb.jpg", 0},
        {"Kodachrome.png", 0, Keys::TBLy, "Kodachrome_rgb.jpg", 0},
        {"paint.png", 6, Keys::TBLy, "paint_rgb.jpg", 6},  // no word matches: border
        {"Old_SCRATCHES.png", 2, Keys::TDLy, "Old_SCRATCHES_rgb.jpg", 2},
        {"scan_brush2.png", 2, Keys::TDLy, "scan_brush2_rgb.jpg", 2},
        {"PaperTexture.png", 2, Keys::TDLy, "PaperTexture_rgb.jpg", 2},
        {"LightLeak7.png", 2, Keys::TLLy, "LightLeak7_rgb.jpg", 2},
        {"dust_leak.png", 2, Keys::TDLy, "dust_leak_rgb.jpg", 2},  // the first matching row wins
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        FilterParametersMap converted = Defaults();
        ASSERT_TRUE(Upgrade(OldPreset(Named("Film"), Param(Keys::LLly, LayerList({OldLayer(c.file, c.blend, 1)}))),
                            converted, report));
        const SingleLayer layer = LayerOf(converted, c.key);
        EXPECT_EQ(layer.GetFilename(), c.newFile);
        EXPECT_EQ(layer.blendMode, c.newBlend);
        // Slots that get no layer keep their default text.
        for (int key : {Keys::TBLy, Keys::TDLy, Keys::TLLy}) {
            if (key != c.key) {
                EXPECT_EQ(converted.value(key).toString(), Defaults().value(key).toString());
            }
        }
    }

    // A later layer of the same slot replaces an earlier one.
    FilterParametersMap twice = Defaults();
    // Both layers map to TDLy, so the second overwrites the first.
    ASSERT_TRUE(Upgrade(OldPreset(Named("Film"), Param(Keys::LLly, LayerList({OldLayer("dust1.png", 2, 1),
                                                                                OldLayer("dust2.png", 2, 1)}))),
                        twice, report));
    EXPECT_EQ(LayerOf(twice, Keys::TDLy).GetFilename(), "dust2_rgb.jpg");
}

TEST_F(PresetUpgrade, AMalformedLayerListNeverCrashes)
{
    // Each list is broken in its own way: empty, not a number, a count with no layers, negative
    // numbers, a huge count, non-numeric or nan/inf fields, a count larger than the pieces, and
    // 5000 separator characters. Reading must still succeed.
    const QStringList lists = {
        "",
        "abc",
        "5",
        "2*^*0",
        "-3*^*-1*^*0*^*a.png",
        "999999999*^*0*^*0*^*a.png*^*1",
        "2*^*7*^*0*^*a.png*^*x*^*y*^*nan*^*inf",
        "1*^*0*^*1*^*border.png*^*1*^*0*^*1*^*1*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*1",
        "3*^*0*^*0*^*border.png*^*2*^*0",
        QString("2*^*0*^*0*^*") + QString(5000, QLatin1Char('*')),
    };
    for (const QString& list : lists) {
        SCOPED_TRACE(list.left(60).toStdString());
        FilterParametersMap map = Defaults();
        QString report;
        ASSERT_TRUE(Upgrade(OldPreset(Named("Film"), Param(Keys::LLly, list)), map, report));
        for (int key : {Keys::TBLy, Keys::TDLy, Keys::TLLy}) {
            const SingleLayer layer = LayerOf(map, key);
            // Parsing and writing back give the same text only when the slot holds a complete
            // layer, and opacity stays finite even for the nan and inf inputs.
            EXPECT_EQ(layer.GetValueAsText(), map.value(key).toString());  // a complete layer text
            EXPECT_TRUE(std::isfinite(layer.opacity));
        }
    }
}

TEST_F(PresetUpgrade, TheCategoryIsMarkedAsUpgraded)
{
    FilterParametersMap map;
    map.insert(Keys::SElc, QVariantMap{{"en-us", "Portrait"}, {"de-de", "Portraet"}});
    // Only the en-us category gets " - Upgraded"; other locales keep their text.
    m_filter->UpdateSettingMode(map, "Lumivane");
    EXPECT_EQ(LocaleText(map, Keys::SElc, "en-us"), "Portrait - Upgraded");
    EXPECT_EQ(LocaleText(map, Keys::SElc, "de-de"), "Portraet");

    FilterParametersMap empty;
    m_filter->UpdateSettingMode(empty, "Lumivane");
    // Without a category, en-us becomes "Upgraded" alone, with no separator.
    EXPECT_EQ(LocaleText(empty, Keys::SElc, "en-us"), "Upgraded");
}

TEST_F(PresetUpgrade, AFailedReadIsNotConverted)
{
    FilterParametersMap map = Defaults();
    QString report;
    // Intn is read before the CFbr failure, but a failed read skips the conversion, so Intn stays
    // under its old key and OvIn keeps its default.
    EXPECT_FALSE(Upgrade(OldPreset(Named("Film"), Param(Keys::Intn, "80") + Param(Keys::CFbr, "wide")), map, report));
    EXPECT_EQ(report, "could not convert \"wide\" to double for key " + QString::number(Keys::CFbr) + "\n");
    EXPECT_EQ(map.value(Keys::Intn), QVariant(80));  // read, but not moved
    EXPECT_EQ(map.value(Keys::OvIn), Defaults().value(Keys::OvIn));
}
