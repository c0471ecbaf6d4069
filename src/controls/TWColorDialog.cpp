/*
 * Builds a colour dialog with a picker field and a luminance bar on the left. On the right is a
 * TWColorShower, which holds the current colour and shows it in HSV, RGB and hex boxes, plus CMYK
 * boxes where the host allows them. An edit in any group rebuilds the current QColor from that
 * group, refreshes the other groups, repaints the swatch and emits currentColorChanged, which the
 * field and the bar follow. A CMYK edit or a CMYK TWColor makes the CMYK values authoritative, so
 * currentTWColor returns them rather than a conversion of the RGB colour. The radio buttons choose
 * the dominant component the two pickers work in; it is saved when the dialog is accepted and read
 * back when the next dialog opens.
 */
#include "controls/TWColorDialog.h"

#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>

#include <cmath>

namespace {
// The settings key under which the dominant component is kept between dialogs.
const char* const COLOR_COMPONENT_STRING = "Color Picker Component Id";
const Qt::WindowFlags DefaultWindowFlags = Qt::WindowFlags(0x8003103);

// Sets a spin box's value without its signals.
template <class Box, class Value>
void SetQuietly(Box* box, Value v)
{
    // The earlier blocking state is restored, so a box its caller has already blocked stays
    // blocked.
    const bool was = box->blockSignals(true);
    box->setValue(v);
    box->blockSignals(was);
}

int CmykPercent(double component)
{
    // Turns a component stored as 255 minus the ink into a rounded ink percentage: 0 gives 100,
    // 255 gives 0, and 128 gives floor(127 * 100 / 255 + 0.5) = floor(50.3) = 50.
    return static_cast<int>(std::floor((255 - component) * 100 / 255 + 0.5));
}
}  // namespace

// ---------------------------------------------------------------------------------------------
TWColSpinBox::TWColSpinBox(QWidget* parent) : QSpinBox(parent)
{
    setRange(0, 255);
}

void TWColSpinBox::setValue(int value)
{
    // Every programmatic set is silent, so filling the RGB boxes from another group does not call
    // rgbEd back; the user's own edits go through the base and still emit valueChanged.
    const bool was = blockSignals(true);
    QSpinBox::setValue(value);
    blockSignals(was);
}

QValidator::State HexStringValidator::validate(QString& text, int&) const
{
    if (text.isEmpty())
        return Acceptable;
    // The mask shows three pairs with blanks between them (and blanks for untyped places).
    static const QRegularExpression hex(QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Fa-f ]*")));
    // Any character other than hex digits and blanks is Invalid and cannot be typed.
    return hex.match(text).hasMatch() ? Acceptable : Invalid;
}

