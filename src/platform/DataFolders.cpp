#include "platform/DataFolders.h"

#include <QDir>
#include <QtGlobal>

namespace lumi::platform {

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
