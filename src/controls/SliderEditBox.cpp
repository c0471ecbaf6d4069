#include "controls/SliderEditBox.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLocale>

#include <algorithm>
#include <cmath>

DoubleMaxValidator::DoubleMaxValidator(double bottom, double top, int decimals, QObject* parent)
    : QDoubleValidator(bottom, top, decimals, parent)
{
    setNotation(QDoubleValidator::StandardNotation);
    setLocale(QLocale::c());
}

QValidator::State DoubleMaxValidator::validate(QString& text, int& pos) const
{
    if (text.toDouble() > top())
        return Invalid;
    return QDoubleValidator::validate(text, pos);
}

namespace {
const char* const kEditStyle = "QLineEdit:!focus:!hover { border: none ; background-color: transparent; }";
}

int SliderEditBox::TextWidthAt12pt(const QString& text)
{
    QFont font = QApplication::font();
    font.setPointSize(12);
    return QFontMetrics(font).size(Qt::TextSingleLine, text).width();
}

SliderEditBox::SliderEditBox(QWidget* parent) : QLineEdit(parent)
{
    setStyleSheet(QString::fromLatin1(kEditStyle));
    setAlignment(Qt::AlignRight);
    setMaximumWidth(TextWidthAt12pt(QStringLiteral(" 999.99")));
    setFocusPolicy(Qt::StrongFocus);
}

void SliderEditBox::setMinimumWidthForMaximum(double maximum)
{
    const float tenfold = static_cast<float>(maximum * 10);
    setMinimumWidth(TextWidthAt12pt(QStringLiteral("%1").arg(tenfold, 0, 'f', 3, QLatin1Char('0'))));
}

void SliderEditBox::setRange(int minimum, int maximum)
{
    isInteger = true;
    auto* validator = new QIntValidator(minimum, maximum, this);
    validator->setLocale(QLocale::c());
    setValidator(validator);
    setMinimumWidthForMaximum(maximum);
}

void SliderEditBox::setRange(double minimum, double maximum)
{
    isInteger = false;
    setValidator(new DoubleMaxValidator(minimum, maximum, 2, this));
    setMinimumWidthForMaximum(maximum);
}

void SliderEditBox::setValue(int value)
{
    intValue = value;
    setText(QStringLiteral("%1").arg(value, 0, 10));
}

void SliderEditBox::setValue(double value)
{
    doubleValue = value;
    setText(QStringLiteral("%1").arg(value, 0, 'f', 2));
}

void SliderEditBox::setIncrement(int increment)
{
    isInteger = true;
    intIncrement = increment;
}

void SliderEditBox::setIncrement(double increment)
{
    isInteger = false;
    doubleIncrement = increment;
}

void SliderEditBox::stepBy(int step)
{
    const auto* v = qobject_cast<const QIntValidator*>(validator());
    if (!v)
        return;
    int n = text().toInt(nullptr, 10) + step;
    n = n < v->bottom() ? v->bottom() : std::min(n, v->top());
    QString shown = QStringLiteral("%1").arg(n, 0, 10);
    int pos = 0;
    if (v->validate(shown, pos) != QValidator::Acceptable)
        return;
    setText(shown);
    emit valueChanged(n);
}

void SliderEditBox::stepBy(double step)
{
    const auto* v = qobject_cast<const QDoubleValidator*>(validator());
    if (!v)
        return;
    double n = text().toDouble() + step;
    n = v->bottom() > n ? v->bottom() : std::min(v->top(), n);
    QString shown = QStringLiteral("%1").arg(n, 0, 'f', 2);
    int pos = 0;
    if (v->validate(shown, pos) != QValidator::Acceptable)
        return;
    setText(shown);
    emit valueChanged(n);
}

void SliderEditBox::sendOn(const QKeyEvent* event)
{
    QWidget* holder = parentWidget();
    if (holder && holder->parentWidget())
        holder = holder->parentWidget();
    if (!holder)
        return;
    SentOnKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
                        event->count());
    QApplication::sendEvent(holder, &copy);
}

