/*
 * Tests the standalone host adapter. The areas covered are its list of files and their
 * identifiers, the launch mode taken from the launching process, and loading with warnings and
 * removal of unreadable files. They also cover pixel reads at 8 and 16 bits, with and without
 * scaling or the reduced-copy pyramid, plus mask and output writes, colour conversion and display
 * correction. SetUp writes three TIFF patterns and a damaged JPEG into a temporary folder.
 * makeAdapter builds an adapter over a fake process table and records warnings, quits and the
 * added, removed and render signals in fixture fields. Expected pixels are computed separately
 * with the same imaging helpers and compared through samePixels.
 */
#include "FakeProcessFacts.h"
#include "support/EnvironmentGuard.h"

#include "app/StandaloneHostAdapter.h"
#include "imageio/ImageIO.h"
#include "filter/GeneralFilter.h"
#include "filter/params/ParameterKeys.h"
#include "imaging/Masking.h"
#include "imaging/RegionScaler.h"
#include "imaging/qt/TWColor.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>

namespace {

// Fills an 8-bit, three-sample buffer with a pattern that differs by position; the casts wrap
// values at 256. For example, pixel (2, 5) holds 19, 26 and 10.
std::shared_ptr<TWImageBuffer> pattern8(int width, int height)
{
    auto b = std::make_shared<TWImageBuffer>(IntRect(0, 0, width, height), 1, 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* p = b->PixelAddress(x, y);
            p[0] = static_cast<unsigned char>(7 * x + y);
            p[1] = static_cast<unsigned char>(3 * y + 11);
            p[2] = static_cast<unsigned char>((x * y) & 255);
        }
    return b;
}

// 16-bit samples over the whole range, 32768 (full) at the origin.
std::shared_ptr<TWImageBuffer> pattern16(int width, int height)
{
    // Reducing modulo 32769 keeps every sample within 0..32768; for example, channel 0 at (1, 2)
    // is 997 + 62 = 1059.
    auto b = std::make_shared<TWImageBuffer>(IntRect(0, 0, width, height), 2, 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto* p = reinterpret_cast<unsigned short*>(b->PixelAddress(x, y));
            p[0] = static_cast<unsigned short>((x * 997 + y * 31) % 32769);
            p[1] = static_cast<unsigned short>((y * 1301 + x) % 32769);
            p[2] = static_cast<unsigned short>((x * y * 7) % 32769);
        }
    // The origin is then overwritten with 32768 in every channel, so tests can check how full
    // scale converts.
    auto* origin = reinterpret_cast<unsigned short*>(b->PixelAddress(0, 0));
    origin[0] = origin[1] = origin[2] = 32768;
    return b;
}

// Reads channel c at (x, y) as an unsigned short when the buffer has two bytes per sample, and as
// a byte otherwise.
int sample(const TWImageBuffer& b, int x, int y, int c)
{
    const unsigned char* p = b.PixelAddress(x, y);
    return b.BytesPerSample() == 2 ? reinterpret_cast<const unsigned short*>(p)[c] : p[c];
}

// Requires equal rectangles and sample widths, then compares the first three channels at every
// pixel; any further channels are not compared.
bool samePixels(const TWImageBuffer& a, const TWImageBuffer& b)
{
    if (!(a.Rect() == b.Rect()) || a.BytesPerSample() != b.BytesPerSample())
        return false;
    for (int y = a.Rect().top; y < a.Rect().bottom; ++y)
        for (int x = a.Rect().left; x < a.Rect().right; ++x)
            for (int c = 0; c < 3; ++c)
                if (sample(a, x, y, c) != sample(b, x, y, c))
                    return false;
    return true;
}

// Sets every byte to value, so a 16-bit buffer filled with 0x5A reads 0x5A5A per sample. Tests use
// the fill to see whether a failed call wrote anything.
std::shared_ptr<TWImageBuffer> filled(const IntRect& rect, int bytes, int samples, unsigned char value)
{
    auto b = std::make_shared<TWImageBuffer>(rect, bytes, samples);
    std::memset(b->Data(), value, static_cast<size_t>(b->SizeInBytes()));
    return b;
}

class StandaloneHostAdapterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Writes the fixtures through ImageIO itself, so the adapter's reads can be compared with
        // these exact patterns.
        writeImage(QStringLiteral("small8.tif"), pattern8(40, 30));
        writeImage(QStringLiteral("small16.tif"), pattern16(40, 30));
        writeImage(QStringLiteral("large8.tif"), pattern8(300, 200));
        // Text in a .jpg file gives a file that exists but cannot be decoded.
        QFile bad(path(QStringLiteral("broken.jpg")));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("this is not a JPEG file");
    }

    QString path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }

    void writeImage(const QString& name, const std::shared_ptr<TWImageBuffer>& pixels)
    {
        ImageIO io;
        io.WriteImage(QString(), path(name), std::nullopt, pixels, 0.8f);
    }

    // The message ImageIO gives for a file, as the adapter's texts embed it.
    static QString readFailure(const QString& file)
    {
        // Returns the message of the ImageIOException thrown by reading the file, or an empty
        // string if the read succeeds. Tests rebuild the adapter's warning text from it instead of
        // fixing its wording.
        try {
            ImageIO io;
            io.ReadImage(file);
        } catch (const ImageIOException& e) {
            return e.message;
        }
        return QString();
    }

    // An adapter whose parent process is `parent` (a program path), recording what it shows,
    // emits and asks of the application.
    std::unique_ptr<StandaloneHostAdapter> makeAdapter(const QString& parent = QStringLiteral("/usr/bin/bash"),
                                                       const QString& version = QString())
    {
        // The fake process table holds an entry for the parent program, with an optional version,
        // from which the adapter derives its launch mode.
        auto facts = std::make_shared<FakeProcessFacts>();
        facts->Add(50, {1, parent, {parent}, version}).StartedBy(50);
        StandaloneHostAdapter::Environment environment;
        environment.processFacts = facts;
        // Warnings are captured as (title, text) pairs instead of being shown, and a request to
        // quit is only counted.
        environment.showWarning = [this](const QString& title, const QString& text) { warnings.append({title, text}); };
        environment.quitApplication = [this] { ++quits; };
        auto adapter = std::make_unique<StandaloneHostAdapter>(environment);
        // Each emission's identifier list is appended, so a test sees both how often a signal
        // fired and with what.
        QObject::connect(adapter.get(), &IHostAdapter::FilesAdded, [this](QList<int> ids) { added.append(ids); });
        QObject::connect(adapter.get(), &IHostAdapter::FilesRemoved, [this](QList<int> ids) { removed.append(ids); });
        QObject::connect(adapter.get(), &IHostAdapter::RenderFiles, [this](QList<int> ids) { rendered.append(ids); });
        return adapter;
    }

    // Returns at once if the pyramid is already complete. Otherwise it runs an event loop until
    // ImagePyramidDone or a 120-second timer, then reports completeness, so a timeout fails the
    // test instead of hanging it.
    bool waitForPyramid(StandaloneHostAdapter& adapter)
    {
        if (adapter.Pyramid().IsComplete())
            return true;
        QEventLoop loop;
        QObject::connect(&adapter, &IHostAdapter::ImagePyramidDone, &loop, &QEventLoop::quit);
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        loop.exec();
        return adapter.Pyramid().IsComplete();
    }

    QTemporaryDir m_dir;
    QList<std::pair<QString, QString>> warnings;
    // One entry per signal emission, in order; an empty entry is still an emission.
    QList<QList<int>> added, removed, rendered;
    int quits = 0;
};

} // namespace

