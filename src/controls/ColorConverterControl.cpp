/*
 * Turns edits on six inner sliders into one six-weight text value, and turns a pushed text back
 * into slider positions. The constructor builds one IntSliderControl per channel, with inner keys
 * 0..5, and routes its edits to OnSliderValueChanged. That slot updates weights and re-emits all
 * six under the control's key. A pushed text is parsed into weights, then copied into the sliders.
 */
#include "controls/ColorConverterControl.h"

#include "controls/SliderControl.h"
#include "filter/params/ColorConverterData.h"

#include <QBoxLayout>

ColorConverterControl::ColorConverterControl(int key) : key(key)
{
    const QString captions[6] = {tr("Reds"), tr("Yellows"), tr("Greens"), tr("Cyans"), tr("Blues"), tr("Magentas")};
    const QString tips[6] = {tr("Percent of the red channel to mix into the result"),
                             tr("Percent of the yellow channel to mix into the result"),
                             tr("Percent of the green channel to mix into the result"),
                             tr("Percent of the cyan channel to mix into the result"),
                             tr("Percent of the blue channel to mix into the result"),
                             tr("Percent of the magenta channel to mix into the result")};
    QStringList all;
    for (const QString& c : captions)
        all << c;
    // One width for all six captions, taken from the widest, lines the slider tracks up.
    const int labelWidth = GetMaximumWidth(all);
    auto* layout = new QVBoxLayout;
    layout->setSpacing(3);
    layout->setContentsMargins(5, 2, 3, 2);
    for (int i = 0; i < 6; ++i) {
        sliders[i] = new IntSliderControl(i, captions[i], tips[i], -100, 100, labelWidth);
        connect(sliders[i], &ParameterControl::ValueChanged, this, &ColorConverterControl::OnSliderValueChanged);
        connect(sliders[i], &SliderControl::AddUndoStep, this, &ColorConverterControl::SendUndoStep);
        layout->addWidget(sliders[i]);
    }
    setLayout(layout);
}

void ColorConverterControl::SetValueWithKey(int in_key, QVariant val)
{
    if (in_key != key)
        return;
    // Runs of blanks are skipped, so "0  40 -10 0 -40 10" still gives six parts. Any other count
    // leaves the weights and sliders unchanged.
    const QStringList parts = val.toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 6)
        return;
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        const int w = parts[i].toInt(&ok, 10);
        // A part that is not a decimal integer becomes 0 and does not reject the text: "0 x 5 0 0
        // 0" sets the weights 0 0 5 0 0 0.
        weights[i] = ok ? w : 0;
    }
    UpdateSlidersFromValues();
}

void ColorConverterControl::UpdateSlidersFromValues()
{
    // The call goes by name to each slider's SetValueWithKey slot, with the slider's own inner key
    // i.
    for (int i = 0; i < 6; ++i)
        QMetaObject::invokeMethod(sliders[i], "SetValueWithKey", Qt::DirectConnection, Q_ARG(int, i),
                                  Q_ARG(QVariant, QVariant(weights[i])));
}

void ColorConverterControl::OnSliderValueChanged(int innerKey, QVariant value)
{
    // An inner key outside 0..5 changes no weight but still re-emits all six.
    if (innerKey >= 0 && innerKey < 6)
        weights[innerKey] = value.toInt();
    SendNewValues();
}

void ColorConverterControl::SendNewValues()
{
    ColorConverterData data;
    data.reds = weights[0];
    data.yellows = weights[1];
    data.greens = weights[2];
    data.cyans = weights[3];
    data.blues = weights[4];
    data.magentas = weights[5];
    emit ValueChanged(key, QVariant(data.GetValueAsText()));
}

void ColorConverterControl::SendUndoStep()
{
    emit AddUndoStep();
}
