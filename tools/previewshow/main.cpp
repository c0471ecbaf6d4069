// lumi-previewshow: the live preview (scene and view) over one photograph with a factory look, in
// a plain window, until the editor window exists. It plays the window's part: every change of
// the visible geometry schedules the two preview steps.
//
//   lumi-previewshow [--preset "Category|Name"] [--zoom fit|1:1|<factor>] [--split 0..4]
//                    [--size WxH] [--box x0,y0,x1,y1] [--original] [--save-pixmaps PREFIX] <image>
//
// --box starts a box zoom with the zoom tool from (x0, y0) to (x1, y1) in viewport pixels and
// keeps it open (the marching ants are drawn); --original shows the unprocessed image;
// --save-pixmaps writes the processed pixmaps of the low- and the full-resolution pass to
// PREFIX-low.png and PREFIX-full.png when the full pass is done.

#include "app/StandaloneHostAdapter.h"
#include "filter/GeneralFilter.h"
#include "preview/Preview.h"
#include "preview/PreviewView.h"
#include "preview/PreviewWindowLink.h"
#include "render/LumivaneRenderPipeline.h"
#include "resources/LumivaneResources.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCursor>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <functional>

namespace {

// The editor window's side of the preview: preview steps 10 ms after a change, as the window's
// timer would run them.
class ToolWindow : public PreviewWindowLink
{
public:
    ToolWindow()
    {
        m_steps.setSingleShot(true);
        m_steps.setInterval(10);
        connect(&m_steps, &QTimer::timeout, this, [this] {
            emit FilterStep1();
            emit FilterStep2();
        });
    }
    void UpdateView() override { m_steps.start(); }
    void PreviewProcessingDone() override
    {
        std::printf("full-resolution pass done\n");
        if (onDone)
            onDone();
    }
    std::function<void()> onDone;
    void newZoomValueSetInScene(double zoom) override { std::printf("zoom %.4f\n", zoom); }
    void TriggerRedraw(RedrawReason) override { m_steps.start(); }
    void ZoomStepped(double) override {}
    void ZoomOneToOneInView() override {}
    void ZoomFitInView(double) override {}
    void urlsDropped(QList<QUrl> urls) override { std::printf("%d file(s) dropped\n", int(urls.size())); }

private:
    QTimer m_steps;
};

// The window's key filter: Control and Alt go on to the view (it takes no focus of its own), the
// space bar and backslash show the original while held.
class KeyFilter : public QObject
{
public:
    KeyFilter(PreviewView* view, Preview* scene) : m_view(view), m_scene(scene) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        const bool press = event->type() == QEvent::KeyPress;
        if (key->key() == Qt::Key_Control || key->key() == Qt::Key_Alt) {
            if (watched != m_view) {
                QKeyEvent copy(event->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat());
                QApplication::sendEvent(m_view, &copy);
                return true;
            }
        } else if ((key->key() == Qt::Key_Space || key->key() == Qt::Key_Backslash) && !key->isAutoRepeat()) {
            if (press)
                m_view->spacePressed();
            else
                m_view->spaceReleased();
            m_scene->setShowOriginal(press);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    PreviewView* m_view;
    Preview* m_scene;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tesselwick"));
    QApplication::setApplicationName(QStringLiteral("lumi-previewshow"));
    InitLumivaneResources();

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("preset"), QStringLiteral("Factory look."), QStringLiteral("category|name"),
                      QStringLiteral("Color Film|Everyday Color")});
    parser.addOption({QStringLiteral("zoom"), QStringLiteral("fit, 1:1 or a factor."), QStringLiteral("zoom"),
                      QStringLiteral("fit")});
    parser.addOption({QStringLiteral("split"), QStringLiteral("Split mode 0..4."), QStringLiteral("mode"),
                      QStringLiteral("0")});
    parser.addOption({QStringLiteral("size"), QStringLiteral("Window size."), QStringLiteral("WxH"),
                      QStringLiteral("1200x800")});
    parser.addOption({QStringLiteral("box"), QStringLiteral("Open box zoom."), QStringLiteral("x0,y0,x1,y1")});
    parser.addOption({QStringLiteral("original"), QStringLiteral("Show the unprocessed image.")});
    parser.addOption({QStringLiteral("save-pixmaps"), QStringLiteral("Save both passes' pixmaps."), QStringLiteral("prefix")});
    parser.addPositionalArgument(QStringLiteral("image"), QStringLiteral("JPEG or TIFF file."));
    parser.process(app);
    if (parser.positionalArguments().size() != 1) {
        std::fprintf(stderr, "lumi-previewshow: one image file expected\n");
        return 2;
    }

