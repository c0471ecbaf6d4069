// The host-facing filter object: applying parameter sets and preset references, reading presets
// by category and name, folders, creation through the interface.
#include "filter/Filter.h"
#include "filter/params/FilterParameters.h"
#include "filter/GeneralFilter.h"
#include "filter/IGeneralFilter.h"
#include "filter/params/ParameterKeys.h"
#include "filter/presets/SettingsManager.h"
#include "imaging/qt/TWColor.h"

#include "PresetTestSupport.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// Fixture for the filter object; m_general, m_info, m_temp and folder helpers such as
// UserPresets() come from PresetFolders.
class FilterObject : public PresetFolders
{
protected:
    // Returns a reference, so each call reads the parameters as the latest call left them, while a
    // copy taken earlier keeps the old state for comparison.
    FilterParameters& Current() { return m_general->CurrentParameters(); }

    // Counts newSettingLoaded() while alive.
    struct SignalCount
    {
        explicit SignalCount(GeneralFilter* filter)
        {
            // The member QObject is the connection's context, so Qt drops the lambda when this
            // object goes and no later signal reaches a dead count.
            QObject::connect(filter, &GeneralFilter::newSettingLoaded, &context, [this] { ++count; });
        }
        QObject context;
        int count = 0;
    };

    // Builds the four-entry map that is read as a reference to a stored preset by category, name
    // and user flag; the five-entry case in PresetReferenceReadsTheNamedPreset shows that one more
    // entry makes the map carry values instead.
    static FilterParametersMap Reference(const QVariant& category, const QVariant& name, bool user,
                                         const QVariant& fourth = Keys::l4cf)
    {
        // Starts from an empty QMap on purpose: a default-constructed map already holds the three
        // per-locale maps, which would push it past four entries.
        FilterParametersMap map{QMap<int, QVariant>{}};
        map.insert(Keys::SEca, category);
        map.insert(Keys::SEna, name);
        map.insert(Keys::SEus, user);
        map.insert(Keys::FiMO, fourth);
        return map;
    }
};

}  // namespace

TEST_F(FilterObject, MergesASetAndAnnouncesIt)
{
    SignalCount signal(m_general.get());
    const FilterParameters before = Current();
    // Also built from an empty QMap, so the merge carries RndS alone and not the three empty
    // per-locale maps a default map would bring along.
    FilterParametersMap onlySeed{QMap<int, QVariant>{{Keys::RndS, 99}}};
    // 0 means the map was taken; refusals return -1, as the later tests show.
    EXPECT_EQ(m_general->UseTheseParameters(onlySeed), 0);
    EXPECT_EQ(signal.count, 1);
    FilterParameters expected = before;
    expected.SetParameter(Keys::RndS, 99);
    EXPECT_EQ(Current(), expected) << "every other key, 'FiMO' included, keeps its value";

    // The preset identity also goes to the filter definition.
    FilterParametersMap identity;
    // A default-constructed map, so the three empty per-locale maps ride along; the four identity
    // keys go to the filter definition and are read back for mode Keys::l4cf.
    identity.insert(Keys::SEna, "Warm");
    identity.insert(Keys::SEca, "Portraits");
    identity.insert(Keys::SEus, true);
    identity.insert(Keys::SEmo, true);
    EXPECT_EQ(m_general->SetParameters(identity), 0);
    Filter& filter = *m_general->GetFilter();
    EXPECT_EQ(filter.GetSettingName(Keys::l4cf), "Warm");
    EXPECT_EQ(filter.GetCategoryName(Keys::l4cf), "Portraits");
    EXPECT_TRUE(filter.GetUserSetting(Keys::l4cf));
    EXPECT_TRUE(filter.GetModified(Keys::l4cf));
    EXPECT_EQ(signal.count, 1) << "SetParameters does not announce";
}

TEST_F(FilterObject, StringCodedPerLocaleMapsAreDecoded)
{
    FilterParametersMap map{QMap<int, QVariant>{}};
    // Traced: the text splits at " -=- " into key, type and value triples, giving en-us "Warm" and
    // ja-jp "Atatakai"; "fr-fr" is left without a value, so it is absent from the expected map.
    map.insert(Keys::SEls, "en-us -=- QString -=- Warm -=- ja-jp -=- QString -=- Atatakai -=- fr-fr -=- QString");
    // "n", "int", "12" gives the integer 12; the unknown type keeps "odd" as a key with an invalid
    // value rather than dropping it.
    map.insert(Keys::SElc, "n -=- int -=- 12 -=- odd -=- NoSuchType -=- 1");
    map.insert(Keys::CFwc, "a -=- QString -=- b");  // a string parameter stays a string
    ASSERT_EQ(m_general->SetParameters(map), 0);
    EXPECT_EQ(Current().value(Keys::SEls).toMap(), (QVariantMap{{"en-us", "Warm"}, {"ja-jp", "Atatakai"}}));
    const QVariantMap numbers = Current().value(Keys::SElc).toMap();
    EXPECT_EQ(numbers.value("n"), QVariant(12));
    EXPECT_TRUE(numbers.contains("odd"));
    EXPECT_FALSE(numbers.value("odd").isValid());
    EXPECT_EQ(Current().value(Keys::CFwc), QVariant("a -=- QString -=- b"));
}

