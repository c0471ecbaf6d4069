// The product filter: its parameter table, the framework keys, its answers and its pipelines.
#include "filter/GeneralFilter.h"
#include "filter/LumivaneFilter.h"
#include "filter/params/ParameterKeys.h"
#include "filter/params/ParameterTable.h"
#include "filter/params/ParameterTypeRegistry.h"
#include "filter/RenderPipelineFactory.h"
#include "filter/TextureLayers.h"

#include "QtPrinters.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The filter object of the process, made and dropped around each test.
class ProductFilterTest : public ::testing::Test
{
protected:
    // Each test gets a fresh GeneralFilter built with a null first argument and index 0, and
    // TearDown destroys it, so no test sees another test's parameters or setting identity.
    void SetUp() override { m_general = std::make_unique<GeneralFilter>(nullptr, 0); }
    void TearDown() override { m_general.reset(); }

    // The static_cast relies on the GeneralFilter built with index 0 holding a LumivaneFilter; any
    // other filter there would make this cast undefined.
    LumivaneFilter& Product() { return static_cast<LumivaneFilter&>(*m_general->GetFilter()); }
    // Registry checks read the shared singleton; the framework test further down builds its own
    // registries instead, so it leaves this one untouched.
    const ParameterTypeRegistry& Registry() { return ParameterTypeRegistry::single; }

    std::unique_ptr<GeneralFilter> m_general;
};

// One expected registry entry: the four-character key code, its QMetaType, default value,
// description, owning group, and whether the key is serialised (false means it must appear in that
// group's non-serialised set).
struct Row
{
    const char* key;
    QMetaType::Type type;
    QVariant value;
    const char* name;
    int group;
    bool serialised;
};

// Wraps Latin-1 text as a QString variant, so the expected default has the QString type id that
// the default's type check compares against.
QVariant T(const char* s) { return QVariant(QString::fromLatin1(s)); }

