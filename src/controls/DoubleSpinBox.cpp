#include "controls/DoubleSpinBox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

void DoubleLineEdit::keyPressEvent(QKeyEvent* event)
{
    const bool undoRedo = (event->key() == Qt::Key_Y || event->key() == Qt::Key_Z)
                          && (event->modifiers() & Qt::ControlModifier) && !event->isAutoRepeat();
    if (undoRedo) {
        QWidget* holder = parentWidget() ? parentWidget()->parentWidget() : nullptr;
        if (holder) {
            QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text());
            QApplication::sendEvent(holder, &copy);
        }
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

DoubleSpinBox::DoubleSpinBox(QWidget* parent) : QDoubleSpinBox(parent)
{
    setLineEdit(new DoubleLineEdit(this));
    setFocusPolicy(Qt::StrongFocus);
}

void DoubleSpinBox::stepBy(int steps)
{
    if ((steps == 1 || steps == -1) && (QApplication::keyboardModifiers() & Qt::ShiftModifier))
        steps *= 10;
    QDoubleSpinBox::stepBy(steps);
}

void DoubleSpinBox::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() & Qt::ShiftModifier) {
        if (event->key() == Qt::Key_Up) {
            stepBy(10);
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Down) {
            stepBy(-10);
            event->accept();
            return;
        }
    }
    // Undo and redo go to the line edit, which hands them to the holder.
    if ((event->key() == Qt::Key_Y || event->key() == Qt::Key_Z) && (event->modifiers() & Qt::ControlModifier)) {
        QApplication::sendEvent(lineEdit(), event);
        return;
    }
    QDoubleSpinBox::keyPressEvent(event);
}

void DoubleSpinBox::keyReleaseEvent(QKeyEvent* event)
{
    QDoubleSpinBox::keyReleaseEvent(event);
    const int key = event->key();
    if (!event->isAutoRepeat()
        && (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown))
        emit editingFinished();
}

void DoubleSpinBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        emit editingFinished();
    QDoubleSpinBox::mouseReleaseEvent(event);
}

void DoubleSpinBox::wheelEvent(QWheelEvent* event)
{
    event->ignore();
}

void DoubleSpinBox::focusOutEvent(QFocusEvent* event)
{
    lineEdit()->deselect();
    QDoubleSpinBox::focusOutEvent(event);
}
