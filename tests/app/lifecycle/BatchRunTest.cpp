// Window-less batches over real image files: every image gets the preset, results replace
// their sources, and failures end the run with a failure status.
#include "LifecycleSupport.h"

#include "imageio/ImageIO.h"
#include "filter/params/FilterParametersMap.h"
#include "filter/params/ParameterKeys.h"
#include "filter/presets/XMLSettingWriter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using App = StandaloneHostApplication;

// Searches PATH for ImageMagick's convert; every test here needs it to make its inputs.
bool HaveConvert()
{
    return !QStandardPaths::findExecutable(QStringLiteral("convert")).isEmpty();
}

// A small colourful picture through ImageMagick (a JPEG, or a TIFF of 8 or 16 bits).
void MakeColourImage(const QString& path, int depth = 8)
{
    // The file extension picks the format, and -depth picks 8 or 16 bits per sample; the 96×64
    // gradient runs between two saturated colours, so the rendered result can be told apart as
    // grey.
    const int status = QProcess::execute(QStringLiteral("convert"),
                                         {QStringLiteral("-size"), QStringLiteral("96x64"),
                                          QStringLiteral("gradient:#e03010-#2050f0"), QStringLiteral("-depth"),
                                          QString::number(depth), path});
    ASSERT_EQ(status, 0) << path.toStdString();
}

// SHA-256 of the whole file; an empty array when the file cannot be opened.
QByteArray Digest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Each test gets a fresh folder, a console and message collector, and a fake analytics sink.
class BatchRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also skips the test body.
        if (!HaveConvert())
            GTEST_SKIP() << "ImageMagick's convert is not installed";
        ASSERT_TRUE(m_dir.isValid());
        // A black-and-white factory preset of the test's own.
        FilterParametersMap preset;
        preset.insert(Keys::FiMO, Keys::l4bw);
        preset.insert(Keys::SEls, QVariantMap{{QStringLiteral("en-us"), QStringLiteral("Plain Grey")}});
        preset.insert(Keys::SElc, QVariantMap{{QStringLiteral("en-us"), QStringLiteral("Test Looks")}});
        // The file name joins category and name with "__", matching the "-s:factory|Test
        // Looks|Plain Grey" argument the tests pass; names are keyed by the "en-us" locale.
        ASSERT_TRUE(XMLSettingWriter().WriteSettingsToFile(
            FactoryFolder() + QStringLiteral("/Lumivane/Test Looks__Plain Grey.f1s"), preset, QStringLiteral("Lumivane")));
    }

    QString File(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    Collected collected;
    std::shared_ptr<FakeRunAnalytics> analytics = std::make_shared<FakeRunAnalytics>();
};

} // namespace

