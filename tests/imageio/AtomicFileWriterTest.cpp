// The temporary file behind every write: a process killed while writing leaves nothing behind,
// and hidden temporaries left by earlier kills are cleared from the folder.
#include "imageio/AtomicFileWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

using imageio::AtomicFileWriter;

namespace {

// Hidden and system entries are listed too, and only "." and ".." are left out, so an exact
// comparison also catches hidden temporaries; sorting by name makes the expected lists
// order-stable.
QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Returns false on a failed open or a short write; with age above zero, both the access and
// modification times are set back by age seconds, so an age of 90000 makes the file look 25 hours
// old.
bool WriteFile(const QString& path, const QByteArray& bytes, time_t age = 0)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    if (age > 0) {
        const time_t when = std::time(nullptr) - age;
        const utimbuf times{when, when};
        return utime(QFile::encodeName(path).constData(), &times) == 0;
    }
    return true;
}

// Runs a child that opens a writer for target, writes into it and is killed before it commits.
void KilledWhileWriting(const QString& target)
{
    // The writer runs in a forked child so that it can be killed without taking the test process
    // with it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        AtomicFileWriter writer(target);
        QString error;
        if (writer.Open(&error)) {
            // sizeof includes the terminating NUL, so 18 bytes are written.
            const char data[] = "half a photograph";
            (void)!write(writer.Descriptor(), data, sizeof data);
            // The bytes are flushed before the kill, so the temporary holds data when the process
            // dies.
            fsync(writer.Descriptor());
        }
        // SIGKILL cannot be caught, so the writer's destructor never runs; _exit is reached only
        // if raise returns, and it skips the child's copy of the test framework's exit handling.
        raise(SIGKILL);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child must have died by a signal; an ordinary exit would mean the kill never happened.
    ASSERT_TRUE(WIFSIGNALED(status));
}

// Writes "rendered" through a writer for target and commits it.
void CommitRendered(const QString& target)
{
    // ASSERT failures here return only from this helper, and the calling test goes on.
    AtomicFileWriter writer(target);
    QString error;
    ASSERT_TRUE(writer.Open(&error)) << error.toStdString();
    ASSERT_EQ(write(writer.Descriptor(), "rendered", 8), 8);
    EXPECT_TRUE(writer.Commit(&error)) << error.toStdString();
}

class AtomicWriter : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // The unnamed-temporaries switch is process-wide, so it is turned back on here or it would
    // carry over into later tests.
    void TearDown() override { AtomicFileWriter::SetUnnamedTemporariesAllowed(true); }
    QString Path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(AtomicWriter, AKillWhileWritingLeavesNoFile)
{
    ASSERT_TRUE(WriteFile(Path("photo.jpg"), "original"));
    {
        // Only where the folder's file system has unnamed temporary files.
        AtomicFileWriter probe(Path("probe.jpg"));
        QString error;
        ASSERT_TRUE(probe.Open(&error)) << error.toStdString();
        // GTEST_SKIP ends the test; the probe is never committed, and the check below shows that
        // it leaves no file either.
        if (!probe.Unnamed())
            GTEST_SKIP() << "no O_TMPFILE on this file system";
    }
    KilledWhileWriting(Path("photo.jpg"));
    EXPECT_EQ(Entries(m_dir.path()), QStringList{QStringLiteral("photo.jpg")});
}

TEST_F(AtomicWriter, WritesReplaceTheTargetInBothForms)
{
    // Both passes write the same target, so the second pass replaces the file the first pass
    // committed.
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed);
        AtomicFileWriter::SetUnnamedTemporariesAllowed(unnamed);
        ASSERT_TRUE(WriteFile(Path("photo.jpg"), "original"));
        ASSERT_TRUE(QFile::setPermissions(Path("photo.jpg"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        CommitRendered(Path("photo.jpg"));
        QFile result(Path("photo.jpg"));
        ASSERT_TRUE(result.open(QIODevice::ReadOnly));
        EXPECT_EQ(result.readAll(), QByteArray("rendered"));
        // ReadOther is in the mask so that a permission added by the commit would also show up,
        // not only one that was lost.
        EXPECT_EQ(result.permissions() & (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther),
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup)
            << "the target's permissions are kept";
        EXPECT_EQ(Entries(m_dir.path()), QStringList{QStringLiteral("photo.jpg")});
    }
}

TEST_F(AtomicWriter, AFifoInTheTargetsPlaceIsReplacedWithoutWaitingForAWriter)
{
    // The file a commit replaces is held open across the rename; a FIFO there must not make that
    // open wait for a writer.
    ASSERT_EQ(mkfifo(QFile::encodeName(Path("photo.jpg")).constData(), 0644), 0);
    CommitRendered(Path("photo.jpg"));
    QFile result(Path("photo.jpg"));
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(result.readAll(), QByteArray("rendered"));
}

TEST_F(AtomicWriter, WriteProtectedTargetsAreRefused)
{
    // Mode 0444: the target cannot be written, and Open must refuse before anything is created.
    ASSERT_TRUE(WriteFile(Path("photo.jpg"), "original"));
    ASSERT_TRUE(QFile::setPermissions(Path("photo.jpg"), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    AtomicFileWriter writer(Path("photo.jpg"));
    QString error;
    EXPECT_FALSE(writer.Open(&error));
    // The error text is exactly the system's text for EACCES.
    EXPECT_EQ(error, QString::fromLocal8Bit(strerror(EACCES)));
}

TEST_F(AtomicWriter, LeftOverTemporariesOlderThanADayAreRemovedBeforeTheNextWrite)
{
    // Named temporaries live as hidden files in the folder itself, which is the only form this
    // clearing is checked against.
    AtomicFileWriter::SetUnnamedTemporariesAllowed(false);
    // Each folder is cleared once per process: this folder is new.
    const time_t old = AtomicFileWriter::kStaleSeconds + 3600;
    ASSERT_TRUE(WriteFile(Path(".photo.Ab12Cd.jpg"), "left by a kill", old));
    ASSERT_TRUE(WriteFile(Path(".other.x9Y8z7.tif"), "left by a kill", old));
    ASSERT_TRUE(WriteFile(Path(".photo.Qw34Er.jpg"), "being written by another process now"));
    // Old but kept in the expected list, so the clearing goes by name as well as by age.
    ASSERT_TRUE(WriteFile(Path(".notes.txt"), "the user's own hidden file", old));
    ASSERT_TRUE(WriteFile(Path("photo.jpg"), "original"));

    AtomicFileWriter writer(Path("photo.jpg"));
    QString error;
    ASSERT_TRUE(writer.Open(&error)) << error.toStdString();
    EXPECT_FALSE(writer.Unnamed());
    EXPECT_TRUE(writer.Commit(&error)) << error.toStdString();
    // Only the fresh temporary, the user's hidden file and the target remain; the list is in name
    // order because Entries sorts by name.
    EXPECT_EQ(Entries(m_dir.path()),
              (QStringList{QStringLiteral(".notes.txt"), QStringLiteral(".photo.Qw34Er.jpg"), QStringLiteral("photo.jpg")}));
}
