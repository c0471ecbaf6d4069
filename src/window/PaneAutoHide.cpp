/*
 * Keeps a pane either docked or floating. Docked, the pane sits in this strip's layout beside a
 * thin toggle button. Floating, it is reparented to the host, hidden, and shown next to the button
 * while the pointer hovers over it. A press on the button goes through toggleDock: dock and unDock
 * move the payload, swap the arrow icon and tooltip, and store the state under the key the
 * constructor reads back. While floating, a 100 ms timer hides the payload once the pointer has
 * been off both the button and the payload for over a second.
 */
#include "window/PaneAutoHide.h"

#include "filter/presets/SettingsManager.h"
#include "filter/UIUsage.h"

#include <QBoxLayout>
#include <QCursor>
#include <QElapsedTimer>
#include <QEvent>
#include <QSettings>
#include <QToolButton>

namespace {

// The function-local timer starts on the first call, so the default clock counts monotonic
// milliseconds from first use.
qint64 SteadyMilliseconds()
{
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer.elapsed();
}

// The Active image is the one an auto-raised button shows while the pointer is over it.
QIcon ArrowIcon(const char* passive, const char* hover)
{
    QIcon icon;
    icon.addFile(QString::fromLatin1(passive), QSize(), QIcon::Normal, QIcon::Off); // with its @2x form
    icon.addFile(QString::fromLatin1(hover), QSize(), QIcon::Active, QIcon::Off);
    return icon;
}

} // namespace

// A null clock or cursor function falls back to the real timer and QCursor::pos, so tests can
// inject both.
PaneAutoHide::PaneAutoHide(QWidget* host, POSITION position, QWidget* payload, const QString& name, bool fade,
                           Clock clock, CursorPosition cursor)
    : QWidget(host), m_position(position), m_clock(clock ? std::move(clock) : Clock(&SteadyMilliseconds)),
      m_cursor(cursor ? std::move(cursor) : CursorPosition([] { return QCursor::pos(); }))
{
    (void)fade; // the window never asks for a fade: the payload shows and hides at once
    setObjectName(name);

    if (position == BOTTOM)
        m_layout = new QVBoxLayout;
    else
        m_layout = new QHBoxLayout;
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    setLayout(m_layout);

    m_toggleButton = new QToolButton(this);
    // The filter lets hovering the button open a floating pane; mouse tracking makes moves arrive
    // without a button held.
    m_toggleButton->installEventFilter(this);
    m_toggleButton->setMouseTracking(true);
    QPalette strip = palette();
    strip.setColor(QPalette::Window, Qt::black);
    setPalette(strip);
    setAutoFillBackground(true);
    QPalette button = strip;
    button.setColor(QPalette::Window, Qt::blue);
    m_toggleButton->setPalette(button);
    m_toggleButton->setStyleSheet(QStringLiteral("QToolButton{background-color:rgba(0, 0, 0, 255)}"));
    m_toggleButton->setAutoRaise(true);
    m_toggleButton->setFocusPolicy(Qt::NoFocus);
    if (position == BOTTOM) {
        m_toggleButton->setFixedHeight(20);
        m_layout->addWidget(m_toggleButton);
        m_toggleButton->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    } else {
        m_toggleButton->setFixedWidth(20);
        m_toggleButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::MinimumExpanding);
        m_layout->addWidget(m_toggleButton);
    }

    m_host = host;
    m_payload = payload;
    m_payload->installEventFilter(this);
    m_payload->hide();
    // Starting undocked lets the dock() call below do its full work.
    m_docked = false;

    m_hoverTimer.setInterval(100);
    connect(&m_hoverTimer, &QTimer::timeout, this, &PaneAutoHide::onTimeOut);
    connect(m_toggleButton, &QToolButton::pressed, this, &PaneAutoHide::toggleDock);

    QSettings settings;
    settings.beginGroup(QStringLiteral("FilterDialog"));
    // With no stored value the pane starts docked.
    const bool docked = settings.value(SettingsKey(name), true).toBool();
    settings.endGroup();
    if (docked) {
        m_payload->show();
        dock();
        _UIUsageStates[name] = QStringLiteral("Docked");
    } else {
        m_payload->hide();
        // Marks the pane as docked so that unDock's guard passes and it runs fully: hiding, arming
        // the timer and storing the state.
        m_docked = true;
        unDock();
        _UIUsageStates[name] = QStringLiteral("Floating");
    }
    // Clears the suppression unDock just set, so at start-up the first hover over the button
    // already opens a floating pane.
    m_showSuppressed = false;
}

