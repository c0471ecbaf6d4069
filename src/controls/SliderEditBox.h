#pragma once
// The numeric field beside every slider: a line edit holding an integer or a real value in a
// range. Arrow keys step by the increment (Shift: tenfold), Page Up/Down by ten increments; a
// typed text is checked and committed when the box loses focus or with Enter. Committed values leave through
// valueChanged(int) or valueChanged(double), following the mode; the end of a key step also
// emits editingFinished().
//
// Texts are written and read with "." as the decimal point whatever the user's locale, and the
// validators use the C locale too: a validator of the user's locale (a decimal comma) would
// reject the box's own texts, and stepping and committing would stop.
//
// Keys the editor window handles itself (Space and backslash for the original, Z, H, and Ctrl+Y
// for undo and redo; period and comma, which step the presets, while the box shows a value the
// user has not typed over) are not taken by the box: they are sent to the widget two levels up
// (the one holding the slider control; the parent where there is none) and travel on to the
// window from there. Space and backslash go with their releases and auto-repeats.
//
// Return and Enter: over a typed text they commit it and stop there (the key travels on as a line
// edit's does, which a dialog's default button answers); over a value the user has not typed into
// they commit and are sent on like the keys above, as the window's Enter. Escape over a typed
// text shows the last committed value again, so that nothing of the typing is committed, and
// ends there; over a value not typed into it is the window's Escape.
//
// The range lives only in the validator. GUI thread only.

#include <QDoubleValidator>
#include <QKeyEvent>
#include <QLineEdit>

// A real validator whose top is a hard limit: a text above it is Invalid (cannot be typed),
// while one below the bottom may still be Intermediate during typing. C locale.
class DoubleMaxValidator : public QDoubleValidator
{
    Q_OBJECT
public:
    DoubleMaxValidator(double bottom, double top, int decimals, QObject* parent);
    State validate(QString& text, int& pos) const override;
};

// The copy of a key that a value box sends on (see above). The window acts on Return, Enter and
// Escape only as such copies, which it tells from the platform's key events (a line edit lets a
// typed Return travel on to its parents too) by their type.
class SentOnKeyEvent : public QKeyEvent
{
public:
    using QKeyEvent::QKeyEvent;
};

class SliderEditBox : public QLineEdit
{
    Q_OBJECT
public:
    explicit SliderEditBox(QWidget* parent = nullptr);

    // Integer mode with a QIntValidator over the range; real mode with a DoubleMaxValidator
    // (2 decimals). Both set the minimum width to that of the text of maximum x 10 with three
    // decimals (100 gives "1000.000").
    void setRange(int minimum, int maximum);
    void setRange(double minimum, double maximum);

    // Store and show a value ("%1" in integer mode, two decimals in real mode). The box's own
    // text signals are not blocked: callers that must not see them block them.
    void setValue(int value);
    void setValue(double value);

    void setIncrement(int increment);     // integer mode with this arrow step
    void setIncrement(double increment);  // real mode with this arrow step

    // Step the shown value, clamped into the range; the text is shown and reported only when
    // the validator accepts it. The stored value is left alone.
    void stepBy(int step);
    void stepBy(double step);

    bool isIntegerMode() const { return isInteger; }
    int storedIntValue() const { return intValue; }
    double storedDoubleValue() const { return doubleValue; }

    // Width of a text in the application's default font at 12 points, single line.
    static int TextWidthAt12pt(const QString& text);

signals:
    void valueChanged(int value);
    void valueChanged(double value);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void setMinimumWidthForMaximum(double maximum);
    bool forwardWindowKey(QKeyEvent* event);
    // Sends a copy of the key event to the holder (see above).
    void sendOn(const QKeyEvent* event);
    // Shows the stored value again (the text signals are not blocked).
    void restoreValue();
    // Takes the typed text as the box's value (clamped; a bad text restores the stored value).
    void commitText();

    bool isInteger = true;
    int intValue = 0;
    double doubleValue = 0.0;
    double doubleIncrement = 0.1;
    int intIncrement = 1;
};
