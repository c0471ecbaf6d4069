#include "platform/DataFolders.h"

#include <QDir>
#include <QtGlobal>

namespace lumi::platform {

QString FactoryDataFolder()
{
    const QString fromEnvironment = qEnvironmentVariable("LUMIVANE_APPDATA");
    if (!fromEnvironment.isEmpty())
        return QDir::cleanPath(fromEnvironment);
    return QDir::cleanPath(QStringLiteral(LUMI_APPDATA_DIR));
}

QString CommonDataFolder()
{
    // The configured folder is <common>/<company>/<product>.
    QString path = QDir::cleanPath(QStringLiteral(LUMI_APPDATA_DIR));
    for (int i = 0; i < 2; ++i) {
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return QStringLiteral("/");
        path.truncate(slash);
    }
    return path;
}

QString UserDataFolder()
{
    // The same choice QStandardPaths::GenericDataLocation makes, but without its silent
    // fall-back to "/.local/share" when HOME is missing.
    QString folder = qEnvironmentVariable("XDG_DATA_HOME");
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty() || !QDir::isAbsolutePath(home) || QDir::cleanPath(home) == QDir::rootPath())
            return {};
        folder = home + QStringLiteral("/.local/share");
    }
    folder = QDir::cleanPath(folder);
    if (folder == QDir::rootPath())
        return {};
    if (!QDir().mkpath(folder))
        return {};
    return folder;
}

} // namespace lumi::platform
