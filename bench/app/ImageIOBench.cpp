// Reading and writing photograph-sized files: a 24-megapixel JPEG and a 50-megapixel 16-bit TIFF,
// with libjpeg-turbo's own decoding of the same JPEG as the yardstick for ImageIO's JPEG read.

#include "imageio/ImageIO.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include <jpeglib.h>

namespace {

// The JPEG is 6000 × 4000 = 24,000,000 pixels; every benchmark below that handles it reports that
// many pixels per iteration as items processed.
constexpr int kJpegWidth = 6000; // 24 megapixels
constexpr int kJpegHeight = 4000;
// 8660 × 5774 = 50,002,840 pixels, at three 16-bit samples each about 300 MB of pixel data.
constexpr int kTiffWidth = 8660; // 50 megapixels
constexpr int kTiffHeight = 5774;

// A photograph-like picture: gradients with fine texture, so that compression has work to do.
std::shared_ptr<TWImageBuffer> Picture(int width, int height, int bytesPerSample)
{
    auto b = std::make_shared<TWImageBuffer>(IntRect(0, 0, width, height), bytesPerSample, 3);
    // A fixed seed and a linear congruential step, so every run builds the same picture and the
    // written files have the same content from run to run.
    uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        unsigned char* row = b->RowAddress(y);
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            // The top four bits of the state give a grain of 0 to 15, added to each channel.
            const int grain = int(noise >> 28);
            const int r = (x * 255) / width + grain;
            const int g = (y * 255) / height + grain;
            const int bl = ((x + y) * 127) / (width + height) + 64 + grain;
            if (bytesPerSample == 1) {
                // Gradient plus grain can reach 269 (254 plus 15), so each 8-bit sample is capped
                // at 255.
                row[3 * x] = static_cast<unsigned char>(std::min(r, 255));
                row[3 * x + 1] = static_cast<unsigned char>(std::min(g, 255));
                row[3 * x + 2] = static_cast<unsigned char>(std::min(bl, 255));
            } else {
                auto* s = reinterpret_cast<uint16_t*>(row) + 3 * x;
                // Sixteen-bit samples are the 8-bit values times 128, capped at 32768: a red of
                // 269 becomes 34432 and is cut to 32768, so samples stay within 0 to 32768.
                s[0] = uint16_t(std::min(r * 128, 32768));
                s[1] = uint16_t(std::min(g * 128, 32768));
                s[2] = uint16_t(std::min(bl * 128, 32768));
            }
        }
    }
    return b;
}

// Both pictures and their files, made once in a temporary folder that is removed when the object
// is destroyed.
struct Files {
    QTemporaryDir dir;
    QString jpeg;
    QString tiff;
    std::shared_ptr<TWImageBuffer> jpegPicture;
    std::shared_ptr<TWImageBuffer> tiffPicture;

    Files()
    {
        jpeg = dir.filePath(QStringLiteral("photo24.jpg"));
        tiff = dir.filePath(QStringLiteral("photo50.tif"));
        jpegPicture = Picture(kJpegWidth, kJpegHeight, 1);
        tiffPicture = Picture(kTiffWidth, kTiffHeight, 2);
        ImageIO io;
        io.WriteImage(QString(), jpeg, std::nullopt, jpegPicture, 0.9f);
        io.WriteImage(QString(), tiff, std::nullopt, tiffPicture, 0.9f);
    }
};

Files& Shared()
{
    // A function-local static: the first caller pays for generating both pictures and writing both
    // files. Run in registered order, BM_LibjpegTurboDecode24MP calls it before its timed loop, so
    // the later benchmarks, which call it inside theirs, find it already built.
    static Files files;
    return files;
}

