#pragma once
// Progress and cancel callbacks of every long operation (final renders, batches, thumbnails).
//
// Contract of every implementation:
//  - CheckAbort: true when the work must stop. The render driver polls it every 33 ms on the GUI
//    thread while an image renders, so it must answer at once, without blocking.
//  - UpdateProgress: progress of the image now rendering, 0..1; the render driver's fraction
//    never decreases within one image and its text is always empty.
//  - UpdateFileProgress: `finished` of `count` images of a batch are done; implementations
//    without a batch display ignore it.
// All three are called on the GUI thread.

#include <QObject>
#include <QString>

class ProgressAbortDelegate
{
public:
    virtual ~ProgressAbortDelegate() = default;

    virtual bool CheckAbort() = 0;
    virtual void UpdateProgress(double fraction, const QString& text) = 0;
    virtual void UpdateFileProgress(int finished, int count) = 0;
};

// QObject implementations list it in Q_INTERFACES, so that qobject_cast<ProgressAbortDelegate*>
// and the meta-object's cast by the name "ProgressAbortDelegate" find the delegate part.
Q_DECLARE_INTERFACE(ProgressAbortDelegate, "ProgressAbortDelegate")
