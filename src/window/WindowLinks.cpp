/*
 * Carries out the window's outward actions: help and news links, the About box, the usage-report
 * consent question, the machine description sent at most once per half year, the Preferences
 * dialog and the queue of first-start steps. Help and ShowNews bracket their external call with
 * SetExternalActionPending on the host, and their warnings go through one message box titled with
 * the product name. Consent and machine specs share the settings group FILTER_DIALOG_GROUP. The
 * consent answer stored there decides whether the analytics instance is created, and
 * SendMachineSpecs keeps its own time stamp and version in the same group. Startup steps run one
 * at a time through a helper object parented to the window, and they wait while another modal box
 * is open.
 */
#include "window/WindowLinks.h"

#include "app/AboutBox.h"
#include "app/StandaloneHostApplication.h"
#include "filter/ProductInfo.h"
#include "imaging/qt/SettingsKeys.h"
#include "filter/presets/SettingsManager.h"
#include "filter/UIUsage.h"
#include "online/Analytics.h"
#include "online/RSSFeed.h"
#include "window/PreferencesDialog.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <sys/utsname.h>
#include <unistd.h>

namespace WindowLinks {

namespace {

// All texts in this file are translated in the context FilterWindow.
QString Tr(const char* text)
{
    return QCoreApplication::translate("FilterWindow", text);
}

void Warn(QWidget* parent, const QString& text)
{
    // The box is modal, so the caller continues only after the user presses Ok.
    QMessageBox box(QMessageBox::Warning, ProductInfo::Current().GetProductName(), text, QMessageBox::Ok, parent);
    box.exec();
}

QString Key(const char* group, const char* key)
{
    // Builds the QSettings path of a key inside a group: group G and key K give G/K.
    return QLatin1String(group) + QLatin1Char('/') + QLatin1String(key);
}

}  // namespace

void Help(WindowLinkHost& window, const QString& address)
{
    // The counter goes up before the attempt, so failed opens are counted too.
    ++_UIUsage[QStringLiteral("HelpInvoked")];
    // The pending flag is set around the open call and cleared only after any warning has been
    // closed.
    window.SetExternalActionPending(true);
    if (!QDesktopServices::openUrl(QUrl(address)))
        Warn(window.LinkWindow(), Tr("Unable to open '%1'.").arg(address));
    window.SetExternalActionPending(false);
}

void ShowNews(WindowLinkHost& window, RSSFeed& feed, const QString& page)
{
    // Uses the same pending bracket as Help; ShowAllMessages reports a failure by returning false.
    ++_UIUsage[QStringLiteral("UptoDateClicked")];
    window.SetExternalActionPending(true);
    if (!feed.ShowAllMessages(page))
        Warn(window.LinkWindow(), Tr("Unable to open web browser to show messages."));
    window.SetExternalActionPending(false);
}

void ShowNewsState(QToolButton* button, QString& badgeText, int count, const QString& toolTip)
{
    // The badge text is set even when there is no button. A count of 0 or below clears it, and a
    // count of 3 gives "3".
    badgeText = count > 0 ? QString::number(count) : QString();
    if (!button)
        return;
    // A positive count makes the button checkable and checked. Otherwise it is neither, so it
    // cannot stay checked from an earlier count.
    button->setCheckable(count > 0);
    button->setChecked(count > 0);
    button->setToolTip(toolTip);
    button->update();
}

void ShowAboutBox(QWidget* window)
{
    ++_UIUsage[QStringLiteral("AboutBoxShown")];
    AboutBox box(window);
    box.exec();
}

QList<int> FlickrImageIds(int launchMode, const QList<int>& selected, const QList<int>& all)
{
    // Launch mode 3 sends every image id; all other modes send only the selected ones.
    return launchMode == 3 ? all : selected;
}

// ---- Usage-report consent -------------------------------------------------------------------------

ConsentDialog::ConsentDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    // The disclaimer pages are resource files. PageText makes this call too, so it also works when
    // used on its own.
    AboutBox::InitResources();
    setWindowTitle(ProductInfo::Current().GetProductName());
    setFixedSize(400, 300);
    auto* layout = new QVBoxLayout(this);
    text = new QLabel;
    text->setWordWrap(true);
    text->setTextFormat(Qt::RichText);
    text->setOpenExternalLinks(true);
    // The page language follows the system's UI language list, in preference order.
    text->setText(PageText(QLocale().uiLanguages()));
    layout->addWidget(text);
    auto* row = new QHBoxLayout;
    row->addStretch();
    acceptButton = new QPushButton(Tr("Accept"));
    declineButton = new QPushButton(Tr("Decline"));
    connect(acceptButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(declineButton, &QPushButton::clicked, this, &QDialog::reject);
    // No default button: a button that is one (or that takes the role with the focus) would
    // answer a reflex Return.
    for (QPushButton* button : {acceptButton, declineButton}) {
        // Both flags are cleared, because autoDefault alone would make the focused button the
        // default.
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    row->addWidget(acceptButton);
    row->addWidget(declineButton);
    layout->addLayout(row);
    // Focus starts on Decline with no default button, so Space on the freshly opened box declines.
    declineButton->setFocus();
    // Only the two buttons close the question.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Close)}) {
        // These shortcuts connect to nothing. They take Escape and the Close sequence before the
        // dialog sees them, so neither key rejects the question.
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
    }
}

void ConsentDialog::keyPressEvent(QKeyEvent* event)
{
    // Swallows the keys that QDialog would turn into a reject or a default button press; every
    // other key goes on to QDialog.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->matches(QKeySequence::Close)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

QString ConsentDialog::PageText(const QStringList& uiLanguages)
{
    AboutBox::InitResources();
    // A language without a page of its own (en-GB, de-DE, the C locale) reads the English page:
    // the question must never be asked with an empty text.
    QStringList names;
    // Each UI language is sanitized and tried in order, with en-us appended last; the first page
    // that opens wins.
    for (const QString& language : uiLanguages)
        names << ProductInfo::Current().SanitizeLocaleNameFromSettingFile(language);
    names << QStringLiteral("en-us");
    for (const QString& name : names) {
        QFile page(QStringLiteral(":/analyticsDisclaimer_") + name + QStringLiteral(".htm"));
        if (!page.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        QTextStream in(&page);
        QString joined;
        // readLine drops line ends, so the HTML lines are joined with nothing between them.
        while (!in.atEnd())
            joined += in.readLine();
        return joined;
    }
    // Reached only when no page opens, en-us included.
    return QString();
}

void RequestPermissionForAnalytics(QWidget* window, const std::function<void()>& scheduleSpecs)
{
    QSettings settings;
    const QString key = Key(FILTER_DIALOG_GROUP, ANALYTICS_ENABLED_STR);
    // A stored answer is final and the question is not asked again. True creates the analytics
    // instance and schedules the machine specs; false does nothing.
    if (settings.contains(key)) {
        if (settings.value(key).toBool()) {
            Analytics::Instance();
            if (scheduleSpecs)
                scheduleSpecs();
        }
        return;
    }
    // On the first answer, Accept only stores true; this call neither creates the instance nor
    // schedules specs. Decline informs the analytics instance before storing false.
    ConsentDialog dialog(window);
    if (dialog.exec() == QDialog::Accepted) {
        settings.setValue(key, true);
    } else {
        Analytics::Instance()->AnalyticsIsBeingDisabled();
        settings.setValue(key, false);
    }
}

// ---- Machine description -------------------------------------------------------------------------

MachineFacts MachineFacts::Read(const QString& procRoot, const QString& sysRoot)
{
    MachineFacts facts;
    // The roots are parameters, so any directory laid out like /proc and /sys can be read.
    QFile cpuinfo(procRoot + QStringLiteral("/cpuinfo"));
    if (cpuinfo.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&cpuinfo);
        while (!in.atEnd()) {
            const QString line = in.readLine();
            // Only the first model name line is used: the loop stops there even when its value is
            // empty. A found value keeps a trailing line end.
            if (line.startsWith(QLatin1String("model name"))) {
                const qsizetype colon = line.indexOf(QLatin1Char(':'));
                const QString value = line.mid(colon + 1).trimmed();
                if (colon > 0 && !value.isEmpty())
                    facts.cpu = value + QLatin1Char('\n');
                break;
            }
        }
    }
    // Physical pages times page size, shifted right by 30, gives whole GiB rounded down. For
    // example, 4194304 pages of 4096 bytes give 16. The product is taken as unsigned long long
    // before the shift.
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && pageSize > 0)
        facts.ram = QString::number(static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize) >>
                                    30);
    // The first display device: its driver and PCI identity from the card's uevent.
    const QDir drm(sysRoot + QStringLiteral("/class/drm"));
    // The pattern card? matches one character, so card0 to card9 are tried in name order, and
    // connector entries such as card0-DP-1 are skipped.
    for (const QString& card : drm.entryList({QStringLiteral("card?")}, QDir::Dirs | QDir::System, QDir::Name)) {
        QFile uevent(drm.filePath(card) + QStringLiteral("/device/uevent"));
        if (!uevent.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        QString driver, pci;
        for (const QString& line : QString::fromUtf8(uevent.readAll()).split(QLatin1Char('\n'))) {
            // mid(7) skips the prefixes DRIVER= and PCI_ID=, which are both seven characters long.
            if (line.startsWith(QLatin1String("DRIVER=")))
                driver = line.mid(7);
            else if (line.startsWith(QLatin1String("PCI_ID=")))
                pci = line.mid(7);
        }
        if (!driver.isEmpty() || !pci.isEmpty()) {
            // The first card with either field wins. A driver d with id p gives "d (p)", a driver
            // alone gives "d" and an id alone gives "(p)", each followed by a line end.
            facts.gpu = (driver + (pci.isEmpty() ? QString() : QStringLiteral(" (") + pci + QLatin1Char(')'))).trimmed() +
                        QLatin1Char('\n');
            break;
        }
    }
    int major = 0, minor = 0, patch = 0;
    struct utsname name;
    // A release such as 6.5.0-14-generic gives 6.5.0. Missing fields stay 0, and a failed uname
    // gives 0.0.0.
    if (uname(&name) == 0)
        std::sscanf(name.release, "%d.%d.%d", &major, &minor, &patch);
    facts.osVersion = QString::asprintf("%d.%d.%d", major, minor, patch);
    return facts;
}

void SendMachineSpecs(IAnalytics& analytics, const MachineFacts& facts, const QDateTime& now)
{
    QSettings settings;
    settings.beginGroup(QLatin1String(FILTER_DIALOG_GROUP));
    const int version = settings.value(QStringLiteral("MachineSpecVersion"), 0).toInt();
    const QDateTime last = settings.value(QStringLiteral("LastTimeMachineSpecsSent")).toDateTime();
    // Sends only when no time is recorded, the last send is more than six months before now, or
    // the stored spec version is below 1.
    if (last.isValid() && last.addMonths(6) >= now && version >= 1)
        return;
    // Pending events are flushed before the specs and again after them. The time stamp and version
    // are stored before any spec event goes out.
    analytics.flush();
    settings.setValue(QStringLiteral("LastTimeMachineSpecsSent"), now);
    settings.setValue(QStringLiteral("MachineSpecVersion"), 1);
    const QString category = QStringLiteral("PCSpecs");
    // CPU, RAM and GPU are sent only when Read found them, each with the line end Read added. The
    // OS event always says Linux.
    if (!facts.cpu.isEmpty())
        analytics.sendEvent(category, QStringLiteral("CPU"), facts.cpu);
    analytics.sendEvent(category, QStringLiteral("OS"), QStringLiteral("Linux"));
    // The version alone, without a line end (the value is compared as it stands).
    analytics.sendEvent(category, QStringLiteral("OSX Version"), facts.osVersion.trimmed());
    if (!facts.ram.isEmpty())
        analytics.sendEvent(category, QStringLiteral("RAM"), facts.ram);
    if (!facts.gpu.isEmpty())
        analytics.sendEvent(category, QStringLiteral("GPU"), facts.gpu);
    ReportScreensToAnalytics(category, analytics);
    analytics.sendEvent(category, QStringLiteral("NumberOfCores"), QString::number(QThread::idealThreadCount()));
    analytics.sendEvent(category, QStringLiteral("NumberOfScreens"), QString::number(QGuiApplication::screens().size()));
    analytics.sendEvent(category, QStringLiteral("Locale"), ProductInfo::Current().GetUserLocaleName());
    analytics.sendEvent(category, QStringLiteral("SpecVersion"), QStringLiteral("1"));
    analytics.flush();
}

// ---- Preferences -----------------------------------------------------------------------------------

namespace {

void ConnectImport(PreferencesDialog* dialog, PreferencesWindow& window)
{
    // After an import adds settings, both receivers rescan: the manager for whole presets and the
    // window for partial ones.
    QObject::connect(dialog, &PreferencesDialog::newUserSettingsAdded, SettingsManager::getInstance(),
                     &SettingsManager::scanForImportedSettings);
    // The lambda's context object is the dialog, so this connection ends with it. The window must
    // outlive the dialog.
    QObject::connect(dialog, &PreferencesDialog::newUserSettingsAdded, dialog,
                     [&window] { window.scanForImportedPartialPresets(); });
}

}  // namespace

void ShowPreferences(PreferencesWindow& window)
{
    ++_UIUsage[QStringLiteral("PreferencesInvoked")];
    // A null dialog ends the call here, after the use has already been counted.
    PreferencesDialog* dialog = window.CreatePreferencesDialog();
    if (!dialog)
        return;
    ConnectImport(dialog, window);
    dialog->exec();
    // The window reads the closed dialog before it is deleted, whether it ended with OK or Cancel.
    window.PreferencesClosed(*dialog);
    delete dialog;
}

namespace {

// How often waiting first-start steps look again whether another box has been answered.
constexpr int kStartupStepRetryMs = 100;

// The steps waiting behind the one that runs, in the order they came; a child of the window,
// found by its name.
class StartupSteps : public QObject
{
public:
    // Parented to the window, so it is deleted along with it. The object name lets RunStartupStep
    // find it again.
    explicit StartupSteps(QObject* window) : QObject(window)
    {
        setObjectName(Name());
        retry.setSingleShot(true);
        retry.setInterval(kStartupStepRetryMs);
        connect(&retry, &QTimer::timeout, this, [this] { RunWaiting(this); });
    }
    static QString Name() { return QStringLiteral("startupSteps"); }

