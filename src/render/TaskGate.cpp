/*
 * Computes how many tasks of one stage may run at once, from each non-empty square's working area
 * measured against a budget of three input areas.
 */
#include "render/TaskGate.h"

#include <algorithm>
#include <cmath>

int TaskGate::ConcurrentTaskLimit(const std::vector<IntRect>& squares, int margin, const IntRect& inputArea)
{
    int count = 0;
    double total = 0.0;
    double largest = 0.0;
    for (const IntRect& square : squares) {
        if (square.IsEmpty())
            continue;
        ++count;
        const double area = static_cast<double>(square.Expanded(std::max(margin, 0)).Intersection(inputArea).PixelCount());
        total += area;
        largest = std::max(largest, area);
    }
    if (count == 0)
        return 1;
    const double budget = kWorkingAreaBudget * static_cast<double>(inputArea.PixelCount());
    // When every working area is empty after clipping, largest is 0 and all tasks run.
    if (total <= budget || largest <= 0.0)
        return count;
    // Example: a 1e6-pixel input gives a 3e6 budget, so four working areas of 1.2e6 allow
    // floor(2.5) = 2 tasks.
    return std::clamp(static_cast<int>(std::floor(budget / largest)), 1, count);
}
