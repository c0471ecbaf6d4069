#pragma once
// The 33 ms poll of a running stage (internal to the processing driver): asks the delegate
// whether to stop, folds the tasks' progress into the render's progress and reports it.
//
// Lives on the driver's thread as a child of the stage's event loop; never touched by a pool
// thread. The tasks' progress values are atomics written by the workers.

#include "imaging/ProgressUpdateSink.h"
#include "render/RenderStageTask.h"
#include "render/TWProcess.h"

#include <QObject>

#include <memory>
#include <vector>

class RenderProgressProxy : public QObject
{
    Q_OBJECT
public:
    RenderProgressProxy(QObject* parent, FinalRenderingAbort& abort, TWProcess::ProcessConfiguration& configuration,
                        std::vector<std::shared_ptr<RenderStageTaskProgress>> taskProgress,
                        std::shared_ptr<ProgressRange> stageRange, FinalRenderingProgress& progress);

public slots:
    // 1. nothing once the render is aborted; 2. the delegate's CheckAbort sets the abort flag;
    // 3. the stage's progress is the smallest task value (1 without tasks); 4. it goes through
    // the stage's range into the render's progress; 5. the render's progress in thousandths goes
    // to the delegate. Any exception sets the abort flag and ends the call.
    void update();

private:
    FinalRenderingAbort& m_abort;
    TWProcess::ProcessConfiguration& m_configuration;
    std::vector<std::shared_ptr<RenderStageTaskProgress>> m_taskProgress;
    std::shared_ptr<ProgressRange> m_stageRange;
    FinalRenderingProgress& m_progress;
};

// The poll of an 8-bit and of a 16-bit render: they watch the progress sinks of the running
// stage's tasks (the RenderStageTaskProgress ones; other sinks are not counted).
template <typename T>
class RenderStageProxy : public RenderProgressProxy
{
public:
    RenderStageProxy(QObject* parent, FinalRenderingAbort& abort, TWProcess::ProcessConfiguration& configuration,
                     const std::vector<std::shared_ptr<RenderStageTask<T>>>& tasks,
                     std::shared_ptr<ProgressRange> stageRange, FinalRenderingProgress& progress)
        : RenderProgressProxy(parent, abort, configuration, ProgressSinksOf(tasks), std::move(stageRange), progress)
    {
    }

private:
    static std::vector<std::shared_ptr<RenderStageTaskProgress>>
    ProgressSinksOf(const std::vector<std::shared_ptr<RenderStageTask<T>>>& tasks)
    {
        std::vector<std::shared_ptr<RenderStageTaskProgress>> sinks;
        for (const auto& task : tasks)
            if (auto sink = std::dynamic_pointer_cast<RenderStageTaskProgress>(task->Progress()))
                sinks.push_back(std::move(sink));
        return sinks;
    }
};

using Uint8Proxy = RenderStageProxy<unsigned char>;
using Uint16Proxy = RenderStageProxy<unsigned short>;

namespace TWProcess {

// Creates the poll for a stage run as a child of parent.
template <typename T>
RenderStageProxy<T>* getProxy(QObject* parent, FinalRenderingAbort& abort, ProcessConfiguration& configuration,
                              const std::vector<std::shared_ptr<RenderStageTask<T>>>& tasks,
                              std::shared_ptr<ProgressRange> stageRange, FinalRenderingProgress& progress)
{
    return new RenderStageProxy<T>(parent, abort, configuration, tasks, std::move(stageRange), progress);
}

} // namespace TWProcess
