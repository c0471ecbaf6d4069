/*
 * Keeps the in-memory preset store: entries keyed by ID, a load order, and an optional scene that
 * displays them. Loading reads manifest.xml from the user folder; when that fails, it scans the
 * factory tree and then the user tree and writes a new manifest. A background thread compares a
 * snapshot of the store with the disk. Its findings are queued back to this object, which may
 * delete a stale manifest or scan the user tree for new presets. Manifest writes and import scans
 * that need a scene are deferred until setScene provides one. Favourites are kept as one ID per
 * line in Fav.dat, which is rewritten after each manifest write.
 */
#include "filter/presets/SettingsManager.h"
#include "filter/presets/PresetStoreDialogs.h"

#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/params/ParameterKeys.h"
#include "filter/ProductInfo.h"
#include "filter/presets/VerifyManifestThread.h"
#include "filter/XMLSettingReader.h"
#include "filter/presets/XMLSettingWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>
#include <QTimer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>

namespace {

const QLatin1String kRecentFolderName("Recently Used");

QStringList SortedByName(QStringList names)
{
    // Plain code-unit order: independent of the locale and of QDir's collation.
    std::sort(names.begin(), names.end());
    return names;
}

QStringList ListPresetFiles(const QString& folder)
{
    // QDir::Files keeps folders named "*.f1s" out. Links to files are listed too, because
    // QDir::NoSymLinks is not given.
    return SortedByName(QDir(folder).entryList(QStringList{QStringLiteral("*.f1s")}, QDir::Files));
}

QStringList ListSubFolders(const QString& folder)
{
    // Links to folders are listed as well; the visited sets in ScanFolder and FindUnlistedPreset
    // stop the cycles they can form.
    return SortedByName(QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot));
}

// Recent presets lie directly in a folder named exactly "Recently Used" of the user tree; a
// folder whose name merely ends with those words ("Not Recently Used") is an ordinary one.
bool IsRecentFolder(const QString& folder, bool isUser)
{
    // cleanPath drops a trailing slash, so ".../Recently Used/" still matches. In the factory tree
    // no folder is ever a recent folder.
    return isUser && QFileInfo(QDir::cleanPath(folder)).fileName() == kRecentFolderName;
}

// A relative path from the manifest: "/" followed by non-empty names other than "." and
// "..", ending in ".f1s". Anything else would let a damaged manifest point outside the preset
// folders.
bool IsSafeRelativePath(const QString& path)
{
    // For example, "/Portraits/Soft.f1s" passes, "Soft.f1s" fails for lacking the leading slash,
    // "//Soft.f1s" fails on the empty name, and "/../Soft.f1s" fails on "..".
    if (!path.startsWith(QLatin1Char('/')) || !path.endsWith(QLatin1String(".f1s")) ||
        path.contains(QChar(u'\0')))
        return false;
    // mid(1) drops the leading slash so that the split does not yield an empty first name.
    const QStringList parts = path.mid(1).split(QLatin1Char('/'));
    for (const QString& part : parts)
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    return true;
}

QString InternalFilterName()
{
    return XMLSettingWriter::CurrentFilterName();
}

// Walks one preset tree of the background check. Stops at the first preset file whose ID the
// snapshot lacks and returns true then.
bool FindUnlistedPreset(const QString& folder, const QString& root, bool isUser, const QSet<QString>& ids,
                        QSet<QString>& visited)
{
    const QFileInfo info(folder);
    if (!info.isDir())
        return false;
    // Links resolve to the same canonical path, so a folder reached two ways is walked only once.
    const QString canonical = info.canonicalFilePath();
    if (visited.contains(canonical))
        return false;  // a link back into the tree
    visited.insert(canonical);

    const bool isRecent = IsRecentFolder(folder, isUser);
    for (const QString& file : ListPresetFiles(folder)) {
        // Built the same way as in ScanFolder, so the IDs match those of loaded entries. For
        // example, root "/u/F" and file "/u/F/A/b.f1s" give "/A/b.f1s".
        const QString relative = (folder + QLatin1Char('/') + file).mid(root.size());
        if (!ids.contains(SettingsManager::IDforPath(relative, isUser, isRecent)))
            return true;
    }
    for (const QString& sub : ListSubFolders(folder))
        if (FindUnlistedPreset(folder + QLatin1Char('/') + sub, root, isUser, ids, visited))
            return true;
    return false;
}

