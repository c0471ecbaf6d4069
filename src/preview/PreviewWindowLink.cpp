/*
 * Makes the connections between one editor window and its preview. The window's two filter steps
 * and its cancel notice go to the scene; the scene's rerun request, finish report and zoom changes
 * come back to the window; and the view's drops, geometry reports and zoom reports reach the
 * window's slots. Calling this twice for the same objects doubles every connection, because
 * QObject::connect adds a new one each time.
 */
#include "preview/PreviewWindowLink.h"

#include "preview/Preview.h"
#include "preview/PreviewView.h"

void ConnectPreviewWindow(PreviewWindowLink* window, Preview* scene, PreviewView* view)
{
    QObject::connect(window, &PreviewWindowLink::FilterStep1, scene, &Preview::RunFilterStep1);
    QObject::connect(window, &PreviewWindowLink::FilterStep2, scene, &Preview::RunFilterStep2);
    QObject::connect(window, &PreviewWindowLink::rerunFilterComingSoon, scene, &Preview::abortRendering);
    QObject::connect(scene, &Preview::forcePipelineRerun, window, &PreviewWindowLink::UpdateView);
    QObject::connect(scene, &Preview::PreviewProcessingDone, window, &PreviewWindowLink::PreviewProcessingDone);
    QObject::connect(scene, &Preview::CurrentZoomChanged, window, &PreviewWindowLink::newZoomValueSetInScene);
    QObject::connect(view, &PreviewView::droppedData, window, &PreviewWindowLink::urlsDropped);
    QObject::connect(view, &PreviewView::geometryChanged, window, &PreviewWindowLink::TriggerRedraw);
    QObject::connect(view, &PreviewView::StepZoom, window, &PreviewWindowLink::ZoomStepped);
    // Step zooms and box zooms both end in ZoomStepped, so the window cannot tell them apart.
    QObject::connect(view, &PreviewView::BoxZoom, window, &PreviewWindowLink::ZoomStepped);
    QObject::connect(view, &PreviewView::ZoomWasSetToOneToOne, window, &PreviewWindowLink::ZoomOneToOneInView);
    QObject::connect(view, &PreviewView::ZoomWasFit, window, &PreviewWindowLink::ZoomFitInView);
}