// --- image list -----------------------------------------------------------------------------------

TEST_F(StandaloneHostAdapterTest, IdentifiersAreNeverReused)
{
    // Identifiers keep counting past any removed one: after 1 is removed, the next file gets 3,
    // not 1.
    auto adapter = makeAdapter();
    adapter->addFiles({QStringLiteral("/p/a.jpg"), QStringLiteral("/p/b.jpg"), QStringLiteral("/p/c.jpg")});
    EXPECT_EQ(adapter->GetAllIDs(), (QList<int>{0, 1, 2}));
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(added[0], (QList<int>{0, 1, 2}));

    QList<int> one{1};
    adapter->removeFiles(one);
    EXPECT_EQ(adapter->GetAllIDs(), (QList<int>{0, 2}));
    EXPECT_EQ(removed, (QList<QList<int>>{{1}}));
    adapter->addFiles({QStringLiteral("/p/d.jpg")});
    EXPECT_EQ(adapter->GetAllIDs(), (QList<int>{0, 2, 3}));
    EXPECT_EQ(adapter->NumberOfFiles(), 3);
    EXPECT_TRUE(adapter->MultipleFiles());

    // A removed identifier answers like an unknown one.
    EXPECT_EQ(adapter->GetRandomSeed(1), 0);
    EXPECT_TRUE(adapter->GetFileName(1).isEmpty());
    FilterParametersMap parameters;
    parameters.insert(Keys::FiMO, Keys::l4bw);
    // Setting parameters for a removed identifier does not bring it back into the list.
    adapter->SetParametersMap(1, parameters);
    EXPECT_EQ(adapter->GetAllIDs(), (QList<int>{0, 2, 3}));

    // Removing only unknown identifiers emits nothing.
    QList<int> unknown{1, 7};
    adapter->removeFiles(unknown);
    // Still one entry: the first removal is the only FilesRemoved emission.
    EXPECT_EQ(removed.size(), 1);
}

TEST_F(StandaloneHostAdapterTest, PathsAreTakenAsTheyAreAndAddedOnce)
{
    // A backslash is an ordinary character of a Linux file name; a relative path is made absolute.
    auto adapter = makeAdapter();
    // The repeated /q/new.jpg gets no second identifier, so only 0 and 1 are emitted.
    adapter->addFiles({QStringLiteral("C:\\photos\\x.jpg"), QStringLiteral("/q/new.jpg"), QStringLiteral("/q/new.jpg")});
    EXPECT_EQ(added.last(), (QList<int>{0, 1}));
    EXPECT_EQ(adapter->GetFileName(0), QDir::current().absoluteFilePath(QStringLiteral("C:\\photos\\x.jpg")));
    EXPECT_EQ(adapter->GetFileName(1), QStringLiteral("/q/new.jpg"));

    // The same files under other spellings are not added again.
    adapter->addFiles({QStringLiteral("/q/./new.jpg"), QStringLiteral("/q/sub/../new.jpg"), QStringLiteral("//q/new.jpg")});
    // FilesAdded fires a second time, with an empty list.
    EXPECT_EQ(added.size(), 2);
    EXPECT_TRUE(added.last().isEmpty()); // emitted also when nothing was new

    // The forward-slash spelling is another relative path, and "New.jpg" differs in case, so both
    // are new and get 2 and 3.
    adapter->addFiles({QStringLiteral("C:/photos/x.jpg"), QStringLiteral("/q/New.jpg")}); // other files
    EXPECT_EQ(added.last(), (QList<int>{2, 3}));
}

