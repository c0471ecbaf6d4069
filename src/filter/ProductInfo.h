#pragma once
// The product answers of the application object that the parameter model and the preset code
// ask for (names, data folders, locale, factory default preset, main window).
//
// The application object (BaseGraphicsApplication in src/app) derives from ProductInfo,
// overrides what it answers differently and installs itself with ProductInfo::Install(this) at
// construction (Install(nullptr) in its destructor). Until then, and in libraries and tests
// without an application object, ProductInfo::Current() is a built-in instance that gives the
// product's constant answers and the Linux data folders.
//
// Thread rule: Install is called on the GUI thread before other threads start; the answers
// read only fixed data, except GetFactoryDefaultSettingName (reads pGenFilter's current
// parameters, GUI thread only).

#include <QString>

class QWidget;

class ProductInfo
{
public:
    virtual ~ProductInfo();

    static ProductInfo& Current();
    static void Install(ProductInfo* info);

    virtual QString GetProductName() const;         // "Lumivane" (message box titles)
    virtual QString GetFullProductName() const;     // "Lumivane 5" (new-layer names)
    virtual QString GetProductFolderName() const;   // "Lumivane 5" ("set" attribute of presets)
    virtual QString GetCompanyName() const;         // "Tesselwick"
    // The product word "Lumivane" translated in the context "QApplication"; the index is unused.
    virtual QString GetLocalizedFilterName(int filterIndex) const;
    // "Neutral", translated in the context "QApplication".
    virtual QString GetFactoryDefaultCategory() const;
    // "Neutral (B&W)" when the filter object's current 'FiMO' is 'l4bw', otherwise "Neutral";
    // both translated in the context "QApplication". Without a filter object: "Neutral".
    virtual QString GetFactoryDefaultSettingName() const;

    // The common data folder that holds company/product folders. On Linux: <prefix>/share.
    virtual QString GetCommonApplicationDataPath() const;
    // The user's data folder (XDG data home), not created; empty without a usable home.
    virtual QString GetUserApplicationDataPath() const;
    // The factory data folder ("AppData"), the first of: $LUMIVANE_APPDATA when set; the folder
    // installed beside the program (<program folder>/../share/Tesselwick/Lumivane 5) when it
    // exists; the repository's data/ for a program run from the build tree; the configured
    // folder (<prefix>/share/Tesselwick/Lumivane 5), not checked for existence.
    virtual QString GetFactoryDataFolder() const;

    // The default QLocale's name with "_" turned into "-", lower case ("en-us").
    virtual QString GetUserLocaleName() const;
    // A locale read from a preset file: lower case, "_" turned into "-".
    virtual QString SanitizeLocaleNameFromSettingFile(const QString& locale) const;

    virtual void InitProductSpecificResources() {}
    // True while the editor window's show-original key (space bar or backslash) is held down;
    // the application object keeps the flag, the preview view reads it. False here.
    virtual bool ShowOriginal() const { return false; }
    virtual void CleanupProductSpecificResources() {}
    // The editor window, parent of the preset dialogs; null without one.
    virtual QWidget* getMainWindow() const { return nullptr; }
};
