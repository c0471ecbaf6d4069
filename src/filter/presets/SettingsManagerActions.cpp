// The preset store's saving, recent presets, editing, exporting and deleting.
#include "filter/presets/SettingsManager.h"

#include "filter/presets/PresetStoreDialogs.h"
#include "filter/Filter.h"
#include "filter/params/FilterParameters.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "filter/params/ParameterKeys.h"
#include "filter/presets/PresetFileReplacement.h"
#include "filter/ProductInfo.h"
#include "imaging/qt/SettingsKeys.h"
#include "filter/UIUsage.h"
#include "filter/XMLSettingReader.h"
#include "filter/presets/XMLSettingWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>

namespace {

const QLatin1String kRecentStampFormat("yyyy_MM_dd_hh_mm_ss");
const QLatin1String kRecentNameFormat("yyyy.MM.dd hh:mm:ss");
constexpr int kRecentPresetLimit = 12;  // after a recent save: 11 kept and the new one

SettingsManager::Clock& ClockHook()
{
    static SettingsManager::Clock clock;
    return clock;
}

QDateTime Now()
{
    const SettingsManager::Clock& clock = ClockHook();
    return clock ? clock() : QDateTime::currentDateTime();
}

PresetStoreDialogs& Dialogs() { return PresetStoreDialogs::Current(); }

QWidget* MainWindow()
{
    return ProductInfo::Current().getMainWindow();
}

Filter* CurrentFilter()
{
    return pGenFilter ? pGenFilter->GetFilter().get() : nullptr;
}

int ModeOf(const FilterParametersMap& map)
{
    return FilterParameters(map).GetParameter<int>(Keys::FiMO);
}

void SetLocaleText(FilterParametersMap& map, int key, const QString& locale, const QString& text)
{
    QVariantMap texts = map.value(key).toMap();
    texts.insert(locale, text);
    map.insert(key, texts);
}

// Paths compared as file paths: "a//b" and "a/b" name the same file.
bool SameFilePath(const QString& a, const QString& b)
{
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

// The same file on disk (links and "." / ".." resolved); false when either does not exist.
bool SameFileOnDisk(const QString& a, const QString& b)
{
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

// A byte-for-byte copy written through a temporary file in the destination's folder, so a
// failed copy leaves nothing half-written at the destination.
bool CopyFileBytes(const QString& source, const QString& destination)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QSaveFile out(destination);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    char buffer[64 * 1024];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0) {
            out.cancelWriting();
            return false;
        }
        if (n == 0)
            break;
        if (out.write(buffer, n) != n) {
            out.cancelWriting();
            return false;
        }
    }
    return out.commit();
}

QString ExportFolderSettingGroup(const Filter* filter)
{
    return QLatin1String(FILTER_DIALOG_GROUP) + QLatin1Char('/') +
           (filter ? filter->GetInternalFilterName() : XMLSettingWriter::CurrentFilterName());
}

// Where the user preset of this category and name is kept for the filter's mode; empty when there
// is no user data folder, where nothing may be written (never at the file-system root).
QString UserPresetPath(const Filter& filter, const QString& category, const QString& name, int mode)
{
    const QString settingsFolder = pGenFilter->GetUserSettingsFolderPath();
    if (settingsFolder.isEmpty())
        return QString();
    return SettingsManager::PathFromCategoryAndName(category, name, settingsFolder, filter.GetInternalFilterName(),
                                                    filter.GetInternalSubFilterName(mode), false);
}

// Writes the preset to path once the file it replaces is set aside: the replacement is committed
// when the write succeeded; otherwise the old file is put back and, when tell, the user hears
// that nothing was written.
bool WriteOverSetAside(PresetFileReplacement& replacement, const QString& path, const FilterParametersMap& map,
                       const Filter& filter, QWidget* parent, bool tell)
{
    if (!XMLSettingWriter().WriteSettingsToFile(path, map, filter.GetInternalFilterName())) {
        replacement.Rollback();
        if (tell)
            Dialogs().TellFileNotWritten(parent);
        return false;
    }
    replacement.Commit();
    return true;
}

}  // namespace

