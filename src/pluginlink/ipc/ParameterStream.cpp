/*
 * Encodes the plug-in's parameter map into the little-endian record stream and decodes it back.
 * Every appender writes its nine-byte header through PutHeader and then its payload, and
 * FlattenPluginParameters runs AppendRecord over the map in its ascending key order. Reading goes
 * through WalkParameterRecords, which checks each header and payload against the stream before
 * handing the record to a visitor. UnflattenPluginParameters turns each visited record into a
 * value through RecordValue, and RefusedParameterStream reruns the same walk to say in words where
 * and why it stopped.
 */
#include "pluginlink/ipc/ParameterStream.h"

#include <cstring>

namespace {

// Writes the low byte first whatever the host's byte order, so 0x01020304 becomes the bytes 04 03
// 02 01.
void PutLE32(std::vector<unsigned char>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// Assembles the value from single bytes instead of casting the pointer, so a field at any
// unaligned offset reads correctly.
uint32_t GetLE32(const unsigned char* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

void PutHeader(std::vector<unsigned char>& out, int32_t key, uint32_t length, ParameterRecordType type)
{
    // Reserves only for a vector that has no capacity yet; a vector that already has some, such as
    // the one FlattenPluginParameters reserves, keeps it.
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
    // A stream over the bound yields no records at all and 0 consumed, not a prefix of it.
    if (length > kMaxParameterStreamBytes)
        return 0;
    while (offset < length) {
        // Fewer than 9 bytes cannot hold a header; offset stays at this record's start, so the
        // caller learns where the walk stopped.
        if (length - offset < 9)
            break;
        const unsigned char* at = stream + offset;
        ParameterRecord record;
        record.key = static_cast<int32_t>(GetLE32(at));
        const int32_t payloadLength = static_cast<int32_t>(GetLE32(at + 4));
        record.type = at[8];
        // The length is read signed, so a word of 0x80000000 or more is negative and stops the
        // walk. The subtraction cannot underflow because at least 9 bytes remain. Example: a
        // 20-byte stream whose first record has L = 12 stops at once, since 12 > 20 - 0 - 9 = 11,
        // and the walk answers 0.
        if (payloadLength < 0 || static_cast<uint64_t>(payloadLength) > length - offset - 9 ||
            static_cast<uint64_t>(payloadLength) > kMaxParameterRecordBytes)
            break;
        record.payload = at + 9;
        record.length = static_cast<uint32_t>(payloadLength);
        visit(record);
        // The next record starts 9 + L bytes on, so a record with L = 4 at offset 0 puts the next
        // one at 13.
        offset += 9 + static_cast<size_t>(payloadLength);
    }
    return offset;
}

std::optional<std::string> RefusedParameterStream(const unsigned char* stream, size_t length)
{
    if (length > kMaxParameterStreamBytes)
        return "the stream is longer than any parameter set (over 16 MiB)";
    // The walk stops at the first record it does not take: the records before it are not the
    // whole set, so the stream is refused, whichever way that record fails.
    const size_t consumed = WalkParameterRecords(stream, length, [](const ParameterRecord&) {});
    // Every byte belonged to a whole record; an empty stream passes this way too.
    if (consumed == length)
        return std::nullopt;
    const size_t left = length - consumed;
    if (left < 9)
        return "the record at byte " + std::to_string(consumed) + " is cut short: its header has " +
               std::to_string(left) + " of 9 bytes";
    // Unsigned: a length of 2^31 or more is over the bound, not a negative one.
    const uint32_t payloadLength = GetLE32(stream + consumed + 4);
    // The bound is tested first, so a record whose payload is both over the bound and past the end
    // is reported as over the bound.
    if (payloadLength > kMaxParameterRecordBytes)
        return "the record at byte " + std::to_string(consumed) + " holds " + std::to_string(payloadLength) +
               " bytes, more than any parameter (over 1 MiB)";
    return "the record at byte " + std::to_string(consumed) + " holds " + std::to_string(payloadLength) +
           " bytes, but only " + std::to_string(left - 9) + " follow it";
}

void AppendTextRecord(std::vector<unsigned char>& out, int32_t key, const std::string& utf8)
{
    // L counts the closing zero, so "ab" gets L = 3 and the record takes 12 bytes.
    PutHeader(out, key, static_cast<uint32_t>(utf8.size() + 1), ParameterRecordType::Text);
    out.insert(out.end(), utf8.begin(), utf8.end());
    out.push_back(0);
}

void AppendDoubleRecord(std::vector<unsigned char>& out, int32_t key, double value)
{
    PutHeader(out, key, 8, ParameterRecordType::Double);
    uint64_t bits = 0;
    // memcpy copies the double's bits without aliasing the object; the low 32 bits go first, so
    // all eight bytes come out little-endian.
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

void AppendRecord(std::vector<unsigned char>& out, int32_t key, const PluginParameterValue& value)
{
    if (const auto* text = std::get_if<std::string>(&value))
        AppendTextRecord(out, key, *text);
    else if (const auto* number = std::get_if<double>(&value))
        AppendDoubleRecord(out, key, *number);
    else if (const auto* integer = std::get_if<int32_t>(&value))
        AppendInt32Record(out, key, *integer);
    else if (const auto* flag = std::get_if<bool>(&value))
        AppendBoolRecord(out, key, *flag);
}

std::optional<PluginParameterValue> RecordValue(const ParameterRecord& record)
{
    // A type outside the four leaves the switch and yields nothing, so the caller steps over that
    // record; a text record always yields a value.
    switch (static_cast<ParameterRecordType>(record.type)) {
    case ParameterRecordType::Text: {
        std::string text;
        RecordText(record, text);
        return text;
    }
    case ParameterRecordType::Double: {
        double value = 0;
        if (RecordDouble(record, value))
            return value;
        return std::nullopt;
    }
    case ParameterRecordType::Int32: {
        int32_t value = 0;
        if (RecordInt32(record, value))
            return value;
        return std::nullopt;
    }
    case ParameterRecordType::Bool: {
        int32_t value = 0;
        if (RecordInt32(record, value))
            return value != 0;
        return std::nullopt;
    }
    }
    return std::nullopt;
}

std::vector<unsigned char> FlattenPluginParameters(const PluginParameterMap& map)
{
    std::vector<unsigned char> out;
    // Because this vector already has capacity, PutHeader does not reserve again; the unused space
    // is released afterwards.
    out.reserve(4096);
    for (const auto& [key, value] : map)
        AppendRecord(out, key, value);
    out.shrink_to_fit();
    return out;
}

PluginParameterMap UnflattenPluginParameters(const unsigned char* stream, size_t length)
{
    PluginParameterMap map;
    // The byte count the walk answers is ignored, so the records before a bad one are kept; a
    // later record of the same key overwrites the earlier one through operator[].
    WalkParameterRecords(stream, length, [&map](const ParameterRecord& record) {
        if (std::optional<PluginParameterValue> value = RecordValue(record))
            map[record.key] = std::move(*value);
    });
    return map;
}

PluginParameterMap UnflattenPluginParameters(const std::vector<unsigned char>& stream)
{
    return UnflattenPluginParameters(stream.data(), stream.size());
}
