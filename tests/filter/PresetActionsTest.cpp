// The preset store's saving, recent presets, editing, exporting and deleting, with the user's
// answers given by the test (Preset Properties answers, message boxes, folder chooser).
#include "filter/Filter.h"
#include "filter/params/FilterParameters.h"
#include "filter/IHostAdapter.h"
#include "filter/params/ParameterKeys.h"
#include "imaging/qt/SettingsKeys.h"
#include "filter/presets/PresetStoreDialogs.h"
#include "filter/presets/SettingsManager.h"
#include "filter/UIUsage.h"
#include "filter/XMLSettingReader.h"

#include "PresetPromptFakes.h"
#include "PresetTestSupport.h"
#include "QtPrinters.h"

#include <QSettings>
#include <QStandardPaths>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// One image, ID 3, is current and has a file name, which a recent save writes into its
// description; colours pass through unchanged.
class FileNameAdapter : public IHostAdapter
{
public:
    void ConvertColor(ColorSpace, const short* in, ColorSpace, short* out) override
    {
        for (int i = 0; i < 4; ++i)
            out[i] = in[i];
    }
    IntRect GetLayerArea() override { return IntRect{0, 0, 10, 10}; }
    QList<int> GetAllIDs() override { return {3}; }
    FilterParametersMap GetParametersMap(int) const override { return FilterParametersMap(); }
    int GetCurrentFile() override { return 3; }
    QString GetFileName(int index) override { return index == 3 ? QStringLiteral("/photos/beach.jpg") : QString(); }
};

class WindowedProductInfo : public TestProductInfo
{
public:
    QWidget* window = nullptr;
    // Null until SetUp points it at the fixture's window; the tests check each dialog's parent
    // against it.
    QWidget* getMainWindow() const override { return window; }
};

// The browser scene, moving its selection to the next item when asked to.
class SelectingScene : public RecordingScene
{
public:
    // Records the call before looking the ID up, so unknown IDs show up too. A known ID leaves
    // items and order; with selectNext the item that moves into the freed index becomes selected,
    // whatever was selected before. Traced: order x, A, y with A removed selects y; removing the
    // last item selects nothing new, and the selection is cleared only if it was that item.
    void RemoveSetting(const QString& id, bool selectNext) override
    {
        calls << QStringLiteral("RemoveSetting %1%2").arg(id, selectNext ? " next" : "");
        const qsizetype index = order.indexOf(id);
        if (index < 0)
            return;
        if (selected == id)
            selected.clear();
        items.remove(id);
        order.removeAt(index);
        if (selectNext && index < order.size())
            selected = order.at(index);
    }
};

// The reader's result is not checked; the map starts as a default one with the three empty
// per-locale maps.
FilterParametersMap ReadPreset(const QString& path)
{
    FilterParametersMap map;
    XMLSettingReader().ReadSettingsFromFile(path, map);
    return map;
}

// An absent key gives an empty string.
QString Text(const FilterParametersMap& map, int key)
{
    return map.value(key).toString();
}

// An absent key or locale gives an empty string.
QString LocaleText(const FilterParametersMap& map, int key, const QString& locale)
{
    return map.value(key).toMap().value(locale).toString();
}

// The message each test expects when a preset file cannot be written.
const QString kNotWritten = QStringLiteral("The file could not be written.");

class PresetActions : public PresetFolders
{
protected:
    void SetUp() override
    {
        // The base SetUp comes first: it provides the folders and m_info that the next lines copy.
        PresetFolders::SetUp();
        // Per-locale texts are checked under "en-us", the entry for this default locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        m_windowed.factoryData = m_info.factoryData;
        m_windowed.userData = m_info.userData;
        m_windowed.window = &m_mainWindow;
        // The windowed info takes over with the same folders, so dialogs get m_mainWindow as their
        // parent.
        ProductInfo::Install(&m_windowed);
        // The old filter object goes first: destroying one clears pGenFilter and restores the
        // colour hook it replaced, which would undo the new object's setup if it ran afterwards.
        m_general.reset();
        m_general = std::make_unique<GeneralFilter>(&m_adapter, 0);

        // A factory preset with texts in two languages, for the copies that must keep the other
        // language's texts.
        FilterParametersMap warm = PresetMap("Warm", "Classic", Keys::l4cf, "About Warm");
        warm.insert(Keys::SEls, QVariantMap{{"en-us", "Warm"}, {"ja-jp", "Atatakai"}});
        warm.insert(Keys::SElc, QVariantMap{{"en-us", "Classic"}, {"ja-jp", "Kurashikku"}});
        warm.insert(Keys::SEld, QVariantMap{{"en-us", "About Warm"}, {"ja-jp", "Setsumei"}});
        ASSERT_TRUE(XMLSettingWriter().WriteSettingsToFile(FactoryPresets() + "/Classic__Warm.f1s", warm, "Lumivane"));
        ASSERT_TRUE(WritePreset(FactoryPresets() + "/Neutral__Factory Default.f1s", "Factory Default", "Neutral"));

        // User presets: two in Mine with different modes, one in Yours, one of category Mine in a
        // subfolder, and three recent files, two named by time stamp and one not.
        ASSERT_TRUE(WritePreset(UserPresets() + "/Mine__A.f1s", "A", "Mine", Keys::l4cf, "About A"));
        ASSERT_TRUE(WritePreset(UserPresets() + "/Mine__B.f1s", "B", "Mine", Keys::l4bw, "About B"));
        ASSERT_TRUE(WritePreset(UserPresets() + "/Yours__C.f1s", "C", "Yours"));
        ASSERT_TRUE(WritePreset(UserPresets() + "/Sub/Mine__Deep.f1s", "Deep", "Mine"));
        ASSERT_TRUE(WritePreset(Recent() + "/2024_01_01_10_00_01.f1s", "2024.01.01 10:00:01", "Recently Used",
                                Keys::l4cf, "Based on A"));
        ASSERT_TRUE(WritePreset(Recent() + "/2024_01_01_10_00_02.f1s", "2024.01.01 10:00:02", "Recently Used"));
        ASSERT_TRUE(WritePreset(Recent() + "/renamed.f1s", "Renamed", "Recently Used"));

        // Usage counters and the remembered export folder are reset, so Count() sees only this
        // test and the folder chooser first starts in Documents.
        _UIUsage.clear();
        QSettings().remove(QStringLiteral("FilterDialog/Lumivane/Export Folder"));
        // The store is made after the files are written, and the scene's calls are cleared after
        // setScene, so each test sees only the calls its own actions cause.
        m_store = std::make_unique<SettingsManager>();
        m_store->setScene(&m_scene);
        m_scene.calls.clear();
        // No context object: the connection lives as long as m_general, which SetUp rebuilt for
        // this test.
        QObject::connect(m_general.get(), &GeneralFilter::newSettingLoaded, [this] { ++m_loadedSignals; });
    }
    void TearDown() override
    {
        // The store goes before the base TearDown; the clock is cleared because tests install
        // lambdas that capture their local variables by reference, which are gone once the test
        // ends.
        m_store.reset();
        SettingsManager::SetClock(nullptr);
        PresetFolders::TearDown();
    }

