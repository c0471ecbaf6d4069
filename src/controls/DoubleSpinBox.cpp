/*
 * A QDoubleSpinBox with tuned keys, steps, wheel handling and sizing. Ctrl+Z and Ctrl+Y are passed
 * through its DoubleLineEdit to the box's parent widget. Escape abandons typing, Shift turns
 * single steps into steps of ten, and the wheel is left to the parent. editingFinished() is also
 * emitted after stepping-key and mouse releases. Keyboard tracking is off, so a typed number
 * counts only when committed, and the size hints widen to fit the widest text.
 */
#include "controls/DoubleSpinBox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QStyleOptionSpinBox>
#include <QWheelEvent>

#include <algorithm>

void DoubleLineEdit::keyPressEvent(QKeyEvent* event)
{
    const bool undoRedo = (event->key() == Qt::Key_Y || event->key() == Qt::Key_Z)
                          && (event->modifiers() & Qt::ControlModifier) && !event->isAutoRepeat();
    if (undoRedo) {
        // The line edit's parent is the spin box, so holder is the widget holding the box. The key
        // is accepted even without a holder, so QLineEdit's own text undo never runs.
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

// Returns the width the line edit spends on anything but text: frame, text margins and 2 pixels on
// each side. The 200-pixel probe width is arbitrary, since only the difference counts.
int DoubleLineEdit::NonTextWidth() const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    option.state |= QStyle::State_HasFocus;  // a style sheet may draw a wider frame then
    option.rect = QRect(0, 0, 200, std::max(height(), 20));
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    const QMargins text = textMargins();
    constexpr int kLineEditTextMargin = 2;  // QLineEdit keeps 2 pixels left and right of its text
    return option.rect.width() - contents.width() + text.left() + text.right() + 2 * kLineEditTextMargin;
}

DoubleSpinBox::DoubleSpinBox(QWidget* parent) : QDoubleSpinBox(parent)
{
    setLineEdit(new DoubleLineEdit(this));
    setFocusPolicy(Qt::StrongFocus);
    setKeyboardTracking(false);
}

// Typing means the text is modified and differs from what the current value would show. The
// special text is what shows at the minimum.
bool DoubleSpinBox::Typing() const
{
    const QString shown = value() == minimum() && !specialValueText().isEmpty()
                              ? specialValueText()
                              : prefix() + textFromValue(value()) + suffix();
    return lineEdit()->isModified() && lineEdit()->text() != shown;
}

bool DoubleSpinBox::event(QEvent* event)
{
    // Escape reaches the box only while a number is being typed: the box takes it back first.
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape
        && Typing()) {
        event->accept();
        return true;
    }
    return QDoubleSpinBox::event(event);
}

void DoubleSpinBox::stepBy(int steps)
{
    // Only single steps are multiplied. Shift+Up calls stepBy(10) directly, so it moves 10 steps,
    // not 100.
    if ((steps == 1 || steps == -1) && (QApplication::keyboardModifiers() & Qt::ShiftModifier))
        steps *= 10;
    QDoubleSpinBox::stepBy(steps);
}

int DoubleSpinBox::WidthForWidestText() const
{
    ensurePolished();
    const QFontMetrics metrics(lineEdit()->font());
    int text = metrics.horizontalAdvance(specialValueText());
    // Example: for range 0 to 100 with suffix " %", the texts for 0 and 100 are measured, along
    // with any special text.
    for (const double value : {minimum(), maximum()})
        text = std::max(text, metrics.horizontalAdvance(prefix() + textFromValue(value) + suffix()));
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    option.rect = QRect(0, 0, 400, std::max(height(), 20));
    const QRect field = style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField, this);
    const int cursor = 1;
    // Total width is the widest text, a 1-pixel cursor, the line edit's non-text width and the
    // spin box's buttons and frame (full width minus the edit field).
    return text + cursor + static_cast<DoubleLineEdit*>(lineEdit())->NonTextWidth() + option.rect.width()
           - field.width();
}

QSize DoubleSpinBox::sizeHint() const
{
    QSize size = QDoubleSpinBox::sizeHint();
    size.setWidth(std::max(size.width(), WidthForWidestText()));
    return size;
}

QSize DoubleSpinBox::minimumSizeHint() const
{
    QSize size = QDoubleSpinBox::minimumSizeHint();
    size.setWidth(std::max(size.width(), WidthForWidestText()));
    return size;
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
    // Escape abandons a number being typed: the box shows its value again (leaving the box
    // would otherwise take the typing), and that is all it does.
    if (event->key() == Qt::Key_Escape && Typing()) {
        // Rewriting the text from the value and clearing the modified flag makes Typing() false
        // again.
        setValue(value());
        lineEdit()->setModified(false);
        selectAll();
        event->accept();
        return;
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
    // Non-repeated releases only, so holding an arrow key ends with one editingFinished().
    if (!event->isAutoRepeat()
        && (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown))
        emit editingFinished();
}

void DoubleSpinBox::mouseReleaseEvent(QMouseEvent* event)
{
    // Fires on any release once the left button is up, for example after clicking the step arrows.
    if (!(event->buttons() & Qt::LeftButton))
        emit editingFinished();
    QDoubleSpinBox::mouseReleaseEvent(event);
}

void DoubleSpinBox::wheelEvent(QWheelEvent* event)
{
    // Ignoring the event passes the wheel on to the parent, which can scroll the page.
    event->ignore();
}

void DoubleSpinBox::focusOutEvent(QFocusEvent* event)
{
    lineEdit()->deselect();
    QDoubleSpinBox::focusOutEvent(event);
}