// The expected parameter table, one row per registered product key; row order does not matter
// because each row is checked on its own.
std::vector<Row> ProductTable()
{
    // Short aliases keep each row of the table on one line.
    const auto B = QMetaType::Bool, I = QMetaType::Int, D = QMetaType::Double, S = QMetaType::QString;
    // Most keys belong to group FMAF; rows tagged C belong to l4cf and rows tagged W to l4bw,
    // which is what makes those keys serialise for one mode alone.
    const int F = Keys::FMAF, C = Keys::l4cf, W = Keys::l4bw;
    return {
        {"FiMO", I, Keys::l4cf, "Filter Mode", F, true},
        {"FUsC", B, true, "Unsaved Changes", F, false},
        {"OvIn", I, 100, "Output Intensity", F, true},
        {"RndS", I, 1, "Random Seed", F, true},
        {"PRfo", S, T("Factory: -8-Off"), "Focus Preset", F, true},
        {"PRgr", S, T("Factory: -8-Off"), "Grain Preset", F, true},
        {"PRto", S, T("Factory: -8-Neutral"), "Tone Preset", F, true},
        {"PRvi", S, T("Factory: -8-Off"), "Vignette Preset", F, true},
        {"PRcf", S, T("Factory: -8-Off"), "Color Filter Preset", F, true},
        {"PRsa", S, T("Factory: -8-Neutral"), "Color Saturation Preset", C, true},
        {"PRir", S, T("Factory: -8-Off"), "IR Preset", F, true},
        {"PRcz", S, T("Factory: -8-Off"), "Split Toning", F, true},
        {"PRcc", S, T("Factory: Default"), "Color Conversion Preset", W, true},
        {"PRtx", S, T("Factory: -8-Off"), "Texture Preset", F, true},
        {"CFbo", I, 0, "Blur Opacity", F, true},
        {"CFbr", D, 5.0, "Blur Radius", F, true},
        {"CFlb", I, 0, "Blur Lens", F, true},
        {"CFsa", D, 0.0, "Sharpen Amount", F, true},
        {"CFsr", D, 25.0, "Sharpen Radius", F, true},
        {"CFst", D, 0.0, "Sharpen Threshold", F, true},
        {"CFsl", B, true, "Sharpen Brightness Only", F, true},
        {"CFwc", S, T("RGB: 255 228 191"), "Warming Color", F, true},
        {"CFco", S, T("RGB: 191 243 255"), "Cooling Color", F, true},
        {"CFfc", S, T("RGB: 255 132 0 "), "Filter Color", F, true},
        {"CFfd", I, 0, "Filter Density", F, true},
        {"CFwa", I, 0, "Cooling/Warming", F, true},
        {"CFpb", B, true, "Preserve Brightness", F, true},
        {"CFsb", I, 0, "Master Saturation", C, true},
        {"CFs1", B, false, "Enable Strip 1", F, true},
        {"CFs2", B, false, "Enable Strip 2", F, true},
        {"CFs3", B, false, "Enable Strip 3", F, true},
        {"CFd1", S, T("RGB: 255 0 0 "), "Dye Color 1", F, true},
        {"CFd2", S, T("RGB: 0 255 0 "), "Dye Color 2", F, true},
        {"CFd3", S, T("RGB: 0 0 255 "), "Dye Color 3", F, true},
        {"CFr1", I, 100, "Red Filter 1", F, true},
        {"CFr2", I, 0, "Red Filter 2", F, true},
        {"CFr3", I, 0, "Red Filter 3", F, true},
        {"CFy1", I, 100, "Yellow Filter 1", F, true},
        {"CFy2", I, 100, "Yellow Filter 2", F, true},
        {"CFy3", I, 0, "Yellow Filter 3", F, true},
        {"CFg1", I, 0, "Green Filter 1", F, true},
        {"CFg2", I, 100, "Green Filter 2", F, true},
        {"CFg3", I, 0, "Green Filter 3", F, true},
        {"CFc1", I, 0, "Cyan Filter 1", F, true},
        {"CFc2", I, 100, "Cyan Filter 2", F, true},
        {"CFc3", I, 100, "Cyan Filter 3", F, true},
        {"CFb1", I, 0, "Blue Filter 1", F, true},
        {"CFb2", I, 0, "Blue Filter 2", F, true},
        {"CFb3", I, 100, "Blue Filter 3", F, true},
        {"CFm1", I, 100, "Magenta Filter 1", F, true},
        {"CFm2", I, 0, "Magenta Filter 2", F, true},
        {"CFm3", I, 100, "Magenta Filter 3", F, true},
        {"CGst", D, 0.0, "Grain Strength", F, true},
        {"CGsh", D, 25.0, "Shadow", F, true},
        {"CGmi", D, 35.0, "Midtone", F, true},
        {"CGhi", D, 10.0, "Highlight", F, true},
        {"CGgo", I, 50, "Roughness", F, true},
        {"CGau", B, true, "Automatic Grain Size", F, true},
        {"CGff", I, Keys::fiF1, "Film Format", F, true},
        {"CGsr", D, 1.0, "Relative Grain Size", F, true},
        {"CGsa", D, 1.5, "Absolute Grain Size", F, true},
        {"CGgc", I, 20, "Color Variation", F, true},
        {"CGcs", I, Keys::CGad, "Color System", F, true},
        {"CErg", S, T("RGBCurve: 2 0 0 0 0 0 0 1 1"), "RGB", F, true},
        {"CEre", S, T("RedCurve: 2 0 0 0 0 0 0 1 1"), "Red", F, true},
        {"CEgr", S, T("GreenCurve: 2 0 0 0 0 0 0 1 1"), "Green", F, true},
        {"CEbl", S, T("BlueCurve: 2 0 0 0 0 0 0 1 1"), "Blue", F, true},
        {"LVva", I, 0, "Vignette Amount", F, true},
        {"LVvs", I, 20, "Vignette Size", F, true},
        {"LVrn", I, 60, "Vignette Squareness", F, true},
        {"LVvf", I, 90, "Vignette Feather", F, true},
        {"LVda", I, 20, "Vignette Distortion Amount", F, true},
        {"LVds", I, 40, "Vignette Distortion Size", F, true},
        {"LVce", S, T("0.5 0.5"), "Vignette Center", F, true},
        {"CSbr", I, 0, "Red Saturation", C, true},
        {"CSby", I, 0, "Yellow Saturation", C, true},
        {"CSbg", I, 0, "Green Saturation", C, true},
        {"CSbc", I, 0, "Cyan Saturation", C, true},
        {"CSbb", I, 0, "Blue Saturation", C, true},
        {"CSbm", I, 0, "Magenta Saturation", C, true},
        {"CSsh", I, 0, "Shadow Saturation", C, true},
        {"CSmi", I, 0, "Midtone Saturation", C, true},
        {"CShi", I, 0, "Highlight Saturation", C, true},
        {"IRco", I, 0, "Color Contrast", F, true},
        {"IRho", I, 0, "Halation Opacity", F, true},
        {"IRhg", D, 20.0, "Halation Spread", F, true},
        {"BWpu", D, 0.0, "Push Processing", F, true},
        {"BW1c", S, T("RGB: 252 202 0 "), "Ink 1 Color", F, true},
        {"BW1s", I, 0, "Ink 1 Strength", F, true},
        {"BW1p", I, 100, "Ink 1 Position", F, true},
        {"BW2c", S, T("RGB: 0 0 60 "), "Ink 2 Color", F, true},
        {"BW2s", I, 0, "Ink 2 Strength", F, true},
        {"BW2p", I, 15, "Ink 2 Position", F, true},
        {"BWcc", S, T("0 40 -10 0 -40 10"), "Color Converter", W, true},
        {"TLcp", S, T("0.5 0.5"), "Texture Center", F, true},
        {"TLop", I, 100, "Texture Opacity", F, true},
        {"TLpr", I, 25, "Protect Center", F, true},
        {"TBLy", S, T("GrungeFrame1_rgb.jpg*^*0*^*0*^*1*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*1"),
         "Border Texture Layer", F, true},
        {"TDLy", S, T("dust6_rgb.jpg*^*2*^*0*^*0.6*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*1"),
         "Dust & Scratches Texture Layer", F, true},
        {"TLLy", S, T("LightLeak_CornerBlob_rgb.jpg*^*2*^*1*^*1*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*1"),
         "Light Leak Texture Layer", F, true},
        {"TxMO", S, T("Border"), "Texture Type", F, false},
    };
}

