#pragma once
// The preset store: every factory, user and recently used preset, identified by setting ID.
//
// Folders (plain strings joined with "/", no trailing "/"):
//   factory preset folder  factory settings folder + "/" + the filter's internal name
//   user preset folder     user settings folder + "/" + the filter's internal name
//   recent preset folder   user preset folder + "/Recently Used"
//   manifest               user preset folder + "/manifest.xml"
//   favourites             user preset folder + "/Fav.dat"
// The store uses the internal (untranslated) filter name, the same name the preset writers use,
// so that a translation of the product word cannot put the store and the writers into
// different folders. A missing settings folder gives an empty preset folder: nothing is read
// from or written to it (never a path at the root of the file system).
//
// Setting ID: "<" + relative path for user and recent presets, ">" + relative path for factory
// presets; the relative path is the file's path below its preset folder and begins with "/".
// IDs compare as strings, so every "<" ID sorts before every ">" ID.
//
// A preset is recent when the folder that directly holds it is named exactly "Recently Used"
// (case-sensitive) and lies in the user preset tree.
//
// Start-up: "manifest.xml" (entries of the last run in display order, root element named by the
// user's locale) is read when usable; otherwise both folder trees are scanned and validated.
// When a manifest exists, a background thread then compares a snapshot of the entries (taken
// here, on the GUI thread) with the folders, and hands its findings back by a queued call: a
// factory preset not listed or a listed file that vanished makes the manifest stale (deleted;
// no manifest is written for the rest of the run; the next start scans); a user preset not
// listed schedules the import scan, which loads it once a scene is attached.
//
// Files (presets, manifest, favourites) are written to a temporary file in the same folder and
// renamed over the target only when every write succeeded.
//
// Thread rule: the store lives on the GUI thread and all its operations run there; the
// background check works on its own snapshot only. The destructor waits for the check.

#include "filter/params/FilterParametersMap.h"
#include "filter/presets/ISettingsScene.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;
class VerifyManifestThread;

// The entry record of one preset.
struct SettingEntry
{
    QString path;         // relative path of the preset file ("/", sub-folders, file name)
    QString description;  // in the user's language
    bool favorite = false;
    bool user = false;    // in the user preset folder and not recent
    int filterMode = 0;   // the preset's 'FiMO' ('l4cf', 'l4bw'); 0 when it has none
    bool recent = false;
    QString category;     // in the user's language
    QString name;         // in the user's language
};

// What the background check compares with the folders: taken on the GUI thread.
struct ManifestCheckSnapshot
{
    QString factoryFolder;     // factory preset folder (may be empty)
    QString userFolder;        // user preset folder (may be empty)
    QSet<QString> ids;         // every loaded setting ID
    QStringList presetFiles;   // FullPathForSetting of every loaded ID, ascending ID order
};

struct ManifestCheckResult
{
    bool stale = false;          // delete the manifest, write none for the rest of the run
    bool importPending = false;  // the user folder holds presets not loaded yet
};

// What the Preset Properties dialog is asked (name, category, description of a preset) and
// answers. The dialog (PresetStoreDialogs: EditSettingsDlg::RunPresetPropertiesPrompt once the
// widget layer installed it) answers unless another prompt was installed with
// SettingsManager::SetPresetPropertiesPrompt (tests give their answers so).
struct PresetPropertiesRequest
{
    QString name;
    QString category;
    QString description;
    QStringList userCategories;  // categories offered for "Existing"
    bool autoRotateOn = false;
    QString title;               // replaces the dialog's title when not empty
    QWidget* parent = nullptr;   // the application's main window
    FilterParametersMap* map = nullptr;
};

class SettingsManager : public QObject
{
    Q_OBJECT
public:
    using EntryPtr = std::shared_ptr<SettingEntry>;

    // Loads the store (manifest or scan) and, when a manifest exists, starts the background
    // check. The filter object (pGenFilter) must exist.
    explicit SettingsManager(QObject* parent = nullptr);
    ~SettingsManager() override;

    // The one store of the process, constructed on first use (thread-safe), destroyed at exit.
    static SettingsManager* getInstance();