TEST_F(StandaloneHostAdapterTest, AFileReachedThroughALinkOrAFolderIsAddedOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("a.jpg")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // A symbolic link to a.jpg in the same folder.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("a.jpg")), dir.filePath(QStringLiteral("link.jpg"))));
    auto adapter = makeAdapter();
    // The link and its target resolve to one canonical path, so only the first name gets an
    // identifier.
    adapter->addFiles({dir.filePath(QStringLiteral("link.jpg")), dir.filePath(QStringLiteral("a.jpg"))});
    EXPECT_EQ(added.last(), (QList<int>{0}));
    EXPECT_EQ(adapter->GetFileName(0), QFileInfo(dir.filePath(QStringLiteral("a.jpg"))).canonicalFilePath())
        << "the file itself is written, the link stays a link";
}

// Each of forty files must get a seed within 1..2147483646, and the set of size 40 shows that no
// two seeds are the same.
TEST_F(StandaloneHostAdapterTest, SeedsAreDrawnPerImageWithinTheGeneratorRange)
{
    auto adapter = makeAdapter();
    QStringList files;
    for (int i = 0; i < 40; ++i)
        files << QStringLiteral("/p/%1.jpg").arg(i);
    adapter->addFiles(files);
    std::set<int> seeds;
    for (int id : adapter->GetAllIDs()) {
        const int seed = adapter->GetRandomSeed(id);
        EXPECT_GE(seed, 1);
        EXPECT_LE(seed, 2147483646);
        seeds.insert(seed);
    }
    EXPECT_EQ(seeds.size(), 40u);
}

TEST_F(StandaloneHostAdapterTest, ParametersPerImage)
{
    auto adapter = makeAdapter();
    adapter->addFiles({QStringLiteral("/p/a.jpg")});
    EXPECT_TRUE(adapter->GetParametersMap(0).isEmpty());
    EXPECT_EQ(adapter->GetParametersMap(9), FilterParametersMap()); // no filter object: a new map

    FilterParametersMap stored;
    stored.insert(Keys::FiMO, Keys::l4bw);
    adapter->SetParametersMap(0, stored);
    EXPECT_EQ(adapter->GetParametersMap(0), stored);

    // Once a filter exists on the adapter, an unknown identifier yields that filter's current
    // parameters, while a file with a stored map still gets its own.
    GeneralFilter general(adapter.get(), 0);
    EXPECT_EQ(adapter->GetParametersMap(9), FilterParametersMap(general.CurrentParameters()));
    EXPECT_EQ(adapter->GetParametersMap(0), stored);
}

// --- launch mode ----------------------------------------------------------------------------------

TEST_F(StandaloneHostAdapterTest, LaunchModeAndOK)
{
    auto byUser = makeAdapter(QStringLiteral("/usr/bin/nautilus"));
    // This parent program gives mode 1, in which OK emits no render request.
    EXPECT_EQ(byUser->launchMode(), 1);
    byUser->addFiles({QStringLiteral("/p/a.jpg"), QStringLiteral("/p/b.jpg")});
    byUser->onOK();
    EXPECT_TRUE(rendered.isEmpty());

    auto byLightroom = makeAdapter(QStringLiteral("/opt/Adobe/Lightroom"), QStringLiteral("5.0"));
    // This parent path and version give mode 2, and HostVersion puts a prefix before the version.
    EXPECT_EQ(byLightroom->launchMode(), 2);
    EXPECT_EQ(byLightroom->HostVersion(), QStringLiteral("LR 5.0"));
    byLightroom->addFiles({QStringLiteral("/p/a.jpg"), QStringLiteral("/p/b.jpg"), QStringLiteral("/p/c.jpg")});
    QList<int> middle{1};
    byLightroom->removeFiles(middle);
    // In mode 2, OK asks to render every remaining file: identifiers 0 and 2 once 1 is removed.
    byLightroom->onOK();
    EXPECT_EQ(rendered, (QList<QList<int>>{{0, 2}}));

    GeneralFilter general(byLightroom.get(), 0);
    EXPECT_TRUE(byLightroom->isStandAlone());
    EXPECT_TRUE(byLightroom->shouldReportSession());
}

// --- loading --------------------------------------------------------------------------------------

TEST_F(StandaloneHostAdapterTest, UnreadableFileIsReportedRemovedAndTheFirstRemainingBecomesCurrent)
{
    auto adapter = makeAdapter();
    const QString broken = path(QStringLiteral("broken.jpg"));
    adapter->addFiles({path(QStringLiteral("small8.tif")), broken, path(QStringLiteral("small16.tif"))});
    // The call succeeds because an image became current, even though it is not the one asked for.
    EXPECT_TRUE(adapter->SetCurrentImage(1, true));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0].first, QStringLiteral("Lumivane"));
    const QString message = readFailure(broken);
    ASSERT_FALSE(message.isEmpty());
    EXPECT_EQ(warnings[0].second, QStringLiteral("Unable to load '%1': %2").arg(broken, message));
    EXPECT_EQ(removed, (QList<QList<int>>{{1}}));
    EXPECT_EQ(adapter->GetCurrentFile(), 0);
    EXPECT_EQ(adapter->GetDocumentName(), QStringLiteral("small8.tif"));
    // The document area is the loaded file's 40 x 30 size, with one byte per channel since the
    // TIFF is 8-bit.
    EXPECT_EQ(adapter->GetDocumentArea(), IntRect(0, 0, 40, 30));
    EXPECT_EQ(adapter->GetBytesPerChannel(), 1);
    EXPECT_EQ(quits, 0);
}

