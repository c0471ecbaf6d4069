// The usage report of a run: the interface use (_UIUsage, _UIUsageStates), the run facts under
// "Session", and the screens of the machine description.
#include "app/AboutBox.h"
#include "app/StandaloneHostApplication.h"
#include "filter/IHostAdapter.h"
#include "imaging/qt/SettingsKeys.h"
#include "filter/UIUsage.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

// Reports the interface counters under "UIUsage" (each count as decimal text) and the states under
// "UIState", then ends that batch with flush; the tables keep their entries apart from the dropped
// counts.
void StandaloneHostApplication::sendUIUsage()
{
    // Counts that only say the window did what it always does once are not worth a report.
    for (const char* name : {"SplitMode-NO_SPLIT", "HandDragSet", "UndoStackSize", "VisualBrowser-NewSize"}) {
        const QString key = QLatin1String(name);
        if (_UIUsage.contains(key) && _UIUsage.value(key) == 1)
            _UIUsage.remove(key);
    }
    // A window resized once or twice is not reported: the entry is dropped for counts up to 2, so
    // reporting starts at 3.
    const QString resized = QStringLiteral("WindowResized");
    if (_UIUsage.contains(resized) && _UIUsage.value(resized) <= 2)
        _UIUsage.remove(resized);

    // With both tables empty nothing is sent, not even the flush.
    if (_UIUsage.isEmpty() && _UIUsageStates.isEmpty())
        return;

    // Copies: recording must not depend on the tables staying as they are.
    const QMap<QString, int> counts = _UIUsage;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        analytics().sendEvent(QStringLiteral("UIUsage"), it.key(), QStringLiteral("%1").arg(it.value()));
    const QMap<QString, QString> states = _UIUsageStates;
    for (auto it = states.constBegin(); it != states.constEnd(); ++it)
        analytics().sendEvent(QStringLiteral("UIState"), it.key(), it.value());
    analytics().flush();
}

// Sends the interface use first (sendUIUsage flushes its own batch), then the run facts under
// "Session"; launch modes 1, 2 and 3 map to Standalone, External and Plugin, and a missing adapter
// counts as mode 0 and reports "Error".
void StandaloneHostApplication::sendSessionSpecs()
{
    QSettings settings;
    settings.beginGroup(QLatin1String(FILTER_DIALOG_GROUP));

    sendUIUsage();

    const QString session = QStringLiteral("Session");
    IHostAdapter* adapter = m_hostAdapter.get();
    const int mode = adapter ? adapter->launchMode() : 0;
    // Mode 2 or 3 can only come from an adapter, since a missing one gives 0, so the adapter is
    // there whenever the host version is asked for.
    if (mode == 2 || mode == 3)
        analytics().sendEvent(session, QStringLiteral("HostVersion"), adapter->HostVersion());
    QString launchedAs;
    switch (mode) {
    case 1: launchedAs = QStringLiteral("Standalone"); break;
    case 2: launchedAs = QStringLiteral("External"); break;
    case 3: launchedAs = QStringLiteral("Plugin"); break;
    default: launchedAs = QStringLiteral("Error"); break;
    }
    analytics().sendEvent(session, QStringLiteral("LaunchedAs"), launchedAs);
    analytics().sendEvent(session, QStringLiteral("Version"), AboutBox::GetVersion());

    // When set, the clock on the command-line environment takes the place of the system time; e.g.
    // a start at 10:00:00.000 and now at 10:01:30.260 give 90.26 seconds, sent as "90.3".
    const QDateTime now =
        m_environment.commandLine.now ? m_environment.commandLine.now() : QDateTime::currentDateTime();
    const double seconds = static_cast<double>(m_startTime.msecsTo(now)) / 1000.0;
    analytics().sendEvent(session, QStringLiteral("SessionLength"), QString::number(seconds, 'f', 1));

    if (analytics().IsRecording()) {
        // Absent or not a whole number counts as 0 ("12.9" too: toInt refuses it).
        bool isNumber = false;
        int reached = settings.value(QLatin1String(REPORT_COUNT_LIMIT_REACHED_STR)).toInt(&isNumber);
        if (!isNumber)
            reached = 0;
        // A nonzero count is reported once: the key is removed from the group opened above right
        // after sending.
        if (reached != 0) {
            analytics().sendEvent(session, QStringLiteral("ReportCountLimitReached"), QString::number(reached));
            settings.remove(QLatin1String(REPORT_COUNT_LIMIT_REACHED_STR));
        }
    }

    // Every mode other than 1 and 2 with an adapter, 0 and 3 included, asks about smart layers and
    // action playback; only a "YES" is ever sent.
    if (adapter && mode != 1 && mode != 2) {
        if (adapter->inSmartLayer())
            analytics().sendEvent(session, QStringLiteral("InSmartLayer"), QStringLiteral("YES"));
        if (adapter->playedBackInAction())
            analytics().sendEvent(session, QStringLiteral("playedBackInAction"), QStringLiteral("YES"));
    }
}

// Sends, per screen in the toolkit's order, "Screen_<i>" as the logical width x height of its
// geometry and "ScreenScale_<i>" as its device pixel ratio with one decimal; e.g. a 2560 by 1440
// screen at ratio 2 gives "2560x1440" and "2.0".
void ReportScreensToAnalytics(const QString& category, IAnalytics& analytics)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (qsizetype i = 0; i < screens.size(); ++i) {
        // Logical pixels are the toolkit's points; a missing screen counts as a zero frame.
        const QScreen* screen = screens[i];
        const QRect frame = screen ? screen->geometry() : QRect();
        analytics.sendEvent(category, QStringLiteral("Screen_%1").arg(i),
                            QStringLiteral("%1x%2")
                                .arg(QString::number(static_cast<double>(frame.width()), 'g', 6),
                                     QString::number(static_cast<double>(frame.height()), 'g', 6)));
        if (screen) {
            analytics.sendEvent(category, QStringLiteral("ScreenScale_%1").arg(i),
                                QString::number(screen->devicePixelRatio(), 'f', 1));
        }
    }
}

// The same report, into the process-wide collector.
void ReportScreensToAnalytics(const QString& category)
{
    ReportScreensToAnalytics(category, Analytics::Collector());
}
