// Auto-hiding panes: docked by default, undocking remembered, no show while the pointer stays on
// the button, hover after leaving shows, more than 1000 ms away hides; usage counters and states.
#include "WindowTestSupport.h"

#include "filter/UIUsage.h"
#include "window/PaneAutoHide.h"

#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QSettings>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

struct PaneRig
{
    explicit PaneRig(PaneAutoHide::POSITION position = PaneAutoHide::LEFT)
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Tesselwick"));
        QCoreApplication::setApplicationName(QStringLiteral("lumivane5-window-tests"));
        host.resize(800, 600);
        auto* layout = new QVBoxLayout(&host);
        payload = new QLabel(QStringLiteral("payload"));
        payload->setMinimumSize(150, 100);
        pane = new PaneAutoHide(&host, position, payload, QStringLiteral("leftPane"), false, [this] { return now; },
                                [this] { return cursor; });
        layout->addWidget(pane);
        host.show();
        QCoreApplication::processEvents();
    }
    void MoveOnButton()
    {
        QToolButton* button = pane->ToggleButton();
        cursor = button->mapToGlobal(QPoint(5, 5));
        QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(cursor), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(button, &move);
    }
    QWidget host;
    QLabel* payload = nullptr;
    PaneAutoHide* pane = nullptr;
    qint64 now = 5000;
    QPoint cursor{-100, -100};
};

bool StoredDocked()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("FilterDialog"));
    return settings.value(QStringLiteral("PaneAutoHide-leftPane"), true).toBool();
}

} // namespace

TEST(PaneAutoHide, DockedWithoutSettings)
{
    windowtest::ClearSettings();
    PaneRig rig;
    EXPECT_TRUE(rig.pane->IsDocked());
    EXPECT_TRUE(rig.payload->isVisible());
    EXPECT_EQ(rig.payload->parentWidget(), rig.pane);
    EXPECT_EQ(_UIUsageStates.value(QStringLiteral("leftPane")), "Docked");
    EXPECT_TRUE(rig.pane->ToggleButton()->toolTip().contains("un-dock"));
}

TEST(PaneAutoHide, UndockHoverShowAndTimedHide)
{
    windowtest::ClearSettings();
    _UIUsage.clear();
    PaneRig rig;
    QToolButton* button = rig.pane->ToggleButton();

    // A press undocks; the payload goes to the host, hidden, and the choice is stored.
    rig.cursor = button->mapToGlobal(QPoint(5, 5));
    button->pressed();
    EXPECT_FALSE(rig.pane->IsDocked());
    EXPECT_FALSE(rig.payload->isVisible());
    EXPECT_EQ(rig.payload->parentWidget(), &rig.host);
    EXPECT_FALSE(StoredDocked());
    EXPECT_EQ(_UIUsage.value(QStringLiteral("leftPane Toggled")), 1);
    EXPECT_TRUE(button->toolTip().contains("Click to dock"));

    // The pointer still rests on the button: no show.
    rig.MoveOnButton();
    EXPECT_FALSE(rig.payload->isVisible());

    // Leaving the strip and coming back onto the button shows the payload beside it.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(rig.pane, &leave);
    rig.MoveOnButton();
    EXPECT_TRUE(rig.payload->isVisible());
    EXPECT_EQ(_UIUsage.value(QStringLiteral("leftPane Shown")), 1);
    EXPECT_EQ(rig.payload->x(), rig.host.mapFromGlobal(button->mapToGlobal(QPoint(0, 0))).x() + button->width() + 1);

    // Over the payload the clock restarts; 1000 ms later it still shows, after that it hides.
    rig.cursor = rig.payload->mapToGlobal(QPoint(10, 10));
    rig.now += 900;
    rig.pane->onTimeOut();
    EXPECT_TRUE(rig.payload->isVisible());
    rig.cursor = QPoint(-100, -100);
    rig.now += 1000;
    rig.pane->onTimeOut();
    EXPECT_TRUE(rig.payload->isVisible());
    rig.now += 1;
    rig.pane->onTimeOut();
    EXPECT_FALSE(rig.payload->isVisible());
    EXPECT_FALSE(rig.pane->HoverTimer().isActive());

    // A second press docks at once and is remembered.
    button->pressed();
    EXPECT_TRUE(rig.pane->IsDocked());
    EXPECT_TRUE(rig.payload->isVisible());
    EXPECT_TRUE(StoredDocked());
    EXPECT_EQ(_UIUsage.value(QStringLiteral("leftPane Toggled")), 2);
}

TEST(PaneAutoHide, StoredFloatingStartsUndocked)
{
    windowtest::ClearSettings();
    {
        QSettings settings;
        settings.setValue(QStringLiteral("FilterDialog/PaneAutoHide-leftPane"), false);
    }
    PaneRig rig;
    EXPECT_FALSE(rig.pane->IsDocked());
    EXPECT_FALSE(rig.payload->isVisible());
    EXPECT_EQ(_UIUsageStates.value(QStringLiteral("leftPane")), "Floating");
}

TEST(PaneAutoHide, WindowPanesRememberTheirState)
{
    windowtest::ClearSettings();
    {
        windowtest::WindowRig rig(1);
        auto* right = rig.window->findChild<PaneAutoHide*>(QStringLiteral("rightPane"));
        EXPECT_TRUE(right->IsDocked());
        right->ToggleButton()->pressed();
    }
    windowtest::WindowRig again(1);
    EXPECT_FALSE(again.window->findChild<PaneAutoHide*>(QStringLiteral("rightPane"))->IsDocked());
    EXPECT_TRUE(again.window->findChild<PaneAutoHide*>(QStringLiteral("leftPane"))->IsDocked());
}
