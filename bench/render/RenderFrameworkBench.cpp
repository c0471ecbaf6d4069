// Megapixels per second of the processing driver running the toy invert pipeline (one stage with
// a 3-pixel margin) over a 6000 x 4000 RGB image, with 1, 2 and all cores, and the parallel
// efficiency against one core. "DirectInvert" is the same inversion as one plain loop on one
// thread: the gap to the 1-core driver run is the framework's own cost (block images, input
// reads, block writes, the event loop). Both write into memory touched before timing.
//
//   build/bench/render_framework_bench [--benchmark_filter=...]

#include "ToyInvertFilter.h"
#include "render/TWProcess.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <benchmark/benchmark.h>

#include <map>

namespace {

const IntRect kImage(0, 0, 6000, 4000);
std::map<int, double> gRatePerCores; // MP/s of the 1-core driver run, by bytes per sample

template <typename T>
void BM_ProcessImageInvert(benchmark::State& state)
{
    const int cores = static_cast<int>(state.range(0));
    QThreadPool::globalInstance()->setMaxThreadCount(cores);
    auto input = toy::PatternBuffer<T>(kImage, 3);
    auto output = toy::FilledBuffer<T>(kImage, 3, T(0)); // touched before timing
    auto filter = std::make_shared<toy::ToyFilter>();
    TWProcess::ProcessConfiguration config({.filter = filter,
                                            .standAlone = true,
                                            .organization = PixelOrganization::RGB(),
                                            .layerArea = kImage,
                                            .selectionArea = kImage,
                                            .documentArea = kImage,
                                            .inputBuffer = input,
                                            .outputBuffer = output});
    config.SetTaskCount(cores);
    for (auto _ : state) {
        if (TWProcess::ProcessImage(config) != TWResult_Success)
            state.SkipWithError("render failed");
    }
    const double pixels = double(kImage.PixelCount()) * double(state.iterations());
    state.counters["MP/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsRate);
    state.counters["cores"] = cores;
    QThreadPool::globalInstance()->setMaxThreadCount(QThread::idealThreadCount());
}

template <typename T>
void BM_DirectInvert(benchmark::State& state)
{
    auto input = toy::PatternBuffer<T>(kImage, 3);
    auto output = toy::FilledBuffer<T>(kImage, 3, T(0)); // touched before timing
    const T white = SampleRange<T>::White;
    const int rowSamples = kImage.Width() * 3;
    for (auto _ : state) {
        for (int y = kImage.top; y < kImage.bottom; ++y) {
            const T* src = reinterpret_cast<const T*>(input->RowAddress(y));
            T* dst = reinterpret_cast<T*>(output->RowAddress(y));
            for (int i = 0; i < rowSamples; ++i)
                dst[i] = static_cast<T>(white - src[i]);
        }
        benchmark::DoNotOptimize(output->Data());
    }
    state.counters["MP/s"] =
        benchmark::Counter(double(kImage.PixelCount()) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void CoreArguments(benchmark::internal::Benchmark* b)
{
    b->Arg(1);
    if (QThread::idealThreadCount() >= 2)
        b->Arg(2);
    if (QThread::idealThreadCount() > 2)
        b->Arg(QThread::idealThreadCount());
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
}

BENCHMARK_TEMPLATE(BM_DirectInvert, unsigned char)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_DirectInvert, unsigned short)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_ProcessImageInvert, unsigned char)->Apply(CoreArguments);
BENCHMARK_TEMPLATE(BM_ProcessImageInvert, unsigned short)->Apply(CoreArguments);

// Adds "efficiency" = (rate with n cores) / (n * rate with 1 core) to the driver runs, from the
// 1-core run of the same sample type that ran before.
class EfficiencyReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        std::vector<Run> copy = runs;
        for (Run& run : copy) {
            const std::string name = run.benchmark_name();
            if (name.find("BM_ProcessImageInvert") == std::string::npos || run.counters.count("MP/s") == 0)
                continue;
            const int cores = int(run.counters.at("cores").value);
            const int bytes = name.find("unsigned short") != std::string::npos ? 2 : 1;
            const double rate = run.counters.at("MP/s").value;
            if (cores == 1)
                gRatePerCores[bytes] = rate;
            if (gRatePerCores.count(bytes) && gRatePerCores[bytes] > 0)
                run.counters["efficiency"] = rate / (cores * gRatePerCores[bytes]);
        }
        ConsoleReporter::ReportRuns(copy);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv); // the driver waits in an event loop
    benchmark::Initialize(&argc, argv);
    EfficiencyReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
