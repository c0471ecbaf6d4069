/*
 * Pseudo-random draws built on one integer state advanced by Step: each integer, real, vector and
 * boolean draw takes the next state and scales it, while the Gaussian draw consumes pairs of
 * states and caches its second result for the following call.
 */
#include "imaging/PseudoRandomSequence.h"

#include <cmath>
#include <ctime>

#include "imaging/NumericUtils.h"

namespace {

// 2^−31 in single precision.
constexpr float kTwoToMinus31 = 1.0f / 2147483648.0f;

}  // namespace

PseudoRandomSequence::PseudoRandomSequence()
{
    SeedFromTime();
}

PseudoRandomSequence::PseudoRandomSequence(int seed)
{
    Seed(seed);
}

void PseudoRandomSequence::Seed(int seed)
{
    // Positive_iMod folds any seed into 1 .. kModulus − 1: seed 0 maps to 1 and seed −1 to
    // kModulus − 1, so Step never receives 0 here.
    state = Step(Positive_iMod(seed, kModulus - 1) + 1);
}

void PseudoRandomSequence::SeedFromTime()
{
    const auto now = static_cast<uint64_t>(std::time(nullptr));
    // Only the low 32 bits of the time are kept; they may read as a negative int, which Seed folds
    // into range.
    Seed(static_cast<int32_t>(static_cast<uint32_t>(now)));
}

int32_t PseudoRandomSequence::Random()
{
    state = Step(state);
    return state;
}

int32_t PseudoRandomSequence::Random(int n)
{
    return Random() % n;
}

int32_t PseudoRandomSequence::Random(int lo, int hi)
{
    // hi − lo is the divisor, so hi == lo divides by zero.
    return lo + Random() % (hi - lo);
}

double PseudoRandomSequence::Random_Double()
{
    return Random() / 2147483647.0;
}

double PseudoRandomSequence::Random_Double(double m)
{
    return Random() / 2147483647.0 * m;
}

double PseudoRandomSequence::Random_Double(double lo, double hi)
{
    return Random() / 2147483647.0 * (hi - lo) + lo;
}

float PseudoRandomSequence::Random_Float()
{
    // Scales by 2^−31, whereas the double draws divide by 2^31 − 1.
    return static_cast<float>(Random()) * kTwoToMinus31;
}

float PseudoRandomSequence::Random_Float(float m)
{
    return static_cast<float>(Random()) * kTwoToMinus31 * m;
}

float PseudoRandomSequence::Random_Float(float lo, float hi)
{
    return static_cast<float>(Random()) * kTwoToMinus31 * (hi - lo) + lo;
}

bool PseudoRandomSequence::Probability(double p)
{
    return p > Random() / 2147483647.0;
}

Vector2<int> PseudoRandomSequence::RandomIntVector2(const Vector2<int>& v)
{
    const int32_t s1 = Random();
    const int32_t s2 = Random();
    return {s1 % v.x, s2 % v.y};
}

Vector2<double> PseudoRandomSequence::RandomDoubleVector2(const Vector2<double>& v)
{
    const int32_t s1 = Random();
    const int32_t s2 = Random();
    return {s1 / 2147483647.0 * v.x, s2 / 2147483647.0 * v.y};
}

Vector2<float> PseudoRandomSequence::RandomFloatVector2(const Vector2<float>& v)
{
    const int32_t s1 = Random();
    const int32_t s2 = Random();
    return {static_cast<float>(s1) * kTwoToMinus31 * v.x, static_cast<float>(s2) * kTwoToMinus31 * v.y};
}

double PseudoRandomSequence::Random_Gaussian()
{
    if (hasSpare) {
        hasSpare = false;
        return spare;
    }
    double u = 0.0;
    double v = 0.0;
    double r = 0.0;
    // Works on a local copy, and state is written only after a pair is accepted; each attempt
    // costs two Steps.
    int32_t s = state;
    do {
        const int32_t s1 = Step(s);
        const int32_t s2 = Step(s1);
        s = s2;
        u = 2.0 * s1 / 2147483647.0 - 1.0;
        v = 2.0 * s2 / 2147483647.0 - 1.0;
        r = v * v + u * u;
    } while (!(r > 0.0 && r < 1.0));
    state = s;
    // Polar method: u·f and v·f are both standard normal; v·f is kept in spare and returned by the
    // next call without drawing.
    const double f = std::sqrt(-2.0 * std::log(r) / r);
    spare = v * f;
    hasSpare = true;
    return u * f;
}

double PseudoRandomSequence::Random_Gaussian(double mean, double sigma)
{
    return Random_Gaussian() * sigma + mean;
}