TEST_F(FilterObject, PresetReferenceReadsTheNamedPreset)
{
    ASSERT_TRUE(WritePreset(UserPresets() + "/Portraits__Warm.f1s", "Warm", "Portraits", Keys::l4bw));
    ASSERT_TRUE(WritePreset(FactoryPresets() + "/__Plain.f1s", "Plain", ""));
    SignalCount signal(m_general.get());

    // A user reference reads "Portraits__Warm.f1s" from the user folder, and the file's values
    // replace the current ones: FiMO becomes the file's l4bw, not the l4cf passed as the
    // reference's fourth entry.
    EXPECT_EQ(m_general->UseTheseParameters(Reference("Portraits", "Warm", true)), 0);
    EXPECT_EQ(signal.count, 1);
    EXPECT_EQ(Current().GetParameter<int>(Keys::FiMO), Keys::l4bw);
    EXPECT_EQ(Current().GetParameter<int>(Keys::RndS), 42);
    EXPECT_EQ(Current().GetParameter<QString>(Keys::SEna), "Warm");
    EXPECT_TRUE(Current().GetParameter<bool>(Keys::SEus));

    // "__" even for an empty category; the factory folder when 'SEus' is false.
    EXPECT_EQ(m_general->SetParameters(Reference("", "Plain", false)), 0);
    EXPECT_FALSE(Current().GetParameter<bool>(Keys::SEus));

    // With a fifth entry the map carries values, not a reference.
    FilterParametersMap five = Reference("Portraits", "Warm", true, Keys::l4cf);
    // Five entries are values, not a reference: RndS takes 5 and FiMO the l4cf given in the map.
    five.insert(Keys::RndS, 5);
    EXPECT_EQ(m_general->SetParameters(five), 0);
    EXPECT_EQ(Current().GetParameter<int>(Keys::RndS), 5);
    EXPECT_EQ(Current().GetParameter<int>(Keys::FiMO), Keys::l4cf);
}

TEST_F(FilterObject, PresetReferencesAreNamesNotPaths)
{
    // A preset outside the preset folder that a path could reach.
    ASSERT_TRUE(WritePreset(UserSettings() + "/Outside__x.f1s", "Outside", "x"));
    ASSERT_TRUE(WritePreset(UserPresets() + "/sub/a__b.f1s", "b", "a"));
    SignalCount signal(m_general.get());
    const FilterParameters before = Current();

    struct Case
    {
        QString category;
        QString name;
    };
    // Every case must be refused: parent steps, a separator of either kind in the category, a NUL
    // in either part, "." and ".." as parts, and last a well-formed reference to a preset that
    // does not exist.
    const Case refused[] = {
        {"../Outside", "x"},
        {"..", "/../Outside__x"},
        {"sub/a", "b"},
        {"sub\\a", "b"},
        {QString("Portraits") + QChar(u'\0'), "Warm"},
        {"", QString("a") + QChar(u'\0')},
        {"..", "x"},
        {"x", "."},
        {"Missing", "Preset"},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(m_general->UseTheseParameters(Reference(c.category, c.name, true)), -1)
            << c.category.toStdString() << "|" << c.name.toStdString();
    }
    // No refusal sends the signal or changes any parameter, so nothing is half applied.
    EXPECT_EQ(signal.count, 0);
    EXPECT_EQ(Current(), before);
}

TEST_F(FilterObject, UseThisSettingReadsByCategoryAndName)
{
    ASSERT_TRUE(WritePreset(FactoryPresets() + "/Film__B&W-2- High-5-Low.f1s", "B&W: High/Low", "Film", Keys::l4bw));
    SignalCount signal(m_general.get());
    // Trimmed and converted like a file name (':' to "-2-", '/' to "-5-"), the name reaches the
    // file in the factory folder; with true as the first argument it is found there, with false it
    // is not.
    EXPECT_EQ(m_general->UseThisSetting(true, "Film", " B&W: High/Low "), 0);
    EXPECT_EQ(Current().GetParameter<int>(Keys::FiMO), Keys::l4bw);
    EXPECT_EQ(m_general->UseThisSetting(false, "Film", "B&W: High/Low"), -1) << "not a user preset";
    EXPECT_EQ(m_general->UseThisSetting(true, "Film", "Nothing"), -1);
    // UseThisSetting applies the preset without sending newSettingLoaded.
    EXPECT_EQ(signal.count, 0);
}

