/*
 * Pins PseudoRandomSequence to fixed values: the state reached from given seeds, the ranges of its
 * derived draws, the float rounding edge, the caching of the second Gaussian deviate across
 * reseeding, and the moments of many Gaussian draws.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "imaging/PseudoRandomSequence.h"

TEST(PseudoRandomSequence, SeedOneGivesTheMinimalStandardSequence)
{
    PseudoRandomSequence r(1);
    EXPECT_EQ(r.State(), 33614);   // step(2)
    // Random returns the stepped state itself, so these are the next two states after
    // construction.
    EXPECT_EQ(r.Random(), 564950498);
    EXPECT_EQ(r.Random(), 1097816499);

    // The classic check of the minimal standard generator: from 1, step 10000 is 1043618065.
    int32_t s = 1;
    for (int i = 0; i < 10000; ++i)
        s = PseudoRandomSequence::Step(s);
    EXPECT_EQ(s, 1043618065);
}

TEST(PseudoRandomSequence, SeedsWrapIntoTheGeneratorRange)
{
    struct Case
    {
        int seed;
        int32_t state;
    };
    const Case cases[] = {
        {0, 16807},          {2147483646, 16807},   // both start from 1
        {-1, 2147466840},    // starts from 2147483646
        {2147483647, 33614}, // same as seed 1
        {1, 33614},
    };
    // After one draw the state must lie in 1..2147483646.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        PseudoRandomSequence r(c.seed);
        EXPECT_EQ(r.State(), c.state);
        r.Random();
        EXPECT_GE(r.State(), 1);
        EXPECT_LE(r.State(), 2147483646);
    }
    // Only the lower bound is checked for the most negative seed.
    PseudoRandomSequence extreme(INT32_MIN);
    EXPECT_GE(extreme.State(), 1);
}

TEST(PseudoRandomSequence, RangesOfTheDerivedDraws)
{
    PseudoRandomSequence r(12345);
    bool sawLo = false;
    // Each round checks that Random(10, 20) is half-open, that Random_Double excludes both 0 and
    // 1, and that Random(7) stays below 7; sawLo shows the lower bound is reachable.
    for (int i = 0; i < 20000; ++i) {
        const int v = r.Random(10, 20);
        ASSERT_GE(v, 10);
        ASSERT_LT(v, 20);
        sawLo |= v == 10;
        const double d = r.Random_Double();
        ASSERT_GT(d, 0.0);
        ASSERT_LT(d, 1.0);
        ASSERT_LT(r.Random(7), 7);
    }
    EXPECT_TRUE(sawLo);

    PseudoRandomSequence v(1);
    // The components equal the next two states of seed 1 modulo 1000: 564950498 gives 498 and
    // 1097816499 gives 499.
    EXPECT_EQ(v.RandomIntVector2(Vector2<int>(1000, 1000)), Vector2<int>(498, 499));
    // Probability compares strictly against the next state: 564950498 for seed 1.
    EXPECT_FALSE(PseudoRandomSequence(1).Probability(564950498 / 2147483647.0));
    EXPECT_TRUE(PseudoRandomSequence(1).Probability(564950498 / 2147483647.0 + 1e-12));
    EXPECT_TRUE(PseudoRandomSequence(1).Probability(1.0));
    EXPECT_FALSE(PseudoRandomSequence(1).Probability(0.0));
}

TEST(PseudoRandomSequence, RandomFloatCanReturnExactlyOne)
{
    // Seed chosen so that the next state is 2147483646, which rounds to 2^31 as a float.
    PseudoRandomSequence r(671875338);
    EXPECT_EQ(r.Random_Float(), 1.0f);
    PseudoRandomSequence d(671875338);
    // The double form of the same state stays below 1.
    EXPECT_LT(d.Random_Double(), 1.0);
}

TEST(PseudoRandomSequence, GaussianPairsAreCachedAcrossSeed)
{
    PseudoRandomSequence r(1);
    // Seed 1: s1 = 564950498, s2 = 1097816499 are accepted at once (r = 0.225).
    const double u = 2.0 * 564950498 / 2147483647.0 - 1.0;
    const double v = 2.0 * 1097816499 / 2147483647.0 - 1.0;
    // u and v map the two states into (-1, 1); rr, about 0.225, lies inside the unit circle, so
    // the pair is accepted and f is the polar-method factor.
    const double rr = v * v + u * u;
    const double f = std::sqrt(-2.0 * std::log(rr) / rr);
    EXPECT_DOUBLE_EQ(r.Random_Gaussian(), u * f);
    EXPECT_EQ(r.State(), 1097816499);
    EXPECT_TRUE(r.HasSpare());
    r.Seed(99);   // keeps the cached deviate
    const int32_t seeded = r.State();
    EXPECT_DOUBLE_EQ(r.Random_Gaussian(), v * f);
    EXPECT_EQ(r.State(), seeded);   // no step for the cached value
    EXPECT_FALSE(r.HasSpare());

    // A mean of 10 and a deviation of 2 scale the first deviate of seed 1.
    EXPECT_DOUBLE_EQ(PseudoRandomSequence(1).Random_Gaussian(10.0, 2.0), u * f * 2.0 + 10.0);
}

TEST(PseudoRandomSequence, GaussianMomentsAreStandardNormal)
{
    PseudoRandomSequence r(2024);
    const int n = 200000;
    double sum = 0, sumSq = 0;
    for (int i = 0; i < n; ++i) {
        const double g = r.Random_Gaussian();
        sum += g;
        sumSq += g * g;
    }
    // With 200000 draws the standard error is about 0.0022 for the mean and 0.0032 for the mean
    // square, so 0.01 spans several errors.
    EXPECT_NEAR(sum / n, 0.0, 0.01);
    EXPECT_NEAR(sumSq / n, 1.0, 0.01);
}

TEST(PseudoRandomSequence, TimeSeedingStaysInRange)
{
    // The default constructor must still give an in-range state and no cached deviate.
    PseudoRandomSequence r;
    EXPECT_GE(r.State(), 1);
    EXPECT_LE(r.State(), 2147483646);
    EXPECT_FALSE(r.HasSpare());
}
