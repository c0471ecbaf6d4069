// A whole-preset load pushes the nine 'PR..' keys; each box then rebuilds its menus from both
// group folders. Run: build/bench/presetboxes_bench (offscreen, factory presets of data/).
#include "filter/GeneralFilter.h"
#include "filter/params/ParameterKeys.h"
#include "filter/ProductInfo.h"
#include "presetbrowser/PresetBoxWindow.h"
#include "presetbrowser/PresetGroupbox.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

class BenchInfo : public ProductInfo
{
public:
    QString userData;
    QString GetUserApplicationDataPath() const override { return userData; }
    QString GetFactoryDataFolder() const override { return QStringLiteral(LUMI_SOURCE_DATA_DIR); }
};

class QuietWindow : public PresetBoxWindow
{
public:
    bool IsInUndoRedo() const override { return false; }
    bool IsPushingParameters() const override { return true; }
    void UpdateWindowTitle() override {}
    QWidget* DialogParent() override { return nullptr; }
};

void BM_WholePresetNamesNineBoxes(benchmark::State& state)
{
    QTemporaryDir home;
    BenchInfo info;
    info.userData = home.path();
    // Install is given the address of the stack object info, so it is reset to nullptr below only
    // after the inner block has destroyed the boxes, the window and the filter, and before info
    // itself goes away.
    ProductInfo::Install(&info);
    {
        GeneralFilter general(nullptr, 0);
        QuietWindow window;
        // Each row holds a group's parameter key, its preset folder and two preset names that the
        // timed loop switches between.
        const struct { int key; const char* folder; const char* a; const char* b; } groups[] = {
            {Keys::PRcf, "ColorFilter", "Factory: -8-Off", "Custom: Custom"},
            {Keys::PRcc, "ColorConversion", "Factory: Default", "Custom: Custom"},
            {Keys::PRsa, "ColorSaturation", "Factory: -8-Neutral", "Custom: Custom"},
            {Keys::PRto, "Tone", "Factory: -8-Neutral", "Custom: Custom"},
            {Keys::PRcz, "SplitToning", "Factory: -8-Off", "Custom: Custom"},
            {Keys::PRfo, "Focus", "Factory: -8-Off", "Factory: Crisp"},
            {Keys::PRgr, "Grain", "Factory: -8-Off", "Factory: Fine 120"},
            {Keys::PRir, "IR", "Factory: -8-Off", "Custom: Custom"},
            {Keys::PRvi, "Vignette", "Factory: -8-Off", "Custom: Custom"},
        };
        // The boxes are built in the order of groups, so boxes[i] belongs to groups[i]; all nine
        // are given the same PRds key.
        std::vector<std::unique_ptr<PresetGroupbox>> boxes;
        for (const auto& g : groups)
            boxes.push_back(std::make_unique<PresetGroupbox>(g.key, MakeKey("PRds"), &window, QString(), QString(),
                                                             QString::fromLatin1(g.folder), true, false));
        // flip alternates, so consecutive iterations set different names: the first uses a, the
        // second b, the third a again, and every box rebuilds each time.
        bool flip = false;
        for (auto _ : state) {
            flip = !flip;
            for (size_t i = 0; i < boxes.size(); ++i)
                boxes[i]->SetValueWithKey(groups[i].key, QString::fromLatin1(flip ? groups[i].a : groups[i].b));
        }
    }
    ProductInfo::Install(nullptr);
}
BENCHMARK(BM_WholePresetNamesNineBoxes)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // An offscreen platform is used unless the caller chose one, so no display is needed.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application object is created before any benchmark runs, and it lasts until the run
    // ends.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
