/*
 * Holds the two non-template stage-job helpers: folding task results into one code, and reading
 * the slowest task's progress.
 */
#include "render/ProcessTask.h"

#include <algorithm>

void ReduceTaskResults(TWResult& accumulated, const TWResult& next)
{
    const int acc = static_cast<int>(accumulated);
    switch (static_cast<int>(next)) {
    case 1:
        if (acc == 0)
            accumulated = next;
        break;
    // Results 1, -1, 1 in that order fold to -1, because the last 1 finds the accumulator at -1
    // and leaves it.
    case -1:
        if (acc == 0 || acc == 1)
            accumulated = next;
        break;
    case -108:
        accumulated = next;
        break;
    default: // 0 and unknown codes change nothing
        break;
    }
}

double MinimumTaskProgress(const std::vector<std::shared_ptr<RenderStageTaskProgress>>& sinks)
{
    double m = 1.0;
    for (const auto& sink : sinks)
        m = std::min(m, sink->Value());
    return m;
}
