/*
 * Tests how CommandLine::Parse turns a start's arguments into Commands: image files named directly
 * or found by searching folders, the -f:, -s:, -no-ui, -server: and -clientpid: switches, and the
 * reasons given when an argument cannot be used. The fixtures build real folders holding regular
 * files, FIFOs, symbolic links, names that are not UTF-8 and paths around PATH_MAX, so every check
 * goes through the file system. A second fixture points TMPDIR at a temporary folder and sets the
 * clock through CommandLine::Environment to test the hand-over file list read when the program
 * starts with no arguments. The last test covers ChooseDisplayPlatform.
 */
#include "app/CommandLine.h"
#include "app/StandaloneHostApplication.h"
#include "support/DeepTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <optional>

namespace {

// Missing parent folders are made first, so "pics/sub/e.jpeg" needs one call; a failed ASSERT here
// returns from Touch only, not from the test.
void Touch(const QString& path, const QByteArray& content = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

// A folder of image and other files; "<root>" in a case stands for its path.
class CommandLineFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Two top-level images of different letter case, a PNG, and a pics folder with visible and
        // hidden images, a text file, a sub-folder and a hidden sub-folder.
        Touch(Path("a.jpg"));
        Touch(Path("b.TIF"));
        Touch(Path("x.png"));
        Touch(Path("pics/c.JPG"));
        Touch(Path("pics/d.tif"));
        Touch(Path("pics/.hidden.jpg"));
        Touch(Path("pics/notes.txt"));
        Touch(Path("pics/sub/e.jpeg"));
        Touch(Path("pics/.secret/f.jpg"));
        // Names of images that are no regular files.
        ASSERT_EQ(::mkfifo(QFile::encodeName(Path("fifo.jpg")).constData(), 0600), 0);
        ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(Path("zero.jpg")).constData()), 0);
        // album.jpg becomes a folder because a file is written inside it.
        Touch(Path("album.jpg/inside.jpg"));
        // link.jpg leads to a regular file and is to be taken where fifo.jpg, zero.jpg and
        // album.jpg are refused.
        ASSERT_EQ(::symlink(QFile::encodeName(Path("a.jpg")).constData(), QFile::encodeName(Path("link.jpg")).constData()), 0);
    }

    QString Path(const QString& relative) const { return m_dir.path() + QLatin1Char('/') + relative; }

    // The loop takes each text by copy because replace changes the string in place.
    QStringList Expand(const QStringList& texts) const
    {
        QStringList result;
        for (QString text : texts)
            result.append(text.replace(QStringLiteral("<root>"), m_dir.path()));
        return result;
    }

    QTemporaryDir m_dir;
};

// One row: the arguments and the Commands Parse is to produce from them; rejected is the expected
// rejectedNames text, one name per line.
struct ParseCase {
    const char* label;
    QStringList arguments; // after the program name
    bool mayStart;
    QStringList files;
    QStringList presets;
    bool userInterface;
    bool serverMode;
    QString serverName;
    int clientPid;
    QString rejected;
};

} // namespace

