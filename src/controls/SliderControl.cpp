/*
 * Implements CustomSlider and SliderControl. CustomSlider moves the handle to a left-clicked
 * point, reports release and double-click, and marks symmetric ranges. SliderControl keeps slider,
 * field and parameter in step. Drag positions go through SliderPositionToValue into ValueChanged
 * and the field. Committed field values go through ValueToSliderPosition to the slider. Pushed
 * values reach both widgets under Blocker, so nothing is reported. ApplyRecord sets the mapping
 * state (paramMin/Max, internalMin/Max, the breakpoint), and both converters read it.
 */
#include "controls/SliderControl.h"

#include "controls/SliderEditBox.h"
#include "filter/params/ParameterTypeRegistry.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStyleOptionSlider>
#include <QStylePainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {
// Rounded half up, as the field shows integer values.
int RoundHalfUp(double v)
{
    // floor after adding 0.5: 2.5 gives 3 and -2.5 gives -2.
    return static_cast<int>(std::floor(v + 0.5));
}

// RAII signal blocking of one object.
struct Blocker
{
    // Restores the earlier blocked state, not false, so nested Blockers on one object do not
    // unblock it early.
    explicit Blocker(QObject* o) : object(o), was(o->blockSignals(true)) {}
    ~Blocker() { object->blockSignals(was); }
    QObject* object;
    bool was;
};
}  // namespace

// ---------------------------------------------------------------------------------------------
CustomSlider::CustomSlider(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent)
{
    setFocusPolicy(Qt::NoFocus);
    setTickPosition(QSlider::TicksAbove);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
}

void CustomSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
        const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
        int half, low, high, pointer;
        if (orientation() == Qt::Horizontal) {
            half = handle.width() / 2;
            // The usable span runs between the handle's centre at either end, so a click maps to
            // the value whose handle centre lies under the pointer.
            low = groove.left() + half;
            high = groove.right() - half;
            pointer = static_cast<int>(event->position().x());
        } else {
            half = handle.height() / 2;
            low = groove.top() + half;
            high = groove.bottom() - half;
            pointer = static_cast<int>(event->position().y());
        }
        // Example: a groove of 0..200 and a handle 20 wide give low 10 and high 190; a click at x
        // 100 on a 0..1000 slider gives 1000 × 90 / 180 = 500. setValue emits valueChanged, so
        // SliderControl reports the value at once.
        setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), pointer - low, high - low, opt.upsideDown));
        event->accept();
    }
    // The base handler then gets the press over the moved handle.
    QSlider::mousePressEvent(event);
}

void CustomSlider::mouseReleaseEvent(QMouseEvent* event)
{
    // Only when the left button is no longer held after this release.
    if (!(event->buttons() & Qt::LeftButton)) {
        emit mouseWasReleased();
        emit AddUndoStep();
    }
    QSlider::mouseReleaseEvent(event);
}

void CustomSlider::mouseDoubleClickEvent(QMouseEvent* event)
{
    emit doubleClicked();
    event->accept();
}

void CustomSlider::wheelEvent(QWheelEvent* event)
{
    // Ignored so the wheel goes on to scroll the page around the slider.
    event->ignore();
}

void CustomSlider::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    // Groove first, then the mark, then the handle, so the handle is drawn over the mark.
    opt.subControls = QStyle::SC_SliderGroove;
    painter.drawComplexControl(QStyle::CC_Slider, opt);
    if (minimum() == -maximum()) {
        // The negative half of a symmetric range is marked, so zero is easy to find.
        painter.setPen(Qt::black);
        // From x 3 to 5 pixels short of the middle at half height: on a slider 200 wide, x 3 to
        // 95.
        painter.drawLine(3, height() / 2, width() / 2 - 5, height() / 2);
    }
    opt.subControls = QStyle::SC_SliderHandle;
    painter.drawComplexControl(QStyle::CC_Slider, opt);
}

