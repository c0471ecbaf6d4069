// The factory presets in data/: whole looks in "Lumivane/" and the effect-group presets, read
// the way the preset store, the filter object and the group preset boxes read them.
#include "FactoryDataSupport.h"

#include "filter/params/FilterParameters.h"
#include "filter/GeneralFilter.h"
#include "filter/params/ParameterTypeRegistry.h"
#include "filter/presets/SettingsManager.h"
#include "filter/XMLSettingReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QXmlStreamReader>

#include <functional>
#include <memory>

namespace {

// The keys a file names in its "param" elements, in file order (unknown keys included).
QList<QPair<int, QString>> RawParameters(const QString& path)
{
    // Reads the XML directly instead of through the settings reader, so the tests see every stored
    // text exactly as written, including keys the registry does not know. A file that cannot be
    // opened gives an empty list, and a missing or unreadable keyid becomes 0.
    QList<QPair<int, QString>> result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    QXmlStreamReader reader(&file);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("param")) {
            const int key = static_cast<int>(reader.attributes().value(QLatin1String("keyid")).toUInt());
            // readElementText moves the reader past the element's end, so the loop continues after
            // this parameter.
            result.append({key, reader.readElementText()});
        }
    }
    return result;
}

// Returns the full paths of the *.f1s files directly in the folder, sorted by name. A missing
// folder yields an empty list, which callers either assert against or count.
QStringList PresetFiles(const QString& folder)
{
    QStringList paths;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.f1s")}, QDir::Files, QDir::Name))
        paths.append(dir.filePath(name));
    return paths;
}

// The keys each group preset box loads.
const QMap<QString, QList<int>>& GroupKeys()
{
    // Keyed by the same folder names as kGroupFolders. A folder missing here would give an empty
    // list through value(), and every stored key would then fail the group-membership check.
    static const QMap<QString, QList<int>> keys{
        {"ColorFilter", {Keys::CFfd, Keys::CFfc, Keys::CFwa, Keys::CFpb}},
        {"ColorConversion", {Keys::BWcc}},
        {"ColorSaturation", {Keys::CFsb, Keys::CSsh, Keys::CSmi, Keys::CShi, Keys::CSbr, Keys::CSby, Keys::CSbg,
                             Keys::CSbc, Keys::CSbb, Keys::CSbm}},
        {"Tone", {Keys::CErg, Keys::CEre, Keys::CEgr, Keys::CEbl}},
        {"SplitToning", {Keys::BW1c, Keys::BW1s, Keys::BW1p, Keys::BW2c, Keys::BW2s, Keys::BW2p}},
        {"Focus", {Keys::CFsa, Keys::CFsr, Keys::CFst, Keys::CFsl, Keys::CFbo, Keys::CFbr, Keys::CFlb}},
        {"Grain", {Keys::CGst, Keys::CGsh, Keys::CGmi, Keys::CGhi, Keys::CGgo, Keys::CGgc, Keys::BWpu, Keys::CGau,
                   Keys::CGff, Keys::CGsr, Keys::CGsa}},
        {"IR", {Keys::IRco, Keys::IRho, Keys::IRhg}},
        {"Vignette", {Keys::LVva, Keys::LVvs, Keys::LVrn, Keys::LVvf, Keys::LVda, Keys::LVds, Keys::LVce}},
        {"Textures", {Keys::TBLy, Keys::TDLy, Keys::TLLy, Keys::TLop, Keys::TLpr, Keys::TLcp}},
    };
    return keys;
}

// One whole preset as LoadWholePresets reads it: mode comes from the validation call and values
// from the settings read.
struct LoadedPreset
{
    QString path;
    QString name;
    QString category;
    int mode = 0;
    FilterParameters values;
};

class FactoryPresets : public ::testing::Test
{
protected:
    // Each test gets a fresh GeneralFilter, which TearDown releases before the next one is built.
    void SetUp() override { m_general = std::make_unique<GeneralFilter>(nullptr, 0); }
    void TearDown() override { m_general.reset(); }

    QString WholeFolder() const { return DataFolder() + QStringLiteral("/Lumivane"); }

    // The return values of validation and reading are not checked here; the first test asserts
    // them for the same files.
    QList<LoadedPreset> LoadWholePresets()
    {
        QList<LoadedPreset> presets;
        for (const QString& path : PresetFiles(WholeFolder())) {
            LoadedPreset preset;
            preset.path = path;
            QString description;
            XMLSettingReader().ValidateSettingInFile(path, "Lumivane", preset.name, preset.category, description,
                                                     &preset.mode);
            XMLSettingReader().ReadSettingsFromFile(path, preset.values);
            presets.append(preset);
        }
        return presets;
    }

    std::unique_ptr<GeneralFilter> m_general;
};