TEST_F(CommandLineFixture, ArgumentsFromATable)
{
    const QString root = QStringLiteral("<root>/");
    // Notable rows: a folder yields only its JPEGs (b.TIF is taken only when named directly),
    // "-server:" with 3 digits is taken but 11 digits are not, and an empty -server: stops the
    // start even after a file was taken.
    const std::vector<ParseCase> cases = {
        {"images named directly, in order", {root + "a.jpg", root + "b.TIF"}, true, {root + "a.jpg", root + "b.TIF"}, {}, true, false, "", 0, ""},
        {"a folder gives its JPEGs first, then those of its sub-folders; no TIFF, nothing hidden",
         {root + "pics"}, true, {root + "pics/c.JPG", root + "pics/sub/e.jpeg"}, {}, true, false, "", 0, ""},
        {"a PNG with a JPEG: the PNG is rejected by name, the start goes on", {root + "x.png", root + "a.jpg"},
         true, {root + "a.jpg"}, {}, true, false, "", 0, "x.png\n"},
        {"a PNG alone ends the start", {root + "x.png"}, false, {}, {}, true, false, "", 0, "x.png\n"},
        {"-f: takes any text unchecked, also an empty one", {"-f:/no/such/file.xyz", "-f:"}, true,
         {"/no/such/file.xyz", ""}, {}, true, false, "", 0, ""},
        {"-s: references are kept as written", {"-s:factory|Neutral|Neutral", root + "a.jpg"}, true,
         {root + "a.jpg"}, {"factory|Neutral|Neutral"}, true, false, "", 0, ""},
        {"anything that begins with -no-ui", {"-no-uiXYZ"}, true, {}, {}, false, false, "", 0, ""},
        {"-clientpid: alone sets server mode with an empty name", {"-clientpid:42"}, true, {}, {}, false, true, "", 42, ""},
        {"-server: and -clientpid:", {"-server:123", "-clientpid:77"}, true, {}, {}, false, true, "123", 77, ""},
        {"a -server: name with a letter is unusable", {"-server:12a"}, false, {}, {}, true, false, "12a", 0, ""},
        {"a -server: name that is a path is unusable", {"-server:../x"}, false, {}, {}, true, false, "../x", 0, ""},
        {"a -server: name of 11 digits is unusable", {"-server:12345678901"}, false, {}, {}, true, false, "12345678901", 0, ""},
        {"an empty -server: name is unusable whatever else is given", {root + "a.jpg", "-server:", "-no-ui"}, false,
         {root + "a.jpg"}, {}, true, false, "", 0, ""},
        {"a -clientpid: that is no decimal number is unusable", {"-clientpid:4x2"}, false, {}, {}, true, false, "", 0, ""},
        {"a path that does not exist ends the examination", {root + "a.jpg", root + "missing.jpg", root + "b.TIF"},
         false, {root + "a.jpg"}, {}, true, false, "", 0, ""},
        {"switches are case-sensitive prefixes", {"-S:x"}, false, {}, {}, true, false, "", 0, ""},
        {"two presets for two images pass", {"-s:a", "-s:b", root + "a.jpg", root + "b.TIF"}, true,
         {root + "a.jpg", root + "b.TIF"}, {"a", "b"}, true, false, "", 0, ""},
        {"two presets for three images end the start", {"-s:a", "-s:b", root + "a.jpg", root + "b.TIF", "-f:c"},
         false, {root + "a.jpg", root + "b.TIF", "c"}, {"a", "b"}, true, false, "", 0, ""},
        {"a device is refused: only regular files are read", {root + "a.jpg", "/dev/null"}, false, {root + "a.jpg"},
         {}, true, false, "", 0, ""},
        {"a FIFO named as an image is refused without being opened", {root + "fifo.jpg"}, false, {}, {}, true, false,
         "", 0, ""},
        {"a link to /dev/zero named as an image is refused", {root + "zero.jpg"}, false, {}, {}, true, false, "", 0, ""},
        {"a folder named as an image is refused, not searched", {root + "album.jpg"}, false, {}, {}, true, false, "",
         0, ""},
        {"-f: refuses a FIFO that exists", {"-f:" + root + "fifo.jpg"}, false, {}, {}, true,
         false, "", 0, ""},
        {"-f: refuses a folder", {"-f:" + root + "album.jpg"}, false, {}, {}, true, false, "", 0, ""},
        {"-f: takes a link to a regular file", {"-f:" + root + "link.jpg"}, true, {root + "link.jpg"}, {}, true, false,
         "", 0, ""},
    };
    // Each row runs on a fresh Commands with the program name put in front, so no row sees another
    // row's results.
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.label);
        CommandLine::Commands commands;
        const bool mayStart = CommandLine::Parse(QStringList{"lumivane5"} + Expand(c.arguments),
                                                 CommandLine::DefaultAllowedExtensions(), {}, commands);
        EXPECT_EQ(mayStart, c.mayStart);
        EXPECT_EQ(commands.files, Expand(c.files));
        EXPECT_EQ(commands.presets, c.presets);
        EXPECT_EQ(commands.userInterface, c.userInterface);
        EXPECT_EQ(commands.serverMode, c.serverMode);
        EXPECT_EQ(commands.serverName, c.serverName);
        EXPECT_EQ(commands.clientPid, c.clientPid);
        EXPECT_EQ(commands.rejectedNames, c.rejected);
        // unusableReason is empty exactly when the start may go on or an extension was rejected;
        // in the PNG-alone row mayStart is false but the name goes to rejectedNames, not to a
        // reason.
        EXPECT_EQ(commands.unusableReason.isEmpty(), c.mayStart || !c.rejected.isEmpty());
    }
}

