/*
 * Builds and runs the seed control. The constructor takes the seed range from the parameter table,
 * sizes a validated field for it and wires the button. The event filter on the field commits on
 * focus loss and handles Escape. SetValueWithKey shows pushed seeds silently, while OnValueChanged
 * and OnButtonPressed report new seeds with an undo step. currentSeed holds the last seed shown or
 * reported, and the field falls back to it.
 */
#include "controls/RandomSeedControl.h"

#include "filter/GeneralFilter.h"
#include "filter/params/ParameterKeys.h"
#include "filter/params/ParameterTable.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

RandomSeedControl::RandomSeedControl(int key) : key(key)
{
    // The key's range in the parameter table; the film look's seed range for a key it does not bound.
    const ParameterTable::Parameter* row = ParameterTable::Find(key);
    // Both a missing row and an unbounded one take the range of Keys::RndS.
    if (!row || !row->bounded)
        row = ParameterTable::Find(Keys::RndS);
    minSeed = static_cast<int>(row->minimum);
    maxSeed = static_cast<int>(row->maximum);
    // The digit count of the maximum limits the field length: a maximum of 9999 gives 4.
    const int digits = static_cast<int>(QString::number(maxSeed).size());

    // Seeded from the clock, so the button's draws differ between runs.
    generator.SeedFromTime();
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Maximum);
    setToolTip(tr("Controls the random aspect of the filter"));

    button = new QPushButton(tr("Random Seed"));

    seedEdit = new QLineEdit;
    auto* validator = new QIntValidator(minSeed, maxSeed, seedEdit);
    validator->setLocale(QLocale::c());
    seedEdit->setValidator(validator);
    seedEdit->setMaxLength(digits);
    seedEdit->setAlignment(Qt::AlignRight);
    // Width is measured on the widest seed plus two digits of room: with 4 digits, the text
    // "999900".
    const QString widest = QString(digits, QLatin1Char('9')) + QStringLiteral("00");
    seedEdit->setFixedWidth(QFontMetrics(seedEdit->font()).size(Qt::TextSingleLine, widest).width());
    // The filter lets eventFilter see the field's focus and key events before the field does.
    seedEdit->installEventFilter(this);

    layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button);
    layout->addWidget(seedEdit);
    layout->addStretch();
    setLayout(layout);
    connect(button, &QPushButton::clicked, this, &RandomSeedControl::OnButtonPressed);

    setStyleSheet(QStringLiteral("QLineEdit:!focus:!hover { border: none ; background-color: transparent; }"));
}

bool RandomSeedControl::eventFilter(QObject* obj, QEvent* ev)
{
    // Leaving the field commits the typed text; the event still reaches the field, since the
    // filter returns false for it.
    if (obj == seedEdit && ev->type() == QEvent::FocusOut)
        OnValueChanged();
    // Escape over a typed seed shows the last seed again and ends there (leaving the field would
    // otherwise take the typing); over the seed itself it is the window's Escape.
    if (obj == seedEdit && (ev->type() == QEvent::ShortcutOverride || ev->type() == QEvent::KeyPress)
        && static_cast<QKeyEvent*>(ev)->key() == Qt::Key_Escape && seedEdit->isModified()
        && seedEdit->text() != QString::number(currentSeed)) {
        // Both ShortcutOverride and KeyPress are eaten, so no window shortcut takes this Escape;
        // only the KeyPress restores the text, so that happens once.
        if (ev->type() == QEvent::KeyPress) {
            seedEdit->setText(QString::number(currentSeed));
            seedEdit->selectAll();
        }
        ev->accept();
        return true;
    }
    return false;
}

void RandomSeedControl::SetValueWithKey(int in_key, QVariant val)
{
    if (in_key != key)
        return;
    // A pushed value is stored and shown as given, with no range check and no signal.
    currentSeed = val.toInt();
    seedEdit->setText(QString::number(currentSeed));
}

void RandomSeedControl::OnValueChanged()
{
    // Empty or non-numeric text reads as 0, which is restored like any other out-of-range text
    // when the minimum is above 0.
    const int s = seedEdit->text().toInt();
    if (s < minSeed || s > maxSeed) {
        seedEdit->setText(QString::number(currentSeed));
        return;
    }
    // The comparison uses the filter object's stored seed, so a seed typed back to the value
    // already stored is not reported again.
    const int stored = pGenFilter ? pGenFilter->CurrentParameters().GetParameter<int>(key) : currentSeed;
    if (s == stored)
        return;
    currentSeed = s;
    emit ValueChanged(key, QVariant(s));
    emit AddUndoStep();
}

void RandomSeedControl::OnButtonPressed()
{
    // No comparison with the last seed: a repeated draw is still reported with an undo step.
    currentSeed = generator.Random(minSeed, maxSeed);
    seedEdit->setText(QString::number(currentSeed));
    emit ValueChanged(key, QVariant(currentSeed));
    emit AddUndoStep();
}
