// The seeded noise fields behind the vignette edge and the film grain.

#include "render/NoiseField.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <utility>
#include <vector>

namespace {

// Both fields are large; tests keep them on the heap.
std::unique_ptr<NoiseField<float>> MakeNoise(int seed, float amplitude = 3.0f, bool tile = false,
                                             Vector2<int> period = {100, 60}, Vector2<float> cell = {30.0f, 30.0f},
                                             float divisor = 1.0f)
{
    // The argument order is cell, amplitude, seed, divisor, tile, period and fade flag; true
    // matches the quintic fade of the row test at the end.
    return std::make_unique<NoiseField<float>>(cell, amplitude, seed, divisor, tile, period, true);
}

std::unique_ptr<GrainField> MakeGrain(int seed, float cell = 4.0f, float persistence = 0.5f, float amplitude = 1.0f)
{
    // Init must run before any sampling; its trailing 0 asks for the octave count that the
    // persistence gives, as the octave tests show: five at 0.5 and none at 10.
    auto field = std::make_unique<GrainField>(seed);
    field->Init(Vector2<float>(cell, cell), amplitude, seed, persistence, 1.0f, 0);
    return field;
}

// Pearson correlation of two equally long samples; a constant input makes the denominator zero and
// the result NaN, so callers pass varied noise.
double Correlation(const std::vector<float>& a, const std::vector<float>& b)
{
    const double n = static_cast<double>(a.size());
    const double ma = std::accumulate(a.begin(), a.end(), 0.0) / n;
    const double mb = std::accumulate(b.begin(), b.end(), 0.0) / n;
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return sab / std::sqrt(saa * sbb);
}

TEST(NewFieldTest, TablesArePermutationsPermutedTogether)
{
    auto field = MakeNoise(1234);
    // Every table entry must be hit exactly once, which makes the table a permutation of 0 to
    // kTableSize − 1.
    std::vector<int> seen(NewField::kTableSize, 0);
    for (int i = 0; i < NewField::kTableSize; ++i) {
        ++seen[field->Permutation(i)];
        // The gradient table is the same permutation reduced modulo 256, so the two stay shuffled
        // together; the grain field's is reduced modulo 512.
        EXPECT_EQ(field->GradientIndex(i), field->Permutation(i) % 256);
    }
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int n) { return n == 1; }));

    GrainField grain(1234);
    std::vector<int> seenGrain(GrainField::kTableSize, 0);
    for (int i = 0; i < GrainField::kTableSize; ++i) {
        ++seenGrain[grain.Permutation(i)];
        EXPECT_EQ(grain.GradientIndex(i), grain.Permutation(i) % 512);
    }
    EXPECT_TRUE(std::all_of(seenGrain.begin(), seenGrain.end(), [](int n) { return n == 1; }));
}

TEST(NoiseFieldTest, EqualSeedsGiveEqualFieldsAndNeighbouringSeedsUnrelatedOnes)
{
    auto a = MakeNoise(77);
    auto b = MakeNoise(77);
    auto c = MakeNoise(78);
    std::vector<float> va, vc;
    // A 58 × 80 grid of sample points: y steps of 7 up to 399 and x steps of 5 up to 395.
    for (int y = 0; y < 400; y += 7)
        for (int x = 0; x < 400; x += 5) {
            const float sa = a->Sample(Vector2<int>(x, y));
            // Equal seeds must agree bit for bit, not just approximately.
            EXPECT_EQ(sa, b->Sample(Vector2<int>(x, y)));
            va.push_back(sa);
            vc.push_back(c->Sample(Vector2<int>(x, y)));
        }
    // Seeds 77 and 78 must give fields whose correlation stays under 0.2 in magnitude.
    EXPECT_LT(std::fabs(Correlation(va, vc)), 0.2);
}

TEST(NoiseFieldTest, SampleStaysWithinTheAmplitudeAndUnboundedCanLeaveIt)
{
    const float amplitude = 0.75f;
    // Untiled with 6-pixel cells, so the 300 × 300 scan crosses about 50 × 50 cells and reaches
    // the extremes.
    auto field = MakeNoise(5, amplitude, false, {0, 0}, {6.0f, 6.0f});
    float maxBounded = 0.0f, maxUnbounded = 0.0f;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x) {
            maxBounded = std::max(maxBounded, std::fabs(field->Sample(Vector2<int>(x, y))));
            // Sampled at x + 0.5 through the float overload, so the scan also covers positions
            // between pixels.
            maxUnbounded = std::max(maxUnbounded, std::fabs(field->SampleUnbounded(Vector2<float>(x + 0.5f, y))));
        }
    EXPECT_LE(maxBounded, amplitude);
    // Exact equality shows Sample clamps to ±amplitude rather than scaling, so the bound itself is
    // reached.
    EXPECT_EQ(maxBounded, amplitude); // the clamp is reached somewhere
    EXPECT_GT(maxUnbounded, amplitude);
}

