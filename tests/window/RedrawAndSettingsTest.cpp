// Redraw scheduling on a hand-driven clock, and the window's settings: screens, geometry, tab,
// split mode, last used and the recent preset.
#include "WindowTestSupport.h"

#include "filter/presets/SettingsManager.h"
#include "controls/ComboBox.h"
#include "window/ControlLayoutWidget.h"

#include <QDataStream>
#include <QDir>
#include <QIODevice>
#include <QSignalSpy>
#include <gtest/gtest.h>

using windowtest::WindowRig;

namespace {

// Counts what the scheduler emits, ticking by hand (the window's own timer is stopped).
struct Scheduler
{
    // Each spy records the matching window signal from the moment the Scheduler is built, and its
    // count keeps growing until a test clears it.
    explicit Scheduler(WindowRig& r)
        : rig(r), step1(r.window.get(), &FilterWindow::FilterStep1), step2(r.window.get(), &FilterWindow::FilterStep2),
          abort(r.window.get(), &FilterWindow::rerunFilterComingSoon)
    {
    }
    // Advances the clock in 1 ms ticks (the timer's 10 ms do not matter to the rule).
    void Run(int ms)
    {
        for (int i = 0; i < ms; ++i) {
            // Each tick moves rig.now forward by one millisecond before the timeout handler runs,
            // so every handler call sees a new time.
            rig.now += 1;
            rig.window->RedrawTimerTimeout();
        }
    }
    WindowRig& rig;
    QSignalSpy step1, step2, abort;
};

// Counts LowPriorityProcessing calls instead of doing the idle work, so a test can see on which
// ticks the window chose to run it.
class IdleCountingWindow : public FilterWindow
{
public:
    void LowPriorityProcessing() override { ++idle; }
    int idle = 0;
};

// Builds the bytes expected under FilterDialog/screens: a qint32 count, then left, top, right and
// bottom as qint32 for each rectangle. QRect's right and bottom are inclusive, so QRect(1920, 0,
// 1280, 1024) is written as 1920, 0, 3199, 1023.
QByteArray Screens(const QList<QRect>& screens)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << qint32(screens.size());
    for (const QRect& r : screens)
        stream << qint32(r.left()) << qint32(r.top()) << qint32(r.right()) << qint32(r.bottom());
    return bytes;
}

} // namespace

TEST(RedrawScheduling, ParameterChangesWithinATickEmitEachStepOnce)
{
    windowtest::ClearSettings();
    WindowRig rig(1);
    Scheduler s(rig);
    s.Run(1000); // settle whatever the start armed
    s.step1.clear();
    s.step2.clear();
    for (int i = 0; i < 5; ++i)
        rig.window->TriggerRedraw(RedrawParametersChanged);
    s.Run(1);
    EXPECT_EQ(s.step1.count(), 1);
    EXPECT_EQ(s.step2.count(), 1); // after a pause both are due on the same tick
    s.Run(100);
    EXPECT_EQ(s.step1.count(), 1);
    EXPECT_EQ(s.step2.count(), 1);
}

TEST(RedrawScheduling, ViewChangesEvery5msDelayTheSecondStep)
{
    windowtest::ClearSettings();
    WindowRig rig(1);
    Scheduler s(rig);
    s.Run(1000);
    s.step1.clear();
    s.step2.clear();
    s.abort.clear();
    // The first change after a quiet moment aborts the running pass.
    rig.window->TriggerRedraw(RedrawViewChanged);
    EXPECT_EQ(s.abort.count(), 1);
    // The first step is due 10 ms after the change, so the ninth tick is still too early and the
    // tenth emits it.
    s.Run(9);
    EXPECT_EQ(s.step1.count(), 0);
    s.Run(1);
    EXPECT_EQ(s.step1.count(), 1);
    // Scrolling every 5 ms: no abort, no second step.
    for (int i = 0; i < 200; ++i) {
        rig.window->TriggerRedraw(RedrawViewChanged);
        s.Run(5);
    }
    // No 5 ms gap exceeds the 10 ms threshold, so the abort count stays at one. Each change also
    // restarts the wait for the second step, so it never becomes due.
    EXPECT_EQ(s.abort.count(), 1);
    EXPECT_EQ(s.step2.count(), 0);
    // The loop ended with 5 ms of quiet, and 494 more ms gives 499. The second step needs 500
    // quiet ms, so it fires only on the next tick.
    s.Run(494);
    EXPECT_EQ(s.step2.count(), 0);
    s.Run(1);
    EXPECT_EQ(s.step2.count(), 1);
    // Gaps of 10 ms send no abort, 11 ms do.
    rig.window->TriggerRedraw(RedrawViewChanged); // after the quiet 500 ms
    EXPECT_EQ(s.abort.count(), 2);
    s.Run(10);
    rig.window->TriggerRedraw(RedrawViewChanged);
    EXPECT_EQ(s.abort.count(), 2);
    s.Run(11);
    rig.window->TriggerRedraw(RedrawViewChanged);
    EXPECT_EQ(s.abort.count(), 3);
}