    // ---- Naming (pure; any thread) ----
    // A text in file-name characters. Replaces, in this order and case-sensitively, left to
    // right without overlaps: "\\" -> "-1-", ":" -> "-2-", "<" -> "-3-", ">" -> "-4-",
    // "/" -> "-5-", "|" -> "-6-", "\"" -> "-7-", "*" -> "-8-", "?" -> "-9-", "'" -> "-10-",
    // and two blanks in a row -> "_". Cannot be undone.
    static QString ConvertSettingNameToFilenameCharacters(const QString& text);
    // category + "__" + trimmed name + ".f1s" (trimmed name + ".f1s" for an empty category;
    // the category is not trimmed), in file-name characters.
    static QString FilenameFromCategoryAndName(const QString& category, const QString& name);
    // settingsFolder + "/" + filterName + "/" [+ subFilterName + "/" when it is not empty and
    // differs from filterName] [+ "Recently Used/" when recent].
    static QString DirectoryFromFilterSettings(const QString& settingsFolder, const QString& filterName,
                                               const QString& subFilterName, bool recent);
    static QString PathFromCategoryAndName(const QString& category, const QString& name,
                                           const QString& settingsFolder, const QString& filterName,
                                           const QString& subFilterName, bool recent);
    // A description broken into tooltip lines of about 41 characters (each wrapped line ends
    // with a blank before its line feed); paragraph breaks are kept. Texts up to 39 characters
    // come back unchanged.
    static QString WrapDescription(const QString& text);

    // ---- Folders and identities ----
    static QString getFactoryPath();
    static QString getUserPath();
    static QString getManifestPath();    // empty without a user preset folder
    static QString getFavoritesPath();   // empty without a user preset folder
    static QString IDforPath(const QString& relativePath, bool isUser, bool isRecent);
    // The folders this store was loaded from (fixed at construction).
    const QString& FactoryFolder() const { return m_factoryFolder; }
    const QString& UserFolder() const { return m_userFolder; }

    // ---- Loading ----
    void LoadFromDisk();
    bool LoadManifest();
    // Scans a folder tree below one of the store's preset folders. onlyNew: skip IDs already
    // loaded and show each newly loaded preset in the scene.
    void ScanDirectoryAndLoad(const QString& folder, bool isUser, bool onlyNew);

    // ---- Entries ----
    QString AddSettingEntry(const QString& category, const QString& name, const QString& relativePath,
                            const QString& description, bool isUser, bool isRecent, int filterMode);
    // Forgets an entry (the scene, the manifest and the file are the caller's business).
    // False for an unknown ID.
    bool RemoveSettingEntry(const QString& id);
    EntryPtr GetEntry(const QString& id) const { return m_entries.value(id); }
    const QMap<QString, EntryPtr>& Entries() const { return m_entries; }
    const QStringList& Order() const { return m_order; }
    // The preset folder of the entry ("user" and recent presets: the user preset folder), "/",
    // the relative path (so the result holds "//"). Empty for an unknown ID or a missing folder.
    QString FullPathForSetting(const QString& id) const;

    // ---- Scene ----
    void setScene(ISettingsScene* scene);
    // The attached scene; null when none was attached or it was destroyed.
    ISettingsScene* scene() const;
    void sendEntryToWidget(const QString& id);

    // Reads the preset and applies it through the filter object (UseTheseParameters), with
    // 'SEus' set from the entry; selectInScene also marks it selected in the scene. Nothing
    // happens when the file cannot be read (or the ID is unknown).
    void SettingSelected(const QString& id, bool selectInScene);

    // ---- Lookups ----
    // First entry in ascending ID order with exactly this category, name and user flag.
    QString getSettingID(const QString& category, const QString& name, bool isUser) const;
    // (category, name) of the entry; two empty strings for an unknown ID.
    QPair<QString, QString> GetSettingNameAndCategory(const QString& id) const;
    // Categories of the user presets (not recent), each once, in ascending ID order of their
    // first preset.
    QStringList GetUserCategoriesList() const;
    // Asks for name, category and description through the Preset Properties prompt (the
    // dialog, parented to the main window, unless another prompt is installed). False when
    // cancelled; the texts then keep their values.
    bool GetSettingNameAndCategory(QString& name, QString& category, QString& description, FilterParametersMap& map,
                                   bool autoRotateOn, const QString& title);
    // Reads the preset file of the ID into the map (the reader's result is not reported).
    void ReadSettings(const QString& id, FilterParametersMap& map);

    using PresetPropertiesPrompt = std::function<bool(PresetPropertiesRequest&)>;
    // Null puts the dialog back.
    static void SetPresetPropertiesPrompt(PresetPropertiesPrompt prompt);

    // ---- Saving, editing, exporting, deleting (SettingsManagerActions.cpp) ----
    // Every dialog and message box is modal, parented to the main window and titled with the
    // product name. A preset file that is replaced is set aside and deleted only after its
    // successor was written (PresetFileReplacement); a failed write puts it back and leaves the
    // store and the scene as they were.
    //
    // Usage counters (_UIUsage): "Setting Saved" (SaveCurrent without the recent flag, before
    // the dialog; SaveToUser), "Setting Edited", "Setting Exported", "Setting Deleted" (a delete
    // that asks, before the answer).

