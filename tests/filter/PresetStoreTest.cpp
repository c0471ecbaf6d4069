// The preset store: scanning the folder trees, the manifest cache across starts, the background
// check and the import scan, favourites, the scene feed, applying presets and the lookups.
#include "filter/params/FilterParameters.h"
#include "filter/params/ParameterKeys.h"
#include "filter/presets/SettingsManager.h"
#include "filter/XMLSettingReader.h"

#include "PresetTestSupport.h"
#include "QtPrinters.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

// Fixture that fills the factory and user trees, starts and ends the store under test, and reads
// the manifest file that the store writes into the user folder.
class PresetStore : public PresetFolders
{
protected:
    // Factory and user trees with 32 valid presets.
    void SetUp() override
    {
        // Worked count: 12 top-level factory presets (3 categories × 4), 5 in Vintage, 3 in
        // Vintage/Deep and 1 in Recently Used make 21; the user tree adds 6, 3 recent, 1 in the
        // lower-case folder and 1 in Not Recently Used, which makes 11; 21 + 11 = 32.
        PresetFolders::SetUp();
        const QString f = FactoryPresets();
        const char* const factoryCategories[] = {"Classic", "Modern", "Neutral"};
        for (const char* category : factoryCategories)
            for (int i = 1; i <= 4; ++i)
                AddPreset(f, QString("%1 %2").arg(category).arg(i), category, i % 2 ? Keys::l4cf : Keys::l4bw);
        for (int i = 1; i <= 5; ++i)
            AddPreset(f + "/Vintage", QString("Vintage %1").arg(i), "Vintage");
        for (int i = 1; i <= 3; ++i)
            AddPreset(f + "/Vintage/Deep", QString("Deep %1").arg(i), "Vintage");
        AddPreset(f + "/Recently Used", "Shipped", "Extras");  // a factory folder: factory presets

        const QString u = UserPresets();
        for (int i = 1; i <= 3; ++i) {
            AddPreset(u, QString("Mine %1").arg(i), "Mine");
            AddPreset(u, QString("Yours %1").arg(i), "Yours");
        }
        // The recent presets have timestamp file names, display names in a different form, the
        // category "Recently Used" and the description "Based on Mine 1", which the scene later
        // shows as the tooltip.
        for (int i = 1; i <= 3; ++i)
            WritePreset(u + QString("/Recently Used/2024_01_01_10_00_0%1.f1s").arg(i),
                        QString("2024.01.01 10:00:0%1").arg(i), "Recently Used", Keys::l4cf, "Based on Mine 1");
        // The folder name differs from "Recently Used" only in letter case, and its preset is
        // expected to count as an ordinary user preset.
        AddPreset(u + "/recently used", "Lower", "Lower");
        AddPreset(u + "/Not Recently Used", "Not recent", "Mine");
    }

    // Files named like presets that are none: broken, of another version, truncated.
    void AddInvalidFiles()
    {
        // The XML tag is never closed.
        WriteText(FactoryPresets() + "/broken.f1s", "<setting set=\"Lumivane 5\"");
        QString text;
        XMLSettingWriter().WriteSettingsToXMLString(text, PresetMap("Old", "Old"));
        // A valid preset whose version attribute is changed from 1 to 2.
        WriteText(FactoryPresets() + "/old.f1s", text.replace("twxml_version=\"1\"", "twxml_version=\"2\"").toUtf8());
        // Only the first 200 bytes of a valid user preset, so the file is cut off in the middle.
        WriteText(UserPresets() + "/truncated.f1s", ReadBytes(UserPresets() + "/Mine__Mine 1.f1s").left(200));
    }
    void TearDown() override
    {
        // The store is destroyed before the base fixture's own teardown runs.
        m_store.reset();
        PresetFolders::TearDown();
    }

    void AddPreset(const QString& folder, const QString& name, const QString& category, int mode = Keys::l4cf)
    {
        // The file name is built from the category and the name, for example "Classic" and
        // "Classic 1" give "Classic__Classic 1.f1s"; the description is "About " plus the name.
        ASSERT_TRUE(WritePreset(folder + "/" + SettingsManager::FilenameFromCategoryAndName(category, name), name,
                                category, mode, "About " + name));
    }

