// A whole batch over image files: the stand-alone adapter, the disk delegate wrapping the progress
// dialog, the renderer with the toy pipelines, the error dialog at the end.

#include "BatchTestSupport.h"
#include "FakeProcessFacts.h"

#include "app/Renderer.h"
#include "app/RenderAndSaveToDiskDelegate.h"
#include "app/StandAloneProgressAbort.h"
#include "app/StandaloneHostAdapter.h"
#include "imageio/ImageIO.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace batchtest;

namespace {

// The adapter gets fake process facts with one shell entry, plus warning and quit callbacks that
// do nothing, so a test neither opens a message box nor ends the application.
std::unique_ptr<StandaloneHostAdapter> MakeAdapter()
{
    auto facts = std::make_shared<FakeProcessFacts>();
    facts->Add(50, {1, QStringLiteral("/usr/bin/bash"), {QStringLiteral("/usr/bin/bash")}, QString()}).StartedBy(50);
    StandaloneHostAdapter::Environment environment;
    environment.processFacts = facts;
    environment.showWarning = [](const QString&, const QString&) {};
    environment.quitApplication = [] {};
    return std::make_unique<StandaloneHostAdapter>(environment);
}

// Closes the error dialog of the batch once it is shown, keeping its title and text.
class ErrorDialogCloser : public QObject
{
public:
    ErrorDialogCloser()
    {
        // The error dialog is shown inside RenderImagesWithDelegate and waits there, so only timer
        // events handled while it waits can reach it; polling every 10 ms closes it without
        // blocking the test.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                // A window counts only if it is visible and the OKButton found belongs to that
                // same window, not to a nested one; any other window is skipped.
                auto* ok = w->isVisible() ? w->findChild<QPushButton*>(QStringLiteral("OKButton")) : nullptr;
                if (!ok || ok->window() != w)
                    continue;
                // Each close is counted, so a second error dialog would break the expected count
                // of 1.
                ++shown;
                title = w->windowTitle();
                if (auto* text = w->findChild<QPlainTextEdit*>()) {
                    errors = text->toPlainText();
                    readOnly = text->isReadOnly();
                    minimumWidth = text->minimumWidth();
                }
                ok->click();
            }
        });
        m_timer.start(10);
    }
    int shown = 0;
    QString title;
    QString errors;
    bool readOnly = false;
    int minimumWidth = 0;

private:
    QTimer m_timer;
};

// Passes everything to the progress dialog and notes the batch line after each file update.
class LineSpy : public ProgressAbortDelegate
{
public:
    // Wraps the real dialog so the test can keep every label text, while the dialog itself only
    // shows the latest one.
    explicit LineSpy(StandAloneProgressAbort& dialog) : m_dialog(dialog) {}
    bool CheckAbort() override { return m_dialog.CheckAbort(); }
    void UpdateProgress(double f, const QString& text) override
    {
        m_dialog.UpdateProgress(f, text);
        lastImageText = text;
    }
    void UpdateFileProgress(int finished, int count) override
    {
        m_dialog.UpdateFileProgress(finished, count);
        // The label is read after forwarding, so lines records what the dialog displays, not the
        // numbers passed in.
        lines.append(m_dialog.FileLabel()->text());
    }
    QStringList lines;
    QString lastImageText;

private:
    StandAloneProgressAbort& m_dialog;
};

