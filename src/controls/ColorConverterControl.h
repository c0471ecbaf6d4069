#pragma once
// The channel mixer of the black-and-white conversion ('BWcc'): six integer sliders, -100..100,
// for the red, yellow, green, cyan, blue and magenta parts mixed into the grey. The value is
// the text of the six weights in that order, joined by single blanks ("0 40 -10 0 -40 10").
//
// The sliders use the inner keys 0 to 5, which never reach the window: every slider edit is
// reported as the whole six-number text under the control's key; the sliders' undo steps pass
// through. A pushed text without exactly six numbers is ignored; pushes are silent.
// GUI thread only.

#include "controls/ParameterControl.h"

class IntSliderControl;

class ColorConverterControl : public ParameterControl
{
    Q_OBJECT
public:
    explicit ColorConverterControl(int key);
    QVector<int> GetKeys() const override { return {key}; }
    IntSliderControl* Slider(int channel) const { return sliders[channel]; }
    int Weight(int channel) const { return weights[channel]; }

signals:
    void AddUndoStep();

public slots:
    virtual void OnSliderValueChanged(int innerKey, QVariant value);
    virtual void UpdateSlidersFromValues();
    virtual void SendUndoStep();
    virtual void SendNewValues();
    void SetValueWithKey(int in_key, QVariant val) override;

private:
    IntSliderControl* sliders[6] = {};
    int weights[6] = {0, 0, 0, 0, 0, 0};
    int key;
};
