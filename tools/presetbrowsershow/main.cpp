// lumi-presetbrowser: the "Presets" pane over one photograph, beside a plain preview that shows
// the applied preset, in a window of its own until the editor window hosts the pane. It plays the
// window's part: the pane's new image, the preview after every applied preset, and keys.
//
//   lumi-presetbrowser [--search TEXT] [--filter all|color|bw|favorites|user|recent]
//                      [--keys "Right Right Down ..."] [--columns 2|3] [--expand] [--width N] <image>
//
// Scripted steps run one after the other, 700 ms apart, once the thumbnails had time to start.
// Without LUMIVANE_APPDATA the factory presets come from the source tree's data/.

#include "app/StandaloneHostAdapter.h"
#include "filter/GeneralFilter.h"
#include "presetbrowser/PresetBrowserWindow.h"
#include "presetbrowser/SettingsItems.h"
#include "presetbrowser/SettingsScene.h"
#include "presetbrowser/SettingsWidget.h"
#include "render/LumivaneRenderPipeline.h"
#include "render/TWProcess.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

// The preview: the current parameters rendered over the photograph reduced to the label's size.
class PlainPreview : public QLabel, public ProgressAbortDelegate
{
public:
    // Schedule restarts a single-shot 30 ms timer, so a burst of calls within 30 ms ends in one
    // render.
    explicit PlainPreview(IHostAdapter* adapter) : m_adapter(adapter)
    {
        setAlignment(Qt::AlignCenter);
        setStyleSheet(QStringLiteral("background-color:#3a3a3a;"));
        setMinimumSize(400, 300);
        m_timer.setSingleShot(true);
        m_timer.setInterval(30);
        connect(&m_timer, &QTimer::timeout, this, [this] { Render(); });
    }
    void Schedule() { m_timer.start(); }
    // Never aborts and ignores progress, so each render runs to the end.
    bool CheckAbort() override { return false; }
    void UpdateProgress(double, const QString&) override {}
    void UpdateFileProgress(int, int) override {}

private:
    // Renders the current parameters at the label's size with a filter of its own and shows the
    // result. Any failed step leaves the previous picture in place.
    void Render()
    {
        // Never nested into another render of this thread (a thumbnail): try again shortly.
        if (TWProcess::RenderRunningOnThisThread()) {
            // Re-arms the same timer, so the render is retried every 30 ms until no other render
            // runs on this thread.
            m_timer.start();
            return;
        }
        const IntRect layer = m_adapter->GetLayerArea();
        if (layer.IsEmpty())
            return;
        // Example: a 4000x3000 layer in an 800x500 label gives fit = min(0.2, 0.1667) = 0.1667, so
        // w = 666 and h = 500. The max with 1 keeps a very small label from giving a zero size.
        const double fit = std::min(double(width()) / layer.Width(), double(height()) / layer.Height());
        const int w = std::max(1, int(layer.Width() * fit)), h = std::max(1, int(layer.Height() * fit));
        const PixelOrganization org = m_adapter->GetInputOrganization(nullptr);
        Image<unsigned char> input(org, IntRect(0, 0, w, h)), output(org, IntRect(0, 0, w, h));
        m_adapter->ReadScaledInputPixels(input, Vector2<int>(w, h), true);
        // The output starts as a copy of the scaled input, which is read at the chosen size.
        output.CopyFrom(input, input.Rect());
        // Parameters come from the global pGenFilter, while the render uses m_filter. The grain
        // seed is taken from the RndS parameter.
        FilterParametersMap parameters = pGenFilter->CurrentParameters();
        TWProcess::ProcessConfiguration c({.delegate = this,
                                           .filter = m_filter,
                                           .scale = double(w) / layer.Width(),
                                           .parameters = FilterParameters(parameters),
                                           .standAlone = true,
                                           .organization = org,
                                           .layerArea = layer,
                                           .selectionArea = layer,
                                           .documentArea = layer,
                                           .randomSeed = parameters.value(Keys::RndS).toInt(),
                                           .previewMode = PreviewParameters::PreviewFullPass,
                                           .inputBuffer = std::make_shared<TWImageBuffer>(input.Buffer()),
                                           .outputBuffer = std::make_shared<TWImageBuffer>(output.Buffer()),
                                           .scaledLayerArea = IntRect(0, 0, w, h),
                                           .scaledSelectionArea = IntRect(0, 0, w, h)});
        if (TWProcess::ProcessImage(c) != TWResult_Success)
            return;
        // The QImage only wraps output's memory, so copy() is taken before output is freed at the
        // end of Render.
        QImage image(reinterpret_cast<const uchar*>(output.Data()), w, h, output.Buffer().RowBytes(),
                     QImage::Format_RGB888);
        setPixmap(QPixmap::fromImage(image.copy()));
    }

    IHostAdapter* m_adapter;
    // Created along with the preview and kept for all of its renders.
    std::shared_ptr<Filter> m_filter = GeneralFilter::CreateFilter(0);
    QTimer m_timer;
};

// The editor window's part: the slots the panel factory connects by name.
class ToolWindow : public QWidget
{
    Q_OBJECT
public:
    // Null until main sets it, which is why AddStepToUndoStack checks it first.
    PlainPreview* preview = nullptr;

public slots:
    // In this window an undo step only schedules a new preview.
    void AddStepToUndoStack()
    {
        if (preview)
            preview->Schedule();
    }
    void LoadNeutralSettings() { std::printf("neutral preset asked for\n"); }
    void urlsDropped(QList<QUrl> urls) { std::printf("%d file(s) dropped\n", int(urls.size())); }
};