TEST_F(StandaloneHostAdapterTest, FailuresThatEmptyTheListEndAnExternalRunOnly)
{
    // Three files fail: a damaged JPEG, a missing TIFF and a PNG that was never written. The list
    // ends empty with no current file (-1), and only mode 2 asks the application to quit.
    for (int mode : {1, 2}) {
        quits = 0;
        warnings.clear();
        // The assert below confirms that each path gives the mode the loop expects.
        auto adapter = makeAdapter(mode == 2 ? QStringLiteral("/opt/Aperture") : QStringLiteral("/usr/bin/bash"));
        ASSERT_EQ(adapter->launchMode(), mode);
        adapter->addFiles({path(QStringLiteral("broken.jpg")), path(QStringLiteral("missing.tif")),
                           path(QStringLiteral("picture.png"))});
        EXPECT_FALSE(adapter->SetCurrentImage(0, true));
        // One box that lists every file that failed, in the order tried.
        ASSERT_EQ(warnings.size(), 1);
        // The warning text holds one line per failure, joined by newlines.
        const QStringList lines = warnings[0].second.split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 3) << warnings[0].second.toStdString();
        const QStringList names = {QStringLiteral("broken.jpg"), QStringLiteral("missing.tif"), QStringLiteral("picture.png")};
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(lines[i].startsWith(QStringLiteral("Unable to load '%1'").arg(path(names[i])))) << lines[i].toStdString();
        EXPECT_EQ(adapter->NumberOfFiles(), 0);
        EXPECT_EQ(adapter->GetCurrentFile(), -1);
        EXPECT_EQ(quits, mode == 2 ? 1 : 0) << "mode " << mode;
    }
}

TEST_F(StandaloneHostAdapterTest, DamagedFilesBeforeAReadableOneShareOneBox)
{
    auto adapter = makeAdapter();
    const QString broken = path(QStringLiteral("broken.jpg"));
    const QString missing = path(QStringLiteral("missing.tif"));
    adapter->addFiles({broken, missing, path(QStringLiteral("small8.tif"))});
    // Loading starts at identifier 0 and moves past each failure until small8.tif, identifier 2,
    // loads.
    EXPECT_TRUE(adapter->SetCurrentImage(0, true));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0].second, QStringLiteral("Unable to load '%1': %2\nUnable to load '%3': %4")
                                      .arg(broken, readFailure(broken), missing, readFailure(missing)));
    EXPECT_EQ(adapter->GetCurrentFile(), 2);
    // Each failed file is removed in its own FilesRemoved emission, in the order tried.
    EXPECT_EQ(removed, (QList<QList<int>>{{0}, {1}}));

    // As the window's strip does: each removal at once asks for the image that is now first.
    warnings.clear();
    auto nested = makeAdapter();
    // The handler calls SetCurrentImage again from inside the removal signal. The failures met by
    // these nested calls still end in one box rather than one per call.
    QObject::connect(nested.get(), &IHostAdapter::FilesRemoved, nested.get(), [&nested] {
        if (!nested->GetAllIDs().isEmpty())
            nested->SetCurrentImage(nested->GetAllIDs().first(), true);
    });
    nested->addFiles({broken, missing, path(QStringLiteral("picture.png"))});
    EXPECT_FALSE(nested->SetCurrentImage(0, true));
    ASSERT_EQ(warnings.size(), 1);
    const QStringList lines = warnings[0].second.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3) << warnings[0].second.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Unable to load '%1'").arg(broken)));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Unable to load '%1'").arg(missing)));
}

TEST_F(StandaloneHostAdapterTest, QuietLoadsShowNothingAndBuildNoPyramid)
{
    auto adapter = makeAdapter();
    adapter->addFiles({path(QStringLiteral("broken.jpg")), path(QStringLiteral("large8.tif"))});
    // With warnings off, the broken file is still skipped and identifier 1 becomes current, but
    // nothing is shown.
    EXPECT_TRUE(adapter->SetCurrentImage(0, false));
    EXPECT_TRUE(warnings.isEmpty());
    EXPECT_EQ(adapter->GetCurrentFile(), 1);
    // No levels: a quiet load starts no reduced copies.
    EXPECT_EQ(adapter->Pyramid().LevelCount(), 0);
    EXPECT_FALSE(adapter->SetCurrentImage(42, true)); // not in the list: nothing changes
    EXPECT_EQ(adapter->GetCurrentFile(), 1);
}