TEST(NoiseFieldTest, GradientValuesAreAShuffledRampOfPlusMinusOnePointTwoAmplitudes)
{
    auto field = MakeNoise(9, 2.0f);
    std::vector<float> g;
    for (int i = 0; i < NoiseField<float>::kGradientValueCount; ++i)
        g.push_back(field->GradientValue(i));
    EXPECT_FALSE(std::is_sorted(g.begin(), g.end()));
    std::sort(g.begin(), g.end());
    // With amplitude 2 the ramp runs from −2.4 to 2.4, that is ±1.2 × amplitude.
    EXPECT_FLOAT_EQ(g.front(), -2.4f);
    EXPECT_FLOAT_EQ(g.back(), 2.4f);
}

TEST(NoiseFieldTest, AtALatticePointTheValueIsHalfTheCornerGradient)
{
    auto field = MakeNoise(31, 1.0f, false, {0, 0}, {8.0f, 8.0f});
    for (const Vector2<int> cell : {Vector2<int>(0, 0), Vector2<int>(3, 5), Vector2<int>(40, 17)}) {
        // The corner hash: the permutation of the masked x index XORed with the masked y index,
        // then mapped to a gradient entry.
        const int h = field->GradientIndex(field->Permutation(cell.x & 4095) ^ (cell.y & 4095));
        // Cells are 8 pixels wide, so pixel (8·cx, 8·cy) is the lattice corner itself.
        EXPECT_FLOAT_EQ(field->SampleUnbounded(Vector2<int>(cell.x * 8, cell.y * 8)), 0.5f * field->GradientValue(h));
    }
}

TEST(NoiseFieldTest, TilingFitsWholeCellsAndRepeatsWithThePeriod)
{
    auto field = MakeNoise(3, 1.0f, true, {100, 60}, {30.0f, 30.0f});
    // 100 / 30 and 60 / 30 leave 3 and 2 whole cells per period, so the cells stretch to 33.33 ×
    // 30 and tile exactly.
    EXPECT_EQ(field->CellsPerPeriod(), Vector2<int>(3, 2));
    EXPECT_FLOAT_EQ(field->CellSize().x, 100.0f / 3.0f);
    EXPECT_FLOAT_EQ(field->CellSize().y, 30.0f);
    for (int y = 0; y < 60; y += 7)
        for (int x = 0; x < 100; x += 9) {
            const float v = field->SampleUnbounded(Vector2<int>(x, y));
            // Shifts of one period in x, one in y and two in both must each give the same value
            // within 1e-5.
            EXPECT_NEAR(field->SampleUnbounded(Vector2<int>(x + 100, y)), v, 1e-5f) << x << "," << y;
            EXPECT_NEAR(field->SampleUnbounded(Vector2<int>(x, y + 60)), v, 1e-5f) << x << "," << y;
            EXPECT_NEAR(field->SampleUnbounded(Vector2<int>(x + 200, y + 120)), v, 1e-5f) << x << "," << y;
        }
}

TEST(NoiseFieldTest, DivisorShrinksTheCells)
{
    auto full = MakeNoise(8, 1.0f, false, {0, 0}, {40.0f, 40.0f}, 1.0f);
    auto reduced = MakeNoise(8, 1.0f, false, {0, 0}, {40.0f, 40.0f}, 4.0f);
    // Divisor 4 turns 40-pixel cells into 10-pixel ones, so pixel (i, 2i) of the reduced field
    // equals pixel (4i, 8i) of the full one.
    EXPECT_FLOAT_EQ(reduced->CellSize().x, 10.0f);
    for (int i = 0; i < 50; ++i)
        EXPECT_FLOAT_EQ(reduced->Sample(Vector2<int>(i, 2 * i)), full->Sample(Vector2<int>(4 * i, 8 * i)));
}

TEST(GrainFieldTest, HalfPersistenceGivesFiveOctavesSummingToOnePointThreeThree)
{
    auto field = MakeGrain(1);
    ASSERT_EQ(field->OctaveCount(), 5);
    // Weights halve with each octave at persistence 0.5 and are normalised to sum to 1.33: 16/31 ·
    // 1.33 ≈ 0.686 and 1/31 · 1.33 ≈ 0.043.
    const float expected[5] = {16, 8, 4, 2, 1};
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(field->OctaveWeight(k), 1.33f * expected[k] / 31.0f, 1e-6f);
    EXPECT_NEAR(field->OctaveWeight(0), 0.686f, 0.001f);
    EXPECT_NEAR(field->OctaveWeight(4), 0.043f, 0.001f);
}

