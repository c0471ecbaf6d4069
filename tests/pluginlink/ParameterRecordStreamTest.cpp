// The parameter record stream over FilterParametersMap.
#include "pluginlink/ParameterRecordStream.h"

#include "filter/params/ParameterKeys.h"

#include <gtest/gtest.h>

#include <QVariantMap>

// FlattenParameters must produce exactly these 25 bytes for two entries, and UnflattenParameters
// must read the same bytes back into both values.
TEST(ParameterRecordStream, TheTwentyFiveByteVectorLeavesOutThePerLocaleMaps)
{
    FilterParametersMap map;
    map.insert(Keys::FiMO, 2);
    map.insert(Keys::SEna, QStringLiteral("ab"));
    const std::vector<unsigned char> expected = {0x4F, 0x4D, 0x69, 0x46, 4, 0, 0, 0, 2, 2, 0, 0, 0,
                                                 0x61, 0x6E, 0x45, 0x53, 3, 0, 0, 0, 0, 0x61, 0x62, 0};
    EXPECT_EQ(FlattenParameters(map), expected);
    const FilterParametersMap back = UnflattenParameters(expected);
    EXPECT_EQ(back.value(Keys::FiMO), QVariant(2));
    EXPECT_EQ(back.value(Keys::SEna), QVariant(QStringLiteral("ab")));
    // UnflattenParameters fills a map that starts with a new map's own entries, so the count is
    // that default size plus the two entries read back.
    EXPECT_EQ(back.size(), FilterParametersMap().size() + 2) << "the three per-locale maps of a new map";
}

TEST(ParameterRecordStream, UnwritableValuesAreLeftOutAndKindsComeBack)
{
    FilterParametersMap map;
    map.insert(1, QVariantMap());
    map.insert(2, QVariant::fromValue<qlonglong>(5));
    map.insert(3, QVariant::fromValue<uint>(5));
    map.insert(4, QVariant());
    // A nested map, a 64-bit integer, an unsigned integer and a null variant are each left out, so
    // a map of only these flattens to nothing.
    EXPECT_TRUE(FlattenParameters(map).empty());

    FilterParametersMap values;
    values.insert(10, true);
    values.insert(11, -3);
    values.insert(12, 0.1);
    values.insert(13, QString::fromUtf8("Körnung"));
    values.insert(14, QString());
    const FilterParametersMap back = UnflattenParameters(FlattenParameters(values));
    for (int key : {10, 11, 12, 13, 14}) {
        // The type id is checked apart from equality, because QVariant equality alone can hold
        // across numeric kinds.
        EXPECT_EQ(back.value(key).typeId(), values.value(key).typeId()) << key;
        EXPECT_EQ(back.value(key), values.value(key)) << key;
    }
    // Empty input adds nothing, leaving only a new map's default entries.
    EXPECT_EQ(UnflattenParameters(std::vector<unsigned char>()).size(), FilterParametersMap().size());
}
