// Whole window-less runs of the built program over copies of a photograph, with presets, names
// and files a careless or hostile user could hand it. The batch writes over its sources, so every
// case checks what is left of the photograph, what the console said and the exit status.
#include "LifecycleSupport.h"
#include "support/DeepTree.h"

#include "imageio/ImageIO.h"
#include "imageio/XmpMetadata.h"
#include "filter/params/FilterParametersMap.h"
#include "filter/params/ParameterKeys.h"
#include "filter/presets/XMLSettingWriter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>

namespace {

// Result of one run of the built program; status keeps -100 when the run timed out or did not end
// normally, so a test expecting 0, 1 or 2 fails on it.
struct Outcome {
    int status = -100;
    QString output; // standard output and error
};

// Starts the program with the test process's own environment, which main has pointed at private
// home, settings and data folders, adds the factory data folder of the source tree, and waits up
// to five minutes.
Outcome RunProgram(const QStringList& arguments, const QString& workingDirectory)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LUMIVANE_APPDATA"), QStringLiteral(LUMI_SOURCE_DATA_DIR));
    QProcess process;
    process.setProcessEnvironment(environment);
    // Merged channels, so the console checks see error lines and ordinary lines in one string.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(workingDirectory);
    process.start(QStringLiteral(LUMI_PROGRAM), arguments);
    Outcome outcome;
    // A timeout and a crash both take this branch: the process is killed and reaped, and the
    // outcome keeps its -100 status and empty output.
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        return outcome;
    }
    outcome.status = process.exitCode();
    outcome.output = QString::fromLocal8Bit(process.readAll());
    return outcome;
}

// SHA-256 of the whole file, used to tell whether a run wrote to it; an empty array when the file
// cannot be opened.
QByteArray Digest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Mean and standard deviation of the green samples (8-bit steps); a negative mean when unreadable.
struct Statistics {
    double mean = -1;
    double deviation = 0;
};

// Reads the file with the program's own reader; an exception, a missing buffer or samples wider
// than one byte all give the default statistics with mean -1.
Statistics Measure(const QString& path)
{
    ImageIO reader;
    try {
        reader.ReadImage(path);
    } catch (...) {
        return {};
    }
    const std::shared_ptr<TWImageBuffer> image = reader.InputImage();
    if (!image || image->BytesPerSample() != 1)
        return {};
    const IntRect r = image->Rect();
    double sum = 0, squares = 0;
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
            // Byte 1 of each pixel is taken as the green sample.
            const double g = image->PixelAddress(x, y)[1];
            sum += g;
            squares += g * g;
        }
    }
    const double n = double(r.Width()) * double(r.Height());
    const double mean = sum / n;
    // Variance as mean of squares minus squared mean, clamped at zero against rounding; for two
    // pixels of 0 and 200 the mean is 100, squares / n is 20000, the variance 10000 and the
    // deviation 100.
    return {mean, std::sqrt(std::max(0.0, squares / n - mean * mean))};
}

// Adds XMP properties to a file through the toolkit.
bool AddXmp(const QString& path, const std::function<void(imageio::XmpMetadata&)>& edit)
{
    imageio::XmpMetadata packet;
    // Opened for update so the edited packet can be written back into the same file; a file the
    // toolkit cannot open gives false.
    XmpFilePtr file = xmp_files_open_new(QFile::encodeName(path).constData(),
                                         XmpOpenFileOptions(XMP_OPEN_FORUPDATE | XMP_OPEN_USESMARTHANDLER));
    if (!file)
        return false;
    // The existing packet is read first, so the edit adds to the properties already there.
    xmp_files_get_xmp(file, packet.Handle());
    edit(packet);
    // The put is tried only when the toolkit says the packet can go into this file.
    const bool put = xmp_files_can_put_xmp(file, packet.Handle()) && xmp_files_put_xmp(file, packet.Handle());
    // Closing commits the update; the result is true only when both the put and the close
    // succeeded, and the handle is freed either way.
    const bool closed = xmp_files_close(file, XMP_CLOSE_NOOPTION);
    xmp_files_free(file);
    return put && closed;
}