TEST_F(FilterObject, Folders)
{
    EXPECT_EQ(m_general->GetFactorySettingsFolderPath(), m_info.factoryData);
    EXPECT_FALSE(QFileInfo::exists(UserSettings()));
    EXPECT_EQ(m_general->GetUserSettingsFolderPath(), UserSettings());
    EXPECT_TRUE(QFileInfo(UserSettings()).isDir()) << "created on demand";
    EXPECT_EQ(m_general->GetProductSubpath(), "Tesselwick/Lumivane 5");

    // Missing folders: empty paths, and nothing is looked up at the root of the file system.
    m_info.factoryData = m_temp.path() + "/nowhere";
    // With the user folder unset its path comes back empty; a file name appended to an empty path
    // would be looked up at the root, so both lookups below must fail with -1.
    m_info.userData.clear();
    EXPECT_EQ(m_general->GetFactorySettingsFolderPath(), "");
    EXPECT_EQ(m_general->GetUserSettingsFolderPath(), "");
    EXPECT_EQ(m_general->SetParameters(Reference("Portraits", "Warm", true)), -1);
    EXPECT_EQ(m_general->UseThisSetting(true, "Portraits", "Warm"), -1);
}

TEST_F(FilterObject, AnswersForHosts)
{
    EXPECT_EQ(m_general->GetFilterName(), "Lumivane");
    EXPECT_EQ(m_general->GetFilterUniqueIdentifier(), "Tesselwick Lumivane 5");
    EXPECT_EQ(m_general->GetOutputLayerSupport(), 3);
    EXPECT_FALSE(m_general->DrawsOutside());
    EXPECT_FALSE(m_general->RequiresShape());
    EXPECT_TRUE(m_general->SupportsCMYK());
    // Traced: the category "A:b " keeps its trailing blank and ':' becomes "-2-"; the name " c  d
    // " is trimmed and its two blanks become one "_", giving "A-2-b __c_d.f1s".
    EXPECT_EQ(m_general->FilenameFromCategoryAndName("A:b ", " c  d "), "A-2-b __c_d.f1s");

    FilterParametersMap parsed;
    QString xml;
    XMLSettingWriter().WriteSettingsToXMLString(xml, PresetMap("N", "C"));
    EXPECT_EQ(m_general->GetParametersFromString(parsed, xml), 0);
    EXPECT_EQ(parsed.value(Keys::RndS), QVariant(42));
    // Text that is no XML still returns 0; only the return code is checked here.
    EXPECT_EQ(m_general->GetParametersFromString(parsed, "garbage"), 0);
}

TEST(FilterObjectCreation, ThroughTheInterface)
{
    // The hook is process-wide, so the test saves it here and restores it at the end for later
    // tests.
    const auto previousHook = TWColor::fnConvertColor.load();
    IGeneralFilter* filter = CreateGeneralFilter(nullptr, 0);
    ASSERT_NE(filter, nullptr);
    ASSERT_NE(pGenFilter, nullptr);
    EXPECT_EQ(static_cast<IGeneralFilter*>(pGenFilter), filter);
    // By the interface's name the cast gives the IGeneralFilter subobject, so it is compared with
    // the interface pointer; by the class's own name it gives the object's address.
    EXPECT_EQ(pGenFilter->qt_metacast("IGeneralFilter"), static_cast<void*>(filter));
    EXPECT_EQ(pGenFilter->qt_metacast("GeneralFilter"), static_cast<void*>(pGenFilter));
    EXPECT_EQ(qobject_cast<IGeneralFilter*>(static_cast<QObject*>(pGenFilter)), filter);
    DeleteGeneralFilter(filter);
    // Deleting clears pGenFilter and puts back the hook that was installed before the object was
    // created.
    EXPECT_EQ(pGenFilter, nullptr);
    EXPECT_EQ(TWColor::fnConvertColor.load(), previousHook);
    DeleteGeneralFilter(nullptr);

    // A hook installed before the filter object is back once the object is gone.
    static int otherCalls = 0;
    // Static so this captureless lambda can reach it; without captures the lambda converts to the
    // plain function pointer type.
    const TWColor::ConvertColorFunction other = [](ColorSpace, const short*, ColorSpace, short*) { ++otherCalls; };
    TWColor::fnConvertColor = other;
    {
        GeneralFilter general(nullptr, 0);
        EXPECT_EQ(TWColor::fnConvertColor.load(), &GeneralFilterConvertColor);
    }
    // Destruction puts back the hook found at construction, here other rather than null.
    EXPECT_EQ(TWColor::fnConvertColor.load(), other);
    TWColor::fnConvertColor = previousHook;
}

