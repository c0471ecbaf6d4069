/*
 * Supplies the product's fixed names, translated default preset words, locale forms and data
 * folders, and keeps the one instance that Current() hands out. Install stores a pointer without
 * taking ownership, and the destructor clears it when the installed object is destroyed, so
 * Current() falls back to the built-in instance. Folder answers are worked out on each call from
 * environment variables, the program's location and compile-time paths.
 */
#include "filter/ProductInfo.h"

#include "filter/GeneralFilter.h"
#include "filter/params/ParameterKeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

#include <cstdlib>

#ifndef LUMI_INSTALL_DATAROOT
#define LUMI_INSTALL_DATAROOT "/usr/local/share"
#endif
#ifndef LUMI_APPDATA_DIR
#define LUMI_APPDATA_DIR LUMI_INSTALL_DATAROOT "/Tesselwick/Lumivane 5"
#endif
#ifndef LUMI_APPDATA_FROM_PROGRAM
#define LUMI_APPDATA_FROM_PROGRAM "../share/Tesselwick/Lumivane 5"
#endif

namespace {
// Not owned; null means Current() returns the built-in instance.
ProductInfo* s_installed = nullptr;
}

ProductInfo::~ProductInfo()
{
    // Only the installed object clears the pointer; destroying any other instance leaves the
    // installation alone.
    if (s_installed == this)
        s_installed = nullptr;
}

ProductInfo& ProductInfo::Current()
{
    static ProductInfo builtIn;
    return s_installed ? *s_installed : builtIn;
}

void ProductInfo::Install(ProductInfo* info)
{
    s_installed = info;
}

QString ProductInfo::GetProductName() const { return QStringLiteral("Lumivane"); }
QString ProductInfo::GetFullProductName() const { return QStringLiteral("Lumivane 5"); }
QString ProductInfo::GetProductFolderName() const { return QStringLiteral("Lumivane 5"); }
QString ProductInfo::GetCompanyName() const { return QStringLiteral("Tesselwick"); }

QString ProductInfo::GetLocalizedFilterName(int) const
{
    return QCoreApplication::translate("QApplication", "Lumivane");
}

QString ProductInfo::GetFactoryDefaultCategory() const
{
    return QCoreApplication::translate("QApplication", "Neutral");
}

QString ProductInfo::GetFactoryDefaultSettingName() const
{
    // Checked for null because the built-in instance can be asked before any filter object exists.
    if (pGenFilter && pGenFilter->CurrentParameters().GetParameter<int>(Keys::FiMO) == Keys::l4bw)
        return QCoreApplication::translate("QApplication", "Neutral (B&W)");
    return QCoreApplication::translate("QApplication", "Neutral");
}

QString ProductInfo::GetCommonApplicationDataPath() const
{
    return QStringLiteral(LUMI_INSTALL_DATAROOT);
}

QString ProductInfo::GetUserApplicationDataPath() const
{
    // Never the root of the file system: without a home (and no XDG_DATA_HOME) there is no
    // user data folder.
    const QByteArray xdg = qgetenv("XDG_DATA_HOME");
    const QString home = QDir::homePath();
    if (xdg.isEmpty() && (home.isEmpty() || QDir(home).isRoot()))
        return QString();
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Qt's answer is checked as well: an XDG_DATA_HOME of "/" would otherwise give the root.
    if (path.isEmpty() || QDir(path).isRoot())
        return QString();
    return path;
}

QString ProductInfo::GetFactoryDataFolder() const
{
    const QByteArray overridden = qgetenv("LUMIVANE_APPDATA");
    // The override wins and is not checked for existence.
    if (!overridden.isEmpty())
        return QString::fromLocal8Bit(overridden);
    // applicationDirPath needs an application object; without one only the configured folder
    // remains.
    if (QCoreApplication::instance()) {
        const QString programFolder = QDir::cleanPath(QCoreApplication::applicationDirPath());
        // An installed program finds the data installed with it, in whatever prefix the
        // installation went ("<prefix>/bin/../share/Tesselwick/Lumivane 5").
        const QString besideProgram = QStringLiteral(LUMI_APPDATA_FROM_PROGRAM);
        if (!besideProgram.isEmpty()) {
            const QString installed = QDir::cleanPath(programFolder + QLatin1Char('/') + besideProgram);
            if (QFileInfo(installed).isDir())
                return installed;
        }
        // A program run from the build tree uses the repository's data folder, so presets and
        // textures are found before anything is installed.
        const QString buildTree = QDir::cleanPath(QStringLiteral(LUMI_BUILD_TREE_DIR));
        // The appended "/" keeps a sibling folder from matching: with build tree "/src/build", a
        // program in "/src/build2/bin" is not taken as running from it.
        if (programFolder.startsWith(buildTree + QLatin1Char('/')) && QFileInfo(QStringLiteral(LUMI_SOURCE_DATA_DIR)).isDir())
            return QStringLiteral(LUMI_SOURCE_DATA_DIR);
    }
    return QStringLiteral(LUMI_APPDATA_DIR);
}

QString ProductInfo::GetUserLocaleName() const
{
    // E.g. locale "en_US" gives "en-us", the same form the sanitizer gives preset-file locales, so
    // the two compare directly.
    return QLocale().name().replace(QLatin1Char('_'), QLatin1Char('-')).toLower();
}

QString ProductInfo::SanitizeLocaleNameFromSettingFile(const QString& locale) const
{
    return locale.toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
}
