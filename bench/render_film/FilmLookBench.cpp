// Colour-film renders of a 6000 × 4000 photograph-like image (8-bit and 16-bit) through the
// processing driver, with three settings:
//   neutral   every effect off (conversion to float and back, the pipeline's own cost);
//   typical   grain, vignette, tone curve, split toning and a border texture;
//   heavy     strong blur and halation, sharpening, infrared and three textures (light leak,
//             dust with its "_alpha.jpg" mask, border): a tiling margin of about 480 pixels;
// on 1, 2 and all cores (tasks = cores). Counters: "ms/MP" (wall time per megapixel), "peak MB"
// (the process's peak resident memory during the render) and "added MB" (that peak above the
// resident memory before the render, which already holds the input and output images: 72 MB
// each in 8-bit, 144 MB in 16-bit).
//
//   build/bench/film_look_bench [--benchmark_filter=heavy]

#include "filter/GeneralFilter.h"
#include "filter/LumivaneFilter.h"
#include "filter/params/ParameterKeys.h"
#include "render/LumivaneRenderPipeline.h"
#include "render/TWProcess.h"

#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>

namespace {

const IntRect kImage(0, 0, 6000, 4000);

// A smooth, colourful image with some fine detail, so that every effect has work to do.
template <typename T>
std::shared_ptr<TWImageBuffer> Photograph()
{
    auto buffer = std::make_shared<TWImageBuffer>(kImage, int(sizeof(T)), 3);
    const double white = SampleRange<T>::White;
    for (int y = 0; y < kImage.bottom; ++y) {
        T* p = reinterpret_cast<T*>(buffer->PixelAddress(0, y));
        for (int x = 0; x < kImage.right; ++x, p += 3) {
            const double u = x / 6000.0, v = y / 4000.0;
            const double detail = 0.06 * std::sin(x * 0.9) * std::cos(y * 0.7);
            p[0] = static_cast<T>(white * std::clamp(0.5 + 0.4 * std::sin(6 * u) * v + detail, 0.0, 1.0));
            p[1] = static_cast<T>(white * std::clamp(0.3 + 0.5 * v + detail, 0.0, 1.0));
            p[2] = static_cast<T>(white * std::clamp(0.8 - 0.6 * v + 0.1 * std::cos(9 * u) + detail, 0.0, 1.0));
        }
    }
    return buffer;
}

// Texture files of factory-like sizes in a temporary catalogue.
struct Catalogue
{
    Catalogue()
    {
        QImage border(3000, 2000, QImage::Format_RGB32);
        for (int y = 0; y < 2000; ++y)
            for (int x = 0; x < 3000; ++x) {
                const int edge = std::min({x, y, 2999 - x, 1999 - y});
                const int rough = 40 + static_cast<int>(12 * std::sin(x * 0.05 + y * 0.02));
                border.setPixel(x, y, edge < rough ? qRgb(30, 25, 20) : qRgb(255, 250, 245));
            }
        border.save(dir.filePath(QStringLiteral("Frame_rgb.jpg")), "JPEG", 90);
        QImage leak(1500, 1000, QImage::Format_ARGB32);
        for (int y = 0; y < 1000; ++y)
            for (int x = 0; x < 1500; ++x) {
                const double d = std::hypot(x - 1400.0, y - 100.0) / 1000.0;
                leak.setPixel(x, y, qRgba(255, 130, 40, static_cast<int>(255 * std::max(0.0, 1.0 - d))));
            }
        leak.save(dir.filePath(QStringLiteral("Leak_rgba.png")));
        QImage dust(2000, 2000, QImage::Format_RGB32);
        QImage dustAlpha(2000, 2000, QImage::Format_Grayscale8);
        for (int y = 0; y < 2000; ++y)
            for (int x = 0; x < 2000; ++x) {
                const bool speck = ((x * 7919 + y * 104729) % 997) < 3;
                dust.setPixel(x, y, qRgb(20, 18, 15));
                dustAlpha.setPixel(x, y, speck ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
            }
        dust.save(dir.filePath(QStringLiteral("Dust_rgb.jpg")), "JPEG", 90);
        dustAlpha.save(dir.filePath(QStringLiteral("Dust_alpha.jpg")), "JPEG", 95);
    }
    template <typename T>
    void Attach(LumivaneFilter& filter) const
    {
        RenderPipeline<T>* base = nullptr;
        if constexpr (sizeof(T) == 1)
            base = filter.Get8BitRenderPipeline();
        else
            base = filter.Get16BitRenderPipeline();
        SharedParameters<T>& shared = dynamic_cast<LumivaneRenderPipeline<T>*>(base)->GetSharedParameters();
        shared.lightLeakAndDustLayers.SetTextureFolder(dir.path());
        shared.borderLayers.SetTextureFolder(dir.path());
    }
    QTemporaryDir dir;
};

const Catalogue* gCatalogue = nullptr;

FilterParameters Settings(int kind)
{
    RegisterLumivaneRenderPipelines();
    FilterParameters p;
    GeneralFilter::CreateFilter(0)->InitializeParameters(p);
    p.SetParameter(Keys::FiMO, Keys::l4cf);
    p.SetParameter(Keys::CGst, 0.0);
    if (kind == 0)
        return p;
    const QString border = QStringLiteral("Frame_rgb.jpg*^*1*^*0*^*1*^*1*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*1.05");
    p.SetParameter(Keys::TBLy, border);
    p.SetParameter(Keys::LVva, 35);
    p.SetParameter(Keys::CErg, QStringLiteral("RGBCurve: 4 0 0 0 0 0 0 0.25 0.2 0.75 0.82 1 1"));
    p.SetParameter(Keys::BW1s, 30);
    p.SetParameter(Keys::BW2s, 25);
    p.SetParameter(Keys::CGst, 0.5);
    if (kind == 1)
        return p;
    p.SetParameter(Keys::CFbo, 80);
    p.SetParameter(Keys::CFbr, 60.0);
    p.SetParameter(Keys::IRho, 60);
    p.SetParameter(Keys::IRhg, 60.0);
    p.SetParameter(Keys::CFsa, 60.0);
    p.SetParameter(Keys::CFsr, 30.0);
    p.SetParameter(Keys::IRco, 60);
    p.SetParameter(Keys::TLLy, QStringLiteral("Leak_rgba.png*^*2*^*0*^*0.9*^*1*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*1.2"));
    p.SetParameter(Keys::TDLy, QStringLiteral("Dust_rgb.jpg*^*0*^*0*^*0.7*^*1*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*1"));
    p.SetParameter(Keys::TLpr, 30);
    return p;
}

// Resident memory of this process in kB ("VmRSS"), and the peak ("VmHWM").
long StatusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stol(line.substr(prefix.size()));
    return -1;
}

// Starts a new peak: memory freed by earlier runs goes back to the system first (so it does not
// count as resident), then the kernel sets the peak resident memory to the current one.
void ResetPeakMemory()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

template <typename T>
void BM_ColorFilm(benchmark::State& state, int kind)
{
    const int cores = static_cast<int>(state.range(0));
    QThreadPool::globalInstance()->setMaxThreadCount(cores);
    const FilterParameters parameters = Settings(kind);
    auto input = Photograph<T>();
    auto output = std::make_shared<TWImageBuffer>(kImage, int(sizeof(T)), 3);
    std::shared_ptr<Filter> filter = GeneralFilter::CreateFilter(0);
    gCatalogue->Attach<T>(static_cast<LumivaneFilter&>(*filter));
    TWProcess::ProcessConfiguration config({.filter = filter,
                                            .parameters = parameters,
                                            .standAlone = true,
                                            .organization = PixelOrganization::RGB(),
                                            .layerArea = kImage,
                                            .selectionArea = kImage,
                                            .documentArea = kImage,
                                            .inputBuffer = input,
                                            .outputBuffer = output});
    config.SetTaskCount(cores);

    long peak = 0;
    long added = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        ResetPeakMemory();
        const long before = StatusKilobytes("VmRSS");
        const auto start = std::chrono::steady_clock::now();
        if (TWProcess::ProcessImage(config) != TWResult_Success)
            state.SkipWithError("render failed");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const long high = StatusKilobytes("VmHWM");
        peak = std::max(peak, high);
        added = std::max(added, high - before);
    }
    const double megapixels = double(kImage.PixelCount()) / 1e6;
    state.counters["ms/MP"] = 1000.0 * seconds / (double(state.iterations()) * megapixels);
    state.counters["peak MB"] = double(peak) / 1024.0;
    state.counters["added MB"] = double(added) / 1024.0;
    state.counters["cores"] = cores;
    QThreadPool::globalInstance()->setMaxThreadCount(QThread::idealThreadCount());
}

void RegisterCases()
{
    const int all = QThread::idealThreadCount();
    const char* kinds[] = {"neutral", "typical", "heavy"};
    for (int bits : {8, 16})
        for (int kind = 0; kind < 3; ++kind) {
            const std::string name = std::string("ColorFilm") + (bits == 8 ? "8" : "16") + "/" + kinds[kind];
            auto* b = bits == 8 ? benchmark::RegisterBenchmark(name.c_str(), BM_ColorFilm<unsigned char>, kind)
                                : benchmark::RegisterBenchmark(name.c_str(), BM_ColorFilm<unsigned short>, kind);
            b->Arg(1);
            if (all >= 2)
                b->Arg(2);
            if (all > 2)
                b->Arg(all);
            b->ArgName("cores")->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
        }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);  // the driver waits in an event loop
    Catalogue catalogue;
    gCatalogue = &catalogue;
    benchmark::Initialize(&argc, argv);
    RegisterCases();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