// ---- Naming -----------------------------------------------------------------------------------

TEST(PresetNaming, FileNamesFoldersAndPaths)
{
    struct Case
    {
        QString category;
        QString name;
        QString file;
    };
    // An empty category drops the "__" separator, so " Leading" gives "Leading.f1s", while a
    // blank-only name after a category keeps it: "C__.f1s".
    const Case cases[] = {
        {"Portraits", " B&W: High/Low ", "Portraits__B&W-2- High-5-Low.f1s"},
        {"", " Leading", "Leading.f1s"},
        {"Cat ", "x", "Cat __x.f1s"},   // the category is not trimmed
        {"Cat  ", "x", "Cat___x.f1s"},  // its two trailing blanks become "_"
        {"", "a    b", "a__b.f1s"},
        {"a", "b", "a__b.f1s"},  // same file as the line above: the conversion cannot be undone
        {"", "   ", ".f1s"},
        {"C", "   ", "C__.f1s"},
        {"", "*Star", "-8-Star.f1s"},
        {"", "a\\b", "a-1-b.f1s"},
        {"", "a-1-b", "a-1-b.f1s"},
        {"Odd:", "x", "Odd-2-__x.f1s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SettingsManager::FilenameFromCategoryAndName(c.category, c.name), c.file)
            << c.category.toStdString() << "|" << c.name.toStdString();

    // Each result ends in '/'; with the last argument true the folder under the second argument is
    // "Recently Used", and an empty third argument adds no folder of its own.
    EXPECT_EQ(SettingsManager::DirectoryFromFilterSettings("/u", "Lumivane", "", false), "/u/Lumivane/");
    EXPECT_EQ(SettingsManager::DirectoryFromFilterSettings("/u", "Lumivane", "Lumivane", true),
              "/u/Lumivane/Recently Used/");
    EXPECT_EQ(SettingsManager::DirectoryFromFilterSettings("/u", "Lumivane", "Tone", false), "/u/Lumivane/Tone/");
    // The path is the folder DirectoryFromFilterSettings gives for the same arguments followed by
    // the file name of the first naming case.
    EXPECT_EQ(SettingsManager::PathFromCategoryAndName("Portraits", " B&W: High/Low ", "/u", "Lumivane", "", false),
              "/u/Lumivane/Portraits__B&W-2- High-5-Low.f1s");
}

TEST(PresetNaming, WrapDescription)
{
    const QString t39(39, QChar('a'));
    EXPECT_EQ(SettingsManager::WrapDescription(t39), t39);

    // 40 characters of short words: the same text, a blank and a line feed.
    const QString t40 = "abcd efgh ijkl mnop qrst uvwx yzab cdefg";
    ASSERT_EQ(t40.size(), 40);
    // At 40 characters the text gains a blank and a line feed, although no break falls inside it.
    EXPECT_EQ(SettingsManager::WrapDescription(t40), t40 + " \n");

    // 70 characters in short words: a first line of 41 or more ending in " \n", then the rest.
    QString t70;
    // "word" plus a blank is five characters, so fourteen of them make exactly 70, left(70)
    // removes nothing and the text ends in a blank.
    while (t70.size() < 70)
        t70 += "word ";
    t70 = t70.left(70);
    const QString wrapped = SettingsManager::WrapDescription(t70);
    const QStringList lines = wrapped.split('\n');
    // Exactly two pieces, so the wrapped text does not end in a line feed.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_GE(lines[0].size(), 41);
    EXPECT_TRUE(lines[0].endsWith(' '));
    EXPECT_TRUE(lines[1].endsWith(' '));

    // A paragraph break ends its word; the next paragraph starts without a blank.
    const QString paragraphs = "first paragraph of some length here\n\nsecond paragraph follows";
    EXPECT_EQ(SettingsManager::WrapDescription(paragraphs),
              "first paragraph of some length here\n\nsecond paragraph follows ");
    // A single line feed inside a word does not glue it to the next word.
    EXPECT_EQ(SettingsManager::WrapDescription("one line that is long enough\nto wrap around here"),
              "one line that is long enough\nto wrap around here ");
}
