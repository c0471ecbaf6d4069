#include "filter/params/RenderRanges.h"

#include "filter/params/ParameterKeys.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace RenderRanges {

namespace {

using namespace Keys;

constexpr Range I(int key, int minimum, int maximum) { return Range{key, true, double(minimum), double(maximum)}; }
constexpr Range D(int key, double minimum, double maximum) { return Range{key, false, minimum, maximum}; }

// The editor's control ranges, panel by panel. 'TLop' (texture opacity) has no control: it is a
// percentage like the other opacities. 'RndS' is the random seed control's range. 'OvIn' keeps
// the render's own lower end 0 (the input given back) below the slider's 20.
constexpr std::array kRanges = {
    // Color
    I(CFfd, 0, 100), I(CFwa, -100, 100), I(CFsb, -100, 100), I(CSsh, -100, 100), I(CSmi, -100, 100),
    I(CShi, -100, 100), I(CSbr, -100, 100), I(CSby, -100, 100), I(CSbg, -100, 100), I(CSbc, -100, 100),
    I(CSbb, -100, 100), I(CSbm, -100, 100),
    // Strips
    I(CFr1, -200, 200), I(CFy1, -200, 200), I(CFg1, -200, 200), I(CFc1, -200, 200), I(CFb1, -200, 200),
    I(CFm1, -200, 200), I(CFr2, -200, 200), I(CFy2, -200, 200), I(CFg2, -200, 200), I(CFc2, -200, 200),
    I(CFb2, -200, 200), I(CFm2, -200, 200), I(CFr3, -200, 200), I(CFy3, -200, 200), I(CFg3, -200, 200),
    I(CFc3, -200, 200), I(CFb3, -200, 200), I(CFm3, -200, 200),
    // Split toning
    I(BW1s, 0, 100), I(BW1p, 0, 100), I(BW2s, 0, 100), I(BW2p, 0, 100),
    // Focus
    D(CFsa, 0, 100), D(CFsr, 1, 100), D(CFst, 0, 100), I(CFbo, 0, 100), D(CFbr, 1, 100), I(CFlb, 0, 100),
    // Grain
    D(CGst, 0, 200), D(CGsh, 0, 100), D(CGmi, 0, 100), D(CGhi, 0, 100), I(CGgo, 0, 100), I(CGgc, 0, 100),
    D(BWpu, 0, 3), D(CGsr, 0.2, 5), D(CGsa, 1, 15),
    // IR
    I(IRco, 0, 100), I(IRho, 0, 100), D(IRhg, 1, 100),
    // Vignette
    I(LVva, -100, 100), I(LVvs, -100, 100), I(LVrn, -100, 100), I(LVvf, 0, 100), I(LVda, 0, 100),
    I(LVds, 1, 100), I(RndS, 1, 9999),
    // Textures, overall intensity
    I(TLop, 0, 100), I(TLpr, 0, 100), I(OvIn, 0, 100),
};

} // namespace

std::optional<Range> RangeOf(int key)
{
    for (const Range& r : kRanges)
        if (r.key == key)
            return r;
    return std::nullopt;
}

FilterParameters Clamped(const FilterParameters& parameters)
{
    FilterParameters result = parameters;
    for (const Range& r : kRanges) {
        if (!parameters.contains(r.key))
            continue;
        if (r.integer) {
            // GetParameter<int> gives 0 for what does not fit an int; a double beyond the range
            // saturates here rather than reading as 0.
            const QVariant& stored = *parameters.constFind(r.key);
            int value = parameters.GetParameter<int>(r.key);
            if (stored.typeId() == QMetaType::Double || stored.typeId() == QMetaType::Float) {
                const double d = stored.toDouble();
                if (std::isfinite(d))
                    value = int(std::lround(std::clamp(d, r.minimum, r.maximum)));
            }
            result.SetParameter(r.key, std::clamp(value, int(r.minimum), int(r.maximum)));
        } else {
            result.SetParameter(r.key, std::clamp(parameters.GetParameter<double>(r.key), r.minimum, r.maximum));
        }
    }
    return result;
}

bool IsKnownFilterMode(int mode)
{
    return mode == Keys::l4cf || mode == Keys::l4bw;
}

} // namespace RenderRanges