    SettingsManager& Start()
    {
        // The previous store is destroyed before the new one is built, so two stores never exist
        // at the same time.
        m_store.reset();
        m_store = std::make_unique<SettingsManager>();
        return *m_store;
    }
    // A start whose manifest is written (scene attached), then ended.
    void FirstRun()
    {
        RecordingScene scene;
        Start().setScene(&scene);
        // The check is finished before the store ends; the assertion then requires that the
        // manifest was written while the scene was attached.
        m_store->FinishManifestCheck();
        m_store.reset();
        ASSERT_TRUE(QFileInfo::exists(Manifest()));
    }

    QString Manifest() const { return UserPresets() + "/manifest.xml"; }
    QString Favourites() const { return UserPresets() + "/Fav.dat"; }

    // (path, name) of every "s" of the manifest, in file order.
    QList<QPair<QString, QString>> ManifestEntries() const
    {
        QList<QPair<QString, QString>> result;
        QFile file(Manifest());
        if (!file.open(QIODevice::ReadOnly))
            return result;
        QXmlStreamReader reader(&file);
        while (!reader.atEnd())
            if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("s"))
                result.append({reader.attributes().value("path").toString(),
                               reader.attributes().value("set").toString()});
        return result;
    }

    // The store of the current start; Start replaces it and TearDown ends it.
    std::unique_ptr<SettingsManager> m_store;
};

// Must equal the number of valid presets created in SetUp; the files from AddInvalidFiles are
// never counted.
constexpr int kValidPresets = 32;

}  // namespace