// Reads one property back through a read-only, XMP-only open; nullopt when the file cannot be
// opened or yields no packet, otherwise what GetText returns.
std::optional<std::string> XmpText(const QString& path, const char* schema, const char* name)
{
    imageio::XmpMetadata packet;
    XmpFilePtr file = xmp_files_open_new(QFile::encodeName(path).constData(),
                                         XmpOpenFileOptions(XMP_OPEN_READ | XMP_OPEN_ONLYXMP));
    if (!file)
        return std::nullopt;
    std::optional<std::string> value;
    if (xmp_files_get_xmp(file, packet.Handle()))
        value = packet.GetText(schema, name);
    xmp_files_close(file, XMP_CLOSE_NOOPTION);
    xmp_files_free(file);
    return value;
}

// A JPEG of about 300 bytes whose frame header declares side × side pixels, cut inside its scan.
QByteArray HugeDeclaration(const QString& smallJpeg, int side)
{
    QFile file(smallJpeg);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    // The first frame and scan markers are used; a file lacking either gives an empty array, which
    // the caller asserts against.
    const qsizetype frame = bytes.indexOf(QByteArray("\xFF\xC0", 2));
    const qsizetype scan = bytes.indexOf(QByteArray("\xFF\xDA", 2));
    if (frame < 0 || scan < 0)
        return {};
    // SOF0: marker, length (2), precision (1), height (2), width (2).
    bytes[frame + 5] = char(side >> 8);
    // Big-endian halves: for 46000 the high byte is 179 and the low byte 176, since 179 × 256 +
    // 176 = 46000; height and width get the same value.
    bytes[frame + 6] = char(side & 0xFF);
    bytes[frame + 7] = char(side >> 8);
    bytes[frame + 8] = char(side & 0xFF);
    // Big-endian length of the scan header, read from the two bytes after the scan marker.
    const int scanHeader = (uchar(bytes[scan + 2]) << 8) | uchar(bytes[scan + 3]);
    // Keeps everything up to the marker, the scan header and 16 bytes of compressed data, so the
    // file stays tiny and ends inside its scan.
    return bytes.left(scan + 2 + scanHeader + 16);
}

class HostileInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("convert")).isEmpty())
            GTEST_SKIP() << "ImageMagick's convert is not installed";
        ASSERT_TRUE(m_dir.isValid());
        // A photograph-like picture: smooth colour with detail, so that flat or black renders show.
        m_photo = m_dir.filePath(QStringLiteral("photo.jpg"));
        // The picture comes from ImageMagick with a fixed seed and a slight blur; a failing
        // convert stops the test before any case runs.
        ASSERT_EQ(QProcess::execute(QStringLiteral("convert"),
                                    {QStringLiteral("-size"), QStringLiteral("240x160"), QStringLiteral("plasma:fractal"),
                                     QStringLiteral("-seed"), QStringLiteral("7"), QStringLiteral("-blur"),
                                     QStringLiteral("0x1"), m_photo}),
                  0);
        // The original's statistics are the yardstick for every later render; a deviation above 10
        // makes the 30 % bound of the first test a real check of detail.
        m_original = Measure(m_photo);
        ASSERT_GT(m_original.deviation, 10.0);
    }

    QString Path(const QString& name) const { return m_dir.filePath(name); }

    // A copy of the photograph at name (folders made as needed).
    void Copy(const QString& name) const
    {
        QDir().mkpath(QFileInfo(Path(name)).absolutePath());
        // QFile::copy will not replace an existing file, so an earlier copy of the same name is
        // removed first.
        QFile::remove(Path(name));
        // An assertion in this void helper returns only from Copy; the calling test carries on and
        // fails.
        ASSERT_TRUE(QFile::copy(m_photo, Path(name)));
    }

    // A user preset "Hostile|<name>" holding these values.
    static void UserPreset(const QString& name, const FilterParametersMap& values)
    {
        // The folder lies under XDG_DATA_HOME, which main points into the private test root and
        // which the spawned program inherits.
        const QString folder = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/Tesselwick/Lumivane 5/Lumivane");
        ASSERT_TRUE(QDir().mkpath(folder));
        FilterParametersMap preset = values;
        // The name and the group are stored under Keys::SEls and Keys::SElc for en-us; the runs
        // then pick the preset as user|Hostile|<name>.
        preset.insert(Keys::SEls, QVariantMap{{QStringLiteral("en-us"), name}});
        preset.insert(Keys::SElc, QVariantMap{{QStringLiteral("en-us"), QStringLiteral("Hostile")}});
        ASSERT_TRUE(XMLSettingWriter().WriteSettingsToFile(folder + QStringLiteral("/Hostile__") + name + QStringLiteral(".f1s"),
                                                           preset, QStringLiteral("Lumivane")));
    }

    Outcome Run(const QString& preset, const QStringList& files) const
    {
        // The temporary folder is the working directory, so relative names given by a test resolve
        // inside it.
        return RunProgram(QStringList{QStringLiteral("-no-ui"), preset} + files, m_dir.path());
    }

    // Holds every file a test makes and is removed with the fixture.
    QTemporaryDir m_dir;
    QString m_photo;
    Statistics m_original;
};

} // namespace

