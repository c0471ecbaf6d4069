// The editor window over a batch of images: filling the strip, which image is edited, spreading
// changes and pastes to the selected images, and the batch thumbnails of the idle ticks.
#include "FakeControl.h"
#include "WindowTestSupport.h"
#include "render/TWProcess.h"

#include "app/StandaloneHostAdapter.h"
#include "presetbrowser/ThumbnailFactory.h"
#include "preview/PreviewView.h"

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using windowtest::FakeControl;
using windowtest::WindowRig;

namespace {

void Settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// The images the strip shows, in row order, and the selected ones.
QList<int> Rows(MultipleThumbnailsWidget& strip)
{
    QList<int> ids;
    for (int row = 0; row < strip.count(); ++row)
        ids.append(strip.ItemId(row));
    return ids;
}

QList<int> Selected(MultipleThumbnailsWidget& strip)
{
    QList<int> ids = strip.GetIDsOfSelectedItems();
    std::sort(ids.begin(), ids.end());
    return ids;
}

int CurrentId(MultipleThumbnailsWidget& strip)
{
    return strip.currentRow() < 0 ? -1 : strip.ItemId(strip.currentRow());
}

int Cfsb(const FilterParametersMap& map)
{
    return FilterParameters(map).GetParameter<int>(Keys::CFsb);
}

bool Marked(const FilterParametersMap& map)
{
    return map.contains(Keys::FUsC) && map.value(Keys::FUsC).toBool();
}

// A thumbnail render standing in for the real one: it records the images it is asked for and
// either renders a grey square at once or, while `hold` is set, waits in a nested event loop (as
// the render driver does) until its abort flag is set.
struct FakeThumbnailRender
{
    QList<int> ids;
    bool hold = false;
    bool aborted = false;
    std::function<void()> whileRunning;

    BatchThumbnailOutcome operator()(int id, LowPriorityAbort& abort)
    {
        ids.append(id);
        BatchThumbnailOutcome outcome;
        if (hold) {
            QEventLoop loop;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (abort.CheckAbort())
                    loop.quit();
            });
            poll.start(1);
            if (whileRunning)
                QTimer::singleShot(0, whileRunning);
            loop.exec();
            abort.setAbort(false);
            aborted = true;
            outcome.kind = BatchThumbnailOutcome::KeepDirty;
            outcome.renderResult = TWResult_Aborted;
            return outcome;
        }
        outcome.kind = BatchThumbnailOutcome::Rendered;
        outcome.image = std::make_shared<Image<unsigned char>>(PixelOrganization::RGB(), IntRect(0, 0, 60, 40));
        outcome.image->Fill(static_cast<unsigned char>(128), outcome.image->Rect());
        return outcome;
    }
};

// A rig whose batch thumbnails go to a FakeThumbnailRender; the idle ticks render nothing until
// the test calls LowPriorityProcessing itself.
struct BatchRig : WindowRig
{
    explicit BatchRig(int mode, int images) : WindowRig(mode, images)
    {
        renderThumbnail = [this](IHostAdapter&, const std::shared_ptr<Filter>&, int id, const FilterParametersMap&,
                                 const Vector2<int>&, ThumbnailInfo&, LowPriorityAbort& abort) {
            return render(id, abort);
        };
        FilterWindow::StopPropagatingSettings = true;
        Settle(); // the host's images arrive
        FilterWindow::StopPropagatingSettings = false;
    }
    ~BatchRig() { FilterWindow::StopPropagatingSettings = false; }
    MultipleThumbnailsWidget& Strip() { return *window->BatchStrip(); }
    // One idle tick's thumbnail work.
    void Tick() { window->LowPriorityProcessing(); }
    FakeThumbnailRender render;
};

} // namespace

TEST(BatchWindow, StripToolTipAndSecondFilter)
{
    windowtest::ClearSettings();
    BatchRig rig(1, 2);
    EXPECT_EQ(rig.Strip().toolTip(),
              "Select the photo to process. Use the Ctrl and Shift keys to select multiple photos.");
    ASSERT_TRUE(rig.window->BatchFilter());
    EXPECT_NE(rig.window->BatchFilter(), rig.filter.GetFilter());
}

