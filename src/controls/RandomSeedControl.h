#pragma once
// The random seed of the film look (1 to 9999: its key's range in the parameter table): a
// "Random Seed" button that draws a new seed and a four-digit field in which the seed can be
// read and typed.
//
// - The button always reports the drawn seed (1 to 9998: the draw excludes its upper bound)
//   and asks for an undo step, even when the draw repeats the last seed.
// - A typed seed is committed when the field loses focus (Return alone does not commit), and
//   only when it differs from the seed the filter object holds now (pGenFilter's current
//   parameters; without a filter object, from the seed last shown). A text outside 1..9999
//   restores the last seed silently. Escape over a typed seed shows the last seed again and
//   does nothing else; over the seed not typed into it is the window's Escape.
// - A pushed seed is shown silently.
// GUI thread only.

#include "controls/ParameterControl.h"
#include "imaging/PseudoRandomSequence.h"

class QHBoxLayout;
class QLineEdit;
class QPushButton;

class RandomSeedControl : public ParameterControl
{
    Q_OBJECT
public:
    explicit RandomSeedControl(int key);

    QVector<int> GetKeys() const override { return {key}; }
    bool eventFilter(QObject* obj, QEvent* ev) override;

    QPushButton* Button() const { return button; }
    QLineEdit* SeedEdit() const { return seedEdit; }
    int CurrentSeed() const { return currentSeed; }

signals:
    void AddUndoStep();

public slots:
    void SetValueWithKey(int in_key, QVariant val) override;

protected slots:
    virtual void OnValueChanged();
    void OnButtonPressed();

private:
    int key;
    int minSeed = 0; // the seed key's range (ParameterTable)
    int maxSeed = 0;
    int currentSeed = 1;
    QPushButton* button = nullptr;
    QLineEdit* seedEdit = nullptr;
    QHBoxLayout* layout = nullptr;
    PseudoRandomSequence generator;
};