// Any name other than the four arrows gives key code 0, and that key event is still sent.
int KeyOf(const QString& name)
{
    if (name == QLatin1String("Right")) return Qt::Key_Right;
    if (name == QLatin1String("Left")) return Qt::Key_Left;
    if (name == QLatin1String("Up")) return Qt::Key_Up;
    if (name == QLatin1String("Down")) return Qt::Key_Down;
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // The source tree's data folder is used only when the caller has not already set a folder.
    if (!std::getenv("LUMIVANE_APPDATA"))
        setenv("LUMIVANE_APPDATA", LUMI_SOURCE_DATA_DIR, 1);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tesselwick"));
    QCoreApplication::setApplicationName(QStringLiteral("lumivane5"));
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("search"), QStringLiteral("Type this into the search field."), QStringLiteral("text")});
    parser.addOption({QStringLiteral("filter"), QStringLiteral("Press this filter button."), QStringLiteral("name")});
    parser.addOption({QStringLiteral("keys"), QStringLiteral("Arrow keys pressed in the browser."), QStringLiteral("keys")});
    parser.addOption({QStringLiteral("columns"), QStringLiteral("Thumbnails per row."), QStringLiteral("n")});
    parser.addOption({QStringLiteral("expand"), QStringLiteral("Open every category.")});
    parser.addOption({QStringLiteral("width"), QStringLiteral("Pane width."), QStringLiteral("n"), QStringLiteral("450")});
    parser.addPositionalArgument(QStringLiteral("image"), QStringLiteral("JPEG or TIFF file."));
    parser.process(app);
    if (parser.positionalArguments().size() != 1) {
        std::fprintf(stderr, "lumi-presetbrowser: one image file expected\n");
        return 2;
    }
    // The column count is stored only when given. The width is always stored, with 450 as the
    // default. Both are written before the panel is created below.
    if (parser.isSet(QStringLiteral("columns")))
        QSettings().setValue(QStringLiteral("FilterDialog/PresetNumberColumns"), parser.value(QStringLiteral("columns")).toInt());
    QSettings().setValue(QStringLiteral("FilterDialog/SettingsWidgetWidth"), parser.value(QStringLiteral("width")).toInt());

    // Pipelines are registered before any thumbnail or preview render can start.
    RegisterLumivaneRenderPipelines();
    StandaloneHostAdapter adapter;
    GeneralFilter filter(&adapter, 0);
    adapter.addFiles({QFileInfo(parser.positionalArguments().first()).absoluteFilePath()});
    // Exactly one file must load and become the current image, otherwise the tool exits with
    // status 1.
    if (adapter.NumberOfFiles() != 1 || !adapter.SetCurrentImage(adapter.GetAllIDs().first(), true)) {
        std::fprintf(stderr, "lumi-presetbrowser: cannot read the image\n");
        return 1;
    }

    ToolWindow window;
    window.setWindowTitle(QStringLiteral("Lumivane presets - %1").arg(adapter.GetDocumentName()));
    window.resize(1400, 900);
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    RegisterPresetBrowserPanel();
    // The factory result is stored in the global tempLeftWidget and cast to SettingsWidget.
    tempLeftWidget = RegisteredPresetPanelFactory()(&window);
    auto* panel = static_cast<SettingsWidget*>(tempLeftWidget);
    panel->setMaximumPanelWidth(700);
    auto* preview = new PlainPreview(&adapter);
    window.preview = preview;
    layout->addWidget(panel);
    layout->addWidget(preview, 1);
    // Every newly loaded preset schedules a fresh preview.
    QObject::connect(&filter, &GeneralFilter::newSettingLoaded, preview, [preview] { preview->Schedule(); });
    window.show();
    panel->view()->setFocus();

    // A zero delay runs this once the event loop starts, after the window is shown.
    QTimer::singleShot(0, panel, [panel, preview] {
        panel->newImage();
        preview->Schedule();
    });

    // Scripted steps.
    QList<std::function<void()>> steps;
    // Steps always run in this order: expand, filter, search, then keys, whatever order the
    // options were given in.
    if (parser.isSet(QStringLiteral("expand")))
        steps << [panel] {
            for (CategoryObject* c : panel->scene()->categories())
                c->expand();
        };
    if (parser.isSet(QStringLiteral("filter"))) {
        const QString name = parser.value(QStringLiteral("filter")).toLower();
        steps << [panel, name] {
            const QStringList names = {"all", "color", "bw", "favorites", "user", "recent"};
            // An unknown filter name gives -1, so no button is pressed.
            const int i = names.indexOf(name);
            if (i >= 0)
                panel->filterButtons()[i]->click();
        };
    }
    if (parser.isSet(QStringLiteral("search"))) {
        const QString text = parser.value(QStringLiteral("search"));
        steps << [panel, text] { panel->searchField()->setText(text); };
    }
    // Keys are split on spaces and empty pieces are skipped, so extra spaces add no steps.
    for (const QString& key : parser.value(QStringLiteral("keys")).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        steps << [panel, key] {
            // Each key is sent straight to the scene, and the ID selected afterwards is printed so
            // a run can be checked.
            QKeyEvent press(QEvent::KeyPress, KeyOf(key), Qt::NoModifier);
            QApplication::sendEvent(panel->scene(), &press);
            std::printf("%s: %s\n", qPrintable(key), qPrintable(panel->scene()->selectedID()));
        };
    // Step i fires at 800 + 700·i ms: the first at 800 ms, the second at 1500 ms, the third at
    // 2200 ms.
    for (int i = 0; i < steps.size(); ++i)
        QTimer::singleShot(800 + 700 * i, panel, steps[i]);
    return app.exec();
}

#include "main.moc"
