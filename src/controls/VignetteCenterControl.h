#pragma once
// Centre pickers: the vignette centre ('LVce') and the texture protect centre ('TLcp') are
// picked by clicking in the preview.
//
// CenterPickButton: a click starts a pick: cross cursor, the reset icon, and an event filter on
// the whole application. While picking, every mouse move reports the global cursor position
// (positionSelected(pos, false)) or, over the button itself, a reset to the image centre
// (resetToDefaultPosition(false)); the press of the next click is swallowed and its release
// ends the pick: over a graphics view's viewport it reports positionSelected(pos, true), over
// the button resetToDefaultPosition(true), anywhere else nothing (the last live centre stays,
// no undo step). Escape ends a pick as a release elsewhere does. The button pops only the
// override cursor it pushed itself, so another component's wait cursor survives it.
//
// VignetteCenterControl: a label and the button. A reported position becomes the centre text
// "x y" (fractions of the preview scene's rectangle, 'g' with 6 significant digits, unclamped,
// accepted up to a third of the image outside it) and goes out through ValueChanged; a final
// report asks for an undo step after it. Pushed values change nothing on screen. The control
// reaches the preview through IControlWindow.
//
// GUI thread only.

#include "controls/ParameterControl.h"
#include "imaging/Vector2.h"

#include <QToolButton>

class IControlWindow;

class CenterPickButton : public QToolButton
{
    Q_OBJECT
public:
    CenterPickButton(QWidget* parent, int unused = 0);

    void PickCenter(bool on);
    bool IsPicking() const { return picking; }
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void positionSelected(QPoint pos, bool set_value);
    void resetToDefaultPosition(bool set_value);
    void ChangeShowOriginal(bool on);

private slots:
    void GetPosition();

private:
    void EndPick();

    bool picking = false;
    bool cursorPushed = false;
};

class VignetteCenterControl : public ParameterControl
{
    Q_OBJECT
public:
    VignetteCenterControl(int key, IControlWindow* window, const QString& label, const QString& toolTip,
                          int labelWidth);

    QVector<int> GetKeys() const override { return {key}; }
    static Vector2<float> GetCenterPostionFromText(const QString& text);
    // The centre text of a position in scene coordinates of a scene rectangle; empty when the
    // point lies outside the accepted area (or the rectangle is empty).
    static QString CenterTextForScenePoint(const QPointF& point, const QRectF& sceneRect);

    CenterPickButton* PickButton() const { return button; }
    Vector2<float> Center() const { return center; }

signals:
    void AddUndoStep();
    void ChangeShowOriginal(bool on);

protected slots:
    void SetValueWithKey(int in_key, QVariant val) override;

public slots:
    void setDefaultPosition(bool set_value);
    void setPosition(QPoint pos, bool set_value);
    void onChangeShowOriginal(bool val);

private:
    IControlWindow* window;
    int key;
    Vector2<float> center{0.5f, 0.5f};
    CenterPickButton* button = nullptr;
};
