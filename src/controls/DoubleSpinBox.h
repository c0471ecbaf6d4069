#pragma once
// A real spin box for the tone-curve control: Shift makes a step tenfold (keys and the arrow
// buttons), the mouse wheel is left to the page, and the end of a key step or of a click on the
// arrows is reported as editingFinished(), so the holder can ask for one undo step per gesture.
// Its line edit (DoubleLineEdit) hands Ctrl+Y and Ctrl+Z to the widget holding the spin box, so
// undo and redo reach the window instead of the field's own undo. Its size hints hold the widest
// text of its range (and its special text) whole, with the frame a style sheet gives the line
// edit (the base class measures as if the line edit had none).
//
// A typed number is taken when the box is left or with Enter (no keyboard tracking: the digits
// on their way to a number are no values). Escape over a typed number puts back the value the
// box holds and ends there; over a value not typed into it is the window's Escape. GUI thread only.

#include <QDoubleSpinBox>
#include <QLineEdit>

class DoubleLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit DoubleLineEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}

    // Pixels of the line edit's width that its text cannot use: frame (as when focused), text
    // margins and the fixed margin the line edit keeps on either side of its text.
    int NonTextWidth() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class DoubleSpinBox : public QDoubleSpinBox
{
    Q_OBJECT
public:
    explicit DoubleSpinBox(QWidget* parent = nullptr);

    void stepBy(int steps) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int WidthForWidestText() const;
    // Whether the line edit shows a number typed over the box's value.
    bool Typing() const;
};
