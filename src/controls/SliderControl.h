#pragma once
// Slider controls: a label, a slider and a numeric field (SliderEditBox) in one row for one
// numeric parameter.
//
// Scales: an integer control's slider runs over the parameter range itself (ends rounded half
// up); a real control's slider runs over 0..1000. A breakpoint gives the first
// `breakpointPosition` of the travel to the values lo..breakpointValue and the rest to
// breakpointValue..hi (the border zoom slider: 1.0..1.5, 80 % of the travel for 1.0..1.1).
//
// Reports: every slider position of a drag and every committed field value goes out through
// ValueChanged (int for integer controls, rounded half up; double otherwise). A committed field
// value asks for an undo step at once; a drag asks for one on release when the handle moved more
// than (slider range)/50 positions from where the last step was asked. Pushed values are shown
// without any signal.
//
// Double-click resets: a key the parameter registry knows reports its registered default and
// asks for one step; any other key (the inner sliders of composite controls, keys 0 to 5) moves
// to `defaultValue` and reports it without a step.
//
// The slider takes no keyboard focus: the field is the keyboard's way in (Tab, arrows, Page
// keys). The mouse wheel is left to the page. GUI thread only.

#include "controls/ParameterControl.h"

#include <QSlider>

class QLabel;
class SliderEditBox;

struct SliderGuiInfo
{
    QString label;
    QString toolTip;
    double minimum = 0;
    double maximum = 0;
    double breakpointPosition = 0;  // fraction 0..1 of the travel; 0: none
    double breakpointValue = 0;
    double increment = 1;
    bool isInteger = true;
    int labelWidth = 0;  // 0 puts the label above the slider
};

// The slider inside: jumps to a pressed point, reports release and double-click, ignores the
// wheel, draws a zero line on symmetric ranges.
class CustomSlider : public QSlider
{
    Q_OBJECT
public:
    explicit CustomSlider(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

signals:
    void AddUndoStep();
    void mouseWasReleased();
    void doubleClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

class SliderControl : public ParameterControl
{
    Q_OBJECT
public:
    SliderControl(int key, const SliderGuiInfo& info);

    QVector<int> GetKeys() const override { return {key}; }

    // Shows a value in slider and field without any signal.
    void SetParameterValueInUI(double value);
    // The fallback default of a key the registry does not know.
    void SetParameterDefault(double value) { defaultValue = value; }

    // Parameter value <-> slider position (see the header comment; public for tests and for the
    // composite controls that place things along the slider).
    int ValueToSliderPosition(double value) const;
    double SliderPositionToValue(int position) const;

    // The range and step the control was built with (for the window's checks and tests).
    double Minimum() const { return paramMin; }
    double Maximum() const { return paramMax; }
    double Step() const { return step; }
    bool IsInteger() const { return isInteger; }
    CustomSlider* Slider() const { return slider; }
    SliderEditBox* EditBox() const { return editBox; }
    QLabel* Label() const { return label; }

    virtual void EmitValueChanged(double value);

signals:
    void AddUndoStep();

public slots:
    void SetValueWithKey(int key, QVariant val) override;
    virtual void partialChange(const QString& text);
    virtual void OnSliderValueChanged(int position);
    virtual void EmitUndoStep();
    virtual void setToDefault();
    void SliderMouseUp();
    void onSpinBoxChanged(int value);
    void onSpinBoxChanged(double value);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

    void ShowValueInEditBox(double value);

    int key;
    CustomSlider* slider = nullptr;
    QLabel* label = nullptr;
    SliderEditBox* editBox = nullptr;
    double paramMin = 0, paramMax = 0;
    double internalMin = 0, internalMax = 0;
    double breakpointPosition = 0;
    double breakpointValue = 0;
    bool isInteger = true;
    double step = 1;
    double defaultValue = 0;
    int undoPosition = 0;

private:
    void BuildWidgets(const SliderGuiInfo& info);
    void ApplyRecord(const SliderGuiInfo& info);
};

class IntSliderControl : public SliderControl
{
    Q_OBJECT
public:
    IntSliderControl(int key, const QString& label, const QString& toolTip, int minimum, int maximum, int labelWidth);
};

class DoubleSliderControl : public SliderControl
{
    Q_OBJECT
public:
    DoubleSliderControl(int key, const QString& label, const QString& toolTip, double minimum, double maximum,
                        double increment, int labelWidth);
    DoubleSliderControl(int key, const QString& label, const QString& toolTip, double minimum, double maximum,
                        double breakpointPosition, double breakpointValue, double increment, int labelWidth);
};
