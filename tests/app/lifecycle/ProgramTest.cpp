// The built program in whole runs, also with no display at all.
#include "LifecycleSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Result of one run; status stays at -100 when the program doesn't finish within the time limit or
// doesn't exit normally, so each expected status in the tests (0 to 3) fails visibly with that
// marker.
struct Outcome {
    int status = -100;
    QString output; // standard output and error
};

// Runs the program with the factory data of the source tree, the test's private home and no
// display: neither DISPLAY, WAYLAND_DISPLAY nor QT_QPA_PLATFORM.
Outcome RunProgram(const QStringList& arguments)
{
    // Starts from the caller's environment so everything else the program needs is kept, then
    // removes the three variables through which Qt could find or choose a display.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    environment.insert(QStringLiteral("LUMIVANE_APPDATA"), QStringLiteral(LUMI_SOURCE_DATA_DIR));
    QProcess process;
    process.setProcessEnvironment(environment);
    // Standard error is merged into standard output, so the single readAll below holds the
    // messages from both streams.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(LUMI_PROGRAM), arguments);
    Outcome outcome;
    // 300000 ms is five minutes; on a timeout or a crash the outcome keeps status -100 and empty
    // output.
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit)
        return outcome;
    outcome.status = process.exitCode();
    outcome.output = QString::fromLocal8Bit(process.readAll());
    return outcome;
}

class Program : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every test of this suite needs convert to make its input images, so the suite is skipped
        // where it is missing.
        if (QStandardPaths::findExecutable(QStringLiteral("convert")).isEmpty())
            GTEST_SKIP() << "ImageMagick's convert is not installed";
        ASSERT_TRUE(m_dir.isValid());
        for (const char* name : {"a.jpg", "b.tif"}) {
            // Writes each 80 x 60 input as a gradient between two different colours, so the images
            // start out coloured and IsGrey afterwards shows that the preset really changed them.
            ASSERT_EQ(QProcess::execute(QStringLiteral("convert"),
                                        {QStringLiteral("-size"), QStringLiteral("80x60"),
                                         QStringLiteral("gradient:#20c040-#f03080"), m_dir.filePath(name)}),
                      0);
        }
    }
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(Program, RendersAFactoryPresetWithoutAnyDisplay)
{
    // The preset argument names source, group and preset, separated by '|'; both files are
    // rendered in a single run with -no-ui.
    const Outcome run = RunProgram({"-no-ui", "-s:factory|Black and White|Classic Grain", m_dir.filePath("a.jpg"),
                                    m_dir.filePath("b.tif")});
    EXPECT_EQ(run.status, 0) << run.output.toStdString();
    // The message quotes the full path as given, so the expected text is built from the same
    // filePath.
    EXPECT_TRUE(run.output.contains(QStringLiteral("Saved '%1'.").arg(m_dir.filePath("a.jpg")))) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("Saved '%1'.").arg(m_dir.filePath("b.tif"))));
    EXPECT_TRUE(IsGrey(m_dir.filePath("a.jpg")));
    EXPECT_TRUE(IsGrey(m_dir.filePath("b.tif")));
}

TEST_F(Program, FailuresEndWithTheirStatusAndSaySo)
{
    struct Case {
        const char* label;
        QStringList arguments;
        int status;
        const char* says;
    };
    // Creates x.png as an empty file, so the program sees a name with no image content behind it.
    QFile(m_dir.filePath("x.png")).open(QIODevice::WriteOnly);
    // One case per failing exit status: 1 for a preset that can't be found, 2 for a file in the
    // wrong format (listed by its bare name), 3 for asking for a window with no display.
    const std::vector<Case> cases = {
        {"missing preset", {"-no-ui", "-s:factory|Black and White|No Such Look", m_dir.filePath("a.jpg")}, 1,
         "Cannot find or read the factory preset 'No Such Look'"},
        {"wrong file type", {m_dir.filePath("x.png")}, 2,
         "Cannot process these files, they are in the wrong file format:\n\nx.png"},
        {"a window without a display", {m_dir.filePath("a.jpg")}, 3, "no display is available"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Outcome run = RunProgram(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains(QLatin1String(c.says))) << run.output.toStdString();
    }
}