// libjpeg-turbo alone, decoding into memory it gets fresh each time (as every read of a new image
// does; on virtual machines the first touch of new pages is a visible part of the cost) or, with
// the argument 1, into one buffer reused across iterations.
void BM_LibjpegTurboDecode24MP(benchmark::State& state)
{
    const QByteArray name = QFile::encodeName(Shared().jpeg);
    // 6000 × 4000 × 3 = 72,000,000 bytes of RGB output.
    const size_t size = size_t(kJpegWidth) * kJpegHeight * 3;
    std::unique_ptr<unsigned char[]> reused(state.range(0) ? new unsigned char[size] : nullptr);
    // The reused buffer is written once here so its pages are already mapped when timing starts.
    if (reused)
        std::fill_n(reused.get(), size, 0);
    for (auto _ : state) {
        // With argument 0 each iteration allocates its own buffer, so the allocation and the first
        // touch of its pages are timed along with the decode.
        std::unique_ptr<unsigned char[]> fresh(reused ? nullptr : new unsigned char[size]);
        unsigned char* pixels = reused ? reused.get() : fresh.get();
        FILE* f = std::fopen(name.constData(), "rb");
        jpeg_decompress_struct c;
        jpeg_error_mgr e;
        c.err = jpeg_std_error(&e);
        jpeg_create_decompress(&c);
        jpeg_stdio_src(&c, f);
        jpeg_read_header(&c, TRUE);
        // RGB output is requested after the header is read and before decompression starts, where
        // libjpeg takes output parameters.
        c.out_color_space = JCS_RGB;
        jpeg_start_decompress(&c);
        while (c.output_scanline < c.output_height) {
            // Rows are placed at a stride of kJpegWidth × 3 bytes, which relies on the file being
            // the 6000-pixel-wide picture that Files wrote.
            JSAMPROW row = pixels + size_t(c.output_scanline) * kJpegWidth * 3;
            jpeg_read_scanlines(&c, &row, 1);
        }
        jpeg_finish_decompress(&c);
        jpeg_destroy_decompress(&c);
        std::fclose(f);
        benchmark::DoNotOptimize(pixels);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kJpegWidth) * kJpegHeight);
}
// Argument 0 allocates fresh memory per iteration, 1 reuses one buffer; real time rather than CPU
// time, so waits on the file count.
BENCHMARK(BM_LibjpegTurboDecode24MP)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadJpeg24MP(benchmark::State& state)
{
    for (auto _ : state) {
        // A new ImageIO each iteration, so no state from the previous read carries over.
        ImageIO io;
        io.ReadImage(Shared().jpeg);
        benchmark::DoNotOptimize(io.InputImage()->Data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kJpegWidth) * kJpegHeight);
}
BENCHMARK(BM_ReadJpeg24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteJpeg24MP(benchmark::State& state)
{
    ImageIO io;
    // The read is done once, outside the timed loop; each iteration then writes the same in-memory
    // picture, overwriting out24.jpg.
    io.ReadImage(Shared().jpeg);
    const QString out = Shared().dir.filePath(QStringLiteral("out24.jpg"));
    for (auto _ : state)
        io.WriteImage(QString(), out, std::nullopt, Shared().jpegPicture, 0.8f);
    state.SetItemsProcessed(state.iterations() * int64_t(kJpegWidth) * kJpegHeight);
}
BENCHMARK(BM_WriteJpeg24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadTiff16_50MP(benchmark::State& state)
{
    for (auto _ : state) {
        ImageIO io;
        io.ReadImage(Shared().tiff);
        benchmark::DoNotOptimize(io.InputImage()->Data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kTiffWidth) * kTiffHeight);
}
BENCHMARK(BM_ReadTiff16_50MP)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteTiff16_50MP(benchmark::State& state)
{
    ImageIO io;
    io.ReadImage(Shared().tiff);
    const QString out = Shared().dir.filePath(QStringLiteral("out50.tif"));
    for (auto _ : state)
        io.WriteImage(QString(), out, std::nullopt, Shared().tiffPicture, 0.8f);
    state.SetItemsProcessed(state.iterations() * int64_t(kTiffWidth) * kTiffHeight);
}
BENCHMARK(BM_WriteTiff16_50MP)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TurnQuarter24MP(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // The buffer and its copy of the picture are made with timing paused, so each iteration
        // turns an untouched copy and only Translate is timed.
        auto image = std::make_shared<TWImageBuffer>(IntRect(0, 0, kJpegWidth, kJpegHeight), 1, 3);
        image->CopyFrom(image->Rect(), *Shared().jpegPicture);
        int orientation = 6;
        state.ResumeTiming();
        ImageIO::Translate<unsigned char>(image, orientation);
        benchmark::DoNotOptimize(image->Data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kJpegWidth) * kJpegHeight);
}
BENCHMARK(BM_TurnQuarter24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
