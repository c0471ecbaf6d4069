// Speed of the live preview as the user feels it: a parameter change followed by the first
// preview step, until the low-resolution pixmap and until the full pixmap of the viewport are
// ready, and the longest time the GUI thread did not get to its event loop meanwhile. A scroll
// case at 1:1: the view moves 150 pixels (the paint of the new position and the preview steps, as
// the window runs them), the time the GUI thread was blocked by that, then the same figures.
//
// The sample photograph enlarged to 6000 x 4000 (a temporary JPEG read by the stand-alone host,
// with its image pyramid), a colour-film factory look with grain, a 1920 x 1080 view at fit and
// at 1:1, on the global thread pool (all cores). After each case the three longest dispatches of
// the GUI thread over its rounds (warm-up excluded) are named: event, receiver and the nested
// deliveries inside that took longest, with their CLOCK_MONOTONIC window for a profile.
//
// Without QT_SCALE_FACTOR in the environment the program runs itself twice, at scale factor 1 and
// 2 (a screen of device pixel ratio 2: the view's 1920 x 1080 points are 3840 x 2160 device
// pixels), one after the other, and ends with both sets of figures side by side. With
// QT_SCALE_FACTOR set it measures at that scale only.
//
//   build/bench/preview_pass_bench [rounds]     (QT_QPA_PLATFORM=offscreen is set when unset)

#include "GuiStallTracer.h"
#include "app/StandaloneHostAdapter.h"
#include "filter/GeneralFilter.h"
#include "filter/params/ParameterKeys.h"
#include "preview/Preview.h"
#include "preview/PreviewView.h"
#include "render/LumivaneRenderPipeline.h"
#include "resources/LumivaneResources.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Round
{
    double lowMs = -1;
    double fullMs = -1;
    double stallMs = 0;
    double blockedMs = 0; // the change and the steps themselves
};

double Median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Each measured case ends with one line "= <scale> <case> <figures...>" for the side-by-side summary.
constexpr char kSummaryMark[] = "= ";

