#pragma once
// The application object: the one QApplication of the process and the product's identity.
//
// At construction it fixes the names of the settings store (organisation "Tesselwick", application
// "lumivane5"), registers the search paths "AppData" (factory data) and "UserData" (the user's
// data), loads the style sheet, sets the default locale, installs the translations and installs
// itself as the process's ProductInfo.
//
// The product answers that the libraries need (names, data folders, locale names, the factory
// default preset, the editor window factory) are those of ProductInfo: code reaches them through
// ProductInfo::Current(), which is this object while it exists and a built-in instance with the
// same constant answers in libraries and tests without it. The further answers of the shell
// (settings names, links, Flickr credentials) are static here for the same reason.

#include "filter/ProductInfo.h"

#include <QApplication>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class FilterWindow; // the editor window; built by the window library
class QTranslator;
class QWidget;

// The text without every character other than ASCII letters and digits, in lower case:
// "Lumivane 5" gives "lumivane5".
QString StripNonAlpha(const QString& text);

class BaseGraphicsApplication : public QApplication, public ProductInfo {
    Q_OBJECT
public:
    BaseGraphicsApplication(int& argc, char** argv);
    ~BaseGraphicsApplication() override;

    // The application object of the process as a BaseGraphicsApplication; null when there is
    // none or it is a plain QApplication (library tests).
    static BaseGraphicsApplication* Instance();

    // --- answers of the shell beyond ProductInfo ------------------------------------------------
    static QString GetFullCompanyName();        // "Tesselwick Software"
    static QString GetCompanyDomain();          // organisation domain of the settings store
    static QString GetTranslationFileBaseName(); // "Lumivane 5"
    static QString GetApplicationNameForPreferences(); // "lumivane5"
    // The folder registered as "UserData" (<user data>/Tesselwick/Lumivane 5), created when
    // missing; empty when user data is disabled.
    static QString GetUserDataFolder();

    // The news feed and news page: settings "OnlineServices" / "NewsFeed", "NewsPage", else the
    // built-in addresses (online/ServiceAddresses.h).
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

    static int ScaleForLargeFonts(int size, bool flag = false);

    // Registers "AppData" and "UserData" (done by the constructor; public so that a changed
    // environment can be taken up again). Without a user data folder "UserData" has no folder and
    // one console line says that user data is disabled.
    static void RegisterSearchPaths();

    // --- ProductInfo ----------------------------------------------------------------------------
    // The user's data folder (the XDG data home) as an absolute path, created when missing; empty
    // without a usable home or when it cannot be created.
    QString GetUserApplicationDataPath() const override;
    QWidget* getMainWindow() const override; // null here
    // Registers the compiled-in resource set (cursors).
    void InitProductSpecificResources() override;

    // --- the editor window ----------------------------------------------------------------------
    // Builds the editor window through the registered factory; throws std::runtime_error when no
    // window library registered one. Exceptions of the window's constructor pass to the caller.
    std::shared_ptr<FilterWindow> CreateFilterDialog(QWidget* parent, int kind);
    // How the window library builds the editor window: (parent, kind) -> window. Kind 0 is the
    // product window, any other kind the base editor window.
    using FilterDialogFactory = std::function<std::shared_ptr<FilterWindow>(QWidget* parent, int kind)>;
    static void SetFilterDialogFactory(FilterDialogFactory factory);

    // --- virtual operations of the shell --------------------------------------------------------
    // Window flags of the editor window: with a minimise button when the filter object's host
    // adapter is in launch mode 1 (0x0A00D000), without one in every other mode (0x0A009000).
    virtual Qt::WindowFlags GetDefaultDialogFlags();
    virtual std::shared_ptr<FilterWindow> getFilterWindow(); // empty here
    // "jpg", "jpeg", "tif", "tiff": compared with a file's lower-cased suffix.
    virtual QStringList AllowedExtensions();

    static Qt::WindowFlags DialogFlagsForLaunchMode(int launchMode);

    // Set by the editor window while its show-original key is held; read by the preview view.
    bool ShowOriginal() const override { return m_showOriginal; }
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