    QString Recent() const { return UserPresets() + "/Recently Used"; }
    Filter& TheFilter() { return *m_general->GetFilter(); }
    FilterParameters& Current() { return m_general->CurrentParameters(); }
    int Count(const char* name) const { return _UIUsage.value(QString::fromLatin1(name)); }
    // Sorted by name, which for time-stamp names is also chronological order.
    QStringList RecentFiles() const
    {
        return QDir(Recent()).entryList(QStringList{"*.f1s"}, QDir::Files, QDir::Name);
    }
    // Calls of the scene that name the ID.
    QStringList CallsOn(const QString& id) const
    {
        // The ID must end the call or be followed by a blank, so "</Mine__A.f1s" does not match a
        // call on "</Mine__A2.f1s".
        QStringList result;
        for (const QString& call : m_scene.calls)
            if (call.endsWith(" " + id) || call.contains(" " + id + " "))
                result << call;
        return result;
    }

    QWidget m_mainWindow;
    WindowedProductInfo m_windowed;
    FileNameAdapter m_adapter;
    SelectingScene m_scene;
    // Declared after m_scene, so the store, which holds a pointer to the scene, is destroyed first
    // even without TearDown's reset.
    std::unique_ptr<SettingsManager> m_store;
    int m_loadedSignals = 0;
};

}  // namespace

// ---- SaveCurrent --------------------------------------------------------------------------------

TEST_F(PresetActions, SaveCurrentWritesTheFileAndAppliesIt)
{
    TheFilter().SetSettingName("Warm", Keys::l4cf);
    TheFilter().SetCategoryName("Classic", Keys::l4cf);
    Current().SetParameter(Keys::SEde, "Current words");
    Current().SetParameter(Keys::CFbr, 7.5);
    // These fields answer the Preset Properties prompt, and seen collects what each prompt showed.
    PropertiesAnswers answers;
    answers.name = " Evening ";
    answers.category = "Mine";
    answers.description = "Soft";
    MessageRecorder messages;

    m_store->SaveCurrent();

    // The prompt is filled from the filter's current name and category and the current 'SEde'
    // text.
    ASSERT_EQ(answers.seen.size(), 1);
    const PresetPropertiesRequest& asked = answers.seen.front();
    EXPECT_EQ(asked.name, "Warm");
    EXPECT_EQ(asked.category, "Classic");
    EXPECT_EQ(asked.description, "Current words");
    EXPECT_TRUE(asked.autoRotateOn);
    EXPECT_TRUE(asked.title.isEmpty());
    EXPECT_EQ(asked.parent, &m_mainWindow);
    // The recent presets' category is left out, and 'Mine' appears once although presets in two
    // folders use it.
    EXPECT_EQ(asked.userCategories, (QStringList{"Mine", "Yours"}));

    const QString id = "</Mine__Evening.f1s";  // the file name is trimmed, the name is not
    const FilterParametersMap written = ReadPreset(UserPresets() + "/Mine__Evening.f1s");
    EXPECT_EQ(Text(written, Keys::SEna), " Evening ");
    EXPECT_EQ(Text(written, Keys::SEde), "Soft");
    EXPECT_EQ(written.value(Keys::CFbr).toDouble(), 7.5);
    const auto entry = m_store->GetEntry(id);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->user);
    EXPECT_FALSE(entry->recent);
    EXPECT_EQ(entry->name, " Evening ");
    EXPECT_EQ(entry->description, "Soft");
    EXPECT_EQ(entry->filterMode, Keys::l4cf);

    // The scene hears add, select and thumbnail in this order, and showUser comes last of all.
    EXPECT_EQ(CallsOn(id), (QStringList{"addSetting " + id, "SettingSelected " + id, "forceNewThumbnail " + id}));
    EXPECT_EQ(m_scene.calls.last(), "showUser");
    // Saving also applies the preset: the filter takes its name and category, 'SEus' becomes true
    // and newSettingLoaded fires once.
    EXPECT_EQ(TheFilter().GetSettingName(Keys::l4cf), " Evening ");
    EXPECT_EQ(TheFilter().GetCategoryName(Keys::l4cf), "Mine");
    EXPECT_TRUE(Current().GetParameter<bool>(Keys::SEus));
    EXPECT_EQ(m_loadedSignals, 1);
    EXPECT_EQ(Count("Setting Saved"), 1);
    EXPECT_TRUE(messages.seen.isEmpty());
    // The manifest in the user folder lists the new file by its path relative to that folder.
    EXPECT_TRUE(ReadBytes(UserPresets() + "/manifest.xml").contains("path=\"/Mine__Evening.f1s\""));
}