TEST(GrainFieldTest, PersistenceTooLargeForAnyOctaveGivesZeroEverywhere)
{
    auto field = MakeGrain(1, 4.0f, 10.0f);
    EXPECT_EQ(field->OctaveCount(), 0);
    // Prefilled with 5.0, so the check shows that every sample is overwritten with zero, not
    // skipped.
    std::vector<float> row(64, 5.0f);
    field->SampleRow(Vector2<int>(10, 20), row);
    EXPECT_TRUE(std::all_of(row.begin(), row.end(), [](float v) { return v == 0.0f; }));
}

TEST(GrainFieldTest, ExplicitOctaveCountsAreKept)
{
    auto field = std::make_unique<GrainField>(4);
    field->Init(Vector2<float>(3.0f, 3.0f), 1.0f, 4, 0.5f, 1.0f, 2);
    EXPECT_EQ(field->OctaveCount(), 2);
    // Two octaves are renormalised so that their weights still sum to 1.33.
    EXPECT_NEAR(field->OctaveWeight(0) + field->OctaveWeight(1), 1.33f, 1e-6f);
    // A request for nine octaves comes back as five, the count that persistence 0.5 gives at this
    // cell size.
    field->Init(Vector2<float>(3.0f, 3.0f), 1.0f, 4, 0.5f, 1.0f, 9);
    EXPECT_EQ(field->OctaveCount(), 5);
}

TEST(GrainFieldTest, AtALatticePointAnOctaveIsTheCornersConstant)
{
    auto field = MakeGrain(12);
    for (const Vector2<int> p : {Vector2<int>(0, 0), Vector2<int>(7, 3), Vector2<int>(100, 250)}) {
        // Same corner hash as the noise field, with coordinates masked by 8191.
        const int h = field->GradientIndex(field->Permutation(p.x & 8191) ^ (p.y & 8191));
        // At an integer lattice point one channel gives the corner's constant, and three channels
        // give constants h, h + 1 and h + 2.
        EXPECT_EQ(field->UnitSample(Vector2<float>(p.x, p.y)), field->Constant(h));
        float three[3];
        field->UnitSample3(Vector2<float>(p.x, p.y), three);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(three[c], field->Constant(h + c));
    }
}

TEST(GrainFieldTest, RowsAreWeightedOctavesWithinTheAmplitude)
{
    // In vector lanes (where the processor has them) and in the per-channel loops alike.
    struct LanesAllowed
    {
        // Restores lanes on any exit from the test, an ASSERT failure included, so later tests run
        // with lanes allowed.
        ~LanesAllowed() { GrainField::AllowChannelLanes(true); }
    } restore;
    for (const bool lanes : {true, false}) {
    GrainField::AllowChannelLanes(lanes);
    const float amplitude = 0.4f;
    auto field = MakeGrain(99, 3.0f, 0.5f, amplitude);
    const float reciprocal = 1.0f / field->CellSize().x;
    float maxAbs = 0.0f;
    for (int y = 0; y < 400; ++y) {
        const Vector2<int> start(37, y);
        std::vector<float> row(400);
        field->SampleRow(start, row);
        for (int i = 0; i < 400; ++i) {
            float sum = 0.0f;
            float scale = 1.0f;
            for (int k = 0; k < field->OctaveCount(); ++k, scale *= 2.0f) {
                // The lattice coordinate of octave k is its offset plus pixel × reciprocal × 2^k,
                // written in the same float order as the field's own arithmetic so that ASSERT_EQ
                // can compare bit for bit.
                const Vector2<float> lattice(field->OctaveOffset(k).x + (float(start.x + i) * reciprocal) * scale,
                                             field->OctaveOffset(k).y + (float(start.y) * reciprocal) * scale);
                sum += field->OctaveWeight(k) * field->UnitSample(lattice);
            }
            ASSERT_EQ(row[i], std::clamp(sum, -amplitude, amplitude)) << lanes << " " << i << "," << y;
            maxAbs = std::max(maxAbs, std::fabs(row[i]));
        }
    }
    EXPECT_LE(maxAbs, amplitude);
    // Across the 160 000 samples the magnitude must rise above half the amplitude, so the output
    // is not damped toward zero.
    EXPECT_GT(maxAbs, 0.5f * amplitude);
    }
}

