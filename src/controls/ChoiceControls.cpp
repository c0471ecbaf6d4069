/*
 * Builds the check box, list box and radio group parameter controls. Each reports its key's value
 * through ValueChanged, asks for an undo step only on a user edit, and takes pushed values through
 * SetValueWithKey.
 */
#include "controls/ChoiceControls.h"

#include "controls/ComboBox.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>

// ---------------------------------------------------------------------------------------------
CheckboxControl::CheckboxControl(int key, const QString& label, const QString& toolTip) : key(key)
{
    setToolTip(toolTip);
    checkBox = new QCheckBox(label);
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(checkBox);
    setLayout(layout);
    // stateChanged fires for clicks and pushes alike, while clicked fires only for user activation
    // and comes after it, so a click reports the value before asking for the undo step.
    connect(checkBox, &QCheckBox::stateChanged, this, &CheckboxControl::OnCheckboxStateChanged);
    connect(checkBox, &QCheckBox::clicked, this, &CheckboxControl::OnClicked);
}

void CheckboxControl::OnCheckboxStateChanged(int state)
{
    // A partially checked state also counts as true.
    emit ValueChanged(key, QVariant(state != Qt::Unchecked));
}

void CheckboxControl::OnClicked(bool)
{
    emit AddUndoStep();
}

void CheckboxControl::SetValueWithKey(int in_key, QVariant val)
{
    if (in_key != key)
        return;
    checkBox->setChecked(val.toBool());  // not blocked: a change is reported (see the header)
}

// ---------------------------------------------------------------------------------------------
ListBoxControl::ListBoxControl(int key, QString label, const QString& toolTip) : key(key)
{
    comboBox = new ComboNoWheel;
    comboBox->setToolTip(toolTip);
    auto* text = new QLabel(label);
    text->setToolTip(toolTip);
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(text, 1);
    layout->addWidget(comboBox, 3);
    setLayout(layout);
    // currentIndexChanged also fires for pushes, which block it; activated fires only on a user
    // choice, after the index change.
    connect(comboBox, &QComboBox::currentIndexChanged, this, &ListBoxControl::OnSelectionChanged);
    connect(comboBox, &QComboBox::activated, this, &ListBoxControl::OnActivated);
}

void ListBoxControl::AddPair(int value, const QString& text)
{
    comboBox->addItem(text, QVariant(value));
}

void ListBoxControl::OnSelectionChanged(int newIndex)
{
    // Index -1 means there is no current entry, as after the list is cleared; the first entry is
    // selected silently and its value reported, which is 0 when the list is empty.
    if (newIndex == -1) {
        const bool was = comboBox->blockSignals(true);
        comboBox->setCurrentIndex(0);
        comboBox->blockSignals(was);
        newIndex = 0;
    }
    emit ValueChanged(key, QVariant(comboBox->itemData(newIndex).toInt()));
}

void ListBoxControl::OnActivated(int)
{
    emit AddUndoStep();
}

void ListBoxControl::SetValueWithKey(int in_key, QVariant val)
{
    if (in_key != key)
        return;
    const int v = val.toInt();
    const bool was = comboBox->blockSignals(true);
    int found = -1;
    // When values repeat, the first entry carrying the value wins.
    for (int i = 0; i < comboBox->count() && found < 0; ++i) {
        if (comboBox->itemData(i).toInt() == v)
            found = i;
    }
    if (found >= 0)
        comboBox->setCurrentIndex(found);
    else if (v >= comboBox->count()) {
        if (comboBox->count() > 0)
            comboBox->setCurrentIndex(0);
    } else {
        // A small number is taken as a position (the product's codes never are).
        comboBox->setCurrentIndex(v - 1);
    }
    comboBox->blockSignals(was);
}

// ---------------------------------------------------------------------------------------------
RadioGroupControl::RadioGroupControl(int key, QString title, const QString& toolTip, int columns, int rows)
    : key(key), columns(columns), rows(rows)
{
    auto* outer = new QVBoxLayout;
    outer->setContentsMargins(0, 0, 0, 0);
    groupBox = new QGroupBox(title, this);
    groupBox->setToolTip(toolTip);
    gridLayout = new QGridLayout;
    // The top margin grows with the font: height 18 gives (18 - 12) * 1.5 = 9 pixels, and any
    // height up to 12 gives 0.
    const int top = std::max(0, static_cast<int>((QFontMetrics(font()).height() - 12) * 1.5));
    gridLayout->setContentsMargins(5, top, 5, 12);
    groupBox->setLayout(gridLayout);
    outer->addWidget(groupBox);
    setLayout(outer);
}

void RadioGroupControl::AddPair(int value, const QString& text, const QString& toolTip)
{
    // Takes the first free cell, row by row: with 2 columns, the third pair lands in row 1, column
    // 0.
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            if (gridLayout->itemAtPosition(r, c))
                continue;
            auto* button = new QRadioButton(text, groupBox);
            button->setMinimumHeight(25);
            if (!toolTip.isEmpty())
                button->setToolTip(toolTip);
            buttons.insert(value, button);
            gridLayout->addWidget(button, r, c, Qt::AlignLeft | Qt::AlignVCenter);
            connect(button, &QRadioButton::toggled, this, &RadioGroupControl::selectionChanged);
            return;
        }
    }
    // Every cell is taken: the pair is ignored.
}

void RadioGroupControl::selectionChanged(bool on)
{
    // A click toggles two buttons; only the one turned on reports, so each click reports once.
    if (!on)
        return;
    for (auto it = buttons.constBegin(); it != buttons.constEnd(); ++it) {
        if (it.value()->isChecked()) {
            emit ValueChanged(key, QVariant(it.key()));
            emit AddUndoStep();
            return;
        }
    }
}

void RadioGroupControl::SetValueWithKey(int in_key, QVariant val)
{
    if (in_key != key)
        return;
    QRadioButton* button = buttons.value(val.toInt(), nullptr);
    if (!button)
        return;
    // Only the new button's signals are blocked; the old button's toggled(false) still reaches
    // selectionChanged, which ignores it, so the push stays silent.
    const bool was = button->blockSignals(true);
    button->setChecked(true);
    button->blockSignals(was);
}
