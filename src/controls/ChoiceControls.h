#pragma once
// Parameter controls for parameters that take one of a few values, one key each.
//
// CheckboxControl (bool): a user click reports the new state, then asks for an undo step. A
// pushed value is set WITHOUT blocking the box's signals, so a push that changes the state is
// reported once through ValueChanged (harmless: the window ignores reports while it pushes);
// it never asks for an undo step, which only a click does.
//
// ListBoxControl (int): a label and a ComboNoWheel whose entries carry their values as
// user-role data (AddPair). Choosing an entry reports its value, then the activation asks for an
// undo step (re-choosing the current entry asks only for the step, which the window drops).
// Pushes are silent: an unknown value v selects the first entry when v is not below the number
// of entries (the four-character codes always are), else entry v - 1 (v = 0: no entry).
//
// RadioGroupControl (int): a titled group of radio buttons in a columns x rows grid, filled row
// by row (AddPair; a pair that finds no free cell is ignored). A click reports the checked
// button's value, then asks for an undo step. A pushed value without a button changes nothing.
//
// All reachable by keyboard: Space on the check box, arrows in the list and between radio
// buttons; a keyboard edit reports and asks for its step as the mouse edit does. GUI thread only.

#include "controls/ParameterControl.h"

#include <QMap>

class ComboNoWheel;
class QCheckBox;
class QGridLayout;
class QGroupBox;
class QRadioButton;

class CheckboxControl : public ParameterControl
{
    Q_OBJECT
public:
    CheckboxControl(int key, const QString& label, const QString& toolTip);
    QVector<int> GetKeys() const override { return {key}; }
    QCheckBox* CheckBox() const { return checkBox; }

signals:
    void AddUndoStep();

protected slots:
    virtual void OnCheckboxStateChanged(int state);

public slots:
    void SetValueWithKey(int in_key, QVariant val) override;

protected slots:
    virtual void OnClicked(bool val);

private:
    int key;
    QCheckBox* checkBox = nullptr;
};

class ListBoxControl : public ParameterControl
{
    Q_OBJECT
public:
    ListBoxControl(int key, QString label, const QString& toolTip);
    QVector<int> GetKeys() const override { return {key}; }
    void AddPair(int value, const QString& text);
    ComboNoWheel* List() const { return comboBox; }

signals:
    void AddUndoStep();

public slots:
    void SetValueWithKey(int in_key, QVariant val) override;

protected slots:
    virtual void OnSelectionChanged(int newIndex);
    virtual void OnActivated(int newIndex);

private:
    int key;
    ComboNoWheel* comboBox = nullptr;
};

class RadioGroupControl : public ParameterControl
{
    Q_OBJECT
public:
    RadioGroupControl(int key, QString title, const QString& toolTip, int columns, int rows);
    QVector<int> GetKeys() const override { return {key}; }
    void AddPair(int value, const QString& text, const QString& toolTip);
    QRadioButton* Button(int value) const { return buttons.value(value, nullptr); }
    QGroupBox* GroupBox() const { return groupBox; }
    QGridLayout* Grid() const { return gridLayout; }

signals:
    void AddUndoStep();

public slots:
    void SetValueWithKey(int in_key, QVariant val) override;

private slots:
    void selectionChanged(bool on);

private:
    int key;
    QMap<int, QRadioButton*> buttons;  // by value, ascending
    int columns;
    int rows;
    QGroupBox* groupBox = nullptr;
    QGridLayout* gridLayout = nullptr;
};
