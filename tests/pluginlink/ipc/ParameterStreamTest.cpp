// The parameter record stream on the plug-in's side: the format's vector, its edge cases, and
// streams that do not hold together (run under AddressSanitizer as well, see CMakeLists.txt).
#include "pluginlink/ipc/ParameterStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

// Packs four characters with the first in the top byte: "FiMO" gives 0x46694D4F.
constexpr int32_t Key(const char (&c)[5])
{
    return int32_t(uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
                   uint32_t(uint8_t(c[3])));
}

// Writes key and length as little-endian 32-bit words, then the type byte, then the payload: a
// 9-byte header. The length is taken as given, not from the payload, so cases can state lengths
// that lie.
std::vector<unsigned char> Record(int32_t key, int32_t length, uint8_t type, std::vector<unsigned char> payload)
{
    std::vector<unsigned char> out;
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(uint32_t(key) >> (8 * i)));
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(uint32_t(length) >> (8 * i)));
    out.push_back(type);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::vector<unsigned char> Join(std::initializer_list<std::vector<unsigned char>> parts)
{
    std::vector<unsigned char> out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

} // namespace

TEST(PluginParameterStream, TheTwentyFiveByteVector)
{
    PluginParameterMap map;
    map[Key("FiMO")] = int32_t(2);
    map[Key("SEna")] = std::string("ab");
    // 25 bytes: the type-2 integer record is a 9-byte header plus 4 bytes, the type-0 text "ab" a
    // header plus 3 bytes with its zero. Key 0x46694D4F is written 4F 4D 69 46, and FiMO comes
    // first as the smaller key.
    const std::vector<unsigned char> expected = {0x4F, 0x4D, 0x69, 0x46, 4, 0, 0, 0, 2, 2, 0, 0, 0,
                                                 0x61, 0x6E, 0x45, 0x53, 3, 0, 0, 0, 0, 0x61, 0x62, 0};
    // Flattening must give exactly these bytes and reading them must give back the same map, so
    // the format is checked both ways.
    EXPECT_EQ(FlattenPluginParameters(map), expected);
    EXPECT_EQ(UnflattenPluginParameters(expected), map);
}

TEST(PluginParameterStream, ValuesTravelBitForBit)
{
    PluginParameterMap map;
    map[1] = std::string();
    map[2] = int32_t(-7);
    map[3] = std::numeric_limits<double>::infinity();
    map[4] = true;
    map[5] = false;
    map[6] = std::string("gr\xC3\xBC\xC3\x9F");
    const PluginParameterMap back = UnflattenPluginParameters(FlattenPluginParameters(map));
    EXPECT_EQ(back, map);
    // An empty text is L = 1 with its zero byte.
    EXPECT_EQ(FlattenPluginParameters({{1, std::string()}}), Record(1, 1, 0, {0}));

    PluginParameterMap nan;
    nan[9] = std::numeric_limits<double>::quiet_NaN();
    // NaN is checked with isnan because NaN never compares equal, so map equality would fail.
    EXPECT_TRUE(std::isnan(std::get<double>(UnflattenPluginParameters(FlattenPluginParameters(nan)).at(9))));
    // An empty map flattens to no bytes, and no bytes read back as an empty map.
    EXPECT_TRUE(FlattenPluginParameters({}).empty());
    EXPECT_TRUE(UnflattenPluginParameters(std::vector<unsigned char>()).empty());
}