// Two files and one folder: the folder is searched into its subfolder, and the upper-case "c.JPEG"
// is taken as well, so three images are expected.
TEST_F(BatchRun, EveryImageGetsThePresetAndReplacesItsSource)
{
    MakeColourImage(File("a.jpg"));
    MakeColourImage(File("b.tif"), 16);
    QDir().mkpath(File("more/sub"));
    MakeColourImage(File("more/sub/c.JPEG"));
    // The source is clearly coloured, so a grey result proves that the preset was applied.
    ASSERT_GT(ColourSpread(File("b.tif")), 100);

    QList<FilterParametersMap> stored;
    const int status = RunApplication({"-no-ui", "-s:factory|Test Looks|Plain Grey", File("a.jpg"), File("b.tif"), File("more")},
                                      QuietEnvironment(collected, analytics), {}, [&](App& app) {
                                          IHostAdapter* adapter = app.HostAdapter();
                                          for (int id : adapter->GetAllIDs())
                                              stored.append(adapter->GetParametersMap(id));
                                      });
    EXPECT_EQ(status, App::kExitSuccess) << collected.console.join('\n').toStdString();
    ASSERT_EQ(stored.size(), 3);
    for (const FilterParametersMap& map : stored) {
        EXPECT_EQ(map.value(Keys::FiMO).toInt(), Keys::l4bw);
        EXPECT_FALSE(map.value(Keys::FUsC).toBool()) << "written images have nothing unsaved";
    }
    for (const char* name : {"a.jpg", "b.tif", "more/sub/c.JPEG"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(IsGrey(File(name))) << "rendered black and white";
        EXPECT_TRUE(collected.console.contains(QStringLiteral("Saved '%1'.").arg(QFileInfo(File(name)).absoluteFilePath())));
    }
    // The last console line sums up the batch.
    EXPECT_EQ(collected.console.last(), QStringLiteral("Rendered 3 of 3 images over their source files."));
    EXPECT_TRUE(collected.messages.isEmpty());
    EXPECT_EQ(analytics->Values("Session", "ExitPath"), QStringList{"OK"});
}

TEST_F(BatchRun, AMissingPresetLeavesEverySourceAsItWas)
{
    MakeColourImage(File("a.jpg"));
    // The digest taken before the run shows that a failed run leaves the file byte for byte
    // unchanged.
    const QByteArray before = Digest(File("a.jpg"));
    const int status = RunApplication({"-no-ui", "-s:factory|Test Looks|No Such Look", File("a.jpg")},
                                      QuietEnvironment(collected, analytics));
    EXPECT_EQ(status, App::kExitBatchFailed);
    EXPECT_EQ(Digest(File("a.jpg")), before);
    ASSERT_FALSE(collected.console.isEmpty());
    // The first console line names the preset that was not found.
    EXPECT_TRUE(collected.console[0].contains(QStringLiteral("'No Such Look'")));
}

// A JPEG whose header is sound but whose data stops halfway is read while the render goes on:
// it fails to load there, first image (read when the batch starts) or later one alike, and stays
// as it was.
TEST_F(BatchRun, AJpegCutShortFailsToLoadAndStaysAsItWas)
{
    // Makes a 640×480 plasma JPEG and keeps only its first half, so the header stays intact but
    // the pixel data stops partway.
    const auto makeCut = [&](const QString& path) {
        const QString whole = path + QStringLiteral(".whole.jpg");
        QProcess::execute(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("640x480"),
                                                      QStringLiteral("plasma:"), whole});
        QFile in(whole);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        const QByteArray bytes = in.readAll();
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes.left(bytes.size() / 2));
    };
    // One cut file comes first and one after a good file, covering the image read when the batch
    // starts as well as a later one.
    makeCut(File("cut-first.jpg"));
    MakeColourImage(File("good.jpg"));
    makeCut(File("cut-later.jpg"));
    const QByteArray first = Digest(File("cut-first.jpg"));
    const QByteArray later = Digest(File("cut-later.jpg"));

    const int status = RunApplication({"-no-ui", "-s:factory|Test Looks|Plain Grey", File("cut-first.jpg"),
                                       File("good.jpg"), File("cut-later.jpg")},
                                      QuietEnvironment(collected, analytics));
    EXPECT_EQ(status, App::kExitBatchFailed);
    EXPECT_TRUE(IsGrey(File("good.jpg")));
    EXPECT_EQ(Digest(File("cut-first.jpg")), first);
    EXPECT_EQ(Digest(File("cut-later.jpg")), later);
    const QString console = collected.console.join('\n');
    for (const char* name : {"cut-first.jpg", "cut-later.jpg"}) {
        EXPECT_TRUE(console.contains(
            QStringLiteral("Unable to load '%1': Error loading image.").arg(File(name))))
            << name << "\n" << console.toStdString();
    }
    EXPECT_EQ(collected.console.last(), QStringLiteral("Rendered 1 of 3 images over their source files; 2 could not be read."))
        << console.toStdString();
    // Neither source name contains ".cut", so any match would be a file the run left behind.
    EXPECT_FALSE(QDir(m_dir.path()).entryList(QDir::Hidden | QDir::Files).join(' ').contains(QStringLiteral(".cut")))
        << "no temporary file is left";
}