TEST(RedrawScheduling, IdleWorkRunsEveryTickWhileThePreviewIsDone)
{
    windowtest::ClearSettings();
    // The rig sets up the environment, but the ticks below drive the locally built counting window
    // w directly.
    WindowRig rig(1, 1, false);
    IdleCountingWindow w;
    w.Init();
    for (int i = 0; i < 3; ++i)
        w.RedrawTimerTimeout();
    EXPECT_EQ(w.idle, 0);
    // Idle work stays off until the preview reports done. After that it runs once per tick, and
    // the redraw request below stops it again on the very next tick.
    w.PreviewProcessingDone();
    for (int i = 0; i < 4; ++i)
        w.RedrawTimerTimeout();
    EXPECT_EQ(w.idle, 4);
    w.TriggerRedraw(RedrawParametersChanged);
    w.RedrawTimerTimeout();
    EXPECT_EQ(w.idle, 4);
}

TEST(WindowSettings, ScreensAreACountAndRectangles)
{
    windowtest::ClearSettings();
    WindowRig rig(1);
    rig.screens = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    rig.window->SaveSettings(false);
    QSettings settings;
    EXPECT_EQ(settings.value(QStringLiteral("FilterDialog/screens")).toByteArray(), Screens(rig.screens));
    // Geometry is stored next to the screen list so that a later start can check the saved
    // position against the current screens.
    EXPECT_TRUE(settings.contains(QStringLiteral("FilterDialog/geometry")));
}

TEST(WindowSettings, VanishedScreenAndFirstStartOpenMaximized)
{
    windowtest::ClearSettings();
    {
        WindowRig first(1);
        EXPECT_TRUE(first.window->windowState() & Qt::WindowMaximized);
        EXPECT_EQ(first.window->SplitModeCombo()->currentIndex(), 0);
    }
    {
        WindowRig rig(1, 1, false);
        rig.window->setWindowState(Qt::WindowNoState);
        rig.window->setGeometry(100, 100, 1100, 700);
        rig.screens = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
        rig.window->SaveSettings(false);
    }
    WindowRig same(1, 1, false);
    // The screens are set before Init, so the comparison with the saved list sees the same two
    // rectangles.
    same.screens = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    same.window->Init();
    EXPECT_FALSE(same.window->windowState() & Qt::WindowMaximized);
    WindowRig fewer(1, 1, false);
    fewer.window->Init(); // one screen now
    EXPECT_TRUE(fewer.window->windowState() & Qt::WindowMaximized);
}

TEST(WindowSettings, FinalWritesLastUsedAndOneRecentPreset)
{
    windowtest::ClearSettings();
    WindowRig rig(1);
    rig.window->SplitModeCombo()->setCurrentIndex(2);
    const QString recent = rig.filter.GetUserSettingsFolderPath() + QStringLiteral("/Lumivane/Recently Used");
    // Emptying the folder first makes the count start at zero whatever earlier runs left behind.
    QDir(recent).removeRecursively();
    auto recentCount = [recent] { return QDir(recent).entryList({QStringLiteral("*.f1s")}, QDir::Files).size(); };
    QSettings settings;
    rig.window->SaveSettings(false);
    EXPECT_EQ(settings.value(QStringLiteral("FilterDialog/Lumivane/split mode")).toInt(), 2);
    EXPECT_TRUE(settings.contains(QStringLiteral("FilterDialog/Lumivane/last tab")));
    EXPECT_FALSE(settings.contains(QStringLiteral("FilterDialog/Lumivane/last used")));
    EXPECT_FALSE(settings.contains(QStringLiteral("FilterDialog/Last Mode")));
    EXPECT_EQ(recentCount(), 0);
    rig.window->SaveSettings(true);
    // sync is called before the keys written by SaveSettings(true) are checked.
    settings.sync();
    EXPECT_TRUE(settings.value(QStringLiteral("FilterDialog/Lumivane/last used")).toString().contains("Neutral"));
    EXPECT_TRUE(settings.contains(QStringLiteral("FilterDialog/Last Mode")));
    EXPECT_EQ(recentCount(), 1);

    // The next start restores the split mode.
    rig.window.reset();
    WindowRig again(1);
    EXPECT_EQ(again.window->SplitModeCombo()->currentIndex(), 2);
}
