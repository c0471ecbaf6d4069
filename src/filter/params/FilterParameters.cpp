/*
 * Specializes GetParameter for each supported type; each looks the key up once and falls back to
 * the type's default when the key is absent or its value fails to convert.
 */
#include "filter/params/FilterParameters.h"

#include <climits>
#include <cmath>

FilterParameters::FilterParameters(const FilterParametersMap& map) : FilterParametersMap(map) {}

FilterParameters::FilterParameters(const QMap<int, QVariant>& map) : FilterParametersMap(map) {}

template <>
int FilterParameters::GetParameter<int>(int key) const
{
    const auto it = constFind(key);
    if (it == constEnd() || !it->isValid())
        return 0;
    const QVariant& value = *it;
    const int type = value.typeId();
    if (type == QMetaType::Double || type == QMetaType::Float) {
        // Qt 6 wraps doubles outside the int range; keep the rounding, refuse the rest.
        const double d = value.toDouble();
        // The bounds include the half step that rounds into range: 2147483647.4 gives INT_MAX,
        // while 2147483647.5 gives 0.
        if (!std::isfinite(d) || d <= double(INT_MIN) - 0.5 || d >= double(INT_MAX) + 0.5)
            return 0;
        return value.toInt();
    }
    bool ok = false;
    // Texts and other types go through a 64-bit conversion. "3000000000" converts but fails the
    // range check, and "12.9" does not convert at all.
    const qlonglong wide = value.toLongLong(&ok);
    if (!ok || wide < INT_MIN || wide > INT_MAX)
        return 0;
    return static_cast<int>(wide);
}

template <>
bool FilterParameters::GetParameter<bool>(int key) const
{
    const auto it = constFind(key);
    if (it == constEnd())
        return false;
    // Unlike the number readers, an invalid value is not tested here; QVariant gives false for it.
    return it->toBool();
}

template <>
double FilterParameters::GetParameter<double>(int key) const
{
    const auto it = constFind(key);
    if (it == constEnd() || !it->isValid())
        return 0.0;
    bool ok = false;
    const double d = it->toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return 0.0;
    return d;
}

template <>
QString FilterParameters::GetParameter<QString>(int key) const
{
    const auto it = constFind(key);
    if (it == constEnd())
        return QString();
    return it->toString();
}

template <>
QVariantMap FilterParameters::GetParameter<QVariantMap>(int key) const
{
    const auto it = constFind(key);
    if (it == constEnd())
        return QVariantMap();
    return it->toMap();
}
