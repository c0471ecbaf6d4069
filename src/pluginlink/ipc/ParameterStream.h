#pragma once
// The parameter record stream: the byte form of a parameter set in the shared buffers of
// messages 10 and 12. A plain run of records, no header, count or terminator; all numbers
// little-endian, fields unaligned:
//
//   offset 0  int32  key (four-character code, first character in the most significant byte)
//   offset 4  int32  L, payload length in bytes
//   offset 8  uint8  type: 0 text (UTF-8 + one zero byte), 1 double (8 bytes),
//                          2 int32 (4 bytes), 3 bool (int32 1 or 0)
//   offset 9  L bytes payload; the next record starts at 9 + L.
//
// Writers emit records in ascending key order, each key once. Readers take every record in
// order (a later record of a key replaces an earlier one), step over records of other types,
// and stop at the first record whose header or payload does not lie wholly inside the stream,
// keeping what they read before it; a number record shorter than its number is stepped over
// without a value. A text is cut at its first zero byte.
//
// Bounds, far above any real parameter set (a whole look with its texture list is a few
// kilobytes): a reader refuses a stream longer than kMaxParameterStreamBytes as a whole (it
// reads nothing of it), and stops at a record whose payload is longer than
// kMaxParameterRecordBytes as at one that does not fit the stream. Whoever copies a stream out
// of a shared buffer or a host block checks its length against kMaxParameterStreamBytes first,
// and refuses the whole stream, with a log line, when RefusedParameterStream names a reason: the
// parameters it did read would otherwise stand in silently for the ones it could not.
//
// This header is the plug-in side's (no Qt): its map holds text, double, int32 and bool values.
// The application's FilterParametersMap form is pluginlink/ParameterRecordStream.h.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

inline constexpr size_t kMaxParameterRecordBytes = size_t(1) << 20;
inline constexpr size_t kMaxParameterStreamBytes = size_t(16) << 20;

enum class ParameterRecordType : uint8_t { Text = 0, Double = 1, Int32 = 2, Bool = 3 };

using PluginParameterValue = std::variant<std::string, double, int32_t, bool>;
using PluginParameterMap = std::map<int32_t, PluginParameterValue>;

// One record as the walker hands it on: payload points into the stream, length L bytes, all
// inside the stream.
struct ParameterRecord
{
    int32_t key = 0;
    uint8_t type = 0;
    const unsigned char* payload = nullptr;
    uint32_t length = 0;
};

// Calls visit for every record that lies inside the stream, in order; stops at the first that
// does not or whose payload is over the bound. Answers the number of bytes consumed (the
// stream's length when every record fit; 0 for a stream over the bound).
size_t WalkParameterRecords(const unsigned char* stream, size_t length,
                            const std::function<void(const ParameterRecord&)>& visit);

// Why a stream is refused as a whole, in words for a log line: longer than
// kMaxParameterStreamBytes, holding a record whose payload is longer than
// kMaxParameterRecordBytes (its length word read unsigned: 2^31 or more is over the bound too),
// or ending inside a record (its header, or a payload that runs past the end). Nothing for a
// stream that is records from its first byte to its last.
std::optional<std::string> RefusedParameterStream(const unsigned char* stream, size_t length);

// Appending one record of each kind (little-endian, unaligned).
void AppendTextRecord(std::vector<unsigned char>& out, int32_t key, const std::string& utf8);
void AppendDoubleRecord(std::vector<unsigned char>& out, int32_t key, double value);
void AppendInt32Record(std::vector<unsigned char>& out, int32_t key, int32_t value);
void AppendBoolRecord(std::vector<unsigned char>& out, int32_t key, bool value);

// Reading a record's value; nothing when the payload is too short for its type.
bool RecordText(const ParameterRecord& record, std::string& out);
bool RecordDouble(const ParameterRecord& record, double& out);
bool RecordInt32(const ParameterRecord& record, int32_t& out);

// A value as its record, of the value's type.
void AppendRecord(std::vector<unsigned char>& out, int32_t key, const PluginParameterValue& value);
// The value of a record of the four types (a bool record's int32 is true when not 0); nothing
// for other types and for a number record too short for its number.
std::optional<PluginParameterValue> RecordValue(const ParameterRecord& record);

// The plug-in's map to and from the stream.
std::vector<unsigned char> FlattenPluginParameters(const PluginParameterMap& map);
PluginParameterMap UnflattenPluginParameters(const std::vector<unsigned char>& stream);
PluginParameterMap UnflattenPluginParameters(const unsigned char* stream, size_t length);