TEST_F(BatchRun, AnImageThatFailsMakesTheRunFailWhileTheOthersAreWritten)
{
    // The first image cannot be read; so the adapter drops it when making the first image current.
    QFile broken(File("broken.jpg"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a JPEG at all");
    broken.close();
    MakeColourImage(File("good.jpg"));
    // A later image that vanishes before the batch reads it fails in the renderer's reader.
    MakeColourImage(File("gone.jpg"));

    const int status = RunApplication({"-no-ui", "-s:factory|Test Looks|Plain Grey", File("broken.jpg"), File("good.jpg"),
                                       File("gone.jpg")},
                                      QuietEnvironment(collected, analytics),
                                      [&](App&) { QFile::remove(File("gone.jpg")); });
    EXPECT_EQ(status, App::kExitBatchFailed);
    EXPECT_TRUE(IsGrey(File("good.jpg")));
    const QString console = collected.console.join('\n');
    EXPECT_TRUE(console.contains(QStringLiteral("Unable to load '%1'").arg(File("broken.jpg")))) << console.toStdString();
    EXPECT_TRUE(console.contains(QStringLiteral("Unable to load '%1'").arg(File("gone.jpg")))) << console.toStdString();
    EXPECT_EQ(collected.console.last(), QStringLiteral("Rendered 1 of 3 images over their source files; 2 could not be read."));
    EXPECT_TRUE(collected.messages.isEmpty()) << "a window-less run shows no dialog";
}

// The last line counts the photographs that were named as unreadable before the render (a
// folder's entry that cannot be read, a first image that fails to load) among the batch's, so
// that it never reads as success after them.
TEST_F(BatchRun, TheLastLineCountsWhatCouldNotBeRead)
{
    QFile broken(File("a.jpg"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a JPEG at all");
    broken.close();
    MakeColourImage(File("b.jpg"));
    QDir().mkpath(File("card"));
    QDir().mkpath(File("odd"));
    MakeColourImage(File("card/c.jpg"));
    MakeColourImage(File("card/d.jpg"));
    MakeColourImage(File("odd/e.jpg"));
    // ::rename takes raw bytes, so the names below reach the filesystem without passing through
    // QString.
    const QByteArray card = QFile::encodeName(File("card"));
    ASSERT_EQ(::rename(card + "/d.jpg", card + "/r\xe9sum\xe9.jpg"), 0);
    ASSERT_EQ(::rename(QFile::encodeName(File("odd/e.jpg")), QFile::encodeName(File("odd")) + "/\xff.jpg"), 0);

    struct Case {
        const char* label;
        QStringList files;
        QString last;
    };
    // For example, the "card" folder gives c.jpg (rendered) plus the renamed file (unreadable): 1
    // of 2.
    const std::vector<Case> cases = {
        {"an unreadable a.jpg beside a good b.jpg", {File("a.jpg"), File("b.jpg")},
         QStringLiteral("Rendered 1 of 2 images over their source files; 1 could not be read.")},
        {"a folder's photograph whose name is not UTF-8", {File("card")},
         QStringLiteral("Rendered 1 of 2 images over their source files; 1 could not be read.")},
        {"nothing that could be read", {File("odd")},
         QStringLiteral("Rendered 0 of 1 images over their source files; 1 could not be read.")},
        {"everything read", {File("b.jpg")}, QStringLiteral("Rendered 1 of 1 images over their source files.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh collector per case, so the last line belongs to this run alone.
        Collected run;
        const int status = RunApplication(QStringList{"-no-ui", "-s:factory|Test Looks|Plain Grey"} + c.files,
                                          QuietEnvironment(run, analytics));
        // A failure status is expected exactly when the summary ends with "could not be read."
        EXPECT_EQ(status, c.last.endsWith(QLatin1String("read.")) ? App::kExitBatchFailed : App::kExitSuccess);
        ASSERT_FALSE(run.console.isEmpty());
        EXPECT_EQ(run.console.last(), c.last) << run.console.join('\n').toStdString();
    }
}

// Every photograph named that was not rendered counts among those that could not be read,
// whatever its place in the batch and however it failed: a JPEG cut short in its header (left
// out when it comes first, failing in the render later), one cut short in its data (failing in
// the render wherever it is), a greyscale JPEG (refused by the reader). The two figures always
// add up to the photographs named.
TEST_F(BatchRun, TheLastLineAddsUpWhateverPlaceAndFailure)
{
    const QString plasma = File("plasma.jpg");
    ASSERT_EQ(QProcess::execute(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("640x480"),
                                                           QStringLiteral("plasma:"), plasma}),
              0);
    QFile whole(plasma);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    const auto writeBytes = [&](const char* name, const QByteArray& content) {
        QFile out(File(name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
    };
    // With only 100 bytes kept, the image's size cannot be read.
    writeBytes("head.jpg", bytes.left(100));             // its size cannot be read
    writeBytes("data.jpg", bytes.left(bytes.size() / 2)); // its pixels stop halfway
    ASSERT_EQ(QProcess::execute(QStringLiteral("convert"), {plasma, QStringLiteral("-colorspace"), QStringLiteral("Gray"),
                                                           QStringLiteral("-type"), QStringLiteral("Grayscale"),
                                                           File("grey.jpg")}),
              0);

    struct Case {
        QStringList names;
        QString last;
    };
    const QString oneOfTwo = QStringLiteral("Rendered 1 of 2 images over their source files; 1 could not be read.");
    // Each kind of failure is tried both before and after a good image.
    const std::vector<Case> cases = {
        {{"good.jpg", "head.jpg"}, oneOfTwo},
        {{"head.jpg", "good.jpg"}, oneOfTwo},
        {{"good.jpg", "data.jpg"}, oneOfTwo},
        {{"data.jpg", "good.jpg"}, oneOfTwo},
        {{"good.jpg", "grey.jpg"}, oneOfTwo},
        {{"grey.jpg", "good.jpg"}, oneOfTwo},
        {{"grey.jpg", "head.jpg", "good.jpg"},
         QStringLiteral("Rendered 1 of 3 images over their source files; 2 could not be read.")},
        {{"good.jpg", "grey.jpg", "head.jpg", "data.jpg", "other.jpg"},
         QStringLiteral("Rendered 2 of 5 images over their source files; 3 could not be read.")},
        {{"grey.jpg", "data.jpg", "head.jpg"},
         QStringLiteral("Rendered 0 of 3 images over their source files; 3 could not be read.")},
        {{"good.jpg", "other.jpg"}, QStringLiteral("Rendered 2 of 2 images over their source files.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.join(' ').toStdString());
        // good.jpg and other.jpg are recreated before each case because the previous run rendered
        // them grey; the failing files are never written, so they stay as made.
        MakeColourImage(File("good.jpg"));
        MakeColourImage(File("other.jpg"));
        QStringList arguments{"-no-ui", "-s:factory|Test Looks|Plain Grey"};
        for (const QString& name : c.names)
            arguments << File(name);
        Collected run;
        const int status = RunApplication(arguments, QuietEnvironment(run, analytics));
        // For example, good, grey, head, data and other give 2 rendered (good and other) and 3
        // unreadable, which adds up to the 5 named.
        EXPECT_EQ(status, c.last.endsWith(QLatin1String("read.")) ? App::kExitBatchFailed : App::kExitSuccess);
        ASSERT_FALSE(run.console.isEmpty());
        EXPECT_EQ(run.console.last(), c.last) << run.console.join('\n').toStdString();
    }
}
