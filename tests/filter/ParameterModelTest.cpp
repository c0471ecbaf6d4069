// Parameter keys, parameter maps, typed getters and the type registry.
#include "filter/params/FilterParameters.h"
#include "filter/params/ParameterKeys.h"
#include "filter/params/ParameterTypeRegistry.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <limits>

TEST(ParameterKeys, FirstCharacterIsTheMostSignificantByte)
{
    EXPECT_EQ(MakeKey("FiMO"), 0x46694D4F);
    EXPECT_EQ(KeyToText(Keys::FiMO), "FiMO");
    EXPECT_EQ(KeyToText(Keys::l4bw), "l4bw");
    // The first character sits in the top byte, so integer order follows the first characters: 'B'
    // comes before 'F', and maps of keys iterate that way.
    EXPECT_LT(Keys::BWcc, Keys::FiMO);  // maps iterate in plain integer order
}

TEST(FilterParametersMap, NewMapHoldsTheThreeEmptyPerLocaleMaps)
{
    FilterParametersMap map;
    // A fresh map is never empty: the three per-locale keys are there, each an empty QVariantMap.
    ASSERT_EQ(map.size(), 3);
    for (int key : {Keys::SEls, Keys::SElc, Keys::SEld}) {
        ASSERT_TRUE(map.contains(key));
        EXPECT_EQ(map.value(key).typeId(), QMetaType::QVariantMap);
        EXPECT_TRUE(map.value(key).toMap().isEmpty());
    }
    FilterParameters parameters;
    EXPECT_EQ(parameters.size(), 3);
    // Clear removes even these three, which a new object would have.
    parameters.Clear();
    EXPECT_EQ(parameters.size(), 0);
}

TEST(FilterParameters, GettersOfAbsentKeysGiveTheTypeDefaultNotTheRegistryDefault)
{
    // Registers in the shared registry, unlike the later tests, which use their own; its default
    // of 100 is never returned by the getters below.
    ParameterTypeRegistry::single.AddParameter(MakeKey("Tabs"), QMetaType::Int, 100, "absent test", MakeKey("test"), true);
    FilterParameters p;
    // An absent key gives the value-initialised type: 0, false, 0.0, a null string and an empty
    // map.
    EXPECT_EQ(p.GetParameter<int>(MakeKey("Tabs")), 0);
    EXPECT_FALSE(p.GetParameter<bool>(MakeKey("Tabs")));
    EXPECT_EQ(p.GetParameter<double>(MakeKey("Tabs")), 0.0);
    EXPECT_TRUE(p.GetParameter<QString>(MakeKey("Tabs")).isNull());
    EXPECT_TRUE(p.GetParameter<QVariantMap>(MakeKey("Tabs")).isEmpty());
}

