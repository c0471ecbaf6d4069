#pragma once
// The base of every parameter control of the effect tabs: a widget that edits one or more
// parameters named by four-character key.
//
// The contract with the editor window, which owns the values:
// - GetKeys() names every key the control edits; it is asked once, at registration.
// - SetValueWithKey(key, value) shows a pushed value. Keys the control does not own are
//   ignored without a signal. Most controls show a push silently; those that report it say so
//   in their header (the window ignores reports while it pushes).
// - ValueChanged(key, value) reports each user edit in the key's registered type (bool, int,
//   double or the text form of a compound value). A gesture may report many times.
// - AddUndoStep(), declared by each concrete control (the window connects by signature), ends a
//   gesture that changed a value; the window drops a step equal to its last one.
// Composite controls keep inner controls with keys of their own choosing (the small keys 0 to
// 5) and re-report their edits under the real keys; inner controls are never registered.
//
// Thread rule: GUI thread only; every connection is direct.

#include <QStringList>
#include <QVariant>
#include <QVector>
#include <QWidget>

class ParameterControl : public QWidget
{
    Q_OBJECT
public:
    explicit ParameterControl(QWidget* parent = nullptr) : QWidget(parent) {}

    virtual QVector<int> GetKeys() const = 0;

    // The width in pixels of the widest text in the application's default font at 12 points;
    // 0 for an empty list. Composite controls use it as their sliders' label column width.
    static int GetMaximumWidth(const QStringList& texts);

signals:
    void ValueChanged(int key, QVariant val);

public slots:
    virtual void SetValueWithKey(int key, QVariant val) = 0;
};