void SettingsManager::SetClock(Clock clock)
{
    ClockHook() = std::move(clock);
}

QString SettingsManager::RelativeToUserFolder(const QString& path) const
{
    QString relative = path;
    if (!m_userFolder.isEmpty())
        relative.replace(m_userFolder, QString(), Qt::CaseSensitive);
    return relative;
}

// ---- Names ------------------------------------------------------------------------------------

void SettingsManager::UpdateSettingName(FilterParametersMap& map, const QString& name, const QString& category,
                                        const QString& description)
{
    map.insert(Keys::SEna, name);
    map.insert(Keys::SEca, category);
    map.insert(Keys::SEde, description);
    const QString locale = ProductInfo::Current().GetUserLocaleName();
    SetLocaleText(map, Keys::SEls, locale, name);
    SetLocaleText(map, Keys::SElc, locale, category);
    // "emptydesc" keeps the descriptions the preset already had (the file is written from the
    // per-locale descriptions only).
    if (description != QLatin1String("emptydesc"))
        SetLocaleText(map, Keys::SEld, locale, description);
}

QString SettingsManager::RecentDescription(int mode, const QDateTime& now) const
{
    Filter* filter = CurrentFilter();
    QString based = filter ? filter->GetSettingName(mode) : QString();
    if (based != QCoreApplication::translate("QObject", "Factory Default"))
        based = (filter ? filter->GetCategoryName(mode) : QString()) + QStringLiteral(" | ") + based;
    based = QCoreApplication::translate("QObject", "Based on ") + based;
    if (filter && filter->GetModified(mode))
        based += QLatin1Char(' ') + QCoreApplication::translate("QObject", "(modified)");

    QString fileName;
    if (IHostAdapter* adapter = pGenFilter ? pGenFilter->GetHostAdapter() : nullptr)
        fileName = adapter->GetFileName(adapter->GetCurrentFile());
    return based + QStringLiteral("\n\n") + QCoreApplication::translate("QObject", "Used on file: ") + fileName +
           QStringLiteral("\n\n") + QCoreApplication::translate("QObject", "Applied on: ") +
           QLocale::system().toString(now, QLocale::LongFormat);
}

// ---- Saving -----------------------------------------------------------------------------------

void SettingsManager::SaveCurrent(bool recentlyUsed)
{
    if (!recentlyUsed)
        ++_UIUsage[QStringLiteral("Setting Saved")];
    Filter* filter = CurrentFilter();
    if (!filter)
        return;

    const int mode = pGenFilter->CurrentParameters().GetParameter<int>(Keys::FiMO);
    FilterParametersMap map;
    pGenFilter->GetCurrentParameters(map);
    const QDateTime now = Now();

    QString name;
    QString category;
    QString description;
    QString fileName;
    if (recentlyUsed) {
        name = now.toString(kRecentNameFormat);
        fileName = now.toString(kRecentStampFormat) + QStringLiteral(".f1s");
        category = m_recentCategory;
        description = RecentDescription(mode, now);
    } else {
        name = filter->GetSettingName(mode);
        if (name == QCoreApplication::translate("QObject", "Factory Default"))
            name = QCoreApplication::translate("QObject", "New Preset");
        category = filter->GetCategoryName(mode);
        description = pGenFilter->CurrentParameters().GetParameter<QString>(Keys::SEde);
        if (!GetSettingNameAndCategory(name, category, description, map, true, QString()))
            return;
    }

    QWidget* parent = MainWindow();
    const QString settingsFolder = pGenFilter->GetUserSettingsFolderPath();
    if (settingsFolder.isEmpty()) {
        // No user data folder: nothing may be written (never at the file-system root).
        if (!recentlyUsed)
            Dialogs().TellFileNotWritten(parent);
        return;
    }
    const QString folder = DirectoryFromFilterSettings(settingsFolder, filter->GetInternalFilterName(),
                                                       filter->GetInternalSubFilterName(mode), recentlyUsed);
    if (recentlyUsed)
        RemoveOldRecentSettings(folder);
    else
        fileName = FilenameFromCategoryAndName(category, name);
    const QString path = folder + fileName;
    QDir().mkpath(folder);

    PresetFileReplacement replacement(path);
    QString replacedId;  // a user preset of the same name and category
    if (recentlyUsed) {
        // A recent save of the same second replaces the earlier one; when that file cannot be
        // replaced, the recent save is dropped without a message.
        if (!replacement.SetAside())
            return;
    } else {
        for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
            const SettingEntry& e = **it;
            if (e.name == name && e.category == category && e.user) {
                replacedId = it.key();
                break;
            }
        }
        // Asked whenever a file lies at the path: another name can give the same file name.
        if (!Dialogs().CanReplace(parent, path, name))
            return;
        if (!Dialogs().TryToSetFileAside(parent, replacement))
            return;
    }

    UpdateSettingName(map, name, category, description);
    if (!WriteOverSetAside(replacement, path, map, *filter, parent, !recentlyUsed))
        return;

    // The replaced preset leaves the browser and the store only now that its successor exists.
    if (!replacedId.isEmpty()) {
        if (ISettingsScene* s = scene())
            s->RemoveSetting(replacedId, false);
        RemoveSettingEntry(replacedId);
        DumpSettingsInfo();
    }

    const int savedMode = ModeOf(map);
    const QString id =
        AddSettingEntry(category, name, RelativeToUserFolder(path), description, true, recentlyUsed, savedMode);
    sendEntryToWidget(id);
    DumpSettingsInfo();

    if (!recentlyUsed) {
        SettingSelected(id, true);
        if (ISettingsScene* s = scene()) {
            s->forceNewThumbnail(id);
            s->showUser();
        }
        filter->SetCategoryName(category, savedMode);
        filter->SetSettingName(name, savedMode);
    }
}