TEST_F(FactoryPresets, EveryWholePresetLoadsWithoutWarningAndHoldsOnlyValidValues)
{
    const ParameterTypeRegistry& registry = ParameterTypeRegistry::single;
    const QStringList files = PresetFiles(WholeFolder());
    // Without this assertion, an empty or misplaced data folder would let the loop pass without
    // checking anything.
    ASSERT_FALSE(files.isEmpty());
    for (const QString& path : files) {
        SCOPED_TRACE(path.toStdString());
        // Created inside the loop so that the messages it holds belong to this file alone.
        WarningRecorder warnings;
        QString name, category, description;
        int mode = 0;
        EXPECT_TRUE(XMLSettingReader().ValidateSettingInFile(path, "Lumivane", name, category, description, &mode));
        FilterParametersMap map;
        EXPECT_TRUE(XMLSettingReader().ReadSettingsFromFile(path, map));
        EXPECT_TRUE(mode == Keys::l4cf || mode == Keys::l4bw);
        EXPECT_FALSE(name.isEmpty());
        EXPECT_FALSE(category.isEmpty());
        EXPECT_FALSE(description.isEmpty());
        // The command line and the store find a preset by category and name.
        EXPECT_EQ(QFileInfo(path).fileName(), SettingsManager::FilenameFromCategoryAndName(category, name));

        QSet<int> present;
        // The raw texts are checked rather than parsed values, so a value the reader would convert
        // or drop is still seen. Every key read is also noted for the completeness check below.
        for (const auto& [key, text] : RawParameters(path)) {
            present.insert(key);
            EXPECT_TRUE(registry.HasKey(key)) << KeyToText(key).toStdString();
            EXPECT_TRUE(registry.CanSerializeForFilter(key, mode)) << KeyToText(key).toStdString();
            const QString problem = CheckStoredValue(key, text, DataFolder());
            EXPECT_TRUE(problem.isEmpty()) << KeyToText(key).toStdString() << " = '" << text.toStdString()
                                           << "': " << problem.toStdString();
        }
        // A whole preset replaces the whole look: it holds every written key of its mode.
        QSet<int> productKeys = registry.GetKeysForGroup(Keys::FMAF);
        productKeys.unite(registry.GetKeysForGroup(mode));
        for (int key : productKeys) {
            if (registry.CanSerializeForFilter(key, mode)) {
                EXPECT_TRUE(present.contains(key)) << "missing " << KeyToText(key).toStdString();
            }
        }
        EXPECT_TRUE(warnings.Messages().isEmpty()) << warnings.Messages().join("\n").toStdString();
    }
}

// Category and name together must be unique. Neutral presets count only toward the two flags,
// which need the exact name and mode. All other looks count by mode: 18 colour and 12
// black-and-white passes, while 25 and 5 fails the per-mode minimum.
TEST_F(FactoryPresets, LibraryHoldsBothNeutralsAndThirtyLooksInBothModes)
{
    const QList<LoadedPreset> presets = LoadWholePresets();
    QSet<QString> identities;
    int colour = 0;
    int blackAndWhite = 0;
    bool neutral = false;
    bool neutralBW = false;
    for (const LoadedPreset& p : presets) {
        EXPECT_FALSE(identities.contains(p.category + "|" + p.name)) << p.name.toStdString();
        identities.insert(p.category + "|" + p.name);
        if (p.category == "Neutral") {
            neutral |= p.name == "Neutral" && p.mode == Keys::l4cf;
            neutralBW |= p.name == "Neutral (B&W)" && p.mode == Keys::l4bw;
            continue;
        }
        (p.mode == Keys::l4cf ? colour : blackAndWhite)++;
    }
    EXPECT_TRUE(neutral);
    EXPECT_TRUE(neutralBW);
    EXPECT_GE(colour + blackAndWhite, 30);
    EXPECT_GE(colour, 10);
    EXPECT_GE(blackAndWhite, 10);
}

TEST_F(FactoryPresets, NeutralsHoldTheDefaultsAndEveryLookDiffersFromThem)
{
    const ParameterTypeRegistry& registry = ParameterTypeRegistry::single;
    // Keys that name or steer a look without changing pixels.
    const QSet<int> bookkeeping{Keys::FiMO, Keys::RndS, Keys::PRfo, Keys::PRgr, Keys::PRto, Keys::PRvi, Keys::PRcf,
                                Keys::PRsa, Keys::PRir, Keys::PRcz, Keys::PRcc, Keys::PRtx, Keys::SEna, Keys::SEca,
                                Keys::SEde, Keys::SEls, Keys::SElc, Keys::SEld};
    // Lists the keys whose value, compared as text, differs from the registry default, skipping
    // bookkeeping keys. A Neutral preset must list none, and any other look must list at least
    // one.
    auto effectChanges = [&](const FilterParameters& values) {
        QStringList changed;
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            if (bookkeeping.contains(it.key()))
                continue;
            const QVariant fallback = registry.GetDefaultValueForKey(it.key());
            if (it.value().toString() != fallback.toString())
                changed.append(KeyToText(it.key()));
        }
        return changed;
    };
    for (const LoadedPreset& p : LoadWholePresets()) {
        SCOPED_TRACE(p.path.toStdString());
        const QStringList changed = effectChanges(p.values);
        if (p.category == "Neutral")
            EXPECT_TRUE(changed.isEmpty()) << changed.join(' ').toStdString();
        else
            EXPECT_FALSE(changed.isEmpty());
    }
}