class BatchIntegrationTest : public ::testing::Test {
protected:
    // The environment is built over the real stand-alone adapter, so file loading and saving are
    // the product's own while the toy pipelines do the rendering.
    BatchIntegrationTest() : env(MakeAdapter()) {}

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Stored preferences are cleared so each test starts from the same empty settings.
        QSettings().clear();
        ImageIO io;
        // Three readable images (8-bit JPEG, 8-bit TIFF with a second dot in its name, 16-bit
        // TIFF); bad.jpg has a JPEG name but text content, so it becomes an entry yet fails to
        // load.
        io.WriteImage(QString(), path("photo.jpg"), std::nullopt, toy::PatternBuffer<unsigned char>(IntRect(0, 0, 40, 30), 3), 0.9f);
        io.WriteImage(QString(), path("scan.v2.tif"), std::nullopt, toy::PatternBuffer<unsigned char>(IntRect(0, 0, 33, 21), 3), 0.8f);
        io.WriteImage(QString(), path("deep.tif"), std::nullopt, toy::PatternBuffer<unsigned short>(IntRect(0, 0, 17, 25), 3), 0.8f);
        QFile bad(path("bad.jpg"));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("this is no JPEG");
        bad.close();
        // bad.jpg is second on purpose: the expected progress lines below depend on where the
        // failure happens.
        adapter().addFiles({path("photo.jpg"), path("bad.jpg"), path("scan.v2.tif"), path("deep.tif")});
        // Every image gets the filter's current parameters, so each ID has a parameter map when
        // the batch renders it.
        for (int id : adapter().GetAllIDs())
            adapter().SetParametersMap(id, env.filterObject->CurrentParameters());
    }

    QString path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }
    StandaloneHostAdapter& adapter() { return static_cast<StandaloneHostAdapter&>(*env.adapter); }

    static std::shared_ptr<TWImageBuffer> Read(const QString& file)
    {
        ImageIO io;
        io.ReadImage(file);
        return io.InputImage();
    }

    BatchEnvironment env;
    QTemporaryDir m_dir;
};

TEST_F(BatchIntegrationTest, RendersEveryReadableImageIntoTheFolderAndReportsTheBadOne)
{
    const QString out = path("out");
    ASSERT_TRUE(QDir().mkpath(out));
    StandAloneProgressAbort progress(adapter().MultipleFiles(), nullptr);
    progress.show();
    LineSpy spy(progress);
    // Outputs go into out with "-x" inserted into each name; the sources stay where they are.
    RenderAndSaveToDiskDelegate delegate(&spy, out, QStringLiteral("-x"));
    ErrorDialogCloser closer;

    EXPECT_EQ(Renderer().RenderImagesWithDelegate(&delegate, adapter().GetAllIDs()), TWResult_Success);

    QStringList written = QDir(out).entryList(QDir::Files, QDir::Name);
    // The suffix goes before the first dot of the name, so "scan.v2.tif" becomes "scan-x.v2.tif";
    // bad.jpg produces no file.
    EXPECT_EQ(written, QStringList({"deep-x.tif", "photo-x.jpg", "scan-x.v2.tif"}));
    // A name without extension still gets a dot after the suffix: "noext" becomes "noext-x.".
    EXPECT_EQ(RenderAndSaveToDiskDelegate::GenerateSaveFileFullPath(path("noext"), out, "-x"), out + "/noext-x.");

    // The error dialog: once, titled with the product name, exactly the one load line.
    EXPECT_EQ(closer.shown, 1);
    EXPECT_EQ(closer.title, QStringLiteral("Lumivane"));
    EXPECT_TRUE(closer.readOnly);
    EXPECT_GE(closer.minimumWidth, 450);
    EXPECT_TRUE(closer.errors.startsWith(QStringLiteral("Unable to load '%1': ").arg(path("bad.jpg"))))
        << closer.errors.toStdString();
    // Exactly one error line, for the bad JPEG's load; the three good images add nothing to the
    // report.
    EXPECT_EQ(closer.errors.count(QStringLiteral("Unable to")), 1);
    EXPECT_EQ(closer.errors.count(QLatin1Char('\n')), 1);

    // The pixels: the toy render inverts every sample.
    const auto scanIn = Read(path("scan.v2.tif"));
    const auto scanOut = Read(out + "/scan-x.v2.tif");
    ASSERT_EQ(scanOut->Rect(), scanIn->Rect());
    ASSERT_EQ(scanOut->BytesPerSample(), 1);
    // Every sample of channel 1 is compared: the 8-bit inversion gives 255 minus the input.
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 33; ++x)
            ASSERT_EQ(toy::SampleAt<unsigned char>(*scanOut, x, y, 1), 255 - toy::SampleAt<unsigned char>(*scanIn, x, y, 1));
    const auto deepIn = Read(path("deep.tif"));
    const auto deepOut = Read(out + "/deep-x.tif");
    ASSERT_EQ(deepOut->BytesPerSample(), 2);
    ASSERT_EQ(deepOut->Rect(), IntRect(0, 0, 17, 25));
    // The toy's 16-bit white is 32768, so the inversion gives 32768 minus the input, not 65535
    // minus it.
    EXPECT_EQ(toy::SampleAt<unsigned short>(*deepOut, 3, 4, 2), 32768 - toy::SampleAt<unsigned short>(*deepIn, 3, 4, 2));
    EXPECT_EQ(Read(out + "/photo-x.jpg")->Rect(), IntRect(0, 0, 40, 30));

    // Batch lines: the unreadable second image does not advance the count.
    EXPECT_EQ(spy.lines, QStringList({"Image 1 of 4", "Image 2 of 4", "Image 2 of 4", "Image 2 of 4", "Image 3 of 4",
                                      "Image 3 of 4", "Image 4 of 4"}));
    EXPECT_EQ(progress.FileLabel()->text(), QStringLiteral("Image 4 of 4"));
    // The sources are untouched.
    EXPECT_TRUE(QFile::exists(path("photo.jpg")));
}

