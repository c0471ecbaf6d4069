#pragma once
// A real spin box for the tone-curve control: Shift makes a step tenfold (keys and the arrow
// buttons), the mouse wheel is left to the page, and the end of a key step or of a click on the
// arrows is reported as editingFinished(), so the holder can ask for one undo step per gesture.
// Its line edit (DoubleLineEdit) hands Ctrl+Y and Ctrl+Z to the widget holding the spin box, so
// undo and redo reach the window instead of the field's own undo. GUI thread only.

#include <QDoubleSpinBox>
#include <QLineEdit>

class DoubleLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit DoubleLineEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class DoubleSpinBox : public QDoubleSpinBox
{
    Q_OBJECT
public:
    explicit DoubleSpinBox(QWidget* parent = nullptr);

    void stepBy(int steps) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};
