/*
 * Builds the installer's list of host applications. Photoshop-kind hosts come from "Paths" files
 * found under configured roots, and one Lightroom and one Aperture entry are installed only when a
 * given folder exists. Each Paths file yields an application path and an optional plug-in path as
 * zero-terminated strings; the scripts and panels folders, the install flags and the version come
 * from these and from the host name. HostsModel keeps those Photoshop hosts that pass
 * hostIsAtLeastVersionElements(9) or hostIsAtLeastVersionCS(4). foundHosts returns the installed
 * hosts, stably sorted by displaySortOrder.
 */
#include "installer/HostModels.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>

namespace lumi::installer {

namespace {

// The leading integer of text after optional white space and sign, 0 when there is none.
int leadingInteger(const QString& text)
{
    const QString t = text.trimmed();
    int i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    // Stops once the value reaches 100000000, so at most nine digits are read and the result fits
    // an int: "12345678901" gives 123456789, "-7x" gives -7 and "x" gives 0.
    for (; i < t.size() && t[i].isDigit() && value < 100000000; ++i)
        value = value * 10 + t[i].digitValue();
    return static_cast<int>(negative ? -value : value);
}

// A zero-terminated string from start: up to the first zero byte after its first byte, or to
// the end. Returns the index just past the terminating zero (data.size() + 1 when none).
QString readString(const QByteArray& data, qsizetype start, qsizetype& next)
{
    // Searching from start + 1 means a string is never cut at its own first byte; a piece that
    // begins with zero is cleared below. For "ab\0cd", start 0 gives "ab" with next 3; start 3
    // gives "cd" with next 6; start 2 gives an empty string with next 6.
    qsizetype end = data.indexOf('\0', start + 1);
    if (end < 0)
        end = data.size();
    next = end + 1;
    QByteArray bytes = data.mid(start, end - start);
    if (bytes.startsWith('\0'))
        bytes.clear();
    return QString::fromUtf8(bytes);
}

QString joinPath(const QString& folder, const QString& name)
{
    // An empty folder gives "/name".
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

} // namespace

// Reads the number after " Elements" up to the next blank, or the number after " CS": "X Elements
// 11 Editor" gives 11 and "X CS6" gives 6. A name containing only " CC" gives 7; any other name,
// and any other kind, gives 0.
unsigned HostModel::version() const
{
    if (kind != HostKind::Photoshop)
        return 0;
    const QString elements = QStringLiteral(" Elements");
    qsizetype at = hostName.indexOf(elements);
    if (at >= 0) {
        QString rest = hostName.mid(at + elements.size()).trimmed();
        const qsizetype blank = rest.indexOf(QLatin1Char(' '));
        if (blank >= 0)
            rest = rest.left(blank);
        // A negative leading number is clamped to 0 before the cast.
        return static_cast<unsigned>(std::max(0, leadingInteger(rest)));
    }
    at = hostName.indexOf(QLatin1String(" CS"));
    if (at >= 0)
        return static_cast<unsigned>(std::max(0, leadingInteger(hostName.mid(at + 3))));
    return hostName.contains(QLatin1String(" CC")) ? 7 : 0;
}

int HostModel::displaySortOrder() const
{
    // Lower values sort first: non-Elements hosts at 1000 minus version (CS6 gives 994), Elements
    // hosts at 3000 minus version (11 gives 2989), then Lightroom and Aperture at 5000 and custom
    // hosts at 6000. Newer versions therefore come before older ones within each group.
    switch (kind) {
    case HostKind::Photoshop:
        return (isElements() ? 3000 : 1000) - static_cast<int>(version());
    case HostKind::Lightroom:
    case HostKind::Aperture:
        return 5000;
    case HostKind::Custom:
        return 6000;
    }
    // Reached only for a kind outside the enumerators.
    return 6000;
}

void WaitKeepingEventsTurning(int ms)
{
    // A nested event loop keeps timers and queued events running while the caller waits ms
    // milliseconds.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

HostPtr PhotoshopHostFromPathsFile(const QString& pathsFilePath, const RetryWait& wait)
{
    auto host = std::make_shared<HostModel>();
    host->kind = HostKind::Photoshop;
    // Every occurrence of " Paths" is removed from the file name, so "X CS6 Paths" gives the host
    // name "X CS6".
    host->hostName = QFileInfo(pathsFilePath).fileName().remove(QStringLiteral(" Paths"));
    host->hostIsSelected = true;

    QFile file(pathsFilePath);
    // Makes up to four open attempts, logging each failure. Retries wait 500 ms only when a wait
    // function is given; otherwise they follow at once.
    bool opened = file.open(QIODevice::ReadOnly);
    for (int retry = 0; !opened && retry < 3; ++retry) {
        qWarning().noquote() << QStringLiteral("Could not open paths file: %1").arg(file.errorString());
        if (wait)
            wait(500);
        opened = file.open(QIODevice::ReadOnly);
    }
    if (!opened) {
        qWarning().noquote() << QStringLiteral("Could not open paths file: %1").arg(file.errorString());
        // The host is still returned, but with empty paths, so it counts as not installed.
        return host;
    }
    // Paths files are a few hundred bytes; anything far larger is not one.
    const QByteArray data = file.read(1 << 20);
    if (data.size() < 8)
        return host;

    // Files of 141 bytes or more are read from offset 140, and files of 8 to 139 bytes from offset
    // 0. A file of exactly 140 bytes holds only the leading record and takes the else branch.
    const qsizetype start = data.size() >= 140 ? 140 : 0;
    qsizetype next = 0;
    if (start < data.size()) {
        host->appPath = readString(data, start, next);
    } else {
        // Only a classic file specification (volume, parent folder id, Pascal name): it names a
        // file by catalogue ids that no Linux file system has, so the folder stays unknown.
        next = data.size() + 1;
    }
    // A second string, if any, is the plug-in folder; otherwise it is derived from the application
    // folder, so "/opt/x" gives "/opt/x/Plug-Ins".
    if (next < data.size())
        host->plugInPath = readString(data, next, next);
    else if (!host->appPath.isEmpty())
        host->plugInPath = joinPath(host->appPath, QStringLiteral("Plug-Ins"));
    if (!host->appPath.isEmpty())
        host->scriptsPath = joinPath(host->appPath, QStringLiteral("Presets/Scripts"));
    // With no plug-in path this gives "/Panels"; such a host is not installed, by the next line.
    host->panelsPath = joinPath(host->plugInPath, QStringLiteral("Panels"));
    host->hostIsInstalled = !host->appPath.isEmpty() && !host->plugInPath.isEmpty();
    // Scripts are skipped for names containing " CS2" or "Elements"; panels need the CS4 test to
    // pass.
    host->shouldInstallScripts =
        !host->hostName.contains(QLatin1String(" CS2")) && !host->hostName.contains(QLatin1String("Elements"));
    host->shouldInstallPanels = host->hostIsAtLeastVersionCS(4);
    return host;
}

HostPtr LightroomHost(const QString& presetFolder)
{
    auto host = std::make_shared<HostModel>();
    host->kind = HostKind::Lightroom;
    host->hostName = QStringLiteral("Adobe Lightroom");
    // An empty path or a path that is not an existing directory leaves the host uninstalled.
    host->hostIsInstalled = !presetFolder.isEmpty() && QFileInfo(presetFolder).isDir();
    return host;
}

HostPtr ApertureHost(const QString& supportFolder)
{
    auto host = std::make_shared<HostModel>();
    host->kind = HostKind::Aperture;
    host->hostName = QStringLiteral("Aperture");
    host->hostIsInstalled = !supportFolder.isEmpty() && QFileInfo(supportFolder).isDir();
    return host;
}

HostPtr CustomHost(const QString& plugInFolder)
{
    auto host = std::make_shared<HostModel>();
    host->kind = HostKind::Custom;
    host->hostName = QStringLiteral("custom_path");
    // Always installed and never preselected. It sets only the plug-in folder, so its version is 0
    // and it sorts last.
    host->hostIsInstalled = true;
    host->hostIsSelected = false;
    host->plugInPath = plugInFolder;
    return host;
}

HostSearchConfig HostSearchConfig::ForUser()
{
    HostSearchConfig c;
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // An empty location is skipped, which leaves the Lightroom and Aperture folders empty, so
    // those hosts count as not installed.
    if (!config.isEmpty())
        c.pathsFileRoots << config;
    if (!data.isEmpty()) {
        c.pathsFileRoots << data + QStringLiteral("/Adobe");
        c.lightroomPresetDir = data + QStringLiteral("/Adobe/Lightroom/External Editor Presets");
        c.apertureSupportDir = data + QStringLiteral("/Aperture");
        c.apertureUserPluginDir = data + QStringLiteral("/Aperture/Plug-Ins");
    }
    return c;
}

QStringList FindPathsFiles(const QStringList& roots)
{
    QStringList found;
    for (const QString& root : roots) {
        if (root.isEmpty() || !QFileInfo(root).isDir())
            continue;
        QStringList inRoot;
        // Name filters without QDir::CaseSensitive match in any letter case; no FollowSymlinks.
        QDirIterator it(root, {QStringLiteral("* Paths*")}, QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            inRoot << it.next();
        // Sorting within each root makes the order independent of directory listing order; roots
        // keep their given order, and a file under two overlapping roots appears twice.
        inRoot.sort();
        found << inRoot;
    }
    return found;
}

HostsModel::HostsModel(const HostSearchConfig& config, const RetryWait& wait)
{
    // Hosts below the version thresholds are dropped even when installed.
    for (const QString& path : FindPathsFiles(config.pathsFileRoots)) {
        HostPtr host = PhotoshopHostFromPathsFile(path, wait);
        const bool wanted = host->isElements() ? host->hostIsAtLeastVersionElements(9)
                                               : host->hostIsAtLeastVersionCS(4);
        if (wanted)
            m_hosts.push_back(host);
    }
    // Lightroom and Aperture are always listed; foundHosts filters them out unless installed.
    m_hosts.push_back(LightroomHost(config.lightroomPresetDir));
    m_hosts.push_back(ApertureHost(config.apertureSupportDir));
}

HostList HostsModel::foundHosts() const
{
    HostList found;
    for (const HostPtr& h : m_hosts)
        if (h->hostIsInstalled)
            found.push_back(h);
    // The stable sort keeps the insertion order among equal keys, so Lightroom stays before
    // Aperture, both being 5000.
    std::stable_sort(found.begin(), found.end(),
                     [](const HostPtr& a, const HostPtr& b) { return a->displaySortOrder() < b->displaySortOrder(); });
    return found;
}

bool IsChoosableCustomFolder(const QString& path)
{
    const QFileInfo info(path);
    // Any existing "Contents" entry, file or folder, makes the directory unchoosable.
    return info.isDir() && !QFileInfo::exists(joinPath(path, QStringLiteral("Contents")));
}

} // namespace lumi::installer
