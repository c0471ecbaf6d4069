/*
 * Sets up the process's QApplication and answers ProductInfo's questions for the shell. The
 * constructor's order matters. Settings names come first. Next come the "AppData" and "UserData"
 * search paths, which the style sheet and translations are read through. Then comes the default
 * locale that installTranslations reads. ProductInfo::Install(this) comes last, so everything
 * before it asks ProductInfo::Current() as it stood. Editor windows are built through a factory
 * kept in a function-local static: SetFilterDialogFactory fills it and CreateFilterDialog calls
 * it. Flickr values are read from an INI file in the factory data folder and checked against fixed
 * patterns.
 */
#include "app/BaseGraphicsApplication.h"

#include "resources/LumivaneResources.h"

#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "online/ServiceAddresses.h"
#include "platform/DataFolders.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSettings>
#include <QTranslator>

#include <cstdio>
#include <stdexcept>

namespace {

BaseGraphicsApplication::FilterDialogFactory& filterDialogFactory()
{
    // A function-local static is constructed on first use, so the factory exists whenever
    // SetFilterDialogFactory or CreateFilterDialog first reaches it.
    static BaseGraphicsApplication::FilterDialogFactory factory;
    return factory;
}

void writeConsoleLine(const QString& line)
{
    // The line is encoded in the local 8-bit encoding and flushed at once, so it appears even if
    // the process ends right after.
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

// Reads one value of the deployment configuration; empty unless it matches the form.
QString deploymentValue(const QString& key, const QRegularExpression& form)
{
    const QString path = ProductInfo::Current().GetFactoryDataFolder() + QStringLiteral("/flickr.ini");
    if (!QFile::exists(path))
        return {};
    QSettings config(path, QSettings::IniFormat);
    // Keys are read under the "Flickr" group and trimmed before matching, so " abc " is tested as
    // "abc".
    const QString value = config.value(QStringLiteral("Flickr/") + key).toString().trimmed();
    // The patterns are anchored, so a value with one character too many or too few fails and comes
    // back empty.
    return form.match(value).hasMatch() ? value : QString();
}

} // namespace

QString StripNonAlpha(const QString& text)
{
    // Letters outside ASCII are removed too: "Foto-Bär 2" gives "fotobr2".
    static const QRegularExpression notLetterOrDigit(QStringLiteral("[^a-zA-Z\\d]"));
    QString result = text;
    result.remove(notLetterOrDigit);
    return result.toLower();
}

BaseGraphicsApplication::BaseGraphicsApplication(int& argc, char** argv)
    : QApplication(argc, argv)
    , m_appTranslator(std::make_unique<QTranslator>())
    , m_qtTranslator(std::make_unique<QTranslator>())
{
    // GetApplicationNameForPreferences and RegisterSearchPaths ask ProductInfo::Current(), which
    // is not yet this object, because Install(this) comes last.
    const ProductInfo& product = *this;
    setOrganizationName(product.GetCompanyName());
    setOrganizationDomain(GetCompanyDomain());
    setApplicationName(GetApplicationNameForPreferences());
    RegisterSearchPaths();
    initApplicationStyle();

    // The default locale follows the first user-interface language; without one the system
    // locale stays.
    const QStringList languages = QLocale::system().uiLanguages();
    if (!languages.isEmpty())
        QLocale::setDefault(QLocale(languages.first()));
    installTranslations();

    // The program's own folder comes first so that plug-ins shipped beside the program win; the
    // system's plug-in folders stay, since Linux keeps the image format plug-ins there.
    QStringList libraryFolders = libraryPaths();
    // removeAll before prepend keeps the program folder from being listed twice when Qt already
    // has it.
    libraryFolders.removeAll(applicationDirPath());
    libraryFolders.prepend(applicationDirPath());
    setLibraryPaths(libraryFolders);

    m_showOriginal = false;
    ProductInfo::Install(this);
}

BaseGraphicsApplication::~BaseGraphicsApplication()
{
    // This is undone first, so that ProductInfo::Current() never hands out this object while it is
    // being destroyed.
    ProductInfo::Install(nullptr);
    if (m_qtTranslator)
        removeTranslator(m_qtTranslator.get());
    if (m_appTranslator)
        removeTranslator(m_appTranslator.get());
}

BaseGraphicsApplication* BaseGraphicsApplication::Instance()
{
    return qobject_cast<BaseGraphicsApplication*>(QCoreApplication::instance());
}

void BaseGraphicsApplication::installTranslations()
{
    const QLocale locale;
    // QTranslator::load tries the locale's UI languages in turn, such as "<base>_de_DE.qm" and
    // then "<base>_de.qm", under the "AppData" search path. A translator is installed only when a
    // file loaded.
    if (m_appTranslator->load(locale, GetTranslationFileBaseName(), QStringLiteral("_"), QStringLiteral("AppData:/")))
        installTranslator(m_appTranslator.get());
    if (m_qtTranslator->load(locale, QStringLiteral("qt"), QStringLiteral("_"), QStringLiteral("AppData:/")))
        installTranslator(m_qtTranslator.get());
}

void BaseGraphicsApplication::RegisterSearchPaths()
{
    // Both search paths are replaced, not appended, so a later call leaves no stale folders
    // behind.
    QDir::setSearchPaths(QStringLiteral("AppData"), {QDir::cleanPath(ProductInfo::Current().GetFactoryDataFolder())});
    const QString user = GetUserDataFolder();
    if (user.isEmpty()) {
        // An empty list makes every "UserData:" path resolve to no file.
        QDir::setSearchPaths(QStringLiteral("UserData"), {});
        writeConsoleLine(QStringLiteral("No usable home folder: user data (presets, favourites, reports) is disabled."));
    } else {
        QDir::setSearchPaths(QStringLiteral("UserData"), {user});
    }
}

void BaseGraphicsApplication::initApplicationStyle()
{
    // The installed copy is tried before the compiled-in one, so a style sheet in the factory data
    // folder overrides it. The first file that opens wins.
    for (const QString& name : {QStringLiteral("AppData:styles/gray.txt"), QStringLiteral(":styles/gray.txt")}) {
        QFile file(name);
        if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            setStyleSheet(QString::fromUtf8(file.readAll()));
            return;
        }
    }
}