void SettingsManager::RemoveOldRecentSettings(const QString& folder)
{
    const QDir dir(folder);
    if (!dir.exists())
        return;
    QStringList names = dir.entryList(QStringList{QStringLiteral("*.f1s")}, QDir::Files);
    std::sort(names.begin(), names.end(), std::greater<QString>());

    // Deletes the file as a preset of the store (entry, browser item, manifest), then removes
    // it in case the store did not list it.
    const auto deleteRecent = [this](const QString& absolutePath) {
        DeleteASetting(IDforPath(RelativeToUserFolder(absolutePath), true, true), true, false);
        QFile::remove(absolutePath);
    };

    QMap<QDateTime, QString> stamped;
    for (const QString& name : std::as_const(names)) {
        const QString absolutePath = dir.absoluteFilePath(name);
        QString base = name;
        base.remove(QStringLiteral(".f1s"), Qt::CaseSensitive);
        const QDateTime stamp = QDateTime::fromString(base, kRecentStampFormat);
        if (!stamp.isValid()) {
            if (QFileInfo::exists(absolutePath))
                deleteRecent(absolutePath);
        } else if (!stamped.contains(stamp)) {
            stamped.insert(stamp, absolutePath);
        }
    }

    // Oldest first. A file that cannot be deleted still counts as removed (its message has
    // been shown), so one more than the limit may then remain.
    qsizetype left = stamped.size();
    for (auto it = stamped.cbegin(); it != stamped.cend() && left >= kRecentPresetLimit; ++it, --left)
        if (QFileInfo::exists(it.value()))
            deleteRecent(it.value());
}