TEST_F(StandaloneHostAdapterTest, ReadingAnImageThatIsNotCurrent)
{
    auto adapter = makeAdapter();
    adapter->addFiles({path(QStringLiteral("small16.tif")), path(QStringLiteral("broken.jpg"))});
    PixelOrganization organization;
    // ReadImageFromDisk loads a listed file and fills organization without changing the current
    // file.
    const auto image = adapter->ReadImageFromDisk(0, organization);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->BytesPerSample(), 2);
    EXPECT_EQ(organization, PixelOrganization::RGB());
    EXPECT_EQ(adapter->GetCurrentFile(), -1); // nothing became current

    // A failed read warns and drops the file, as a failed current load does; an unknown identifier
    // returns nothing.
    EXPECT_FALSE(adapter->ReadImageFromDisk(1, organization));
    ASSERT_EQ(warnings.size(), 1);
    const QString broken = path(QStringLiteral("broken.jpg"));
    EXPECT_EQ(warnings[0].second, QStringLiteral("Unable to load '%1': %2").arg(broken, readFailure(broken)));
    EXPECT_EQ(adapter->GetAllIDs(), (QList<int>{0}));
    EXPECT_FALSE(adapter->ReadImageFromDisk(5, organization));
}

// --- pixels ---------------------------------------------------------------------------------------

TEST_F(StandaloneHostAdapterTest, SixteenBitImageReadIntoEightBitBuffers)
{
    auto adapter = makeAdapter();
    adapter->addFiles({path(QStringLiteral("small16.tif"))});
    ASSERT_TRUE(adapter->SetCurrentImage(0, false));
    ASSERT_EQ(adapter->GetBytesPerChannel(), 2);
    const std::shared_ptr<TWImageBuffer> input = adapter->CurrentImageFile()->InputImage();
    ASSERT_TRUE(samePixels(*input, *pattern16(40, 30)));

    // Unscaled: (v * 255 + 16384) >> 15 per sample; 32768 becomes 255.
    auto eight = filled(IntRect(5, 4, 25, 20), 1, 3, 0);
    EXPECT_EQ(adapter->ReadInputPixels(*eight), TWResult_Success);
    EXPECT_EQ(sample(*eight, 10, 10, 0), (sample(*input, 10, 10, 0) * 255 + 16384) >> 15);
    // A 1 x 1 buffer at the origin reads the full-scale pixel that pattern16 placed there.
    auto corner = filled(IntRect(0, 0, 1, 1), 1, 3, 0);
    adapter->ReadInputPixels(*corner);
    EXPECT_EQ(sample(*corner, 0, 0, 1), 255);

    // Scaled: the image converted to 8 bits once, then resampled with the tent filter.
    TWImageBuffer converted(IntRect(0, 0, 40, 30), 1, 3);
    Image<unsigned char> convertedImage(PixelOrganization::RGB(), converted);
    TWImageUtils::CopyRegionToByte(Image<unsigned short>(PixelOrganization::RGB(), *input), convertedImage);
    Image<unsigned char> expected(PixelOrganization::RGB(), IntRect(0, 0, 17, 13));
    TWImageUtils::ScaleImage(expected, convertedImage, IntRect(0, 0, 40, 30), IntRect(0, 0, 17, 13), TWImageUtils::Tent);
    auto scaled = filled(IntRect(0, 0, 17, 13), 1, 3, 0);
    EXPECT_EQ(adapter->ReadScaledInputPixels(*scaled, Vector2<int>(17, 13)), TWResult_Success);
    EXPECT_TRUE(samePixels(*scaled, expected.Buffer()));

    // The same sample width is scaled directly; the layer's own size is the unscaled read.
    auto sixteen = filled(IntRect(0, 0, 17, 13), 2, 3, 0);
    EXPECT_EQ(adapter->ReadScaledInputPixels(*sixteen, Vector2<int>(17, 13)), TWResult_Success);
    Image<unsigned short> expected16(PixelOrganization::RGB(), IntRect(0, 0, 17, 13));
    TWImageUtils::ScaleImage(expected16, Image<unsigned short>(PixelOrganization::RGB(), *input), IntRect(0, 0, 40, 30),
                             IntRect(0, 0, 17, 13), TWImageUtils::Tent);
    EXPECT_TRUE(samePixels(*sixteen, expected16.Buffer()));
    // Asking for the layer's own 40 x 30 returns the input unchanged.
    auto full = filled(IntRect(0, 0, 40, 30), 2, 3, 0);
    EXPECT_EQ(adapter->ReadScaledInputPixels(*full, Vector2<int>(40, 30)), TWResult_Success);
    EXPECT_TRUE(samePixels(*full, *input));

    // Unsupported widths write nothing.
    auto floats = filled(IntRect(0, 0, 4, 4), 4, 3, 9);
    EXPECT_EQ(adapter->ReadInputPixels(*floats), TWResult_Failure);
    EXPECT_EQ(adapter->ReadScaledInputPixels(*floats, Vector2<int>(4, 4)), TWResult_Failure);
    // The fill byte 9 is still there, so the failing calls left the buffer alone.
    EXPECT_EQ(floats->Data()[0], 9);
}