// ---------------------------------------------------------------------------------------------
TWColorShower::TWColorShower(TWColorDialog* parent, const TWColor& color)
    : QWidget(parent), current(color.ToQColor()), dialog(parent)
{
    // The CMYK column is enabled only when there is a filter that supports CMYK and a host adapter
    // whose launch mode is neither 1 nor 2.
    if (pGenFilter && pGenFilter->GetFilter() && pGenFilter->GetFilter()->Supports_CMYK()) {
        IHostAdapter* adapter = pGenFilter->GetHostAdapter();
        cmykColumn = adapter && adapter->launchMode() != 1 && adapter->launchMode() != 2;
    }

    auto* layout = new QVBoxLayout(this);
    swatch = new TWColorShowLabel(this, color);
    swatch->setFixedSize(60, 60);
    layout->addWidget(swatch);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(grid->spacing(), grid->spacing(), grid->spacing(), grid->spacing());
    layout->addLayout(grid);

    for (int i = 0; i < 6; ++i)
        radios[i] = new QRadioButton(this);
    for (QLabel*& l : labels)
        l = new QLabel(this);
    for (QLabel*& l : unitLabels)
        l = new QLabel(this);

    hEdit = new QSpinBox(this);
    hEdit->setRange(0, 359);
    sEdit = new TWPercentSpinBox(this, 255);
    vEdit = new TWPercentSpinBox(this, 255);
    rEdit = new TWColSpinBox(this);
    gEdit = new TWColSpinBox(this);
    bEdit = new TWColSpinBox(this);

    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    // Rows 1 to 3 hold hue, saturation and value, row 4 holds a one-pixel gap, rows 5 to 7 hold
    // red, green and blue without unit labels, and row 8 holds the hex field. Column 0 holds the
    // radio buttons that choose the dominant component.
    grid->addWidget(radios[0], 1, 0, Qt::AlignRight);
    grid->addWidget(labels[0], 1, 1, left);
    grid->addWidget(hEdit, 1, 2);
    grid->addWidget(unitLabels[0], 1, 3);
    grid->addWidget(radios[1], 2, 0);
    grid->addWidget(labels[1], 2, 1, left);
    grid->addWidget(sEdit, 2, 2);
    grid->addWidget(unitLabels[1], 2, 3);
    grid->addWidget(radios[2], 3, 0);
    grid->addWidget(labels[2], 3, 1, left);
    grid->addWidget(vEdit, 3, 2);
    grid->addWidget(unitLabels[2], 3, 3);
    auto* gap = new QLabel(this);
    gap->setContentsMargins(0, 0, 0, 0);
    gap->setMaximumHeight(1);
    grid->addWidget(gap, 4, 1);
    grid->addWidget(radios[3], 5, 0);
    grid->addWidget(labels[3], 5, 1, left);
    grid->addWidget(rEdit, 5, 2);
    grid->addWidget(radios[4], 6, 0);
    grid->addWidget(labels[4], 6, 1, left);
    grid->addWidget(gEdit, 6, 2);
    grid->addWidget(radios[5], 7, 0);
    grid->addWidget(labels[5], 7, 1, left);
    grid->addWidget(bEdit, 7, 2);
    grid->addWidget(labels[6], 8, 0, Qt::AlignRight | Qt::AlignVCenter);
    hexEdit = new QLineEdit(this);
    hexEdit->setAlignment(Qt::AlignLeft);
    hexEdit->setMaximumWidth(78);
    // The mask "Hh hh hh" makes eight characters: one required hex digit, five optional ones and
    // two blanks between the pairs.
    hexEdit->setMaxLength(8);
    hexEdit->setInputMask(QStringLiteral("Hh hh hh"));
    hexEdit->setValidator(new HexStringValidator(hexEdit));
    grid->addWidget(hexEdit, 8, 1, 1, 2);
    // Radio 2, the value row, is the starting choice, the same as the settings default.
    radios[2]->setChecked(true);

    if (cmykColumn) {
        // CMYK boxes go in columns 6 to 8 of rows 1 to 4, with column 4 kept at least 30 pixels
        // wide as a gap.
        grid->setColumnMinimumWidth(4, 30);
        for (int i = 0; i < 4; ++i) {
            cmykLabels[i] = new QLabel(this);
            cmykEdits[i] = new TWPercentSpinBox(this, 255);
            cmykUnits[i] = new QLabel(this);
            grid->addWidget(cmykLabels[i], 1 + i, 6, Qt::AlignRight | Qt::AlignVCenter);
            grid->addWidget(cmykEdits[i], 1 + i, 7);
            grid->addWidget(cmykUnits[i], 1 + i, 8);
            // Each CMYK box reports to CMYKEdited, which reads all four boxes.
            connect(cmykEdits[i], &QSpinBox::valueChanged, this, &TWColorShower::CMYKEdited);
        }
    }

    // Reverting the swatch sets its colour and reports it, as an edit would.
    connect(swatch, &TWColorShowLabel::colorReverted, this, &TWColorShower::setColorAndEmitColorChanged);
    for (TWColSpinBox* box : {rEdit, gEdit, bEdit})
        connect(box, &QSpinBox::valueChanged, this, &TWColorShower::rgbEd);
    for (QSpinBox* box : {hEdit, static_cast<QSpinBox*>(sEdit), static_cast<QSpinBox*>(vEdit)})
        connect(box, &QSpinBox::valueChanged, this, &TWColorShower::hsvEd);
    // textEdited fires only for the user's typing, not for setText.
    connect(hexEdit, &QLineEdit::textEdited, this, &TWColorShower::RawHexEdited);
    connect(radios[0], &QRadioButton::toggled, this, &TWColorShower::HSV_H_Radio_Toggle);
    connect(radios[1], &QRadioButton::toggled, this, &TWColorShower::HSV_S_Radio_Toggle);
    connect(radios[2], &QRadioButton::toggled, this, &TWColorShower::HSV_V_Radio_Toggle);
    connect(radios[3], &QRadioButton::toggled, this, &TWColorShower::RGB_R_Radio_Toggle);
    connect(radios[4], &QRadioButton::toggled, this, &TWColorShower::RGB_G_Radio_Toggle);
    connect(radios[5], &QRadioButton::toggled, this, &TWColorShower::RGB_B_Radio_Toggle);
    retranslateStrings();
}

