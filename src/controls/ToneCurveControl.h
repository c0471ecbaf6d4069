#pragma once
// The tone-curve editor: one curve per channel (0 RGB, 1 red, 2 green, 3 blue), each with four
// adjustment amounts (contrast, shadows, midtones, highlights), under the keys 'CErg', 'CEre',
// 'CEgr', 'CEbl'; each value is the channel's curve text ("RGBCurve: 2 0 0 0 0 0 0 1 1" is the
// identity of channel 0).
//
// ToneCurveControl owns the ToneCurve it shows and edits it through the canvas (CurveCanvas),
// the input and output fields of the selected point (per cent, two decimals; -1 shows an empty
// field), four adjustment sliders (-100..100 standing for the amounts -1..1) and three
// eyedroppers that set the black, grey and white points from a colour picked in the preview.
//
// Reports: every change made here goes out at once with ValueChanged, one channel at a time
// (the current channel's text) or, after an eyedropper, all four; undo steps come at the end of
// a gesture (drag release, field editing finished, slider release, a deleted point, one per
// eyedropper pick). A pushed value changes only its channel, silently; the sliders and fields
// refresh only when it is the current channel.
//
// The black-and-white instance offers the channel "Gray" (channel 0) only, disables the grey
// eyedropper, and its black and white points change channel 0 alone; the colour instance's
// eyedroppers change the red, green and blue channels and leave channel 0 alone.
//
// ChangeShowOriginal(true/false) brackets every eyedropper pick, so the window can show the
// unprocessed image meanwhile (even when the pick ends without a colour).
//
// GUI thread only.

#include "controls/ParameterControl.h"
#include "filter/params/ToneCurve.h"

#include <QItemDelegate>
#include <QRgb>
#include <QToolButton>

class CurveCanvas;
class CanvasBar;
class ComboNoWheel;
class DoubleSpinBox;
class IntSliderControl;

// An eyedropper: a click starts a pick (override cursor of the button's picture, hot spot at its
// lower left); while picking, mouse moves and presses reach no widget; the next release ends
// the pick. Released over the viewport of a QGraphicsView (the preview), the screen colour under
// the pointer is reported with colorSelected(level, colour); released anywhere else, or when the
// screen cannot be read there, nothing is reported. Escape ends a pick as a release elsewhere.
class ColorPickButton : public QToolButton
{
    Q_OBJECT
public:
    // level: -1 black point, 0 grey point, 1 white point.
    ColorPickButton(int level, const QString& iconPath, QWidget* parent = nullptr);

    int Level() const { return level; }
    bool IsPicking() const { return picking; }
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The opaque colour of the screen pixel at a global position; nothing when it cannot be read.
    static std::optional<QRgb> getScreenColor(int x, int y);

signals:
    void colorSelected(int level, QRgb color);
    void ChangeShowOriginal(bool on);

private slots:
    void GetColor();

private:
    void EndPick();

    bool picking = false;
    bool cursorPushed = false;
    int level;
    QString iconPath;
};

// The channel list's items with their keyboard shortcut (Alt+2 .. Alt+5) at the right.
class ChannelItemDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    using QItemDelegate::QItemDelegate;

    static QString ShortcutText(int row);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class ToneCurveControl : public ParameterControl
{
    Q_OBJECT
public:
    // The parent is not taken: the window's layout adopts the control.
    ToneCurveControl(QWidget* parent, bool blackAndWhite);

    QVector<int> GetKeys() const override { return keys; }

    const ToneCurve& Curve() const { return curve; }
    int CurrentChannel() const { return currentChannel; }
    CurveCanvas* Canvas() const { return canvas; }
    CanvasBar* InputBar() const { return inputBar; }
    CanvasBar* OutputBar() const { return outputBar; }
    ComboNoWheel* ChannelChooser() const { return chooser; }
    DoubleSpinBox* InputField() const { return inputField; }
    DoubleSpinBox* OutputField() const { return outputField; }
    IntSliderControl* Slider(int index) const { return sliders[index]; }
    ColorPickButton* Eyedropper(int level) const { return eyedroppers[level + 1]; }

signals:
    void AddUndoStep();
    void ChangeShowOriginal(bool on);

public slots:
    void currentChannelChanged(int index);
    void OnmouseMoved(float x, float y, bool selected, bool readonly);
    void setRGBChannel();
    void setRedChannel();
    void setGreenChannel();
    void setBlueChannel();
    void sendNewCurve();
    void sliderChanged(int key, QVariant val);
    void setColor(int level, QRgb color);
    void onChangeShowOriginal(bool val);

protected slots:
    void SetValueWithKey(int in_key, QVariant val) override;
    void UpdateSlidersFromValues();
    void SendUndoStep();

private:
    void SetChannel(int channel);
    void sendAllCurves();

    QVector<int> keys;
    ToneCurve curve;
    CurveCanvas* canvas = nullptr;
    CanvasBar* outputBar = nullptr;
    CanvasBar* inputBar = nullptr;
    ComboNoWheel* chooser = nullptr;
    int currentChannel = 0;
    DoubleSpinBox* inputField = nullptr;
    DoubleSpinBox* outputField = nullptr;
    IntSliderControl* sliders[4] = {};
    ColorPickButton* eyedroppers[3] = {};
    bool blackAndWhite;
    int canvasSize = 230;
};