TEST_F(PresetActions, SaveCurrentCancelledOrFactoryDefault)
{
    PropertiesAnswers answers;
    answers.accept = false;
    TheFilter().SetSettingName("Factory Default", Keys::l4cf);
    const QStringList before = QDir(UserPresets()).entryList(QDir::Files);

    m_store->SaveCurrent();

    ASSERT_EQ(answers.seen.size(), 1);
    // The name "Factory Default" is offered as "New Preset".
    EXPECT_EQ(answers.seen.front().name, "New Preset");
    EXPECT_EQ(Count("Setting Saved"), 1);  // counted before the dialog
    // Cancelling writes nothing and tells the scene nothing.
    EXPECT_EQ(QDir(UserPresets()).entryList(QDir::Files), before);
    EXPECT_TRUE(m_scene.calls.isEmpty());
}

TEST_F(PresetActions, SaveCurrentAsksBeforeReplacingAFile)
{
    struct Case
    {
        const char* label;
        QString name;                     // typed
        QMessageBox::StandardButton answer;
        bool replaced;
    };
    // " A" gives the file name of "A": another preset's file, asked about all the same.
    const QList<Case> cases = {
        {"same name, No", "A", QMessageBox::No, false},
        {"same name, Yes", "A", QMessageBox::Yes, true},
        {"same file name, No", " A", QMessageBox::No, false},
        {"same file name, Yes", " A", QMessageBox::Yes, true},
    };
    const QString path = UserPresets() + "/Mine__A.f1s";
    const QByteArray original = ReadBytes(path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case first restores A's file, entry and browser item, so it does not see what an
        // earlier Yes did.
        ASSERT_TRUE(WriteText(path, original));
        m_store->AddSettingEntry("Mine", "A", "/Mine__A.f1s", "About A", true, false, Keys::l4cf);
        m_store->sendEntryToWidget("</Mine__A.f1s");
        m_scene.calls.clear();
        Current().SetParameter(Keys::CFbr, 9.25);
        PropertiesAnswers answers;
        answers.name = c.name;
        answers.category = "Mine";
        MessageRecorder messages;
        messages.answers = {c.answer};

        m_store->SaveCurrent();

        ASSERT_EQ(messages.seen.size(), 1);
        // The question quotes the name as typed, so " A" appears with its leading blank.
        EXPECT_EQ(messages.seen.front().text,
                  " '" + c.name + "' already exists. Would you like to replace it? This operation cannot be undone");
        EXPECT_EQ(messages.seen.front().parent, &m_mainWindow);
        const auto entry = m_store->GetEntry("</Mine__A.f1s");
        ASSERT_TRUE(entry);
        if (c.replaced) {
            EXPECT_EQ(ReadPreset(path).value(Keys::CFbr).toDouble(), 9.25);
            // On Yes the entry takes the typed name, blank included, while the file keeps its
            // trimmed name.
            EXPECT_EQ(entry->name, c.name);
            EXPECT_TRUE(m_scene.calls.contains("addSetting </Mine__A.f1s"));
        } else {
            EXPECT_EQ(ReadBytes(path), original);
            EXPECT_EQ(entry->name, "A");
            EXPECT_TRUE(m_scene.calls.isEmpty());
        }
        // Nothing is left over from setting the old file aside.
        EXPECT_EQ(QDir(UserPresets()).entryList(QDir::Files | QDir::Hidden).filter("replaced"), QStringList());
    }
}

TEST_F(PresetActions, SaveCurrentOverASameNamedPresetInASubFolder)
{
    PropertiesAnswers answers;
    answers.name = "Deep";
    answers.category = "Mine";
    MessageRecorder messages;

    m_store->SaveCurrent();

    // The new file lands at the top of the user folder, where none exists, so nothing is asked.
    EXPECT_TRUE(messages.seen.isEmpty());  // no file at the new path: no question
    // The same-named preset in Sub leaves the store and the browser, but its file stays on disk.
    EXPECT_TRUE(m_scene.calls.contains("RemoveSetting </Sub/Mine__Deep.f1s"));
    EXPECT_FALSE(m_store->GetEntry("</Sub/Mine__Deep.f1s"));
    EXPECT_TRUE(QFileInfo::exists(UserPresets() + "/Sub/Mine__Deep.f1s"));
    EXPECT_TRUE(m_store->GetEntry("</Mine__Deep.f1s"));
}

TEST_F(PresetActions, SaveCurrentThatCannotBeWrittenIsReported)
{
    PropertiesAnswers answers;
    answers.name = QString(300, QLatin1Char('n'));  // longer than a file name may be
    answers.category = "Mine";
    MessageRecorder messages;
    const auto entries = m_store->Entries().keys();

    m_store->SaveCurrent();

    ASSERT_EQ(messages.Texts(), QStringList{kNotWritten});
    EXPECT_EQ(messages.seen.front().kind, PresetMessage::Critical);
    // A failed write adds no entry and leaves the scene alone.
    EXPECT_EQ(m_store->Entries().keys(), entries);
    EXPECT_TRUE(m_scene.calls.isEmpty());
}

// ---- Recent presets -----------------------------------------------------------------------------

