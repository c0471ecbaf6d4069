#pragma once

#include <cstdint>
// Seeded two-dimensional gradient noise of the render engine.
//
//   NoiseField<float>  one octave of smooth noise with slopes and a constant term per lattice
//                      corner; optional tiling; the displacement of the vignette edge.
//   GrainField         up to five octaves of such noise, one value or three independent values
//                      per pixel; the film grain.
//
// Both are pure functions of the seed and of absolute image coordinates: every render task
// builds its own instance from the same seed, so separately rendered tiles join without seams
// and the same seed always reproduces the same pattern. The random source is the system's
// PseudoRandomSequence. Arithmetic is single precision unless a comment says otherwise.
//
// Both classes are large (a NoiseField holds 32 KiB of tables, a GrainField about 70 KiB) and
// meant to live on the stack of the function that uses them; nothing in the sampling path
// allocates. An instance is read-only once initialised and may then be shared between threads.

#include "imaging/Vector2.h"

#include <vector>

// Permutation and gradient-index tables of the single-octave noise.
class NewField
{
public:
    static constexpr int kTableSize = 4096;
    static constexpr int kTableMask = kTableSize - 1;
    static constexpr int kGradientCount = 256;

    // Builds the tables from the seed: permutation[i] = i, gradient index[i] = i mod 256, then
    // for every i one draw r = Random(4096) swaps entry i with entry r in both tables at once.
    // The tile flag and the tiling period (pixels) are kept for the derived field.
    NewField(int seed, bool tile, const Vector2<int>& tilingPeriod);
    virtual ~NewField();

    bool Tiled() const { return m_tile; }
    const Vector2<int>& TilingPeriod() const { return m_tilingPeriod; }
    int Permutation(int i) const { return m_permutation[i]; }
    int GradientIndex(int i) const { return m_gradientIndex[i]; }

protected:
    // Gradient index of the lattice corner (a, b), 0 .. 255.
    int Hash(int a, int b) const { return m_gradientIndex[m_permutation[a & kTableMask] ^ (b & kTableMask)]; }

    bool m_tile;
    Vector2<int> m_tilingPeriod;
    int m_gradientCount = kGradientCount;
    int m_permutation[kTableSize];
    int m_gradientIndex[kTableSize];
};

template <typename T>
class NoiseField;

// Smooth noise of one octave. A corner (a, b) of the lattice contributes
//     0.5 g[h] + g[h + 1] dx + g[h + 2] dy      (h the corner's gradient index)
// so values at lattice points are not zero; the corners are blended with a cubic or quintic
// fade. g holds 258 values of a ramp from −1.2 A to +1.2 A, shuffled by the seed.
template <>
class NoiseField<float> final : public NewField
{
public:
    static constexpr int kGradientValueCount = kGradientCount + 2;

    // Arguments: cell size (pixels), amplitude A, seed, divisor D, tile flag, tiling period
    // (pixels), quintic-fade flag. Builds the tables, allocates the gradient values and Inits.
    NoiseField(const Vector2<float>& cellSize, float amplitude, int seed, float divisor, bool tile,
               const Vector2<int>& tilingPeriod, bool quintic);
    ~NoiseField() override;
    NoiseField(const NoiseField&) = delete;
    NoiseField& operator=(const NoiseField&) = delete;

    // Rebuilds the gradient values and the cell geometry; the tile flag and the period stay
    // those given to the constructor. With tiling a whole number of cells fits the period
    // (the cell size is adjusted), then the cell size is divided by D, so with D != 1 the
    // pattern repeats every period / D pixels.
    void Init(const Vector2<float>& cellSize, float amplitude, int seed, float divisor, bool tile,
              const Vector2<int>& tilingPeriod, bool quintic);

    // The value at a pixel position: UnitSample of the position divided by the cell size,
    // clamped to [−A, +A] (Sample) or not (SampleUnbounded). The int forms convert first.
    virtual float Sample(const Vector2<float>& p) const;
    virtual float SampleUnbounded(const Vector2<float>& p) const;
    virtual float Sample(const Vector2<int>& p) const;
    virtual float SampleUnbounded(const Vector2<int>& p) const;

    // out[i] = Sample((start.x + i, start.y)) for i below count, bit for bit, with the lattice
    // corners looked up once per cell instead of once per pixel.
    void SampleRow(const Vector2<int>& start, int count, float* out) const;

    // The raw value at lattice coordinates; with tiling, lattice columns and rows wrap at
    // cellsPerPeriod.
    float UnitSample(const Vector2<float>& lattice, const Vector2<int>& cellsPerPeriod) const;

    float Amplitude() const { return m_amplitude; }
    const Vector2<float>& CellSize() const { return m_cellSize; }
    const Vector2<int>& CellsPerPeriod() const { return m_cellsPerPeriod; }
    float GradientValue(int i) const { return m_gradientValues[i]; }

private:
    float m_amplitude = 0.0f;
    Vector2<float> m_cellSize;
    Vector2<float> m_reciprocalCellSize;
    Vector2<int> m_cellsPerPeriod{1, 1};
    int m_gradientValueCount = kGradientValueCount;
    bool m_quintic = false;
    float* m_gradientValues; // kGradientValueCount floats, owned
};