TEST_F(CommandLineFixture, WhatIsNotARegularFileIsNamedInTheReason)
{
    struct Case {
        QString argument;
        QString reason;
    };
    // Each case puts the bad argument before a.jpg, so an empty files list proves the examination
    // stopped there.
    const QString fifo = Path("fifo.jpg");
    const QString zero = Path("zero.jpg");
    const QString album = Path("album.jpg");
    const std::vector<Case> cases = {
        {fifo, QStringLiteral("'%1' is not a regular file (a pipe, socket or device); it is not read.").arg(fifo)},
        {"-f:" + zero, QStringLiteral("'%1' is not a regular file (a pipe, socket or device); it is not read.").arg(zero)},
        {album, QStringLiteral("'%1' is a folder, not an image file.").arg(album)},
        {"-f:" + album, QStringLiteral("'%1' is a folder, not an image file.").arg(album)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument.toStdString());
        CommandLine::Commands commands;
        EXPECT_FALSE(CommandLine::Parse({QStringLiteral("lumivane5"), c.argument, Path("a.jpg")},
                                        CommandLine::DefaultAllowedExtensions(), {}, commands));
        // unusableArgument keeps the argument as written, "-f:" included, while the reason names
        // only the path.
        EXPECT_EQ(commands.unusableArgument, c.argument);
        EXPECT_EQ(commands.unusableReason, c.reason);
        EXPECT_TRUE(commands.files.isEmpty()) << "the examination ends there";
    }
}

// Inside a searched folder, what looks like an image but cannot be read is named with its reason,
// a link by its own path like the entry it leads to, and the other images are taken.
TEST_F(CommandLineFixture, AScannedFolderNamesWhatItCannotReadAndTakesTheRest)
{
    const QByteArray pics = QFile::encodeName(Path("pics"));
    const auto link = [](const QByteArray& target, const QByteArray& at) { ASSERT_EQ(::symlink(target, at), 0); };
    ASSERT_EQ(::mkfifo(pics + "/sub/fifo.jpg", 0600), 0);
    link(pics + "/sub/fifo.jpg", pics + "/sub/fifo-link.jpg");
    link("/dev/zero", pics + "/sub/zero.jpg");
    // A link whose target does not exist; its reason is the system's text for ENOENT.
    link(pics + "/sub/gone", pics + "/sub/nowhere.jpg");
    Touch(QFile::decodeName(pics + "/sub/keep.jpg"));
    // The single byte 0xE9 is not a valid UTF-8 sequence, so this name has no exact text form.
    ASSERT_EQ(::rename(pics + "/sub/keep.jpg", pics + "/sub/caf\xe9.jpg"), 0);
    // Sub-folders whose names are not UTF-8: one holds a photograph (deep down), one nothing of the kind.
    Touch(QFile::decodeName(pics + "/t1/deep/g.jpg"));
    Touch(QFile::decodeName(pics + "/t2/notes.txt"));
    ASSERT_EQ(::rename(pics + "/t1", pics + "/\xe9t\xe9"), 0);
    ASSERT_EQ(::rename(pics + "/t2", pics + "/\xff" "docs"), 0);
    // What is not named like an image stays unnoticed whatever it is.
    ASSERT_EQ(::mkfifo(pics + "/pipe", 0600), 0);

    CommandLine::Commands commands;
    // Parse still succeeds: what a searched folder cannot offer goes to leftOut, and
    // unusableReason stays empty, unlike a bad name given directly.
    EXPECT_TRUE(CommandLine::Parse({QStringLiteral("lumivane5"), Path("pics"), Path("a.jpg")},
                                   CommandLine::DefaultAllowedExtensions(), {}, commands));
    EXPECT_TRUE(commands.unusableReason.isEmpty()) << commands.unusableReason.toStdString();
    EXPECT_EQ(commands.files, (QStringList{Path("pics/c.JPG"), Path("pics/sub/e.jpeg"), Path("a.jpg")}));
    const QString root = m_dir.path();
    const auto notRegular = [&](const char* name) {
        return QStringLiteral("'%1/pics/sub/%2' is not a regular file (a pipe, socket or device); it is not read.")
            .arg(root, QLatin1String(name));
    };
    // Bad bytes appear as \xHH with upper-case hex; "fifo-link.jpg" comes before "fifo.jpg"
    // because '-' sorts before '.'.
    EXPECT_EQ(commands.leftOut,
              (QStringList{QStringLiteral("'%1/pics/sub/caf\\xE9.jpg' cannot be read: its name is not valid UTF-8.").arg(root),
                           notRegular("fifo-link.jpg"), notRegular("fifo.jpg"),
                           QStringLiteral("'%1/pics/sub/nowhere.jpg' cannot be read: %2.")
                               .arg(root, QString::fromLocal8Bit(std::strerror(ENOENT))),
                           notRegular("zero.jpg"),
                           QStringLiteral("'%1/pics/\\xE9t\\xE9' cannot be read: its name is not valid UTF-8.").arg(root)}));

    // The search without a list for what it leaves out takes the same images.
    QStringList files;
    // Without the leftOut pointer the search takes the same files and skips the rest silently.
    CommandLine::AddImagesInFolder(files, Path("pics"));
    EXPECT_EQ(files, (QStringList{Path("pics/c.JPG"), Path("pics/sub/e.jpeg")}));
}

