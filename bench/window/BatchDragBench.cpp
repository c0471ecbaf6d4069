// Speed of the editor window over a batch as the user feels it: 120 photographs open and selected,
// one slider of the control column dragged. Each position of the drag spreads the look to every
// selected image and makes its batch thumbnail out of date; the figure is the time until every
// thumbnail shows the final position, and the longest time the GUI thread did not get to its event
// loop meanwhile (a 1 ms ticker: a late tick is a stalled GUI thread).
//
// The window is the product window over the stand-alone host adapter, as the application builds it
// (preset panel included), 1600 x 1000, offscreen; the photographs are 1500 x 1000 JPEGs made in a
// temporary folder from the photographs given (each image cropped and mirrored a little
// differently); the look is "Color Film | Pushed Color" (grain); the slider is "Master
// Saturation", dragged over 40 positions in 20 steps 16 ms apart (a mouse at 60 Hz), then released.
// A thumbnail has settled once the window's idle work finds no out-of-date thumbnail and none
// rendering; the idle work runs after the preview of the edited image is done.
//
// Reported: the time until every thumbnail was first shown after opening; per drag (median over
// the rounds) the time from the release and from the first step until every thumbnail settled,
// the longest GUI-thread stall during the drag and after the release, the GUI thread's time per
// step, and how many thumbnails were delivered; and the three longest dispatches of the GUI thread
// during the drags and after the releases (event, receiver, the nested deliveries inside that
// took longest, and their CLOCK_MONOTONIC window for a profile).
//
//   build/bench/batch_drag_bench [rounds] [photograph...]   (default: 5 rounds, the sample photograph)
//
// Runs offscreen with settings, data, home and temporary files in a folder of its own.

#include "GuiStallTracer.h"
#include "app/BaseGraphicsApplication.h"
#include "app/StandaloneHostAdapter.h"
#include "controls/SliderControl.h"
#include "filter/GeneralFilter.h"
#include "filter/params/ParameterKeys.h"
#include "presetbrowser/SettingsWidget.h"
#include "render/LumivaneRenderPipeline.h"
#include "window/LumivaneDialog.h"
#include "window/MultipleThumbnailsWidget.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kImages = 120;
constexpr int kSteps = 20;
constexpr int kStepSize = 2;
constexpr int kStepIntervalMs = 16;

double Median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Longest(const std::vector<double>& v)
{
    return v.empty() ? -1 : *std::max_element(v.begin(), v.end());
}

// The product window, noting each idle tick whose thumbnail work found nothing to do.
class BenchWindow : public LumivaneDialog
{
public:
    void LowPriorityProcessing() override
    {
        if (firstTickAfterMark < 0 && clock)
            firstTickAfterMark = clock->nsecsElapsed();
        const bool busy = InLowPriorityProcessing();
        LumivaneDialog::LowPriorityProcessing();
        if (!busy && !InLowPriorityProcessing())
            ++idleTicks;
    }
    int idleTicks = 0;
    // The first idle tick (the preview of the edited image is done) after firstTickAfterMark was
    // set to -1, on clock.
    const QElapsedTimer* clock = nullptr;
    qint64 firstTickAfterMark = 0;
};

// The longest gap between two ticks of a 1 ms timer since the last Reset.
class StallMeter
{
public:
    explicit StallMeter(const QElapsedTimer& clock) : m_clock(clock)
    {
        m_ticker.setObjectName(QStringLiteral("ticker"));
        m_ticker.setTimerType(Qt::PreciseTimer);
        m_ticker.setInterval(1);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] { Note(); });
    }
    void Start()
    {
        Reset();
        m_ticker.start();
    }
    void Stop() { m_ticker.stop(); }
    void Reset()
    {
        m_last = m_clock.nsecsElapsed();
        m_longest = 0;
    }
    double Longest()
    {
        Note();
        return m_longest;
    }

private:
    void Note()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longest = std::max(m_longest, (now - m_last) / 1e6);
        m_last = now;
    }
    const QElapsedTimer& m_clock;
    QTimer m_ticker;
    qint64 m_last = 0;
    double m_longest = 0;
};