TEST_F(FactoryPresets, TheLooksTogetherUseEveryEffectGroup)
{
    const ParameterTypeRegistry& registry = ParameterTypeRegistry::single;
    // Requires the key to be present, so an absent key counts as unchanged.
    auto differs = [&](const FilterParameters& v, int key) {
        return v.contains(key) && v.value(key).toString() != registry.GetDefaultValueForKey(key).toString();
    };
    // A layer counts as on when its text has all 13 fields and field 4 is exactly 1, a flag
    // CheckLayer allows only as 0 or 1.
    auto layerOn = [](const FilterParameters& v, int key) {
        const QStringList fields = v.GetParameter<QString>(key).split("*^*");
        return fields.size() == 13 && fields[4] == "1";
    };
    // Builds one predicate per film format: grain strength above zero with that format selected.
    auto grainOf = [](int format) {
        return [format](const FilterParameters& v) {
            return v.GetParameter<double>(Keys::CGst) > 0.0 && v.GetParameter<int>(Keys::CGff) == format;
        };
    };
    // A group passes when at least one look satisfies its predicate. The channel mixer counts only
    // in black-and-white mode.
    const std::pair<const char*, std::function<bool(const FilterParameters&)>> groups[] = {
        {"colour filter", [&](const FilterParameters& v) { return differs(v, Keys::CFfd) || differs(v, Keys::CFwa); }},
        {"channel mixer", [&](const FilterParameters& v) {
             return v.GetParameter<int>(Keys::FiMO) == Keys::l4bw && differs(v, Keys::BWcc);
         }},
        {"film strip", [](const FilterParameters& v) { return v.GetParameter<bool>(Keys::CFs1); }},
        {"tone curve", [&](const FilterParameters& v) { return differs(v, Keys::CErg) || differs(v, Keys::CEbl); }},
        {"saturation", [&](const FilterParameters& v) { return differs(v, Keys::CFsb) || differs(v, Keys::CSbr); }},
        {"split toning", [](const FilterParameters& v) {
             return v.GetParameter<int>(Keys::BW1s) > 0 || v.GetParameter<int>(Keys::BW2s) > 0;
         }},
        {"infrared", [](const FilterParameters& v) { return v.GetParameter<int>(Keys::IRco) > 0; }},
        {"halation", [](const FilterParameters& v) { return v.GetParameter<int>(Keys::IRho) > 0; }},
        {"sharpening", [](const FilterParameters& v) { return v.GetParameter<double>(Keys::CFsa) > 0.0; }},
        {"blur", [](const FilterParameters& v) { return v.GetParameter<int>(Keys::CFbo) > 0; }},
        {"lens blur", [](const FilterParameters& v) { return v.GetParameter<int>(Keys::CFlb) > 0; }},
        {"grain 135", grainOf(Keys::fiF1)},
        {"grain 120", grainOf(Keys::fiF2)},
        {"grain 4x5", grainOf(Keys::fiF3)},
        {"push processing", [](const FilterParameters& v) { return v.GetParameter<double>(Keys::BWpu) > 0.0; }},
        {"vignette", [](const FilterParameters& v) { return v.GetParameter<int>(Keys::LVva) != 0; }},
        {"border", [&](const FilterParameters& v) { return layerOn(v, Keys::TBLy); }},
        {"light leak", [&](const FilterParameters& v) { return layerOn(v, Keys::TLLy); }},
        {"dust and scratches", [&](const FilterParameters& v) { return layerOn(v, Keys::TDLy); }},
    };
    const QList<LoadedPreset> presets = LoadWholePresets();
    for (const auto& [group, used] : groups) {
        bool found = false;
        for (const LoadedPreset& p : presets)
            found |= used(p.values);
        EXPECT_TRUE(found) << "no look uses " << group;
    }
}