// A folder that cannot be listed is named too (not for root, who lists it anyway).
TEST_F(CommandLineFixture, AFolderThatCannotBeListedIsNamed)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root lists any folder";
    Touch(Path("pics/locked/h.jpg"));
    // Mode 0 removes read and search rights so listing fails with EACCES; the rights come back
    // right after the call so the temporary folder can be removed.
    ASSERT_EQ(::chmod(QFile::encodeName(Path("pics/locked")).constData(), 0), 0);
    QStringList files, leftOut;
    CommandLine::AddImagesInFolder(files, Path("pics"), &leftOut);
    ::chmod(QFile::encodeName(Path("pics/locked")).constData(), 0700);
    // h.jpg inside the locked folder is not taken, and the folder itself is the one named.
    EXPECT_EQ(files, (QStringList{Path("pics/c.JPG"), Path("pics/sub/e.jpeg")}));
    EXPECT_EQ(leftOut, QStringList{QStringLiteral("'%1' cannot be read: %2.")
                                          .arg(Path("pics/locked"), QString::fromLocal8Bit(std::strerror(EACCES)))});
}

// A photograph whose path is longer than the system takes cannot be opened by it: it is named,
// however deep it lies (folders whose own paths are that long are searched all the same), and one
// whose path is a byte shorter is taken.
TEST_F(CommandLineFixture, APhotographWhosePathIsTooLongIsNamed)
{
    ASSERT_TRUE(QDir().mkpath(Path("pics/deep")));
    const QByteArray deep = QFile::encodeName(Path("pics/deep"));
    // Removes the deep trees on every exit path, failed ASSERTs included.
    struct Cleanup {
        QByteArray tree;
        ~Cleanup() { deeptree::Remove(AT_FDCWD, tree); }
    } cleanup{deep};
    // 60 folders of 100 bytes, as a copied tree may hold: the bottom lies far past the limit.
    const QByteArray bottom = deeptree::Make(deep, deeptree::Names(60, 100), "bottom.jpg", "x");
    // Folders of 200 bytes, then names that make paths of PATH_MAX - 1 and PATH_MAX bytes.
    const int depth = int((PATH_MAX - deep.size() - 20) / 201);
    const QList<QByteArray> folders = deeptree::Names(depth, 200);
    // base counts deep, the levels and the leaf's slash; the leaf is total − base − 4 'e' bytes
    // plus ".jpg". Example: base 40 + 4020 + 1 = 4061, so leaf(4095) is 30 'e's plus ".jpg",
    // making 4095 bytes.
    const qsizetype base = deep.size() + depth * 201 + 1;
    const auto leaf = [&](qsizetype total) { return QByteArray(total - base - 4, 'e') + ".jpg"; };
    const QByteArray fits = deeptree::Make(deep, folders, leaf(PATH_MAX - 1), "x");
    const QByteArray tooLong = deeptree::Make(deep, folders, leaf(PATH_MAX), "x");
    ASSERT_FALSE(bottom.isEmpty());
    ASSERT_EQ(fits.size(), PATH_MAX - 1);
    ASSERT_EQ(tooLong.size(), PATH_MAX);
    // The system agrees: the one opens by its path, the other does not.
    EXPECT_TRUE(QFile(QFile::decodeName(fits)).open(QIODevice::ReadOnly));
    EXPECT_FALSE(QFile(QFile::decodeName(tooLong)).open(QIODevice::ReadOnly));

    QStringList files, leftOut;
    CommandLine::AddImagesInFolder(files, Path("pics"), &leftOut);
    // The fitting photograph is taken in name order, between c.JPG and sub/e.jpeg, since "deep"
    // sorts after "c.JPG" and before "sub".
    EXPECT_EQ(files, (QStringList{Path("pics/c.JPG"), QFile::decodeName(fits), Path("pics/sub/e.jpeg")}));
    const QString tooLongReason = QString::fromLocal8Bit(std::strerror(ENAMETOOLONG));
    // Both photographs past the limit are named with ENAMETOOLONG: the 60-level one and the one
    // exactly PATH_MAX long.
    EXPECT_EQ(leftOut, (QStringList{QStringLiteral("'%1' cannot be read: %2.").arg(QFile::decodeName(bottom), tooLongReason),
                                    QStringLiteral("'%1' cannot be read: %2.").arg(QFile::decodeName(tooLong), tooLongReason)}));

    // From the command line too: the others are taken and the photographs named.
    CommandLine::Commands commands;
    // Parse on the folder gives the same files and leftOut as the direct search and still allows
    // the start.
    EXPECT_TRUE(CommandLine::Parse({QStringLiteral("lumivane5"), Path("pics")}, CommandLine::DefaultAllowedExtensions(), {},
                                   commands));
    EXPECT_EQ(commands.files, files);
    EXPECT_EQ(commands.leftOut, leftOut);
}