TEST_F(PresetStore, FirstStartScansAndWritesTheManifestOnceTheSceneAttaches)
{
    // With no manifest yet, this first start scans the folders, and the invalid files must not add
    // any entries.
    AddInvalidFiles();
    SettingsManager& store = Start();
    EXPECT_EQ(store.Entries().size(), kValidPresets);
    // Scanning alone does not write the manifest; the write waits until a scene is attached.
    EXPECT_FALSE(QFileInfo::exists(Manifest()));
    EXPECT_TRUE(store.IsManifestWritePending());

    // Identities and flags.
    const auto entry = [&](const QString& id) {
        const auto e = store.GetEntry(id);
        EXPECT_TRUE(e) << id.toStdString();
        return e ? *e : SettingEntry{};
    };
    // Factory IDs start with ">" and user IDs with "<", followed by the path relative to the root.
    EXPECT_EQ(entry(">/Classic__Classic 1.f1s").filterMode, Keys::l4cf);
    EXPECT_EQ(entry(">/Classic__Classic 2.f1s").filterMode, Keys::l4bw);
    EXPECT_EQ(entry(">/Vintage/Deep/Vintage__Deep 2.f1s").name, "Deep 2");
    const SettingEntry shipped = entry(">/Recently Used/Extras__Shipped.f1s");
    // A "Recently Used" folder in the factory tree holds ordinary factory presets.
    EXPECT_FALSE(shipped.recent);
    EXPECT_FALSE(shipped.user);
    const SettingEntry recent = entry("</Recently Used/2024_01_01_10_00_02.f1s");
    // Only the user tree's "Recently Used" folder yields recent entries, and these count as not
    // user.
    EXPECT_TRUE(recent.recent);
    EXPECT_FALSE(recent.user);
    EXPECT_EQ(recent.category, "Recently Used");
    EXPECT_TRUE(entry("</recently used/Lower__Lower.f1s").user);
    EXPECT_TRUE(entry("</Not Recently Used/Mine__Not recent.f1s").user);
    const SettingEntry mine = entry("</Mine__Mine 1.f1s");
    EXPECT_EQ(mine.description, "About Mine 1");
    EXPECT_EQ(mine.path, "/Mine__Mine 1.f1s");
    EXPECT_TRUE(mine.user);
    EXPECT_FALSE(mine.favorite);

    // Files that are not presets stay in the load order but are never loaded.
    for (const char* id : {">/broken.f1s", ">/old.f1s", "</truncated.f1s"}) {
        // Invalid files keep their place in Order so that the background check sees the same file
        // list, but they never become entries.
        EXPECT_TRUE(store.Order().contains(id)) << id;
        EXPECT_FALSE(store.Entries().contains(id)) << id;
    }
    // A folder's own files first, then its sub-folders; factory before user.
    const QStringList& order = store.Order();
    EXPECT_LT(order.indexOf(">/Neutral__Neutral 4.f1s"), order.indexOf(">/Recently Used/Extras__Shipped.f1s"));
    EXPECT_LT(order.indexOf(">/Vintage/Vintage__Vintage 5.f1s"), order.indexOf(">/Vintage/Deep/Vintage__Deep 1.f1s"));
    EXPECT_LT(order.indexOf(">/Vintage/Deep/Vintage__Deep 3.f1s"), order.indexOf("</Mine__Mine 1.f1s"));

    RecordingScene scene;
    store.setScene(&scene);
    // Attaching a scene first clears it, then adds the entries, and finally shows them all.
    EXPECT_EQ(scene.calls.first(), "removeAllObjects");
    EXPECT_EQ(scene.calls.last(), "showAll");
    EXPECT_EQ(scene.order.size(), kValidPresets);
    const RecordingScene::Item& item = scene.items["</Recently Used/2024_01_01_10_00_01.f1s"];
    EXPECT_EQ(item.name, "2024.01.01 10:00:01");
    EXPECT_EQ(item.tooltip, "Based on Mine 1");
    // Each item carries the recent, user, filter mode, favourite and ID flags as data under these
    // keys.
    EXPECT_EQ(item.data.value(SceneKeys::recs), QVariant(true));
    EXPECT_EQ(item.data.value(Keys::SEus), QVariant(false));
    EXPECT_EQ(item.data.value(Keys::FiMO), QVariant(Keys::l4cf));
    EXPECT_EQ(item.data.value(SceneKeys::favs), QVariant(false));
    EXPECT_EQ(item.data.value(SceneKeys::seID), QVariant("</Recently Used/2024_01_01_10_00_01.f1s"));

    // The manifest follows the scene's display order.
    EXPECT_FALSE(store.IsManifestWritePending());
    const auto listed = ManifestEntries();
    ASSERT_EQ(listed.size(), kValidPresets);
    for (int i = 0; i < listed.size(); ++i)
        EXPECT_EQ(store.GetEntry(scene.order[i])->path, listed[i].first);
    // The favourites file is written together with the manifest, even though no preset is a
    // favourite.
    EXPECT_TRUE(QFileInfo::exists(Favourites()));
}

TEST_F(PresetStore, SecondStartLoadsTheManifest)
{
    FirstRun();
    const auto listed = ManifestEntries();
    // A change inside a file is not seen: the names come from the manifest.
    ASSERT_TRUE(WritePreset(FactoryPresets() + "/Modern__Modern 3.f1s", "Renamed", "Modern"));

    SettingsManager& store = Start();
    EXPECT_EQ(store.GetEntry(">/Modern__Modern 3.f1s")->name, "Modern 3");
    EXPECT_EQ(store.GetEntry(">/Modern__Modern 3.f1s")->description, "About Modern 3");
    ASSERT_EQ(store.Order().size(), listed.size());
    for (int i = 0; i < listed.size(); ++i)
        EXPECT_EQ(store.GetEntry(store.Order()[i])->path, listed[i].first);

    // The check is expected to compare only which files exist, so a changed file body does not
    // make the manifest stale.
    store.FinishManifestCheck();
    EXPECT_FALSE(store.IsManifestStale());
    EXPECT_FALSE(store.IsImportScanPending());
    EXPECT_TRUE(QFileInfo::exists(Manifest()));
}

