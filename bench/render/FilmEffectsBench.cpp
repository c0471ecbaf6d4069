// Cost of the film effects on one core, in microseconds per megapixel ("us_per_MP"): grain of
// the black-and-white and the colour look (fine and coarse cells), the vignette with and without
// its distortion, the tile-exact blur at several sigmas, and halation. Each runs on one float
// image of 1000 x 1000 pixels as a main task would; the driver runs such tasks on all cores.
//
//   build/bench/film_effects_bench [--benchmark_filter=...]

#include "filter/params/FilterParameters.h"
#include "filter/params/ParameterKeys.h"
#include "imaging/Image.h"
#include "render/FilmGrain.h"
#include "render/InfraredHalation.h"
#include "render/NoiseField.h"
#include "render/SeamlessGaussianBlur.h"
#include "render/Vignette.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

const IntRect kSquare(0, 0, 1000, 1000);

Image<float> Gradient(const PixelOrganization& organization)
{
    Image<float> image(organization, kSquare);
    for (int y = 0; y < kSquare.bottom; ++y)
        for (int x = 0; x < kSquare.right; ++x)
            for (int c = 0; c < image.SamplesPerPixel(); ++c)
                image.PixelAddress(x, y)[c] = 0.1f + 0.8f * float((x + y * (c + 1)) % 1000) / 1000.0f;
    return image;
}

// Microseconds of the timed work per megapixel: elapsed / (iterations · megapixels / 10^6).
void PerMegapixel(benchmark::State& state)
{
    const double work = double(state.iterations()) * double(kSquare.PixelCount()) / 1e12;
    state.counters["us_per_MP"] = benchmark::Counter(work, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

FilmGrain::GrainSettings Grain(double documentShortSide)
{
    FilterParameters p;
    p.SetParameter(Keys::CGst, 100.0);
    p.SetParameter(Keys::CGsh, 25.0);
    p.SetParameter(Keys::CGmi, 35.0);
    p.SetParameter(Keys::CGhi, 10.0);
    p.SetParameter(Keys::CGgo, 70);
    p.SetParameter(Keys::CGgc, 20);
    p.SetParameter(Keys::CGau, true);
    p.SetParameter(Keys::CGff, Keys::fiF1);
    p.SetParameter(Keys::CGsr, 1.0);
    const int side = static_cast<int>(documentShortSide);
    return FilmGrain::GrainSettings::FromParameters(p, 1.0, IntRect(0, 0, side * 3 / 2, side));
}

// range(0): the document's shorter side: 1600 gives the 1.5-pixel floor, 6000 a 5-pixel grain.
void BM_GrainBlackAndWhite(benchmark::State& state)
{
    const FilmGrain::GrainSettings settings = Grain(double(state.range(0)));
    Image<float> image = Gradient(PixelOrganization::GrayFloat());
    for (auto _ : state)
        FilmGrain::ApplyGrayGrain(settings, 17, image, nullptr);
    PerMegapixel(state);
}
BENCHMARK(BM_GrainBlackAndWhite)->Arg(1600)->Arg(6000)->Unit(benchmark::kMillisecond);

void BM_GrainColour(benchmark::State& state)
{
    const FilmGrain::GrainSettings settings = Grain(double(state.range(0)));
    Image<float> image = Gradient(PixelOrganization::RGB());
    for (auto _ : state)
        FilmGrain::ApplyColorGrain(settings, 17, 117, image, nullptr, nullptr);
    PerMegapixel(state);
}
BENCHMARK(BM_GrainColour)->Arg(1600)->Arg(6000)->Unit(benchmark::kMillisecond);

// The grain field alone: three-channel rows of 1000 pixels over 1000 rows. range(0): the cell size
// in tenths of a pixel (15: the 1.5-pixel floor of 120 film on 24 MP; 33: 135 film on 24 MP).
void BM_GrainFieldRows3(benchmark::State& state)
{
    const float cell = float(state.range(0)) / 10.0f;
    auto field = std::make_unique<GrainField>(17);
    field->Init(Vector2<float>(cell, cell), 1.0f, 17, 0.5f, 1.0f, 0);
    std::vector<float> r0(size_t(kSquare.Width())), r1(r0.size()), r2(r0.size());
    for (auto _ : state) {
        for (int y = 0; y < kSquare.bottom; ++y) {
            field->SampleRow3(Vector2<int>(2000, 3000 + y), r0, r1, r2);
            benchmark::DoNotOptimize(r0.data());
        }
    }
    PerMegapixel(state);
}
BENCHMARK(BM_GrainFieldRows3)->Arg(15)->Arg(33)->Arg(53)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);

// range(0): distortion amount ('LVda'; 0 switches the displacement off); range(1): channels.
void BM_Vignette(benchmark::State& state)
{
    FilterParameters p;
    p.SetParameter(Keys::LVva, 60);
    p.SetParameter(Keys::LVvs, 0);
    p.SetParameter(Keys::LVrn, 20);
    p.SetParameter(Keys::LVvf, 90);
    p.SetParameter(Keys::LVda, int(state.range(0)));
    p.SetParameter(Keys::LVds, 40);
    p.SetParameter(Keys::RndS, 3);
    RenderParameters<unsigned char> record;
    record.filterParameters = &p;
    record.scaledLayerArea = kSquare;
    record.layerArea = kSquare;
    record.selectionArea = kSquare;
    ProgressRange range(nullptr, 0, 1);
    Image<float> image = Gradient(state.range(1) == 1 ? PixelOrganization::GrayFloat() : PixelOrganization::RGB());
    for (auto _ : state)
        Vignette(&record, range, image);
    PerMegapixel(state);
}
BENCHMARK(BM_Vignette)->Args({20, 1})->Args({20, 3})->Args({0, 1})->Unit(benchmark::kMillisecond);

// range(0): sigma in tenths of a pixel.
void BM_SeamlessBlur(benchmark::State& state)
{
    const double sigma = double(state.range(0)) / 10.0;
    Image<float> image = Gradient(PixelOrganization::GrayFloat());
    const DummyAbortTester never;
    for (auto _ : state)
        SeamlessGaussianBlur::Blur(image, sigma, &never, nullptr, 0, 1);
    PerMegapixel(state);
}
BENCHMARK(BM_SeamlessBlur)->Arg(5)->Arg(20)->Arg(39)->Arg(40)->Arg(150)->Arg(800)->Unit(benchmark::kMillisecond);

void BM_Halation(benchmark::State& state)
{
    FilterParameters p;
    p.SetParameter(Keys::IRho, 70);
    p.SetParameter(Keys::IRhg, 30.0);
    RenderParameters<unsigned char> record;
    record.filterParameters = &p;
    record.documentArea = IntRect(0, 0, 6000, 4000);
    ProgressRange range(nullptr, 0, 1);
    Image<float> image = Gradient(PixelOrganization::RGB());
    for (auto _ : state)
        Halation(&record, range, image);
    PerMegapixel(state);
}
BENCHMARK(BM_Halation)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