TEST_F(PresetActions, ThirteenRecentSavesLeaveTwelveFiles)
{
    const QDateTime start(QDate(2030, 1, 2), QTime(3, 4, 5));
    int tick = 0;
    // The lambda reads tick by reference, so each save in the loop sees one second more than the
    // last.
    SettingsManager::SetClock([&] { return start.addSecs(tick); });
    PropertiesAnswers answers;
    MessageRecorder messages;

    // Traced: three recent files at the start. The first save removes "renamed.f1s" and adds one;
    // the next nine reach twelve; each of the last three removes the oldest, first the two old
    // stamps, then the first new file.
    for (tick = 0; tick < 13; ++tick) {
        m_store->SaveCurrent(true);
        EXPECT_LE(RecentFiles().size(), 12) << tick;
    }

    // The non-stamp file went at the first save, the two old ones and the first new one later.
    QStringList expected;
    for (int i = 1; i < 13; ++i)
        expected << start.addSecs(i).toString("yyyy_MM_dd_hh_mm_ss") + ".f1s";
    EXPECT_EQ(RecentFiles(), expected);
    QStringList recentIds;
    // Entries() iterates in ID order, and IDs with one shared prefix sort like their file names.
    for (auto it = m_store->Entries().cbegin(); it != m_store->Entries().cend(); ++it)
        if ((*it)->recent)
            recentIds << it.key();
    QStringList expectedIds;
    for (const QString& file : expected)
        expectedIds << "</Recently Used/" + file;
    EXPECT_EQ(recentIds, expectedIds);
    EXPECT_TRUE(m_scene.calls.contains("RemoveSetting </Recently Used/renamed.f1s"));
    EXPECT_TRUE(m_scene.calls.contains("RemoveSetting </Recently Used/2024_01_01_10_00_01.f1s"));

    EXPECT_TRUE(answers.seen.isEmpty());
    EXPECT_TRUE(messages.seen.isEmpty());
    // A recent save asks nothing, shows nothing and counts neither a save nor a deletion.
    EXPECT_EQ(Count("Setting Saved"), 0);
    EXPECT_EQ(Count("Setting Deleted"), 0);
    EXPECT_EQ(m_loadedSignals, 0);  // a recent save applies nothing
}

TEST_F(PresetActions, RecentSaveNamesAndDescribesThePreset)
{
    const QDateTime now(QDate(2030, 1, 2), QTime(3, 4, 5));
    SettingsManager::SetClock([&] { return now; });
    TheFilter().SetSettingName("Warm", Keys::l4cf);
    TheFilter().SetCategoryName("Classic", Keys::l4cf);
    TheFilter().SetModified(true, Keys::l4cf);

    m_store->SaveCurrent(true);

    const QString id = "</Recently Used/2030_01_02_03_04_05.f1s";
    auto entry = m_store->GetEntry(id);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->recent);
    EXPECT_FALSE(entry->user);
    // The name is the clock's time in dotted form; the file name is the same time with
    // underscores.
    EXPECT_EQ(entry->name, "2030.01.02 03:04:05");
    EXPECT_EQ(entry->category, "Recently Used");
    const QString tail = "\n\nUsed on file: /photos/beach.jpg\n\nApplied on: " +
                         QLocale::system().toString(now, QLocale::LongFormat);
    // Traced: "Based on", then the category, " | " and the name, then " (modified)" because the
    // modified flag is set, then the image's file and the save time in the system locale's long
    // format.
    EXPECT_EQ(entry->description, "Based on Classic | Warm (modified)" + tail);
    const FilterParametersMap written = ReadPreset(Recent() + "/2030_01_02_03_04_05.f1s");
    EXPECT_EQ(Text(written, Keys::SEca), "Recently Used");
    EXPECT_EQ(Text(written, Keys::SEde), entry->description);

    // A second save within the same second replaces the first.
    TheFilter().SetSettingName("Factory Default", Keys::l4cf);
    // For the name "Factory Default" the category is left out although it is still "Classic", and
    // with the flag cleared "(modified)" goes too.
    TheFilter().SetModified(false, Keys::l4cf);
    m_store->SaveCurrent(true);
    entry = m_store->GetEntry(id);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->description, "Based on Factory Default" + tail);
    EXPECT_EQ(RecentFiles().filter("2030_").size(), 1);
    // Same second, same file: the entry is replaced and the scene hears addSetting twice with no
    // removal in between.
    EXPECT_EQ(CallsOn(id), (QStringList{"addSetting " + id, "addSetting " + id}));
}

// ---- SaveToUser ---------------------------------------------------------------------------------

TEST_F(PresetActions, SaveToUserCopiesAFactoryPreset)
{
    PropertiesAnswers answers;
    answers.name = "My Warm";
    answers.category = "Mine";
    MessageRecorder messages;

    m_store->SaveToUser(">/Classic__Warm.f1s");

    ASSERT_EQ(answers.seen.size(), 1);
    // The prompt starts from the factory preset's name, category and description, with auto-rotate
    // off, unlike SaveCurrent.
    EXPECT_EQ(answers.seen.front().name, "Warm");
    EXPECT_EQ(answers.seen.front().category, "Classic");
    EXPECT_EQ(answers.seen.front().description, "About Warm");
    EXPECT_FALSE(answers.seen.front().autoRotateOn);

    const QString id = "</Mine__My Warm.f1s";
    const FilterParametersMap written = ReadPreset(UserPresets() + "/Mine__My Warm.f1s");
    EXPECT_EQ(Text(written, Keys::SEna), "My Warm");
    // Only the current language's texts take the new name; the ja-jp entry is still the factory
    // text.
    EXPECT_EQ(LocaleText(written, Keys::SEls, "ja-jp"), "Atatakai");  // other languages keep the factory texts
    EXPECT_EQ(LocaleText(written, Keys::SEld, "en-us"), "About Warm");
    ASSERT_TRUE(m_store->GetEntry(id));
    EXPECT_TRUE(m_store->GetEntry(id)->user);

    // Applied without the signal; the scene's selection applies it again later.
    EXPECT_EQ(m_loadedSignals, 0);
    // The copy's values become current, CFbr included, yet newSettingLoaded is not sent.
    EXPECT_EQ(Current().GetParameter<double>(Keys::CFbr), 2.5);
    EXPECT_TRUE(Current().GetParameter<bool>(Keys::SEus));
    // Unlike SaveCurrent, the thumbnail comes before the selection.
    EXPECT_EQ(CallsOn(id), (QStringList{"addSetting " + id, "forceNewThumbnail " + id, "SettingSelected " + id}));
    EXPECT_EQ(m_scene.calls.last(), "showUser");
    EXPECT_EQ(Count("Setting Saved"), 1);
    EXPECT_TRUE(messages.seen.isEmpty());
}