    // Runs the waiting steps one after the other; while a box that is no step of the start is
    // open (the reason a photo could not be loaded), they wait until it has been answered.
    static void RunWaiting(StartupSteps* steps)
    {
        // A call made while a step runs returns at once; the step that call added is run by the
        // outer loop below.
        if (steps->running || steps->waiting.isEmpty())
            return;
        // While another modal box is open, look again in 100 ms, as often as needed.
        if (QApplication::activeModalWidget()) {
            steps->retry.start();
            return;
        }
        // The steps' dialogs run nested event loops: the window may be gone when one returns.
        const QPointer<StartupSteps> alive(steps);
        steps->running = true;
        // Steps are taken from the front, so steps added while one runs follow it in arrival
        // order.
        while (alive && !alive->waiting.isEmpty()) {
            const std::function<void()> next = alive->waiting.takeFirst();
            next();
        }
        if (alive)
            alive->running = false;
    }

    bool running = false;
    QList<std::function<void()>> waiting;
    QTimer retry;
};

}  // namespace

void RunStartupStep(QObject* window, const std::function<void()>& step)
{
    // Without a window the step runs at once and is never queued.
    if (!window) {
        step();
        return;
    }
    auto* steps = static_cast<StartupSteps*>(
        window->findChild<QObject*>(StartupSteps::Name(), Qt::FindDirectChildrenOnly));
    if (!steps)
        steps = new StartupSteps(window);
    steps->waiting.append(step);
    // While the retry timer runs, the new step waits for it; otherwise the queue starts now.
    if (!steps->retry.isActive())
        StartupSteps::RunWaiting(steps);
}

void RunUserSettingsImport(PreferencesWindow& window)
{
    // A parentless dialog that is never shown. doUpdate runs the import straight away, and the
    // dialog is destroyed on return.
    PreferencesDialog dialog(nullptr);
    ConnectImport(&dialog, window);
    dialog.doUpdate();
}

}  // namespace WindowLinks