// Film grain noise: a weighted sum of up to five octaves of cubic-faded gradient noise, each
// octave at twice the frequency of the one before and at its own fixed offset, clamped to
// [−A, +A]. A corner (a, b) of channel c contributes
//     x-slope[h] dx + constant[h] + y-slope[h] dy      (h = its gradient index + c)
// so the three channels of SampleRow3 read neighbouring, independently shuffled entries.
//
// Coordinates are absolute pixel positions; the octave offsets keep the lattice coordinates of
// every image position positive.
class GrainField
{
public:
    static constexpr int kMaxOctaves = 5;
    static constexpr int kTableSize = 8192;
    static constexpr int kTableMask = kTableSize - 1;
    static constexpr int kGradientEntryCount = 516;

    // Builds the permutation (0 .. 8191) and gradient-index (0 .. 511) tables from the seed.
    explicit GrainField(int seed);

    // Arguments: cell size (pixels), amplitude A, seed (the same as the constructor's),
    // persistence P, divisor D, octave count (0: automatic). The octave weights are P^k,
    // normalised; the automatic count keeps the octaves whose normalised weight is at least
    // 0.03 (5 for P = 0.5; 0 for a P so large that even the first weight is below). The kept
    // weights are renormalised to sum to 1.33. A count above 5 is clamped to 5.
    void Init(const Vector2<float>& cellSize, float amplitude, int seed, float persistence, float divisor,
              int octaves);

    // row[i] = the grain value at pixel (start.x + i, start.y), for every i below row.size().
    void SampleRow(const Vector2<int>& start, std::vector<float>& row) const;
    // The same for three independent channels; the length is taken from row0, the other two
    // must be at least as long.
    void SampleRow3(const Vector2<int>& start, std::vector<float>& row0, std::vector<float>& row1,
                    std::vector<float>& row2) const;
    // Rows keep the three channels side by side in vector lanes where the processor has them
    // (x86-64 with AVX; SampleRow keeps channel 0 of them) and run the per-channel loops
    // otherwise; both give the same bits. Passing false makes every later row take the
    // per-channel loops (process-wide; for tests).
    static void AllowChannelLanes(bool allowed);
    // The three channel values of one octave (unweighted, unclamped) at lattice coordinates.
    void UnitSample3(const Vector2<float>& lattice, float* out) const;
    // The channel-0 value of one octave at lattice coordinates.
    float UnitSample(const Vector2<float>& lattice) const;

    int OctaveCount() const { return m_octaveCount; }
    float OctaveWeight(int k) const { return m_octaveWeights[k]; }
    const Vector2<float>& OctaveOffset(int k) const { return m_octaveOffsets[k]; }
    float Amplitude() const { return m_amplitude; }
    const Vector2<float>& CellSize() const { return m_cellSize; }
    float Persistence() const { return m_persistence; }
    int Permutation(int i) const { return m_permutation[i]; }
    int GradientIndex(int i) const { return m_gradientIndex[i]; }
    float XSlope(int i) const { return m_gradients[i].xSlope; }
    float YSlope(int i) const { return m_gradients[i].ySlope; }
    float Constant(int i) const { return m_gradients[i].constant; }

private:
    int Hash(int a, int b) const { return m_gradientIndex[m_permutation[a & kTableMask] ^ (b & kTableMask)]; }
    float OctaveValue(float x, float y, int channel) const;
    template <int Channels>
    void SampleRows(const Vector2<int>& start, int length, float* const* rows) const;

    int m_octaveCount = 0;
    float m_octaveWeights[kMaxOctaves] = {};
    Vector2<float> m_octaveOffsets[kMaxOctaves];
    float m_amplitude = 0.0f;
    Vector2<float> m_cellSize;
    Vector2<float> m_reciprocalCellSize;
    int m_permutation[kTableSize];
    int m_gradientIndex[kTableSize];
    float m_persistence = 0.0f;
    int m_gradientEntryCount = kGradientEntryCount;
    // The three gradient arrays, interleaved so that one corner's terms share a cache line.
    struct Gradient
    {
        float xSlope = 0.0f;
        float constant = 0.0f;
        float ySlope = 0.0f;
    };
    Gradient m_gradients[kGradientEntryCount];
    // The same terms arranged so that the three channels' terms of one corner (entries h, h + 1,
    // h + 2, and h + 3 unused; h < 512) are read as vectors of four: row h of m_laneSlopeConstant
    // holds the x-slopes of entries h .. h + 3 and then their constants (one aligned vector of
    // eight), m_laneYSlope the y-slopes one by one. Made by Init from m_gradients.
    static constexpr int kLaneRows = kGradientEntryCount - 4;
    alignas(32) float m_laneSlopeConstant[kLaneRows][8] = {};
    float m_laneYSlope[kGradientEntryCount] = {};
    // Changes whenever the tables or octaves are (re)made: the key of the per-thread column terms
    // SampleRows keeps between the rows of a tile. A copy has the same content and the same stamp.
    uint64_t m_stamp = 0;
};
