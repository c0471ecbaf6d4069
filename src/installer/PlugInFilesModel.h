#pragma once
// What the installer carries and where each part goes.
//
// The payload is a staged installation (DESTDIR=<stage> cmake --install build), so the installer
// copies exactly the tree that "cmake --install" would make. Its folders, by the names the
// install plan uses:
//
//   "Standalone"     <payload>/bin                  the application (not its ".version" files)
//   "Settings"       <payload>/share/Tesselwick/Lumivane 5, its folders (presets, textures, styles)
//   "Translations"   <payload>/share/Tesselwick/Lumivane 5, its plain files (translations)
//   "Applications"   <payload>/share/applications   desktop entries of the applications
//   "PlugIn", "AutoLayer", "SettingsRouter", "Aperture"
//                    <payload>/lib/Tesselwick/Lumivane 5 Installer/<name>
//
// A deliverable's version: a folder's "VERSION" file, or for a plain file the file
// "<name>.version" beside it; the first line, e.g. "5.0.1".
//
// Destinations: the prefix's "AppData" folder (<prefix>/share/Tesselwick/Lumivane 5), the
// company folder above it, <prefix>/bin, <prefix>/share/applications, and the host folders.

#include <QString>
#include <QStringList>

namespace lumi::installer {

class PlugInFilesModel {
public:
    // payloadRoot: the staged prefix (the folder holding bin/ and share/); prefix: where to
    // install; company and product name the folders.
    PlugInFilesModel(QString payloadRoot, QString prefix, QString company, QString product);

    // The payload's folders.
    QString getSharedSupportPathInBundleWithSuffix(const QString& name) const;
    QString getPlugInDirInBundle() const { return getSharedSupportPathInBundleWithSuffix(QStringLiteral("PlugIn")); }
    QString getAutoLayerDirInBundle() const { return getSharedSupportPathInBundleWithSuffix(QStringLiteral("AutoLayer")); }
    QString getStandAloneAppsDirInBundle() const { return getSharedSupportPathInBundleWithSuffix(QStringLiteral("Standalone")); }
    QString getSettingsDirInBundle() const { return getSharedSupportPathInBundleWithSuffix(QStringLiteral("Settings")); }
    QString getTranslationDirInBundle() const { return getSharedSupportPathInBundleWithSuffix(QStringLiteral("Translations")); }
    QString getSettingsRouterDirInBundle() const { return getSharedSupportPathInBundleWithSuffix(QStringLiteral("SettingsRouter")); }
    QString getAperturePlugInDirInBundle() const { return getSharedSupportPathInBundleWithSuffix(QStringLiteral("Aperture")); }
    QString getApplicationsDirInBundle() const { return getSharedSupportPathInBundleWithSuffix(QStringLiteral("Applications")); }

    // Full paths of a folder's entries in listing order (by name); empty for a missing folder.
    static QStringList getFullPathsOfFilesInBundle(const QString& folder);
    QStringList getFullPathsOfPlugInsInBundle() const; // without the server record (below)
    QStringList getFullPathOfAutoLayerInBundle() const { return getFullPathsOfFilesInBundle(getAutoLayerDirInBundle()); }
    QStringList getFullPathsOfStandAloneAppsInBundle() const;     // without ".version" files
    QStringList getFullPathsOfSettingsFilterDirsInBundle() const; // folders only
    QStringList getFullPathsOfTranslationsInBundle() const;       // plain files only
    QStringList getFullPathOfSettingsRouterInBundle() const { return getFullPathsOfFilesInBundle(getSettingsRouterDirInBundle()); }
    QStringList getFullPathsOfAperturePlugInsInBundle() const { return getFullPathsOfFilesInBundle(getAperturePlugInDirInBundle()); }
    QStringList getFullPathsOfDesktopEntriesInBundle() const;     // "*.desktop" only
    QStringList getAperturePluginFilenames() const;

    // Destinations.
    QString prefix() const { return m_prefix; }
    QString companyAppSupportPath() const;  // <prefix>/share/<company>
    QString productAppSupportPath() const;  // <prefix>/share/<company>/<product>
    QString settingsInstallPath() const { return productAppSupportPath(); }
    QString translationsInstallPath() const { return productAppSupportPath(); }
    QString settingsRouterInstallPath() const { return companyAppSupportPath(); }
    QString standAloneAppsInstallPath() const; // <prefix>/bin
    QString desktopEntriesInstallPath() const; // <prefix>/share/applications
    QString installationPathFromHostPlugInPath(const QString& plugInPath) const; // <folder>/<company>/<product>

    QString company() const { return m_company; }
    QString product() const { return m_product; }

private:
    QString m_payload;
    QString m_prefix;
    QString m_company;
    QString m_product;
};

// The file beside the filter plug-in that names the program it starts as its server: the
// program's absolute path and a line feed. "cmake --install" writes one for the prefix it
// installs into; the installer writes its own beside the plug-ins it copies, for the program it
// installs, and never copies the payload's.
inline constexpr const char* kServerRecordName = "LumivaneFilter.server";

// The version text of a deliverable (see above); empty when it has none.
QString BundleVersionText(const QString& path);
// The file that holds path's version.
QString BundleVersionFile(const QString& path);

} // namespace lumi::installer