// ---------------------------------------------------------------------------------------------
SliderControl::SliderControl(int key, const SliderGuiInfo& info) : key(key)
{
    // BuildWidgets must run first, because ApplyRecord sets ranges on the widgets it makes.
    BuildWidgets(info);
    ApplyRecord(info);
    // qOverload picks the int or the double valueChanged of the field; both commit through
    // onSpinBoxChanged.
    connect(editBox, qOverload<int>(&SliderEditBox::valueChanged), this, qOverload<int>(&SliderControl::onSpinBoxChanged));
    connect(editBox, qOverload<double>(&SliderEditBox::valueChanged), this,
            qOverload<double>(&SliderControl::onSpinBoxChanged));
}

void SliderControl::BuildWidgets(const SliderGuiInfo& info)
{
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
    label = new QLabel(info.label);

    slider = new CustomSlider(Qt::Horizontal);
    connect(slider, &CustomSlider::doubleClicked, this, &SliderControl::setToDefault);
    setToolTip(info.toolTip);

    auto* outer = new QVBoxLayout;
    outer->setContentsMargins(0, 0, 2, 0);
    outer->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    if (info.labelWidth != 0) {
        // The column holds the widest label's text; the label's inner margin comes on top, or the
        // widest label alone would be pushed right by it.
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setContentsMargins(0, 0, 6, 0);
        label->setMinimumWidth(info.labelWidth + 6);
        row->addWidget(label);
        row->addSpacing(4);
    } else {
        // Without a label width the label takes its own row above the slider.
        outer->addWidget(label);
        outer->addSpacing(4);
    }
    editBox = new SliderEditBox(this);
    editBox->setToolTip(info.toolTip);
    row->addWidget(slider);
    row->addSpacing(4);
    row->addWidget(editBox);
    outer->addLayout(row);
    setLayout(outer);

    connect(slider, &QSlider::valueChanged, this, &SliderControl::OnSliderValueChanged);
    // Each edit of the text moves the slider without a report; the value itself is reported only
    // when the field commits.
    connect(editBox, &QLineEdit::textChanged, this, &SliderControl::partialChange);
    connect(slider, &CustomSlider::mouseWasReleased, this, &SliderControl::SliderMouseUp);
    // The first release's undo threshold is measured from this position.
    undoPosition = slider->value();
}

void SliderControl::ApplyRecord(const SliderGuiInfo& info)
{
    {
        // Both widgets are blocked, so new ranges that clamp a current value report nothing.
        Blocker b1(editBox), b2(slider);
        isInteger = info.isInteger;
        step = isInteger ? RoundHalfUp(info.increment) : info.increment;
        if (isInteger) {
            paramMin = RoundHalfUp(info.minimum);
            paramMax = RoundHalfUp(info.maximum);
            editBox->setRange(static_cast<int>(paramMin), static_cast<int>(paramMax));
            internalMin = info.minimum;
            internalMax = info.maximum;
            // An integer slider runs over the rounded range itself, so one position is one unit.
            slider->setRange(RoundHalfUp(info.minimum), RoundHalfUp(info.maximum));
            editBox->setIncrement(RoundHalfUp(info.increment));
        } else {
            paramMin = info.minimum;
            paramMax = info.maximum;
            editBox->setRange(paramMin, paramMax);
            // A real parameter is spread over 1000 positions: a range of 0..2 gives 0.002 per
            // position.
            internalMin = 0;
            internalMax = 1000;
            slider->setRange(0, 1000);
            editBox->setIncrement(info.increment);
        }
    }
    // A breakpoint position outside 0..1 means no breakpoint; a breakpoint value outside the range
    // becomes paramMin.
    breakpointPosition = (info.breakpointPosition >= 0 && info.breakpointPosition <= 1) ? info.breakpointPosition : 0;
    breakpointValue = (info.breakpointValue >= paramMin && info.breakpointValue <= paramMax) ? info.breakpointValue
                                                                                          : paramMin;
    label->setText(info.label);
    setToolTip(info.toolTip);
    editBox->setToolTip(info.toolTip);
}