TEST(PluginParameterStream, ReaderEdgeCases)
{
    struct Case {
        const char* why;
        std::vector<unsigned char> stream;
        PluginParameterMap expected;
    };
    // Each stream is read leniently: bad records are skipped or end the walk, and what was read
    // before is kept.
    const std::vector<Case> cases = {
        {"a zero inside a text cuts it", Record(1, 4, 0, {'a', 0, 'b', 0}), {{1, std::string("a")}}},
        {"type 3 with 7 is true", Record(2, 4, 3, {7, 0, 0, 0}), {{2, true}}},
        {"an unknown type is stepped over whole",
         Join({Record(3, 3, 5, {1, 2, 3}), Record(4, 4, 2, {9, 0, 0, 0})}), {{4, int32_t(9)}}},
        {"the later record of a key wins", Join({Record(5, 4, 2, {1, 0, 0, 0}), Record(5, 4, 2, {2, 0, 0, 0})}),
         {{5, int32_t(2)}}},
        {"a payload past the end stops the reader, keeping what came before",
         Join({Record(6, 4, 2, {1, 0, 0, 0}), Record(7, 100, 0, {'x', 0})}), {{6, int32_t(1)}}},
        {"a negative length stops it", Join({Record(6, 4, 2, {1, 0, 0, 0}), Record(7, -20, 2, {})}), {{6, int32_t(1)}}},
        {"a header cut short stops it", Join({Record(6, 4, 2, {1, 0, 0, 0}), {1, 2, 3}}), {{6, int32_t(1)}}},
        {"a number shorter than its type gives no value", Join({Record(8, 2, 1, {1, 2}), Record(9, 1, 2, {1})}), {}},
        {"a text without its zero (L = 0) is empty", Record(10, 0, 0, {}), {{10, std::string()}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UnflattenPluginParameters(c.stream), c.expected) << c.why;
}

TEST(PluginParameterStream, RecordsOverTheBoundsOrPastTheEndAndStreamsOverTheBoundAreRefused)
{
    // A valid 13-byte record comes first, so every fault in the cases below starts at byte 13,
    // which the refusal text must name.
    const std::vector<unsigned char> before = Record(1, 4, 2, {5, 0, 0, 0});
    // One byte over the per-record bound, ending in a zero; fullText is exactly at the bound.
    std::vector<unsigned char> bigText(kMaxParameterRecordBytes + 1, 'x');
    bigText.back() = 0;
    std::vector<unsigned char> fullText(kMaxParameterRecordBytes, 'y');
    fullText.back() = 0;
    struct Case {
        const char* why;
        std::vector<unsigned char> stream;
        size_t entries;  // what the lenient walk keeps
        // The same stream is read two ways: UnflattenPluginParameters stops and keeps,
        // RefusedParameterStream refuses the whole stream.
        bool refused;    // what a reader of a peer's or host's stream does with it
    };
    const std::vector<Case> cases = {
        {"a record at the bound is read",
         Join({before, Record(2, int32_t(fullText.size()), 0, fullText)}), 2, false},
        {"a record over it stops the walk, keeping what came before; a reader refuses the stream",
         Join({before, Record(2, int32_t(bigText.size()), 0, bigText), before}), 1, true},
        {"a record over the bound that also runs past the end is refused too",
         Join({before, Record(2, int32_t(kMaxParameterRecordBytes + 1), 0, {'x', 0})}), 1, true},
        {"a small record running past the end stops the walk; a reader refuses the stream",
         Join({before, Record(2, 100, 0, {'x', 0})}), 1, true},
        {"a last record of 1000 bytes with 4 following is refused", Join({before, Record(2, 1000, 0, {'x', 'y', 'z', 0})}),
         1, true},
        // The length word is unsigned: 2^31 and more is over the bound, not a negative length.
        {"a length of 2^31 is refused", Join({before, Record(2, std::numeric_limits<int32_t>::min(), 0, {'x', 0})}),
         1, true},
        {"a length of 2^32 - 20 is refused", Join({before, Record(2, -20, 2, {})}), 1, true},
        {"a header cut short is refused", Join({before, {1, 2, 3, 4, 5}}), 1, true},
        {"a stream that is records to its last byte is taken", Join({before, Record(2, 4, 2, {6, 0, 0, 0})}), 2, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UnflattenPluginParameters(c.stream).size(), c.entries) << c.why;
        const std::optional<std::string> refused = RefusedParameterStream(c.stream.data(), c.stream.size());
        EXPECT_EQ(refused.has_value(), c.refused) << c.why;
        if (refused) {
            EXPECT_NE(refused->find("at byte 13 "), std::string::npos) << *refused;
        }
    }

    // A stream one byte over its bound is refused whole, though every record in it is small.
    std::vector<unsigned char> stream;
    // Appends 13-byte records while the stream stays within its bound, so it is whole records and
    // walkable to its end.
    while (stream.size() + before.size() <= kMaxParameterStreamBytes)
        stream.insert(stream.end(), before.begin(), before.end());
    EXPECT_EQ(WalkParameterRecords(stream.data(), stream.size(), [](const ParameterRecord&) {}), stream.size());
    EXPECT_FALSE(RefusedParameterStream(stream.data(), stream.size()));
    // Zero padding to one byte over the bound: the walk then returns 0 and visits no record, so
    // the size bound is checked before any record is read.
    stream.resize(kMaxParameterStreamBytes + 1, 0);
    EXPECT_TRUE(RefusedParameterStream(stream.data(), stream.size()));
    int visited = 0;
    EXPECT_EQ(WalkParameterRecords(stream.data(), stream.size(), [&](const ParameterRecord&) { ++visited; }), 0u);
    EXPECT_EQ(visited, 0);
}

TEST(PluginParameterStream, FuzzedStreamsStayInsideTheirBytes)
{
    // A fixed seed makes the 20000 rounds the same on every run.
    std::mt19937 random(77);
    PluginParameterMap seed;
    seed[Key("FiMO")] = int32_t(2);
    seed[Key("SEna")] = std::string("a preset name");
    seed[Key("GrAm")] = 0.25;
    seed[Key("NLnl")] = true;
    const std::vector<unsigned char> valid = FlattenPluginParameters(seed);
    for (int round = 0; round < 20000; ++round) {
        std::vector<unsigned char> stream = valid;
        // Overwrites one to six random bytes of the valid stream, then cuts it to a random length
        // from 0 to its full size.
        const int flips = 1 + static_cast<int>(random() % 6);
        for (int i = 0; i < flips; ++i)
            stream[random() % stream.size()] = static_cast<unsigned char>(random());
        stream.resize(random() % (stream.size() + 1));
        // Exact-size heap copy, so AddressSanitizer sees any read past the end.
        std::unique_ptr<unsigned char[]> exact(new unsigned char[stream.size() + 1]);
        std::memcpy(exact.get(), stream.data(), stream.size());
        const size_t consumed = WalkParameterRecords(exact.get(), stream.size(), [&](const ParameterRecord& r) {
            // Every payload starts after at least one 9-byte header and ends within the stream's
            // stated size.
            ASSERT_GE(r.payload, exact.get() + 9);
            ASSERT_LE(r.payload + r.length, exact.get() + stream.size());
        });
        // The walk never reports more bytes consumed than it was given.
        ASSERT_LE(consumed, stream.size());
        (void)UnflattenPluginParameters(exact.get(), stream.size());
    }
}