TEST_F(HostileInput, PresetValuesBeyondTheControlsRenderWithinThem)
{
    struct Case {
        const char* label;
        FilterParametersMap values;
    };
    const auto map = [](std::initializer_list<std::pair<int, QVariant>> entries) {
        FilterParametersMap m;
        for (const auto& [key, value] : entries)
            m.insert(key, value);
        return m;
    };
    // Each case pushes one parameter far past what the controls allow; the FiMO entry picks the
    // filter the value belongs to.
    const std::vector<Case> cases = {
        {"an unknown filter mode keeps the current one", map({{Keys::FiMO, 12345}})},
        {"blur opacity far beyond 100", map({{Keys::FiMO, Keys::l4cf}, {Keys::CFbo, 1000000}})},
        {"a sharpening radius of 2^31 - 1", map({{Keys::FiMO, Keys::l4cf}, {Keys::CFsa, 50.0}, {Keys::CFsr, 2147483647.0}})},
        {"a vignette amount of -10^9", map({{Keys::FiMO, Keys::l4bw}, {Keys::LVva, -1000000000}})},
        {"the largest seed with a distorted vignette",
         map({{Keys::FiMO, Keys::l4cf}, {Keys::RndS, 2147483647}, {Keys::LVva, 25}, {Keys::LVda, 50}})},
        {"a grain pixel size of 10^9", map({{Keys::FiMO, Keys::l4cf}, {Keys::CGst, 50.0}, {Keys::CGsa, 1e9}, {Keys::CGau, false}})},
    };
    // Numbering gives each case its own preset and its own copy, so one case's output never feeds
    // the next.
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString name = QStringLiteral("Case %1").arg(++index);
        UserPreset(name, c.values);
        const QString file = QStringLiteral("case%1.jpg").arg(index);
        Copy(file);
        const Outcome run = Run(QStringLiteral("-s:user|Hostile|") + name, {Path(file)});
        EXPECT_EQ(run.status, 0) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains(QStringLiteral("Saved '%1'.").arg(Path(file)))) << run.output.toStdString();
        // Rendered, not replaced by a flat or black picture: the detail and most of the brightness stay.
        const Statistics after = Measure(Path(file));
        // At least 30 % of the original deviation and half its mean must survive the render.
        EXPECT_GT(after.deviation, m_original.deviation * 0.3);
        EXPECT_GT(after.mean, m_original.mean * 0.5);
    }
}

TEST_F(HostileInput, NamesAreTakenAsTheyAreAndEachFileIsRenderedOnce)
{
    // "a\b.jpg" is one file in the top folder whose name holds a backslash, while "a/b.jpg" lives
    // in folder a; only the first is named on the command line.
    Copy(QStringLiteral("a\\b.jpg"));
    Copy(QStringLiteral("a/b.jpg"));
    Copy(QStringLiteral("c.jpg"));
    Copy(QStringLiteral("d/e.jpg"));
    const QByteArray other = Digest(Path(QStringLiteral("a/b.jpg")));
    // c.jpg is named three ways and d/e.jpg both directly and through folder d; each must be saved
    // once, making three files in all.
    const Outcome run = Run(QStringLiteral("-s:factory|Black and White|Classic Grain"),
                            {QStringLiteral("a\\b.jpg"), QStringLiteral("c.jpg"), QStringLiteral("./c.jpg"),
                             Path(QStringLiteral("c.jpg")), QStringLiteral("d"), QStringLiteral("d/e.jpg")});
    EXPECT_EQ(run.status, 0) << run.output.toStdString();
    EXPECT_EQ(Digest(Path(QStringLiteral("a/b.jpg"))), other) << "another photograph is left alone";
    EXPECT_TRUE(IsGrey(Path(QStringLiteral("a\\b.jpg"))));
    EXPECT_TRUE(run.output.contains(QStringLiteral("Saved '%1'.").arg(Path(QStringLiteral("a\\b.jpg")))));
    EXPECT_EQ(run.output.count(QStringLiteral("Saved '%1'.").arg(Path(QStringLiteral("c.jpg")))), 1);
    EXPECT_EQ(run.output.count(QStringLiteral("Saved '%1'.").arg(Path(QStringLiteral("d/e.jpg")))), 1);
    EXPECT_TRUE(run.output.contains(QStringLiteral("Rendered 3 of 3 images over their source files.")));
    // The console must carry no text naming std::basic_string, as standard-library exception
    // messages do.
    EXPECT_FALSE(run.output.contains(QStringLiteral("basic_string"))) << run.output.toStdString();
}

