#pragma once
// A parameter set with typed read access. Derives from FilterParametersMap and adds no data, so
// any map converts to it and back freely.
//
// GetParameter<T>(key) converts the stored value by QVariant's rules; a missing key or a failed
// conversion gives the type's own default (0, false, 0.0, a null QString, an empty map). The
// registry's defaults are NOT consulted here: ParameterTypeRegistry::GetDefaultValueForKey is
// the place for those.
//
// Values come from presets, hosts and peers, so numbers are checked on the way out:
//  - <double>: a non-finite value (NaN, inf, also "nan"/"inf" texts) counts as unreadable: 0.0;
//  - <int>: a double is rounded as QVariant rounds (2.7 -> 3); a double outside the int range
//    or non-finite, and a text that is not a whole number ("12.9", "3000000000"), give 0.

#include "filter/params/FilterParametersMap.h"

#include <QString>
#include <QVariantMap>

class FilterParameters : public FilterParametersMap
{
public:
    FilterParameters() = default;
    FilterParameters(const FilterParametersMap& map);  // NOLINT: implicit on purpose
    FilterParameters(const QMap<int, QVariant>& map);  // NOLINT: implicit on purpose

    template <typename T>
    T GetParameter(int key) const;

    // Inserts or replaces.
    void SetParameter(int key, const QVariant& value) { insert(key, value); }

    // Removes every entry, the per-locale maps included.
    void Clear() { clear(); }
};

template <> int FilterParameters::GetParameter<int>(int key) const;
template <> bool FilterParameters::GetParameter<bool>(int key) const;
template <> double FilterParameters::GetParameter<double>(int key) const;
template <> QString FilterParameters::GetParameter<QString>(int key) const;
template <> QVariantMap FilterParameters::GetParameter<QVariantMap>(int key) const;