void TWColorShower::retranslateStrings()
{
    // The first "B:" labels the value row and the second labels the blue row.
    const char* texts[7] = {"H:", "S:", "B:", "R:", "G:", "B:", "#"};
    for (int i = 0; i < 7; ++i)
        labels[i]->setText(TWColorDialog::tr(texts[i]));
    unitLabels[0]->setText(QString(QChar(0xB0)));
    unitLabels[1]->setText(TWColorDialog::tr("%"));
    unitLabels[2]->setText(TWColorDialog::tr("%"));
    if (cmykColumn) {
        const char* names[4] = {"C:", "M:", "Y:", "K:"};
        for (int i = 0; i < 4; ++i) {
            cmykLabels[i]->setText(TWColorDialog::tr(names[i]));
            cmykUnits[i]->setText(TWColorDialog::tr("%"));
        }
    }
}

void TWColorShower::ConvertThroughHost(int from, const short* in, int to, short* out) const
{
    // Without a filter or an adapter nothing is converted, and out keeps what the caller put in
    // it.
    IHostAdapter* adapter = pGenFilter ? pGenFilter->GetHostAdapter() : nullptr;
    if (adapter)
        adapter->ConvertColor(static_cast<ColorSpace>(from), in, static_cast<ColorSpace>(to), out);
}

void TWColorShower::RadioToggled(int id, bool on)
{
    // An exclusive radio group toggles twice on a change, off for the old button and on for the
    // new one; only the new one is acted on.
    if (!on)
        return;
    dominantId = id;
    emit DominantColorComponentChanged(static_cast<DominantComponentId>(id));
}

void TWColorShower::ForceDominantId(DominantComponentId id)
{
    // Ids outside 0 to 5 check no button. The id is stored and emitted even when its button was
    // already checked and toggled nothing, so the pickers always receive it.
    if (id >= 0 && id <= 5)
        radios[id]->setChecked(true);
    dominantId = id;
    emit DominantColorComponentChanged(id);
}

int TWColorShower::RetrieveSavedDominantId()
{
    // Returns 2, the value, when nothing has been saved yet.
    return QSettings().value(QString::fromLatin1(COLOR_COMPONENT_STRING), 2).toInt();
}

void TWColorShower::SaveCurrentDominantId()
{
    QSettings().setValue(QString::fromLatin1(COLOR_COMPONENT_STRING), dominantId);
}

void TWColorShower::showCurrentColor()
{
    swatch->setColor(TWColor(current));
    swatch->update();
}

void TWColorShower::UpdateHSVEditsFromCurrentColor()
{
    // QColor gives -1 as the hue of a grey; the box shows 0 instead.
    SetQuietly(hEdit, std::max(0, current.hsvHue()));
    sEdit->setValue(static_cast<double>(current.hsvSaturation()));
    vEdit->setValue(static_cast<double>(current.value()));
}

