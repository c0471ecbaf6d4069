#pragma once
// The colour dialog of colour parameters: the field and bar (ColorPickerFields.h) on the left,
// the numeric panel (TWColorShower) on the right: the swatch, H/S/B (the radio buttons choose the
// component the bar shows), R/G/B, a hexadecimal field and, when the application runs as a
// plug-in server for a host that supports CMYK, C/M/Y/K; Cancel and OK (default) below.
//
// PickColor() runs it modally and returns the chosen TWColor: RGB, or CMYK when the user typed
// CMYK values last or was given a CMYK colour and changed nothing (so a CMYK colour reaches the
// host unchanged). Cancel returns the colour the dialog was built with. The chosen dominant
// component is kept under the root settings key "Color Picker Component Id" (default 2), written
// only on OK. CMYK conversions go through the host adapter of pGenFilter.
//
// GUI thread only.

#include "controls/ColorPickerFields.h"

#include <QDialog>
#include <QSpinBox>
#include <QValidator>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TWColorDialog;

// 0..255; setting from code never emits valueChanged.
class TWColSpinBox : public QSpinBox
{
public:
    explicit TWColSpinBox(QWidget* parent = nullptr);
    void setValue(int value);
};

// Empty text is acceptable; otherwise hexadecimal digits and the blanks of the field's mask.
class HexStringValidator : public QValidator
{
public:
    explicit HexStringValidator(QObject* parent = nullptr) : QValidator(parent) {}
    State validate(QString& text, int& pos) const override;
};

class TWColorShower : public QWidget
{
    Q_OBJECT
public:
    TWColorShower(TWColorDialog* parent, const TWColor& color);

    void setColor(const TWColor& color);
    TWColor currentTWColor() const;
    TWColor initialColor() const;
    QColor currentColor() const { return current; }
    bool HasCmykColumn() const { return cmykColumn; }
    int DominantId() const { return dominantId; }

    void showCurrentColor();
    void UpdateHSVEditsFromCurrentColor();
    void UpdateRgbEditsFromCurrentColor();
    void UpdateRawHexEditFromCurrentColor();
    void UpdateCMYKEditsFromCurrentColor();
    void UpdateCMYKEditsFromCmykMembers();
    void UpdateLabEditsFromCurrentColor() {}
    void ForceDominantId(DominantComponentId id);
    static int RetrieveSavedDominantId();
    void SaveCurrentDominantId();
    void retranslateStrings();

    // The widgets, for the dialog's layout and tests.
    TWColorShowLabel* Swatch() const { return swatch; }
    QSpinBox* HueEdit() const { return hEdit; }
    TWPercentSpinBox* SatEdit() const { return sEdit; }
    TWPercentSpinBox* BriEdit() const { return vEdit; }
    TWColSpinBox* RedEdit() const { return rEdit; }
    TWColSpinBox* GreenEdit() const { return gEdit; }
    TWColSpinBox* BlueEdit() const { return bEdit; }
    QLineEdit* HexEdit() const { return hexEdit; }
    TWPercentSpinBox* CmykEdit(int i) const { return cmykEdits[i]; }
    QRadioButton* Radio(int id) const { return radios[id]; }

signals:
    void currentColorChanged(QColor color);
    void DominantColorComponentChanged(DominantComponentId new_component);

public slots:
    void setColor(QColor new_color);
    void setColorAndEmitColorChanged(TWColor new_color);
    void currentColorRequested();

private slots:
    void rgbEd();
    void hsvEd();
    void LabEdited() {}
    void CMYKEdited();
    void RawHexEdited(QString value);
    void HSV_H_Radio_Toggle(bool on) { RadioToggled(0, on); }
    void HSV_S_Radio_Toggle(bool on) { RadioToggled(1, on); }
    void HSV_V_Radio_Toggle(bool on) { RadioToggled(2, on); }
    void RGB_R_Radio_Toggle(bool on) { RadioToggled(3, on); }
    void RGB_G_Radio_Toggle(bool on) { RadioToggled(4, on); }
    void RGB_B_Radio_Toggle(bool on) { RadioToggled(5, on); }
    void Lab_L_Radio_Toggle(bool) {}
    void Lab_a_Radio_Toggle(bool) {}
    void Lab_b_Radio_Toggle(bool) {}

private:
    void RadioToggled(int id, bool on);
    void ConvertThroughHost(int from, const short* in, int to, short* out) const;

    QColor current;
    float cmyk[4] = {255, 255, 255, 255};
    bool cmykAuthoritative = false;
    int dominantId = 2;
    bool cmykColumn = false;
    TWColorDialog* dialog = nullptr;
    TWColorShowLabel* swatch = nullptr;
    QSpinBox* hEdit = nullptr;
    TWPercentSpinBox* sEdit = nullptr;
    TWPercentSpinBox* vEdit = nullptr;
    TWColSpinBox* rEdit = nullptr;
    TWColSpinBox* gEdit = nullptr;
    TWColSpinBox* bEdit = nullptr;
    QLineEdit* hexEdit = nullptr;
    TWPercentSpinBox* cmykEdits[4] = {};
    QRadioButton* radios[6] = {};
    QLabel* labels[7] = {};  // H S B R G B #
    QLabel* unitLabels[3] = {};  // degree, %, %
    QLabel* cmykLabels[4] = {};
    QLabel* cmykUnits[4] = {};
};

class TWColorDialog : public QDialog
{
    Q_OBJECT
public:
    TWColorDialog(const TWColor& color, QWidget* parent);

    TWColor PickColor();
    bool wasCancelled() const { return cancelled; }

    void setVisible(bool visible) override;

    TWColorShower* Shower() const { return shower; }
    TWColorPicker* Field() const { return field; }
    TWColorLuminancePicker* Bar() const { return bar; }
    QPushButton* OkButton() const { return ok; }
    QPushButton* CancelButton() const { return cancel; }
    QDialogButtonBox* ButtonBox() const { return buttons; }

signals:
    void currentColorChanged(QColor color);
    void colorSelected(QColor color);

protected:
    void changeEvent(QEvent* event) override;
    void done(int result) override;

private:
    QDialogButtonBox* buttons = nullptr;
    TWColorPicker* field = nullptr;
    TWColorLuminancePicker* bar = nullptr;
    TWColorShower* shower = nullptr;
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    QColor selected;
    bool cancelled = true;
};