// Copies exactly four characters into a NUL-terminated buffer for MakeKey, so the code must have
// at least four characters and anything past the fourth is ignored.
int Key(const char* code)
{
    char buf[5] = {code[0], code[1], code[2], code[3], 0};
    return MakeKey(buf);
}

}  // namespace

TEST_F(ProductFilterTest, EveryProductKeyHasItsTypeDefaultNameGroupAndFlag)
{
    // The table has 101 rows; each is checked for type, default type id and value, description,
    // group membership and serialised flag, with SCOPED_TRACE naming the failing key.
    const auto table = ProductTable();
    ASSERT_EQ(table.size(), 101u);
    for (const Row& row : table) {
        SCOPED_TRACE(row.key);
        const int key = Key(row.key);
        EXPECT_EQ(Registry().GetTypeForKey(key), row.type);
        const QVariant def = Registry().GetDefaultValueForKey(key);
        EXPECT_EQ(def.typeId(), static_cast<int>(row.type));
        EXPECT_EQ(def, row.value);
        EXPECT_EQ(Registry().GetDescriptionForKey(key), QString::fromLatin1(row.name));
        EXPECT_TRUE(Registry().GetKeysForGroup(row.group).contains(key));
        EXPECT_EQ(Registry().GetNonSerializedKeysForGroup(row.group).contains(key), !row.serialised);
    }
    // The union of the three groups must also hold 101 keys; together with each row's key being
    // found in its group, this means the groups hold no key beyond the table.
    QSet<int> product = Registry().GetKeysForGroup(Keys::FMAF);
    product.unite(Registry().GetKeysForGroup(Keys::l4cf)).unite(Registry().GetKeysForGroup(Keys::l4bw));
    EXPECT_EQ(product.size(), 101);
}

TEST_F(ProductFilterTest, FrameworkKeysAndSerialisationByMode)
{
    // The framework group is compared as a whole set, so an added or dropped framework key fails
    // here; RndS sits in both the framework group and FMAF.
    const QSet<int> framework = Registry().GetKeysForGroup(Keys::FrameworkGroup);
    const QSet<int> expected{Keys::NLnl, Keys::TWsf, Keys::SEna, Keys::SEca, Keys::SEde, Keys::SEus,
                             Keys::SEmo, Keys::SEls, Keys::SElc, Keys::SEld, Keys::RndS};
    EXPECT_EQ(framework, expected);
    EXPECT_FALSE(Registry().HasKey(Keys::Intn));  // output intensity is not enabled
    EXPECT_TRUE(Registry().GetKeysForGroup(Keys::FMAF).contains(Keys::RndS));
    EXPECT_EQ(Registry().GetDefaultValueForKey(Keys::RndS), QVariant(1));
    EXPECT_EQ(Registry().GetDefaultValueForKey(Keys::SEde).typeId(), QMetaType::QString);
    EXPECT_FALSE(Registry().GetDefaultValueForKey(Keys::SEde).toString().isNull());

    // For both modes, the first list never serialises and the second always does, whatever the
    // mode.
    for (int mode : {Keys::l4cf, Keys::l4bw}) {
        for (int key : {Keys::SEna, Keys::SEca, Keys::SEde, Keys::SEls, Keys::SElc, Keys::SEld, Keys::NLnl,
                        Keys::TWsf, Keys::FUsC, Keys::TxMO})
            EXPECT_FALSE(Registry().CanSerializeForFilter(key, mode)) << KeyToText(key).toStdString();
        for (int key : {Keys::SEus, Keys::SEmo, Keys::RndS, Keys::FiMO, Keys::TBLy})
            EXPECT_TRUE(Registry().CanSerializeForFilter(key, mode)) << KeyToText(key).toStdString();
    }
    // CSbr is in group l4cf and BWcc in group l4bw, so each serialises only for its own mode.
    EXPECT_TRUE(Registry().CanSerializeForFilter(Keys::CSbr, Keys::l4cf));
    EXPECT_FALSE(Registry().CanSerializeForFilter(Keys::CSbr, Keys::l4bw));
    EXPECT_TRUE(Registry().CanSerializeForFilter(Keys::BWcc, Keys::l4bw));
    EXPECT_FALSE(Registry().CanSerializeForFilter(Keys::BWcc, Keys::l4cf));
    // CanSerialize without a mode also refuses SEna.
    EXPECT_FALSE(Registry().CanSerialize(Keys::SEna));
}

