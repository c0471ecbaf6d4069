// Copies, fills and iterator walks over a 24-megapixel (6000 × 4000) RGB image, 8-bit and 16-bit:
// the reference inner loops that later passes compare themselves with.

#include <benchmark/benchmark.h>

#include <cstring>

#include "imaging/Image.h"
#include "imaging/TWImageBuffer.h"

namespace {

// 6000 × 4000 = 24,000,000 pixels in every benchmark of this file.
const IntRect kArea(0, 0, 6000, 4000);

template <typename T>
void SetBytes(benchmark::State& state, const Image<T>& img)
{
    // Bytes per run are iterations × pixels × samples per pixel × sample size: an 8-bit RGB image
    // counts 72 MB per iteration, a 16-bit RGBA one 192 MB.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * img.Rect().PixelCount() *
                            img.SamplesPerPixel() * static_cast<int64_t>(sizeof(T)));
    // The pixel count is given per iteration; kIsIterationInvariantRate multiplies it by the
    // iterations and divides by the time, giving megapixels per second.
    state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(img.Rect().PixelCount()) * 1e-6,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

// Layouts match: one block copy per row.
template <typename T>
void BM_CopySameLayout(benchmark::State& state)
{
    Image<T> src(PixelOrganization::RGB(), kArea);
    Image<T> dst(PixelOrganization::RGB(), kArea);
    // Both images are filled before timing so their pages are mapped and the first iteration is
    // not charged with page faults; the source's 1 differs from the destination's 0 so the copy
    // changes data.
    src.Fill(T(1), kArea);
    dst.Fill(T(0), kArea);
    for (auto _ : state) {
        dst.CopyFrom(src, kArea);
        // ClobberMemory keeps the compiler from dropping or merging the stores of repeated copies.
        benchmark::ClobberMemory();
    }
    SetBytes(state, dst);
}

// RGB into RGBA: per-pixel copy of the colours, the opacity kept.
template <typename T>
void BM_CopyRGBIntoRGBA(benchmark::State& state)
{
    Image<T> src(PixelOrganization::RGB(), kArea);
    Image<T> dst(PixelOrganization::RGBA(), kArea);
    src.Fill(T(1), kArea);
    dst.Fill(T(0), kArea);
    for (auto _ : state) {
        dst.CopyFrom(src, kArea);
        benchmark::ClobberMemory();
    }
    // Bytes are counted from dst, so the RGBA destination's four samples per pixel set the figure.
    SetBytes(state, dst);
}

template <typename T>
void BM_FillValue(benchmark::State& state)
{
    Image<T> img(PixelOrganization::RGB(), kArea);
    img.Fill(T(0), kArea);   // first touch outside the timing
    // The value changes every iteration, wrapping past the type's maximum, so no fill writes what
    // is already there.
    T v = 0;
    for (auto _ : state) {
        img.Fill(v, kArea);
        v = T(v + 1);
        benchmark::ClobberMemory();
    }
    SetBytes(state, img);
}

template <typename T>
void BM_FillPixel(benchmark::State& state)
{
    Image<T> img(PixelOrganization::RGBA(), kArea);
    img.Fill(T(0), kArea);
    // A three-sample RGB pixel filled into a four-sample RGBA image.
    const Pixel<T> p(PixelOrganization::RGB(), {T(1), T(2), T(3)});
    for (auto _ : state) {
        img.Fill(p, kArea);
        benchmark::ClobberMemory();
    }
    SetBytes(state, img);
}

// A row-major walk that writes every sample: the cost of the iterator's step.
template <typename T>
void BM_IteratorWalk(benchmark::State& state)
{
    Image<T> img(PixelOrganization::RGB(), kArea);
    img.Fill(T(0), kArea);
    for (auto _ : state) {
        // The iterator is made anew each iteration; the walk adds one to each of the three
        // samples, wrapping at the type's maximum.
        typename Image<T>::LeftToRightTopToBottomIterator it(img);
        for (it.Start(kArea, nullptr, 0.0, 1.0); it.Iterating(); it++) {
            T* s = it.Samples();
            s[0] = T(s[0] + 1);
            s[1] = T(s[1] + 1);
            s[2] = T(s[2] + 1);
        }
        benchmark::ClobberMemory();
    }
    SetBytes(state, img);
}

void BM_BufferCopyFrom(benchmark::State& state)
{
    TWImageBuffer src(kArea, 1, 3);
    TWImageBuffer dst(kArea, 1, 3);
    // Filled with raw memset over SizeInBytes, 1 in the source and 0 in the destination, so pages
    // are mapped before timing.
    std::memset(src.Data(), 1, static_cast<size_t>(src.SizeInBytes()));
    std::memset(dst.Data(), 0, static_cast<size_t>(dst.SizeInBytes()));
    for (auto _ : state) {
        dst.CopyFrom(kArea, src);
        benchmark::ClobberMemory();
    }
    // Counted from the buffer's SizeInBytes rather than pixels × samples × sample size.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * dst.SizeInBytes());
}

}  // namespace

// Each template is registered for 8-bit and 16-bit samples.
BENCHMARK(BM_CopySameLayout<unsigned char>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopySameLayout<unsigned short>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyRGBIntoRGBA<unsigned char>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyRGBIntoRGBA<unsigned short>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillValue<unsigned char>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillValue<unsigned short>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillPixel<unsigned char>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillPixel<unsigned short>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IteratorWalk<unsigned char>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IteratorWalk<unsigned short>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BufferCopyFrom)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