PaneAutoHide::~PaneAutoHide()
{
    // A floating payload belongs to the host; it must not call back into this strip.
    if (m_payload)
        m_payload->removeEventFilter(this);
}

void PaneAutoHide::SetIcon(bool docked)
{
    // Docked, a left pane shows L arrows and floating R; a right pane is mirrored; a bottom pane
    // shows D when docked and U when floating.
    const bool left = m_position == LEFT, right = m_position == RIGHT;
    if (left)
        m_toggleButton->setIcon(docked ? ArrowIcon(":/icons/L-Arrow-Side-Passive", ":/icons/L-Arrow-Side-Hover")
                                       : ArrowIcon(":/icons/R-Arrow-Side-Passive", ":/icons/R-Arrow-Side-Hover"));
    else if (right)
        m_toggleButton->setIcon(docked ? ArrowIcon(":/icons/R-Arrow-Side-Passive", ":/icons/R-Arrow-Side-Hover")
                                       : ArrowIcon(":/icons/L-Arrow-Side-Passive", ":/icons/L-Arrow-Side-Hover"));
    else
        m_toggleButton->setIcon(docked ? ArrowIcon(":/icons/D-Arrow-Side-Passive", ":/icons/D-Arrow-Side-Hover")
                                       : ArrowIcon(":/icons/U-Arrow-Side-Passive", ":/icons/U-Arrow-Side-Hover"));
}

void PaneAutoHide::WriteDocked(bool docked)
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("FilterDialog"));
    settings.setValue(SettingsKey(objectName()), docked);
    settings.endGroup();
}

void PaneAutoHide::dock()
{
    if (!m_docked) {
        SetIcon(true);
        m_payload->setParent(this);
        // A left pane goes after the button (index 1); right and bottom panes go before it, to the
        // button's left or above it.
        if (m_position == LEFT)
            m_layout->insertWidget(1, m_payload);
        else
            m_layout->insertWidget(0, m_payload);
        m_docked = true;
        // A docked pane never auto-hides, so the hover timer has nothing to watch.
        m_hoverTimer.stop();
        m_payload->show();
        WriteDocked(true);
    }
    m_toggleButton->setToolTip(SettingsManager::WrapDescription(
        tr("Click to un-dock the pane. This will make the central preview bigger. You can bring back the pane by "
           "hovering the mouse pointer over this area.")));
}

void PaneAutoHide::unDock()
{
    if (m_docked) {
        SetIcon(false);
        m_layout->removeWidget(m_payload);
        m_toggleButton->show();
        m_payload->setParent(m_host);
        m_payload->hide();
        // The pointer is still on the button after the click; without this flag the hover filter
        // would reopen the pane at once.
        m_showSuppressed = true;
        updateGeometry();
        // This is cleared before autoResizePayload, whose bottom case only places the payload when
        // it is not docked.
        m_docked = false;
        autoResizePayload();
        m_hoverTimer.start();
        // The one-second hide window counts from the moment of undocking.
        RestartLastSeen();
        WriteDocked(false);
    }
    m_toggleButton->setToolTip(
        SettingsManager::WrapDescription(tr("Click to dock the pane. This will make the controls visible all the time.")));
}

