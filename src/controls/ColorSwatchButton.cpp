/*
 * Paints a colour swatch and turns a left click or a Space, Return or Enter key press into a call
 * to the subclass's Activate(). SwatchColor() supplies the fill colour. The pressed flag links a
 * release to a left press that this widget received.
 */
#include "controls/ColorSwatchButton.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

ColorSwatchButton::ColorSwatchButton(const QColor& disabledFrame, QWidget* parent)
    : QWidget(parent), disabledFrame(disabledFrame)
{
    setFixedSize(32, 24);
    setFocusPolicy(Qt::StrongFocus);
}

void ColorSwatchButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        pressed = true;
}

void ColorSwatchButton::mouseReleaseEvent(QMouseEvent* event)
{
    // A release activates only after a left press has set the flag. The flag is cleared before
    // Activate() runs, so each activation needs a new press.
    const bool activate = pressed && event->button() == Qt::LeftButton;
    pressed = false;
    if (activate)
        Activate();
}

void ColorSwatchButton::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (!event->isAutoRepeat() && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        event->accept();
        Activate();  // as a click does
        return;
    }
    QWidget::keyPressEvent(event);
}

void ColorSwatchButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int w = width(), h = height();
    // At the fixed 32 x 24 size the frame runs from (0,0) to (30,22). The fill runs from (2,2) to
    // (29,21), which leaves room just inside the frame for the dotted focus ring.
    const QRect frame(QPoint(0, 0), QPoint(w - 2, h - 2));
    // When disabled, only the frame is drawn, with no fill and no focus ring.
    if (!isEnabled()) {
        painter.setPen(disabledFrame);
        painter.drawRect(frame);
        return;
    }
    painter.setPen(Qt::black);
    painter.drawRect(frame);
    painter.fillRect(QRect(QPoint(2, 2), QPoint(w - 3, h - 3)), SwatchColor());
    if (hasFocus()) {
        // A keyboard user needs to see where the focus is.
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        painter.drawRect(frame.adjusted(1, 1, -1, -1));
    }
}