SettingsManager::PresetPropertiesPrompt& Prompt()
{
    // Lives for the whole program. It is empty until SetPresetPropertiesPrompt fills it, and while
    // empty the installed dialogs are asked instead.
    static SettingsManager::PresetPropertiesPrompt prompt;
    return prompt;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

VerifyManifestThread::VerifyManifestThread(SettingsManager* store, ManifestCheckSnapshot snapshot)
    : QThread(store), m_store(store), m_snapshot(std::move(snapshot))
{
}

void VerifyManifestThread::run()
{
    // Runs on the worker thread. CheckManifest is static and reads only the snapshot and the disk,
    // never the store's members.
    const ManifestCheckResult result = SettingsManager::CheckManifest(m_snapshot);
    SettingsManager* store = m_store;
    // The queued call runs ApplyManifestCheck on the store's own thread, with its own copy of the
    // result.
    QMetaObject::invokeMethod(store, [store, result] { store->ApplyManifestCheck(result); }, Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------

SettingsManager::SettingsManager(QObject* parent)
    : QObject(parent),
      m_recentCategory(QCoreApplication::translate("QObject", "Recently Used")),
      m_factoryFolder(getFactoryPath()),
      m_userFolder(getUserPath())
{
    // Uses m_factoryFolder and m_userFolder, which the initializers above have already filled.
    LoadFromDisk();
}

SettingsManager::~SettingsManager()
{
    // The check's queued findings are addressed to this object: let the thread end first (its
    // pending call is then discarded with the object).
    if (m_checkThread)
        m_checkThread->wait();
}

SettingsManager* SettingsManager::getInstance()
{
    // Built on the first call, which also loads from disk. If pGenFilter is not yet set at that
    // point, both folders stay empty and nothing is loaded.
    static SettingsManager instance;
    return &instance;
}

QString SettingsManager::getFactoryPath()
{
    // Without the general filter there is no folder. The empty string then makes every path-based
    // step below do nothing.
    if (!pGenFilter)
        return QString();
    const QString folder = pGenFilter->GetFactorySettingsFolderPath();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + InternalFilterName();
}

QString SettingsManager::getUserPath()
{
    if (!pGenFilter)
        return QString();
    const QString folder = pGenFilter->GetUserSettingsFolderPath();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + InternalFilterName();
}

QString SettingsManager::getManifestPath()
{
    const QString folder = getUserPath();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/manifest.xml");
}

QString SettingsManager::getFavoritesPath()
{
    const QString folder = getUserPath();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/Fav.dat");
}

QString SettingsManager::IDforPath(const QString& relativePath, bool isUser, bool isRecent)
{
    // "<" marks the user tree (recent presets live in it too) and ">" marks the factory tree. For
    // example, "/A/b.f1s" becomes "</A/b.f1s" for a user preset and ">/A/b.f1s" for a factory one,
    // so the same relative path in both trees gives two IDs.
    return ((isUser || isRecent) ? QStringLiteral("<") : QStringLiteral(">")) + relativePath;
}

void SettingsManager::ClearStore()
{
    m_entries.clear();
    m_order.clear();
    // Only a live scene is cleared; see scene().
    if (ISettingsScene* s = scene())
        s->removeAllObjects();
}

// ---- Loading ----------------------------------------------------------------------------------

void SettingsManager::LoadFromDisk()
{
    ClearStore();
    if (!LoadManifest()) {
        // Cleared again because a manifest rejected part-way has already added entries. Factory
        // presets are scanned first, so they come first in m_order.
        ClearStore();
        ScanDirectoryAndLoad(m_factoryFolder, false, false);
        ScanDirectoryAndLoad(m_userFolder, true, false);
        DumpSettingsInfo();
    }
    // The check starts only when a manifest exists, including one just written by DumpSettingsInfo
    // above.
    if (!m_userFolder.isEmpty() && QFileInfo::exists(m_userFolder + QStringLiteral("/manifest.xml")))
        StartManifestCheck();
    // Comes after the entries exist, because only known IDs can be marked as favourites.
    LoadFavorities();
}

bool SettingsManager::LoadManifest()
{
    ClearStore();
    if (m_userFolder.isEmpty())
        return false;
    QFile file(m_userFolder + QStringLiteral("/manifest.xml"));
    if (!file.open(QIODevice::ReadOnly))
        return false;

    QXmlStreamReader reader(&file);
    // The root element must directly follow the document start and be named after the user locale
    // name. Anything else, such as a leading comment, rejects the manifest and leads to a rescan.
    reader.readNext();  // the start of the document
    reader.readNext();
    if (reader.tokenType() != QXmlStreamReader::StartElement ||
        reader.name() != ProductInfo::Current().GetUserLocaleName())
        return false;

    while (!reader.atEnd()) {
        reader.readNext();
        // Only "s" start elements are records; every other token is passed over.
        if (reader.tokenType() != QXmlStreamReader::StartElement || reader.name() != QLatin1String("s"))
            continue;
        const QXmlStreamAttributes a = reader.attributes();
        const QString category = a.value(QLatin1String("cat")).toString();
        const QString name = a.value(QLatin1String("set")).toString();
        const QString path = a.value(QLatin1String("path")).toString();
        // A single incomplete or unsafe record rejects the whole manifest, and LoadFromDisk then
        // rescans both trees.
        if (category.isEmpty() || name.isEmpty() || path.isEmpty() || !IsSafeRelativePath(path))
            return false;
        bool ok = false;
        // A missing or non-numeric filterMode becomes 0 instead of rejecting the record.
        int filterMode = a.value(QLatin1String("filterMode")).toInt(&ok);
        if (!ok)
            filterMode = 0;
        // Only the exact value "YES" sets the user and recent flags.
        const QString id = AddSettingEntry(category, name, path, a.value(QLatin1String("tooltip")).toString(),
                                           a.value(QLatin1String("user")) == QLatin1String("YES"),
                                           a.value(QLatin1String("recent")) == QLatin1String("YES"), filterMode);
        m_order.append(id);
    }
    // A parse error anywhere, such as a truncated file, rejects the manifest even though entries
    // were already added.
    return !reader.hasError();
}

void SettingsManager::ScanDirectoryAndLoad(const QString& folder, bool isUser, bool onlyNew)
{
    const QString& root = isUser ? m_userFolder : m_factoryFolder;
    if (root.isEmpty())
        return;
    const QString cleaned = QDir::cleanPath(folder);
    // The added '/' keeps a sibling that only shares the prefix (root "/u/F", folder "/u/F2") out
    // of the scan.
    if (cleaned != root && !cleaned.startsWith(root + QLatin1Char('/')))
        return;  // only the store's own trees
    QSet<QString> visited;
    ScanFolder(cleaned, root, isUser, onlyNew, visited);
}

void SettingsManager::ScanFolder(const QString& folder, const QString& root, bool isUser, bool onlyNew,
                                 QSet<QString>& visited)
{
    const QFileInfo info(folder);
    if (!info.isDir())
        return;
    // A linked sub-folder that leads back into the tree would otherwise recurse without end.
    const QString canonical = info.canonicalFilePath();
    if (visited.contains(canonical))
        return;
    visited.insert(canonical);

    // Only files lying directly in "Recently Used" are recent. Files in its sub-folders are
    // ordinary user presets.
    const bool isRecent = IsRecentFolder(folder, isUser);
    QStringList kept;
    for (const QString& file : ListPresetFiles(folder)) {
        // The folder path is built from the root, so the root is an exact prefix here.
        const QString relative = (folder + QLatin1Char('/') + file).mid(root.size());
        const QString id = IDforPath(relative, isUser, isRecent);
        // An import scan (onlyNew) skips known IDs, so their entries and favourite flags stay as
        // they are.
        if (onlyNew && m_entries.contains(id))
            continue;
        // The ID enters m_order before the file is validated. An invalid file therefore leaves an
        // ID without an entry, which setScene and DumpSettingsInfo skip.
        if (!onlyNew || !m_order.contains(id))
            m_order.append(id);
        kept.append(relative);
    }

    XMLSettingReader reader;
    for (const QString& relative : kept) {
        QString name;
        QString category;
        QString description;
        int filterMode = 0;
        // relative starts with "/", so mid(1) avoids a doubled slash: "/u/F" + "/" + "A/b.f1s".
        const QString fullPath = root + QLatin1Char('/') + relative.mid(1);
        if (!reader.ValidateSettingInFile(fullPath, QString(), name, category, description, &filterMode))
            continue;  // not a preset of this product: left out without a message
        const QString id = AddSettingEntry(category, name, relative, description, isUser, isRecent, filterMode);
        // An import scan shows new entries at once. After a full load the scene receives them
        // through setScene.
        if (onlyNew)
            sendEntryToWidget(id);
    }

    // Depth first: a folder's own files come before its sub-folders, each group in code-unit
    // order.
    for (const QString& sub : ListSubFolders(folder))
        ScanFolder(folder + QLatin1Char('/') + sub, root, isUser, onlyNew, visited);
}

// ---- Entries ----------------------------------------------------------------------------------

QString SettingsManager::AddSettingEntry(const QString& category, const QString& name, const QString& relativePath,
                                         const QString& description, bool isUser, bool isRecent, int filterMode)
{
    auto entry = std::make_shared<SettingEntry>();
    entry->path = relativePath;
    entry->description = description;
    entry->favorite = false;
    // Recent presets live in the user tree but are not user presets, so getSettingID and
    // GetUserCategoriesList treat them apart.
    entry->user = isUser && !isRecent;
    entry->filterMode = filterMode;
    entry->recent = isRecent;
    entry->category = category;
    entry->name = name;
    const QString id = IDforPath(relativePath, isUser, isRecent);
    // An existing entry with the same ID is replaced, and the new entry starts as not a favourite.
    m_entries.insert(id, entry);
    return id;
}

bool SettingsManager::RemoveSettingEntry(const QString& id)
{
    // Only the entry goes; m_order and the scene keep the ID.
    return m_entries.remove(id) > 0;
}

QString SettingsManager::FullPathForSetting(const QString& id) const
{
    const EntryPtr entry = m_entries.value(id);
    if (!entry)
        return QString();
    // Recent entries also resolve against the user folder. The result is empty for an unknown ID
    // or an unset folder.
    const QString& folder = (entry->user || entry->recent) ? m_userFolder : m_factoryFolder;
    if (folder.isEmpty())
        return QString();
    return folder + QLatin1Char('/') + entry->path;
}

// ---- Scene ------------------------------------------------------------------------------------

ISettingsScene* SettingsManager::scene() const
{
    if (!m_scene)
        return nullptr;
    // A scene without a QObject has no guard and is returned whenever it is set. A QObject-backed
    // scene is returned only while m_sceneGuard is set.
    if (m_sceneUnguarded)
        return m_scene;
    return m_sceneGuard ? m_scene : nullptr;
}

void SettingsManager::setScene(ISettingsScene* newScene)
{
    m_scene = newScene;
    m_sceneGuard = newScene ? newScene->AsQObject() : nullptr;
    m_sceneUnguarded = newScene && !m_sceneGuard;
    if (!newScene)
        return;

    // The scene is refilled in m_order order, and IDs without an entry are skipped.
    newScene->removeAllObjects();
    for (const QString& id : std::as_const(m_order))
        if (m_entries.contains(id))
            sendEntryToWidget(id);
    newScene->showAll();
    // A manifest write deferred for want of a scene happens now.
    if (m_manifestWritePending)
        DumpSettingsInfo();
    if (m_importScanPending) {
        m_importScanPending = false;
        // Queued on the event loop, so the import scan runs after setScene has returned.
        QTimer::singleShot(10, this, &SettingsManager::scanForImportedSettings);
    }
}

void SettingsManager::sendEntryToWidget(const QString& id)
{
    ISettingsScene* s = scene();
    const EntryPtr entry = m_entries.value(id);
    if (!s || !entry)
        return;
    // The scene mirrors the entry's flags and also stores the ID itself under seID.
    s->addSetting(id, entry->category, entry->name, WrapDescription(entry->description));
    s->setSettingProperty(id, SceneKeys::favs, entry->favorite);
    s->setSettingProperty(id, Keys::SEus, entry->user);
    s->setSettingProperty(id, Keys::FiMO, entry->filterMode);
    s->setSettingProperty(id, SceneKeys::recs, entry->recent);
    s->setSettingProperty(id, SceneKeys::seID, id);
}

void SettingsManager::SettingSelected(const QString& id, bool selectInScene)
{
    const EntryPtr entry = m_entries.value(id);
    const QString path = FullPathForSetting(id);
    if (!entry || path.isEmpty())
        return;
    FilterParametersMap map;
    // If the file cannot be read, the filter keeps its current parameters.
    if (!XMLSettingReader().ReadSettingsFromFile(path, map))
        return;
    // SEus always follows the entry's user flag, whatever the file holds.
    map.insert(Keys::SEus, entry->user);
    if (pGenFilter)
        pGenFilter->UseTheseParameters(map);
    if (selectInScene)
        if (ISettingsScene* s = scene())
            s->SettingSelected(id);
}

// ---- Manifest ---------------------------------------------------------------------------------

void SettingsManager::DumpSettingsInfo()
{
    // While m_manifestStale is set nothing is written. A deleted stale manifest therefore stays
    // deleted, and the next load rescans.
    if (m_manifestStale)
        return;
    ISettingsScene* s = scene();
    if (!s) {
        // The display order comes from the scene, so without one the write waits for setScene.
        m_manifestWritePending = true;
        return;
    }
    m_manifestWritePending = false;
    if (m_userFolder.isEmpty() || !QDir().mkpath(m_userFolder))
        return;

    // QSaveFile replaces manifest.xml only on commit. A failed or cancelled write leaves the old
    // file in place.
    QSaveFile file(m_userFolder + QStringLiteral("/manifest.xml"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return;
    QXmlStreamWriter writer(&file);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(4);
    writer.writeStartDocument();
    writer.writeStartElement(ProductInfo::Current().GetUserLocaleName());
    // Writing in the scene's order keeps the user's arrangement. IDs the scene lists without an
    // entry are left out.
    const QStringList displayOrder = s->getOrder();
    for (const QString& id : displayOrder) {
        const EntryPtr entry = m_entries.value(id);
        if (!entry)
            continue;
        writer.writeEmptyElement(QStringLiteral("s"));
        writer.writeAttribute(QStringLiteral("cat"), entry->category);
        writer.writeAttribute(QStringLiteral("set"), entry->name);
        writer.writeAttribute(QStringLiteral("tooltip"), entry->description);
        writer.writeAttribute(QStringLiteral("user"), entry->user ? QStringLiteral("YES") : QStringLiteral("NO"));
        writer.writeAttribute(QStringLiteral("recent"), entry->recent ? QStringLiteral("YES") : QStringLiteral("NO"));
        writer.writeAttribute(QStringLiteral("filterMode"), QString::number(entry->filterMode));
        writer.writeAttribute(QStringLiteral("path"), entry->path);
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    if (writer.hasError()) {
        file.cancelWriting();
        return;
    }
    if (!file.commit())
        return;
    // Favourites are rewritten only after the manifest was committed.
    SaveFavorities();
}

// ---- Lookups ----------------------------------------------------------------------------------

QString SettingsManager::getSettingID(const QString& category, const QString& name, bool isUser) const
{
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        const SettingEntry& e = **it;
        // isUser false matches factory and recent entries alike, since neither has user set. Among
        // several matches, hash order picks one.
        if (e.name == name && e.category == category && e.user == isUser)
            return it.key();
    }
    return QString();
}

QPair<QString, QString> SettingsManager::GetSettingNameAndCategory(const QString& id) const
{
    const EntryPtr entry = m_entries.value(id);
    if (!entry)
        return {QString(), QString()};
    return {entry->category, entry->name};
}

QStringList SettingsManager::GetUserCategoriesList() const
{
    QStringList categories;
    // Recent and factory entries are excluded. Categories keep their first-seen hash order and are
    // not sorted.
    for (const EntryPtr& entry : m_entries)
        if (entry->user && !categories.contains(entry->category))
            categories.append(entry->category);
    return categories;
}

void SettingsManager::SetPresetPropertiesPrompt(PresetPropertiesPrompt prompt)
{
    Prompt() = std::move(prompt);
}

bool SettingsManager::GetSettingNameAndCategory(QString& name, QString& category, QString& description,
                                                FilterParametersMap& map, bool autoRotateOn, const QString& title)
{
    const PresetPropertiesPrompt& prompt = Prompt();
    PresetPropertiesRequest request;
    request.name = name;
    request.category = category;
    request.description = description;
    request.userCategories = GetUserCategoriesList();
    request.autoRotateOn = autoRotateOn;
    request.title = title;
    request.parent = ProductInfo::Current().getMainWindow();
    request.map = &map;
    // A prompt set through SetPresetPropertiesPrompt takes precedence. With neither that nor
    // installed dialogs, the fallback returns false and the call counts as cancelled.
    if (!(prompt ? prompt(request) : PresetStoreDialogs::Current().RunPresetPropertiesPrompt(request)))
        return false;
    // The caller's strings change only on acceptance. The map was passed by pointer, so the prompt
    // may already have edited it.
    name = request.name;
    category = request.category;
    description = request.description;
    return true;
}

void SettingsManager::ReadSettings(const QString& id, FilterParametersMap& map)
{
    const QString path = FullPathForSetting(id);
    if (path.isEmpty())
        return;
    // The reader's result is ignored; on failure the map is left as the reader left it.
    XMLSettingReader().ReadSettingsFromFile(path, map);
}

// ---- Favourites -------------------------------------------------------------------------------

bool SettingsManager::SaveFavorities()
{
    if (m_userFolder.isEmpty() || !QDir().mkpath(m_userFolder))
        return false;
    QSaveFile file(m_userFolder + QStringLiteral("/Fav.dat"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream out(&file);
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        if ((*it)->favorite)
            out << it.key() << '\n';
    out.flush();
    // Flushing first makes write errors show in the status before commit.
    if (out.status() != QTextStream::Ok) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void SettingsManager::LoadFavorities()
{
    if (m_userFolder.isEmpty())
        return;
    QFile file(m_userFolder + QStringLiteral("/Fav.dat"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QTextStream in(&file);
    bool unknownNamed = false;
    while (!in.atEnd()) {
        const QString id = in.readLine();
        const EntryPtr entry = m_entries.value(id);
        // A line naming no entry, such as a deleted preset or an empty line, causes the file to be
        // rewritten without it.
        if (!entry) {
            unknownNamed = true;
            continue;
        }
        entry->favorite = true;
        // During construction there is no scene; setScene later sends the favs flag from
        // entry->favorite.
        if (ISettingsScene* s = scene())
            s->setSettingProperty(id, SceneKeys::favs, true);
    }
    file.close();
    if (unknownNamed)
        SaveFavorities();
}

void SettingsManager::SettingFavoriteChanged(const QString& id)
{
    const EntryPtr entry = m_entries.value(id);
    if (!entry)
        return;
    // Toggles the flag and then rewrites the whole favourites file.
    entry->favorite = !entry->favorite;
    if (ISettingsScene* s = scene())
        s->setSettingProperty(id, SceneKeys::favs, entry->favorite);
    SaveFavorities();
}

// ---- Background check -------------------------------------------------------------------------

ManifestCheckSnapshot SettingsManager::TakeManifestSnapshot() const
{
    ManifestCheckSnapshot snapshot;
    snapshot.factoryFolder = m_factoryFolder;
    snapshot.userFolder = m_userFolder;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        snapshot.ids.insert(it.key());
        // Full paths are copied so the thread never touches the store. An entry whose folder is
        // unset yields an empty path, which CheckManifest counts as vanished.
        snapshot.presetFiles.append(FullPathForSetting(it.key()));
    }
    return snapshot;
}

ManifestCheckResult SettingsManager::CheckManifest(const ManifestCheckSnapshot& snapshot)
{
    ManifestCheckResult result;
    QSet<QString> visited;
    // A factory preset the manifest does not list: an update added presets.
    if (!snapshot.factoryFolder.isEmpty() &&
        FindUnlistedPreset(snapshot.factoryFolder, snapshot.factoryFolder, false, snapshot.ids, visited))
        result.stale = true;
    // A user preset the manifest does not list: copied or imported; loaded by the import scan.
    visited.clear();
    if (!snapshot.userFolder.isEmpty() &&
        FindUnlistedPreset(snapshot.userFolder, snapshot.userFolder, true, snapshot.ids, visited))
        result.importPending = true;
    // A listed preset whose file vanished.
    if (!result.stale) {
        for (const QString& file : snapshot.presetFiles) {
            if (file.isEmpty() || !QFileInfo::exists(file)) {
                result.stale = true;
                break;
            }
        }
    }
    return result;
}

void SettingsManager::StartManifestCheck()
{
    // Only one check runs at a time.
    if (m_checkThread)
        return;
    auto* thread = new VerifyManifestThread(this, TakeManifestSnapshot());
    // The thread deletes itself once it has finished.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    m_checkThread = thread;
    thread->start();
}

void SettingsManager::ApplyManifestCheck(const ManifestCheckResult& result)
{
    if (result.stale) {
        // Deleting the manifest makes the next load fall back to a full scan.
        if (!m_userFolder.isEmpty())
            QFile::remove(m_userFolder + QStringLiteral("/manifest.xml"));
        m_manifestStale = true;
    }
    if (result.importPending)
        m_importScanPending = true;
    // While the manifest is stale the import scan does not run and stays flagged.
    // scanForImportedSettings itself waits if there is no scene.
    if (m_importScanPending && !m_manifestStale)
        scanForImportedSettings();
}

void SettingsManager::FinishManifestCheck()
{
    if (m_checkThread)
        m_checkThread->wait();
    // Delivers the thread's queued ApplyManifestCheck now, so its findings are applied before this
    // returns.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void SettingsManager::SanitizeManifest()
{
    // The same check, run synchronously on the calling thread.
    ApplyManifestCheck(CheckManifest(TakeManifestSnapshot()));
}

void SettingsManager::scanForImportedSettings()
{
    // Without a scene the scan is only flagged; setScene schedules it later.
    if (!scene()) {
        m_importScanPending = true;
        return;
    }
    m_importScanPending = false;
    // onlyNew keeps existing entries and favourites and adds only unknown user presets.
    ScanDirectoryAndLoad(m_userFolder, true, true);
    // Rewrites the manifest to include the imported presets, or defers the write when it is stale
    // or there is no scene.
    DumpSettingsInfo();
}