TEST_F(StandaloneHostAdapterTest, EightBitImageCannotBeReadAsSixteen)
{
    auto adapter = makeAdapter();
    adapter->addFiles({path(QStringLiteral("small8.tif"))});
    ASSERT_TRUE(adapter->SetCurrentImage(0, false));
    // 0x5A in every byte reads back as 0x5A5A, showing that the refused read wrote nothing.
    auto sixteen = filled(IntRect(0, 0, 8, 8), 2, 3, 0x5A);
    EXPECT_EQ(adapter->ReadInputPixels(*sixteen), TWResult_Failure);
    EXPECT_EQ(sample(*sixteen, 3, 3, 1), 0x5A5A);
    auto eight = filled(IntRect(0, 0, 40, 30), 1, 3, 0);
    EXPECT_EQ(adapter->ReadInputPixels(*eight), TWResult_Success);
    EXPECT_TRUE(samePixels(*eight, *pattern8(40, 30)));

    // A failed scaling is reported, not passed off as a successful read: a buffer with fewer
    // samples per pixel than the image's layout cannot take the result.
    auto narrow = filled(IntRect(0, 0, 10, 10), 1, 2, 0x33);
    EXPECT_EQ(adapter->ReadScaledInputPixels(*narrow, Vector2<int>(10, 10)), TWResult_Failure);
    // The fill byte is unchanged after the refused scaling.
    EXPECT_EQ(narrow->Data()[0], 0x33);
}

TEST_F(StandaloneHostAdapterTest, PreviewReadsComeFromThePyramidOnceItExists)
{
    auto adapter = makeAdapter();
    int done = 0;
    QObject::connect(adapter.get(), &IHostAdapter::ImagePyramidDone, [&] { ++done; });
    adapter->addFiles({path(QStringLiteral("large8.tif"))});

    // Before the pyramid exists the pyramid flag changes nothing.
    ASSERT_TRUE(adapter->SetCurrentImage(0, false));
    Image<unsigned char> withFlag(PixelOrganization::RGB(), IntRect(0, 0, 60, 40));
    Image<unsigned char> without(PixelOrganization::RGB(), IntRect(0, 0, 60, 40));
    EXPECT_EQ(adapter->ReadScaledInputPixels(withFlag, Vector2<int>(60, 40), true), TWResult_Success);
    EXPECT_EQ(adapter->ReadScaledInputPixels(without, Vector2<int>(60, 40), false), TWResult_Success);
    EXPECT_TRUE(samePixels(withFlag.Buffer(), without.Buffer()));

    // A load with warnings on starts the pyramid build, which finishes later and fires
    // ImagePyramidDone exactly once.
    ASSERT_TRUE(adapter->SetCurrentImage(0, true));
    ASSERT_TRUE(waitForPyramid(*adapter));
    EXPECT_EQ(done, 1);
    // The 300 x 200 image has three levels. For a 60 x 40 request, getImage gives the 75 x 50
    // level, and the expected preview is that level tent-scaled to 60 x 40.
    ASSERT_EQ(adapter->Pyramid().LevelCount(), 3);
    const auto level = adapter->Pyramid().getImage(IntRect(0, 0, 60, 40));
    ASSERT_EQ(level->Rect(), IntRect(0, 0, 75, 50));
    Image<unsigned char> expected(PixelOrganization::RGB(), IntRect(0, 0, 60, 40));
    TWImageUtils::ScaleImage(expected, *level, level->Rect(), IntRect(0, 0, 60, 40), TWImageUtils::Tent);
    EXPECT_EQ(adapter->ReadScaledInputPixels(withFlag, Vector2<int>(60, 40), true), TWResult_Success);
    EXPECT_TRUE(samePixels(withFlag.Buffer(), expected.Buffer()));

    // An empty image is left alone.
    Image<unsigned char> empty(PixelOrganization::RGB(), IntRect(0, 0, 0, 0));
    EXPECT_EQ(adapter->ReadScaledInputPixels(empty, Vector2<int>(60, 40), true), TWResult_Success);

    // A new current image clears the pyramid first.
    adapter->addFiles({path(QStringLiteral("small8.tif"))});
    ASSERT_TRUE(adapter->SetCurrentImage(1, false));
    EXPECT_EQ(adapter->Pyramid().LevelCount(), 0);
}