void SettingsManager::SaveToUser(const QString& id)
{
    ++_UIUsage[QStringLiteral("Setting Saved")];
    Filter* filter = CurrentFilter();
    const QString source = FullPathForSetting(id);
    if (!filter || source.isEmpty())
        return;
    FilterParametersMap map;
    if (!XMLSettingReader().ReadSettingsFromFile(source, map))
        return;

    FilterParameters read(map);
    QString name = read.GetParameter<QString>(Keys::SEna);
    if (name == QCoreApplication::translate("QObject", "Factory Default"))
        name = QCoreApplication::translate("QObject", "New Preset");
    QString category = read.GetParameter<QString>(Keys::SEca);
    QString description = read.GetParameter<QString>(Keys::SEde);
    if (!GetSettingNameAndCategory(name, category, description, map, false, QString()))
        return;

    QWidget* parent = MainWindow();
    const QString path = UserPresetPath(*filter, category, name, ModeOf(map));
    if (path.isEmpty()) {
        Dialogs().TellFileNotWritten(parent);
        return;
    }
    if (!Dialogs().CanReplace(parent, path, name))
        return;
    PresetFileReplacement replacement(path);
    if (!Dialogs().TryToSetFileAside(parent, replacement))
        return;

    UpdateSettingName(map, name, category, description);
    if (!WriteOverSetAside(replacement, path, map, *filter, parent, true))
        return;

    // Applied without newSettingLoaded(): the scene's selection below applies it once more,
    // with the signal, on the next turn of the event loop.
    {
        const QSignalBlocker blocker(pGenFilter);
        map.insert(Keys::SEus, true);
        pGenFilter->UseTheseParameters(map);
    }

    const QString newId =
        AddSettingEntry(category, name, RelativeToUserFolder(path), description, true, false, ModeOf(map));
    sendEntryToWidget(newId);
    DumpSettingsInfo();
    if (ISettingsScene* s = scene()) {
        s->forceNewThumbnail(newId);
        s->SettingSelected(newId);
        s->showUser();
    }
}

// ---- Editing ----------------------------------------------------------------------------------

void SettingsManager::EditSetting(const QString& id)
{
    ++_UIUsage[QStringLiteral("Setting Edited")];
    Filter* filter = CurrentFilter();
    const EntryPtr entry = m_entries.value(id);
    if (!filter || !entry)
        return;
    QString name = entry->name;
    QString category = entry->category;
    const QString oldPath = FullPathForSetting(id);
    if (oldPath.isEmpty())
        return;

    FilterParametersMap map;
    if (!XMLSettingReader().ReadSettingsFromFile(oldPath, map))
        return;
    QString description = FilterParameters(map).GetParameter<QString>(Keys::SEde);
    if (!GetSettingNameAndCategory(name, category, description, map, false, QString()))
        return;

    QWidget* parent = MainWindow();
    const int mode = ModeOf(map);
    const QString newPath = UserPresetPath(*filter, category, name, mode);
    if (newPath.isEmpty()) {
        Dialogs().TellFileNotWritten(parent);
        return;
    }
    const bool moves = !SameFilePath(newPath, oldPath);
    if (moves && !Dialogs().CanReplace(parent, newPath, name))
        return;

    // The old file is set aside, not deleted, until the edited preset is safely written: a
    // failed write leaves the preset, its entry and its browser item as they were.
    PresetFileReplacement replacement(oldPath);
    if (!Dialogs().TryToSetFileAside(parent, replacement))
        return;
    UpdateSettingName(map, name, category, description);
    if (!WriteOverSetAside(replacement, newPath, map, *filter, parent, true))
        return;

    if (ISettingsScene* s = scene())
        s->RemoveSetting(id, true);
    RemoveSettingEntry(id);

    const QString newId =
        AddSettingEntry(category, name, RelativeToUserFolder(newPath), description, true, false, mode);
    sendEntryToWidget(newId);
    DumpSettingsInfo();

    SettingSelected(newId, true);
    if (ISettingsScene* s = scene()) {
        s->forceNewThumbnail(newId);
        s->showUser();
    }
    filter->SetCategoryName(category, mode);
    filter->SetSettingName(name, mode);
}

// ---- Exporting --------------------------------------------------------------------------------

