// Privrun: the log line, the command handed over word for word, the command's status returned.
#include "installer/privrun/Privrun.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// What one run of the recording program gave: its exit code, its standard error as text, and the
// words it wrote to the record file.
struct Result {
    int status;
    QString err;
    QStringList recorded;
};

// Each call starts the program with PRIVRUN_RECORD naming a file in a fresh temporary folder, so
// no earlier run's record can be read back. The folder and its record are removed when the
// function returns.
Result RunPrivrun(const QStringList& args)
{
    QTemporaryDir dir;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PRIVRUN_RECORD", dir.filePath("record"));
    p.setProcessEnvironment(env);
    p.start(LUMI_PRIVRUN_RECORDING_BIN, args);
    EXPECT_TRUE(p.waitForFinished(60000));
    Result r{p.exitCode(), QString::fromUtf8(p.readAllStandardError()), {}};
    QFile f(dir.filePath("record"));
    // The record is split on newlines and empty lines are dropped, so a word with blanks stays
    // whole. With no record file, recorded stays empty.
    if (f.open(QIODevice::ReadOnly))
        r.recorded = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    return r;
}

} // namespace

TEST(Privrun, LogsTheProgramHandsOverEveryWordAndReturnsTheStatus)
{
    Result r = RunPrivrun({"/bin/echo", "hi"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.err.contains("Tesselwick Installer sent command \"/bin/echo\" to Privrun")) << r.err.toStdString();
    EXPECT_EQ(r.recorded, (QStringList{"/bin/echo", "hi"}));

    // A word with blanks stays one word; the command's status comes back.
    r = RunPrivrun({"/bin/sh", "-c", "exit 3", "with blanks"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.recorded, (QStringList{"/bin/sh", "-c", "exit 3", "with blanks"}));

    // With no command at all, the status must be 2 and no word may be recorded.
    r = RunPrivrun({});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.recorded.isEmpty());
}

TEST(Privrun, MissingPrivilegeToolGives127AndTheProgramIsNotSetUid)
{
    // A sudo path that does not exist must give 127, the status shells use for a command that
    // cannot be found.
    EXPECT_EQ(lumi::privrun::RunThroughSudo("/nonexistent/sudo", {"/bin/true"}, {}), 127);
    struct stat st {};
    ASSERT_EQ(::stat(LUMI_PRIVRUN_BIN, &st), 0);
    // Neither the set-user-ID bit nor the set-group-ID bit may be set on the built program.
    EXPECT_EQ(st.st_mode & (S_ISUID | S_ISGID), 0u);
}