TEST_F(HostileInput, NamesOfWhatIsNotARegularFileAreRefusedWithoutWaiting)
{
    // Three names that are not regular files: a FIFO, a link to /dev/zero and a folder named like
    // a JPEG.
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path(QStringLiteral("fifo.jpg"))).constData(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(Path(QStringLiteral("zero.jpg"))).constData()), 0);
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("x.jpg")));
    Copy(QStringLiteral("keep.jpg"));
    const QByteArray kept = Digest(Path(QStringLiteral("keep.jpg")));
    for (const QString& name : {QStringLiteral("fifo.jpg"), QStringLiteral("zero.jpg"), QStringLiteral("x.jpg")}) {
        // Each is given both plainly and behind the -f: prefix.
        for (const QString& form : {QString(), QStringLiteral("-f:")}) {
            SCOPED_TRACE((form + name).toStdString());
            // Bounded: a program that waits for a writer of the FIFO is killed and the case fails.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("LUMIVANE_APPDATA"), QStringLiteral(LUMI_SOURCE_DATA_DIR));
            QProcess process;
            process.setProcessEnvironment(environment);
            process.setProcessChannelMode(QProcess::MergedChannels);
            process.setWorkingDirectory(m_dir.path());
            process.start(QStringLiteral(LUMI_PROGRAM), {QStringLiteral("-no-ui"),
                                                         QStringLiteral("-s:factory|Toned Prints|Sepia Toned"),
                                                         QStringLiteral("keep.jpg"), form + Path(name)});
            // Two minutes at most; a program still waiting then is killed and reaped before the
            // assertion.
            const bool ended = process.waitForFinished(120000);
            if (!ended) {
                process.kill();
                process.waitForFinished();
            }
            ASSERT_TRUE(ended) << "the program waited";
            const QString output = QString::fromLocal8Bit(process.readAll());
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
            // Status 2 with keep.jpg unchanged shows the whole run is refused before any
            // rendering, though keep.jpg comes first.
            EXPECT_EQ(process.exitCode(), 2) << output.toStdString();
            EXPECT_TRUE(output.contains(QStringLiteral("'%1'").arg(Path(name)))) << output.toStdString();
            // The refusal must name the path rather than fall back to the line for a run with
            // nothing to render.
            EXPECT_FALSE(output.contains(QStringLiteral("No images to render."))) << output.toStdString();
            EXPECT_EQ(Digest(Path(QStringLiteral("keep.jpg"))), kept) << "nothing is rendered";
        }
    }
}