// kImages JPEGs of 1500 x 1000 in folder, each a differently placed crop of one of the photographs,
// every other one mirrored.
QStringList MakePhotographs(const QStringList& sources, const QString& folder)
{
    std::vector<QImage> scaled;
    for (const QString& source : sources) {
        const QImage photo(source);
        if (photo.isNull()) {
            std::fprintf(stderr, "batch_drag_bench: cannot read %s\n", qPrintable(source));
            return {};
        }
        // A little larger than 1500 x 1000 so that the crops differ.
        scaled.push_back(photo.scaled(1700, 1130, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_RGB888));
    }
    QStringList files;
    for (int i = 0; i < kImages; ++i) {
        const QImage& photo = scaled[i % scaled.size()];
        const int x = (i * 37) % (photo.width() - 1500 + 1);
        const int y = (i * 23) % (photo.height() - 1000 + 1);
        QImage image = photo.copy(x, y, 1500, 1000);
        if (i % 2)
            image = image.mirrored(true, false);
        const QString path = QDir(folder).filePath(QStringLiteral("photo-%1.jpg").arg(i, 3, 10, QLatin1Char('0')));
        if (!image.save(path, "JPEG", 90)) {
            std::fprintf(stderr, "batch_drag_bench: cannot write %s\n", qPrintable(path));
            return {};
        }
        files << path;
    }
    return files;
}

// Keeps the three longest of both lists in into.
void Merge(std::vector<GuiStallTracer::Dispatch>& into, const std::vector<GuiStallTracer::Dispatch>& more)
{
    into.insert(into.end(), more.begin(), more.end());
    std::sort(into.begin(), into.end(), [](const auto& a, const auto& b) { return a.ms > b.ms; });
    if (into.size() > 3)
        into.resize(3);
}