int SliderControl::ValueToSliderPosition(double v) const
{
    const double lo = paramMin, hi = paramMax, ilo = internalMin, ihi = internalMax;
    const double p = breakpointPosition, b = breakpointValue;
    if (std::isnan(v))
        v = 0;
    v = v < lo ? lo : std::min(hi, v);
    double position;
    if (p > 0) {
        // m is the slider position of the breakpoint. With 1.0..1.5 on 0..1000, p 0.8 and b 1.1, m
        // is 800; 1.05 gives t 0.5 and position 400, and 1.3 gives t 0.5 and position 900.
        const double m = ilo + (ihi - ilo) * p;
        if (v <= b) {
            double t = (v - lo) / (b - lo);
            // A breakpoint value equal to lo gives 0/0 at v = lo, which is read as t = 0.
            if (std::isnan(t))
                t = 0;
            position = ilo + (m - ilo) * t;
        } else {
            double t = (v - b) / (hi - b);
            if (std::isnan(t))
                t = 0;
            position = m + (ihi - m) * t;
        }
    } else {
        double t = (v - lo) / (hi - lo);
        if (std::isnan(t))
            t = 0;
        t = std::clamp(t, 0.0, 1.0);
        position = ilo + (ihi - ilo) * t;
    }
    // Truncated, not rounded: a computed 399.9 becomes position 399.
    return static_cast<int>(position);  // toward zero
}

double SliderControl::SliderPositionToValue(int s) const
{
    const double lo = paramMin, hi = paramMax, ilo = internalMin, ihi = internalMax;
    const double p = breakpointPosition, b = breakpointValue;
    double v;
    if (p > 0) {
        // Truncated to a whole position, the point where the two linear pieces meet.
        const double m = static_cast<int>(ilo + (ihi - ilo) * p);
        if (s <= m)
            v = lo + (b - lo) * (s - ilo) / (m - ilo);
        else
            v = b + (hi - b) * (s - m) / (ihi - m);
    } else {
        // Example: position 250 on 0..1000 for a range of 0..2 gives 0.5.
        v = lo + (hi - lo) * (s - ilo) / (ihi - ilo);
    }
    if (std::isnan(v))  // a degenerate range: the low end
        return lo;
    return v < lo ? lo : std::min(hi, v);
}

void SliderControl::EmitValueChanged(double value)
{
    // Integer controls report the value rounded half up, so 2.5 goes out as 3.
    if (isInteger)
        emit ValueChanged(key, QVariant(RoundHalfUp(value)));
    else
        emit ValueChanged(key, QVariant(value));
}

void SliderControl::EmitUndoStep()
{
    emit AddUndoStep();
}

void SliderControl::ShowValueInEditBox(double value)
{
    // The field shows what the slider shows: not-a-number as 0, everything clamped to the range
    // (a NaN or huge value would otherwise become an arbitrary integer).
    if (std::isnan(value))
        value = 0;
    value = value < paramMin ? paramMin : std::min(paramMax, value);
    if (isInteger)
        editBox->setValue(RoundHalfUp(value));
    else
        editBox->setValue(value);
}

void SliderControl::SetValueWithKey(int inKey, QVariant val)
{
    if (inKey != key)
        return;
    // A QVariant that does not convert gives 0.
    SetParameterValueInUI(val.toDouble());
}

void SliderControl::SetParameterValueInUI(double value)
{
    {
        // Each widget is blocked while it changes, so neither reports the pushed value.
        Blocker b(slider);
        slider->setValue(ValueToSliderPosition(value));
    }
    Blocker b(editBox);
    ShowValueInEditBox(value);
}

void SliderControl::partialChange(const QString& text)
{
    Blocker b(slider);
    // Partial text such as "" or "-" reads as 0, so the slider shows 0's position, clamped, while
    // the user types.
    slider->setValue(ValueToSliderPosition(text.toDouble()));
}

