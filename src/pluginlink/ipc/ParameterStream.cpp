#include "pluginlink/ipc/ParameterStream.h"

#include <cstring>

namespace {

void PutLE32(std::vector<unsigned char>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

uint32_t GetLE32(const unsigned char* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

void PutHeader(std::vector<unsigned char>& out, int32_t key, uint32_t length, ParameterRecordType type)
{
    if (out.capacity() == 0)
        out.reserve(4096);
    PutLE32(out, static_cast<uint32_t>(key));
    PutLE32(out, length);
    out.push_back(static_cast<unsigned char>(type));
}

} // namespace

size_t WalkParameterRecords(const unsigned char* stream, size_t length,
                            const std::function<void(const ParameterRecord&)>& visit)
{
    size_t offset = 0;
    while (offset < length) {
        if (length - offset < 9)
            break;
        const unsigned char* at = stream + offset;
        ParameterRecord record;
        record.key = static_cast<int32_t>(GetLE32(at));
        const int32_t payloadLength = static_cast<int32_t>(GetLE32(at + 4));
        record.type = at[8];
        if (payloadLength < 0 || static_cast<uint64_t>(payloadLength) > length - offset - 9)
            break;
        record.payload = at + 9;
        record.length = static_cast<uint32_t>(payloadLength);
        visit(record);
        offset += 9 + static_cast<size_t>(payloadLength);
    }
    return offset;
}

void AppendTextRecord(std::vector<unsigned char>& out, int32_t key, const std::string& utf8)
{
    PutHeader(out, key, static_cast<uint32_t>(utf8.size() + 1), ParameterRecordType::Text);
    out.insert(out.end(), utf8.begin(), utf8.end());
    out.push_back(0);
}

void AppendDoubleRecord(std::vector<unsigned char>& out, int32_t key, double value)
{
    PutHeader(out, key, 8, ParameterRecordType::Double);
    uint64_t bits = 0;
    std::memcpy(&bits, &value, 8);
    PutLE32(out, static_cast<uint32_t>(bits));
    PutLE32(out, static_cast<uint32_t>(bits >> 32));
}

void AppendInt32Record(std::vector<unsigned char>& out, int32_t key, int32_t value)
{
    PutHeader(out, key, 4, ParameterRecordType::Int32);
    PutLE32(out, static_cast<uint32_t>(value));
}

void AppendBoolRecord(std::vector<unsigned char>& out, int32_t key, bool value)
{
    PutHeader(out, key, 4, ParameterRecordType::Bool);
    PutLE32(out, value ? 1u : 0u);
}

bool RecordText(const ParameterRecord& record, std::string& out)
{
    // The closing zero is not part of the text; a record without one (L = 0) is an empty text.
    const size_t usable = record.length == 0 ? 0 : record.length - 1;
    const void* zero = std::memchr(record.payload, 0, usable);
    const size_t size = zero ? static_cast<size_t>(static_cast<const unsigned char*>(zero) - record.payload) : usable;
    out.assign(reinterpret_cast<const char*>(record.payload), size);
    return true;
}

bool RecordDouble(const ParameterRecord& record, double& out)
{
    if (record.length < 8)
        return false;
    const uint64_t bits = uint64_t(GetLE32(record.payload)) | uint64_t(GetLE32(record.payload + 4)) << 32;
    std::memcpy(&out, &bits, 8);
    return true;
}

bool RecordInt32(const ParameterRecord& record, int32_t& out)
{
    if (record.length < 4)
        return false;
    out = static_cast<int32_t>(GetLE32(record.payload));
    return true;
}

std::vector<unsigned char> FlattenPluginParameters(const PluginParameterMap& map)
{
    std::vector<unsigned char> out;
    out.reserve(4096);
    for (const auto& [key, value] : map) {
        if (const auto* text = std::get_if<std::string>(&value))
            AppendTextRecord(out, key, *text);
        else if (const auto* number = std::get_if<double>(&value))
            AppendDoubleRecord(out, key, *number);
        else if (const auto* integer = std::get_if<int32_t>(&value))
            AppendInt32Record(out, key, *integer);
        else if (const auto* flag = std::get_if<bool>(&value))
            AppendBoolRecord(out, key, *flag);
    }
    out.shrink_to_fit();
    return out;
}

PluginParameterMap UnflattenPluginParameters(const unsigned char* stream, size_t length)
{
    PluginParameterMap map;
    WalkParameterRecords(stream, length, [&map](const ParameterRecord& record) {
        switch (record.type) {
        case 0: {
            std::string text;
            RecordText(record, text);
            map[record.key] = text;
            break;
        }
        case 1: {
            double value = 0;
            if (RecordDouble(record, value))
                map[record.key] = value;
            break;
        }
        case 2: {
            int32_t value = 0;
            if (RecordInt32(record, value))
                map[record.key] = value;
            break;
        }
        case 3: {
            int32_t value = 0;
            if (RecordInt32(record, value))
                map[record.key] = value != 0;
            break;
        }
        default:
            break;
        }
    });
    return map;
}

PluginParameterMap UnflattenPluginParameters(const std::vector<unsigned char>& stream)
{
    return UnflattenPluginParameters(stream.data(), stream.size());
}
