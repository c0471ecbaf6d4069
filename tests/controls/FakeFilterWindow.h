#pragma once
// The editor window's side of the control contract, for tests: connects a control by signature
// as the window does, asks its keys once, pushes maps in ascending key order while marked
// pushing, stores reported values and undo steps only when not pushing, and drops an undo step
// equal to the newest one. Key presses that reach it (forwarded shortcuts) are recorded.

#include "controls/ParameterControl.h"

#include <QKeyEvent>
#include <QList>
#include <QMap>
#include <QVBoxLayout>
#include <QVariant>
#include <QWidget>

class FakeFilterWindow : public QWidget
{
    Q_OBJECT
public:
    FakeFilterWindow()
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(4, 4, 4, 4);
    }

    // Registers and places the control; returns the keys it named.
    QVector<int> Register(ParameterControl* control)
    {
        connect(this, SIGNAL(CurrentParametersChanged(int,QVariant)), control, SLOT(SetValueWithKey(int,QVariant)));
        connect(control, SIGNAL(ValueChanged(int,QVariant)), this, SLOT(OnUIParameterChanged(int,QVariant)));
        connect(control, SIGNAL(AddUndoStep()), this, SLOT(AddStepToUndoStack()));
        const QVector<int> keys = control->GetKeys();
        ++getKeysCalls;
        for (int key : keys)
            registeredKeys.insert(key, control);
        layout()->addWidget(control);
        return keys;
    }

    // Pushes a map (QMap iterates in ascending key order) while marked pushing.
    void Push(const QMap<int, QVariant>& map)
    {
        pushing = true;
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            emit CurrentParametersChanged(it.key(), it.value());
        pushing = false;
    }

    QMap<int, QVariant> current;
    QList<QMap<int, QVariant>> undoSteps;
    QList<QPair<int, QVariant>> reports;  // every report that was stored, in order
    int reportsWhilePushing = 0;
    int stepsWhilePushing = 0;
    int getKeysCalls = 0;
    QMap<int, ParameterControl*> registeredKeys;
    struct Key { int key; Qt::KeyboardModifiers modifiers; };
    QList<Key> keys;  // forwarded key presses
    bool pushing = false;

signals:
    void CurrentParametersChanged(int key, QVariant value);

public slots:
    void OnUIParameterChanged(int key, QVariant value)
    {
        if (pushing) {
            ++reportsWhilePushing;
            return;
        }
        current.insert(key, value);
        reports.append({key, value});
    }
    void AddStepToUndoStack()
    {
        if (pushing) {
            ++stepsWhilePushing;
            return;
        }
        if (!undoSteps.isEmpty() && undoSteps.last() == current)
            return;
        undoSteps.append(current);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Control || event->key() == Qt::Key_Shift)
            return;  // QTest presses the modifier keys on their own first
        keys.append({event->key(), event->modifiers()});
        event->accept();
    }
};