// Inside a searched folder, what looks like a photograph but cannot be read (a name that is not
// UTF-8, a sub-folder so named, a FIFO and a link to one) is named with its reason, the others are
// rendered, and the run ends with a failure. The FIFO is never opened: the wait is bounded.
TEST_F(HostileInput, AScannedFolderNamesWhatItCannotReadAndRendersTheRest)
{
    for (const char* name : {"card/a.jpg", "card/b.jpg", "card/sub/c.jpg", "card/odd.jpg", "card/trip/d.jpg"})
        Copy(QString::fromLatin1(name));
    const QByteArray card = QFile::encodeName(Path(QStringLiteral("card")));
    // Renamed through the byte-level POSIX call, since the new names are not valid UTF-8.
    ASSERT_EQ(::rename(card + "/odd.jpg", card + "/caf\xe9.jpg"), 0);
    ASSERT_EQ(::rename(card + "/trip", card + "/\xe9t\xe9"), 0);
    ASSERT_EQ(::mkfifo(card + "/x.jpg", 0600), 0);
    // The link points at the FIFO inside the same folder, so both must be refused without opening
    // the pipe.
    ASSERT_EQ(::symlink(card + "/x.jpg", card + "/y.jpg"), 0);

    const Outcome run = Run(QStringLiteral("-s:factory|Black and White|Classic Grain"), {QStringLiteral("card")});
    // Status 1 marks a run that rendered some files and failed on others, unlike the 2 of a
    // refused run.
    EXPECT_EQ(run.status, 1) << run.output.toStdString();
    const QString root = Path(QStringLiteral("card"));
    // Seven candidates: a, b, c, the two odd names, x and y, the odd-named folder counting as one;
    // so 3 rendered and 4 unread, with the stray bytes written out as \xE9.
    for (const QString& line :
         {QStringLiteral("'%1/caf\\xE9.jpg' cannot be read: its name is not valid UTF-8.").arg(root),
          QStringLiteral("'%1/\\xE9t\\xE9' cannot be read: its name is not valid UTF-8.").arg(root),
          QStringLiteral("'%1/x.jpg' is not a regular file (a pipe, socket or device); it is not read.").arg(root),
          QStringLiteral("'%1/y.jpg' is not a regular file (a pipe, socket or device); it is not read.").arg(root),
          QStringLiteral("Rendered 3 of 7 images over their source files; 4 could not be read.")})
        EXPECT_TRUE(run.output.contains(line)) << line.toStdString() << "\n" << run.output.toStdString();
    for (const char* name : {"card/a.jpg", "card/b.jpg", "card/sub/c.jpg"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(IsGrey(Path(QString::fromLatin1(name))));
    }
    // The two that could not be named are left as they were.
    ASSERT_EQ(::rename(card + "/caf\xe9.jpg", card + "/odd.jpg"), 0);
    ASSERT_EQ(::rename(card + "/\xe9t\xe9", card + "/trip"), 0);
    EXPECT_EQ(Digest(Path(QStringLiteral("card/odd.jpg"))), Digest(m_photo));
    EXPECT_EQ(Digest(Path(QStringLiteral("card/trip/d.jpg"))), Digest(m_photo));
}

// A photograph below a tree deeper than the longest path the system takes is named, the others
// are rendered, and the run ends with a failure whose last line counts it.
TEST_F(HostileInput, APhotographWhosePathIsTooLongIsNamedAndTheRunFails)
{
    Copy(QStringLiteral("card/a.jpg"));
    const QByteArray card = QFile::encodeName(Path(QStringLiteral("card")));
    // The destructor removes the deep tree when the test ends, even after an assertion has
    // returned early.
    struct Cleanup {
        QByteArray tree;
        ~Cleanup() { deeptree::Remove(AT_FDCWD, tree); }
    } cleanup{card + "/" + deeptree::Names(1, 100).first()};
    QFile photo(m_photo);
    ASSERT_TRUE(photo.open(QIODevice::ReadOnly));
    // Make returns the path of the bottom file, or an empty array when the tree could not be
    // built.
    const QByteArray bottom = deeptree::Make(card, deeptree::Names(60, 100), "bottom.jpg", photo.readAll());
    ASSERT_FALSE(bottom.isEmpty());

    const Outcome run = Run(QStringLiteral("-s:factory|Black and White|Classic Grain"), {QStringLiteral("card")});
    EXPECT_EQ(run.status, 1) << run.output.toStdString();
    // The reason given is the system text for ENAMETOOLONG; of the two images only a.jpg is
    // rendered.
    for (const QString& line : {QStringLiteral("'%1' cannot be read: %2.")
                                    .arg(QFile::decodeName(bottom), QString::fromLocal8Bit(std::strerror(ENAMETOOLONG))),
                                QStringLiteral("Rendered 1 of 2 images over their source files; 1 could not be read.")})
        EXPECT_TRUE(run.output.contains(line)) << line.toStdString() << "\n" << run.output.toStdString();
    EXPECT_TRUE(IsGrey(Path(QStringLiteral("card/a.jpg"))));
}

TEST_F(HostileInput, MetadataOfAPhotographInAOneLetterFolderIsKept)
{
    // The photograph sits in the one-letter folder f and is named to the program by the relative
    // path f/x.jpg.
    Copy(QStringLiteral("f/x.jpg"));
    const QString file = Path(QStringLiteral("f/x.jpg"));
    // Four properties in two schemas are written before the run, all of which must read back
    // unchanged afterwards.
    ASSERT_TRUE(AddXmp(file, [](imageio::XmpMetadata& xmp) {
        xmp.SetText(NS_PHOTOSHOP, "Headline", "Morning mist");
        xmp.SetText(NS_PHOTOSHOP, "City", "Lumbridge");
        xmp.SetText(NS_XAP, "Label", "Keep");
        xmp.SetInt(NS_XAP, "Rating", 4);
    }));
    const Outcome run = Run(QStringLiteral("-s:factory|Black and White|Classic Grain"), {QStringLiteral("f/x.jpg")});
    EXPECT_EQ(run.status, 0) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(QStringLiteral("basic_string"))) << run.output.toStdString();
    EXPECT_TRUE(IsGrey(file));
    EXPECT_EQ(XmpText(file, NS_PHOTOSHOP, "Headline"), std::optional<std::string>("Morning mist"));
    EXPECT_EQ(XmpText(file, NS_PHOTOSHOP, "City"), std::optional<std::string>("Lumbridge"));
    EXPECT_EQ(XmpText(file, NS_XAP, "Label"), std::optional<std::string>("Keep"));
    // The rating, set as an integer, reads back as the text "4".
    EXPECT_EQ(XmpText(file, NS_XAP, "Rating"), std::optional<std::string>("4"));
}