TEST(GrainFieldTest, ThreeChannelRowsAreTheirOctaveSumsBitForBitAtAnyCellSize)
{
    // Three channels (and one) in vector lanes where the processor has them, and the per-channel
    // loops: below four pixels a cell takes the per-pixel loop, wider ones the per-cell runs. Every
    // way must give the octave sums of UnitSample3 exactly, left of the origin and far from it
    // too, at the factory looks' cell sizes (1.5, 2.06, 3.33, 5.33 pixels) and others.
    struct LanesAllowed
    {
        ~LanesAllowed() { GrainField::AllowChannelLanes(true); }
    } restore;
    for (const bool lanes : {true, false})
    for (const float cell : {1.0f, 1.5f, 2.06f, 3.0f, 3.33f, 5.33f, 6.5f, 40.0f}) {
        GrainField::AllowChannelLanes(lanes);
        auto field = MakeGrain(77, cell, 0.5f, 0.8f);
        const float reciprocal = 1.0f / field->CellSize().x;
        // Starts left of the origin at negative, zero and positive y, and one far from the origin,
        // where float positions are coarse.
        for (const auto& [x, y] : {std::pair{-120, -13}, std::pair{-120, 0}, std::pair{-120, 250},
                                   std::pair{29000, 17321}}) {
            const Vector2<int> start(x, y);
            std::vector<float> r0(333), r1(333), r2(333), single(333);
            field->SampleRow3(start, r0, r1, r2);
            field->SampleRow(start, single);
            for (int i = 0; i < 333; ++i) {
                float sum[3] = {0.0f, 0.0f, 0.0f};
                float scale = 1.0f;
                for (int k = 0; k < field->OctaveCount(); ++k, scale *= 2.0f) {
                    const Vector2<float> lattice(
                        field->OctaveOffset(k).x + (float(start.x + i) * reciprocal) * scale,
                        field->OctaveOffset(k).y + (float(start.y) * reciprocal) * scale);
                    float octave[3];
                    field->UnitSample3(lattice, octave);
                    for (int c = 0; c < 3; ++c)
                        sum[c] += field->OctaveWeight(k) * octave[c];
                }
                const float* rows[3] = {r0.data(), r1.data(), r2.data()};
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(rows[c][i], std::clamp(sum[c], -0.8f, 0.8f))
                        << lanes << " " << cell << " " << x + i << "," << y << " " << c;
                // The single-channel row must equal channel 0 of the three-channel sum.
                ASSERT_EQ(single[i], std::clamp(sum[0], -0.8f, 0.8f))
                    << lanes << " " << cell << " " << x + i << "," << y << " one channel";
            }
        }
    }
}

TEST(GrainFieldTest, RowsFollowAFieldInitialisedAgainInPlace)
{
    // Rows remember their column terms between calls: a field set up again (another cell size) at
    // the same row start and length must not get the old ones.
    auto field = MakeGrain(77, 1.0f);
    const Vector2<int> start(-40, 9);
    std::vector<float> r0(200), r1(200), r2(200), e0(200), e1(200), e2(200);
    // Fills the rows' remembered column terms at cell 1 before the field is initialised again.
    field->SampleRow3(start, r0, r1, r2);
    // Cells 3, 1.5 and then 1 again; returning to cell 1 checks that terms left by cell 1.5 are
    // not reused.
    for (const auto& [seed, cell] : {std::pair{77, 3.0f}, std::pair{77, 1.5f}, std::pair{77, 1.0f}}) {
        field->Init(Vector2<float>(cell, cell), 1.0f, seed, 0.5f, 1.0f, 0);
        field->SampleRow3(start, r0, r1, r2);
        auto fresh = std::make_unique<GrainField>(seed);
        fresh->Init(Vector2<float>(cell, cell), 1.0f, seed, 0.5f, 1.0f, 0);
        // A newly built field with the same settings gives the expected rows.
        fresh->SampleRow3(start, e0, e1, e2);
        EXPECT_EQ(r0, e0) << seed << " " << cell;
        EXPECT_EQ(r1, e1) << seed << " " << cell;
        EXPECT_EQ(r2, e2) << seed << " " << cell;
    }
}

