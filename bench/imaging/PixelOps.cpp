// Throughput of the imaging core's heavy pixel operations.
//
//   region scaling (tent and windowed sinc) at 0.5x, 0.25x and 2x, and a 6000 x 4000 → 160 px
//   thumbnail, reported in source and destination megapixels per second;
//   the recursive Gaussian on a 4000 x 3000 float RGBA image at sigma 1, 10 and 100 (its time
//   should stay roughly flat in sigma);
//   24-megapixel RGB 16 → 8-bit and 8 → 16-bit region conversions.

#include "imaging/AbortTester.h"
#include "imaging/Blur.h"
#include "imaging/Masking.h"
#include "imaging/RegionScaler.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace {

// Fills every sample of every row with a value from a fixed-seed linear congruential step, so runs
// are repeatable.
template <typename T>
std::unique_ptr<Image<T>> NoisyImage(const PixelOrganization& org, const IntRect& r, double full)
{
    auto image = std::make_unique<Image<T>>(org, r);
    uint32_t s = 12345;
    for (int y = r.top; y < r.bottom; ++y) {
        T* p = image->RowAddress(y);
        // Each row holds Width × PixelStep samples, so for RGBA every channel, alpha included,
        // gets noise.
        for (int i = 0; i < r.Width() * image->PixelStep(); ++i) {
            s = s * 1664525u + 1013904223u;
            // Sixteen bits of the state scaled to 0..full: a middle value of 32768 gives about 0.5
            // × full, 127 when full is 255.
            p[i] = static_cast<T>(((s >> 8) & 0xFFFF) / 65535.0 * full);
        }
    }
    return image;
}

void SetRates(benchmark::State& state, double srcPixels, double dstPixels)
{
    // Rates are given per iteration; kIsIterationInvariantRate turns them into megapixels per
    // second of source and of destination.
    state.counters["src_MPps"] = benchmark::Counter(srcPixels * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["dst_MPps"] = benchmark::Counter(dstPixels * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

// Arguments: interpolation kind, destination scale in percent.
void BM_RegionScale(benchmark::State& state)
{
    const auto kind = static_cast<TWImageUtils::Interpolation>(state.range(0));
    const double scale = state.range(1) / 100.0;
    const IntRect srcRect(0, 0, 3000, 2000);
    // Static, so the noise image is built once per process, before the first run's timed loop, and
    // shared by every argument combination of this benchmark.
    static const auto src = NoisyImage<unsigned char>(PixelOrganization::RGBA(), srcRect, 255.0);
    // The destination size truncates: 3000 × 2000 at 25 percent is 750 × 500, at 200 percent 6000
    // × 4000.
    const IntRect dstRect(0, 0, static_cast<int>(srcRect.Width() * scale), static_cast<int>(srcRect.Height() * scale));
    Image<unsigned char> dst(PixelOrganization::RGBA(), dstRect);
    dst.Fill(0, dstRect);  // first-touch page faults are not part of the measurement
    for (auto _ : state) {
        TWImageUtils::ScaleImage(dst, *src, srcRect, dstRect, kind);
        benchmark::ClobberMemory();
    }
    SetRates(state, double(srcRect.PixelCount()), double(dstRect.PixelCount()));
}
// Two kinds times three scales give six runs.
BENCHMARK(BM_RegionScale)
    ->ArgNames({"kind", "percent"})
    ->ArgsProduct({{1, 3}, {50, 25, 200}})
    ->Unit(benchmark::kMillisecond);

void BM_RegionScaleThumbnail(benchmark::State& state)
{
    const auto kind = static_cast<TWImageUtils::Interpolation>(state.range(0));
    const IntRect srcRect(0, 0, 6000, 4000);
    static const auto src = NoisyImage<unsigned char>(PixelOrganization::RGB(), srcRect, 255.0);
    // 160 × 107 keeps the source's 3:2 shape: 4000 / 6000 × 160 ≈ 106.7, rounded up.
    const IntRect dstRect(0, 0, 160, 107);
    Image<unsigned char> dst(PixelOrganization::RGB(), dstRect);
    dst.Fill(0, dstRect);
    for (auto _ : state) {
        TWImageUtils::ScaleImage(dst, *src, srcRect, dstRect, kind);
        benchmark::ClobberMemory();
    }
    SetRates(state, double(srcRect.PixelCount()), double(dstRect.PixelCount()));
}
// Microseconds, since the 160-pixel destination makes each run short.
BENCHMARK(BM_RegionScaleThumbnail)->ArgNames({"kind"})->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

void BM_RecursiveGaussian(benchmark::State& state)
{
    const double sigma = static_cast<double>(state.range(0));
    const IntRect r(0, 0, 4000, 3000);
    // Float samples in 0 to 1.
    static const auto original = NoisyImage<float>(PixelOrganization::RGBA(), r, 1.0);
    Image<float> work(PixelOrganization::RGBA(), r);
    work.Fill(0.0f, r);
    const DummyAbortTester noAbort;
    for (auto _ : state) {
        state.PauseTiming();
        // Copying the original back with timing paused makes every blur start from the same noise
        // and keeps the copy out of the figure.
        work.CopyFrom(*original, r);
        state.ResumeTiming();
        GaussianBlur(work, sigma, &noAbort, true, nullptr, 0.0, 1.0);
        benchmark::ClobberMemory();
    }
    // Source and destination counts are equal since the blur works on one image.
    SetRates(state, double(r.PixelCount()), double(r.PixelCount()));
}
BENCHMARK(BM_RecursiveGaussian)->ArgNames({"sigma"})->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_SixteenToEight(benchmark::State& state)
{
    const IntRect r(0, 0, 6000, 4000);
    // Sixteen-bit source samples span 0 to 32768.
    static const auto src = NoisyImage<unsigned short>(PixelOrganization::RGB(), r, 32768.0);
    Image<unsigned char> dst(PixelOrganization::RGB(), r);
    dst.Fill(0, r);
    for (auto _ : state) {
        TWImageUtils::CopyRegionToByte(*src, dst);
        benchmark::ClobberMemory();
    }
    SetRates(state, double(r.PixelCount()), double(r.PixelCount()));
}
BENCHMARK(BM_SixteenToEight)->Unit(benchmark::kMillisecond);

void BM_EightToSixteen(benchmark::State& state)
{
    const IntRect r(0, 0, 6000, 4000);
    static const auto src = NoisyImage<unsigned char>(PixelOrganization::RGB(), r, 255.0);
    Image<unsigned short> dst(PixelOrganization::RGB(), r);
    dst.Fill(0, r);
    for (auto _ : state) {
        TWImageUtils::CopyFromByteImage(*src, dst);
        benchmark::ClobberMemory();
    }
    SetRates(state, double(r.PixelCount()), double(r.PixelCount()));
}
BENCHMARK(BM_EightToSixteen)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
