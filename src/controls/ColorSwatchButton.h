#pragma once
// A colour swatch that works as a button, as the colour controls show it: 32 x 24 pixels, reached
// with Tab; a left click on it, or Space or Return while it has the focus, activates it (the
// colour dialog opens). It shows the colour inside a black frame, with a dotted inner frame while
// it has the focus; disabled, only the frame, in the disabled colour the control chose.
// GUI thread only.

#include <QColor>
#include <QWidget>

class ColorSwatchButton : public QWidget
{
    Q_OBJECT
public:
    explicit ColorSwatchButton(const QColor& disabledFrame, QWidget* parent = nullptr);

protected:
    // A click or the key: runs the control's colour dialog.
    virtual void Activate() = 0;
    virtual QColor SwatchColor() const = 0;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QColor disabledFrame;
    bool pressed = false;
};
