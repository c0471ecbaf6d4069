// Tone curves and their lookup images: ColorLUT, GetToneCurve and the tables' builder (Apply of
// ToneTableSettings, called by the setup task).

#include "render/ToneTables.h"

#include "filter/params/ParameterKeys.h"
#include "filter/params/ToneCurve.h"
#include "imaging/ColorPassRows.h"

#include <algorithm>
#include <cstddef>
#include <vector>

// ---------------------------------------------------------------------------------------------
// ColorLUT

PixelOrganization ColorLUT::GrayLUTOrganization()
{
    return PixelOrganization(PixelOrganization::kColorSpaceGray, 1, false, PixelOrganization::kOpacityStraight, 1);
}

std::shared_ptr<Image<float>> ColorLUT::GetImageForLUT(const PixelOrganization& organization, int n)
{
    PixelOrganization lutOrganization(organization.colorSpace, organization.colorChannels, false,
                                      PixelOrganization::kOpacityStraight, organization.opacityLast);
    auto lut = std::make_shared<Image<float>>(lutOrganization, IntRect(0, 0, std::max(n, 0), 1));
    if (n < 2)
        return lut;
    const int channels = lutOrganization.colorChannels;
    const float last = static_cast<float>(n - 1);
    float* entry = lut->RowAddress(0);
    for (int i = 0; i < n; ++i, entry += lut->PixelStep()) {
        const float value = static_cast<float>(i) / last;
        for (int k = 0; k < channels; ++k)
            entry[k] = value;
    }
    return lut;
}

namespace {

// One channel of a lookup image as a plain array with its end entries repeated
// (ColorPassRows::PaddedTable), so the inner loop reads contiguous floats without clamping.
struct Table
{
    std::vector<float> padded;
    int last = 0;
};

Table CopyTable(const Image<float>& lut, int channel)
{
    const int n = lut.Width();
    std::vector<float> table(static_cast<size_t>(n));
    const float* entry = lut.RowAddress(lut.Rect().top) + lut.Organization().ColorIndex() + channel;
    for (int i = 0; i < n; ++i, entry += lut.PixelStep())
        table[static_cast<size_t>(i)] = *entry;
    return Table{ColorPassRows::PaddedTable(table.data(), n), n - 1};
}

// Each sample v of the channels becomes t[i] + (x − i)·(t[i + 1] − t[i]) for x = v·last, bounded
// to −1 .. last + 1 first (far outside the table the result is an end of the table either way),
// i = x truncated toward zero (values just below 0 extrapolate), indices clamped into the table;
// a not-a-number sample keeps its value. Row by row in runs: each channel's samples go to a
// plane, are looked up there (ColorPassRows::LookUpRun) and written back.
void ApplyTables(const std::vector<Table>& tables, Image<float>& target, int firstSample)
{
    const IntRect& r = target.Rect();
    const int step = target.PixelStep();
    const bool threePlanes = tables.size() == 3 && step >= 3;
    float planes[3][ColorPassRows::kRun];
    float* plane = planes[0];
    for (int y = r.top; y < r.bottom; ++y) {
        float* row = target.RowAddress(y) + firstSample;
        for (int x = 0; x < r.Width(); x += ColorPassRows::kRun) {
            const int n = std::min(ColorPassRows::kRun, r.Width() - x);
            float* pixel = row + static_cast<ptrdiff_t>(x) * step;
            if (threePlanes) {
                ColorPassRows::SplitPlanes(pixel, step, planes[0], planes[1], planes[2], n);
                for (int k = 0; k < 3; ++k)
                    ColorPassRows::LookUpRun(tables[k].padded.data(), tables[k].last, planes[k], n);
                ColorPassRows::JoinPlanes(planes[0], planes[1], planes[2], pixel, step, n);
                continue;
            }
            for (size_t k = 0; k < tables.size(); ++k) {
                for (int i = 0; i < n; ++i)
                    plane[i] = pixel[i * step + static_cast<int>(k)];
                ColorPassRows::LookUpRun(tables[k].padded.data(), tables[k].last, plane, n);
                for (int i = 0; i < n; ++i)
                    pixel[i * step + static_cast<int>(k)] = plane[i];
            }
        }
    }
}

}  // namespace

void ColorLUT::ApplyLUT1ToImage(const Image<float>& lut, Image<float>& target)
{
    if (target.Rect().IsEmpty() || lut.Width() < 1)
        return;
    const std::vector<Table> tables{CopyTable(lut, 0)};
    ApplyTables(tables, target, 0);
}

