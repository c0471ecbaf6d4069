/*
 * Tests the delegates that stand between the batch renderer and the rest of the program.
 * RenderAndSaveToDiskDelegate builds output names, forwards progress to a wrapped
 * ProgressAbortDelegate, counts images, reads sources and writes outputs, and turns failures into
 * error lines. RemoteRenderDelegate counts and forwards but writes nothing. BatchSaveDelegate is
 * driven through the Renderer to show that a source file is replaced only when its render
 * succeeds. RecordingProgress logs every forwarded call as one string, so a whole sequence can be
 * compared at once, and DiskDelegateFiles gives each test a temporary folder that holds a small
 * TIFF written during setup.
 */
#include "BatchTestSupport.h"

#include "app/BatchSaveDelegate.h"
#include "app/RemoteRenderDelegate.h"
#include "app/RenderAndSaveToDiskDelegate.h"
#include "app/Renderer.h"
#include "app/SaveDialog.h"
#include "imageio/ImageIO.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

using namespace batchtest;

namespace {

// A wrapped delegate that records what reaches it.
struct RecordingProgress : ProgressAbortDelegate
{
    // The answer CheckAbort gives; tests set it to act as a cancel.
    bool abort = false;
    // Calls in arrival order, as "progress <fraction> <text>" or "files <finished>/<count>".
    QStringList calls;
    bool CheckAbort() override { return abort; }
    void UpdateProgress(double fraction, const QString& text) override
    {
        calls.append(QStringLiteral("progress %1 %2").arg(fraction).arg(text));
    }
    void UpdateFileProgress(int finished, int count) override
    {
        calls.append(QStringLiteral("files %1/%2").arg(finished).arg(count));
    }
};

// An empty folder means the output goes beside the source.
struct NamingCase
{
    const char* source;
    const char* folder;
    const char* suffix;
    const char* expected;
};

TEST(OutputNaming, SuffixGoesBeforeTheFirstDotAndTheExtensionStays)
{
    // Traces: "a.b.tif" becomes "a-x.b.tif" because the suffix goes before the first dot; "noext"
    // becomes "noext-x." with a trailing dot; a folder that ends in a backslash is kept as given
    // and a slash is appended; "sub/.." is resolved away.
    const NamingCase cases[] = {
        {"/pics/photo.jpg", "/out", "-x", "/out/photo-x.jpg"},
        {"/pics/photo.jpg", "/out/", "-x", "/out/photo-x.jpg"},
        {"/pics/a.b.tif", "", "-x", "/pics/a-x.b.tif"},
        {"/pics/noext", "", "-x", "/pics/noext-x."},
        {"/pics/photo.jpg", "", "", "/pics/photo.jpg"},
        {"/pics/photo.TIFF", "/out\\", "-x", "/out\\/photo-x.TIFF"},
        {"/pics/sub/../photo.jpeg", "", "_lv", "/pics/photo_lv.jpeg"},
    };
    for (const NamingCase& c : cases)
        EXPECT_EQ(RenderAndSaveToDiskDelegate::GenerateSaveFileFullPath(c.source, c.folder, c.suffix),
                  QString::fromUtf8(c.expected))
            << c.source << " | " << c.folder << " | " << c.suffix;

    // A relative source lands beside its absolute path.
    EXPECT_EQ(RenderAndSaveToDiskDelegate::GenerateSaveFileFullPath("photo.jpg", "", "-x"),
              QDir::currentPath() + QStringLiteral("/photo-x.jpg"));
    // The member form uses the delegate's folder and suffix.
    RenderAndSaveToDiskDelegate delegate(nullptr, QStringLiteral("/out"), QStringLiteral("-y"));
    // The member form applies the folder "/out" and suffix "-y" given at construction, so
    // "/p/q.tif" becomes "/out/q-y.tif".
    EXPECT_EQ(delegate.GenerateSaveFileFullPath(QStringLiteral("/p/q.tif")), QStringLiteral("/out/q-y.tif"));
}

TEST(OutputNaming, ShortenedFolderPaths)
{
    // Folders under home are shown relative to it, with trailing slashes, doubled slashes and "./"
    // removed; folders elsewhere are only cleaned.
    const QString home = QDir::homePath();
    EXPECT_EQ(ShortenFolderPath(home + "/Desktop/"), QStringLiteral("Desktop"));
    EXPECT_EQ(ShortenFolderPath(home + "/Pictures/Out"), QStringLiteral("Pictures/Out"));
    EXPECT_EQ(ShortenFolderPath(home + "/Pictures//Out/./"), QStringLiteral("Pictures/Out"));
    EXPECT_EQ(ShortenFolderPath(QStringLiteral("/srv/photos/")), QStringLiteral("/srv/photos"));
    EXPECT_EQ(ShortenFolderPath(home), home); // the home folder itself has no "home/" in it
    // The home prefix is matched case-sensitively, so an upper-cased home path comes back
    // unchanged.
    EXPECT_EQ(ShortenFolderPath(home.toUpper() + "/Desktop"), home.toUpper() + "/Desktop");
}

TEST(DiskDelegate, ForwardsProgressWithTheSourcePathAndCountsImages)
{
    RecordingProgress progress;
    RenderAndSaveToDiskDelegate delegate(&progress, QString(), QString());
    // The begin call accepts the three names and counts them, which gives every files line its
    // count of 3.
    EXPECT_TRUE(delegate.BeginRenderingAllImages({"/p/a.tif", "/p/b.tif", "/p/c.tif"}));
    delegate.WillRenderImage(0, QStringLiteral("/p/a.tif"), {});
    // The text passed in is replaced by the current source path, so "ignored" is forwarded as
    // "/p/a.tif".
    delegate.UpdateProgress(0.25, QStringLiteral("ignored"));
    progress.abort = true;
    EXPECT_TRUE(delegate.CheckAbort());

    QString errors;
    delegate.FinishedRenderingImage(nullptr, TWResult_Aborted, errors);
    EXPECT_TRUE(errors.isEmpty()) << "a cancelled render adds nothing";
    delegate.WillRenderImage(1, QStringLiteral("/p/b.tif"), {});
    // A failure adds "Unable to process '<source>'."; running out of memory adds ": Ran out of
    // memory." to the same line.
    delegate.FinishedRenderingImage(nullptr, TWResult_Failure, errors);
    delegate.WillRenderImage(2, QStringLiteral("/p/c.tif"), {});
    delegate.FinishedRenderingImage(nullptr, TWResult_OutOfMemory, errors);

    // The finished count rises on every FinishedRenderingImage, whatever its result, and ends at
    // 3/3, matching FinishedCount.
    EXPECT_EQ(progress.calls, QStringList({"files 0/3", "progress 0.25 /p/a.tif", "files 1/3", "files 1/3",
                                           "files 2/3", "files 2/3", "files 3/3"}));
    EXPECT_EQ(errors, QStringLiteral("Unable to process '/p/b.tif'.\n"
                                     "Unable to process '/p/c.tif': Ran out of memory.\n"));
    EXPECT_EQ(delegate.FinishedCount(), 3);
    // Every buffer handed over was null, so nothing was written and no output path is set.
    EXPECT_TRUE(delegate.OutputPath().isEmpty());

    // Without a wrapped delegate, CheckAbort answers false and the output length is 0.
    RenderAndSaveToDiskDelegate alone(nullptr, QString(), QString());
    EXPECT_FALSE(alone.CheckAbort());
    alone.UpdateProgress(0.5, QString()); // goes nowhere
    EXPECT_EQ(alone.GetOutputLength(), 0);
}

class DiskDelegateFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Settings are cleared so that values left behind by another test cannot change what gets
        // read or written.
        ASSERT_TRUE(m_dir.isValid());
        QSettings().clear();
        ImageIO io;
        io.WriteImage(QString(), path("in.tif"), std::nullopt, toy::PatternBuffer<unsigned char>(IntRect(0, 0, 6, 4), 3),
                      0.8f);
    }
    QString path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }
    // The message ImageIO throws for the file, or an empty string if it reads; it builds the
    // expected error line without copying the reader's wording.
    static QString ReadFailure(const QString& file)
    {
        try {
            ImageIO().ReadImage(file);
        } catch (const ImageIOException& e) {
            return e.message;
        }
        return QString();
    }

    QTemporaryDir m_dir;
};

