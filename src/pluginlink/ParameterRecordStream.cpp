/*
 * Converts a FilterParametersMap to the record stream and back. StreamValue picks the four value
 * types the stream carries, and FlattenParameters appends one record per kept entry in the map's
 * order. UnflattenParameters walks the records and turns each value RecordValue yields back into a
 * QVariant with MapValue.
 */
#include "pluginlink/ParameterRecordStream.h"

#include "pluginlink/ipc/ParameterStream.h"

#include <QMetaType>

#include <type_traits>

namespace {

// The stream's form of a map value; nothing for the types the stream does not carry.
std::optional<PluginParameterValue> StreamValue(const QVariant& value)
{
    // Any type other than these four yields nothing, so its entry is not written.
    switch (value.typeId()) {
    case QMetaType::QString: return value.toString().toStdString();
    case QMetaType::Int: return static_cast<int32_t>(value.toInt());
    case QMetaType::Bool: return value.toBool();
    case QMetaType::Double: return value.toDouble();
    default: return std::nullopt;
    }
}

QVariant MapValue(const PluginParameterValue& value)
{
    return std::visit(
        [](const auto& v) -> QVariant {
            using V = std::decay_t<decltype(v)>;
            // Text is taken with its explicit length, so bytes after a zero are kept; int32
            // becomes int, and bool and double pass through as they are.
            if constexpr (std::is_same_v<V, std::string>)
                return QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size()));
            else if constexpr (std::is_same_v<V, int32_t>)
                return static_cast<int>(v);
            else
                return v;
        },
        value);
}

} // namespace

std::vector<unsigned char> FlattenParameters(const FilterParametersMap& map)
{
    std::vector<unsigned char> out;
    // Reserving room spares regrowth while records are appended; shrink_to_fit then asks to give
    // back the spare.
    out.reserve(4096);
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        if (const std::optional<PluginParameterValue> value = StreamValue(it.value()))
            AppendRecord(out, it.key(), *value);
    out.shrink_to_fit();
    return out;
}

FilterParametersMap UnflattenParameters(const unsigned char* stream, size_t length)
{
    FilterParametersMap map;
    WalkParameterRecords(stream, length, [&map](const ParameterRecord& record) {
        if (const std::optional<PluginParameterValue> value = RecordValue(record))
            map.insert(record.key, MapValue(*value));
    });
    return map;
}

FilterParametersMap UnflattenParameters(const std::vector<unsigned char>& stream)
{
    return UnflattenParameters(stream.data(), stream.size());
}