void TWColorShower::UpdateRgbEditsFromCurrentColor()
{
    rEdit->setValue(current.red());
    gEdit->setValue(current.green());
    bEdit->setValue(current.blue());
}

void TWColorShower::UpdateRawHexEditFromCurrentColor()
{
    const bool was = hexEdit->blockSignals(true);
    // Six zero-padded hex digits with the alpha dropped: red 255, green 16, blue 0 gives "ff1000",
    // which the input mask shows as pairs.
    hexEdit->setText(QStringLiteral("%1").arg(current.rgb() & 0xffffff, 6, 16, QLatin1Char('0')));
    hexEdit->blockSignals(was);
}

void TWColorShower::UpdateCMYKEditsFromCurrentColor()
{
    if (!cmykColumn)
        return;
    const short in[4] = {static_cast<short>(current.red()), static_cast<short>(current.green()),
                         static_cast<short>(current.blue()), 255};
    short out[4] = {0, 0, 0, 0};
    // Without an adapter out stays all zero, and every box then shows 100.
    ConvertThroughHost(ColorSpaceRGB, in, ColorSpaceCMYK, out);
    for (int i = 0; i < 4; ++i)
        SetQuietly(static_cast<QSpinBox*>(cmykEdits[i]), CmykPercent(out[i]));
}

void TWColorShower::UpdateCMYKEditsFromCmykMembers()
{
    if (!cmykColumn)
        return;
    // Shows the stored CMYK components as they are, with no round trip through RGB.
    for (int i = 0; i < 4; ++i)
        SetQuietly(static_cast<QSpinBox*>(cmykEdits[i]), CmykPercent(cmyk[i]));
}

void TWColorShower::rgbEd()
{
    // An RGB edit makes the QColor authoritative again, so currentTWColor returns RGB.
    cmykAuthoritative = false;
    current = QColor(rEdit->value(), gEdit->value(), bEdit->value());
    UpdateHSVEditsFromCurrentColor();
    UpdateCMYKEditsFromCurrentColor();
    UpdateRawHexEditFromCurrentColor();
    showCurrentColor();
    emit currentColorChanged(current);
}

void TWColorShower::hsvEd()
{
    cmykAuthoritative = false;
    // Saturation and value are read as doubles and truncated to int.
    current = QColor::fromHsv(hEdit->value(), static_cast<int>(sEdit->value()), static_cast<int>(vEdit->value()));
    UpdateRgbEditsFromCurrentColor();
    UpdateCMYKEditsFromCurrentColor();
    UpdateRawHexEditFromCurrentColor();
    showCurrentColor();
    emit currentColorChanged(current);
}

void TWColorShower::RawHexEdited(QString value)
{
    cmykAuthoritative = false;
    bool ok = false;
    // Blanks from the mask are removed before parsing: "ff 0" becomes "ff0", which is 0xff0, the
    // colour with green 15 and blue 240. A text with no digits fails and leaves the colour as it
    // was.
    const uint rgb = value.remove(QLatin1Char(' ')).toUInt(&ok, 16);
    if (!ok)
        return;
    // Full alpha is forced, and only the low 24 bits are used.
    current = QColor(QRgb(0xff000000u | (rgb & 0xffffffu)));
    UpdateHSVEditsFromCurrentColor();
    UpdateRgbEditsFromCurrentColor();
    UpdateCMYKEditsFromCurrentColor();
    showCurrentColor();
    emit currentColorChanged(current);
}

