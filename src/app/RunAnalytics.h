#pragma once
// The usage-report collector as the start and the end of a run use it: recording values and
// ending batches (IAnalytics), plus the three calls only the application object makes. The
// default forwards to the process-wide collector (Analytics::Collector() for the values,
// Analytics::Instance() for the rest); tests give the application a fake in its place.
//
// Threads: GUI thread only.

#include "online/Analytics.h"

#include <memory>

class IRunAnalytics : public IAnalytics
{
public:
    // True while the collector writes reports (the user has not declined and fewer than the
    // limit of reports wait).
    virtual bool IsRecording() const = 0;
    // Called when the user interface starts: switches sending on when the user has agreed.
    virtual void EnableSendingifAllowed() = 0;
    // At application exit: ends the last batch and gives pending uploads their time.
    virtual void exiting() = 0;

    // The process-wide collector behind this interface.
    static std::shared_ptr<IRunAnalytics> ProcessCollector();
};