TEST(BatchWindow, OnlyBatchesOfStandAloneAndExternalRunsRenderThumbnails)
{
    struct Case
    {
        int mode;
        int images;
        int renders;
    } cases[] = {{1, 1, 0}, {3, 2, 0}, {2, 2, 2}, {1, 3, 3}};
    for (const Case& c : cases) {
        windowtest::ClearSettings();
        BatchRig rig(c.mode, c.images);
        for (int tick = 0; tick < 5; ++tick)
            rig.Tick();
        EXPECT_EQ(rig.render.ids.size(), c.renders) << c.mode << " " << c.images;
    }
    // Nearest to the current image first; a thumbnail that came back is not rendered again.
    windowtest::ClearSettings();
    BatchRig rig(1, 5);
    rig.Strip().SetCurrentRow(3, QItemSelectionModel::ClearAndSelect, true, false, false);
    QTest::qWaitFor([&] { return rig.adapter.current == 3; });
    EXPECT_EQ(rig.adapter.current, 3);
    rig.render.ids.clear();
    for (int tick = 0; tick < 7; ++tick)
        rig.Tick();
    EXPECT_EQ(rig.render.ids, QList<int>({3, 2, 4, 1, 0}));
}

TEST(BatchWindow, AddingImages)
{
    windowtest::ClearSettings();
    BatchRig rig(1, 0);
    MultipleThumbnailsWidget& strip = rig.Strip();
    // Adding to the empty strip: the first new image is current and every image selected; new
    // images start with the parameters being edited.
    rig.filter.CurrentParameters().SetParameter(Keys::CFsb, 37);
    rig.adapter.addFiles({QStringLiteral("/photos/a.jpg"), QStringLiteral("/photos/b.jpg")});
    EXPECT_EQ(Rows(strip), QList<int>({0, 1}));
    EXPECT_EQ(rig.adapter.current, 0);
    EXPECT_EQ(CurrentId(strip), 0);
    EXPECT_EQ(Selected(strip), QList<int>({0, 1}));
    EXPECT_EQ(Cfsb(rig.adapter.GetParametersMap(1)), 37);

    // Within 3001 ms of the last time new images became current: nothing changes.
    rig.now += 3000;
    rig.adapter.addFiles({QStringLiteral("/photos/c.jpg")});
    EXPECT_EQ(Rows(strip), QList<int>({0, 1, 2}));
    EXPECT_EQ(rig.adapter.current, 0);
    EXPECT_EQ(CurrentId(strip), 0);
    EXPECT_EQ(Selected(strip), QList<int>({0, 1}));

    // 3001 ms after that: the first new image is current and the only one selected. It came
    // with parameters of its own, which it keeps and which are now edited.
    rig.now += 3001;
    FilterParametersMap own = rig.filter.CurrentParameters();
    own.insert(Keys::CFsb, 12);
    const int late = rig.adapter.Add(QStringLiteral("/photos/late.jpg"));
    rig.adapter.images[late].parameters = own;
    const int next = rig.adapter.Add(QStringLiteral("/photos/next.jpg"));
    rig.window->filesAdded({late, next});
    EXPECT_EQ(rig.adapter.current, late);
    EXPECT_EQ(CurrentId(strip), late);
    EXPECT_EQ(Selected(strip), QList<int>({late}));
    EXPECT_EQ(Cfsb(rig.adapter.GetParametersMap(late)), 12);
    EXPECT_EQ(rig.filter.CurrentParameters().GetParameter<int>(Keys::CFsb), 12);
    EXPECT_EQ(Cfsb(rig.adapter.GetParametersMap(next)), 37); // the parameters edited when it arrived
    EXPECT_EQ(rig.window->UndoSteps().size(), 1);             // the image's own undo list
}

