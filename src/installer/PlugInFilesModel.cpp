/*
 * Maps the installer's named deliverables to folders inside a staged payload tree and to
 * destination folders under the install prefix, and lists what each payload folder holds. Every
 * listing method resolves its folder through getSharedSupportPathInBundleWithSuffix, enumerates it
 * with getFullPathsOfFilesInBundle, then keeps only the entries its kind wants. Destinations are
 * built from the cleaned prefix plus the company and product names given at construction. The free
 * functions locate and read the version text kept beside a deliverable.
 */
#include "installer/PlugInFilesModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace lumi::installer {

// Both roots pass through QDir::cleanPath so the string joins below never double a slash:
// "/stage/" becomes "/stage".
PlugInFilesModel::PlugInFilesModel(QString payloadRoot, QString prefix, QString company, QString product)
    : m_payload(QDir::cleanPath(payloadRoot))
    , m_prefix(QDir::cleanPath(prefix))
    , m_company(std::move(company))
    , m_product(std::move(product))
{
}

QString PlugInFilesModel::getSharedSupportPathInBundleWithSuffix(const QString& name) const
{
    // Settings and Translations resolve to one folder; the listings tell them apart, folders
    // versus plain files. Any other name falls through to the installer folder under lib: payload
    // "/stage", company "C", product "P" and name "PlugIn" give "/stage/lib/C/P Installer/PlugIn".
    const QString data = QStringLiteral("share/") + m_company + QLatin1Char('/') + m_product;
    if (name == QLatin1String("Standalone"))
        return m_payload + QStringLiteral("/bin");
    if (name == QLatin1String("Settings") || name == QLatin1String("Translations"))
        return m_payload + QLatin1Char('/') + data;
    if (name == QLatin1String("Applications"))
        return m_payload + QStringLiteral("/share/applications");
    return m_payload + QStringLiteral("/lib/") + m_company + QLatin1Char('/') + m_product +
           QStringLiteral(" Installer/") + name;
}

QStringList PlugInFilesModel::getFullPathsOfFilesInBundle(const QString& folder)
{
    QStringList paths;
    const QDir dir(folder);
    if (!dir.exists())
        return paths;
    // Hidden and system entries are listed too, so dot-files in a payload folder are carried
    // along; only "." and ".." are left out.
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : names)
        paths << dir.filePath(name);
    return paths;
}

QStringList PlugInFilesModel::getFullPathsOfPlugInsInBundle() const
{
    QStringList plugIns;
    for (const QString& p : getFullPathsOfFilesInBundle(getPlugInDirInBundle()))
        if (QFileInfo(p).fileName() != QLatin1String(kServerRecordName))
            plugIns << p;
    return plugIns;
}

QStringList PlugInFilesModel::getFullPathsOfStandAloneAppsInBundle() const
{
    QStringList apps;
    // The test runs on the full path, so every entry ending in ".version" is dropped, folders as
    // well as files.
    for (const QString& p : getFullPathsOfFilesInBundle(getStandAloneAppsDirInBundle()))
        if (!p.endsWith(QLatin1String(".version")))
            apps << p;
    return apps;
}

QStringList PlugInFilesModel::getFullPathsOfSettingsFilterDirsInBundle() const
{
    QStringList dirs;
    for (const QString& p : getFullPathsOfFilesInBundle(getSettingsDirInBundle()))
        if (QFileInfo(p).isDir())
            dirs << p;
    return dirs;
}

QStringList PlugInFilesModel::getFullPathsOfTranslationsInBundle() const
{
    QStringList files;
    for (const QString& p : getFullPathsOfFilesInBundle(getTranslationDirInBundle()))
        if (!QFileInfo(p).isDir())
            files << p;
    return files;
}

QStringList PlugInFilesModel::getFullPathsOfDesktopEntriesInBundle() const
{
    QStringList files;
    for (const QString& p : getFullPathsOfFilesInBundle(getApplicationsDirInBundle()))
        if (p.endsWith(QLatin1String(".desktop")))
            files << p;
    return files;
}

QStringList PlugInFilesModel::getAperturePluginFilenames() const
{
    QStringList names;
    for (const QString& p : getFullPathsOfAperturePlugInsInBundle())
        names << QFileInfo(p).fileName();
    return names;
}

QString PlugInFilesModel::companyAppSupportPath() const
{
    return m_prefix + QStringLiteral("/share/") + m_company;
}

QString PlugInFilesModel::productAppSupportPath() const
{
    return companyAppSupportPath() + QLatin1Char('/') + m_product;
}

QString PlugInFilesModel::standAloneAppsInstallPath() const
{
    return m_prefix + QStringLiteral("/bin");
}

QString PlugInFilesModel::desktopEntriesInstallPath() const
{
    return m_prefix + QStringLiteral("/share/applications");
}

QString PlugInFilesModel::installationPathFromHostPlugInPath(const QString& plugInPath) const
{
    // cleanPath drops a trailing slash first, so "/h/plugins/" with company "C" and product "P"
    // gives "/h/plugins/C/P".
    return QDir::cleanPath(plugInPath) + QLatin1Char('/') + m_company + QLatin1Char('/') + m_product;
}

QString BundleVersionFile(const QString& path)
{
    const QFileInfo info(path);
    // A symbolic link to a folder counts as a plain file: a real folder "/x/Pack" gives
    // "/x/Pack/VERSION", a link or file of that name gives "/x/Pack.version".
    if (info.isDir() && !info.isSymLink())
        return path + QStringLiteral("/VERSION");
    return path + QStringLiteral(".version");
}

QString BundleVersionText(const QString& path)
{
    // The deliverable itself must exist, so a version file beside a removed deliverable is
    // ignored; an unopenable version file also gives empty text. Only a bounded first line is
    // read, then trimmed of its line feed and spaces.
    if (!QFileInfo::exists(path))
        return {};
    QFile f(BundleVersionFile(path));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readLine(256)).trimmed();
}

} // namespace lumi::installer