// UseThisSetting must return 0 for a known category and name and -1 for an unknown one. After the
// known one, the current parameters must show black-and-white mode with grain, and neither call
// may log a warning.
TEST_F(FactoryPresets, TheDemoPresetAppliesThroughTheFilterObject)
{
    WarningRecorder warnings;
    ASSERT_EQ(0, m_general->UseThisSetting(true, "Black and White", "Classic Grain"));
    FilterParametersMap current;
    m_general->GetCurrentParameters(current);
    const FilterParameters values(current);
    EXPECT_EQ(Keys::l4bw, values.GetParameter<int>(Keys::FiMO));
    EXPECT_GT(values.GetParameter<double>(Keys::CGst), 0.0);
    EXPECT_EQ(-1, m_general->UseThisSetting(true, "Black and White", "No Such Look"));
    EXPECT_TRUE(warnings.Messages().isEmpty()) << warnings.Messages().join("\n").toStdString();
}

TEST_F(FactoryPresets, ThePresetStoreListsEveryWholePresetAndNoGroupPreset)
{
    // Only store entries whose key begins with '>' count as factory entries. Their number must
    // equal the file count of the whole-look folder, so a group preset listed by the store would
    // raise the count and fail.
    const int files = PresetFiles(WholeFolder()).size();
    SettingsManager store;
    int factory = 0;
    for (auto it = store.Entries().cbegin(); it != store.Entries().cend(); ++it) {
        if (!it.key().startsWith('>'))
            continue;
        ++factory;
        EXPECT_FALSE(it.value()->name.isEmpty()) << it.key().toStdString();
        EXPECT_FALSE(it.value()->category.isEmpty()) << it.key().toStdString();
        EXPECT_TRUE(it.value()->filterMode == Keys::l4cf || it.value()->filterMode == Keys::l4bw);
    }
    EXPECT_EQ(files, factory);
}

// For each group folder, the registry default of the group's preset key must name a file there
// that holds the registry defaults of all the group's keys. Each other preset must store every
// group key, and no other key, with a valid value.
TEST_F(FactoryPresets, EveryGroupFolderHoldsItsDefaultPresetAndOnlyGroupValues)
{
    const ParameterTypeRegistry& registry = ParameterTypeRegistry::single;
    for (const GroupFolder& group : kGroupFolders) {
        SCOPED_TRACE(group.folder);
        const QString folder = DataFolder() + QLatin1Char('/') + group.folder;
        const QList<int> keys = GroupKeys().value(group.folder);

        // The registered default of the group's preset key names a preset that is really off.
        const QString reference = registry.GetDefaultValueForKey(group.presetKey).toString();
        // The reference must have the "Factory: " form; mid(9) below drops that prefix to get the
        // file name.
        ASSERT_TRUE(reference.startsWith("Factory: "));
        FilterParametersMap defaults;
        ASSERT_TRUE(XMLSettingReader().ReadSettingsFromFile(folder + "/" + reference.mid(9) + ".f1s", defaults));
        for (int key : keys) {
            ASSERT_TRUE(defaults.contains(key)) << KeyToText(key).toStdString();
            EXPECT_EQ(registry.GetDefaultValueForKey(key).toString(), defaults.value(key).toString())
                << KeyToText(key).toStdString();
        }

        int presets = 0;
        for (const QString& path : PresetFiles(folder)) {
            // The texture catalogue shares the "Textures" folder; its entries are checked with it.
            const QString base = path.chopped(4);
            // chopped(4) drops ".f1s", so Foo.f1s is skipped when Foo_rgb.jpg or Foo_rgba.png sits
            // beside it.
            if (QFileInfo::exists(base + "_rgb.jpg") || QFileInfo::exists(base + "_rgba.png"))
                continue;
            SCOPED_TRACE(path.toStdString());
            ++presets;
            WarningRecorder warnings;
            QString name, category, description;
            // The folder name is passed as the expected kind; nullptr means no mode is read back.
            EXPECT_TRUE(XMLSettingReader().ValidateSettingInFile(path, group.folder, name, category, description,
                                                                 nullptr));
            FilterParametersMap map;
            EXPECT_TRUE(XMLSettingReader().ReadSettingsFromFile(path, map));
            EXPECT_EQ(QFileInfo(path).fileName(), SettingsManager::FilenameFromCategoryAndName(category, name));
            QSet<int> present;
            for (const auto& [key, text] : RawParameters(path)) {
                present.insert(key);
                EXPECT_TRUE(keys.contains(key)) << "not a key of the group: " << KeyToText(key).toStdString();
                const QString problem = CheckStoredValue(key, text, DataFolder());
                EXPECT_TRUE(problem.isEmpty()) << KeyToText(key).toStdString() << ": " << problem.toStdString();
            }
            for (int key : keys)
                EXPECT_TRUE(present.contains(key)) << "missing " << KeyToText(key).toStdString();
            EXPECT_TRUE(warnings.Messages().isEmpty()) << warnings.Messages().join("\n").toStdString();
        }
        // With texture catalogue entries excluded, at least two presets must remain in each
        // folder.
        EXPECT_GE(presets, 2);
    }
}

}  // namespace