TEST(ProductParameterTable, DefaultTextureStrings)
{
    // Kind 0 ends in "1.0", while the TBLy table default ends in "1": it is the same text after
    // SingleLayer has parsed and rewritten it.
    EXPECT_EQ(GetDefaultTextureString(0), "GrungeFrame1_rgb.jpg*^*0*^*0*^*1*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*1.0");
    EXPECT_TRUE(GetDefaultTextureString(1).startsWith("dust6_rgb.jpg*^*2*^*0*^*0.6*^*"));
    EXPECT_TRUE(GetDefaultTextureString(2).startsWith("LightLeak_CornerBlob_rgb.jpg*^*2*^*1*^*1*^*"));
    // Kinds outside 0 to 2, negative ones included, give an empty text.
    EXPECT_TRUE(GetDefaultTextureString(3).isEmpty());
    EXPECT_TRUE(GetDefaultTextureString(-1).isEmpty());
}

// The upgrade of older presets builds its layers from the default texture texts: the table's
// layer defaults are those texts as layers.
TEST(ProductParameterTable, DefaultLayersAreTheDefaultTextures)
{
    // Pairs each layer key with the texture kind whose default text it should hold.
    const std::pair<int, int> layers[] = {{Keys::TBLy, 0}, {Keys::TDLy, 1}, {Keys::TLLy, 2}};
    for (const auto& [key, kind] : layers) {
        SingleLayer layer;
        // Parsing through SingleLayer normalises the text, e.g. kind 0's trailing "1.0" comes back
        // as "1", so the table default is compared with the rewritten text, not the raw one.
        layer.SetValueWithText(GetDefaultTextureString(kind));
        ASSERT_NE(ParameterTable::Find(key), nullptr);
        EXPECT_EQ(ParameterTable::Find(key)->defaultValue.toString(), layer.GetValueAsText()) << kind;
    }
}

TEST_F(ProductFilterTest, FilterObjectStartsWithEveryDefault)
{
    // The fresh filter's parameters hold exactly the registry's keys, with the setting name
    // "Neutral" for both modes and no modified flag.
    const FilterParameters& current = m_general->CurrentParameters();
    EXPECT_EQ(current.keys(), Registry().GetKeys());
    EXPECT_EQ(current.GetParameter<int>(Keys::FiMO), Keys::l4cf);
    EXPECT_EQ(current.GetParameter<int>(Keys::NLnl), 1);
    EXPECT_EQ(current.GetParameter<QString>(Keys::SEna), "Neutral");
    EXPECT_EQ(Product().GetSettingName(Keys::l4cf), "Neutral");
    EXPECT_EQ(Product().GetCategoryName(Keys::l4bw), "Neutral");
    EXPECT_FALSE(Product().GetModified(Keys::l4cf));
}