TEST_F(DiskDelegateFiles, ReadsTheCurrentFileAndWritesUnderTheOutputName)
{
    // Output goes into the same folder, with "-out" placed before the extension.
    RenderAndSaveToDiskDelegate delegate(nullptr, m_dir.path(), QStringLiteral("-out"));
    delegate.BeginRenderingAllImages({path("in.tif")});
    delegate.WillRenderImage(0, path("in.tif"), {});
    QString errors;
    PixelOrganization organization;
    IntRect layer, document, selection;
    auto buffer = delegate.ReadImage(errors, organization, layer, document, selection);
    ASSERT_TRUE(buffer);
    EXPECT_TRUE(errors.isEmpty());
    // A three-sample TIFF reads as RGB, and the layer, document and selection rectangles all cover
    // the whole 6 × 4 image.
    EXPECT_EQ(organization, PixelOrganization::RGB());
    EXPECT_EQ(layer, IntRect(0, 0, 6, 4));
    EXPECT_EQ(document, layer);
    EXPECT_EQ(selection, layer);

    delegate.FinishedRenderingImage(buffer, TWResult_Success, errors);
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    // "in.tif" with suffix "-out" is written as "in-out.tif" in the temporary folder.
    EXPECT_EQ(delegate.OutputPath(), path("in-out.tif"));
    ImageIO check;
    check.ReadImage(path("in-out.tif"));
    EXPECT_EQ(check.InputImage()->Rect(), IntRect(0, 0, 6, 4));
}

