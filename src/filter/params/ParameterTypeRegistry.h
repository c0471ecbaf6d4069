#pragma once
// The one registry of parameter keys: for each key its value type, default, display name, the
// groups it was registered in (0 framework, 'FMAF' every filter mode, 'l4cf'/'l4bw' one mode)
// and whether it is serialised (written into presets and handed back to hosts).
//
// Thread rule: no lock. The registry is written only while a filter is being created on the
// GUI thread, and every later registration stores the same data again (the 'SEna' default
// aside); readers run on the GUI thread. Nothing is ever removed.

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QVariant>

class ParameterTypeRegistry
{
public:
    struct ParameterData
    {
        QMetaType::Type type = QMetaType::UnknownType;  // Bool 1, Int 2, Double 6, QVariantMap 8, QString 10
        QVariant defaultValue;
        QString description;  // English display name; the comment before the parameter in presets
    };

    // The process-wide instance. Separate instances exist only for tests.
    static ParameterTypeRegistry single;

    ParameterTypeRegistry() = default;
    ParameterTypeRegistry(const ParameterTypeRegistry&) = delete;
    ParameterTypeRegistry& operator=(const ParameterTypeRegistry&) = delete;

    // Replaces the key's data; adds the key to the group's key set and, when serialise is
    // false, to the group's non-serialised set. Sets only grow.
    void AddParameter(int key, QMetaType::Type type, const QVariant& defaultValue, const QString& description,
                      int group, bool serialise);

    QMetaType::Type GetTypeForKey(int key) const;        // UnknownType (0) when unregistered
    QString GetDescriptionForKey(int key) const;         // null string when unregistered
    QVariant GetDefaultValueForKey(int key) const;       // invalid variant when unregistered
    bool HasKey(int key) const { return m_data.contains(key); }

    // False when any group lists the key as non-serialised; true otherwise (also unregistered).
    bool CanSerialize(int key) const;
    // Serialisability for one filter mode; see the .cpp for the order of the tests.
    bool CanSerializeForFilter(int key, int filterMode) const;

    // All registered keys in ascending order.
    QList<int> GetKeys() const { return m_data.keys(); }
    QSet<int> GetKeysForGroup(int group) const { return m_groupKeys.value(group); }
    QSet<int> GetNonSerializedKeysForGroup(int group) const { return m_nonSerialized.value(group); }
    bool HasGroup(int group) const { return m_groupKeys.contains(group); }

private:
    QMap<int, ParameterData> m_data;
    QMap<int, QSet<int>> m_nonSerialized;
    QMap<int, QSet<int>> m_groupKeys;
};