TEST_F(ProductFilterTest, InitializeParametersLeavesExactlyTheRegisteredKeys)
{
    // Starts from a map holding an unregistered key, a changed value and a non-empty map value:
    // InitializeParameters removes the first and resets the others, so CGgo goes from 77 back to
    // its default 50 and SEls ends empty.
    FilterParameters p;
    p.SetParameter(MakeKey("Xtra"), 5);
    p.SetParameter(Keys::CGgo, 77);
    p.SetParameter(Keys::SEls, QVariantMap{{"en-us", "Old"}});
    Product().InitializeParameters(p);
    EXPECT_FALSE(p.contains(MakeKey("Xtra")));
    EXPECT_EQ(p.keys(), Registry().GetKeys());
    EXPECT_EQ(p.GetParameter<int>(Keys::CGgo), 50);
    EXPECT_EQ(p.GetParameter<int>(Keys::RndS), 1);
    EXPECT_FALSE(p.GetParameter<bool>(Keys::SEus));
    EXPECT_FALSE(p.GetParameter<bool>(Keys::TWsf));
    EXPECT_TRUE(p.GetParameter<QVariantMap>(Keys::SEls).isEmpty());
    // SEde ends as an empty QString rather than an invalid variant.
    EXPECT_EQ(p.value(Keys::SEde), QVariant(QString("")));
}

TEST_F(ProductFilterTest, SettingNameDefaultFollowsTheModeWhenAFilterIsCreated)
{
    // The SEna default is taken from the current parameters' FiMO when CreateFilter runs: with
    // l4bw it becomes "Neutral (B&W)", and switching back to l4cf before the next CreateFilter
    // makes it "Neutral" again.
    m_general->CurrentParameters().SetParameter(Keys::FiMO, Keys::l4bw);
    auto bw = GeneralFilter::CreateFilter(0);
    EXPECT_EQ(Registry().GetDefaultValueForKey(Keys::SEna).toString(), "Neutral (B&W)");
    EXPECT_EQ(bw->GetSettingName(Keys::l4bw), "Neutral (B&W)");
    m_general->CurrentParameters().SetParameter(Keys::FiMO, Keys::l4cf);
    auto cf = GeneralFilter::CreateFilter(0);
    EXPECT_EQ(Registry().GetDefaultValueForKey(Keys::SEna).toString(), "Neutral");
    EXPECT_EQ(bw->GetSettingName(Keys::l4bw), "Neutral (B&W)");  // each instance keeps its own identity
}

TEST_F(ProductFilterTest, ProductAnswers)
{
    LumivaneFilter& f = Product();
    // GetFilterName answers only for the two modes; any other value, 0 and the group FMAF
    // included, gives a null QString.
    EXPECT_EQ(f.GetFilterIndex(), 0);
    EXPECT_EQ(f.GetFilterName(Keys::l4bw), "BlackAndWhite");
    EXPECT_EQ(f.GetFilterName(Keys::l4cf), "ColorFilm");
    EXPECT_TRUE(f.GetFilterName(0).isNull());
    EXPECT_TRUE(f.GetFilterName(Keys::FMAF).isNull());
    // The sub-filter name is null for both modes, whereas the base Filter returns its internal
    // name, as the framework test shows.
    EXPECT_TRUE(f.GetInternalSubFilterName(Keys::l4cf).isNull());
    EXPECT_TRUE(f.GetInternalSubFilterName(Keys::l4bw).isNull());
    EXPECT_EQ(f.GetInternalFilterName(), "Lumivane");
    EXPECT_STREQ(f.GetFilterUniqueString(), "Tesselwick Lumivane 5");
    // Output-layer support is 3 even for an empty parameter set.
    EXPECT_EQ(f.GetOutputLayerSupport(Keys::l4bw, FilterParameters()), 3);
    EXPECT_EQ(f.GetPreviewStartHint(), 3);
    EXPECT_EQ(f.GetNumberOfFilters(), 1);
    EXPECT_TRUE(f.Supports_CMYK());
    EXPECT_FALSE(f.Requires_Shape());
    EXPECT_EQ(f.GetListOfSettingModesToUpdate(), QStringList{"Lumivane"});
    EXPECT_EQ(f.GetListOfPartialPresetsModesToUpdate(),
              (QStringList{"ColorConversion", "ColorFilter", "ColorSaturation", "Focus", "Grain", "IR",
                           "SplitToning", "Textures", "Tone", "Vignette"}));
    // Only index 0 produces a filter.
    EXPECT_EQ(GeneralFilter::CreateFilter(1), nullptr);

    // One identity for both modes.
    f.SetSettingName("Warm", Keys::l4cf);
    // The setting name and modified flag written for l4cf are read back under l4bw, and both modes
    // return the same parameters object.
    f.SetModified(true, Keys::l4cf);
    EXPECT_EQ(f.GetSettingName(Keys::l4bw), "Warm");
    EXPECT_TRUE(f.GetModified(Keys::l4bw));
    EXPECT_EQ(&f.GetFilterParameters(Keys::l4cf), &f.GetFilterParameters(Keys::l4bw));
}

