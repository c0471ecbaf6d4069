#pragma once
// The combo box of a group preset box. It always holds one item, the current preset's name, and
// opens the box's preset menu (with its category sub-menus) below itself instead of a list.
//
// - menuExpanded() when the menu opens, menuCollapsed() when it hides (the box snapshots and
//   restores its values there). For 50 ms after the menu hid it does not open again, so the
//   press on the combo box that closed the open menu does not reopen it (it reports
//   menuCollapsed() once more). The delay is measured on the monotonic clock.
// - Up and Down step to the neighbouring preset entry of the flattened menu (separators skipped,
//   sub-menus replaced by their entries) by emitting movetoItem; only while an entry is current,
//   never past either end. Other keys do nothing here and go on to the parent.
// - A tool-tip event over a menu entry shows the entry's tool tip (the preset's description).
//
// Thread rule: GUI thread only.

#include <QComboBox>
#include <QDeadlineTimer>
#include <QList>

class QAction;
class QMenu;

class PresetComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit PresetComboBox(QWidget* parent = nullptr);

    // Remembers the menu and watches it and every sub-menu below it.
    void setMenu(QMenu* menu);
    QMenu* menu() const { return m_menu; }
    void SetCurrentAction(QAction* action) { m_currentAction = action; }
    QAction* CurrentAction() const { return m_currentAction; }
    bool IsMenuOpen() const { return m_menuOpen; }

    void showPopup() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The menu's entries in order, separators skipped, sub-menus replaced by their entries.
    static QList<QAction*> FlattenedEntries(const QMenu* menu);

signals:
    void menuExpanded();
    void menuCollapsed();
    void movetoItem(QAction* action);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Watch(QMenu* menu);

    QMenu* m_menu = nullptr;
    QAction* m_currentAction = nullptr;
    bool m_menuOpen = false;
    QDeadlineTimer m_reopenAfter{0};  // expired at the start
};