// The live preview's reader and display corrector, run off the GUI thread, give the pixels of the
// GUI-thread forms; a read of parts gives the same bytes as one read of the whole.
TEST_F(StandaloneHostAdapterTest, PoolReaderAndCorrectorGiveTheGuiThreadPixels)
{
    // EnvironmentGuard puts DISPLAY back when the test ends.
    EnvironmentGuard env;
    env.Set("DISPLAY", std::nullopt); // the display counts as sRGB
    auto adapter = makeAdapter();
    adapter->addFiles({path(QStringLiteral("large8.tif"))});
    ASSERT_TRUE(adapter->SetCurrentImage(0, false));
    EXPECT_FALSE(adapter->ScaledInputReaderFor(Vector2<int>(60, 40), true)) << "no reduced copies: GUI thread only";
    ASSERT_TRUE(adapter->SetCurrentImage(0, true));
    ASSERT_TRUE(waitForPyramid(*adapter));
    EXPECT_FALSE(adapter->ScaledInputReaderFor(Vector2<int>(60, 40), false)) << "not from the reduced copies";

    const IntRect layer = adapter->GetLayerArea();
    // Three sizes are read: a small preview, two thirds of the layer (200 x 133 for 300 x 200) and
    // the full layer.
    for (const Vector2<int> size : {Vector2<int>(60, 40), Vector2<int>(layer.Width() * 2 / 3, layer.Height() * 2 / 3),
                                    Vector2<int>(layer.Width(), layer.Height())}) {
        Image<unsigned char> whole(PixelOrganization::RGB(), IntRect(0, 0, size.x, size.y));
        ASSERT_EQ(adapter->ReadScaledInputPixels(whole, size, true), TWResult_Success);
        const IHostAdapter::ScaledInputReader reader = adapter->ScaledInputReaderFor(size, true);
        ASSERT_TRUE(reader);
        Image<unsigned char> parts(PixelOrganization::RGB(), whole.Rect());
        // DivideIntoSquares(5) splits the rectangle into pieces that blockingMap reads on pool
        // threads into views of one image; failures are counted atomically.
        const std::vector<IntRect> pieces = whole.Rect().DivideIntoSquares(5);
        std::atomic<int> failures{0};
        QtConcurrent::blockingMap(pieces, [&](const IntRect& piece) {
            Image<unsigned char> view(parts, piece);
            failures += reader(view) != TWResult_Success;
        });
        EXPECT_EQ(failures.load(), 0);
        EXPECT_TRUE(samePixels(parts.Buffer(), whole.Buffer())) << size.x << " x " << size.y;
    }

    Image<unsigned char> image(PixelOrganization::RGB(), IntRect(3, 2, 35, 22));
    for (int y = 2; y < 22; ++y)
        for (int x = 3; x < 35; ++x)
            for (int c = 0; c < 3; ++c)
                image.PixelAddress(x, y)[c] = static_cast<unsigned char>((x * 8 + y * 5 + c * 85) & 255);
    // The display output takes 4 bytes per pixel for the 32 x 20 image.
    std::vector<unsigned char> expected(32 * 20 * 4, 0), got(32 * 20 * 4, 0);
    adapter->ColorCorrect(&image, QPoint(), expected.data());
    const IHostAdapter::DisplayCorrector corrector = adapter->DisplayCorrectorFor(QPoint());
    ASSERT_TRUE(corrector);
    // The corrector runs on a pool thread and must give the same bytes as ColorCorrect on this
    // thread.
    QtConcurrent::run([&] { corrector(&image, got.data()); }).waitForFinished();
    EXPECT_EQ(got, expected);
}

TEST_F(StandaloneHostAdapterTest, MaskIsFullySelectedAtEverySupportedWidth)
{
    auto adapter = makeAdapter();
    auto eight = filled(IntRect(2, 2, 6, 5), 1, 1, 0);
    // With no selection the mask is full: 255 at 8 bits and 32768 at 16 bits. Four-byte samples
    // fail and leave the buffer untouched.
    EXPECT_EQ(adapter->ReadMaskPixels(IntRect(), *eight), TWResult_Success);
    EXPECT_EQ(sample(*eight, 5, 4, 0), 255);
    auto sixteen = filled(IntRect(0, 0, 3, 3), 2, 1, 0);
    EXPECT_EQ(adapter->ReadMaskPixels(IntRect(), *sixteen), TWResult_Success);
    EXPECT_EQ(sample(*sixteen, 2, 2, 0), 32768);
    auto four = filled(IntRect(0, 0, 3, 3), 4, 1, 0);
    EXPECT_EQ(adapter->ReadMaskPixels(IntRect(), *four), TWResult_Failure);
    EXPECT_EQ(four->Data()[0], 0);
    EXPECT_FALSE(adapter->GetWholeMask());
    EXPECT_FALSE(adapter->MaskExists());
    EXPECT_EQ(adapter->GetInputOrganization(nullptr), PixelOrganization::RGB()); // nothing loaded
}

TEST_F(StandaloneHostAdapterTest, OutputTilesLandInTheCurrentFilesOutputImage)
{
    auto adapter = makeAdapter();
    EXPECT_EQ(adapter->WriteOutputPixels(*filled(IntRect(0, 0, 4, 4), 1, 3, 1)), TWResult_Failure); // no image
    adapter->addFiles({path(QStringLiteral("small8.tif"))});
    ASSERT_TRUE(adapter->SetCurrentImage(0, false));
    // A 10 x 10 tile at (10, 10) filled with 77 lands at the same coordinates of the 40 x 30
    // output image.
    EXPECT_EQ(adapter->WriteOutputPixels(*filled(IntRect(10, 10, 20, 20), 1, 3, 77)), TWResult_Success);
    const auto output = adapter->CurrentImageFile()->GetoutputTWImageBuffer(IntRect());
    ASSERT_TRUE(output);
    EXPECT_EQ(output->Rect(), IntRect(0, 0, 40, 30));
    EXPECT_EQ(sample(*output, 15, 15, 2), 77);
    // A tile of another layout is refused rather than copied with the wrong stride.
    EXPECT_EQ(adapter->WriteOutputPixels(*filled(IntRect(0, 0, 4, 4), 2, 3, 1)), TWResult_Failure);

    // SetOutputSize replaces the output with a 20 x 10 buffer.
    adapter->SetOutputSize(Vector2<int>(20, 10));
    EXPECT_EQ(adapter->CurrentImageFile()->GetoutputTWImageBuffer(IntRect())->Rect(), IntRect(0, 0, 20, 10));
}

// --- colour ---------------------------------------------------------------------------------------