TEST_F(PresetActions, SaveToUserQuestionsAndFailures)
{
    PropertiesAnswers answers;
    answers.category = "Mine";
    MessageRecorder messages;

    // The factory default's name is offered as "New Preset".
    answers.accept = false;
    m_store->SaveToUser(">/Neutral__Factory Default.f1s");
    ASSERT_EQ(answers.seen.size(), 1);
    EXPECT_EQ(answers.seen.front().name, "New Preset");

    // An existing file: asked; No keeps it.
    answers.accept = true;
    answers.name = "A";
    const QByteArray original = ReadBytes(UserPresets() + "/Mine__A.f1s");
    messages.answers = {QMessageBox::No};
    // "A" in category Mine gives A's file name, so the question comes before anything is written.
    m_store->SaveToUser(">/Classic__Warm.f1s");
    EXPECT_EQ(messages.Texts(),
              QStringList{" 'A' already exists. Would you like to replace it? This operation cannot be undone"});
    EXPECT_EQ(ReadBytes(UserPresets() + "/Mine__A.f1s"), original);

    // A file that cannot be written.
    messages.seen.clear();
    answers.name = QString(300, QLatin1Char('w'));
    m_store->SaveToUser(">/Classic__Warm.f1s");
    ASSERT_EQ(messages.Texts(), QStringList{kNotWritten});
    EXPECT_EQ(messages.seen.front().parent, &m_mainWindow);
    EXPECT_EQ(messages.seen.front().title, "Lumivane");
    EXPECT_TRUE(m_scene.calls.isEmpty());
    // Three: every SaveToUser call counts, the cancelled and the failed one included.
    EXPECT_EQ(Count("Setting Saved"), 3);
}

// ---- EditSetting --------------------------------------------------------------------------------

TEST_F(PresetActions, EditRenamesTheFileAndChangesTheId)
{
    PropertiesAnswers answers;
    answers.name = "A2";
    answers.description = "New words";
    MessageRecorder messages;

    m_store->EditSetting("</Mine__A.f1s");

    ASSERT_EQ(answers.seen.size(), 1);
    // The prompt is filled from the entry being edited.
    EXPECT_EQ(answers.seen.front().name, "A");
    EXPECT_EQ(answers.seen.front().category, "Mine");
    EXPECT_EQ(answers.seen.front().description, "About A");
    // Renaming writes Mine__A2.f1s and removes the old file, so the ID changes with the file name.
    EXPECT_FALSE(QFileInfo::exists(UserPresets() + "/Mine__A.f1s"));
    const FilterParametersMap written = ReadPreset(UserPresets() + "/Mine__A2.f1s");
    EXPECT_EQ(Text(written, Keys::SEna), "A2");
    EXPECT_EQ(Text(written, Keys::SEde), "New words");
    EXPECT_FALSE(m_store->GetEntry("</Mine__A.f1s"));
    ASSERT_TRUE(m_store->GetEntry("</Mine__A2.f1s"));
    EXPECT_EQ(m_store->GetEntry("</Mine__A2.f1s")->description, "New words");
    // The old item is removed with selectNext, then the new one is added, selected and given a
    // thumbnail.
    EXPECT_EQ(m_scene.calls,
              (QStringList{"RemoveSetting </Mine__A.f1s next", "addSetting </Mine__A2.f1s",
                           "SettingSelected </Mine__A2.f1s", "forceNewThumbnail </Mine__A2.f1s", "showUser"}));
    EXPECT_EQ(TheFilter().GetSettingName(Keys::l4cf), "A2");
    EXPECT_EQ(Count("Setting Edited"), 1);
    EXPECT_TRUE(messages.seen.isEmpty());
    // No set-aside copy of the old file remains, hidden or not.
    EXPECT_EQ(QDir(UserPresets()).entryList(QDir::Files | QDir::Hidden).filter("replaced"), QStringList());
}

TEST_F(PresetActions, EditOnlyTheDescriptionKeepsTheFile)
{
    FilterParametersMap multi = PresetMap("A", "Mine", Keys::l4cf, "About A");
    multi.insert(Keys::SEls, QVariantMap{{"en-us", "A"}, {"de-de", "A auf Deutsch"}});
    multi.insert(Keys::SEld, QVariantMap{{"en-us", "About A"}, {"de-de", "Beschreibung"}});
    // Rewritten with a second language, so the test can see that only the en-us entries change.
    ASSERT_TRUE(XMLSettingWriter().WriteSettingsToFile(UserPresets() + "/Mine__A.f1s", multi, "Lumivane"));
    PropertiesAnswers answers;
    answers.description = "Only this";
    MessageRecorder messages;

    m_store->EditSetting("</Mine__A.f1s");

    // The file name stays the same, so there is no question about replacing.
    EXPECT_TRUE(messages.seen.isEmpty());
    const FilterParametersMap written = ReadPreset(UserPresets() + "/Mine__A.f1s");
    // Only the current language's description changes; the German texts survive.
    EXPECT_EQ(LocaleText(written, Keys::SEld, "en-us"), "Only this");
    EXPECT_EQ(LocaleText(written, Keys::SEld, "de-de"), "Beschreibung");
    EXPECT_EQ(LocaleText(written, Keys::SEls, "de-de"), "A auf Deutsch");
    ASSERT_TRUE(m_store->GetEntry("</Mine__A.f1s"));
    EXPECT_EQ(m_store->GetEntry("</Mine__A.f1s")->description, "Only this");
}