TEST_F(HostileInput, FilesThatCannotBeReadOrWrittenAreLeftAsTheyWere)
{
    struct Case {
        const char* label;
        std::function<void(const QString& file)> prepare;
        std::function<void()> before, after; // around the run (process limits the program inherits)
        const char* says;
        const char* reason;
    };
    // The current file-size limit is saved so the third case can restore it.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    using Handler = void (*)(int);
    // The SIGXFSZ disposition in force before the third case, put back after its run.
    Handler previous = SIG_DFL;
    const std::vector<Case> cases = {
        {"a read-only photograph in a writable folder",
         [](const QString& file) { ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther)); },
         {}, {}, "Unable to save '%1'", "Permission denied"},
        {"a tiny JPEG that declares 46000 x 46000 pixels",
         [this](const QString& file) {
             // The declared size is 46000 × 46000 pixels, yet the file must stay below 1000 bytes.
             const QByteArray bytes = HugeDeclaration(m_photo, 46000);
             ASSERT_FALSE(bytes.isEmpty());
             ASSERT_LT(bytes.size(), 1000);
             QFile out(file);
             ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
             out.write(bytes);
         },
         {}, {}, "Unable to load '%1'", ""},
        {"a write refused part-way, as by a full disk",
         [](const QString& file) {
             // Large enough that its render does not fit the limit below.
             ASSERT_EQ(QProcess::execute(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("800x600"),
                                                                    QStringLiteral("plasma:fractal"), file}),
                       0);
             // Over 64 KiB, so the rendered file cannot fit under the 32 KiB limit set before the
             // run.
             ASSERT_GT(QFileInfo(file).size(), 64 * 1024);
         },
         [&] {
             // The program inherits the file size limit and the ignored signal.
             previous = std::signal(SIGXFSZ, SIG_IGN);
             // Only the soft limit is lowered, to 32 KiB; with SIGXFSZ ignored an over-limit write
             // fails with an error instead of ending the program, and both settings survive exec
             // into the child.
             rlimit small = saved;
             small.rlim_cur = 32 * 1024;
             setrlimit(RLIMIT_FSIZE, &small);
         },
         [&] {
             // Restored right after the run, so the test process and later cases write freely
             // again.
             setrlimit(RLIMIT_FSIZE, &saved);
             std::signal(SIGXFSZ, previous);
         },
         "Unable to save '%1': Unable to write image. Please make sure it is not open in another application. ", "disk space"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString file = Path(QStringLiteral("bad%1.jpg").arg(++index));
        // Copy takes a name relative to the temporary folder, hence only the file name of the full
        // path.
        Copy(QFileInfo(file).fileName());
        if (c.prepare)
            c.prepare(file);
        // Taken after prepare, so each case compares against the file as the run received it.
        const QByteArray before = Digest(file);
        // Every entry of the folder, hidden ones included, listed before the run to spot leftovers
        // after it.
        const QStringList entries = QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        if (c.before)
            c.before();
        const Outcome run = Run(QStringLiteral("-s:factory|Black and White|Classic Grain"), {file});
        if (c.after)
            c.after();
        EXPECT_EQ(run.status, 1) << run.output.toStdString();
        EXPECT_EQ(Digest(file), before);
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), entries)
            << "no temporary file is left";
        // says carries %1 for the file path; an empty reason matches any output.
        const QString line = QString::fromLatin1(c.says).arg(file);
        EXPECT_TRUE(run.output.contains(line)) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains(QLatin1String(c.reason))) << run.output.toStdString();
        // The save message ends in "application. "; a line break straight after it would mean the
        // reason was left out.
        EXPECT_FALSE(run.output.contains(QStringLiteral("application. \n"))) << "the reason fills the placeholder";
    }
}
