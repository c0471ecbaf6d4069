#pragma once
// The editor window's links to the world outside the image: online help, the news button, the
// about box, the Flickr upload, the usage-report consent with the machine description, and the
// Preferences dialog with the import of the previous version's presets. FilterWindow's slots
// (Help, OnRSSFeedClicked, RSSStateChanged, OnHelpMenuAbout, OnToFlickrClicked,
// RequestPermisionForAnalytics, SendMachineSpecs, ShowPreferences, runUserSettingsImport) call
// these; the window implements the two small interfaces below.
//
// Web pages open through QDesktopServices (tests install a URL handler). Programs are never
// started: the machine description is read from /proc and /sys.
//
// GUI thread only.

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class IAnalytics;
class PreferencesDialog;
class QComboBox;
class QKeyEvent;
class QLabel;
class QPushButton;
class QToolButton;
class RSSFeed;

// What the help and news actions need of the window.
class WindowLinkHost
{
public:
    virtual ~WindowLinkHost() = default;
    // Parent of message boxes and dialogs.
    virtual QWidget* LinkWindow() = 0;
    // Sets m_externalActionPending and disables OK and Cancel (false: enables them again).
    virtual void SetExternalActionPending(bool pending) = 0;
};

// What ShowPreferences and the automatic import need of the window.
class PreferencesWindow
{
public:
    virtual ~PreferencesWindow() = default;
    // A new dialog whose parent is the window (FilterWindow::CreatePreferencesDialog).
    virtual PreferencesDialog* CreatePreferencesDialog() = 0;
    // Rebuilds the group preset boxes' menus after an import.
    virtual void scanForImportedPartialPresets() = 0;
    // After the dialog closed (OK or Cancel): re-read the tool-tip preference, the preview's
    // NewImage, the style box (icons from the dialog, index from the store), TriggerRedraw(3).
    virtual void PreferencesClosed(PreferencesDialog& dialog) = 0;
};

namespace WindowLinks {

// "HelpInvoked"; opens the online help; "Unable to open '%1'." when that fails.
void Help(WindowLinkHost& window, const QString& address);
// "UptoDateClicked"; shows the news page; "Unable to open web browser to show messages." when
// that fails. The caller then refreshes the button (ShowNewsState).
void ShowNews(WindowLinkHost& window, RSSFeed& feed, const QString& page);
// The news button: checkable and on exactly when n > 0, badge n (empty at 0), the tool tip.
void ShowNewsState(QToolButton* button, QString& badgeText, int count, const QString& toolTip);
// "AboutBoxShown"; the modal about box.
void ShowAboutBox(QWidget* window);
// The images to upload: the selected batch images in launch modes 1 and 2, every image in 3.
QList<int> FlickrImageIds(int launchMode, const QList<int>& selected, const QList<int>& all);

// The consent question (400 x 300, "Accept" / "Decline", Escape and Close do nothing). Consent
// is a deliberate click: neither button is a default, Return and Enter do nothing, and the
// keyboard focus starts on Decline.
class ConsentDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ConsentDialog(QWidget* parent);
    // The page of the first user-interface language that has one; the English page when none has.
    static QString PageText(const QStringList& uiLanguages);
    QLabel* text = nullptr;
    QPushButton* acceptButton = nullptr;
    QPushButton* declineButton = nullptr;

protected:
    // Escape, Return, Enter and the Close key do nothing here, also when no shortcut sees them
    // first.
    void keyPressEvent(QKeyEvent* event) override;
};

// With a stored answer: true schedules the machine description (scheduleSpecs), false does
// nothing. Without one: asks; Accept stores true, Decline switches reports off (deleting the
// stored ones) and stores false.
void RequestPermissionForAnalytics(QWidget* window, const std::function<void()>& scheduleSpecs);

// The machine description, read without starting any program.
struct MachineFacts
{
    QString cpu;        // "model name" of /proc/cpuinfo, with its line end; empty: left out
    QString ram;        // whole GiB of physical memory; empty: left out
    QString gpu;        // the first display device of /sys/class/drm, with a line end; empty: left out
    QString osVersion;  // the kernel's "%d.%d.%d", no line end
    static MachineFacts Read(const QString& procRoot = QStringLiteral("/proc"),
                             const QString& sysRoot = QStringLiteral("/sys"));
};
// Records the description under "PCSpecs" unless one of version 1 was recorded less than six
// months before now; flushes before and after so it forms a report of its own.
void SendMachineSpecs(IAnalytics& analytics, const MachineFacts& facts, const QDateTime& now);

// The first-start steps of a window (the usage-consent question, the import of the previous
// version's presets with its report) each open a modal dialog from a timer: step runs now, or,
// while another step of the same window has its dialog open, right after that step has ended,
// and while any other modal box is open, once that box has been answered: the dialogs come one
// after the other and never on top of each other.
void RunStartupStep(QObject* window, const std::function<void()>& step);

// FilterWindow::ShowPreferences: "PreferencesInvoked", the modal dialog with its import wired
// to the preset store and the window, then the window's refresh; the dialog is deleted.
void ShowPreferences(PreferencesWindow& window);
// FilterWindow::runUserSettingsImport: a hidden dialog runs one import.
void RunUserSettingsImport(PreferencesWindow& window);

}  // namespace WindowLinks