TEST_F(CommandLineFixture, ANameThatIsNotUtf8CannotBeReadAndIsShownEscaped)
{
    struct Case {
        QByteArray argument;
        QString shown; // empty: the argument is taken
    };
    const QByteArray root = QFile::encodeName(m_dir.path()) + '/';
    // A name that is valid UTF-8 (é as two bytes) is made so the last case can be taken normally.
    Touch(QString::fromUtf8(root + "caf\xc3\xa9.jpg"));
    // "\xc3" alone is the first byte of a two-byte sequence without its second byte, so it is as
    // invalid as "\xff" or "\xe9".
    const std::vector<Case> cases = {
        {root + "\xff.jpg", QString::fromUtf8(root) + "\\xFF.jpg"},
        {"-f:" + root + "a\xe9" "b.jpg", QString::fromUtf8(root) + "a\\xE9b.jpg"},
        {root + "\xc3.jpg", QString::fromUtf8(root) + "\\xC3.jpg"},
        {root + "caf\xc3\xa9.jpg", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument.toStdString());
        CommandLine::Environment environment;
        // rawArguments carries the bytes as given, so Parse can escape exactly the bad ones; the
        // fromLocal8Bit text has already turned them into U+FFFD.
        environment.rawArguments = {"lumivane5", c.argument};
        CommandLine::Commands commands;
        const bool mayStart = CommandLine::Parse({QStringLiteral("lumivane5"), QString::fromLocal8Bit(c.argument)},
                                                 CommandLine::DefaultAllowedExtensions(), environment, commands);
        EXPECT_EQ(mayStart, c.shown.isEmpty());
        if (!c.shown.isEmpty())
            EXPECT_EQ(commands.unusableReason, QStringLiteral("'%1' cannot be read: its name is not valid UTF-8.").arg(c.shown));
    }
    // Without the bytes the text is all there is: its U+FFFD still says why.
    CommandLine::Commands commands;
    const QString text = QString::fromLocal8Bit(root + "\xff.jpg");
    // Without rawArguments the reason shows the text with its replacement character as it is.
    EXPECT_FALSE(CommandLine::Parse({QStringLiteral("lumivane5"), text}, CommandLine::DefaultAllowedExtensions(), {}, commands));
    EXPECT_EQ(commands.unusableReason, QStringLiteral("'%1' cannot be read: its name is not valid UTF-8.").arg(text));
}