TEST(BatchWindow, ChangeSpreadsToTheSelectedImages)
{
    windowtest::ClearSettings();
    BatchRig rig(1, 5);
    FilterWindow& w = *rig.window;
    MultipleThumbnailsWidget& strip = rig.Strip();
    auto* control = new FakeControl({Keys::CFsb});
    w.RegisterParameterControl(control);
    for (int tick = 0; tick < 6; ++tick)
        rig.Tick(); // every thumbnail is up to date
    rig.render.ids.clear();
    for (int id : rig.adapter.GetAllIDs()) { // as after saving
        FilterParametersMap map = rig.adapter.GetParametersMap(id);
        map.insert(Keys::FUsC, false);
        rig.adapter.SetParametersMap(id, map);
    }

    // Images 0 (current), 2 and 3 selected.
    strip.ClearSelection();
    strip.item(2)->setSelected(true);
    strip.item(3)->setSelected(true);
    const FilterParametersMap before1 = rig.adapter.GetParametersMap(1);
    const FilterParametersMap before4 = rig.adapter.GetParametersMap(4);
    ASSERT_NE(Cfsb(before4), 64);
    control->Edit(Keys::CFsb, 64);
    for (int id : {0, 2, 3}) {
        EXPECT_EQ(Cfsb(rig.adapter.GetParametersMap(id)), 64) << id;
        EXPECT_TRUE(Marked(rig.adapter.GetParametersMap(id))) << id;
    }
    EXPECT_EQ(rig.adapter.GetParametersMap(1), before1);
    EXPECT_EQ(rig.adapter.GetParametersMap(4), before4);
    for (int tick = 0; tick < 5; ++tick)
        rig.Tick();
    QList<int> rendered = rig.render.ids;
    std::sort(rendered.begin(), rendered.end());
    EXPECT_EQ(rendered, QList<int>({0, 2, 3}));

    // An idle window with nothing out of date renders nothing.
    rig.render.ids.clear();
    rig.Tick();
    EXPECT_TRUE(rig.render.ids.isEmpty());
}

// A change spread over the selection marks each image against its own saved look: images that
// take the same look side by side are marked each by their own, and an image back at the look it
// was opened with is unmarked again.
TEST(BatchWindow, SpreadChangeMarksEachImageAgainstItsOwnSavedLook)
{
    windowtest::ClearSettings();
    BatchRig rig(1, 3);
    FilterWindow& w = *rig.window;
    MultipleThumbnailsWidget& strip = rig.Strip();
    auto* control = new FakeControl({Keys::CFsb});
    w.RegisterParameterControl(control);
    const int opened = Cfsb(rig.adapter.GetParametersMap(1));
    const int other = opened == 12 ? 13 : 12;
    // An image opened with another saturation (within 3001 ms: the current image stays).
    FilterParametersMap own = rig.filter.CurrentParameters();
    own.insert(Keys::CFsb, other);
    const int late = rig.adapter.Add(QStringLiteral("/photos/late.jpg"));
    rig.adapter.images[late].parameters = own;
    w.filesAdded({late});
    ASSERT_EQ(rig.adapter.current, 0);
    ASSERT_FALSE(Marked(rig.adapter.GetParametersMap(late)));
    strip.ClearSelection();
    for (int row = 0; row < strip.count(); ++row)
        strip.item(row)->setSelected(true);

    control->Edit(Keys::CFsb, other);
    for (int id : {0, 1, 2}) {
        EXPECT_EQ(Cfsb(rig.adapter.GetParametersMap(id)), other) << id;
        EXPECT_TRUE(Marked(rig.adapter.GetParametersMap(id))) << id;
    }
    EXPECT_EQ(Cfsb(rig.adapter.GetParametersMap(late)), other);
    EXPECT_FALSE(Marked(rig.adapter.GetParametersMap(late))) << "the look it was opened with";

    control->Edit(Keys::CFsb, opened);
    for (int id : {0, 1, 2}) {
        EXPECT_EQ(Cfsb(rig.adapter.GetParametersMap(id)), opened) << id;
        EXPECT_FALSE(Marked(rig.adapter.GetParametersMap(id))) << id;
    }
    EXPECT_TRUE(Marked(rig.adapter.GetParametersMap(late)));
}

