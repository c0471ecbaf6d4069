#pragma once
// What the live preview needs of the editor window, as an interface the window implements (the
// window library sits above this one). The window drives the preview steps with its three
// signals and receives the preview's reports in its slots; ConnectPreviewWindow makes every
// connection between a window and its scene and view, in the order the window makes them.
//
// Thread: GUI thread.

#include "preview/RedrawReason.h"

#include <QList>
#include <QObject>
#include <QUrl>

class Preview;
class PreviewView;

class PreviewWindowLink : public QObject
{
    Q_OBJECT
public:
    explicit PreviewWindowLink(QObject* parent = nullptr) : QObject(parent) {}
    ~PreviewWindowLink() override = default;

signals:
    // After every parameter or geometry change: the two preview steps.
    void FilterStep1();
    void FilterStep2();
    // Parameters are about to change: running passes are cancelled.
    void rerunFilterComingSoon();

public slots:
    // The scene asks for the preview cycle to run again (a pass was abandoned).
    virtual void UpdateView() = 0;
    // The full-resolution pass finished.
    virtual void PreviewProcessingDone() = 0;
    // The scene's zoom changed.
    virtual void newZoomValueSetInScene(double zoom) = 0;
    // The view's visible geometry changed: schedule the preview steps.
    virtual void TriggerRedraw(RedrawReason reason) = 0;
    // The view zoomed by a step, the wheel or a box.
    virtual void ZoomStepped(double zoom) = 0;
    virtual void ZoomOneToOneInView() = 0;
    virtual void ZoomFitInView(double zoom) = 0;
    // Image files were dropped on the preview (stand-alone use only).
    virtual void urlsDropped(QList<QUrl> urls) = 0;
};

// Connects the window's steps to the scene, the scene's and the view's reports to the window.
void ConnectPreviewWindow(PreviewWindowLink* window, Preview* scene, PreviewView* view);
