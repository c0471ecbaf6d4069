/*
 * Builds a colour control steered by hue. ColorBar holds the colour and runs a QColorDialog;
 * HueSlider paints a one-pixel-high image of 360 hues, at one saturation and brightness, under the
 * slider's own drawing. DynamicColorControl ties both to a label. A slider move keeps the bar's
 * saturation and brightness, changes only its hue, and reports the result as RGB text. A colour
 * from the dialog or a push is copied onto the slider with its signals blocked. The slider's
 * release and the dialog's OK each raise AddUndoStep.
 */
#include "controls/DynamicColorControl.h"

#include "controls/IControlWindow.h"
#include "imaging/qt/TWColor.h"

#include <QBoxLayout>
#include <QColorDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
// Only red, green and blue (0 to 255) reach the text; alpha is dropped.
QString RgbText(const QColor& c)
{
    TWColor color;
    color.SetRGB(static_cast<unsigned char>(c.red()), static_cast<unsigned char>(c.green()),
                 static_cast<unsigned char>(c.blue()));
    return color.GetComponentsAsText();
}
}  // namespace

// ---------------------------------------------------------------------------------------------
ColorBar::ColorBar() : ColorSwatchButton(QColor(Qt::lightGray)) {}

void ColorBar::SetColor(const QColor& color)
{
    // Emits nothing, so pushes and hue moves can set the bar without a second report.
    colour = color;
    update();
}

void ColorBar::RunDialog()
{
    // Kept so that Cancel can restore the colour the dialog opened with.
    const QColor before = colour;
    // Activate checks this flag, so a second click while the dialog is modal opens no second
    // dialog.
    dialogOpen = true;
    QColorDialog dialog(colour, nullptr);
    // Every colour tried in the dialog goes through currentColorChanged and is reported live.
    connect(&dialog, &QColorDialog::currentColorChanged, this, &ColorBar::currentColorChanged);
    IControlWindow::StopPropagatingSettings = true;
    const int result = dialog.exec();
    IControlWindow::StopPropagatingSettings = false;
    dialogOpen = false;
    // On Cancel the live reports have already changed the colour, so it is set back here.
    colour = result == QDialog::Accepted ? dialog.currentColor() : before;
    // Emitted on both outcomes; only OK passes true, and true is what asks for an undo step.
    emit colorChanged(colour, result == QDialog::Accepted);
    update();
}

// Colours tried in the dialog are reported with Accepted false, so they never add an undo step.
void ColorBar::currentColorChanged(const QColor& c)
{
    colour = c;
    update();
    emit colorChanged(c, false);
}

// ---------------------------------------------------------------------------------------------
HueSlider::HueSlider(Qt::Orientation orientation, QWidget* parent)
    : CustomSlider(orientation, parent), hueImage(360, 1, QImage::Format_RGB32)
{
    FillBar();
}

void HueSlider::FillBar()
{
    // One pixel per degree of hue. The clamps keep the saturation and value within QColor's 0 to
    // 255 range.
    for (int i = 0; i < 360; ++i)
        hueImage.setPixelColor(i, 0, QColor::fromHsv(i, std::clamp(stripSaturation, 0, 255), std::clamp(stripValue, 0, 255)));
}

QRect HueSlider::StripRect(int w, int h)
{
    // For h = 32: top = trunc(6.4) = 6 and height = 32 − trunc(19.2) − 6 = 32 − 19 − 6 = 7.
    const int top = static_cast<int>(0.2 * h);
    return QRect(0, top, w, h - static_cast<int>(0.6 * h) - top);
}

void HueSlider::paintEvent(QPaintEvent* event)
{
    {
        // The inner scope ends this painter before the base class paints the widget, because two
        // painters must not be active on one widget at once. The strip lies under the groove and
        // handle.
        QPainter painter(this);
        painter.drawImage(StripRect(width(), height()), hueImage, QRect(0, 0, 360, 1));
    }
    CustomSlider::paintEvent(event);
}

// ---------------------------------------------------------------------------------------------
DynamicColorControl::DynamicColorControl(int key, const QString& labelText, const QString& toolTip, int labelWidth)
    : key(key)
{
    setToolTip(toolTip);
    label = new QLabel(labelText);
    bar = new ColorBar;
    slider = new HueSlider(Qt::Horizontal, nullptr);
    // 360 positions, matching the 360 pixels of the hue image.
    slider->setRange(0, 359);

    // Fires on every move, not only on release.
    connect(slider, &QSlider::valueChanged, this, &DynamicColorControl::hueChanged);
    connect(slider, &CustomSlider::AddUndoStep, this, &DynamicColorControl::SendUndoStep);
    connect(bar, &ColorBar::colorChanged, this, &DynamicColorControl::colorInDialogChanged);

    auto* box = new QVBoxLayout;
    box->setContentsMargins(0, 0, 2, 0);
    box->setSpacing(1);
    auto* row = new QHBoxLayout;
    // A nonzero width puts the label in the slider's row, right-aligned at that fixed width. Zero
    // puts it on a line above the row.
    if (labelWidth != 0) {
        label->setMinimumWidth(labelWidth);
        label->setMaximumWidth(labelWidth);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(label);
        row->addSpacing(4);
    } else {
        box->addWidget(label);
    }
    row->addWidget(slider);
    row->addSpacing(4);
    row->addWidget(bar);
    box->addLayout(row);
    setLayout(box);
}

void DynamicColorControl::ShowOnSlider(const QColor& color)
{
    // Without the block, setValue would run hueChanged and report the shown value back as an edit.
    slider->blockSignals(true);
    // hsvHue() is −1 for greys; the slider shows them at hue 0.
    slider->setValue(std::max(0, color.hsvHue()));
    slider->SetSaturationAndValue(color.hsvSaturation(), color.value());
    // The strip image is rebuilt only here, so it has to follow SetSaturationAndValue.
    slider->FillBar();
    slider->update();
    slider->blockSignals(false);
}

void DynamicColorControl::SetValueWithKey(int in_key, QVariant val)
{
    // Keys of other controls are ignored silently.
    if (in_key != key)
        return;
    TWColor color;
    color.SetComponentsFromText(val.toString());
    const QColor shown = color.ToQColor();
    bar->SetColor(shown);
    ShowOnSlider(shown);
}

void DynamicColorControl::hueChanged(int newHue)
{
    // Converted to HSV so the saturation and brightness survive. A grey has saturation 0, so every
    // hue gives the same grey.
    const QColor current = bar->Color().toHsv();
    const QColor next = QColor::fromHsv(newHue, current.hsvSaturation(), current.value(), 255).toRgb();
    bar->SetColor(next);
    emit ValueChanged(key, QVariant(RgbText(next)));
}

void DynamicColorControl::colorInDialogChanged(const QColor& newColor, bool Accepted)
{
    // Shows the dialog's colour on the slider without a slider report of its own.
    ShowOnSlider(newColor);
    emit ValueChanged(key, QVariant(RgbText(newColor)));
    if (Accepted)
        emit AddUndoStep();
}

// Relays the slider's release as the end of a hue gesture.
void DynamicColorControl::SendUndoStep()
{
    emit AddUndoStep();
}