TEST_F(CommandLineFixture, FolderSearchEndsInACycleOfLinks)
{
    // A link from pics/sub back to pics makes a cycle; the search must still end and list each
    // image once.
    ASSERT_EQ(::symlink(Path("pics").toLocal8Bit().constData(), Path("pics/sub/loop").toLocal8Bit().constData()), 0);
    QStringList files;
    CommandLine::AddImagesInFolder(files, Path("pics"));
    EXPECT_EQ(files, (QStringList{Path("pics/c.JPG"), Path("pics/sub/e.jpeg")}));

    files.clear();
    // A folder that does not exist adds nothing and reports nothing.
    CommandLine::AddImagesInFolder(files, Path("no-such-folder"));
    EXPECT_TRUE(files.isEmpty());
}

TEST(FolderSearch, FilesAndSubFoldersComeInNameOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path() + QLatin1Char('/');
    // Made in an order of their own: the listing must not depend on it.
    for (const char* name : {"p084.jpg", "s10/z.jpg", "p10.jpg", "b.jpeg", "p9.jpg", "s9/y.jpg", "P2.jpg", "p010.jpg",
                             "a.JPG", "p1a.jpg", "p1.jpg"})
        Touch(root + name);
    QStringList files;
    CommandLine::AddImagesInFolder(files, dir.path());
    QStringList expected;
    // Letter case aside, numbers by value; equal values keep a fixed order by their text.
    for (const char* name : {"a.JPG", "b.jpeg", "p1.jpg", "p1a.jpg", "P2.jpg", "p9.jpg", "p010.jpg", "p10.jpg", "p084.jpg",
                             "s9/y.jpg", "s10/z.jpg"})
        expected << root + name;
    // The order ignores letter case ("a.JPG" before "b.jpeg"), compares digit runs by value (p9
    // before p010, p10, p084), lets the text decide equal values ("p010" before "p10"), and lists
    // sub-folders after the files, s9 before s10.
    EXPECT_EQ(files, expected);
}

