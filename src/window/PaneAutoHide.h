#pragma once
// A thin strip along the left, right or bottom edge of the editor window with a toggle button and
// one pane widget (the payload). Docked, the payload sits in the strip beside the button. Floating,
// the payload leaves the layout (the preview grows), becomes a child of the host widget, is shown
// when the pointer touches the button and hidden again once the pointer has been away from both
// button and payload for more than 1000 ms (checked every 100 ms).
//
// State: "FilterDialog" / "PaneAutoHide-<object name>" (bool, default true = docked), read once at
// construction and written at every dock and undock. Usage: the state "Docked"/"Floating" under
// the object name, counters "<name> Shown" and "<name> Toggled".
//
// Seams for tests: the monotonic clock (milliseconds) and the pointer position (global).
// GUI thread only.

#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class QBoxLayout;
class QToolButton;

class PaneAutoHide : public QWidget
{
    Q_OBJECT
public:
    enum POSITION { LEFT = 1, RIGHT = 2, BOTTOM = 3 };

    using Clock = std::function<qint64()>;
    using CursorPosition = std::function<QPoint()>;

    PaneAutoHide(QWidget* host, POSITION position, QWidget* payload, const QString& name, bool fade,
                 Clock clock = Clock(), CursorPosition cursor = CursorPosition());
    ~PaneAutoHide() override;

    bool IsDocked() const { return m_docked; }
    bool ShowSuppressed() const { return m_showSuppressed; }
    QToolButton* ToggleButton() const { return m_toggleButton; }
    QWidget* Payload() const { return m_payload; }
    QTimer& HoverTimer() { return m_hoverTimer; }
    static QString SettingsKey(const QString& name) { return QStringLiteral("PaneAutoHide-%1").arg(name); }

public slots:
    void dock();
    void unDock();
    void autoResizePayload();
    void showPane();
    void hidePane();
    void onTimeOut();
    void toggleDock();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void SetIcon(bool docked);
    void WriteDocked(bool docked);
    void RestartLastSeen() { m_lastSeen = m_clock(); }

    QBoxLayout* m_layout = nullptr;
    QToolButton* m_toggleButton = nullptr;
    QPointer<QWidget> m_payload; // a floating payload may go with the host first
    bool m_docked = false;
    QWidget* m_host = nullptr;
    QTimer m_hoverTimer;
    qint64 m_lastSeen = -1; // never
    POSITION m_position;
    bool m_showSuppressed = false;
    Clock m_clock;
    CursorPosition m_cursor;
};