TEST(FilterParameters, ConversionsBetweenStoredAndRequestedTypes)
{
    const int k = MakeKey("Tval");
    struct Case
    {
        QVariant stored;
        int asInt;
        double asDouble;
        QString asText;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // asText is the stored QVariant's own text form; only the number getters treat a non-finite
    // value, or one outside int for the int getter, as unreadable and give 0. Traced: "3000000000"
    // reads as the double 3e9 but as int 0.
    const Case cases[] = {
        {QVariant(42), 42, 42.0, "42"},
        {QVariant(-7), -7, -7.0, "-7"},
        {QVariant(QString("12")), 12, 12.0, "12"},
        {QVariant(QString("12.9")), 0, 12.9, "12.9"},        // text that is no whole number
        {QVariant(QString("abc")), 0, 0.0, "abc"},
        {QVariant(2.7), 3, 2.7, "2.7"},                      // QVariant rounds a double
        {QVariant(3e10), 0, 3e10, "3e+10"},            // outside int: unreadable, no wrap
        {QVariant(QString("3000000000")), 0, 3e9, "3000000000"},
        {QVariant(nan), 0, 0.0, "nan"},                      // non-finite numbers are unreadable
        {QVariant(QString("inf")), 0, 0.0, "inf"},
        {QVariant(-inf), 0, 0.0, "-inf"},
        {QVariant(true), 1, 1.0, "true"},
        {QVariant(QVariantMap{{"en-us", "x"}}), 0, 0.0, ""},
        {QVariant(), 0, 0.0, ""},
    };
    for (const Case& c : cases) {
        // A fresh object per case, so no stored value leaks into the next one.
        FilterParameters p;
        p.SetParameter(k, c.stored);
        SCOPED_TRACE(c.stored.toString().toStdString());
        EXPECT_EQ(p.GetParameter<int>(k), c.asInt);
        EXPECT_DOUBLE_EQ(p.GetParameter<double>(k), c.asDouble);
        EXPECT_EQ(p.GetParameter<QString>(k), c.asText);
    }
}

TEST(FilterParameters, SetParameterReplacesAndMapConvertsFreely)
{
    FilterParametersMap map;
    map.insert(Keys::FiMO, Keys::l4bw);
    FilterParameters p(map);
    EXPECT_EQ(p.GetParameter<int>(Keys::FiMO), Keys::l4bw);
    p.SetParameter(Keys::FiMO, Keys::l4cf);
    EXPECT_EQ(p.GetParameter<int>(Keys::FiMO), Keys::l4cf);
    // The constructor copied the map: setting on the object leaves the map's FiMO at l4bw.
    EXPECT_EQ(map.value(Keys::FiMO).toInt(), Keys::l4bw);  // values, not shared state
    // Four entries: the three per-locale maps and FiMO.
    EXPECT_EQ(p.size(), 4);
}

TEST(ParameterTypeRegistry, UnregisteredKeys)
{
    ParameterTypeRegistry r;
    const int k = MakeKey("None");
    // An unregistered key has UnknownType, whose integer value is 0, together with a null
    // description and an invalid default.
    EXPECT_EQ(r.GetTypeForKey(k), QMetaType::UnknownType);
    EXPECT_EQ(static_cast<int>(r.GetTypeForKey(k)), 0);
    EXPECT_TRUE(r.GetDescriptionForKey(k).isNull());
    EXPECT_FALSE(r.GetDefaultValueForKey(k).isValid());
    // Unknown keys count as serialisable, even though HasKey is false.
    EXPECT_TRUE(r.CanSerialize(k));
    EXPECT_FALSE(r.HasKey(k));
}

TEST(ParameterTypeRegistry, ReRegistrationReplacesDataAndSetsOnlyGrow)
{
    ParameterTypeRegistry r;
    const int k = MakeKey("Twic");
    r.AddParameter(k, QMetaType::Int, 1, "First", Keys::l4cf, false);
    r.AddParameter(k, QMetaType::Int, 5, "Second", Keys::FMAF, true);
    r.AddParameter(k, QMetaType::Int, 5, "Second", Keys::l4cf, true);
    // Default and description follow the last registration, while group memberships add up: the
    // key is now in both l4cf and FMAF.
    EXPECT_EQ(r.GetDefaultValueForKey(k).toInt(), 5);
    EXPECT_EQ(r.GetDescriptionForKey(k), "Second");
    EXPECT_TRUE(r.GetKeysForGroup(Keys::l4cf).contains(k));
    EXPECT_TRUE(r.GetKeysForGroup(Keys::FMAF).contains(k));
    // Once non-serialised in a group, always non-serialised there.
    EXPECT_TRUE(r.GetNonSerializedKeysForGroup(Keys::l4cf).contains(k));
    EXPECT_FALSE(r.CanSerialize(k));
    // The first l4cf call registered the key as non-serialised, and the later true for l4cf does
    // not undo it.
    EXPECT_FALSE(r.CanSerializeForFilter(k, Keys::l4cf));
    EXPECT_TRUE(r.CanSerializeForFilter(k, Keys::l4bw));  // 'FMAF' key set decides for the other mode
}

TEST(ParameterTypeRegistry, CanSerializeForFilterFollowsTheGroupTestsInOrder)
{
    ParameterTypeRegistry r;
    const int bwOnly = MakeKey("BWon"), cfOnly = MakeKey("CFon"), all = MakeKey("Alls"),
              allHidden = MakeKey("AllH"), fwHidden = MakeKey("FwHi"), fwShown = MakeKey("FwSh"),
              unknown = MakeKey("Unkn");
    r.AddParameter(bwOnly, QMetaType::Int, 0, "", Keys::l4bw, true);
    r.AddParameter(cfOnly, QMetaType::Int, 0, "", Keys::l4cf, true);
    r.AddParameter(all, QMetaType::Int, 0, "", Keys::FMAF, true);
    r.AddParameter(allHidden, QMetaType::Int, 0, "", Keys::FMAF, false);
    r.AddParameter(fwHidden, QMetaType::Int, 0, "", Keys::FrameworkGroup, false);
    r.AddParameter(fwShown, QMetaType::Int, 0, "", Keys::FrameworkGroup, true);

    // No AddParameter call names this mode, so it has no key set of its own.
    const int modeWithoutKeys = MakeKey("l4zz");
    struct Case
    {
        int key;
        int mode;
        bool expected;
    };
    // Traced from the cases: a framework key marked non-serialised is refused in each mode tried,
    // even one without keys; any other key passes in a mode without keys; otherwise the key must
    // be in the mode's group or in FMAF, and its flag there decides, so an unregistered key fails
    // in l4cf.
    const Case cases[] = {
        {bwOnly, Keys::l4cf, false}, {bwOnly, Keys::l4bw, true},     {cfOnly, Keys::l4cf, true},
        {all, Keys::l4cf, true},     {all, Keys::l4bw, true},        {allHidden, Keys::l4bw, false},
        {fwHidden, Keys::l4cf, false}, {fwHidden, Keys::l4bw, false}, {fwShown, Keys::l4bw, true},
        {unknown, Keys::l4cf, false}, {unknown, modeWithoutKeys, true}, {bwOnly, modeWithoutKeys, true},
        {fwHidden, modeWithoutKeys, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(r.CanSerializeForFilter(c.key, c.mode), c.expected)
            << KeyToText(c.key).toStdString() << " in " << KeyToText(c.mode).toStdString();
    // CanSerialize without a mode follows the flag: fwHidden fails, while bwOnly passes although
    // it belongs to one mode only.
    EXPECT_FALSE(r.CanSerialize(fwHidden));
    EXPECT_TRUE(r.CanSerialize(bwOnly));
}