TEST(PresetReference, KindCategoryAndName)
{
    struct Case {
        QString text;
        std::optional<std::tuple<bool, QString, QString>> expected; // factory, category, name
    };
    const std::vector<Case> cases = {
        {"factory|Black and White|Classic Grain", std::tuple{true, QString("Black and White"), QString("Classic Grain")}},
        {"FACTORY|Neutral|Neutral", std::tuple{true, QString("Neutral"), QString("Neutral")}},
        {"\"factory\"|\"Toned Prints\"|\"Sepia \"Toned\"", std::tuple{true, QString("Toned Prints"), QString("Sepia Toned")}},
        {"user|Mine|Portrait", std::tuple{false, QString("Mine"), QString("Portrait")}},
        {"||", std::tuple{false, QString(), QString()}},
        {"factory|Neutral", std::nullopt},
        {"factory|Neutral|Neutral|extra", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // A reference needs exactly three '|'-separated fields: "factory" in any letter case sets
        // factory, any other first field, empty included, does not, and every double quote is
        // removed from a field, not just the outer pair.
        const auto reference = CommandLine::PresetReference::Parse(c.text);
        ASSERT_EQ(reference.has_value(), c.expected.has_value());
        if (!reference)
            continue;
        EXPECT_EQ(reference->factory, std::get<0>(*c.expected));
        EXPECT_EQ(reference->category, std::get<1>(*c.expected));
        EXPECT_EQ(reference->name, std::get<2>(*c.expected));
    }
}

// --- hand-over file list ------------------------------------------------------------------------

namespace {

class HandOverFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        // TMPDIR is given without a trailing slash; every other variable reads as unset.
        m_environment.variable = [this](const char* name) -> std::optional<QString> {
            if (QByteArray(name) == "TMPDIR")
                return m_tmp.path(); // without a trailing "/": the name must still be joined
            return std::nullopt;
        };
        // The clock answers m_now, so a list's age depends on the time the test sets, not on the
        // wall clock.
        m_environment.now = [this] { return m_now; };
    }

    QString ListPath() const { return m_tmp.path() + QStringLiteral("/com.apple.Aperture/tesselwick_aperture.filelist"); }

    // Writes the list and sets the clock to its creation time plus offset.
    void WriteList(const QByteArray& text, qint64 offsetMs)
    {
        Touch(ListPath(), text);
        QFileInfo info(ListPath());
        // The creation time is the birth time where the file system keeps one, otherwise the
        // status change time; setting the clock from it makes the list exactly offsetMs old.
        QDateTime created = info.birthTime().isValid() ? info.birthTime() : info.metadataChangeTime();
        ASSERT_TRUE(created.isValid());
        m_now = created.addMSecs(offsetMs);
    }

    CommandLine::Commands ParseAlone(bool* mayStart = nullptr)
    {
        CommandLine::Commands commands;
        const bool result =
            CommandLine::Parse({QStringLiteral("lumivane5")}, CommandLine::DefaultAllowedExtensions(), m_environment, commands);
        if (mayStart)
            *mayStart = result;
        return commands;
    }

    QTemporaryDir m_tmp;
    QDateTime m_now;
    CommandLine::Environment m_environment;
};

} // namespace

TEST_F(HandOverFixture, AFreshListGivesItsLinesEmptyOnesIncluded)
{
    // HandOverFilePath joins TMPDIR and the fixed relative name with a '/'.
    EXPECT_EQ(CommandLine::HandOverFilePath(m_environment), ListPath());
    WriteList("/p/a.jpg\n\n/p/b c.tif\n", 5000);
    bool mayStart = false;
    const CommandLine::Commands commands = ParseAlone(&mayStart);
    EXPECT_TRUE(mayStart);
    // Every line becomes an entry, the empty one too; the final newline adds none.
    EXPECT_EQ(commands.files, (QStringList{"/p/a.jpg", "", "/p/b c.tif"}));
    EXPECT_TRUE(commands.userInterface);
    EXPECT_TRUE(QFileInfo::exists(ListPath())) << "the list is neither changed nor deleted";
}

TEST_F(HandOverFixture, FreshnessCountsWholeSecondsInEitherDirection)
{
    // The age is cut to whole seconds and must stay below 10 in either direction: 9999 ms counts
    // as 9 s and is read, 10000 ms is not, a list 5 s in the future is read, one 10 s ahead is
    // not, ten minutes is stale.
    const std::vector<std::pair<qint64, bool>> cases = {
        {5000, true}, {9999, true}, {10000, false}, {-5000, true}, {-10000, false}, {600000, false}};
    for (const auto& [offset, read] : cases) {
        SCOPED_TRACE(offset);
        WriteList("/p/a.jpg\n", offset);
        bool mayStart = false;
        EXPECT_EQ(ParseAlone(&mayStart).files.size(), read ? 1 : 0);
        // A stale list does not stop the start; the start goes on with no files.
        EXPECT_TRUE(mayStart) << "a missing or stale list starts with an empty list";
    }
}