TEST_F(DiskDelegateFiles, ReadAndWriteFailuresBecomeLines)
{
    QFile broken(path("broken.jpg"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // A file named .jpg whose bytes are not a JPEG.
    broken.write("no JPEG here");
    broken.close();

    // The output folder is never created, so every write from this delegate must fail.
    RenderAndSaveToDiskDelegate delegate(nullptr, path("missing-folder"), QString());
    delegate.BeginRenderingAllImages({path("broken.jpg"), path("in.tif")});
    QString errors;
    PixelOrganization organization;
    IntRect layer, document, selection;

    // A good read first, so that the failed one cannot hand back the reader's previous image.
    delegate.WillRenderImage(1, path("in.tif"), {});
    auto good = delegate.ReadImage(errors, organization, layer, document, selection);
    ASSERT_TRUE(good);

    delegate.WillRenderImage(0, path("broken.jpg"), {});
    // A failed read returns null, adds "Unable to load '<path>': <reader message>", and resets the
    // organization and layer rectangle instead of leaving values from the earlier read.
    EXPECT_FALSE(delegate.ReadImage(errors, organization, layer, document, selection));
    EXPECT_EQ(errors, QStringLiteral("Unable to load '%1': %2\n").arg(path("broken.jpg"), ReadFailure(path("broken.jpg"))));
    EXPECT_EQ(organization.samplesPerPixel, 0);
    EXPECT_TRUE(layer.IsEmpty());

    // Writing into a folder that does not exist.
    errors.clear();
    // The good buffer is attributed to in.tif again, so its output name is "missing-folder/in.tif"
    // (the suffix is empty).
    delegate.WillRenderImage(1, path("in.tif"), {});
    delegate.FinishedRenderingImage(good, TWResult_Success, errors);
    // The line names the file it tried to write and the missing folder, not the source.
    EXPECT_EQ(errors, QStringLiteral("Unable to save '%1': The folder '%2' does not exist.\n")
                          .arg(path("missing-folder/in.tif"), path("missing-folder")));
    EXPECT_TRUE(delegate.OutputPath().isEmpty());
    EXPECT_FALSE(QFile::exists(path("missing-folder/in.tif")));

    // Writing into a read-only folder (read-only also for a process that could write it anyway):
    // the line says so and names the folder.
    ASSERT_TRUE(QDir().mkpath(path("read-only")));
    // Read and execute for everyone but write for no one.
    ASSERT_TRUE(QFile::setPermissions(path("read-only"), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                             QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    RenderAndSaveToDiskDelegate readOnly(nullptr, path("read-only"), QString());
    readOnly.BeginRenderingAllImages({path("in.tif")});
    errors.clear();
    readOnly.WillRenderImage(0, path("in.tif"), {});
    readOnly.FinishedRenderingImage(good, TWResult_Success, errors);
    EXPECT_EQ(errors, QStringLiteral("Unable to save '%1': The folder '%2' is not writable.\n")
                          .arg(path("read-only/in.tif"), path("read-only")));
    EXPECT_TRUE(readOnly.OutputPath().isEmpty());
    // The folder stays empty, so the failed save leaves neither a partial file nor a hidden
    // temporary one.
    EXPECT_EQ(QDir(path("read-only")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    // Write permission is given back so the temporary folder can be removed.
    QFile::setPermissions(path("read-only"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(RemoteDelegate, CountsAndForwardsButWritesNothing)
{
    RecordingProgress host;
    RemoteRenderDelegate delegate(&host, QString(), QString());
    EXPECT_TRUE(delegate.BeginRenderingAllImages({"Untitled-1", "Untitled-2"}));
    // Unlike the disk delegate, the remote one keeps no image count and no current file.
    EXPECT_EQ(delegate.ImageCount(), 0);
    delegate.WillRenderImage(0, QStringLiteral("Untitled-1"), {});
    EXPECT_TRUE(delegate.CurrentFile().isEmpty());
    delegate.UpdateProgress(0.5, QStringLiteral("x"));
    QString errors;
    // Neither a failure nor a success adds an error line.
    delegate.FinishedRenderingImage(nullptr, TWResult_Failure, errors);
    delegate.FinishedRenderingImage(nullptr, TWResult_Success, errors);
    delegate.FinishedRenderingAllImages(QStringLiteral("never shown\n"));
    EXPECT_TRUE(errors.isEmpty());
    // The forwarded text is the (empty) current file instead of "x"; each finish reports the
    // running count against a count of 0.
    EXPECT_EQ(host.calls, QStringList({"progress 0.5 ", "files 1/0", "files 2/0"}));
    EXPECT_TRUE(delegate.OutputPath().isEmpty());
}

// An unreadable or missing file gives an empty array, so its comparison simply fails.
QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// White − sample, as the toy pipeline renders.
template <typename T>
std::shared_ptr<TWImageBuffer> Inverted(const TWImageBuffer& image)
{
    // Same rectangle, sizeof(T) bytes per sample, and the same number of samples as the source.
    auto out = std::make_shared<TWImageBuffer>(image.Rect(), int(sizeof(T)), image.SamplesPerPixel());
    // Samples per row, for example 57 × 3 = 171 for a 57-pixel-wide RGB row.
    const size_t count = size_t(image.Rect().Width()) * size_t(image.SamplesPerPixel());
    for (int y = image.Rect().top; y < image.Rect().bottom; ++y) {
        const T* s = reinterpret_cast<const T*>(image.RowAddress(y));
        T* d = reinterpret_cast<T*>(out->RowAddress(y));
        for (size_t i = 0; i < count; ++i)
            d[i] = T(SampleRange<T>::White - s[i]);
    }
    return out;
}

} // namespace

// Through the batch renderer, the disk delegate writes each output while the render finishes it:
// a rendered file is the same as a write of the finished output by a reader of the source; a
// render that fails or is cancelled leaves the source as it was, with no temporary file beside it.
TEST_F(DiskDelegateFiles, OutputWrittenDuringTheRenderReplacesTheSourceOnlyOnSuccess)
{
    // The batch environment and analytics recorder must exist while the Renderer runs.
    batchtest::BatchEnvironment env;
    batchtest::RecordingAnalytics analytics;
    ImageIO().WriteImage(QString(), path("photo.tif"), std::nullopt,
                         toy::PatternBuffer<unsigned short>(IntRect(0, 0, 57, 43), 3), 0.8f);
    ImageIO().WriteImage(QString(), path("photo.jpg"), std::nullopt,
                         toy::PatternBuffer<unsigned char>(IntRect(0, 0, 57, 43), 3), 0.8f);
    // Hidden files are listed too, so a leftover temporary file would show up even if its name
    // starts with a dot.
    const auto filesNow = [this] { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); };
    // The folder's contents once both sources exist; every render must leave exactly these files.
    const QStringList files = filesNow();

    enum class Ending { Failure, Abort, Success };
    for (const char* name : {"photo.tif", "photo.jpg"}) {
        const QString source = path(QLatin1String(name));
        for (const Ending ending : {Ending::Failure, Ending::Abort, Ending::Success}) {
            SCOPED_TRACE(::testing::Message() << name << " ending " << int(ending));
            const QByteArray before = FileBytes(source);
            // The fake environment holds only the current source, so each render is a batch of
            // one.
            env.Fake().images.clear();
            const int id = env.Fake().Add(source);
            // Failure throws from a row task; Abort holds the row until the render's abort poll
            // reports a cancel; Success returns at once.
            const auto task = [ending](const AbortTester* abort) {
                if (ending == Ending::Failure)
                    throw std::runtime_error("task failure");
                while (ending == Ending::Abort && !abort->Test())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            };
            env.hooks.beforeRow8 = [task](const RenderParameters<unsigned char>* r, int) { task(r->abortTester); };
            env.hooks.beforeRow16 = [task](const RenderParameters<unsigned short>* r, int) { task(r->abortTester); };

            // What a write of the finished output gives: the source inverted, written by a reader of it.
            ImageIO reader;
            // The reference is written by a reader of the source, with the JPEG quality from
            // settings, so the encoding matches what the batch save uses.
            reader.ReadImage(source);
            const auto& picture = *reader.InputImage();
            const QString referencePath = path(QStringLiteral("reference.") + QFileInfo(source).suffix());
            reader.WriteImage(QString(), referencePath, std::nullopt,
                              picture.BytesPerSample() == 2 ? Inverted<unsigned short>(picture)
                                                            : Inverted<unsigned char>(picture),
                              ImageIO::JpegQualityFromSettings());
            const QByteArray reference = FileBytes(referencePath);
            // Removed again so the folder listing still matches.
            QFile::remove(referencePath);

            RecordingProgress progress;
            // The cancel is set before the render starts, so the first abort poll sees it.
            progress.abort = ending == Ending::Abort;
            QStringList lines;
            BatchSaveDelegate delegate(&progress, false, [&lines](const QString& line) { lines.append(line); });
            const TWResult result = Renderer().RenderImagesWithDelegate(&delegate, {id});
            EXPECT_EQ(filesNow(), files) << "no temporary file left";
            if (ending == Ending::Success) {
                EXPECT_EQ(result, TWResult_Success);
                EXPECT_EQ(delegate.OutputPath(), source);
                // On success the source itself is the output, and its bytes equal the reference
                // write.
                EXPECT_EQ(FileBytes(source), reference);
                EXPECT_EQ(lines, QStringList({QStringLiteral("Saved '%1'.").arg(source)}));
            } else {
                EXPECT_EQ(result, ending == Ending::Abort ? TWResult_Aborted : TWResult_Failure);
                EXPECT_TRUE(delegate.OutputPath().isEmpty());
                // On failure or cancel the source keeps its bytes; only a failure adds a line, a
                // cancel adds none.
                EXPECT_EQ(FileBytes(source), before);
                EXPECT_EQ(lines, ending == Ending::Abort ? QStringList()
                                                         : QStringList({QStringLiteral("Unable to process '%1'.").arg(source)}));
            }
        }
    }
}