void SliderControl::OnSliderValueChanged(int position)
{
    // Both are blocked, so showing the value in the field is not read back as a typed change.
    Blocker b1(slider), b2(editBox);
    // Focus moves to the field, so the arrow and Page keys work straight after a drag.
    editBox->setFocus(Qt::OtherFocusReason);
    const double value = SliderPositionToValue(position);
    EmitValueChanged(value);
    ShowValueInEditBox(value);
    editBox->selectAll();
}

void SliderControl::onSpinBoxChanged(int value)
{
    EmitValueChanged(value);
    // A committed field value always asks for an undo step. The slider is then moved under a
    // block, so the value is not reported a second time.
    EmitUndoStep();
    Blocker b(slider);
    slider->setValue(ValueToSliderPosition(value));
}

void SliderControl::onSpinBoxChanged(double value)
{
    EmitValueChanged(value);
    EmitUndoStep();
    Blocker b(slider);
    slider->setValue(ValueToSliderPosition(value));
}

void SliderControl::SliderMouseUp()
{
    Blocker b1(slider), b2(editBox);
    const int s = slider->value();
    // Example: a range of 0..1000 gives a threshold of 20 positions. A release 15 positions away
    // asks for no step and keeps undoPosition, so small drags add up until they pass it.
    if (std::abs(undoPosition - s) > (slider->maximum() - slider->minimum()) / 50) {
        EmitUndoStep();
        undoPosition = s;
    }
}

void SliderControl::setToDefault()
{
    const ParameterTypeRegistry& registry = ParameterTypeRegistry::single;
    // Known keys go through the field and onSpinBoxChanged, so the default is reported with an
    // undo step.
    if (registry.HasKey(key)) {
        const QVariant d = registry.GetDefaultValueForKey(key);
        if (isInteger) {
            editBox->setValue(d.toInt());
            onSpinBoxChanged(d.toInt());
        } else {
            editBox->setValue(d.toDouble());
            onSpinBoxChanged(d.toDouble());
        }
        return;
    }
    // Not blocked: the slider's valueChanged reaches OnSliderValueChanged, which reports the value
    // without a step. If the slider already sits at that position, no signal fires.
    slider->setValue(ValueToSliderPosition(defaultValue));
}

void SliderControl::mouseDoubleClickEvent(QMouseEvent* event)
{
    setToDefault();
    event->accept();
}

void SliderControl::wheelEvent(QWheelEvent* event)
{
    event->ignore();
}

// ---------------------------------------------------------------------------------------------
namespace {
SliderGuiInfo MakeInfo(const QString& label, const QString& toolTip, double minimum, double maximum,
                       double bpPosition, double bpValue, double increment, bool isInteger, int labelWidth)
{
    SliderGuiInfo info;
    info.label = label;
    info.toolTip = toolTip;
    info.minimum = minimum;
    info.maximum = maximum;
    info.breakpointPosition = bpPosition;
    info.breakpointValue = bpValue;
    info.increment = increment;
    info.isInteger = isInteger;
    info.labelWidth = labelWidth;
    return info;
}
}  // namespace

// No breakpoint and an increment of 1.
IntSliderControl::IntSliderControl(int key, const QString& label, const QString& toolTip, int minimum, int maximum,
                                   int labelWidth)
    : SliderControl(key, MakeInfo(label, toolTip, minimum, maximum, 0, 0, 1, true, labelWidth))
{
}

DoubleSliderControl::DoubleSliderControl(int key, const QString& label, const QString& toolTip, double minimum,
                                         double maximum, double increment, int labelWidth)
    : SliderControl(key, MakeInfo(label, toolTip, minimum, maximum, 0, 0, increment, false, labelWidth))
{
}

DoubleSliderControl::DoubleSliderControl(int key, const QString& label, const QString& toolTip, double minimum,
                                         double maximum, double breakpointPosition, double breakpointValue,
                                         double increment, int labelWidth)
    : SliderControl(key, MakeInfo(label, toolTip, minimum, maximum, breakpointPosition, breakpointValue, increment,
                                  false, labelWidth))
{
}