// --- identity -----------------------------------------------------------------------------------

QString BaseGraphicsApplication::GetFullCompanyName() { return QStringLiteral("Tesselwick Software"); }
QString BaseGraphicsApplication::GetCompanyDomain() { return QStringLiteral("tesselwick.com"); }
QString BaseGraphicsApplication::GetTranslationFileBaseName() { return QStringLiteral("Lumivane 5"); }

QString BaseGraphicsApplication::GetApplicationNameForPreferences()
{
    return StripNonAlpha(ProductInfo::Current().GetProductFolderName());
}

QString BaseGraphicsApplication::GetUserApplicationDataPath() const
{
    return lumi::platform::UserDataFolder();
}

QString BaseGraphicsApplication::GetUserDataFolder()
{
    const ProductInfo& product = ProductInfo::Current();
    const QString base = lumi::platform::UserDataFolder();
    if (base.isEmpty())
        return {};
    const QString folder =
        base + QLatin1Char('/') + product.GetCompanyName() + QLatin1Char('/') + product.GetProductFolderName();
    // mkpath also succeeds when the folder already exists. A failure to create it gives empty, as
    // a missing base folder does.
    return QDir().mkpath(folder) ? folder : QString();
}

QString BaseGraphicsApplication::GetMessageFeedLink()
{
    return lumi::online::MessageFeedAddress().toString();
}

QString BaseGraphicsApplication::GetMessagePageLink()
{
    return lumi::online::MessagePageAddress().toString();
}

QString BaseGraphicsApplication::ProductHelpUrl()
{
    return tr("https://www.tesselwick.com/support/lumivane5/manual/");
}

QString BaseGraphicsApplication::GetCopyrightText()
{
    // The text is translated under the "QObject" context, so translation files must carry it
    // there. %1 is the full company name and %2 the product name.
    return QCoreApplication::translate("QObject", "Copyright \u00a9 %1. All rights reserved. %2 and its film "
                                                  "simulations are protected by copyright law.")
        .arg(GetFullCompanyName(), ProductInfo::Current().GetProductName());
}

QString BaseGraphicsApplication::GetFlickrApikey()
{
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{32}$"));
    return deploymentValue(QStringLiteral("ApiKey"), form);
}

QString BaseGraphicsApplication::GetFlickrApiSecret()
{
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{16}$"));
    return deploymentValue(QStringLiteral("ApiSecret"), form);
}

QString BaseGraphicsApplication::GetFlickrGroupID()
{
    // Flickr group identifiers look like "12345678@N00".
    static const QRegularExpression form(QStringLiteral("^[0-9]+@N[0-9]{2}$"));
    return deploymentValue(QStringLiteral("GroupID"), form);
}

int BaseGraphicsApplication::ScaleForLargeFonts(int size, bool)
{
    // The size comes back unchanged and the flag is ignored.
    return size;
}

// --- editor window ------------------------------------------------------------------------------

void BaseGraphicsApplication::SetFilterDialogFactory(FilterDialogFactory factory)
{
    filterDialogFactory() = std::move(factory);
}

Qt::WindowFlags BaseGraphicsApplication::DialogFlagsForLaunchMode(int launchMode)
{
    // CustomizeWindowHint limits the title bar to the hints listed, so any mode other than 1 gets
    // no minimise button.
    Qt::WindowFlags flags = Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint | Qt::CustomizeWindowHint
                            | Qt::WindowCloseButtonHint;
    if (launchMode == 1)
        flags |= Qt::WindowMinimizeButtonHint;
    return flags;
}

Qt::WindowFlags BaseGraphicsApplication::GetDefaultDialogFlags()
{
    // With no pGenFilter or no host adapter, mode 1 is assumed, so the window gets a minimise
    // button.
    IHostAdapter* adapter = pGenFilter ? pGenFilter->GetHostAdapter() : nullptr;
    return DialogFlagsForLaunchMode(adapter ? adapter->launchMode() : 1);
}

std::shared_ptr<FilterWindow> BaseGraphicsApplication::CreateFilterDialog(QWidget* parent, int kind)
{
    const FilterDialogFactory& factory = filterDialogFactory();
    // An empty std::function means no factory was ever set.
    if (!factory)
        throw std::runtime_error("The editor window is not part of this build.");
    return factory(parent, kind);
}

QWidget* BaseGraphicsApplication::getMainWindow() const
{
    return nullptr;
}

std::shared_ptr<FilterWindow> BaseGraphicsApplication::getFilterWindow()
{
    return {};
}

QStringList BaseGraphicsApplication::AllowedExtensions()
{
    return {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("tif"), QStringLiteral("tiff")};
}

void BaseGraphicsApplication::InitProductSpecificResources() { InitLumivaneResources(); }