// Runs this program once per scale factor with QT_SCALE_FACTOR set, passing its output through,
// then prints the summary lines of all runs together. The exit status of the first failed run, else 0.
int RunAtScales(char** argv, const std::vector<const char*>& scales)
{
    std::vector<std::string> summary;
    int status = 0;
    for (const char* scale : scales) {
        std::printf("--- QT_SCALE_FACTOR=%s\n", scale);
        std::fflush(stdout);
        int out[2];
        if (pipe(out) != 0)
            return 1;
        const pid_t child = fork();
        if (child < 0)
            return 1;
        if (child == 0) {
            setenv("QT_SCALE_FACTOR", scale, 1);
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execv("/proc/self/exe", argv);
            _exit(127);
        }
        close(out[1]);
        FILE* lines = fdopen(out[0], "r");
        char line[4096];
        while (lines && std::fgets(line, sizeof line, lines)) {
            std::fputs(line, stdout);
            std::fflush(stdout);
            if (std::string(line).rfind(kSummaryMark, 0) == 0)
                summary.emplace_back(line + sizeof kSummaryMark - 1);
        }
        if (lines)
            std::fclose(lines);
        int waitStatus = 0;
        waitpid(child, &waitStatus, 0);
        if (status == 0 && !(WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0))
            status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 1;
    }
    std::printf("\nside by side (ms; medians over the rounds, stall: longest of the rounds / median of the "
                "rounds' longest):\n%-6s %-7s %10s %10s %16s %18s\n",
                "scale", "case", "low pass", "full pass", "stall", "GUI blocked/step");
    for (const std::string& s : summary)
        std::fputs(s.c_str(), stdout);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!std::getenv("QT_SCALE_FACTOR"))
        return RunAtScales(argv, {"1", "2"});
    GuiStallTracer app(argc, argv);
    InitLumivaneResources();
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;

    QTemporaryDir folder;
    const QString big = folder.filePath(QStringLiteral("forest-path-6000.jpg"));
    {
        QImage photo(QStringLiteral(LUMI_SOURCE_DATA_DIR "/samples/forest-path.jpg"));
        if (photo.isNull() || !photo.scaled(6000, 4000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(big, "JPEG", 92)) {
            std::fprintf(stderr, "preview_pass_bench: cannot make the 6000 x 4000 photograph\n");
            return 1;
        }
    }

    RegisterLumivaneRenderPipelines();
    StandaloneHostAdapter adapter;
    GeneralFilter filter(&adapter, 0);
    adapter.addFiles({big});
    bool pyramidDone = false;
    QObject::connect(&adapter, &IHostAdapter::ImagePyramidDone, [&] { pyramidDone = true; });
    if (!adapter.SetCurrentImage(adapter.GetAllIDs().value(0, -1), true)) {
        std::fprintf(stderr, "preview_pass_bench: cannot read the photograph\n");
        return 1;
    }
    QElapsedTimer wait;
    wait.start();
    while (!pyramidDone && wait.elapsed() < 60000)
        app.processEvents(QEventLoop::AllEvents, 10);
    if (filter.UseThisSetting(true, QStringLiteral("Color Film"), QStringLiteral("Pushed Color")) != 0) {
        std::fprintf(stderr, "preview_pass_bench: no factory look\n");
        return 1;
    }

    const double ratio = app.devicePixelRatio();
    std::printf("photograph 6000 x 4000, look \"Color Film | Pushed Color\" with grain, view 1920 x 1080 "
                "(device pixel ratio %.2g: %d x %d device pixels), %d pool threads, %d rounds\n",
                ratio, int(std::lround(1920 * ratio)), int(std::lround(1080 * ratio)),
                QThreadPool::globalInstance()->maxThreadCount(), rounds);

    enum Case { Fit, OneToOne, Scroll };
    for (const Case which : {Fit, OneToOne, Scroll}) {
        const bool fit = which == Fit;
        Preview scene(nullptr, &adapter);
        PreviewView view(&adapter, &scene);
        view.resize(1920, 1080);
        view.show();
        // Exposed before the rounds: a repaint of a window not yet exposed paints nothing, and its
        // late first paint would move the geometry under the first round's passes.
        QElapsedTimer exposing;
        exposing.start();
        while ((!view.windowHandle() || !view.windowHandle()->isExposed()) && exposing.elapsed() < 5000)
            app.processEvents(QEventLoop::AllEvents, 10);
        if (fit)
            view.ZoomFit();
        else {
            view.ZoomOneToOne();
            view.centerOn(3000, 2000);
        }
        view.viewport()->grab(); // the first paint gives the renderer its geometry

        std::vector<double> low, full, stall, blocked;
        std::array<double, 4> longestStep{}; // the step that held the GUI thread longest, by part
        double longestStepCpu = 0;           // and the GUI thread's CPU time in it
        double longestStepAt = 0;            // and its start, CLOCK_MONOTONIC seconds
        for (int r = 0; r < rounds + 1; ++r) {
            Round round;
            QElapsedTimer clock;
            qint64 lastTick = 0;
            QTimer ticker;
            ticker.setInterval(1); // a tick every millisecond: a late tick is a stalled GUI thread
            QObject::connect(&ticker, &QTimer::timeout, [&] {
                const qint64 now = clock.nsecsElapsed();
                round.stallMs = std::max(round.stallMs, (now - lastTick) / 1e6);
                lastTick = now;
            });
            TileRenderer& renderer = scene.Renderer();
            auto lowConnection = QObject::connect(&renderer.LowResTile(), &PreviewTile::processDone, [&] {
                renderer.GetBestPixmapAvailable(QPoint()); // the pixmap is built when painted
                round.lowMs = clock.nsecsElapsed() / 1e6;
            });
            auto fullConnection = QObject::connect(&renderer, &TileRenderer::FullResCompleted, [&] {
                renderer.GetBestPixmapAvailable(QPoint());
                round.fullMs = clock.nsecsElapsed() / 1e6;
            });
            if (r == 1)
                app.Reset(); // the dispatches of the warm-up round (first paint, first allocations) do not count
            clock.start();
            ticker.start();
            // The parts of the step, for the longest one's breakdown.
            std::array<double, 4> parts{};
            qint64 mark = clock.nsecsElapsed();
            const qint64 cpuAtStart = GuiStallTracer::ThreadCpuNs();
            const qint64 monotonicAtStart = GuiStallTracer::MonotonicNs();
            const auto part = [&](int i) {
                const qint64 now = clock.nsecsElapsed();
                parts[size_t(i)] = (now - mark) / 1e6;
                mark = now;
            };
            if (which == Scroll) {
                // 150 pixels right, then back: the strip beside the view is exposed each time.
                QScrollBar* bar = view.horizontalScrollBar();
                bar->setValue(bar->value() + (r % 2 ? -150 : 150));
                part(0);
                // The paint at the new position takes the geometry; it goes into the window's
                // backing store, as a scroll's repaint does (a grab would time a fresh 8 MB
                // pixmap's first touch each step).
                view.viewport()->repaint();
                part(1);
            } else {
                // A parameter change: grain strength alternates, so every round renders anew.
                filter.CurrentParameters().SetParameter(Keys::CGst, 40 + (r % 2));
                part(0);
                part(1);
            }
            scene.abortRendering();
            scene.RunFilterStep1();
            part(2);
            scene.RunFilterStep2();
            part(3);
            round.blockedMs = clock.nsecsElapsed() / 1e6;
            if (r > 0 && round.blockedMs > longestStep[0] + longestStep[1] + longestStep[2] + longestStep[3]) {
                longestStep = parts;
                longestStepCpu = (GuiStallTracer::ThreadCpuNs() - cpuAtStart) / 1e6;
                longestStepAt = monotonicAtStart / 1e9;
            }
            lastTick = std::max(lastTick, clock.nsecsElapsed()); // the steps themselves count too
            round.stallMs = std::max(round.stallMs, clock.nsecsElapsed() / 1e6);
            while (round.fullMs < 0 && clock.elapsed() < 60000)
                app.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            ticker.stop();
            QObject::disconnect(lowConnection);
            QObject::disconnect(fullConnection);
            if (r == 0)
                continue; // warm-up: tables, first allocations
            if (round.lowMs >= 0)
                low.push_back(round.lowMs);
            full.push_back(round.fullMs);
            stall.push_back(round.stallMs);
            blocked.push_back(round.blockedMs);
        }
        const double worstStall = stall.empty() ? -1 : *std::max_element(stall.begin(), stall.end());
        const QByteArray lowText =
            low.empty() ? QByteArray("- (no low pass at this zoom)") : QByteArray::number(Median(low), 'f', 1);
        if (which == Scroll) {
            std::printf("scroll 150 px at 1:1: GUI blocked per step %.1f ms median, %.1f ms longest (goal < 16); "
                        "low-resolution pixmap %s ms (goal < 60), full pixmap %.1f ms (goal < 150) after; "
                        "GUI-thread stall %.1f ms longest, %.1f ms median of the rounds' longest\n",
                        Median(blocked), *std::max_element(blocked.begin(), blocked.end()), lowText.constData(),
                        Median(full), worstStall, Median(stall));
            std::printf("  scroll: the longest step (CPU %.1f ms, at %.6f s): scroll bar %.1f ms, paint at the new position %.1f ms, "
                        "step 1 (cancel, geometry, start) %.1f ms, step 2 %.1f ms\n",
                        longestStepCpu, longestStepAt, longestStep[0], longestStep[1], longestStep[2], longestStep[3]);
            app.Print("scroll: longest GUI-thread dispatch");
            std::printf("%s%-6.3g %-7s %10s %10.1f %7.1f / %6.1f %8.1f / %7.1f\n", kSummaryMark, ratio, "scroll",
                        lowText.constData(), Median(full), worstStall, Median(stall), Median(blocked),
                        *std::max_element(blocked.begin(), blocked.end()));
            continue;
        }
        std::printf("%-4s zoom %.4f: low-resolution pixmap %s ms (goal < 30), full pixmap %.1f ms (goal < 120), "
                    "GUI-thread stall %.1f ms longest, %.1f ms median of the rounds' longest (goal < 16) "
                    "(times: median over rounds)\n",
                    fit ? "fit" : "1:1", scene.ZoomFactor(), lowText.constData(), Median(full), worstStall, Median(stall));
        app.Print(fit ? "fit: longest GUI-thread dispatch" : "1:1: longest GUI-thread dispatch");
        std::printf("%s%-6.3g %-7s %10s %10.1f %7.1f / %6.1f %18s\n", kSummaryMark, ratio, fit ? "fit" : "1:1",
                    lowText.constData(), Median(full), worstStall, Median(stall), "");
    }
    return 0;
}
