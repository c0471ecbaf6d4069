/*
 * Keeps each key's type, default and display name in one map, and records group membership and
 * non-serialised keys in two per-group set maps. Lookups give empty values for unknown keys, and
 * the serialisation checks consult only the set maps.
 */
#include "filter/params/ParameterTypeRegistry.h"

#include "filter/params/ParameterKeys.h"

ParameterTypeRegistry ParameterTypeRegistry::single;

void ParameterTypeRegistry::AddParameter(int key, QMetaType::Type type, const QVariant& defaultValue,
                                         const QString& description, int group, bool serialise)
{
    // insert replaces earlier data for the key, so the last registration wins, while the group
    // sets only gain members; a key registered in two groups stays in both.
    m_data.insert(key, ParameterData{type, defaultValue, description});
    m_groupKeys[group].insert(key);
    if (!serialise)
        m_nonSerialized[group].insert(key);
}

QMetaType::Type ParameterTypeRegistry::GetTypeForKey(int key) const
{
    const auto it = m_data.constFind(key);
    return it == m_data.constEnd() ? QMetaType::UnknownType : it->type;
}

QString ParameterTypeRegistry::GetDescriptionForKey(int key) const
{
    const auto it = m_data.constFind(key);
    return it == m_data.constEnd() ? QString() : it->description;
}

QVariant ParameterTypeRegistry::GetDefaultValueForKey(int key) const
{
    const auto it = m_data.constFind(key);
    return it == m_data.constEnd() ? QVariant() : it->defaultValue;
}

bool ParameterTypeRegistry::CanSerialize(int key) const
{
    // Scans every group, so a key excluded in one mode is refused even when another mode is meant.
    for (const QSet<int>& keys : m_nonSerialized)
        if (keys.contains(key))
            return false;
    return true;
}

bool ParameterTypeRegistry::CanSerializeForFilter(int key, int filterMode) const
{
    // The first test that applies decides. A key of the other filter mode, and an unregistered
    // key, fail for a mode that has registered keys; for a mode without any registered key
    // everything not explicitly excluded passes.
    if (m_nonSerialized.value(filterMode).contains(key))
        return false;
    if (m_nonSerialized.value(Keys::FMAF).contains(key))
        return false;
    if (m_groupKeys.value(Keys::FMAF).contains(key))
        return true;
    if (m_nonSerialized.value(Keys::FrameworkGroup).contains(key))
        return false;
    if (m_groupKeys.value(Keys::FrameworkGroup).contains(key))
        return true;
    // Reached only for a key in neither shared group; a mode that has a key set answers by
    // membership.
    const auto modeKeys = m_groupKeys.constFind(filterMode);
    if (modeKeys == m_groupKeys.constEnd())
        return true;
    return modeKeys->contains(key);
}
