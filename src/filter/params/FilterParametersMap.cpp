/*
 * New maps start with the three empty per-locale entries; building from a plain QMap adds nothing.
 */
#include "filter/params/FilterParametersMap.h"

#include "filter/params/ParameterKeys.h"

FilterParametersMap::FilterParametersMap()
{
    insert(Keys::SEls, QVariantMap());
    insert(Keys::SElc, QVariantMap());
    insert(Keys::SEld, QVariantMap());
}

FilterParametersMap::FilterParametersMap(const QMap<int, QVariant>& entries)
    : QMap<int, QVariant>(entries)
{
}
