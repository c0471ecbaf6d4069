#include "pluginlink/ParameterRecordStream.h"

#include "pluginlink/ipc/ParameterStream.h"

#include <QMetaType>

std::vector<unsigned char> FlattenParameters(const FilterParametersMap& map)
{
    std::vector<unsigned char> out;
    out.reserve(4096);
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QVariant& value = it.value();
        switch (value.typeId()) {
        case QMetaType::QString:
            AppendTextRecord(out, it.key(), value.toString().toStdString());
            break;
        case QMetaType::Int:
            AppendInt32Record(out, it.key(), value.toInt());
            break;
        case QMetaType::Bool:
            AppendBoolRecord(out, it.key(), value.toBool());
            break;
        case QMetaType::Double:
            AppendDoubleRecord(out, it.key(), value.toDouble());
            break;
        default:
            break;
        }
    }
    out.shrink_to_fit();
    return out;
}

FilterParametersMap UnflattenParameters(const unsigned char* stream, size_t length)
{
    FilterParametersMap map;
    WalkParameterRecords(stream, length, [&map](const ParameterRecord& record) {
        switch (record.type) {
        case 0: {
            std::string text;
            RecordText(record, text);
            map.insert(record.key, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
            break;
        }
        case 1: {
            double value = 0;
            if (RecordDouble(record, value))
                map.insert(record.key, value);
            break;
        }
        case 2: {
            int32_t value = 0;
            if (RecordInt32(record, value))
                map.insert(record.key, static_cast<int>(value));
            break;
        }
        case 3: {
            int32_t value = 0;
            if (RecordInt32(record, value))
                map.insert(record.key, value != 0);
            break;
        }
        default:
            break;
        }
    });
    return map;
}

FilterParametersMap UnflattenParameters(const std::vector<unsigned char>& stream)
{
    return UnflattenParameters(stream.data(), stream.size());
}
