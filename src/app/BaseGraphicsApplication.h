#pragma once
// The application object: the one QApplication of the process and the product's identity.
//
// At construction it fixes the names of the settings store (organisation "Tesselwick", application
// "lumivane5"), registers the search paths "AppData" (factory data) and "UserData" (the user's
// data), loads the style sheet, sets the default locale and installs the translations.
//
// The identity getters are static: they answer the same with or without the application object,
// so libraries and their tests (which run under a plain QApplication) can ask them directly as
// BaseGraphicsApplication::GetProductName(). Only the show-original flag and the virtual
// operations need the object itself (BaseGraphicsApplication::Instance()).

#include <QApplication>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class FilterWindow; // the editor window; built by the window library
class QMainWindow;
class QTranslator;
class QWidget;

// The text without every character other than ASCII letters and digits, in lower case:
// "Lumivane 5" gives "lumivane5".
QString StripNonAlpha(const QString& text);

class BaseGraphicsApplication : public QApplication {
    Q_OBJECT
public:
    BaseGraphicsApplication(int& argc, char** argv);
    ~BaseGraphicsApplication() override;

    // The application object of the process as a BaseGraphicsApplication; null when there is
    // none or it is a plain QApplication (library tests).
    static BaseGraphicsApplication* Instance();

    // --- product identity ---------------------------------------------------------------------
    static QString GetCompanyName();            // "Tesselwick"
    static QString GetFullCompanyName();        // "Tesselwick Software"
    static QString GetCompanyDomain();          // organisation domain of the settings store
    static QString GetProductName();            // "Lumivane": title of message boxes
    static QString GetFullProductName();        // "Lumivane 5"
    static QString GetProductFolderName();      // "Lumivane 5"
    static QString GetTranslationFileBaseName(); // "Lumivane 5"
    static QString GetApplicationNameForPreferences(); // "lumivane5"
    static QString GetLocalizedFilterName(int index);  // translated "Lumivane" for every index
    static QString GetFactoryDefaultCategory();        // translated "Neutral"
    // Translated "Neutral (B&W)" while the filter object's current parameters select black-and-white
    // film ('FiMO' = 'l4bw'), otherwise translated "Neutral".
    static QString GetFactoryDefaultSettingName();

    // The folder that holds the company folder of the factory data (<prefix>/share on Linux).
    static QString GetCommonApplicationDataPath();
    // The user's data folder (the XDG data home), created when missing; empty when there is no
    // usable home or it cannot be created.
    static QString GetUserApplicationDataPath();
    // Folders registered as the search paths "AppData" and "UserData" (the latter empty when
    // user data is disabled).
    static QString GetFactoryDataFolder();
    static QString GetUserDataFolder();

    static QString GetMessageFeedLink();
    static QString GetMessagePageLink();
    static QString ProductHelpUrl();
    static QString GetCopyrightText();

    // Flickr credentials come from the deployment configuration "AppData:flickr.ini" (group
    // "Flickr", keys "ApiKey", "ApiSecret", "GroupID"), never from the program text. A value of the
    // wrong form (key: 32 lower-case hexadecimal digits; secret: 16) counts as absent: empty.
    static QString GetFlickrApikey();
    static QString GetFlickrApiSecret();
    static QString GetFlickrGroupID();

    // The default locale's name in the form of locale names in files: "en-us".
    static QString GetUserLocaleName();
    static QString SanitizeLocaleNameFromSettingFile(const QString& name);
    static int ScaleForLargeFonts(int size, bool flag = false);

    // Registers "AppData" and "UserData" (done by the constructor; public so that a changed
    // environment can be taken up again). Without a user data folder "UserData" has no folder and
    // one console line says that user data is disabled.
    static void RegisterSearchPaths();

    // Registration of the product's compiled-in resource set; the filter object calls the first
    // when it is built and the second when it goes.
    static void InitProductSpecificResources();
    static void CleanupProductSpecificResources();

    // --- the editor window and accepted files ---------------------------------------------------
    // How the window library builds the editor window: (parent, kind) -> window. Kind 0 is the
    // product window, any other kind the base editor window.
    using FilterDialogFactory = std::function<std::shared_ptr<FilterWindow>(QWidget* parent, int kind)>;
    static void SetFilterDialogFactory(FilterDialogFactory factory);

    // Window flags of the editor window: with a minimise button in launch mode 1 (0x0A00D000),
    // without one in every other mode (0x0A009000).
    virtual Qt::WindowFlags GetDefaultDialogFlags();
    // Builds the editor window through the registered factory; throws std::runtime_error when no
    // window library registered one. Exceptions of the window's constructor pass to the caller.
    virtual std::shared_ptr<FilterWindow> CreateFilterDialog(QWidget* parent, int kind);
    virtual QMainWindow* getMainWindow();                 // null here
    virtual std::shared_ptr<FilterWindow> getFilterWindow(); // empty here
    // "jpg", "jpeg", "tif", "tiff": compared with a file's lower-cased suffix.
    virtual QStringList AllowedExtensions();

    static Qt::WindowFlags DialogFlagsForLaunchMode(int launchMode);

    // Set by the editor window while its show-original key is held; read by the preview view.
    bool ShowOriginal() const { return m_showOriginal; }
    void SetShowOriginal(bool on) { m_showOriginal = on; }

public slots:
    // Loads "AppData:styles/gray.txt", else ":styles/gray.txt", as the style sheet; keeps the
    // current style sheet when neither opens.
    void initApplicationStyle();

private:
    void installTranslations();

    std::unique_ptr<QTranslator> m_appTranslator;
    std::unique_ptr<QTranslator> m_qtTranslator;
    bool m_showOriginal = false;
};