TEST_F(ProductFilterTest, PreviousUserSettingPath)
{
    // The previous user settings folder is the generic data location plus a fixed subpath; an
    // empty subfolder leaves the trailing slash.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    EXPECT_EQ(Product().GetPreviousUserSettingPath("Grain"), data + "/Tesselwick/Lumivane 4/Grain");
    EXPECT_EQ(Product().GetPreviousUserSettingPath(""), data + "/Tesselwick/Lumivane 4/");
}

TEST_F(ProductFilterTest, NewLayerName)
{
    LumivaneFilter& f = Product();
    // The map has no FiMO, so the name comes from the map's SEna, with " (modified)" added when
    // SEmo is true; an empty map yields only the fixed prefix.
    FilterParametersMap withoutMode;
    withoutMode.insert(Keys::SEna, "Portrait");
    withoutMode.insert(Keys::SEmo, false);
    EXPECT_EQ(f.GetNewLayerName(withoutMode), "Lumivane 5 - Portrait");
    withoutMode.insert(Keys::SEmo, true);
    EXPECT_EQ(f.GetNewLayerName(withoutMode), "Lumivane 5 - Portrait (modified)");
    EXPECT_EQ(f.GetNewLayerName(FilterParametersMap()), "Lumivane 5 - ");

    // Passing -1 as the mode still sets the single shared identity.
    f.SetSettingName("Own %1 name", -1);
    f.SetModified(false, -1);
    // Once FiMO is present, the map's SEna and SEmo are ignored, and the "%1" in the filter's name
    // is copied verbatim rather than used as a format argument.
    FilterParametersMap withMode = withoutMode;
    withMode.insert(Keys::FiMO, Keys::l4bw);
    EXPECT_EQ(f.GetNewLayerName(withMode), "Lumivane 5 - Own %1 name");  // the filter's own identity
}

TEST_F(ProductFilterTest, ParametersForTheHost)
{
    // Starts from every current parameter, plus localized-name and modified entries and an
    // unregistered key.
    FilterParametersMap map = m_general->CurrentParameters();
    map.insert(Keys::SEls, QVariantMap{{"en-us", "Warm"}});
    map.insert(Keys::SEna, "Warm");
    map.insert(Keys::SEmo, true);
    map.insert(MakeKey("Xtra"), 1);

    // Without FiMO the map must come back unchanged, the unregistered key included.
    FilterParametersMap withoutMode = map;
    withoutMode.remove(Keys::FiMO);
    FilterParametersMap unchanged = withoutMode;
    Product().ProcessParametersMapForWritingToHost(unchanged);
    EXPECT_EQ(unchanged, withoutMode);

    // With FiMO set to l4bw the map keeps only what that mode serialises: SEls is emptied but SElc
    // and SEld are present, SEna and SEmo keep their values, the l4bw keys BWcc and PRcc stay, and
    // l4cf keys, non-serialised keys and the unregistered key are removed.
    map.insert(Keys::FiMO, Keys::l4bw);
    Product().ProcessParametersMapForWritingToHost(map);
    EXPECT_TRUE(map.value(Keys::SEls).toMap().isEmpty());
    EXPECT_TRUE(map.contains(Keys::SElc) && map.contains(Keys::SEld));
    EXPECT_EQ(map.value(Keys::SEna).toString(), "Warm");
    EXPECT_TRUE(map.value(Keys::SEmo).toBool());
    for (int key : {Keys::SEca, Keys::SEde, Keys::SEus, Keys::BWcc, Keys::PRcc, Keys::RndS, Keys::FiMO})
        EXPECT_TRUE(map.contains(key)) << KeyToText(key).toStdString();
    for (int key : {Keys::NLnl, Keys::TWsf, Keys::CSbr, Keys::PRsa, Keys::CFsb, Keys::FUsC, Keys::TxMO,
                    MakeKey("Xtra")})
        EXPECT_FALSE(map.contains(key)) << KeyToText(key).toStdString();
}