void TWColorShower::CMYKEdited()
{
    cmykAuthoritative = true;
    short in[4];
    for (int i = 0; i < 4; ++i) {
        // A percentage from the base QSpinBox::value becomes 255 minus the ink in integer steps:
        // 50 gives 255 - 12750 / 100 = 255 - 127 = 128, and the float keeps that for
        // currentTWColor.
        cmyk[i] = static_cast<float>(255 - static_cast<int>(cmykEdits[i]->QSpinBox::value() * 255 / 100));
        in[i] = static_cast<short>(cmyk[i]);
    }
    // out starts as the current RGB, so without an adapter the colour stays as it was; the result
    // is then clamped into 0 to 255.
    short out[4] = {static_cast<short>(current.red()), static_cast<short>(current.green()),
                    static_cast<short>(current.blue()), 255};
    ConvertThroughHost(ColorSpaceCMYK, in, ColorSpaceRGB, out);
    current = QColor(std::clamp<int>(out[0], 0, 255), std::clamp<int>(out[1], 0, 255), std::clamp<int>(out[2], 0, 255));
    UpdateRgbEditsFromCurrentColor();
    UpdateHSVEditsFromCurrentColor();
    UpdateRawHexEditFromCurrentColor();
    showCurrentColor();
    emit currentColorChanged(current);
}

void TWColorShower::setColor(QColor new_color)
{
    // A QColor from the bar ends any CMYK authority; nothing is emitted here.
    cmykAuthoritative = false;
    current = new_color;
    UpdateHSVEditsFromCurrentColor();
    UpdateRgbEditsFromCurrentColor();
    UpdateRawHexEditFromCurrentColor();
    UpdateCMYKEditsFromCurrentColor();
    showCurrentColor();
}

void TWColorShower::setColor(const TWColor& color)
{
    current = color.ToQColor();
    // A CMYK TWColor keeps its four components, which are shown without conversion and returned by
    // currentTWColor; a colour in any other space gets its CMYK boxes through the host's
    // conversion.
    if (color.GetColorSpace() == ColorSpaceCMYK) {
        for (int i = 0; i < 4; ++i)
            cmyk[i] = color.GetComponent(i);
        UpdateCMYKEditsFromCmykMembers();
        cmykAuthoritative = true;
    } else {
        cmykAuthoritative = false;
        UpdateCMYKEditsFromCurrentColor();
    }
    UpdateHSVEditsFromCurrentColor();
    UpdateRgbEditsFromCurrentColor();
    UpdateRawHexEditFromCurrentColor();
    showCurrentColor();
}

void TWColorShower::setColorAndEmitColorChanged(TWColor new_color)
{
    // setColor emits nothing, so the change is reported here.
    setColor(new_color);
    emit currentColorChanged(current);
}

void TWColorShower::currentColorRequested()
{
    emit currentColorChanged(current);
}

TWColor TWColorShower::currentTWColor() const
{
    // The stored float components are rounded to the nearest whole number.
    if (cmykAuthoritative) {
        TWColor color;
        color.Set(ColorSpaceCMYK, static_cast<short>(std::floor(cmyk[0] + 0.5)), static_cast<short>(std::floor(cmyk[1] + 0.5)),
                  static_cast<short>(std::floor(cmyk[2] + 0.5)), static_cast<short>(std::floor(cmyk[3] + 0.5)));
        return color;
    }
    return TWColor(current);
}

TWColor TWColorShower::initialColor() const
{
    return swatch->initialColor();
}

