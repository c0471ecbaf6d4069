/*
 * Turns rows of the parameter table into numeric ranges and clamps a copy of a parameter set to
 * them. RangeOf and Clamped both build ranges through RangeOfRow, so a row's type alone decides
 * whether a key is handled as int or double. Rows not marked bounded are skipped by both.
 */
#include "filter/params/RenderRanges.h"

#include "filter/params/ParameterKeys.h"
#include "filter/params/ParameterTable.h"

#include <algorithm>
#include <cmath>

namespace RenderRanges {

namespace {

Range RangeOfRow(const ParameterTable::Parameter& p)
{
    return Range{p.key, p.type == QMetaType::Int, p.minimum, p.maximum};
}

} // namespace

std::optional<Range> RangeOf(int key)
{
    const ParameterTable::Parameter* p = ParameterTable::Find(key);
    if (!p || !p->bounded)
        return std::nullopt;
    return RangeOfRow(*p);
}

FilterParameters Clamped(const FilterParameters& parameters)
{
    FilterParameters result = parameters;
    for (const ParameterTable::Parameter& p : ParameterTable::Parameters()) {
        if (!p.bounded || !parameters.contains(p.key))
            continue;
        const Range r = RangeOfRow(p);
        if (r.integer) {
            // GetParameter<int> gives 0 for what does not fit an int; a double beyond the range
            // saturates here rather than reading as 0.
            const QVariant& stored = *parameters.constFind(r.key);
            // Example for an int key with range 0..100 stored as the double 1e12: the int read is
            // 0, but d clamps to 100 and rounds to 100. A NaN or infinite double keeps the int
            // read.
            int value = parameters.GetParameter<int>(r.key);
            if (stored.typeId() == QMetaType::Double || stored.typeId() == QMetaType::Float) {
                const double d = stored.toDouble();
                if (std::isfinite(d))
                    value = int(std::lround(std::clamp(d, r.minimum, r.maximum)));
            }
            // This second clamp also covers keys stored as ints or texts, which reach here only
            // through the int read.
            result.SetParameter(r.key, std::clamp(value, int(r.minimum), int(r.maximum)));
        } else {
            result.SetParameter(r.key, std::clamp(parameters.GetParameter<double>(r.key), r.minimum, r.maximum));
        }
    }
    return result;
}

bool IsKnownFilterMode(int mode)
{
    return mode == Keys::l4cf || mode == Keys::l4bw;
}

} // namespace RenderRanges
