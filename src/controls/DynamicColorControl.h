#pragma once
// A colour steered mostly by hue (the colour filter 'CFfc', the split-toning inks): a label, a
// hue slider whose groove shows every hue at the colour's saturation and brightness, and a
// colour bar that opens the standard colour dialog. The value is the text form of an RGB
// TWColor ("RGB: 255 132 0 ").
//
// - Moving the slider reports the colour with the new hue on every move (a grey stays grey and
//   reports the same text); the release asks for one undo step.
// - The bar (a click, or Tab then Space/Return) runs the dialog: every colour tried is reported
//   live without a step; OK reports the chosen colour once more and asks for one step; Cancel
//   reports the colour from before the dialog, without a step. One dialog at a time;
//   IControlWindow::StopPropagatingSettings is true exactly while it runs.
// - Pushed values are shown silently; an empty text shows RGB 192.
//
// GUI thread only.

#include "controls/ColorSwatchButton.h"
#include "controls/ParameterControl.h"
#include "controls/SliderControl.h"

#include <QColor>
#include <QImage>

class QLabel;

class ColorBar : public ColorSwatchButton
{
    Q_OBJECT
public:
    ColorBar();
    void SetColor(const QColor& color);
    QColor Color() const { return colour; }
    bool DialogOpen() const { return dialogOpen; }
    void RunDialog();

signals:
    void colorChanged(const QColor& c, bool Accepted);

public slots:
    void currentColorChanged(const QColor& _color);

protected:
    void Activate() override
    {
        if (!dialogOpen)
            RunDialog();
    }
    QColor SwatchColor() const override { return colour; }

private:
    QColor colour;
    bool dialogOpen = false;
};

class HueSlider : public CustomSlider
{
public:
    HueSlider(Qt::Orientation orientation, QWidget* parent);
    void FillBar();
    void SetSaturationAndValue(int s, int v)
    {
        stripSaturation = s;
        stripValue = v;
    }
    const QImage& HueImage() const { return hueImage; }
    // Where the hue strip lies in a slider of w x h: top trunc(0.2 h), height h - trunc(0.6 h) - top.
    static QRect StripRect(int w, int h);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage hueImage;
    int stripSaturation = 255;  // the colour's saturation and brightness the strip shows
    int stripValue = 255;
};

class DynamicColorControl : public ParameterControl
{
    Q_OBJECT
public:
    DynamicColorControl(int key, const QString& label, const QString& toolTip, int labelWidth);
    QVector<int> GetKeys() const override { return {key}; }

    HueSlider* Slider() const { return slider; }
    ColorBar* Bar() const { return bar; }
    QLabel* Label() const { return label; }

signals:
    void AddUndoStep();

protected slots:
    void SetValueWithKey(int in_key, QVariant val) override;
    void colorInDialogChanged(const QColor& newColor, bool Accepted);
    void hueChanged(int newHue);
    void SendUndoStep();

private:
    void ShowOnSlider(const QColor& color);

    int key;
    QLabel* label = nullptr;
    HueSlider* slider = nullptr;
    ColorBar* bar = nullptr;
};