void PaneAutoHide::autoResizePayload()
{
    if (!m_host || !m_payload)
        return;
    // Takes the button's top-left corner in host coordinates. For a left strip with the button at
    // (10,50), 20 x 300, and a hint 200 wide, the payload goes to (31,50), 200 x 300. A bottom
    // button at (0,580), 800 x 20, with a hint 150 high, puts it at (0,430), 800 x 150.
    const QPoint topLeft = m_host->mapFromGlobal(m_toggleButton->mapToGlobal(QPoint(0, 0)));
    const QSize button = m_toggleButton->size();
    const QSize hint = m_payload->sizeHint();
    switch (m_position) {
    case LEFT:
        m_payload->setGeometry(topLeft.x() + button.width() + 1, topLeft.y(), hint.width(), button.height());
        break;
    case RIGHT:
        m_payload->setGeometry(topLeft.x() - hint.width(), topLeft.y(), hint.width(), button.height());
        break;
    case BOTTOM:
        if (!m_docked)
            m_payload->setGeometry(topLeft.x(), topLeft.y() - hint.height(), button.width(), hint.height());
        break;
    }
}

void PaneAutoHide::showPane()
{
    if (!m_docked) {
        // Raised so that it is drawn above the host's other children.
        m_payload->raise();
        m_payload->show();
        m_hoverTimer.start();
        RestartLastSeen();
    }
    m_showSuppressed = false;
}

void PaneAutoHide::hidePane()
{
    if (!m_docked) {
        m_payload->hide();
        m_hoverTimer.stop();
    }
}

void PaneAutoHide::onTimeOut()
{
    const QPoint cursor = m_cursor();
    const QRect buttonRect(m_toggleButton->mapToGlobal(QPoint(0, 0)), m_toggleButton->size());
    const QRect payloadRect(m_payload->mapToGlobal(QPoint(0, 0)), m_payload->size());
    // Edges included: QRect::contains is inclusive of right() and bottom().
    if (buttonRect.contains(cursor) || (m_payload->isVisible() && payloadRect.contains(cursor)))
        RestartLastSeen();
    // Hidden only after more than 1000 ms: last seen at 2000 and checked at 3000 keeps the pane,
    // while a check at 3050 hides it. A negative m_lastSeen also hides it.
    if (m_lastSeen < 0 || m_clock() - m_lastSeen > 1000) {
        m_hoverTimer.stop();
        hidePane();
    }
}

void PaneAutoHide::toggleDock()
{
    // Counts the presses per pane name in the usage statistics.
    ++_UIUsage[QStringLiteral("%1 Toggled").arg(objectName())];
    if (m_docked) {
        unDock();
    } else {
        m_showSuppressed = false;
        dock();
    }
}

bool PaneAutoHide::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    const bool mouse = type == QEvent::MouseMove || type == QEvent::MouseButtonPress
                       || type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick
                       || type == QEvent::HoverMove || type == QEvent::HoverEnter || type == QEvent::Enter;
    if (watched == m_toggleButton) {
        // Any pointer or hover event on the button opens a hidden, unsuppressed pane.
        if (mouse && !m_payload->isVisible() && !m_showSuppressed) {
            ++_UIUsage[QStringLiteral("%1 Shown").arg(objectName())];
            showPane();
        }
    } else if (watched == m_payload) {
        if (type == QEvent::Resize) {
            // A docked payload that changes size makes the parent's layout recompute.
            if (parentWidget() && parentWidget()->layout())
                parentWidget()->layout()->update();
        } else if (mouse && !m_docked) {
            // Pointer activity over a floating payload keeps the pane alive between timer ticks.
            RestartLastSeen();
        }
    }
    // Returning false lets every event reach its target as usual.
    return false;
}

void PaneAutoHide::resizeEvent(QResizeEvent* event)
{
    // Keeps a floating payload next to the button while the strip changes size.
    if (!m_docked)
        autoResizePayload();
    QWidget::resizeEvent(event);
}

void PaneAutoHide::moveEvent(QMoveEvent* event)
{
    if (!m_docked)
        autoResizePayload();
    QWidget::moveEvent(event);
}

void PaneAutoHide::enterEvent(QEnterEvent*)
{
    // Entering or leaving the strip lifts the suppression unDock set, so the next hover over the
    // button opens the pane.
    m_showSuppressed = false;
}

void PaneAutoHide::leaveEvent(QEvent*)
{
    m_showSuppressed = false;
}