void SettingsManager::ExportSetting(const QString& id)
{
    ++_UIUsage[QStringLiteral("Setting Exported")];
    Filter* filter = CurrentFilter();
    QWidget* parent = MainWindow();

    QSettings settings;
    settings.beginGroup(ExportFolderSettingGroup(filter));
    QString startFolder = settings.value(QLatin1String(FOLDER_FOR_EXPORT_STR)).toString();
    if (startFolder.isEmpty())
        startFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);

    const QString source = FullPathForSetting(id);
    FilterParametersMap map;
    const bool read = !source.isEmpty() && XMLSettingReader().ReadSettingsFromFile(source, map);
    bool namedAnew = false;
    QString name;
    QString category;
    if (read && FilterParameters(map).GetParameter<QString>(Keys::SEca) == m_recentCategory) {
        // A recent preset leaves under a name of the user's choice (the dialog refuses the
        // recent category, so it gets another one too).
        category = m_recentCategory;
        QString description = FilterParameters(map).GetParameter<QString>(Keys::SEde);
        name = QCoreApplication::translate("QObject", "Exported Preset Name");
        if (!GetSettingNameAndCategory(name, category, description, map, false,
                                       QCoreApplication::translate("QObject", "Enter Preset Details")))
            return;
        UpdateSettingName(map, name, category, description);
        namedAnew = true;
    }

    const QString folder = Dialogs().ChooseFolder(parent, QString(), startFolder);
    if (folder.isEmpty())
        return;
    settings.setValue(QLatin1String(FOLDER_FOR_EXPORT_STR), folder);
    settings.sync();

    const QString fileName = namedAnew ? FilenameFromCategoryAndName(category, name) : QFileInfo(source).fileName();
    const QString destination = folder + QLatin1Char('/') + fileName;

    // The preset's own file chosen as the destination: the copy is already there. Asking to
    // replace it would delete the very file to be copied.
    if (!namedAnew && SameFileOnDisk(destination, source)) {
        Dialogs().Tell(PresetStoreDialogs::Notice::Information, parent,
                       QCoreApplication::translate("QObject", "The preset file was exported successfully."));
        return;
    }

    PresetFileReplacement replacement(destination);
    const QFileInfo destinationInfo(destination);
    if (destinationInfo.exists() || destinationInfo.isSymLink()) {
        const EntryPtr entry = m_entries.value(id);
        const QString text =
            QCoreApplication::translate(
                "QObject", " '%1' already exists. Would you like to replace it? This operation cannot be undone")
                .arg(entry ? entry->name : QString());
        if (Dialogs().AskYesNo(parent, text) == PresetStoreDialogs::Answer::No)
            return;
        if (!Dialogs().TryToSetFileAside(parent, replacement))
            return;
    }

    const bool written =
        namedAnew
            ? XMLSettingWriter().WriteSettingsToFile(
                  destination, map, filter ? filter->GetInternalFilterName() : XMLSettingWriter::CurrentFilterName())
            : CopyFileBytes(source, destination);
    if (written) {
        replacement.Commit();
        Dialogs().Tell(PresetStoreDialogs::Notice::Information, parent,
                       QCoreApplication::translate("QObject", "The preset file was exported successfully."));
    } else {
        replacement.Rollback();
        Dialogs().Tell(PresetStoreDialogs::Notice::Warning, parent,
                       QCoreApplication::translate("QObject", "The preset file could not be exported."));
    }
}

// ---- Deleting ---------------------------------------------------------------------------------

void SettingsManager::DeleteASetting(const QString& id, bool noQuestion, bool selectNext)
{
    const EntryPtr entry = m_entries.value(id);
    if (!entry)
        return;
    QWidget* parent = MainWindow();
    if (!noQuestion) {
        ++_UIUsage[QStringLiteral("Setting Deleted")];
        const QString text = QCoreApplication::translate(
                                 "QObject", "Are you sure you want to delete '%1'? This operation cannot be undone.")
                                 .arg(entry->name);
        if (Dialogs().AskYesNo(parent, text) != PresetStoreDialogs::Answer::Yes)
            return;
    }

    const QString path = FullPathForSetting(id);
    const QFileInfo info(path);
    if (!path.isEmpty() && (info.exists() || info.isSymLink()) && !QFile::remove(path)) {
        Dialogs().Tell(PresetStoreDialogs::Notice::Critical, parent,
                       QCoreApplication::translate(
                           "QObject",
                           "The file '%1' could not be deleted.\n Please make sure it is writable and that is "
                           "not opened by another process.")
                           .arg(path));
        return;
    }

    if (ISettingsScene* s = scene())
        s->RemoveSetting(id, selectNext);
    RemoveSettingEntry(id);
    DumpSettingsInfo();
}

void SettingsManager::deleteSelectedSetting()
{
    ISettingsScene* s = scene();
    if (!s)
        return;
    const QString selected = s->selectedID();
    if (!selected.isEmpty())
        DeleteASetting(selected, false, true);
}
