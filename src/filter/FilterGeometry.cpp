// The geometry defaults of Filter.
#include "filter/Filter.h"

// Default: the output covers exactly the requested area, and every other input is ignored.
void Filter::OutputAreaDesired(const IntRect& area, const IntRect&, double, const FilterParameters&, IntRect& out)
{
    out = area;
}

// Default: the output size equals the given size.
void Filter::OutputSizeDesired(PreviewParameters::PreviewMode, const FilterParameters&, const Vector2<int>& size,
                               Vector2<int>& out) const
{
    out = size;
}
