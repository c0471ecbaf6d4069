/*
 * Gives Filter's two output-geometry methods empty bodies, so calls return without touching any
 * argument.
 */
#include "filter/Filter.h"
void Filter::OutputAreaDesired(const IntRect&, const IntRect&, double, const FilterParameters&, IntRect&) {}
void Filter::OutputSizeDesired(PreviewParameters::PreviewMode, const FilterParameters&, const Vector2<int>&,
                               Vector2<int>&) const {}