    // Copies a factory preset into the user presets under a name, category and description the
    // user gives; applies the copy (without newSettingLoaded) and selects it in the scene.
    void SaveToUser(const QString& id);
    // Renames, recategorises or re-describes a user preset; its file name (and so its setting
    // ID) follows the name and category. The edited preset becomes the current one.
    void EditSetting(const QString& id);
    // Writes a copy of a user preset (byte for byte, under its own file name) or of a recent
    // preset (under a name, category and description the user gives) into a folder the user
    // chooses; remembers the folder under "FilterDialog" / <filter> / "Export Folder".
    void ExportSetting(const QString& id);
    // Deletes a preset's file, entry and browser item. noQuestion: no question and no count
    // (pruning of recent presets). selectNext moves the browser's selection to the next preset.
    // A file that cannot be deleted is reported and the preset stays listed; a file that is
    // already gone is no error. Unknown IDs: nothing.
    void DeleteASetting(const QString& id, bool noQuestion, bool selectNext);
    // Keeps at most 11 time-stamped presets ("yyyy_MM_dd_hh_mm_ss.f1s") in the recent folder,
    // deleting the oldest, and deletes ".f1s" files there whose names are no time stamp.
    void RemoveOldRecentSettings(const QString& folder);
    // 'SEna', 'SEca', 'SEde', and the user's locale in 'SEls', 'SElc' and (unless the
    // description is exactly "emptydesc") 'SEld'; other locales keep their texts.
    static void UpdateSettingName(FilterParametersMap& map, const QString& name, const QString& category,
                                  const QString& description);

    // The clock of the recent saves (local time); null puts the system clock back. Tests use it
    // to make saves of distinct seconds without waiting.
    using Clock = std::function<QDateTime()>;
    static void SetClock(Clock clock);

    // ---- Favourites ----
    void LoadFavorities();
    // False when the file could not be written (the old one then stays).
    bool SaveFavorities();
    // Toggles the favourite flag of a loaded preset and rewrites "Fav.dat".
    void SettingFavoriteChanged(const QString& id);

    // ---- Background check ----
    // The check itself, on a snapshot; pure apart from reading the folders. Any thread.
    static ManifestCheckResult CheckManifest(const ManifestCheckSnapshot& snapshot);
    ManifestCheckSnapshot TakeManifestSnapshot() const;
    // Applies the findings of a check (GUI thread): deletes a stale manifest, marks the import
    // scan, and runs it when a scene is attached and the manifest is not stale.
    void ApplyManifestCheck(const ManifestCheckResult& result);
    // Waits for a running background check and delivers its findings now.
    void FinishManifestCheck();
    bool IsManifestStale() const { return m_manifestStale; }
    bool IsImportScanPending() const { return m_importScanPending; }
    bool IsManifestWritePending() const { return m_manifestWritePending; }

    // "Recently Used" passed through translation: the category of recent presets.
    const QString& RecentCategory() const { return m_recentCategory; }

public slots:
    // DeleteASetting (the scene's selected ID, asking, selecting the next preset); nothing
    // without a scene or a selection.
    void deleteSelectedSetting();
    // Saves the current parameters: as a user preset named in the Preset Properties dialog, or
    // (recentlyUsed) without asking as a recent preset named by the local time, pruning the
    // recent presets first. A user save that cannot be written is reported; a recent one is
    // dropped silently.
    void SaveCurrent(bool recentlyUsed);
    void SaveCurrent() { SaveCurrent(false); }
    // Writes the manifest in the scene's display order, then the favourites. Without a scene
    // it only remembers that a write is due; after the check found the manifest stale it does
    // nothing.
    void DumpSettingsInfo();
    // The check run synchronously on the calling (GUI) thread: snapshot, compare, apply.
    void SanitizeManifest();
    // Loads presets of the user folder that are not loaded yet (scene attached), or marks the
    // scan as due until a scene attaches.
    void scanForImportedSettings();

private:
    void ClearStore();
    QString RecentDescription(int mode, const QDateTime& now) const;
    // The path less the user preset folder (the relative path of a preset written there).
    QString RelativeToUserFolder(const QString& path) const;
    void ScanFolder(const QString& folder, const QString& root, bool isUser, bool onlyNew, QSet<QString>& visited);
    void StartManifestCheck();

    QString m_recentCategory;
    ISettingsScene* m_scene = nullptr;
    QPointer<QObject> m_sceneGuard;
    bool m_sceneUnguarded = false;  // attached scene without a QObject to watch
    QMap<QString, EntryPtr> m_entries;
    QStringList m_order;
    bool m_manifestWritePending = false;
    bool m_importScanPending = false;
    bool m_manifestStale = false;

    QString m_factoryFolder;
    QString m_userFolder;
    QPointer<VerifyManifestThread> m_checkThread;
};