TEST_F(PresetStore, PresetCopiedIntoTheUserFolderIsImported)
{
    const QString newId = "</Copied__New one.f1s";
    for (bool sceneFirst : {false, true}) {
        SCOPED_TRACE(sceneFirst ? "scene attached before the check reported" : "check reported first");
        // Removing the manifest makes FirstRun scan afresh, so the second pass does not start from
        // a manifest that already lists the copied preset.
        QFile::remove(Manifest());
        FirstRun();
        ASSERT_TRUE(WritePreset(UserPresets() + "/Copied__New one.f1s", "New one", "Copied"));

        SettingsManager& store = Start();
        // The manifest is loaded at start, so a file copied in afterwards is not listed until the
        // check and the import scan run.
        EXPECT_FALSE(store.Entries().contains(newId));
        RecordingScene scene;
        if (sceneFirst) {
            store.setScene(&scene);
            store.FinishManifestCheck();  // the scan runs as the findings arrive
            EXPECT_TRUE(store.Entries().contains(newId));
        } else {
            store.FinishManifestCheck();
            EXPECT_TRUE(store.IsImportScanPending());
            EXPECT_FALSE(store.Entries().contains(newId));
            store.setScene(&scene);
            // Without a scene the import scan waits; once the scene is attached, the scan
            // completes through the event loop.
            ASSERT_TRUE(ProcessEventsUntil([&] { return store.Entries().contains(newId); }));
        }
        EXPECT_FALSE(store.IsImportScanPending());
        EXPECT_FALSE(store.IsManifestStale());
        EXPECT_TRUE(scene.items.contains(newId));
        // The imported ID must appear only once in Order, not once from the scan and once more
        // from the manifest.
        EXPECT_EQ(store.Order().count(newId), 1);
        // The manifest is written again with the imported preset included.
        EXPECT_TRUE(ManifestEntries().contains(qMakePair(QString("/Copied__New one.f1s"), QString("New one"))));

        // The next start has it from the manifest.
        m_store.reset();
        EXPECT_TRUE(Start().Entries().contains(newId));
        // The next start lists 33 entries: the 32 from SetUp plus the imported one.
        EXPECT_EQ(m_store->Entries().size(), kValidPresets + 1);
        m_store->FinishManifestCheck();
        EXPECT_FALSE(m_store->IsImportScanPending());
        // The copied file is removed so that the next pass starts again from the 32 presets.
        QFile::remove(UserPresets() + "/Copied__New one.f1s");
        m_store.reset();
    }
}

TEST_F(PresetStore, ImportScanWithoutSceneWaitsForIt)
{
    SettingsManager& store = Start();
    ASSERT_TRUE(WritePreset(UserPresets() + "/Later__Added.f1s", "Added", "Later"));
    store.scanForImportedSettings();
    // The scan is only marked pending until a scene is attached.
    EXPECT_TRUE(store.IsImportScanPending());
    EXPECT_FALSE(store.Entries().contains("</Later__Added.f1s"));
    RecordingScene scene;
    store.setScene(&scene);
    ASSERT_TRUE(ProcessEventsUntil([&] { return scene.items.contains("</Later__Added.f1s"); }));
}