bool WaitUntil(QApplication& app, const std::function<bool()>& done, int timeoutMs = 120000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        app.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!std::getenv("LUMIVANE_APPDATA"))
        setenv("LUMIVANE_APPDATA", LUMI_SOURCE_DATA_DIR, 1);
    // Settings, user presets, home and temporary files of this run stay in a folder of its own.
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "batch_drag_bench: no temporary folder\n");
        return 1;
    }
    for (const char* name : {"config", "data", "home", "tmp"})
        QDir(home.path()).mkpath(QString::fromLatin1(name));
    setenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit().constData(), 1);
    setenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit().constData(), 1);
    setenv("HOME", (home.path() + "/home").toLocal8Bit().constData(), 1);
    setenv("TMPDIR", (home.path() + "/tmp").toLocal8Bit().constData(), 1);

    GuiStallTracer app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QStringList sources;
    for (int i = 2; i < argc; ++i)
        sources << QString::fromLocal8Bit(argv[i]);
    if (sources.isEmpty())
        sources << QStringLiteral(LUMI_SOURCE_DATA_DIR "/samples/forest-path.jpg");

    QCoreApplication::setOrganizationName(QStringLiteral("Tesselwick"));
    QCoreApplication::setApplicationName(QStringLiteral("lumivane5-bench"));
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    BaseGraphicsApplication::RegisterSearchPaths();
    {
        // The first-start questions answered, so that no modal dialog opens.
        QSettings settings;
        settings.setValue(QStringLiteral("FilterDialog/AnalyticsEnabled"), false);
        settings.setValue(QStringLiteral("FilterDialog/User Settings Imported"), true);
        settings.sync();
    }

    QTemporaryDir folder;
    const QStringList files = MakePhotographs(sources, folder.path());
    if (files.size() != kImages)
        return 1;

    RegisterLumivaneRenderPipelines();
    RegisterPresetBrowserPanel();
    StandaloneHostAdapter::Environment environment;
    QStringList warnings;
    environment.showWarning = [&](const QString& title, const QString& text) { warnings << title + ": " + text; };
    environment.quitApplication = [] {};
    StandaloneHostAdapter adapter(environment);
    GeneralFilter filter(&adapter, 0);
    adapter.addFiles(files);
    if (filter.UseThisSetting(true, QStringLiteral("Color Film"), QStringLiteral("Pushed Color")) != 0) {
        std::fprintf(stderr, "batch_drag_bench: no factory look\n");
        return 1;
    }
    FilterWindow::DefaultEnvironment().prompts.warn = [&](QWidget*, const QString& title, const QString& text) {
        warnings << title + ": " + text;
    };

    QElapsedTimer clock;
    clock.start();
    auto window = std::make_unique<BenchWindow>();
    window->clock = &clock;
    window->resize(1600, 1000);
    window->Init();
    window->show();
    MultipleThumbnailsWidget* strip = nullptr;
    // Opening: the images arrive on the next turn of the event loop, the edited one is read, its
    // preview rendered, then every thumbnail.
    const bool opened = WaitUntil(app, [&] {
        strip = window->BatchStrip();
        return strip && strip->count() == kImages && window->idleTicks > 0;
    });
    const double openedMs = clock.nsecsElapsed() / 1e6;
    if (!opened) {
        std::fprintf(stderr, "batch_drag_bench: the batch did not open (%d warnings)\n", int(warnings.size()));
        for (const QString& w : warnings)
            std::fprintf(stderr, "  %s\n", qPrintable(w));
        return 1;
    }
    strip->SetSelectedStateForAllThumbnails(true);
    if (strip->GetIDsOfSelectedItems().size() != kImages) {
        std::fprintf(stderr, "batch_drag_bench: not every image is selected\n");
        return 1;
    }
    // The look once more, as the preset panel applies one (the window may have loaded the last
    // used settings meanwhile), spread to every selected image.
    filter.UseThisSetting(true, QStringLiteral("Color Film"), QStringLiteral("Pushed Color"));
    window->OnNewSettingLoaded();
    const int idleBeforeLook = window->idleTicks;
    if (!WaitUntil(app, [&] { return window->idleTicks > idleBeforeLook; })) {
        std::fprintf(stderr, "batch_drag_bench: the thumbnails of the look did not settle\n");
        return 1;
    }
    const QString look = filter.CurrentParameters().GetParameter<QString>(Keys::SEca) + QStringLiteral(" | ")
                         + filter.CurrentParameters().GetParameter<QString>(Keys::SEna);

    SliderControl* control = nullptr;
    for (ParameterControl* c : window->ControlsByKey().values(Keys::CFsb))
        if (auto* s = qobject_cast<SliderControl*>(c))
            control = s;
    if (!control) {
        std::fprintf(stderr, "batch_drag_bench: no \"Master Saturation\" slider\n");
        return 1;
    }
    CustomSlider* slider = control->Slider();

    // Thumbnails delivered: the strip sets an item's icon once per rendered thumbnail.
    int delivered = 0;
    QObject::connect(strip->model(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                         if (roles.isEmpty() || roles.contains(Qt::DecorationRole))
                             ++delivered;
                     });

    std::printf("%d photographs 1500 x 1000 selected, look \"%s\", window 1600 x 1000, "
                "thumbnails %d px, slider \"Master Saturation\" (%s) dragged %d steps of %d, %d ms apart; "
                "%d pool threads, %d rounds\n",
                kImages, qPrintable(look), strip->m_maximumItemSize, slider->isEnabled() ? "enabled" : "disabled",
                kSteps, kStepSize, kStepIntervalMs, QThreadPool::globalInstance()->maxThreadCount(), rounds);
    std::printf("opening: every thumbnail shown %.0f ms after the window was built\n", openedMs);

    StallMeter stall(clock);
    std::vector<double> fromRelease, previewAfterRelease, perThumbnail, fromFirstStep;
    std::vector<double> stallDrag, stallAfter, stepMs, deliveredPerRound;
    std::vector<GuiStallTracer::Dispatch> dispatchDrag, dispatchAfter;
    GuiStallTracer::Dispatch busiestDrag, busiestAfter; // the most CPU time of one dispatch
    int start = slider->value();
    for (int r = 0; r < rounds + 1; ++r) {
        // Every other round drags back, so each one renders anew; the first way has room.
        const int direction = (start + kSteps * kStepSize <= slider->maximum()) ? 1 : -1;
        WaitUntil(app, [&] { return !window->InLowPriorityProcessing(); });
        delivered = 0;
        std::vector<double> steps;
        int step = 0;
        QTimer mouse;
        mouse.setObjectName(QStringLiteral("mouse"));
        mouse.setTimerType(Qt::PreciseTimer);
        mouse.setInterval(kStepIntervalMs);
        bool released = false;
        qint64 firstStep = 0, release = 0;
        int idleAtRelease = 0;
        int deliveredAtRelease = 0;
        QObject::connect(&mouse, &QTimer::timeout, [&] {
            const qint64 before = clock.nsecsElapsed();
            if (step == 0) {
                firstStep = before;
                stall.Reset();
                app.Reset();
                slider->setSliderDown(true); // the press on the handle
            }
            if (step < kSteps) {
                slider->setSliderPosition(start + direction * kStepSize * (step + 1));
                steps.push_back((clock.nsecsElapsed() - before) / 1e6);
                ++step;
                return;
            }
            // The release: the drag's undo step.
            slider->setSliderDown(false);
            emit slider->mouseWasReleased();
            emit slider->AddUndoStep();
            mouse.stop();
            release = clock.nsecsElapsed();
            idleAtRelease = window->idleTicks;
            window->firstTickAfterMark = -1;
            deliveredAtRelease = delivered;
            released = true;
        });
        stall.Start();
        mouse.start();
        WaitUntil(app, [&] { return released; });
        const double duringDrag = stall.Longest();
        stall.Reset();
        const std::vector<GuiStallTracer::Dispatch> drag = app.Longest();
        const GuiStallTracer::Dispatch dragBusiest = app.Busiest();
        app.Reset();
        const bool settled = WaitUntil(app, [&] { return window->idleTicks > idleAtRelease; });
        const qint64 end = clock.nsecsElapsed();
        const double afterRelease = stall.Longest();
        const std::vector<GuiStallTracer::Dispatch> after = app.Longest();
        const GuiStallTracer::Dispatch afterBusiest = app.Busiest();
        stall.Stop();
        start = slider->value();
        if (!settled) {
            std::fprintf(stderr, "batch_drag_bench: the thumbnails did not settle\n");
            return 1;
        }
        if (r == 0)
            continue; // warm-up: the drag's first allocations, tables
        Merge(dispatchDrag, drag);
        Merge(dispatchAfter, after);
        if (dragBusiest.cpuMs > busiestDrag.cpuMs)
            busiestDrag = dragBusiest;
        if (afterBusiest.cpuMs > busiestAfter.cpuMs)
            busiestAfter = afterBusiest;
        fromRelease.push_back((end - release) / 1e6);
        previewAfterRelease.push_back((window->firstTickAfterMark - release) / 1e6);
        const int deliveredAfterRelease = delivered - deliveredAtRelease;
        perThumbnail.push_back(deliveredAfterRelease > 0
                                   ? (end - window->firstTickAfterMark) / 1e6 / deliveredAfterRelease
                                   : -1);
        fromFirstStep.push_back((end - firstStep) / 1e6);
        stallDrag.push_back(duringDrag);
        stallAfter.push_back(afterRelease);
        stepMs.insert(stepMs.end(), steps.begin(), steps.end());
        deliveredPerRound.push_back(delivered);
    }

    std::printf("drag: every thumbnail settled %.0f ms after the release (median; %.0f longest), %.0f ms after the "
                "first step (goal < 1000); %.0f thumbnails delivered per drag (median)\n",
                Median(fromRelease), Longest(fromRelease), Median(fromFirstStep), Median(deliveredPerRound));
    std::printf("after the release: the edited image's preview done (thumbnails resume) after %.0f ms, then %.1f ms "
                "per thumbnail delivered (medians)\n",
                Median(previewAfterRelease), Median(perThumbnail));
    std::printf("GUI thread: stall %.1f ms longest during the drags (median of the rounds' longest %.1f), %.1f ms "
                "longest after the releases (median %.1f) (goal < 16); one drag step held it %.1f ms median, %.1f ms "
                "longest\n",
                Longest(stallDrag), Median(stallDrag), Longest(stallAfter), Median(stallAfter), Median(stepMs),
                Longest(stepMs));
    for (const auto& [label, list] : {std::pair{"during the drags", &dispatchDrag}, std::pair{"after the releases", &dispatchAfter}})
        for (const GuiStallTracer::Dispatch& d : *list)
            std::printf("  longest GUI-thread dispatch %s: %.1f ms (CPU %.1f ms) [%.6f..%.6f s] %s\n", label, d.ms,
                        d.cpuMs, d.startNs / 1e9, d.endNs / 1e9, qPrintable(d.what));
    GuiStallTracer::PrintOne("  the most CPU in one dispatch during the drags", busiestDrag);
    GuiStallTracer::PrintOne("  the most CPU in one dispatch after the releases", busiestAfter);
    if (!warnings.isEmpty())
        std::printf("%d warnings, the first: %s\n", int(warnings.size()), qPrintable(warnings.first()));
    window.reset();
    return 0;
}
