#pragma once
// The copy step's work: the install plan run with the user's rights where they reach, and
// through the privileged runner where a system folder needs administrator rights.
//
// Owners and modes: folders 0755, files 0644 (0755 for programs); root-owned in system folders,
// the user's own in a per-user install. Whatever lies in the user's home (the Lightroom preset,
// the Aperture links) is written with the user's rights only, and no privileged run names a
// path there. Files that must never be seen half-written (the client identifier, the Lightroom
// preset) are written to a temporary file and renamed into place.
//
// Runs on the GUI thread; each privileged tool run is waited for, one at a time. A fatal
// authorisation code ends the current routine and sets authDenied; a file that cannot be
// installed alerts once, naming the folder that refused it where one did, sets
// fileOpErrorOccurred and ends the plan: nothing after it is tried.

#include "installer/HostModels.h"
#include "installer/PlugInFilesModel.h"
#include "installer/PrivilegedRunner.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

namespace lumi::installer {

struct InstallEnvironment {
    IPrivilegedRunner* runner = nullptr;
    // A modal alert: title, message, the one button.
    std::function<void(const QString&, const QString&, const QString&)> alert;
    // The step's progress text.
    std::function<void(const QString&)> showText;
    // May the user create and replace entries in folder (or the nearest folder above that
    // exists)? Defaults to the file system's answer for this process.
    std::function<bool(const QString&)> userMayWrite;
    QString homeFolder;        // never handed to the privileged runner; default: the user's home
    QString systemOwner = QStringLiteral("root:root");
    QString lightroomPresetDir;
    QString apertureUserPluginDir;
};

class InstallFiles {
public:
    InstallFiles(const PlugInFilesModel& files, InstallEnvironment env);

    bool authDenied() const { return m_authDenied; }
    bool fileOpErrorOccurred() const { return m_fileOpErrorOccurred; }
    bool apertureInstalled() const { return m_apertureInstalled; }
    // Why the installation failed, in words for the user: each file that could not be installed
    // (with what stood in its way, such as a missing tool) and each refusal of rights, in order,
    // without repeats.
    QStringList failureCauses() const { return m_failureCauses; }
    void resetFlags();

    // The whole plan: the common parts, then per selected host its removal of an earlier
    // installation and its own part; stops after a host that failed. Returns false when the
    // rights were refused at the start ("auth_error").
    bool RunInstallation(const HostList& selectedHosts);

    // The plan's parts.
    void installAnalytics();
    void installTranslations();
    void installSettings();
    void installSettingsRouter();
    void installStandAloneApps();
    void runRegisterApps();
    void unInstallForHost(const HostModel& host);
    void installFiles(const HostModel& host);
    void installPlugin(const HostModel& host);
    void installAutolayer(const HostModel& host);
    void installStandAloneAppsForLightroom();
    void installAperturePlugin();

    // The copying routine and its tests.
    void installSourceFiles(const QStringList& sources, const QString& destination, bool isBundle, bool alwaysInstall);
    // True when folder exists afterwards; else the reason names the folder that refused it.
    bool ensureDirExists(const QString& folder);
    static bool isFileOkToInstallByBundleVersion(const QString& source, const QString& target);
    static bool isFileOkToInstallByModificationTime(const QString& source, const QString& target);
    static qint64 versionFromBundle(const QString& path); // -1 when it is no bundle

    // The client identifier's file name, as the application reads it.
    static QString clientIdentifierFileName() { return QStringLiteral("DevuduVedadado.guid"); }
    // The Lightroom external-editor preset for the application at applicationPath.
    static QString templateFileText(const QString& id, const QString& product, const QString& applicationPath);

private:
    int runPrivileged(const QString& tool, const QStringList& args, bool wait = true);
    bool isInHome(const QString& path) const;
    // Is folder written with the user's own rights: where the user may write, and on a
    // read-only file system (where administrator rights would not help either)?
    bool mayWrite(const QString& folder) const;
    bool removeItem(const QString& target, bool privileged);
    bool copyItem(const QString& source, const QString& target, bool privileged);
    bool settleAttributes(const QString& target, bool privileged);
    bool writeFileByRename(const QString& path, const QByteArray& content, bool onlyWhenMissing);
    void show(const QString& text);
    void noteFailure(const QString& cause);
    // A file or folder of the plan that could not be installed: logged, its cause kept, one alert.
    void failedToInstall(const QString& target);
    bool stopped() const { return m_authDenied || m_fileOpErrorOccurred; }

    const PlugInFilesModel& m_files;
    InstallEnvironment m_env;
    bool m_authDenied = false;
    bool m_fileOpErrorOccurred = false;
    bool m_apertureInstalled = false;
    QStringList m_failureCauses;
    QString m_lastToolProblem; // why the last privileged run failed
};

// Dirs 0755, files 0644, files with any execute bit 0755; links are left alone.
bool NormalizeModesRecursive(const QString& path);
// Why a copy failed: the system's error number and, in words, what failed on which path.
struct CopyFailure {
    int error = 0;
    QString text;
};
// Copies a file, link or folder tree as it is (links stay links), keeping modes and modification
// times; never replaces an existing target. On failure nothing of the target is left behind and
// failure (when given) says why.
bool CopyItemPreservingLinks(const QString& source, const QString& target, CopyFailure* failure = nullptr);
// Empty when target holds source whole: every entry of source there, of the same kind, links
// with the same text, files of the same size; else the first difference, in words.
QString DifferenceFromSource(const QString& source, const QString& target);

} // namespace lumi::installer