TEST_F(PresetStore, StaleManifestIsDroppedAndTheNextStartRebuilds)
{
    struct Case
    {
        const char* what;
        std::function<void()> change;
        const char* id;        // the preset concerned
        bool listedThisRun;    // listed in the run that finds the manifest stale
    };
    // A removed preset is still listed on this run because it comes from the manifest; an added
    // factory preset is not listed until a new scan.
    const Case cases[] = {
        {"factory preset vanished",
         [this] { QFile::remove(FactoryPresets() + "/Vintage/Deep/Vintage__Deep 2.f1s"); },
         ">/Vintage/Deep/Vintage__Deep 2.f1s", true},
        {"user preset vanished", [this] { QFile::remove(UserPresets() + "/Yours__Yours 2.f1s"); },
         "</Yours__Yours 2.f1s", true},
        {"factory preset added",
         [this] { WritePreset(FactoryPresets() + "/Vintage/Update__Fresh.f1s", "Fresh", "Update"); },
         ">/Vintage/Update__Fresh.f1s", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a freshly written manifest of the unchanged trees.
        QFile::remove(Manifest());
        FirstRun();
        c.change();

        SettingsManager& store = Start();
        EXPECT_EQ(store.Entries().contains(c.id), c.listedThisRun);
        RecordingScene scene;
        store.setScene(&scene);
        store.FinishManifestCheck();
        EXPECT_TRUE(store.IsManifestStale());
        // A stale manifest is deleted as soon as the check reports.
        EXPECT_FALSE(QFileInfo::exists(Manifest()));
        // No manifest for the rest of the run.
        store.DumpSettingsInfo();
        EXPECT_FALSE(QFileInfo::exists(Manifest()));
        // Applying a vanished preset does nothing.
        int announced = 0;
        QObject context;
        QObject::connect(m_general.get(), &GeneralFilter::newSettingLoaded, &context, [&] { ++announced; });
        if (c.listedThisRun) {
            // The ID is still listed, but its file is gone, so selecting it must not announce a
            // newly loaded setting.
            store.SettingSelected(c.id, true);
            EXPECT_EQ(announced, 0);
        }

        // The next start scans: the list matches the folders again.
        SettingsManager& next = Start();
        // With no manifest the next start scans, so a removed preset is gone and an added one is
        // present.
        EXPECT_EQ(next.Entries().contains(c.id), !c.listedThisRun);
        EXPECT_TRUE(next.IsManifestWritePending());
    }
}

TEST_F(PresetStore, AFactoryFileThatNeverValidatesMakesEveryLoadedManifestStale)
{
    AddInvalidFiles();
    FirstRun();
    SettingsManager& second = Start();
    EXPECT_EQ(second.Entries().size(), kValidPresets);
    second.FinishManifestCheck();
    // The invalid files are in the scanned file list but never in the manifest, so the check of
    // each start that loaded the manifest finds the two lists unequal.
    EXPECT_TRUE(second.IsManifestStale());
    EXPECT_FALSE(QFileInfo::exists(Manifest()));
    // The third start scans (and leaves no broken preset in the list), the fourth has a manifest.
    SettingsManager& third = Start();
    // The third start had no manifest, so it scans; the scan still yields 32 entries, and the
    // broken file is not one of them.
    EXPECT_EQ(third.Entries().size(), kValidPresets);
    EXPECT_FALSE(third.Entries().contains(">/broken.f1s"));
    RecordingScene scene;
    third.setScene(&scene);
    // Attaching the scene writes the manifest again, and only the 32 valid entries appear in it.
    EXPECT_TRUE(QFileInfo::exists(Manifest()));
    EXPECT_EQ(ManifestEntries().size(), kValidPresets);
}

TEST_F(PresetStore, DamagedOrForeignManifestsAreNotUsed)
{
    FirstRun();
    const QByteArray good = ReadBytes(Manifest());
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The start of an entry with every attribute except path; the cases append their own path, or
    // none.
    const QByteArray marker = R"(<s cat="Fake" set="FromManifest" tooltip="" user="YES" recent="NO" filterMode="0" )";
    struct Case
    {
        const char* what;
        QByteArray content;
        // When set, the default locale is switched to this value before the start.
        const char* locale = nullptr;
    };
    const Case cases[] = {
        {"empty", ""},
        {"truncated", good.left(good.size() / 2)},
        {"root is not the locale", head + "<en-us>" + marker + "path=\"/Mine__Mine 1.f1s\"/></en-us>"},
        {"written for another locale", good, "de_DE"},
        {"an entry without path", head + "<c>" + marker + "path=\"/Mine__Mine 1.f1s\"/>" + marker + "/></c>"},
        {"an entry without category",
         head + "<c><s cat=\"\" set=\"FromManifest\" path=\"/Mine__Mine 1.f1s\"/></c>"},
        {"a path leaving the preset folder", head + "<c>" + marker + "path=\"/../../Fav.dat.f1s\"/></c>"},
        {"a path with an empty part", head + "<c>" + marker + "path=\"//Mine__Mine 1.f1s\"/></c>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteText(Manifest(), c.content));
        if (c.locale)
            QLocale::setDefault(QLocale(c.locale));
        SettingsManager& store = Start();
        EXPECT_EQ(store.Entries().size(), kValidPresets);
        EXPECT_EQ(store.getSettingID("Fake", "FromManifest", true), "");
        // Rejecting the manifest means a scan ran, so a fresh manifest must be written later.
        EXPECT_TRUE(store.IsManifestWritePending()) << "scanned, so the manifest is written again";
        m_store.reset();
        // The locale is reset so that the later cases and the sound form below run under the C
        // locale.
        QLocale::setDefault(QLocale::c());
    }
    // The sound form of the same entry is used.
    ASSERT_TRUE(WriteText(Manifest(), head + "<c>" + marker + "path=\"/Mine__Mine 1.f1s\"/></c>"));
    SettingsManager& store = Start();
    // An accepted manifest is taken as it is: only its single entry is listed, and the folders are
    // not scanned.
    EXPECT_EQ(store.Entries().size(), 1);
    EXPECT_EQ(store.getSettingID("Fake", "FromManifest", true), "</Mine__Mine 1.f1s");
}

TEST_F(PresetStore, FavouritesPersistAcrossStarts)
{
    SettingsManager& store = Start();
    RecordingScene scene;
    store.setScene(&scene);
    store.SettingFavoriteChanged(">/Modern__Modern 1.f1s");
    store.SettingFavoriteChanged("</Recently Used/2024_01_01_10_00_03.f1s");
    store.SettingFavoriteChanged("</Yours__Yours 1.f1s");
    store.SettingFavoriteChanged("</Yours__Yours 1.f1s");  // twice: back to not a favourite
    store.SettingFavoriteChanged("<no such preset");
    EXPECT_EQ(scene.items[">/Modern__Modern 1.f1s"].data.value(SceneKeys::favs), QVariant(true));
    EXPECT_EQ(scene.items["</Yours__Yours 1.f1s"].data.value(SceneKeys::favs), QVariant(false));
    // The file is not written in toggle order: the recent user preset comes before the factory
    // preset, which was toggled first.
    EXPECT_EQ(ReadBytes(Favourites()), "</Recently Used/2024_01_01_10_00_03.f1s\n>/Modern__Modern 1.f1s\n");

    SettingsManager& next = Start();
    EXPECT_TRUE(next.GetEntry(">/Modern__Modern 1.f1s")->favorite);
    EXPECT_TRUE(next.GetEntry("</Recently Used/2024_01_01_10_00_03.f1s")->favorite);
    EXPECT_FALSE(next.GetEntry("</Yours__Yours 1.f1s")->favorite);
    RecordingScene again;
    next.setScene(&again);
    EXPECT_EQ(again.items[">/Modern__Modern 1.f1s"].data.value(SceneKeys::favs), QVariant(true));

    // Lines naming no loaded preset (and empty lines) vanish when the file is read.
    ASSERT_TRUE(WriteText(Favourites(), "</gone.f1s\n\n>/Modern__Modern 1.f1s\n"));
    Start();
    EXPECT_EQ(ReadBytes(Favourites()), ">/Modern__Modern 1.f1s\n");
}

TEST_F(PresetStore, SelectingAPresetAppliesIt)
{
    SettingsManager& store = Start();
    int announced = 0;
    QObject context;
    QObject::connect(m_general.get(), &GeneralFilter::newSettingLoaded, &context, [&] { ++announced; });

    // Without a scene the preset is still applied, but there is no selection to update.
    store.SettingSelected(">/Classic__Classic 2.f1s", true);  // no scene: applied, nothing selected
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(m_general->CurrentParameters().GetParameter<int>(Keys::FiMO), Keys::l4bw);
    EXPECT_FALSE(m_general->CurrentParameters().GetParameter<bool>(Keys::SEus));

    RecordingScene scene;
    store.setScene(&scene);
    store.SettingSelected("</Mine__Mine 2.f1s", true);
    EXPECT_EQ(announced, 2);
    EXPECT_TRUE(m_general->CurrentParameters().GetParameter<bool>(Keys::SEus));
    EXPECT_EQ(m_general->CurrentParameters().GetParameter<QString>(Keys::SEna), "Mine 2");
    EXPECT_EQ(scene.selected, "</Mine__Mine 2.f1s");

    // Passing false applies the preset but leaves the scene's selection where it was.
    store.SettingSelected("</Recently Used/2024_01_01_10_00_01.f1s", false);
    EXPECT_EQ(announced, 3);
    EXPECT_FALSE(m_general->CurrentParameters().GetParameter<bool>(Keys::SEus)) << "recent presets are not user";
    EXPECT_EQ(scene.selected, "</Mine__Mine 2.f1s");

    // An unknown ID neither applies anything nor announces a load.
    store.SettingSelected("<unknown", true);
    EXPECT_EQ(announced, 3);
}

TEST_F(PresetStore, PathsAndLookups)
{
    SettingsManager& store = Start();
    // The full path is the root, then "/", then the stored path that already starts with "/", so
    // the result contains "//".
    EXPECT_EQ(store.FullPathForSetting("</Recently Used/2024_01_01_10_00_01.f1s"),
              UserPresets() + "//Recently Used/2024_01_01_10_00_01.f1s");
    EXPECT_EQ(store.FullPathForSetting(">/Vintage/Vintage__Vintage 1.f1s"),
              FactoryPresets() + "//Vintage/Vintage__Vintage 1.f1s");
    EXPECT_EQ(store.FullPathForSetting("<nothing"), "");
    EXPECT_EQ(SettingsManager::getManifestPath(), Manifest());
    // The first flag outweighs the path in the order: "/z" with true orders before "/a" with
    // false.
    EXPECT_LT(SettingsManager::IDforPath("/z", true, false), SettingsManager::IDforPath("/a", false, false));

    // The user flag must match the entry: a user preset is not found when asking for false, and a
    // recent preset is found only with false.
    EXPECT_EQ(store.getSettingID("Mine", "Mine 3", true), "</Mine__Mine 3.f1s");
    EXPECT_EQ(store.getSettingID("Mine", "Mine 3", false), "");
    EXPECT_EQ(store.getSettingID("Recently Used", "2024.01.01 10:00:02", false),
              "</Recently Used/2024_01_01_10_00_02.f1s");
    EXPECT_EQ(store.getSettingID("Recently Used", "2024.01.01 10:00:02", true), "");
    EXPECT_EQ(store.getSettingID("Neutral", "Neutral 1", false), ">/Neutral__Neutral 1.f1s");
    // The category comparison is case-sensitive.
    EXPECT_EQ(store.getSettingID("neutral", "Neutral 1", false), "");

    EXPECT_EQ(store.GetSettingNameAndCategory("</Yours__Yours 2.f1s"), qMakePair(QString("Yours"), QString("Yours 2")));
    EXPECT_EQ(store.GetSettingNameAndCategory("<none"), qMakePair(QString(), QString()));
    // The list has one entry per user category; "Mine" appears once although "Not recent" uses it
    // too, and "Recently Used" is left out because recent entries are not user.
    EXPECT_EQ(store.GetUserCategoriesList(), (QStringList{"Mine", "Yours", "Lower"}));

    FilterParametersMap map;
    store.ReadSettings(">/Classic__Classic 2.f1s", map);
    EXPECT_EQ(map.value(Keys::FiMO), QVariant(Keys::l4bw));
}

TEST_F(PresetStore, PresetPropertiesGoThroughTheInstalledPrompt)
{
    SettingsManager& store = Start();
    QString name = "n", category = "c", description = "d";
    FilterParametersMap map;
    SettingsManager::SetPresetPropertiesPrompt([](PresetPropertiesRequest& request) {
        request.name = "changed";
        return false;  // cancelled
    });
    // Cancelling returns false and leaves every output untouched, even though the prompt changed
    // the request's name.
    EXPECT_FALSE(store.GetSettingNameAndCategory(name, category, description, map, true, ""));
    EXPECT_EQ(name, "n");

    PresetPropertiesRequest seen;
    SettingsManager::SetPresetPropertiesPrompt([&](PresetPropertiesRequest& request) {
        seen = request;
        request.name = "Typed ";
        request.category = "Yours";
        return true;
    });
    EXPECT_TRUE(store.GetSettingNameAndCategory(name, category, description, map, true, "Title"));
    // The prompt is removed so that later tests do not reach this lambda, which captures locals of
    // this test.
    SettingsManager::SetPresetPropertiesPrompt(nullptr);
    // The typed name keeps its trailing blank, and the description, which the prompt did not set,
    // keeps its value "d".
    EXPECT_EQ(name, "Typed ");
    EXPECT_EQ(category, "Yours");
    EXPECT_EQ(description, "d");
    EXPECT_EQ(seen.userCategories, (QStringList{"Mine", "Yours", "Lower"}));
    EXPECT_EQ(seen.title, "Title");
    EXPECT_TRUE(seen.autoRotateOn);
    // The request refers to the caller's map itself, and the flag passed as true arrives as
    // autoRotateOn.
    EXPECT_EQ(seen.map, &map);
}

TEST_F(PresetStore, ADestroyedSceneIsNoLongerReached)
{
    SettingsManager& store = Start();
    {
        RecordingScene scene;
        store.setScene(&scene);
        EXPECT_EQ(store.scene(), &scene);
    }
    // Destroying the scene clears the store's scene pointer.
    EXPECT_EQ(store.scene(), nullptr);
    store.SettingFavoriteChanged(">/Classic__Classic 1.f1s");
    store.SettingSelected(">/Classic__Classic 1.f1s", true);
    store.DumpSettingsInfo();
    // Without a scene, the manifest write stays pending through these calls.
    EXPECT_TRUE(store.IsManifestWritePending());
    RecordingScene next;
    store.setScene(&next);
    // The next attached scene receives the pending manifest write.
    EXPECT_FALSE(store.IsManifestWritePending());
    EXPECT_EQ(ManifestEntries().size(), kValidPresets);
}

TEST_F(PresetStore, StoreEndsSafelyWhileItsCheckRuns)
{
    FirstRun();
    for (int i = 0; i < 5; ++i) {
        Start();
        // Each store ends while its background check may still be running.
        m_store.reset();  // waits for the check; its findings are dropped with the store
    }
    // Any findings already queued are delivered, and the manifest written by FirstRun must still
    // exist afterwards.
    QCoreApplication::processEvents();
    EXPECT_TRUE(QFileInfo::exists(Manifest()));
}

TEST(PresetStoreWithoutFolders, NothingIsReadFromTheRoot)
{
    TestProductInfo info;
    info.factoryData = "/nonexistent-factory-folder";
    // The empty user folder and the missing factory folder both make the store work without any
    // root folder.
    info.userData.clear();
    ProductInfo::Install(&info);
    {
        GeneralFilter general(nullptr, 0);
        SettingsManager store;
        // Both folders are reported as empty, and no entries are read.
        EXPECT_EQ(store.FactoryFolder(), "");
        EXPECT_EQ(store.UserFolder(), "");
        EXPECT_TRUE(store.Entries().isEmpty());
        RecordingScene scene;
        store.setScene(&scene);
        store.SettingFavoriteChanged("x");
        // Without a user folder there is no manifest path either.
        EXPECT_EQ(SettingsManager::getManifestPath(), "");
    }
    ProductInfo::Install(nullptr);
}

TEST_F(PresetStore, LinkedFolderLoopsAreWalkedOnce)
{
    // A link from inside the user tree back to its root, and on the next line a link from
    // Vintage/Deep back to Vintage.
    ASSERT_TRUE(QFile::link(UserPresets(), UserPresets() + "/Not Recently Used/loop"));
    ASSERT_TRUE(QFile::link(FactoryPresets() + "/Vintage", FactoryPresets() + "/Vintage/Deep/back"));
    SettingsManager& store = Start();
    // The factory link leads to a folder already walked; the user link to the root.
    EXPECT_EQ(store.Entries().size(), kValidPresets);
    RecordingScene scene;
    store.setScene(&scene);
    // The check walks the same trees and must find the same file list, so the manifest does not go
    // stale.
    store.SanitizeManifest();  // the check walks the same trees
    EXPECT_FALSE(store.IsManifestStale());
}
