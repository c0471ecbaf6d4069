#pragma once
// Drop-down lists of the editor.
//
// ComboBox: once it has had a current entry it does not stay without one. When the current
// entry goes away (removed, list cleared, index set to -1) it makes its last accepted entry
// current again; each accepted entry is reported through sanitizedCurrentIndexChanged(int),
// never -1. Its own connection to currentIndexChanged(int) is made in the constructor, before
// any user's, so a later slot sees the restoring index before the -1 that caused it. Changes
// made while the box's signals are blocked bypass all this: they are neither remembered nor
// restored. A remembered entry that no longer exists (list cleared or shortened) is not restored.
//
// ComboNoWheel: a ComboBox that leaves the mouse wheel to the page around it, so scrolling a
// panel never changes a value by accident. Every drop-down list of the editor is one.
//
// GUI thread only.

#include <QComboBox>

class ComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit ComboBox(QWidget* parent = nullptr);

    int LastIndex() const { return lastIndex; }

signals:
    void sanitizedCurrentIndexChanged(int index);

public slots:
    void sanitize(int new_index);

private:
    int lastIndex = -1;
};

class ComboNoWheel : public ComboBox
{
    Q_OBJECT
public:
    explicit ComboNoWheel(QWidget* parent = nullptr) : ComboBox(parent) {}

protected:
    void wheelEvent(QWheelEvent* event) override;
};