TEST_F(HandOverFixture, OnlyARegularFileOfThisUserWritableByNoOneElseIsTrusted)
{
    WriteList("/p/a.jpg\n", 1000);
    // Owner read and write plus a write right for the group or for others makes the list ignored;
    // owner read and write alone lets it be read.
    ASSERT_TRUE(QFile::setPermissions(ListPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::WriteOther | QFile::ReadOther));
    EXPECT_TRUE(ParseAlone().files.isEmpty()) << "writable by others";
    ASSERT_TRUE(QFile::setPermissions(ListPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::WriteGroup));
    EXPECT_TRUE(ParseAlone().files.isEmpty()) << "writable by the group";
    ASSERT_TRUE(QFile::setPermissions(ListPath(), QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_EQ(ParseAlone().files.size(), 1);

    // A different user ID makes the file's owner differ from the user; clearing the function
    // afterwards keeps it out of the later parses.
    m_environment.userId = [] { return static_cast<unsigned int>(::getuid()) + 1; };
    EXPECT_TRUE(ParseAlone().files.isEmpty()) << "owned by another user";
    m_environment.userId = nullptr;

    // A link planted under the list's name is not followed, even to a file of this user.
    const QString target = m_tmp.path() + QStringLiteral("/elsewhere.txt");
    Touch(target, "/p/planted.jpg\n");
    QFile::remove(ListPath());
    ASSERT_EQ(::symlink(target.toLocal8Bit().constData(), ListPath().toLocal8Bit().constData()), 0);
    // The target is fresh and belongs to this user, so only the refusal to follow a link at the
    // list's name can leave files empty.
    m_now = QDateTime::currentDateTime();
    EXPECT_TRUE(ParseAlone().files.isEmpty());
}

TEST_F(HandOverFixture, ReadOnlyWhenTheProgramIsStartedAlone)
{
    WriteList("/p/a.jpg\n", 1000);
    CommandLine::Commands commands;
    // With -no-ui a fresh list is not read at all.
    EXPECT_TRUE(CommandLine::Parse({"lumivane5", "-no-ui"}, CommandLine::DefaultAllowedExtensions(), m_environment, commands));
    EXPECT_TRUE(commands.files.isEmpty());
}

// --- display platform ---------------------------------------------------------------------------

TEST(DisplayPlatform, WindowLessStartsNeverNeedADisplay)
{
    struct Case {
        const char* label;
        QStringList arguments;
        std::map<QByteArray, QByteArray> variables;
        QString platform;
        bool displayAvailable;
    };
    // -no-ui always gets offscreen, with or without a display; a window start with DISPLAY empty
    // and no WAYLAND_DISPLAY gets offscreen with no display; a user's QT_QPA_PLATFORM leaves the
    // platform empty and counts as a display; the first argument is never read as a switch.
    const std::vector<Case> cases = {
        {"-no-ui without a display", {"lumivane5", "-no-ui", "a.jpg"}, {}, "offscreen", false},
        {"-no-ui with a display", {"lumivane5", "a.jpg", "-no-ui"}, {{"DISPLAY", ":0"}}, "offscreen", true},
        {"a window start with X", {"lumivane5", "a.jpg"}, {{"DISPLAY", ":0"}}, "", true},
        {"a window start with Wayland", {"lumivane5"}, {{"WAYLAND_DISPLAY", "wayland-0"}}, "", true},
        {"a window start without any display", {"lumivane5", "a.jpg"}, {{"DISPLAY", ""}}, "offscreen", false},
        {"a platform chosen by the user is kept", {"lumivane5", "-no-ui"}, {{"QT_QPA_PLATFORM", "xcb"}}, "", true},
        {"the program name is no switch", {"-no-ui"}, {{"DISPLAY", ":0"}}, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // An unset variable answers an empty QByteArray, the same as one set to empty text, which
        // the "DISPLAY" "" row relies on.
        const DisplayChoice choice = ChooseDisplayPlatform(c.arguments, [&](const char* name) {
            const auto it = c.variables.find(QByteArray(name));
            return it == c.variables.end() ? QByteArray() : it->second;
        });
        EXPECT_EQ(choice.platform, c.platform);
        EXPECT_EQ(choice.displayAvailable, c.displayAvailable);
    }
}
