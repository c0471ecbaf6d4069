#pragma once
// Split toning: two inks that tint the image by brightness, each with a colour, a strength and
// a position on the brightness axis (0 shadows .. 100 highlights). Keys, in this order: 'BW1s',
// 'BW1c', 'BW1p', 'BW2s', 'BW2c', 'BW2p'.
//
// A strip (SplitToningBar) shows a black-to-white ramp toned exactly as the render engine tones
// the image in the current filter mode ('FiMO' 'l4cf' colour film, otherwise black and white);
// two ink handles above it are dragged along the axis; below it sit the colour control and the
// strength slider of the selected ink. Inner controls use the real keys; their edits are
// re-reported by this control. Pushed values are shown silently.
//
// Geometry with the bar's width w and W = w - 20: the strip runs from x 10 to 10 + W; an ink at
// position p is centred at int(p * W / 100.0 + 10); a bar x maps back to
// clamp(int((x - 10) * 100.0 / W), 0, 100). A bar with W <= 0 has no strip and moves no ink.
//
// A drag reports its positions as it goes (through a 1 ms timer) and asks for one undo step at
// the release, after sending any position still pending. Keyboard: a handle takes focus; Space
// selects it as a click does; Left/Right move its ink by 1 (Shift: 10) as a drag does, one undo
// step per key release. GUI thread only.

#include "controls/ParameterControl.h"

#include <QColor>
#include <QImage>

#include <memory>

class DynamicColorControl;
class IntSliderControl;

class SplitToningBar : public QWidget
{
public:
    SplitToningBar();
    void SetImage(const QImage& image);
    const QImage& Image() const { return image; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image;
};

class Handles : public QWidget
{
public:
    explicit Handles(QWidget* parent);
    void setSelected(bool selected);
    bool IsSelected() const { return selected; }
    void SetColor(const QColor& color);
    QColor Color() const { return colour; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour;
    QImage image;
    bool selected = false;
};

class SplitToning : public ParameterControl
{
    Q_OBJECT
public:
    SplitToning();

    QVector<int> GetKeys() const override { return keys; }
    bool eventFilter(QObject* watched, QEvent* event) override;
    QSize sizeHint() const override { return QSize(200, 60); }

    void PositionInks();
    void UpdateGradient();

    // Geometry of the strip (see the header comment); W <= 0 has no strip.
    static int InkCentre(int position, int stripWidth);
    static int PositionFromX(int x, int stripWidth);

    SplitToningBar* Bar() const { return bar; }
    Handles* Handle(int ink) const { return ink == 1 ? handle1 : handle2; }
    IntSliderControl* Strength(int ink) const { return ink == 1 ? strength1 : strength2; }
    DynamicColorControl* Colour(int ink) const { return ink == 1 ? colour1 : colour2; }
    int Position(int ink) const { return ink == 1 ? ink1Position : ink2Position; }
    const unsigned char* GradientBytes() const { return gradient.get(); }
    int GradientWidth() const { return gradientWidth; }

signals:
    void AddUndoStep();

public slots:
    void SetValueWithKey(int key, QVariant val) override;
    void emitInk1Pos();
    void emitInk2Pos();
    void resendValueChanged(int key, QVariant val);
    void SendUndoStep();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void forwardValues(int key, const QVariant& val);
    void SelectInk(int ink);
    void MoveInk(int ink, int position);
    void FlushPendingPositions();

    QVector<int> keys;
    int ink1Position = 50;
    int ink2Position = 50;
    int ink1Strength = 0;
    int ink2Strength = 0;
    QString ink1Color = QStringLiteral("RGB: 0 0 0");
    QString ink2Color = QStringLiteral("RGB: 0 0 0");
    std::shared_ptr<unsigned char[]> gradient;
    int gradientWidth = 0;
    bool draggingInk1 = false;
    bool draggingInk2 = false;
    bool pending1 = false;  // a position not yet reported
    bool pending2 = false;
    bool keyMoved = false;  // a key moved an ink: its release asks for a step

    SplitToningBar* bar = nullptr;
    Handles* handle1 = nullptr;
    Handles* handle2 = nullptr;
    IntSliderControl* strength1 = nullptr;
    DynamicColorControl* colour1 = nullptr;
    IntSliderControl* strength2 = nullptr;
    DynamicColorControl* colour2 = nullptr;
};
