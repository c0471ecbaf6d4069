#pragma once
// The vignette: darkens ('LVva' > 0) or lightens ('LVva' < 0) the image outside a curved shape
// laid out on the whole frame (the record's scaled layer area), with a soft edge displaced by
// seeded noise sampled at absolute pixel coordinates, so tiles join without seams.
//
// Parameters: 'LVva' amount (−100..100; 0 leaves the image bit-identical), 'LVvs' size
// (−100..100), 'LVrn' squareness (−100 rectangle-like .. 100 circle), 'LVvf' feather (0..100),
// 'LVda' distortion amount (0 switches the displacement off), 'LVds' distortion size (1..100),
// 'LVce' centre text (fractions of the frame, default "0.5 0.5"), 'RndS' displacement seed.
//
// The shape: with offsets from the centre scaled by k = (kx, ky), r = (|dx|^p + |dy|^p)^(1/p);
// the vignette's weight t is 0 inside r < 1 − e, 1 outside r > 1 + e, a smooth step between
// (e is the feather's half-width). At squareness 0 and size 0 the shape is the ellipse through
// the middles of the frame's edges; squareness 100 stretches the shorter axis into a circle,
// negative squareness raises p towards a rectangle.

#include "filter/params/FilterParameters.h"
#include "imaging/AbortTester.h"
#include "imaging/Image.h"
#include "imaging/IntRect.h"
#include "imaging/ProgressUpdateSink.h"
#include "imaging/Vector2.h"
#include "render/RenderParameters.h"

template <typename T>
class NoiseField;

// Everything the vignette reads of the parameters.
struct VignetteSettings
{
    float amount = 0.0f;           // 'LVva' · 0.01
    float size = 0.0f;             // 'LVvs'
    float feather = 0.0f;          // 'LVvf'
    float distortionSize = 0.0f;   // 'LVds'
    float distortionAmount = 0.0f; // 'LVda'
    float squareness = 0.0f;       // 'LVrn'
    Vector2<float> center{0.5f, 0.5f}; // 'LVce' (fractions of the frame)
    int seed = 0;                  // 'RndS'

    static VignetteSettings FromParameters(const FilterParameters& parameters);
    // An amount within ±1e-7 leaves the image bit-identical.
    bool IsOff() const;
};

// The effect shape of FilmGrain.h. The vignette's weight of a pixel depends only on where it
// lies (its displacement fields are sampled at absolute coordinates): no reach.
// The whole effect on one working image (view): the frame, the layer and selection areas and the
// scale come from the record (the non-template part of the task's record). The abort tester and
// progress may be null.
void Apply(const VignetteSettings& settings, Image<float>& view, const RenderRecord& record, const AbortTester* abort,
           ProgressUpdateSink* progress);

// The main tasks' entry: the settings of the record's parameters (nothing without parameters).
template <typename T>
void Vignette(const RenderParameters<T>* record, ProgressRange& range, Image<float>& image);

// The shape as Vignette lays it out on the frame.
struct VignetteShapeParameters
{
    Vector2<int> center;  // absolute rendered pixel coordinates
    Vector2<float> scale; // multiplies the offsets from the centre
    float feather = 0.4f; // 0.004 .. 0.4
    float amount = 0.0f;  // −1 .. 1
    float squareness = 0.0f; // −1 .. 1
};

// Darkens by t·s in gamma-2.2 space, clamped to 0..1: v = clamp01(v^(1/2.2) + (1 − t s) − 1)^2.2.
struct BlackVignetteOperator
{
    int colorChannels = 1;
    float gamma = 2.2f;
    float inverseGamma = 0.45454544f; // 1 / 2.2 in single precision

    explicit BlackVignetteOperator(int channels) : colorChannels(channels) {}
    // ts = the pixel's weight times the strength; colour points at the first colour sample.
    void Apply(float* color, float ts) const;
    // Apply for count pixels (colours[i] with ts[i]); the same results, bit for bit.
    void ApplyPixels(float* const* colors, const float* ts, int count) const;
};

// Moves towards white by the fraction t·s: v = (v − 1)(1 − t s) + 1 (no clamp).
struct WhiteVignetteOperator
{
    int colorChannels = 1;

    explicit WhiteVignetteOperator(int channels) : colorChannels(channels) {}
    void Apply(float* color, float ts) const;
};

class VignetteGenerator
{
public:
    // Applies the vignette of the shape to every pixel of the image's rectangle, row by row from
    // the top: TestThrow and progress (y − top) / height at every row start. The shape's strength
    // is amount^2.2 for a positive amount, |amount| for a negative one. With the displacement
    // switch the pixel's position is moved by the two fields (sampled at the pixel's absolute
    // coordinates) before its distance is measured. Opacity samples are not touched; pixels
    // inside the inner edge keep their exact values. The tester and the sink may be null.
    template <typename Operator>
    static void ApplyVignette(Image<float>& image, const IntRect& frame, NoiseField<float>& xDisplacement,
                              NoiseField<float>& yDisplacement, VignetteShapeParameters& shape, bool displace,
                              const Operator& op, const AbortTester* abort, ProgressUpdateSink* progress);
};

// The squareness terms of a frame (exposed for tests): the super-ellipse exponent p and the
// final scale factors kx, ky that multiply the offsets from the centre.
struct VignetteGeometry
{
    float exponent = 2.0f;
    float kx = 0.0f;
    float ky = 0.0f;
    float inner = 0.0f; // 1 − e
    float outer = 0.0f; // 1 + e

    static VignetteGeometry FromShape(const IntRect& frame, const VignetteShapeParameters& shape);
};