TEST_F(StandaloneHostAdapterTest, ColourConversionWritesAllFourComponents)
{
    auto adapter = makeAdapter();
    struct Case {
        ColorSpace from;
        std::array<short, 4> in;
        ColorSpace to;
        std::array<short, 4> out;
    };
    // Exact cases: RGB to gray puts the green value (20, 0 or 255) into all four slots. Full CMYK
    // gives full RGB in all four slots, and Lab to Lab is copied as it is.
    const Case exact[] = {
        {ColorSpaceRGB, {10, 20, 31, 0}, ColorSpaceGray, {20, 20, 20, 20}},
        {ColorSpaceRGB, {0, 0, 1, 0}, ColorSpaceGray, {0, 0, 0, 0}},
        {ColorSpaceRGB, {255, 255, 255, 0}, ColorSpaceGray, {255, 255, 255, 255}},
        {ColorSpaceCMYK, {255, 255, 255, 255}, ColorSpaceRGB, {255, 255, 255, 255}},
        {ColorSpaceLab, {50, 3, -4, 9}, ColorSpaceLab, {50, 3, -4, 9}},
    };
    for (const Case& c : exact) {
        // -7 marks every slot, so a slot left unwritten would show.
        std::array<short, 4> out{-7, -7, -7, -7};
        adapter->ConvertColor(c.from, c.in.data(), c.to, out.data());
        EXPECT_EQ(out, c.out) << c.from << " -> " << c.to;
    }
    // Pairs the host conventions leave open go through the built-in conversion.
    const std::pair<ColorSpace, ColorSpace> others[] = {{ColorSpaceLab, ColorSpaceRGB}, {ColorSpaceRGB, ColorSpaceHSB},
                                                        {ColorSpaceRGB, ColorSpaceCMYK}, {ColorSpaceGray, ColorSpaceRGB}};
    for (const auto& [from, to] : others) {
        const short in[4] = {60, 20, 30, 0};
        short expected[4] = {-7, -7, -7, -7};
        TWColor::DefaultConvertColor(from, in, to, expected);
        short out[4] = {-7, -7, -7, -7};
        adapter->ConvertColor(from, in, to, out);
        EXPECT_EQ(std::vector<short>(out, out + 4), std::vector<short>(expected, expected + 4)) << from << " -> " << to;
        // The fourth slot must be written too, not left at the -7 marker.
        EXPECT_NE(out[3], -7);
    }

    ColorSpace space = ColorSpaceLab;
    short colour[4] = {0, 0, 0, -1};
    // Whatever space is passed in, the foreground is reported as RGB gray 170 and the background
    // as 85, and the fourth value stays as given (-1).
    adapter->GetForegroundColor(space, colour);
    EXPECT_EQ(space, ColorSpaceRGB);
    EXPECT_EQ(std::vector<short>(colour, colour + 4), (std::vector<short>{170, 170, 170, -1}));
    adapter->GetBackgroundColor(space, colour);
    EXPECT_EQ(std::vector<short>(colour, colour + 4), (std::vector<short>{85, 85, 85, -1}));
}

TEST_F(StandaloneHostAdapterTest, DisplayCorrectionFromSrgbToSrgbIsTheIdentity)
{
    EnvironmentGuard env;
    env.Set("DISPLAY", std::nullopt); // the display counts as sRGB
    auto adapter = makeAdapter();

    // Colour-correcting the image in place later needs an untouched copy to compare with.
    Image<unsigned char> image(PixelOrganization::RGB(), IntRect(3, 2, 35, 22));
    for (int y = 2; y < 22; ++y)
        for (int x = 3; x < 35; ++x)
            for (int c = 0; c < 3; ++c)
                image.PixelAddress(x, y)[c] = static_cast<unsigned char>((x * 8 + y * 5 + c * 85) & 255);
    const auto original = std::make_shared<TWImageBuffer>(image.Rect(), 1, 3);
    original->CopyFrom(image.Rect(), image.Buffer());

    // Nothing loaded: nothing happens.
    std::vector<unsigned char> display(32 * 20 * 4 + 16, 0xEE);
    adapter->ColorCorrect(&image, QPoint(), display.data());
    // The first byte still holds the 0xEE fill, so nothing was written.
    EXPECT_EQ(display[0], 0xEE);

    adapter->addFiles({path(QStringLiteral("small8.tif"))}); // written without a profile: sRGB
    ASSERT_TRUE(adapter->SetCurrentImage(0, false));
    // The display buffer is BGRA, packed row by row from the image's top-left corner, so source
    // channel c lands at byte 2 - c. Alpha is 255, and sRGB to sRGB may differ by at most 1.
    adapter->ColorCorrect(&image, QPoint(-5, 7), display.data());
    int worst = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 32; ++x) {
            const unsigned char* bgra = &display[static_cast<size_t>((y * 32 + x) * 4)];
            EXPECT_EQ(bgra[3], 255);
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(bgra[2 - c]) - sample(*original, x + 3, y + 2, c)));
        }
    EXPECT_LE(worst, 1);
    // The 16 guard bytes after 32 x 20 x 4 must keep their fill.
    for (size_t i = 32 * 20 * 4; i < display.size(); ++i)
        EXPECT_EQ(display[i], 0xEE) << "written past width x height x 4 bytes";
    EXPECT_TRUE(samePixels(image.Buffer(), *original)); // image unchanged with a display buffer

    adapter->ColorCorrect(&image, QPoint(), nullptr); // in place
    worst = 0;
    for (int y = 2; y < 22; ++y)
        for (int x = 3; x < 35; ++x)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(sample(image.Buffer(), x, y, c) - sample(*original, x, y, c)));
    EXPECT_LE(worst, 1);
}