TEST(GrainFieldTest, RowsJoinWhateverTheirStartAndEqualSeedsRepeat)
{
    auto a = MakeGrain(500, 2.5f);
    auto b = MakeGrain(500, 2.5f);
    std::vector<float> whole(300), left(117), right(183);
    // The 300-sample row must equal a 117-sample row plus a 183-sample row starting at x 1117 on a
    // second field with the same seed, so samples depend only on their pixel, not on where a row
    // starts or how long it is.
    a->SampleRow(Vector2<int>(1000, 44), whole);
    b->SampleRow(Vector2<int>(1000, 44), left);
    b->SampleRow(Vector2<int>(1117, 44), right);
    for (int i = 0; i < 117; ++i)
        EXPECT_EQ(whole[i], left[i]);
    for (int i = 0; i < 183; ++i)
        EXPECT_EQ(whole[117 + i], right[i]);

    std::vector<float> r0(300), r1(300), r2(300), s0(100), s1(100), s2(100);
    a->SampleRow3(Vector2<int>(1000, 44), r0, r1, r2);
    // Starts 200 pixels in, so s must equal r from index 200 on.
    b->SampleRow3(Vector2<int>(1200, 44), s0, s1, s2);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(r0[200 + i], s0[i]);
        EXPECT_EQ(r1[200 + i], s1[i]);
        EXPECT_EQ(r2[200 + i], s2[i]);
    }
}

TEST(GrainFieldTest, ThreeChannelsAreIndependentAndChannelZeroIsTheSingleRow)
{
    auto field = MakeGrain(21, 2.0f);
    std::vector<float> single(4000), c0(4000), c1(4000), c2(4000);
    // Several rows' worth of samples in one long row.
    field->SampleRow(Vector2<int>(0, 9), single);
    field->SampleRow3(Vector2<int>(0, 9), c0, c1, c2);
    EXPECT_EQ(single, c0);
    // Correlations under 0.2 in magnitude between channels show that they are sampled
    // independently.
    EXPECT_LT(std::fabs(Correlation(c0, c1)), 0.2);
    EXPECT_LT(std::fabs(Correlation(c1, c2)), 0.2);
}

TEST(GrainFieldTest, EmptyRowsAreLeftAlone)
{
    auto field = MakeGrain(2);
    std::vector<float> empty, r1{1.0f}, r2{2.0f};
    field->SampleRow(Vector2<int>(0, 0), empty);
    // With an empty first row nothing is written to r1 or r2, although they have room.
    field->SampleRow3(Vector2<int>(0, 0), empty, r1, r2);
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(r1[0], 1.0f);
    EXPECT_EQ(r2[0], 2.0f);
}

TEST(GrainFieldTest, GrainIsSpatiallyCorrelatedAtItsCellSize)
{
    // Film grain, not per-pixel noise: neighbours within a cell are strongly alike, pixels many
    // cells apart are not.
    auto field = MakeGrain(7, 5.0f);
    std::vector<float> row(5000);
    field->SampleRow(Vector2<int>(0, 3), row);
    std::vector<float> a(row.begin(), row.end() - 40), nextPixel(row.begin() + 1, row.end() - 39),
        farAway(row.begin() + 40, row.end());
    EXPECT_GT(Correlation(a, nextPixel), 0.6);
    EXPECT_LT(std::fabs(Correlation(a, farAway)), 0.15);
}

}  // namespace

namespace {

TEST(NoiseFieldTest, RowsAreTheSamplesOfTheirPixelsBitForBit)
{
    // Cells of under a pixel to wider than the row (runs of one pixel to the whole row), both
    // fades, with and without tiling, left of the origin and far from it.
    for (const bool tile : {false, true})
    for (const bool quintic : {true, false})
    for (const Vector2<float> cell : {Vector2<float>(13.0f, 17.0f), Vector2<float>(0.7f, 1.0f),
                                      Vector2<float>(1.0f, 3.0f), Vector2<float>(250.0f, 180.0f),
                                      Vector2<float>(900.0f, 900.0f)}) {
        // Divisor 1.5 gives cells from about 0.47 pixels (0.7 / 1.5) to 600 pixels (900 / 1.5),
        // wider than the 301-pixel row, with a 90 × 70 tiling period.
        auto field = std::make_unique<NoiseField<float>>(cell, 2.5f, 61, 1.5f, tile, Vector2<int>(90, 70), quintic);
        for (const auto& [x, y] : {std::pair{-50, -40}, std::pair{-50, 0}, std::pair{-50, 33}, std::pair{-50, 1000},
                                   std::pair{31000, 21000}}) {
            std::vector<float> row(301);
            // Unlike the grain field's, this row call takes a count and a raw pointer; every
            // written sample must equal Sample at its pixel exactly.
            field->SampleRow(Vector2<int>(x, y), 301, row.data());
            for (int i = 0; i < 301; ++i)
                ASSERT_EQ(row[i], field->Sample(Vector2<int>(x + i, y)))
                    << tile << " " << quintic << " " << cell.x << " " << x + i << "," << y;
        }
    }
}

}  // namespace