void ColorLUT::ApplyLUT3ToImage(const Image<float>& lut, Image<float>& target)
{
    if (target.Rect().IsEmpty() || lut.Width() < 1)
        return;
    const int m = std::min({3, target.ColorChannels(), lut.ColorChannels()});
    std::vector<Table> tables;
    for (int k = 0; k < m; ++k)
        tables.push_back(CopyTable(lut, k));
    ApplyTables(tables, target, target.Organization().ColorIndex());
}

// ---------------------------------------------------------------------------------------------
// Tone curve of a parameter set

ToneCurve GetToneCurve(const FilterParameters& parameters)
{
    // Start from the identity so that a channel whose text lacks its prefix (or is missing)
    // stays the identity; Sanitize repairs texts with fewer than two points or points
    // outside 0..1 before they reach the spline.
    FlattenedToneCurve flat = ToneCurve().Flatten();
    flat.SetCurveDataFromText(0, parameters.GetParameter<QString>(Keys::CErg));
    flat.SetCurveDataFromText(1, parameters.GetParameter<QString>(Keys::CEre));
    flat.SetCurveDataFromText(2, parameters.GetParameter<QString>(Keys::CEgr));
    flat.SetCurveDataFromText(3, parameters.GetParameter<QString>(Keys::CEbl));
    flat.Sanitize();
    ToneCurve curve;
    curve.Unflatten(flat, ToneCurve::AllChannels);
    return curve;
}

ToneTableSettings ToneTableSettings::FromParameters(const FilterParameters& parameters)
{
    // The curve of a render: GetToneCurve with the RGB contrast raised by push processing / 3.
    ToneTableSettings settings;
    settings.curve = GetToneCurve(parameters);
    ToneCurve& curve = settings.curve;
    const float push = static_cast<float>(parameters.GetParameter<double>(Keys::BWpu) / 3.0);
    curve.SetContrast(ToneCurve::RGBChannel, std::clamp(curve.GetContrast(ToneCurve::RGBChannel) + push, -1.0f, 1.0f));
    return settings;
}

namespace {

// Calls perEntry(source samples, destination samples) for every entry of the destination, with
// the source's pixel at the same position; TestThrow at every row start, progress over the
// entries.
template <typename PerEntry>
void WalkLookupImage(const AbortTester* abort, ProgressUpdateSink* progress, const Image<float>& source,
                     Image<float>& lut, PerEntry perEntry)
{
    typename Image<float>::LeftToRightTopToBottomIterator it(lut);
    for (it.Start(progress, 0.0, 1.0); it.Iterating(); it++) {
        if (it.AtRowStart() && abort)
            abort->TestThrow();
        perEntry(source.PixelAddress(it.X(), it.Y()), it.Samples());
    }
}

}  // namespace

void Apply(const ToneTableSettings& settings, const TwoImageView& view, const RenderRecord& record,
           const AbortTester* abort, ProgressUpdateSink* progress)
{
    // A copy of its own: sampling builds the spline, and the settings may be shared.
    ToneCurve curve = settings.curve;
    curve.InitCurves();
    const Image<float>& source = view.source;
    Image<float>& lut = view.destination;
    const bool inPlace = &source == &lut;
    if (!curve.CanAffectInput() || (settings.colorTable && lut.ColorChannels() < 3)) {
        // The table keeps the input levels.
        if (!inPlace)
            WalkLookupImage(nullptr, nullptr, source, lut, [&lut](const float* in, float* out) {
                for (int k = 0; k < lut.ColorChannels(); ++k)
                    out[lut.Organization().ColorIndex() + k] = in[lut.Organization().ColorIndex() + k];
            });
        return;
    }
    if (!settings.colorTable) {
        // Only the RGB channel: the colour channels play no part in black and white.
        WalkLookupImage(abort, progress, source, lut, [&curve](const float* in, float* out) {
            out[0] = curve.Sample(ToneCurve::RGBChannel, in[0]);
        });
        return;
    }
    const int first = lut.Organization().ColorIndex();
    // The colour curves act first, channel by channel, then the RGB curve on each result.
    WalkLookupImage(abort, progress, source, lut, [&curve, first](const float* in, float* out) {
        const float* level = in + first;
        float* rgb = out + first;
        rgb[0] = curve.Sample(ToneCurve::RedChannel, level[0]);
        rgb[1] = curve.Sample(ToneCurve::GreenChannel, level[1]);
        rgb[2] = curve.Sample(ToneCurve::BlueChannel, level[2]);
        for (int k = 0; k < 3; ++k)
            rgb[k] = curve.Sample(ToneCurve::RGBChannel, rgb[k]);
    });
}
