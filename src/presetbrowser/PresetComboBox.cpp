/*
 * Replaces the combo box's list popup with the box's preset menu. showPopup opens the menu, or
 * reports a collapse while the menu is open or within the reopen delay. The event filter,
 * installed on the menu and each sub-menu, records every hide, starts the 50 ms delay and shows
 * entry tool tips. keyPressEvent steps through the flattened menu, starting from the current
 * action.
 */
#include "presetbrowser/PresetComboBox.h"

#include <QAction>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QToolTip>

PresetComboBox::PresetComboBox(QWidget* parent) : QComboBox(parent) {}

void PresetComboBox::setMenu(QMenu* menu)
{
    m_menu = menu;
    if (menu)
        Watch(menu);
}

void PresetComboBox::Watch(QMenu* menu)
{
    menu->removeEventFilter(this);  // installing twice would filter twice
    menu->installEventFilter(this);
    for (QAction* action : menu->actions())
        if (action->menu())
            Watch(action->menu());
}

void PresetComboBox::showPopup()
{
    // A press within 50 ms of a hide lands in the else branch: m_menuOpen is already false, and
    // menuCollapsed is emitted a second time.
    if (m_menu && !m_menuOpen && m_reopenAfter.hasExpired()) {
        // Open below the combo box, without blocking.
        m_menu->popup(mapToGlobal(QPoint(0, height())));
        m_menuOpen = true;
        emit menuExpanded();
    } else {
        m_menuOpen = false;
        emit menuCollapsed();
    }
}

bool PresetComboBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_menu && event->type() == QEvent::Hide) {
        m_reopenAfter = QDeadlineTimer(50);
        m_menuOpen = false;
        emit menuCollapsed();
        return QComboBox::eventFilter(watched, event);
    }
    // Sub-menus are watched too, so this branch serves any of them. Returning true ends the event
    // there; events not over an entry fall through to the base filter.
    if (event->type() == QEvent::ToolTip) {
        if (auto* menu = qobject_cast<QMenu*>(watched)) {
            auto* help = static_cast<QHelpEvent*>(event);
            if (QAction* action = menu->actionAt(help->pos())) {
                QToolTip::showText(help->globalPos(), action->toolTip(), menu);
                return true;
            }
        }
    }
    return QComboBox::eventFilter(watched, event);
}

QList<QAction*> PresetComboBox::FlattenedEntries(const QMenu* menu)
{
    QList<QAction*> entries;
    if (!menu)
        return entries;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        if (action->menu())
            entries += FlattenedEntries(action->menu());
        else
            entries.append(action);
    }
    return entries;
}

void PresetComboBox::keyPressEvent(QKeyEvent* event)
{
    // The standard combo box keys stay off: the single item is no list to step through. Other
    // keys go on to the window (its shortcuts, the before view).
    if (event->key() != Qt::Key_Up && event->key() != Qt::Key_Down) {
        event->ignore();
        return;
    }
    event->accept();
    if (!m_currentAction)
        return;
    const QList<QAction*> entries = FlattenedEntries(m_menu);
    // An action that is no longer in the menu gives -1, and the key then does nothing.
    const qsizetype at = entries.indexOf(m_currentAction);
    if (at < 0)
        return;
    if (event->key() == Qt::Key_Down && at + 1 < entries.size())
        emit movetoItem(entries[at + 1]);
    else if (event->key() == Qt::Key_Up && at > 0)
        emit movetoItem(entries[at - 1]);
}

void PresetComboBox::paintEvent(QPaintEvent* event)
{
    QComboBox::paintEvent(event);
}