TEST(BatchWindow, PasteGoesToTheSelectedImagesOnlyFromTheStrip)
{
    windowtest::ClearSettings();
    BatchRig rig(1, 3);
    FilterWindow& w = *rig.window;
    MultipleThumbnailsWidget& strip = rig.Strip();
    auto* control = new FakeControl({Keys::CFsb});
    w.RegisterParameterControl(control);
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));

    // Copy the look with CFsb 20 from image 0, then give image 0 alone 50.
    strip.ClearSelection();
    control->Edit(Keys::CFsb, 20);
    control->EndGesture();
    w.View()->setFocus();
    QTest::keyClick(w.View(), Qt::Key_C, Qt::ControlModifier);
    control->Edit(Keys::CFsb, 50);
    QTest::keyClick(w.View(), Qt::Key_A, Qt::ControlModifier); // Ctrl+A selects every image
    EXPECT_EQ(Selected(strip), QList<int>({0, 1, 2}));
    const int otherBefore = Cfsb(rig.adapter.GetParametersMap(1));
    for (int id : {1, 2}) { // as after saving
        FilterParametersMap map = rig.adapter.GetParametersMap(id);
        map.insert(Keys::FUsC, false);
        rig.adapter.SetParametersMap(id, map);
    }

    // Ctrl+V elsewhere pastes nothing.
    QTest::keyClick(w.View(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(rig.filter.CurrentParameters().GetParameter<int>(Keys::CFsb), 50);
    EXPECT_EQ(Cfsb(rig.adapter.GetParametersMap(1)), otherBefore);
    EXPECT_FALSE(Marked(rig.adapter.GetParametersMap(1)));

    // Ctrl+V on the strip: every selected image takes the copied look, the controls show it.
    strip.setFocus();
    ASSERT_TRUE(strip.hasFocus());
    control->pushed.clear();
    QTest::keyClick(&strip, Qt::Key_V, Qt::ControlModifier);
    for (int id : {0, 1, 2}) {
        EXPECT_EQ(Cfsb(rig.adapter.GetParametersMap(id)), 20) << id;
        EXPECT_TRUE(Marked(rig.adapter.GetParametersMap(id))) << id;
    }
    EXPECT_EQ(rig.filter.CurrentParameters().GetParameter<int>(Keys::CFsb), 20);
    EXPECT_EQ(control->LastPushed(Keys::CFsb).toInt(), 20);

    // Ctrl+D leaves only the current image selected.
    QTest::keyClick(&strip, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(Selected(strip), QList<int>({0}));
}

TEST(BatchWindow, NavigationButtonsAndRemoval)
{
    windowtest::ClearSettings();
    BatchRig rig(1, 4);
    FilterWindow& w = *rig.window;
    MultipleThumbnailsWidget& strip = rig.Strip();
    w.MoveNext();
    QTest::qWaitFor([&] { return rig.adapter.current == 1; });
    EXPECT_EQ(rig.adapter.current, 1);
    w.MovePrevious();
    QTest::qWaitFor([&] { return rig.adapter.current == 0; });
    EXPECT_EQ(rig.adapter.current, 0);
    // Select all or none: one selected selects all, more selected keep only the current one.
    strip.ClearSelection();
    w.SelectAllNone();
    EXPECT_EQ(Selected(strip), QList<int>({0, 1, 2, 3}));
    w.SelectAllNone();
    EXPECT_EQ(Selected(strip), QList<int>({0}));

    // Removing images 1 and 2 makes the first remaining image current.
    strip.SetCurrentRow(2, QItemSelectionModel::ClearAndSelect, true, false, false);
    QTest::qWaitFor([&] { return rig.adapter.current == 2; });
    EXPECT_EQ(rig.adapter.current, 2);
    strip.item(1)->setSelected(true);
    w.removeSelected();
    EXPECT_EQ(rig.adapter.GetAllIDs(), QList<int>({0, 3}));
    EXPECT_EQ(Rows(strip), QList<int>({0, 3}));
    QTest::qWaitFor([&] { return rig.adapter.current == 0; });
    EXPECT_EQ(rig.adapter.current, 0);
    EXPECT_EQ(CurrentId(strip), 0);
}

TEST(BatchWindow, ClickDuringAThumbnailRenderAbortsItAndSwitchesOnceItStopped)
{
    windowtest::ClearSettings();
    BatchRig rig(1, 3);
    FilterWindow& w = *rig.window;
    MultipleThumbnailsWidget& strip = rig.Strip();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    rig.render.hold = true;
    int currentDuringRender = -2;
    rig.render.whileRunning = [&] {
        const QRect target = strip.visualItemRect(strip.item(2));
        QTest::mouseClick(strip.viewport(), Qt::LeftButton, {}, target.center());
        currentDuringRender = rig.adapter.current;
    };
    rig.Tick();
    EXPECT_TRUE(rig.render.aborted);
    EXPECT_EQ(currentDuringRender, 0); // the switch did not wait for the render in the click
    EXPECT_EQ(CurrentId(strip), 2);
    QTest::qWaitFor([&] { return rig.adapter.current == 2; });
    EXPECT_EQ(rig.adapter.current, 2);
    EXPECT_FALSE(w.InLowPriorityProcessing());

    // The aborted thumbnail (image 0) is rendered again.
    rig.render.hold = false;
    rig.render.ids.clear();
    for (int tick = 0; tick < 4; ++tick)
        rig.Tick();
    EXPECT_TRUE(rig.render.ids.contains(0));
}

TEST(BatchWindow, CloseDuringAThumbnailRenderWaitsUntilItStopped)
{
    windowtest::ClearSettings();
    BatchRig rig(1, 2);
    FilterWindow& w = *rig.window;
    QSettings().setValue(QStringLiteral("FilterDialog/UnavedWarningEnabled"), false);
    w.show();
    QSignalSpy closed(&w, &FilterWindow::mainWindowClosed);
    rig.render.hold = true;
    bool visibleAfterClose = false;
    int closedDuringRender = -1;
    int cursorWhileWaiting = -1;
    rig.render.whileRunning = [&] {
        w.close();
        visibleAfterClose = w.isVisible();
        closedDuringRender = closed.count();
        if (const QCursor* cursor = QApplication::overrideCursor())
            cursorWhileWaiting = cursor->shape();
    };
    rig.Tick();
    EXPECT_TRUE(rig.render.aborted);
    EXPECT_TRUE(visibleAfterClose);
    EXPECT_EQ(closedDuringRender, 0);
    EXPECT_EQ(cursorWhileWaiting, Qt::BusyCursor); // the wait shows
    QTest::qWaitFor([&] { return closed.count() == 1; });
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(BatchWindow, AnUnreadableThumbnailIsReportedBeforeTheImageLeaves)
{
    // Image 1 reads with 4-byte samples, which nothing converts: the window says so itself
    // before the image leaves; the others render.
    windowtest::ClearSettings();
    WindowRig rig(1, 3);
    rig.adapter.wideSamples.insert(1);
    FilterWindow::StopPropagatingSettings = true;
    Settle();
    FilterWindow::StopPropagatingSettings = false;
    for (int tick = 0; tick < 4; ++tick)
        rig.window->LowPriorityProcessing();
    ASSERT_EQ(rig.warnings.size(), 1);
    EXPECT_TRUE(rig.warnings[0].startsWith(QStringLiteral("Lumivane | Unable to load '/photos/image1.jpg': ")))
        << rig.warnings[0].toStdString();
    EXPECT_EQ(rig.adapter.GetAllIDs(), QList<int>({0, 2}));
    EXPECT_EQ(Rows(*rig.window->BatchStrip()), QList<int>({0, 2}));
    EXPECT_TRUE(rig.window->GetSourceImageAttributes(2).sourceImage);
}

// --- over real files -----------------------------------------------------------------------------

namespace {

void WriteJpeg(const QString& path, QColor colour, QSize size = QSize(160, 120))
{
    QImage image(size, QImage::Format_RGB888);
    image.fill(colour);
    ASSERT_TRUE(image.save(path, "JPG"));
}

// The stand-alone adapter over files in a temporary folder, its warnings recorded.
struct FilesRig
{
    explicit FilesRig(const QStringList& names) : adapter(Environment()), filter(&adapter, 0)
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Tesselwick"));
        QCoreApplication::setApplicationName(QStringLiteral("lumivane5-window-tests"));
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        RegisterLumivaneRenderPipelines();
        QStringList files;
        const QColor colours[] = {QColor(200, 40, 40), QColor(40, 200, 40), QColor(40, 40, 200), QColor(220, 220, 60)};
        int i = 0;
        for (const QString& name : names) {
            files << folder.filePath(name);
            if (name.startsWith(QStringLiteral("bad"))) {
                QFile broken(files.last());
                broken.open(QIODevice::WriteOnly);
                broken.write("not a picture at all");
            } else if (name.startsWith(QStringLiteral("cut"))) {
                // A photograph cut short after its first 5000 bytes.
                WriteJpeg(files.last(), colours[i++ % 4], QSize(640, 480));
                QFile cut(files.last());
                cut.resize(5000);
            } else if (name.startsWith(QStringLiteral("grey"))) {
                QImage grey(160, 120, QImage::Format_Grayscale8);
                grey.fill(128);
                grey.save(files.last(), "JPG");
            } else {
                WriteJpeg(files.last(), colours[i++ % 4]);
            }
        }
        adapter.addFiles(files);
        FilterWindow::DefaultEnvironment() = FilterWindow::Environment();
        FilterWindow::DefaultEnvironment().prompts.warn = [this](QWidget*, const QString&, const QString& text) {
            windowWarnings << text;
        };
        window = std::make_unique<FilterWindow>();
        window->Init();
        FilterWindow::StopPropagatingSettings = true;
        Settle();
        FilterWindow::StopPropagatingSettings = false;
    }
    ~FilesRig()
    {
        window.reset();
        FilterWindow::DefaultEnvironment() = FilterWindow::Environment();
    }
    StandaloneHostAdapter::Environment Environment()
    {
        StandaloneHostAdapter::Environment environment;
        environment.showWarning = [this](const QString& title, const QString& text) {
            adapterWarnings << title + QStringLiteral(" | ") + text;
            if (adapterBox)
                adapterBox(title, text);
        };
        environment.quitApplication = [] {};
        return environment;
    }
    // Idle ticks until no batch thumbnail is left to render, each render's outcome taken through
    // the event loop as the window's own loop would.
    void SettleThumbnails()
    {
        for (int tick = 0; tick < 1000; ++tick) {
            window->LowPriorityProcessing();
            if (!window->InLowPriorityProcessing())
                return;
            while (window->InLowPriorityProcessing())
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        }
    }
    // The colour in the middle of a row's thumbnail icon.
    QColor IconMiddle(int row)
    {
        MultipleThumbnailsWidget& strip = *window->BatchStrip();
        const QPixmap pixmap = strip.item(row)->icon().pixmap(strip.iconSize());
        const QImage image = pixmap.toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    }
    QTemporaryDir folder;
    QStringList adapterWarnings;
    // Shows the adapter's warnings as well (by default they are only recorded).
    std::function<void(const QString& title, const QString& text)> adapterBox;
    QStringList windowWarnings;
    StandaloneHostAdapter adapter;
    GeneralFilter filter;
    std::unique_ptr<FilterWindow> window;
};

} // namespace

TEST(BatchOverFiles, ThumbnailsFillInAndAClickSwitches)
{
    windowtest::ClearSettings();
    FilesRig rig({QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")});
    FilterWindow& w = *rig.window;
    MultipleThumbnailsWidget& strip = *w.BatchStrip();
    ASSERT_EQ(strip.count(), 3);
    EXPECT_EQ(strip.item(1)->toolTip(), "b.jpg");
    EXPECT_EQ(rig.adapter.GetCurrentFile(), 0);
    const QColor placeholder = rig.IconMiddle(1);
    EXPECT_LT(placeholder.value(), 10); // black until rendered
    // A tick starts a thumbnail off the GUI thread and returns: nothing renders on this thread,
    // and the thumbnail arrives through the event loop.
    w.LowPriorityProcessing();
    EXPECT_TRUE(w.InLowPriorityProcessing());
    EXPECT_FALSE(TWProcess::RenderRunningOnThisThread());
    rig.SettleThumbnails();
    // Every thumbnail was rendered (a film look changes colours; the images were vivid, far
    // from the black placeholder) and its reduced source is kept.
    for (int row = 0; row < 3; ++row) {
        EXPECT_GT(rig.IconMiddle(row).value(), 40) << row;
        const ThumbnailInfo info = w.GetSourceImageAttributes(strip.ItemId(row));
        ASSERT_TRUE(info.sourceImage) << row;
        EXPECT_EQ(info.layerArea, IntRect(0, 0, 160, 120)) << row;
    }
    strip.SetCurrentRow(2, QItemSelectionModel::ClearAndSelect, true, false, false);
    QTest::qWaitFor([&] { return rig.adapter.GetCurrentFile() == 2; });
    EXPECT_EQ(rig.adapter.GetCurrentFile(), 2);
    EXPECT_TRUE(rig.adapterWarnings.isEmpty());
    EXPECT_TRUE(rig.windowWarnings.isEmpty());
}

TEST(BatchOverFiles, AnUnreadableFileLeavesAfterTheAdaptersWarning)
{
    windowtest::ClearSettings();
    FilesRig rig({QStringLiteral("a.jpg"), QStringLiteral("bad.jpg"), QStringLiteral("c.jpg")});
    FilterWindow& w = *rig.window;
    MultipleThumbnailsWidget& strip = *w.BatchStrip();
    ASSERT_EQ(strip.count(), 3);
    rig.SettleThumbnails();
    ASSERT_EQ(rig.adapterWarnings.size(), 1);
    EXPECT_TRUE(rig.adapterWarnings[0].contains(QStringLiteral("Unable to load '"))) << rig.adapterWarnings[0].toStdString();
    EXPECT_TRUE(rig.adapterWarnings[0].contains(QStringLiteral("bad.jpg")));
    EXPECT_TRUE(rig.windowWarnings.isEmpty()); // reported once, by the adapter
    EXPECT_EQ(rig.adapter.GetAllIDs(), QList<int>({0, 2}));
    EXPECT_EQ(Rows(strip), QList<int>({0, 2}));
    EXPECT_EQ(rig.adapter.GetCurrentFile(), 0);
}

// The window opened on eight photographs, the first of them edited, while the fourth (cut
// short) and the seventh (greyscale, which the reader refuses) fail as their thumbnails are
// made: both leave the strip, and the edited photograph stays current with its values; the
// others keep theirs.
TEST(BatchOverFiles, LoadErrorsOfOtherImagesLeaveTheEditedOneCurrent)
{
    windowtest::ClearSettings();
    FilesRig rig({QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg"), QStringLiteral("cut.jpg"),
                  QStringLiteral("e.jpg"), QStringLiteral("f.jpg"), QStringLiteral("grey.jpg"), QStringLiteral("h.jpg")});
    FilterWindow& w = *rig.window;
    MultipleThumbnailsWidget& strip = *w.BatchStrip();
    ASSERT_EQ(strip.count(), 8);
    ASSERT_EQ(rig.adapter.GetCurrentFile(), 0);
    strip.ClearSelection(); // the change below stays with the first photograph
    auto* control = new FakeControl({Keys::CFsb});
    w.RegisterParameterControl(control);
    control->Edit(Keys::CFsb, 40);
    control->EndGesture();
    ASSERT_EQ(Cfsb(rig.adapter.GetParametersMap(0)), 40);
    const int steps = w.UndoSteps().size();
    QSignalSpy switched(&strip, &MultipleThumbnailsWidget::CurrentItemChangedSignal);

    rig.SettleThumbnails();
    ASSERT_EQ(rig.adapterWarnings.size(), 2);
    EXPECT_TRUE(rig.adapterWarnings[0].contains(QStringLiteral("cut.jpg"))) << rig.adapterWarnings[0].toStdString();
    EXPECT_TRUE(rig.adapterWarnings[1].contains(QStringLiteral("grey.jpg"))) << rig.adapterWarnings[1].toStdString();
    Settle();
    EXPECT_EQ(rig.adapter.GetAllIDs(), QList<int>({0, 1, 2, 4, 5, 7}));
    EXPECT_EQ(Rows(strip), QList<int>({0, 1, 2, 4, 5, 7}));
    EXPECT_EQ(switched.count(), 0);
    EXPECT_EQ(rig.adapter.GetCurrentFile(), 0);
    EXPECT_EQ(CurrentId(strip), 0);
    EXPECT_EQ(Selected(strip), QList<int>({0}));
    EXPECT_EQ(rig.filter.CurrentParameters().GetParameter<int>(Keys::CFsb), 40);
    EXPECT_EQ(w.UndoSteps().size(), steps);
    EXPECT_EQ(Cfsb(rig.adapter.GetParametersMap(0)), 40);
    for (int id : {1, 2, 4, 5, 7})
        EXPECT_EQ(Cfsb(rig.adapter.GetParametersMap(id)), 0) << id;
}

// The window over a.jpg, b.jpg and the unreadable bad.jpg, shown, with only the thumbnail of
// bad.jpg left to render. The adapter's warning comes as the application shows it: a modal box,
// answered 300 ms later, noting whether the window was still open then.
struct UnreadableThumbnailRig : FilesRig
{
    UnreadableThumbnailRig() : FilesRig({QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("bad.jpg")})
    {
        window->show();
        MultipleThumbnailsWidget& strip = *window->BatchStrip();
        while (strip.TakeOneDirtyIndex() != -1) {
        }
        strip.AddOneImageIDToDirtyList(strip.ItemId(2));
        adapterBox = [this](const QString& title, const QString& text) {
            QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok);
            QTimer::singleShot(300, &box, [&] {
                whileBoxOpen << QStringLiteral("visible %1, closed %2").arg(window->isVisible()).arg(closed.count());
                box.accept();
            });
            box.exec();
        };
    }
    // Starts the thumbnail of bad.jpg on its driver thread and lets its read fail there; its
    // outcome then waits for this thread's event loop.
    void StartTheUnreadableThumbnail()
    {
        window->LowPriorityProcessing();
        ASSERT_TRUE(window->InLowPriorityProcessing());
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }

    QSignalSpy closed{window.get(), &FilterWindow::mainWindowClosed};
    QStringList whileBoxOpen;
};

// A close that waits for a batch thumbnail whose file turns out unreadable: the adapter's box
// opens meanwhile. The close goes on once the box has been answered, and not before: the window
// stays while the reason is shown, and no second close is needed.
TEST(BatchOverFiles, ACloseWaitingForAThumbnailGoesOnAfterTheLoadErrorBox)
{
    windowtest::ClearSettings();
    QSettings().setValue(QStringLiteral("FilterDialog/UnavedWarningEnabled"), false);
    UnreadableThumbnailRig rig;
    FilterWindow& w = *rig.window;
    ASSERT_TRUE(rig.adapterWarnings.isEmpty());
    // The close below finds the thumbnail still running (a close's abort before the read would
    // stop it unread).
    rig.StartTheUnreadableThumbnail();
    w.close();
    EXPECT_TRUE(w.isVisible()) << "the close waits for the thumbnail";
    QTest::qWaitFor([&] { return rig.closed.count() > 0; }, 5000);
    EXPECT_EQ(rig.adapterWarnings.size(), 1);
    EXPECT_EQ(rig.whileBoxOpen, QStringList{QStringLiteral("visible 1, closed 0")});
    EXPECT_EQ(rig.closed.count(), 1);
    EXPECT_FALSE(w.isVisible());
}

// An Escape typed while the window is busy with the unreadable file: the key still waits to be
// delivered when the adapter's load-error box opens. The close the user asked for goes on once
// the box has been answered.
TEST(BatchOverFiles, AnEscapeWaitingAsTheLoadErrorBoxOpensClosesTheWindowAfterTheBox)
{
    windowtest::ClearSettings();
    QSettings().setValue(QStringLiteral("FilterDialog/UnavedWarningEnabled"), false);
    UnreadableThumbnailRig rig;
    FilterWindow& w = *rig.window;
    // The key comes while the adapter lets the unreadable image go, just before its box.
    bool typed = false;
    QObject::connect(&rig.adapter, &IHostAdapter::FilesRemoved, &w, [&] {
        if (typed)
            return;
        typed = true;
        QCoreApplication::postEvent(w.windowHandle(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        QCoreApplication::postEvent(w.windowHandle(), new QKeyEvent(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier));
    });
    rig.StartTheUnreadableThumbnail();
    QTest::qWaitFor([&] { return rig.closed.count() > 0; }, 10000);
    EXPECT_TRUE(typed);
    EXPECT_EQ(rig.adapterWarnings.size(), 1);
    EXPECT_EQ(rig.whileBoxOpen, QStringList{QStringLiteral("visible 1, closed 0")});
    EXPECT_EQ(rig.closed.count(), 1);
    EXPECT_FALSE(w.isVisible());
}

TEST(BatchOverFiles, ClickOnAnUnreadableImageKeepsEditingAReadableOne)
{
    windowtest::ClearSettings();
    FilesRig rig({QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("bad.jpg")});
    MultipleThumbnailsWidget& strip = *rig.window->BatchStrip();
    strip.SetCurrentRow(1, QItemSelectionModel::ClearAndSelect, true, false, false);
    QTest::qWaitFor([&] { return rig.adapter.GetCurrentFile() == 1; });
    EXPECT_EQ(rig.adapter.GetCurrentFile(), 1);
    strip.SetCurrentRow(2, QItemSelectionModel::ClearAndSelect, true, false, false);
    QTest::qWaitFor([&] { return rig.adapterWarnings.size() == 1; });
    EXPECT_EQ(rig.adapterWarnings.size(), 1);
    Settle();
    EXPECT_EQ(rig.adapter.GetAllIDs(), QList<int>({0, 1}));
    EXPECT_EQ(Rows(strip), QList<int>({0, 1}));
    const int current = rig.adapter.GetCurrentFile();
    EXPECT_TRUE(current == 0 || current == 1) << current;
    EXPECT_EQ(CurrentId(strip), current);
    EXPECT_TRUE(rig.windowWarnings.isEmpty());
}