bool SliderEditBox::forwardWindowKey(QKeyEvent* event)
{
    const int key = event->key();
    const bool press = event->type() == QEvent::KeyPress;
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    // Space and backslash go with their auto-repeats (the window swallows them) and their
    // releases (where the before view ends): none of them ever lands in the text.
    const bool held = key == Qt::Key_Space || key == Qt::Key_Backslash;
    // Period and comma step the presets while the box shows a value; once the user has typed
    // into it they belong to the number being typed.
    const bool presetStep = press && (key == Qt::Key_Period || key == Qt::Key_Comma) && !isModified() && plain;
    const bool once = press && !event->isAutoRepeat()
                      && (key == Qt::Key_Z || (key == Qt::Key_H && plain)
                          || (key == Qt::Key_Y && (event->modifiers() & Qt::ControlModifier)));
    if (!held && !presetStep && !once)
        return false;
    sendOn(event);
    event->accept();
    return true;
}

bool SliderEditBox::event(QEvent* event)
{
    // Escape reaches the box only while a number is being typed: the box takes it back first.
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape
        && isModified()) {
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void SliderEditBox::keyPressEvent(QKeyEvent* event)
{
    if (forwardWindowKey(event))
        return;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const int factor = shift ? 10 : 1;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        int sign = (event->key() == Qt::Key_Up || event->key() == Qt::Key_PageUp) ? 1 : -1;
        int times = (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) ? 10 : factor;
        if (isInteger)
            stepBy(sign * times * intIncrement);
        else
            stepBy(sign * times * doubleIncrement);
        event->accept();
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // Enter commits the typed value, as leaving the box does. After typing, the line edit
        // then handles the key as usual (it lets it travel on, so a dialog's default button
        // still answers, while the editor window leaves it to the field). Over a value the user
        // has not typed into (after a drag, a step or a commit) nothing is being edited: the key
        // goes on as the window's Enter.
        const bool typed = isModified();
        commitText();
        selectAll();
        if (typed) {
            QLineEdit::keyPressEvent(event);
            return;
        }
        if (!event->isAutoRepeat() && !(event->modifiers() & ~Qt::KeypadModifier))
            sendOn(event);
        event->accept();
        return;
    }
    case Qt::Key_Escape:
        // Escape abandons a number being typed: the box shows its last committed value again
        // (leaving the box would otherwise commit the typing), and that is all it does. A second
        // Escape, over the value no longer typed into, is the window's.
        if (isModified()) {
            restoreValue();
            selectAll();
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}

void SliderEditBox::keyReleaseEvent(QKeyEvent* event)
{
    if (forwardWindowKey(event))
        return;
    QLineEdit::keyReleaseEvent(event);
    const int key = event->key();
    if (!event->isAutoRepeat()
        && (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown))
        emit editingFinished();
}

void SliderEditBox::focusInEvent(QFocusEvent* event)
{
    selectAll();
    update();
    QLineEdit::focusInEvent(event);
}

void SliderEditBox::focusOutEvent(QFocusEvent* event)
{
    commitText();
    deselect();
    QLineEdit::focusOutEvent(event);
}

void SliderEditBox::restoreValue()
{
    if (isInteger)
        setText(QStringLiteral("%1").arg(intValue, 0, 10));
    else
        setText(QStringLiteral("%1").arg(doubleValue, 0, 'f', 2));
}

void SliderEditBox::commitText()
{
    QString current = text();
    int pos = 0;
    const QValidator::State state = validator() ? validator()->validate(current, pos) : QValidator::Acceptable;
    if (isInteger) {
        bool ok = false;
        const int v = text().toInt(&ok, 10);
        const auto* iv = qobject_cast<const QIntValidator*>(validator());
        const int lo = iv ? iv->bottom() : v;
        const int hi = iv ? iv->top() : v;
        const int c = v < lo ? lo : std::min(v, hi);
        if (text().isEmpty() || !ok || state == QValidator::Invalid) {
            restoreValue();
            emit valueChanged(intValue);
        } else {
            if (c != intValue)
                emit valueChanged(c);
            setValue(c);
        }
    } else {
        bool ok = false;
        const double v = text().toDouble(&ok);
        const auto* dv = qobject_cast<const QDoubleValidator*>(validator());
        const double lo = dv ? dv->bottom() : v;
        const double hi = dv ? dv->top() : v;
        const double c = lo > v ? lo : std::min(hi, v);
        if (text().isEmpty() || !ok || state == QValidator::Invalid) {
            restoreValue();
            emit valueChanged(doubleValue);
        } else {
            if (std::abs(doubleValue - c) >= 0.01)
                emit valueChanged(c);
            setValue(c);
        }
    }
}
