// A staged installation (DESTDIR=<stage> cmake --install) renders with its own data and carries
// a valid desktop entry; the installer, run offscreen as the user over that stage into a prefix
// of a test, makes the same tree plus the client identifier and a desktop database, without
// administrator rights.
#include "InstallerTestSupport.h"

#include "installer/SetupController.h"

#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace lumi::installer;

namespace {

int RunProgram(const QString& program, const QStringList& args, const QProcessEnvironment& env, QString* output = nullptr)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(300000))
        return -1;
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

TEST(StagedInstall, StageRendersValidatesAndInstallsIntoAUserPrefix)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString stage = tmp.filePath("stage");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DESTDIR", stage);
    QString log;
    ASSERT_EQ(RunProgram(QStandardPaths::findExecutable("cmake"), {"--install", LUMI_BUILD_DIR}, env, &log), 0)
        << log.toStdString();
    const QString staged = QDir::cleanPath(stage + "/" + LUMI_CONFIGURED_PREFIX);
    const QString data = staged + "/share/Tesselwick/Lumivane 5";
    ASSERT_TRUE(QFileInfo(staged + "/bin/lumivane5").isExecutable());

    // The staged desktop entry is valid.
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    ASSERT_FALSE(validator.isEmpty()) << "desktop-file-validate (desktop-file-utils) is needed";
    EXPECT_EQ(RunProgram(validator, {staged + "/share/applications/lumivane5.desktop"}, env, &log), 0) << log.toStdString();

    // The staged program renders a photograph with the staged factory data.
    const QString photo = tmp.filePath("photo.jpg");
    ASSERT_TRUE(QFile::copy(QStringLiteral(LUMI_SOURCE_DATA_DIR) + "/samples/forest-path.jpg", photo));
    const QByteArray before = ReadFile(photo);
    QProcessEnvironment renderEnv = QProcessEnvironment::systemEnvironment();
    renderEnv.insert("LUMIVANE_APPDATA", data);
    renderEnv.insert("QT_QPA_PLATFORM", "offscreen");
    EXPECT_EQ(RunProgram(staged + "/bin/lumivane5", {"-no-ui", "-s:factory|Black and White|Classic Grain", photo}, renderEnv, &log), 0)
        << log.toStdString();
    EXPECT_NE(ReadFile(photo), before);

    // The installer over the stage, as the user, into a prefix of the test.
    const QString prefix = tmp.filePath("prefix");
    auto runner = std::make_shared<FakeRunner>(tmp.path());
    SetupEnvironment setup;
    setup.payloadRoot = staged;
    setup.prefix = prefix;
    setup.hosts = HostSearchConfig{};
    setup.retryWait = [](int) {};
    setup.runner = runner;
    setup.processFacts = std::make_shared<OnlyTheseProcesses>();
    setup.openUrl = [](const QUrl&) { return true; };
    setup.alert = [](const AlertSpec&) { return 0; };
    SetupController wizard(setup);
    wizard.show();
    wizard.start();
    wizard.forwardButton()->click(); // agree; no host: the copy runs and ends on the final step
    ASSERT_EQ(wizard.currentState(), 5);
    EXPECT_TRUE(wizard.successfulInstall());
    EXPECT_TRUE(runner->runs.empty()) << "no administrator rights for a prefix of the user's own";

    QStringList expected = Snapshot(staged, {"lib"});
    expected << "f 0644 root share/Tesselwick/DevuduVedadado.guid";
    if (!QStandardPaths::findExecutable("update-desktop-database").isEmpty())
        expected << "f 0644 root share/applications/mimeinfo.cache";
    expected.sort();
    QStringList installed = Snapshot(prefix);
    installed.replaceInStrings(QRegularExpression(" \\w+ "), " root "); // the owner column
    expected.replaceInStrings(QRegularExpression(" \\w+ "), " root ");
    EXPECT_EQ(installed.join('\n').toStdString(), expected.join('\n').toStdString());
    EXPECT_TRUE(ReadFile(prefix + "/share/applications/lumivane5.desktop").contains(("Exec=" + prefix + "/bin/lumivane5").toUtf8()));
    EXPECT_TRUE(ReadFile(prefix + "/share/applications/mimeinfo.cache").contains("image/jpeg=lumivane5.desktop"));
}
