#pragma once
// The ordered parameter map that carries a complete parameter set between the parts of the
// system: key (four-character code, see ParameterKeys.h) to value. Values are bool, int,
// double, QString or QVariantMap (per-locale texts). Copies are implicitly shared.

#include <QMap>
#include <QVariant>

class FilterParametersMap : public QMap<int, QVariant>
{
public:
    // A new map is not empty: it holds empty per-locale maps under 'SEls', 'SElc' and 'SEld'.
    FilterParametersMap();
    // Takes the entries as they are (no per-locale maps are added).
    FilterParametersMap(const QMap<int, QVariant>& entries);  // NOLINT: implicit on purpose

    FilterParametersMap(const FilterParametersMap&) = default;
    FilterParametersMap(FilterParametersMap&&) = default;
    FilterParametersMap& operator=(const FilterParametersMap&) = default;
    FilterParametersMap& operator=(FilterParametersMap&&) = default;
};