TEST_F(ProductFilterTest, FactoryFolderAndTextureFolder)
{
    // The environment variable is saved first and restored at the end, so later tests see its
    // original value.
    const QByteArray saved = qgetenv("LUMIVANE_APPDATA");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // With the variable pointing at an existing directory, the factory folder is that directory's
    // absolute path and the texture folder is its Textures subfolder with a trailing slash.
    qputenv("LUMIVANE_APPDATA", dir.path().toLocal8Bit());
    const QString factory = m_general->GetFactorySettingsFolderPath();
    EXPECT_EQ(factory, QDir(dir.path()).absolutePath());
    MultipleLayers layers;
    EXPECT_EQ(layers.GetTextureFolder(), factory + "/Textures/");

    // A directory that does not exist gives an empty factory folder, and, after Reset, an empty
    // texture folder.
    qputenv("LUMIVANE_APPDATA", (dir.path() + "/missing").toLocal8Bit());
    EXPECT_EQ(m_general->GetFactorySettingsFolderPath(), "");
    layers.Reset();
    EXPECT_EQ(layers.GetTextureFolder(), "");  // never a lookup at the root

    qputenv("LUMIVANE_APPDATA", dir.path().toLocal8Bit());
    // Destroying the GeneralFilter must also leave the global pGenFilter null.
    m_general.reset();
    EXPECT_EQ(pGenFilter, nullptr);
    // Tools and thumbnail renders run without a filter object: the catalogue is still found.
    EXPECT_EQ(MultipleLayers().GetTextureFolder(), factory + "/Textures/");
    // Without a filter object the texture folder still follows the variable and is empty when the
    // directory is missing.
    qputenv("LUMIVANE_APPDATA", (dir.path() + "/missing").toLocal8Bit());
    EXPECT_EQ(MultipleLayers().GetTextureFolder(), "");
    qputenv("LUMIVANE_APPDATA", saved);
}

// --- framework registration with other answers --------------------------------------------------

namespace {

// Minimal Filter whose output-layer count and intensity answer come from its constructor; it is
// used to see which framework keys those two answers register, and its other methods return fixed
// values or null.
class AnswersFilter : public Filter
{
public:
    AnswersFilter(int outputLayers, bool intensity) : m_outputLayers(outputLayers), m_intensity(intensity) {}
    int GetOutputLayerSupport(int, const FilterParameters&) const override { return m_outputLayers; }
    bool OutputIntensityEnabled() const override { return m_intensity; }
    const char* GetFilterUniqueString() const override { return "test"; }
    void RegisterParameterTypes() override {}
    QString GetInternalFilterName() const override { return "Test"; }
    RenderPipeline<unsigned char>* Get8BitRenderPipeline() override { return nullptr; }
    RenderPipeline<unsigned short>* Get16BitRenderPipeline() override { return nullptr; }
    QString GetPreviousUserSettingPath(const QString&) override { return {}; }
    int GetNumberOfFilters() const override { return 1; }

private:
    int m_outputLayers;
    bool m_intensity;
};

}  // namespace

TEST(FrameworkParameters, NewLayerAndIntensityKeysDependOnTheFiltersAnswers)
{
    // Separate registries keep these registrations away from the singleton and from each other.
    ParameterTypeRegistry none, layers, both;
    AnswersFilter(0, true).RegisterFrameworkParameterTypes(none);
    AnswersFilter(3, false).RegisterFrameworkParameterTypes(layers);
    AnswersFilter(1, true).RegisterFrameworkParameterTypes(both);
    // In these three cases NLnl appears with a non-zero layer count, and Intn only when intensity
    // is enabled together with a non-zero layer count: (0, true) registers neither key.
    EXPECT_FALSE(none.HasKey(Keys::NLnl) || none.HasKey(Keys::Intn));
    EXPECT_TRUE(layers.HasKey(Keys::NLnl));
    EXPECT_FALSE(layers.HasKey(Keys::Intn));
    EXPECT_TRUE(both.HasKey(Keys::Intn));
    EXPECT_TRUE(both.CanSerializeForFilter(Keys::Intn, Keys::l4cf));
    // With neither key the framework registers 10 keys, one fewer than the product's 11-key
    // framework set, which includes NLnl.
    EXPECT_EQ(none.GetKeys().size(), 10);

    // The base filter's defaults.
    AnswersFilter f(0, false);
    // The base Filter keeps no setting name: it reads null, and SetSettingName has no effect.
    EXPECT_TRUE(f.GetSettingName(Keys::l4cf).isNull());
    f.SetSettingName("ignored", Keys::l4cf);
    EXPECT_TRUE(f.GetSettingName(Keys::l4cf).isNull());
    // The sub-filter name and the setting-mode list both default to the internal name.
    EXPECT_EQ(f.GetInternalSubFilterName(Keys::l4cf), "Test");
    EXPECT_EQ(f.GetListOfSettingModesToUpdate(), QStringList{"Test"});
    EXPECT_EQ(f.GetPreviewStartHint(), 3);
    QString report;
    FilterParametersMap map;
    // An unreadable setting text makes UpdateSetting return false and append one error line to the
    // report.
    EXPECT_FALSE(f.UpdateSetting("<setting", "Test", map, report));
    EXPECT_EQ(report, "Error found while trying to read setting\n");
}

