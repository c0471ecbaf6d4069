#pragma once
// The host applications the installer can install into, and how they are found.
//
// Photoshop and Photoshop Elements leave a "paths file" in the user's preferences (a file named
// "<host name> Paths"); the installer finds them by a recursive search for names matching
// "* Paths*" (any letter case) under the search roots it is given, since a Linux desktop has no
// metadata index. Lightroom and Aperture are plain folder tests. A custom folder is a host of
// its own ("custom_path").
//
// Host objects live for the whole run and are shared between the host step, the running-host
// step and the copy step (GUI thread only).

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace lumi::installer {

enum class HostKind { Photoshop, Lightroom, Aperture, Custom };

struct HostModel {
    HostKind kind = HostKind::Photoshop;
    QString hostName;
    bool hostIsInstalled = false;
    bool hostIsSelected = true;
    QString appPath;     // application folder (Photoshop); empty elsewhere
    QString plugInPath;  // plug-ins folder (Photoshop), the chosen folder (custom); empty elsewhere
    QString scriptsPath; // application folder + "Presets/Scripts"
    QString panelsPath;  // plug-ins folder + "Panels"
    bool shouldInstallScripts = false;
    bool shouldInstallPanels = false;
    bool shouldInstallPlugIns = true; // read for custom folders only

    // Photoshop: the "CS" number (7 for " CC"); Elements: its major version; 0 elsewhere.
    unsigned version() const;
    bool isElements() const { return kind == HostKind::Photoshop && hostName.contains(QLatin1String(" Elements")); }
    bool hostIsAtLeastVersionCS(unsigned v) const { return version() >= v; }
    bool hostIsAtLeastVersionElements(unsigned v) const { return version() >= v; }
    // 3000 - version for Elements, 1000 - version for Photoshop, 5000 Lightroom and Aperture,
    // 6000 a custom folder: ascending order puts the newest Photoshop first.
    int displaySortOrder() const;
};

using HostPtr = std::shared_ptr<HostModel>;
using HostList = std::vector<HostPtr>;

// Waits ms milliseconds between paths-file read attempts; the wizard's form keeps the window
// painting (a nested event loop), tests pass one that returns at once.
using RetryWait = std::function<void(int ms)>;
void WaitKeepingEventsTurning(int ms);

// Reads a paths file: the application folder and the plug-ins folder as zero-terminated UTF-8
// strings (from byte 140 in files of at least 140 bytes, else from byte 0). A file that cannot
// be opened is tried 3 more times, 0.5 s apart. A file of exactly 140 bytes holds only a classic
// file specification, which cannot be resolved on Linux: that host counts as not installed.
HostPtr PhotoshopHostFromPathsFile(const QString& pathsFilePath, const RetryWait& wait);

HostPtr LightroomHost(const QString& presetFolder);   // installed when the folder exists
HostPtr ApertureHost(const QString& supportFolder);   // installed when the folder exists
HostPtr CustomHost(const QString& plugInFolder);      // always installed, not selected

// Where hosts are looked for.
struct HostSearchConfig {
    QStringList pathsFileRoots;   // searched recursively for "* Paths*"
    QString lightroomPresetDir;   // Lightroom's "External Editor Presets" folder
    QString apertureSupportDir;   // the user's Aperture support folder
    QString apertureUserPluginDir;// the user's Aperture plug-in folder
    // The user's folders: preferences (~/.config) and "Adobe" in the user's data folder for the
    // paths files; Lightroom and Aperture folders inside the user's data folder.
    static HostSearchConfig ForUser();
};

// Every file below roots whose name matches "* Paths*" in any letter case; links are not
// followed. Sorted by path within each root, roots in their order.
QStringList FindPathsFiles(const QStringList& roots);

// The host step's model: the candidates found at construction.
class HostsModel {
public:
    HostsModel(const HostSearchConfig& config, const RetryWait& wait);

    // Installed hosts ascending by displaySortOrder (stable: equal keys keep their order).
    HostList foundHosts() const;
    const HostList& allHosts() const { return m_hosts; }
    void addHostAtRuntime(HostPtr host) { m_hosts.push_back(std::move(host)); }

private:
    HostList m_hosts;
};

// A folder the custom-install chooser offers: a folder without "Contents" inside.
bool IsChoosableCustomFolder(const QString& path);

} // namespace lumi::installer