TEST_F(BatchIntegrationTest, WithoutFolderAndSuffixTheSourcesAreReplaced)
{
    const auto before = Read(path("scan.v2.tif"));
    // No progress delegate, no folder and no suffix: the output is written over its source, so the
    // folder still holds exactly the four original files.
    RenderAndSaveToDiskDelegate delegate(nullptr, QString(), QString());
    ErrorDialogCloser closer;
    const QList<int> ids = adapter().GetAllIDs();
    // Only ids[2], scan.v2.tif in the order the files were added, is rendered; bad.jpg is left out
    // so no error dialog should appear.
    EXPECT_EQ(Renderer().RenderImagesWithDelegate(&delegate, {ids[2]}), TWResult_Success);
    EXPECT_EQ(closer.shown, 0) << "a batch without errors shows nothing";
    const auto after = Read(path("scan.v2.tif"));
    EXPECT_EQ(toy::SampleAt<unsigned char>(*after, 5, 6, 0), 255 - toy::SampleAt<unsigned char>(*before, 5, 6, 0));
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files).size(), 4);
}

TEST_F(BatchIntegrationTest, CancelBeforeTheFirstImageStopsAtTheFirstPoll)
{
    // The tasks wait for the render's abort flag (the first poll sets it from the dialog).
    env.hooks.beforeRow8 = [](const RenderParameters<unsigned char>* record, int) {
        // Each task polls the abort flag once per millisecond for at most 20000 tries (about 20
        // s), so no image can finish before the first abort poll has set the flag.
        for (int i = 0; i < 20000 && !record->abortTester->Test(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    // Not shown: painting a shown dialog would wait for pool threads that these tasks hold.
    StandAloneProgressAbort progress(true, nullptr);
    // Cancel is clicked before rendering starts, so the dialog's CheckAbort already answers true
    // at the first poll.
    progress.CancelButton()->click();
    const QString out = path("out");
    QDir().mkpath(out);
    RenderAndSaveToDiskDelegate delegate(&progress, out, QStringLiteral("-x"));
    ErrorDialogCloser closer;
    // The batch stops at that poll: nothing is written, no error dialog is shown, and the delegate
    // reports one finished image.
    EXPECT_EQ(Renderer().RenderImagesWithDelegate(&delegate, adapter().GetAllIDs()), TWResult_Aborted);
    EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(closer.shown, 0);
    EXPECT_EQ(delegate.FinishedCount(), 1);
}

} // namespace
