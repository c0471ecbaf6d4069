#pragma once
// The editor window as the preset panel's factory meets it: the slots it connects by name and
// the drop slot.
#include <QList>
#include <QUrl>
#include <QWidget>

class FakeEditorWindow : public QWidget
{
    Q_OBJECT
public:
    int undoSteps = 0;
    int neutralLoads = 0;
    QList<QUrl> dropped;

public slots:
    void AddStepToUndoStack() { ++undoSteps; }
    void LoadNeutralSettings() { ++neutralLoads; }
    void urlsDropped(QList<QUrl> urls) { dropped += urls; }
};