TEST_F(PresetActions, EditOntoAnotherPresetAsks)
{
    PropertiesAnswers answers;
    answers.name = "B";
    MessageRecorder messages;
    const QByteArray a = ReadBytes(UserPresets() + "/Mine__A.f1s");
    const QByteArray b = ReadBytes(UserPresets() + "/Mine__B.f1s");

    messages.answers = {QMessageBox::No};
    m_store->EditSetting("</Mine__A.f1s");
    EXPECT_EQ(messages.Texts(),
              QStringList{" 'B' already exists. Would you like to replace it? This operation cannot be undone"});
    // No leaves both files as they were and the scene untouched.
    EXPECT_EQ(ReadBytes(UserPresets() + "/Mine__A.f1s"), a);
    EXPECT_EQ(ReadBytes(UserPresets() + "/Mine__B.f1s"), b);
    EXPECT_TRUE(m_scene.calls.isEmpty());

    messages.answers = {QMessageBox::Yes};
    m_store->EditSetting("</Mine__A.f1s");
    EXPECT_FALSE(QFileInfo::exists(UserPresets() + "/Mine__A.f1s"));
    const FilterParametersMap written = ReadPreset(UserPresets() + "/Mine__B.f1s");
    EXPECT_EQ(Text(written, Keys::SEna), "B");
    // On Yes, B's file holds A's contents under the name B: A's description and A's mode l4cf,
    // where B had l4bw.
    EXPECT_EQ(Text(written, Keys::SEde), "About A");  // the edited preset took over the file
    EXPECT_EQ(written.value(Keys::FiMO).toInt(), Keys::l4cf);
    EXPECT_FALSE(m_store->GetEntry("</Mine__A.f1s"));
    ASSERT_TRUE(m_store->GetEntry("</Mine__B.f1s"));
    EXPECT_EQ(m_store->GetEntry("</Mine__B.f1s")->filterMode, Keys::l4cf);
    // The browser item's tooltip shows the description.
    EXPECT_EQ(m_scene.items.value("</Mine__B.f1s").tooltip, "About A");
    // Both edits count, the refused one included.
    EXPECT_EQ(Count("Setting Edited"), 2);
}

TEST_F(PresetActions, AFailedEditKeepsThePreset)
{
    const QString path = UserPresets() + "/Mine__A.f1s";
    const QByteArray original = ReadBytes(path);
    PropertiesAnswers answers;
    MessageRecorder messages;

    // The new file cannot be written: the old one comes back, still listed.
    answers.name = QString(300, QLatin1Char('x'));
    m_store->EditSetting("</Mine__A.f1s");
    EXPECT_EQ(messages.Texts(), QStringList{kNotWritten});
    // A failed write puts the old file back byte for byte, and the entry and the browser item
    // stay.
    EXPECT_EQ(ReadBytes(path), original);
    EXPECT_TRUE(m_store->GetEntry("</Mine__A.f1s"));
    EXPECT_TRUE(m_scene.items.contains("</Mine__A.f1s"));
    EXPECT_EQ(QDir(UserPresets()).entryList(QDir::Files | QDir::Hidden).filter("replaced"), QStringList());

    // The old file cannot be removed from its folder.
    messages.seen.clear();
    answers.name = "A3";
    FolderLock lock(UserPresets());
    // Without a folder lock the second half is skipped; the first half's checks still count.
    if (!lock.Locked())
        GTEST_SKIP() << "no way to lock a folder here";
    m_store->EditSetting("</Mine__A.f1s");
    // Unlocked right after the call, so the checks and TearDown work on a writable folder.
    lock.Unlock();
    // The message names the old file's full path; nothing is written under the new name, and the
    // scene hears nothing.
    EXPECT_EQ(messages.Texts(), QStringList{"The file '" + m_store->FullPathForSetting("</Mine__A.f1s") +
                                            "' could not be deleted.\n Please make sure it is writable and that is "
                                            "not opened by another process."});
    EXPECT_EQ(ReadBytes(path), original);
    EXPECT_FALSE(QFileInfo::exists(UserPresets() + "/Mine__A3.f1s"));
    EXPECT_TRUE(m_store->GetEntry("</Mine__A.f1s"));
    EXPECT_TRUE(m_scene.calls.isEmpty());
}

// ---- ExportSetting ------------------------------------------------------------------------------

