// Time until the preset browser's thumbnails are complete after a new image: the sample
// photograph scaled to 6000 x 4000 (24 megapixels) in the stand-alone host adapter, the real
// preset panel (450 x 900, three columns, every category open), scene, thumbnail factory and
// render engine over the factory looks, on the global thread pool.
//
// Reported per run (manual time = until all thumbnails are done):
//   visible_page_s  the thumbnails the view shows are all rendered
//   all_s           every thumbnail is rendered (the rest asked for once the page is done, as
//                   scrolling would)
// Goals: 1 s and 3 s. Nothing is asserted.
//
//   build/bench/presetbrowser_bench [--benchmark_repetitions=3]
// Needs no display (offscreen); factory looks from the source tree unless LUMIVANE_APPDATA is set.

#include "app/StandaloneHostAdapter.h"
#include "filter/GeneralFilter.h"
#include "filter/presets/SettingsManager.h"
#include "presetbrowser/SettingsItems.h"
#include "presetbrowser/SettingsScene.h"
#include "presetbrowser/SettingsWidget.h"
#include "presetbrowser/ThumbnailFactory.h"
#include "render/LumivaneRenderPipeline.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsView>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <cstdlib>
#include <functional>
#include <memory>

namespace {

struct Setup
{
    QTemporaryDir folder;
    std::unique_ptr<StandaloneHostAdapter> adapter;
    std::unique_ptr<GeneralFilter> filter;
    SettingsWidget* panel = nullptr;
    bool ok = false;
};

bool WaitUntil(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 120000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

bool Rendered(SettingThumbnail* t)
{
    return !t->needsRender() && t->pixmap().size() == t->requestedSize();
}

Setup& TheSetup()
{
    static Setup s = [] {
        Setup setup;
        const QImage photo(QStringLiteral(LUMI_SOURCE_DATA_DIR "/samples/forest-path.jpg"));
        const QString big = setup.folder.path() + "/forest-24mp.jpg";
        if (photo.isNull() || !photo.scaled(6000, 4000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(big, "JPG", 92))
            return setup;
        RegisterLumivaneRenderPipelines();
        setup.adapter = std::make_unique<StandaloneHostAdapter>();
        setup.filter = std::make_unique<GeneralFilter>(setup.adapter.get(), 0);
        setup.adapter->addFiles({big});
        if (setup.adapter->NumberOfFiles() != 1 || !setup.adapter->SetCurrentImage(setup.adapter->GetAllIDs().first(), true))
            return setup;
        QSettings().setValue("FilterDialog/PresetNumberColumns", 3);
        QSettings().setValue("FilterDialog/SettingsWidgetWidth", 450);
        setup.panel = new SettingsWidget;
        setup.panel->resize(450, 900);
        setup.panel->show();
        QCoreApplication::processEvents();
        for (CategoryObject* c : setup.panel->scene()->categories())
            c->expand();
        WaitUntil([&] { return !setup.panel->scene()->isAnimating(); });
        setup.ok = true;
        return setup;
    }();
    return s;
}

void BM_PresetThumbnailsAfterNewImage(benchmark::State& state)
{
    Setup& s = TheSetup();
    if (!s.ok) {
        state.SkipWithError("the photograph or the panel could not be set up");
        return;
    }
    SettingsScene* scene = s.panel->scene();
    QGraphicsView* view = s.panel->view();
    double pageTotal = 0, allTotal = 0;
    for (auto _ : state) {
        ThumbnailFactory::getInstance()->newImage();
        QElapsedTimer clock;
        clock.start();
        s.panel->newImage();
        const QRectF shown = view->mapToScene(view->viewport()->rect()).boundingRect();
        QList<SettingThumbnail*> page, all;
        for (const QString& id : scene->getOrder()) {
            SettingThumbnail* t = scene->thumbnailFor(id);
            all << t;
            if (t->isVisible() && shown.intersects(t->sceneBoundingRect()))
                page << t;
        }
        WaitUntil([&] {
            for (SettingThumbnail* t : page)
                if (!Rendered(t))
                    return false;
            return true;
        });
        const double pageSeconds = clock.nsecsElapsed() / 1e9;
        for (const QString& id : scene->getOrder())
            scene->forceNewThumbnail(id);
        WaitUntil([&] {
            for (SettingThumbnail* t : all)
                if (!Rendered(t))
                    return false;
            return true;
        });
        const double allSeconds = clock.nsecsElapsed() / 1e9;
        state.SetIterationTime(allSeconds);
        pageTotal += pageSeconds;
        allTotal += allSeconds;
        state.counters["thumbnails"] = all.size();
        state.counters["visible_thumbnails"] = page.size();
    }
    state.counters["visible_page_s"] = pageTotal / state.iterations();
    state.counters["all_s"] = allTotal / state.iterations();
    state.counters["pool_threads"] = QThreadPool::globalInstance()->maxThreadCount();
}
BENCHMARK(BM_PresetThumbnailsAfterNewImage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!std::getenv("LUMIVANE_APPDATA"))
        setenv("LUMIVANE_APPDATA", LUMI_SOURCE_DATA_DIR, 1);
    // Settings and user presets of this run stay in a folder of its own.
    QTemporaryDir home;
    if (home.isValid()) {
        setenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit().constData(), 1);
        setenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit().constData(), 1);
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
