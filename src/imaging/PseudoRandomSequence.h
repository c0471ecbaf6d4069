#pragma once
// The system's one pseudo-random generator: Park and Miller's minimal standard generator
// (state · 16807 modulo 2^31 − 1, evaluated with Schrage's method), with Gaussian deviates by
// Marsaglia's polar method. The same seed always gives the same sequence on every platform,
// which grain and noise fields rely on.
//
// Not thread-safe: every thread or task owns its own sequence.

#include <cstdint>

#include "imaging/Vector2.h"

class PseudoRandomSequence
{
public:
    static constexpr int32_t kModulus = 2147483647;   // 2^31 − 1

    // Seeded from the clock (SeedFromTime).
    PseudoRandomSequence();
    // Seeded as Seed(seed).
    explicit PseudoRandomSequence(int seed);

    // state = step(Positive_iMod(seed, 2147483646) + 1): every int seed is accepted, seeds 0 and
    // 2147483646 give the same sequence. Keeps a cached Gaussian deviate.
    void Seed(int seed);
    // Seed() with the current calendar time in seconds (low 32 bits as a signed int).
    void SeedFromTime();

    // One generator step (Schrage's method; no intermediate leaves 32 bits). s in 1 .. 2^31 − 2.
    static constexpr int32_t Step(int32_t s)
    {
        const int32_t hi = s / 127773;
        const int32_t lo = s % 127773;
        int32_t t = 16807 * lo - 2836 * hi;
        if (t <= 0)
            t += kModulus;
        return t;
    }

    int32_t State() const { return state; }
    bool HasSpare() const { return hasSpare; }

    // Each of these makes one generator step.
    // The new state, 1 .. 2^31 − 2.
    int32_t Random();
    // state % n; n >= 1.
    int32_t Random(int n);
    // lo + state % (hi − lo): lo inclusive, hi exclusive; hi > lo.
    int32_t Random(int lo, int hi);
    // state / 2147483647.0, strictly inside (0, 1).
    double Random_Double();
    double Random_Double(double m);
    double Random_Double(double lo, double hi);
    // float(state) · 2^−31 in single precision. CAN RETURN EXACTLY 1.0f: the conversion of a state
    // near 2^31 to float rounds up to 2^31. Never use it as an unclamped table index.
    float Random_Float();
    float Random_Float(float m);
    float Random_Float(float lo, float hi);
    // True when p > state / 2147483647.0.
    bool Probability(double p);

    // Two steps: the first new state for x, the second for y.
    Vector2<int> RandomIntVector2(const Vector2<int>& v);
    Vector2<double> RandomDoubleVector2(const Vector2<double>& v);
    Vector2<float> RandomFloatVector2(const Vector2<float>& v);

    // A standard normal deviate. Deviates come in pairs: the second of a pair is cached and
    // returned by the next call without a step (also across a Seed() call).
    double Random_Gaussian();
    double Random_Gaussian(double mean, double sigma);

private:
    int32_t state = 1;       // 1 .. 2^31 − 2 after seeding
    bool hasSpare = false;   // a second deviate of the last Gaussian pair is waiting
    double spare = 0.0;
};
