#pragma once
// A parameter control for the window's tests: owns the keys it is given, records every pushed
// value, and reports edits and gesture ends on request.
#include "controls/ParameterControl.h"

#include <QList>
#include <QPair>

namespace windowtest {

class FakeControl : public ParameterControl
{
    Q_OBJECT
public:
    explicit FakeControl(QVector<int> keys) : m_keys(std::move(keys)) {}
    QVector<int> GetKeys() const override { return m_keys; }
    void SetValueWithKey(int key, QVariant value) override
    {
        if (m_keys.contains(key))
            pushed.append({key, value});
    }
    void Edit(int key, const QVariant& value) { emit ValueChanged(key, value); }
    void EndGesture() { emit AddUndoStep(); }
    QVariant LastPushed(int key) const
    {
        for (int i = pushed.size() - 1; i >= 0; --i)
            if (pushed[i].first == key)
                return pushed[i].second;
        return QVariant();
    }
    QList<QPair<int, QVariant>> pushed;

signals:
    void AddUndoStep();

private:
    QVector<int> m_keys;
};

} // namespace windowtest