    RegisterLumivaneRenderPipelines();
    StandaloneHostAdapter adapter;
    GeneralFilter filter(&adapter, 0);
    adapter.addFiles({QFileInfo(parser.positionalArguments().first()).absoluteFilePath()});
    if (adapter.NumberOfFiles() != 1 || !adapter.SetCurrentImage(adapter.GetAllIDs().first(), true)) {
        std::fprintf(stderr, "lumi-previewshow: cannot read the image\n");
        return 1;
    }
    const QStringList preset = parser.value(QStringLiteral("preset")).split(QLatin1Char('|'));
    if (preset.size() != 2 || filter.UseThisSetting(true, preset[0], preset[1]) != 0) {
        std::fprintf(stderr, "lumi-previewshow: no factory look \"%s\"\n", qPrintable(parser.value(QStringLiteral("preset"))));
        return 1;
    }

    QWidget window;
    window.setWindowTitle(QStringLiteral("Lumivane preview - %1").arg(adapter.GetDocumentName()));
    const QStringList size = parser.value(QStringLiteral("size")).split(QLatin1Char('x'));
    window.resize(size.value(0).toInt(), size.value(1).toInt());
    ToolWindow link;
    Preview scene(&window, &adapter);
    auto* view = new PreviewView(&adapter, &scene, &window);
    view->setObjectName(QStringLiteral("PreviewView"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    ConnectPreviewWindow(&link, &scene, view);
    if (parser.isSet(QStringLiteral("save-pixmaps"))) {
        const QString prefix = parser.value(QStringLiteral("save-pixmaps"));
        link.onDone = [&scene, prefix] {
            TileRenderer& renderer = scene.Renderer();
            if (const QPixmap* low = renderer.LowResTile().GetProcessedPixmap(QPoint()))
                low->save(prefix + QStringLiteral("-low.png"));
            if (const QPixmap* full = renderer.FullResTile().GetProcessedPixmap(QPoint()))
                full->save(prefix + QStringLiteral("-full.png"));
        };
    }
    view->useHandDrag();
    KeyFilter keys(view, &scene);
    app.installEventFilter(&keys);
    scene.setSplitMode(static_cast<Preview::SPLITMODE>(parser.value(QStringLiteral("split")).toInt()));
    window.show();

    const QString zoom = parser.value(QStringLiteral("zoom"));
    QTimer::singleShot(50, view, [&, view] {
        if (zoom == QLatin1String("fit"))
            view->ZoomFit();
        else if (zoom == QLatin1String("1:1"))
            view->ZoomOneToOne();
        else
            view->setZoomLevel(zoom.toDouble());
        link.UpdateView();
    });
    if (parser.isSet(QStringLiteral("original")))
        scene.setShowOriginal(true);
    if (parser.isSet(QStringLiteral("box"))) {
        const QStringList c = parser.value(QStringLiteral("box")).split(QLatin1Char(','));
        const QPoint from(c.value(0).toInt(), c.value(1).toInt());
        const QPoint to(c.value(2).toInt(), c.value(3).toInt());
        QTimer::singleShot(1500, view, [view, from, to] {
            view->useZoomTool();
            QWidget* port = view->viewport();
            QMouseEvent press(QEvent::MouseButtonPress, from, port->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QApplication::sendEvent(port, &press);
            QCursor::setPos(port->mapToGlobal(to));
            QMouseEvent move(QEvent::MouseMove, to, port->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(port, &move);
        });
    }
    return app.exec();
}
