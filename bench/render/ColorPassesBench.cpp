// Cost of the colour passes on one core, in microseconds per megapixel ("us_per_MP"): split
// toning, the colour filter pass with saturation by tone and hue, the tone tables and the colour
// grain (its field included: about three quarters of its time). Each runs on one RGBA float
// image of 1000 x 1000 pixels as a main task would.
//
//   build/bench/color_passes_bench [--benchmark_filter=...]

#include "filter/params/FilterParameters.h"
#include "filter/params/ParameterKeys.h"
#include "imaging/Image.h"
#include "render/ColorFilter.h"
#include "render/ColorSplitToning.h"
#include "render/FilmGrain.h"
#include "render/ToneTables.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

const IntRect kSquare(0, 0, 1000, 1000);

// A colourful image with grey patches: every hue sector, shadows to highlights.
Image<float> Colours()
{
    Image<float> image(PixelOrganization::RGBA(), kSquare);
    for (int y = 0; y < kSquare.bottom; ++y)
        for (int x = 0; x < kSquare.right; ++x) {
            float* p = image.PixelAddress(x, y);
            p[0] = 0.05f + 0.9f * float((x * 7 + y) % 1000) / 1000.0f;
            p[1] = 0.05f + 0.9f * float((x + y * 3) % 1000) / 1000.0f;
            p[2] = (x / 50 + y / 50) % 5 == 0 ? p[1] : 0.05f + 0.9f * float((x * 5 + y * 11) % 1000) / 1000.0f;
            p[0] = (x / 50 + y / 50) % 5 == 0 ? p[1] : p[0];
            p[3] = 1.0f;
        }
    return image;
}

// Microseconds of the timed work per megapixel: elapsed / (iterations · megapixels / 10^6).
void PerMegapixel(benchmark::State& state)
{
    const double work = double(state.iterations()) * double(kSquare.PixelCount()) / 1e12;
    state.counters["us_per_MP"] = benchmark::Counter(work, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Times pass on a fresh copy of the colour image at every iteration (the copy untimed), then
// reports the cost per megapixel.
template <typename Pass>
void TimeOnFreshCopies(benchmark::State& state, Pass pass)
{
    const Image<float> source = Colours();
    Image<float> image(source.Organization(), kSquare);
    for (auto _ : state) {
        state.PauseTiming();
        image.CopyFrom(source, kSquare);
        state.ResumeTiming();
        pass(image);
    }
    PerMegapixel(state);
}

void BM_SplitToning(benchmark::State& state)
{
    TimeOnFreshCopies(state, [&](Image<float>& image) {
        ColorSplitToning::RenderSplitToning(image, QStringLiteral("RGB: 252 202 0 "), QStringLiteral("RGB: 0 0 60 "),
                                            0.30f, 0.25f, 0.2f, 0.8f);
    });
}
BENCHMARK(BM_SplitToning)->Unit(benchmark::kMillisecond);

// range(0): 1 with a warming filter (preserve brightness), 0 saturation alone.
void BM_ColorFilterSaturation(benchmark::State& state)
{
    FilterParameters p;
    p.SetParameter(Keys::FiMO, Keys::l4cf);
    p.SetParameter(Keys::CFfd, state.range(0) ? 30 : 0);
    p.SetParameter(Keys::CFwa, state.range(0) ? 20 : 0);
    p.SetParameter(Keys::CFpb, true);
    p.SetParameter(Keys::CFsb, 15);
    p.SetParameter(Keys::CSbb, -20);
    p.SetParameter(Keys::CSmi, 10);
    TimeOnFreshCopies(state, [&](Image<float>& image) {
        Apply(ColorFilterSettings::FromParameters(p), image, RenderRecord(), nullptr, nullptr);
    });
}
BENCHMARK(BM_ColorFilterSaturation)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ToneTables(benchmark::State& state)
{
    auto lut = ColorLUT::GetImageForLUT(PixelOrganization::RGB(), ColorLUT::kEntryCount);
    for (int i = 0; i < lut->Width(); ++i)
        for (int k = 0; k < 3; ++k) {
            float* e = lut->PixelAddress(i, 0) + k;
            *e = std::pow(*e, 0.8f + 0.1f * float(k));
        }
    TimeOnFreshCopies(state, [&](Image<float>& image) {
        ColorLUT::ApplyLUT3ToImage(*lut, image);
    });
}
BENCHMARK(BM_ToneTables)->Unit(benchmark::kMillisecond);

void BM_ColourGrain(benchmark::State& state)
{
    FilterParameters p;
    p.SetParameter(Keys::CGst, 60.0);
    p.SetParameter(Keys::CGsh, 25.0);
    p.SetParameter(Keys::CGmi, 35.0);
    p.SetParameter(Keys::CGhi, 10.0);
    p.SetParameter(Keys::CGgc, 20);
    p.SetParameter(Keys::CGau, true);
    p.SetParameter(Keys::CGff, Keys::fiF1);
    p.SetParameter(Keys::CGsr, 1.0);
    const FilmGrain::GrainSettings settings = FilmGrain::GrainSettings::FromParameters(p, 1.0, IntRect(0, 0, 6000, 4000));
    TimeOnFreshCopies(state, [&](Image<float>& image) {
        FilmGrain::ApplyColorGrain(settings, 17, 117, image, nullptr, nullptr);
    });
}
BENCHMARK(BM_ColourGrain)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