TEST_F(PresetActions, ExportCopiesAUserPresetByteForByte)
{
    QTemporaryDir target;
    FolderChooserFake chooser;
    chooser.answer = target.path();
    MessageRecorder messages;
    PropertiesAnswers answers;
    const QString source = UserPresets() + "/Mine__A.f1s";
    // Formatting the writer would not produce: a copy must keep it.
    const QByteArray original = ReadBytes(source).replace("<parameters>", "<parameters >");
    ASSERT_TRUE(WriteText(source, original));

    m_store->ExportSetting("</Mine__A.f1s");

    EXPECT_EQ(chooser.calls, 1);
    EXPECT_EQ(chooser.lastParent, &m_mainWindow);
    EXPECT_TRUE(chooser.lastCaption.isEmpty());
    // The first export starts in the Documents folder, since SetUp removed the remembered folder.
    EXPECT_EQ(chooser.lastStart, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    EXPECT_TRUE(answers.seen.isEmpty());
    EXPECT_EQ(ReadBytes(target.path() + "/Mine__A.f1s"), original);
    ASSERT_EQ(messages.Texts(), QStringList{"The preset file was exported successfully."});
    EXPECT_EQ(messages.seen.front().kind, PresetMessage::Information);
    QSettings settings;
    // A successful export remembers the target folder in QSettings.
    EXPECT_EQ(settings.value(QStringLiteral("FilterDialog/Lumivane/Export Folder")).toString(), target.path());

    // Again into the same folder: asked with the preset's name; No exports nothing, Yes replaces.
    ASSERT_TRUE(WriteText(target.path() + "/Mine__A.f1s", "older"));
    messages.seen.clear();
    messages.answers = {QMessageBox::No};
    m_store->ExportSetting("</Mine__A.f1s");
    // The second export starts in the remembered folder.
    EXPECT_EQ(chooser.lastStart, target.path());
    EXPECT_EQ(messages.Texts(),
              QStringList{" 'A' already exists. Would you like to replace it? This operation cannot be undone"});
    // The question uses the preset's name, not its file name, and No exports nothing.
    EXPECT_EQ(ReadBytes(target.path() + "/Mine__A.f1s"), "older");

    messages.seen.clear();
    messages.answers = {QMessageBox::Yes};
    m_store->ExportSetting("</Mine__A.f1s");
    EXPECT_EQ(ReadBytes(target.path() + "/Mine__A.f1s"), original);
    // On Yes there are two messages: the question, then the success message.
    EXPECT_EQ(messages.seen.size(), 2);
    EXPECT_EQ(messages.seen.last().text, "The preset file was exported successfully.");
    // Three: every export counts, the declined one included.
    EXPECT_EQ(Count("Setting Exported"), 3);
    EXPECT_TRUE(m_scene.calls.isEmpty());  // the store and the browser are untouched
}

TEST_F(PresetActions, ExportIntoThePresetsOwnFolderKeepsIt)
{
    FolderChooserFake chooser;
    chooser.answer = UserPresets() + "/../Lumivane";  // the same folder, spelled differently
    MessageRecorder messages;
    const QByteArray original = ReadBytes(UserPresets() + "/Mine__A.f1s");

    // The chosen path leaves the preset's folder and comes back into it, so source and target are
    // one file; the export reports success and the file keeps its bytes.
    m_store->ExportSetting("</Mine__A.f1s");

    EXPECT_EQ(messages.Texts(), QStringList{"The preset file was exported successfully."});
    EXPECT_EQ(ReadBytes(UserPresets() + "/Mine__A.f1s"), original);
    EXPECT_TRUE(m_store->GetEntry("</Mine__A.f1s"));
}

TEST_F(PresetActions, ExportRewritesARecentPresetUnderAGivenName)
{
    QTemporaryDir target;
    FolderChooserFake chooser;
    chooser.answer = target.path();
    MessageRecorder messages;
    PropertiesAnswers answers;
    answers.name = "Beach";
    answers.category = "Trips";
    answers.description = "Sunny";
    const QString source = Recent() + "/2024_01_01_10_00_01.f1s";
    const QByteArray original = ReadBytes(source);

    m_store->ExportSetting("</Recently Used/2024_01_01_10_00_01.f1s");

    ASSERT_EQ(answers.seen.size(), 1);
    // A recent preset is exported under a new identity, so the prompt comes first, with a
    // placeholder name, the recent category and the description from its file.
    EXPECT_EQ(answers.seen.front().title, "Enter Preset Details");
    EXPECT_EQ(answers.seen.front().name, "Exported Preset Name");
    EXPECT_EQ(answers.seen.front().category, "Recently Used");
    EXPECT_EQ(answers.seen.front().description, "Based on A");
    // The copy is rewritten under the answers' category and name, while the recent file itself
    // stays untouched.
    const FilterParametersMap written = ReadPreset(target.path() + "/Trips__Beach.f1s");
    EXPECT_EQ(Text(written, Keys::SEna), "Beach");
    EXPECT_EQ(Text(written, Keys::SEca), "Trips");
    EXPECT_EQ(Text(written, Keys::SEde), "Sunny");
    EXPECT_EQ(ReadBytes(source), original);
    EXPECT_EQ(messages.Texts(), QStringList{"The preset file was exported successfully."});

    // Cancelling the dialog ends the export before the folder is asked for.
    answers.accept = false;
    m_store->ExportSetting("</Recently Used/2024_01_01_10_00_01.f1s");
    // The chooser count is still 1 from the first export.
    EXPECT_EQ(chooser.calls, 1);
}

TEST_F(PresetActions, ExportCancelledOrFailed)
{
    FolderChooserFake chooser;
    MessageRecorder messages;
    // With no answer set the chooser counts as cancelled: no message, and no folder is remembered.
    m_store->ExportSetting("</Mine__A.f1s");  // folder chooser cancelled
    EXPECT_TRUE(messages.seen.isEmpty());
    QSettings settings;
    EXPECT_FALSE(settings.contains(QStringLiteral("FilterDialog/Lumivane/Export Folder")));

    // A folder that cannot take the file: reported, and still offered next time.
    chooser.answer = m_temp.path() + "/no/such/folder";
    m_store->ExportSetting("</Mine__A.f1s");
    ASSERT_EQ(messages.Texts(), QStringList{"The preset file could not be exported."});
    // A folder that does not exist fails with a warning, yet it is remembered all the same.
    EXPECT_EQ(messages.seen.front().kind, PresetMessage::Warning);
    // sync() makes this QSettings object read again what the store has written since it was made.
    settings.sync();
    EXPECT_EQ(settings.value(QStringLiteral("FilterDialog/Lumivane/Export Folder")).toString(), chooser.answer);
    m_store->ExportSetting("</Mine__A.f1s");
    EXPECT_EQ(chooser.lastStart, chooser.answer);
}

// ---- Deleting -----------------------------------------------------------------------------------

TEST_F(PresetActions, DeleteTheSelectedPresetAsksAndSelectsTheNext)
{
    MessageRecorder messages;
    m_scene.selected = "</Mine__A.f1s";
    // The expected next item is taken from the scene's order before the deletion changes it.
    const QString next = m_scene.order.at(m_scene.order.indexOf("</Mine__A.f1s") + 1);

    messages.answers = {QMessageBox::No};
    m_store->deleteSelectedSetting();
    ASSERT_EQ(messages.Texts(),
              QStringList{"Are you sure you want to delete 'A'? This operation cannot be undone."});
    const PresetMessage& question = messages.seen.front();
    EXPECT_EQ(question.kind, PresetMessage::Question);
    EXPECT_EQ(question.defaultButton, QMessageBox::Yes);
    EXPECT_EQ(question.parent, &m_mainWindow);
    EXPECT_TRUE(QFileInfo::exists(UserPresets() + "/Mine__A.f1s"));
    EXPECT_EQ(Count("Setting Deleted"), 1);  // counted before the answer

    messages.answers = {QMessageBox::Yes};
    m_store->deleteSelectedSetting();
    EXPECT_FALSE(QFileInfo::exists(UserPresets() + "/Mine__A.f1s"));
    EXPECT_FALSE(m_store->GetEntry("</Mine__A.f1s"));
    // On Yes the file, the entry and the manifest line go; the scene removes the item with
    // selectNext, moving the selection on.
    EXPECT_EQ(m_scene.calls, QStringList{"RemoveSetting </Mine__A.f1s next"});
    EXPECT_EQ(m_scene.selected, next);
    EXPECT_FALSE(ReadBytes(UserPresets() + "/manifest.xml").contains("/Mine__A.f1s"));
    EXPECT_EQ(Count("Setting Deleted"), 2);

    // Nothing selected, unknown ID: nothing at all.
    m_scene.selected.clear();
    m_store->deleteSelectedSetting();
    m_store->DeleteASetting("</none.f1s", false, true);
    // Still two messages and two counts: with nothing selected, and with an unknown ID, no
    // question is asked and nothing is counted.
    EXPECT_EQ(messages.seen.size(), 2);
    EXPECT_EQ(Count("Setting Deleted"), 2);
}

TEST_F(PresetActions, DeleteAPresetWhoseFileIsGone)
{
    MessageRecorder messages;
    ASSERT_TRUE(QFile::remove(UserPresets() + "/Mine__B.f1s"));
    // The missing file is no error: the entry goes silently, and the scene removes the item
    // without selecting the next.
    m_store->DeleteASetting("</Mine__B.f1s", true, false);
    EXPECT_TRUE(messages.seen.isEmpty());
    EXPECT_FALSE(m_store->GetEntry("</Mine__B.f1s"));
    EXPECT_EQ(m_scene.calls, QStringList{"RemoveSetting </Mine__B.f1s"});
}

TEST_F(PresetActions, DeleteInAReadOnlyFolderKeepsThePresetListed)
{
    MessageRecorder messages;
    FolderLock lock(UserPresets());
    if (!lock.Locked())
        GTEST_SKIP() << "no way to lock a folder here";
    m_store->DeleteASetting("</Mine__A.f1s", false, true);
    lock.Unlock();

    const QString path = m_store->FullPathForSetting("</Mine__A.f1s");
    // Two messages, the last of them the error naming the full path; the file, the entry and the
    // browser item all stay.
    ASSERT_EQ(messages.seen.size(), 2);
    EXPECT_EQ(messages.seen.last().text,
              "The file '" + path +
                  "' could not be deleted.\n Please make sure it is writable and that is not opened by another "
                  "process.");
    EXPECT_EQ(messages.seen.last().kind, PresetMessage::Critical);
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(m_store->GetEntry("</Mine__A.f1s"));
    EXPECT_TRUE(m_scene.calls.isEmpty());
}

// Without the widget layer's dialogs nobody can be asked: questions count as No, the Preset
// Properties prompt as cancelled, and no preset file is replaced or deleted.
TEST_F(PresetActions, WithoutDialogsNoPresetIsReplacedOrDeleted)
{
    PresetStoreDialogs::Install(nullptr);
    struct Reinstall
    {
        // Restores the dialogs when the test ends, even if a fatal assertion leaves it early.
        ~Reinstall() { InstallPresetStoreDialogs(); }
    } reinstall;
    const QByteArray a = ReadBytes(UserPresets() + "/Mine__A.f1s");
    const QByteArray b = ReadBytes(UserPresets() + "/Mine__B.f1s");

    // The deletion stops at its question.
    m_store->DeleteASetting("</Mine__A.f1s", false, true);
    m_store->EditSetting("</Mine__A.f1s");  // the prompt counts as cancelled
    {
        PropertiesAnswers answers;           // a name is given: the edit would replace B
        answers.name = "B";
        // The answer names B, whose file exists, and the replace question counts as No.
        m_store->EditSetting("</Mine__A.f1s");
    }
    EXPECT_EQ(ReadBytes(UserPresets() + "/Mine__A.f1s"), a);
    EXPECT_EQ(ReadBytes(UserPresets() + "/Mine__B.f1s"), b);
    EXPECT_TRUE(m_store->GetEntry("</Mine__A.f1s"));
    EXPECT_TRUE(m_store->GetEntry("</Mine__B.f1s"));
    // No file was replaced or deleted, both entries remain and the scene heard nothing.
    EXPECT_TRUE(m_scene.calls.isEmpty());
}

TEST(UpdateSettingName, SetsTheUserLanguageOnly)
{
    // The default locale picks which per-locale entry is written: "en-us".
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    FilterParametersMap map;
    map.insert(Keys::SEld, QVariantMap{{"en-us", "old"}, {"ja-jp", "furui"}});
    // A default map supplies the empty name and category maps that receive "N" and "C".
    SettingsManager::UpdateSettingName(map, "N", "C", "emptydesc");
    EXPECT_EQ(Text(map, Keys::SEna), "N");
    EXPECT_EQ(Text(map, Keys::SEca), "C");
    EXPECT_EQ(Text(map, Keys::SEde), "emptydesc");
    EXPECT_EQ(LocaleText(map, Keys::SEls, "en-us"), "N");
    EXPECT_EQ(LocaleText(map, Keys::SElc, "en-us"), "C");
    EXPECT_EQ(LocaleText(map, Keys::SEld, "en-us"), "old");  // "emptydesc" keeps the descriptions
    SettingsManager::UpdateSettingName(map, "N", "C", "D");
    EXPECT_EQ(LocaleText(map, Keys::SEld, "en-us"), "D");
    EXPECT_EQ(LocaleText(map, Keys::SEld, "ja-jp"), "furui");
    // The C locale goes back so later tests do not run in en-us.
    QLocale::setDefault(QLocale::c());
}