// ---------------------------------------------------------------------------------------------
TWColorDialog::TWColorDialog(const TWColor& color, QWidget* parent) : QDialog(parent)
{
    // The context help button is removed from the default flags.
    setWindowFlags(DefaultWindowFlags & ~Qt::WindowContextHelpButtonHint);
    setSizeGripEnabled(false);
    setWindowTitle(tr("Select Color"));

    auto* mainLayout = new QHBoxLayout(this);
    // SetFixedSize keeps the dialog at its layout's size, and the size grip is switched off as
    // well.
    mainLayout->setSizeConstraint(QLayout::SetFixedSize);
    mainLayout->setContentsMargins(10, 5, 10, 10);
    const int s = mainLayout->spacing();

    auto* leftPart = new QHBoxLayout;
    leftPart->addSpacing(s / 2);
    field = new TWColorPicker(this);
    field->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    leftPart->addWidget(field);
    leftPart->addSpacing(s / 2);
    bar = new TWColorLuminancePicker(this);
    bar->setFixedSize(30, 300);
    leftPart->addWidget(bar);
    leftPart->addStretch();
    mainLayout->addLayout(leftPart);

    shower = new TWColorShower(this, color);

    // The bar sets a colour on the shower directly, and the shower broadcasts the dominant
    // component and the current colour to both pickers. The bar passes its dominant value to the
    // field, and the field passes its other two values to the bar. Either picker can ask the
    // shower to report the current colour again.
    connect(bar, &TWColorLuminancePicker::newColor, shower, qOverload<QColor>(&TWColorShower::setColor));
    connect(shower, &TWColorShower::DominantColorComponentChanged, field, &TWColorPicker::setDominantColorComponent);
    connect(shower, &TWColorShower::DominantColorComponentChanged, bar,
            &TWColorLuminancePicker::setDominantColorComponent);
    connect(shower, &TWColorShower::currentColorChanged, field, &TWColorPicker::setCurrentColor);
    connect(shower, &TWColorShower::currentColorChanged, bar, &TWColorLuminancePicker::setCurrentColor);
    connect(bar, &TWColorLuminancePicker::newDominantValue, field, &TWColorPicker::setDominantValue);
    connect(field, &TWColorPicker::newNonDominantValues, bar, &TWColorLuminancePicker::setNonDominantComponentValues);
    connect(field, &TWColorPicker::needCurrentColor, shower, &TWColorShower::currentColorRequested);
    connect(bar, &TWColorLuminancePicker::needCurrentColor, shower, &TWColorShower::currentColorRequested);

    // Applied after the connections so the pickers receive the saved component; the matching radio
    // is checked as well.
    shower->ForceDominantId(static_cast<DominantComponentId>(TWColorShower::RetrieveSavedDominantId()));

    auto* rightPart = new QVBoxLayout;
    rightPart->addWidget(shower);
    buttons = new QDialogButtonBox(this);
    cancel = buttons->addButton(QDialogButtonBox::Cancel);
    ok = buttons->addButton(QDialogButtonBox::Ok);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    ok->setDefault(true);
    rightPart->addWidget(buttons);
    mainLayout->addLayout(rightPart);

    shower->retranslateStrings();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    // setColor(TWColor) emits nothing, so the pickers get the first colour through the explicit
    // emit that follows.
    shower->setColor(color);
    emit shower->currentColorChanged(shower->currentColor());
}

TWColor TWColorDialog::PickColor()
{
    // cancelled is set by done, which runs before exec returns.
    exec();
    // A cancelled dialog returns the colour it opened with; an accepted one returns the current
    // colour, in CMYK when CMYK is authoritative.
    return cancelled ? shower->initialColor() : shower->currentTWColor();
}

void TWColorDialog::done(int result)
{
    // The base closes the dialog first. On acceptance the chosen colour is stored, the dominant
    // component is saved and colorSelected is emitted.
    QDialog::done(result);
    if (result == QDialog::Accepted) {
        selected = shower->currentColor();
        cancelled = false;
        shower->SaveCurrentDominantId();
        emit colorSelected(selected);
    } else {
        selected = QColor();
        cancelled = true;
    }
}

void TWColorDialog::setVisible(bool visible)
{
    if (visible) {
        // A show of a dialog already explicitly shown, or a hide of one already explicitly hidden,
        // is dropped.
        if (testAttribute(Qt::WA_WState_ExplicitShowHide) && !testAttribute(Qt::WA_WState_Hidden))
            return;
        // Each new show clears the last selection.
        selected = QColor();
    } else if (testAttribute(Qt::WA_WState_ExplicitShowHide) && testAttribute(Qt::WA_WState_Hidden)) {
        return;
    }
    setAttribute(Qt::WA_DontShowOnScreen, false);
    QDialog::setVisible(visible);
}

void TWColorDialog::changeEvent(QEvent* event)
{
    // Labels follow a language change.
    if (event->type() == QEvent::LanguageChange)
        shower->retranslateStrings();
    QDialog::changeEvent(event);
}