// --- pipelines through the registered factory ---------------------------------------------------

namespace {
// Records each pipeline's construction and destruction in order; it is cleared before the factory
// test compares it.
std::vector<std::string> g_pipelineLog;
}

// Defines RenderPipeline for this test program as a recorder: each construction and destruction
// appends "make" or "drop" plus its name to g_pipelineLog.
template <typename T>
class RenderPipeline
{
public:
    RenderPipeline(LumivaneFilter& owner, const char* name) : filter(&owner), m_name(name)
    {
        g_pipelineLog.push_back(std::string("make ") + name);
    }
    ~RenderPipeline() { g_pipelineLog.push_back(std::string("drop ") + m_name); }
    // Points back at the owning filter and is checked against the filter that asked for the
    // pipeline.
    LumivaneFilter* filter;

private:
    // Points at a string literal, so the name stays valid for the whole life of the pipeline.
    const char* m_name;
};

namespace {

// Factory returning recording pipelines named "8" and "16".
class FakePipelineFactory : public RenderPipelineFactory
{
public:
    std::shared_ptr<RenderPipeline<unsigned char>> Create8BitPipeline(LumivaneFilter& owner) override
    {
        return std::make_shared<RenderPipeline<unsigned char>>(owner, "8");
    }
    std::shared_ptr<RenderPipeline<unsigned short>> Create16BitPipeline(LumivaneFilter& owner) override
    {
        return std::make_shared<RenderPipeline<unsigned short>>(owner, "16");
    }
};

}  // namespace

TEST(LumivaneFilterPipelines, MadeThroughTheFactoryEightBitFirstAndDroppedSixteenBitFirst)
{
    {
        // Before any factory is registered, a filter has no pipelines.
        LumivaneFilter without;
        EXPECT_EQ(without.Get8BitRenderPipeline(), nullptr);
        EXPECT_EQ(without.Get16BitRenderPipeline(), nullptr);
    }
    // Registers the fake factory, then clears the log so only this block's events are compared.
    RenderPipelineFactory::Register(std::make_shared<FakePipelineFactory>());
    g_pipelineLog.clear();
    {
        // The filter and its pipelines are destroyed at the end of this block, before the log is
        // checked.
        auto filter = GeneralFilter::CreateFilter(0);
        ASSERT_NE(filter->Get8BitRenderPipeline(), nullptr);
        ASSERT_NE(filter->Get16BitRenderPipeline(), nullptr);
        EXPECT_EQ(filter->Get8BitRenderPipeline()->filter, filter.get());
        EXPECT_EQ(filter->Get16BitRenderPipeline()->filter, filter.get());
    }
    // Unregisters the factory, so filters made afterwards get no pipelines.
    RenderPipelineFactory::Register(nullptr);
    // The 8-bit pipeline is made before the 16-bit one and dropped after it.
    EXPECT_EQ(g_pipelineLog, (std::vector<std::string>{"make 8", "make 16", "drop 16", "drop 8"}));
}

TEST_F(ProductFilterTest, CurrentParametersKeepOnlySerialisableKeysOfTheMode)
{
    // GetCurrentParameters returns 0 and, with FiMO set to l4bw, copies only keys that serialise
    // for that mode: SEus, SEmo, RndS, BWcc and FiMO are copied, and non-serialised keys and the
    // l4cf keys CSbr and CFsb are left out.
    m_general->CurrentParameters().SetParameter(Keys::FiMO, Keys::l4bw);
    FilterParametersMap out;
    EXPECT_EQ(m_general->GetCurrentParameters(out), 0);
    for (int key : {Keys::SEus, Keys::SEmo, Keys::RndS, Keys::BWcc, Keys::FiMO})
        EXPECT_TRUE(out.contains(key)) << KeyToText(key).toStdString();
    for (int key : {Keys::SEna, Keys::SEls, Keys::NLnl, Keys::TWsf, Keys::FUsC, Keys::CSbr, Keys::CFsb})
        EXPECT_FALSE(out.contains(key)) << KeyToText(key).toStdString();

    // Without 'FiMO' every key that no group excludes stays, the other mode's keys included.
    m_general->CurrentParameters().remove(Keys::FiMO);
    // Asked again with FiMO removed from the current parameters.
    m_general->GetCurrentParameters(out);
    EXPECT_TRUE(out.contains(Keys::CSbr) && out.contains(Keys::BWcc));
    EXPECT_FALSE(out.contains(Keys::SEna) || out.contains(Keys::TxMO));
}
