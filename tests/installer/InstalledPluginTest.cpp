// The installation as one piece: the build staged with "cmake --install" (DESTDIR), the
// installer copying that stage into a prefix whose name has a blank and a quote and the filter
// plug-in into a Photoshop's plug-in folder found through its paths file; then the host
// simulator runs the installed plug-in without LUMIVANE_SERVER or LUMIVANE_APPDATA: the plug-in
// starts the program of its own installation, which renders with its own data and reports
// with its own installation's client identifier.
#include "InstallerTestSupport.h"

#include "installer/SetupController.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace lumi::installer;

namespace {

int RunProgramFor(const QString& program, const QStringList& args, const QProcessEnvironment& env, QString* output)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(300000))
        return -1;
    *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

int SelectorResult(const QString& output, int selector)
{
    const QString tag = QStringLiteral("selector %1 result ").arg(selector);
    const int at = output.indexOf(tag);
    return at < 0 ? -999 : output.mid(at + tag.size()).section('\n', 0, 0).trimmed().toInt();
}

} // namespace

TEST(InstalledPlugIn, AnInstallIntoAnyPrefixStartsItsOwnProgramAndReadsItsOwnIdentifier)
{
#ifndef LUMI_FAKEHOST
    GTEST_SKIP() << "the host simulator is not built";
#else
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QString log;

    // Staged as the README says; the stage's plug-in names the configured prefix's program.
    const QString stage = tmp.filePath("stage");
    QProcessEnvironment installEnv = QProcessEnvironment::systemEnvironment();
    installEnv.insert("DESTDIR", stage);
    ASSERT_EQ(RunProgramFor(QStandardPaths::findExecutable("cmake"), {"--install", LUMI_BUILD_DIR}, installEnv, &log), 0)
        << log.toStdString();
    const QString staged = QDir::cleanPath(stage + "/" + LUMI_CONFIGURED_PREFIX);
    EXPECT_EQ(ReadFile(staged + "/lib/Tesselwick/Lumivane 5 Installer/PlugIn/LumivaneFilter.server"),
              QByteArray(LUMI_CONFIGURED_PREFIX "/bin/lumivane5\n"));

    // A Photoshop whose paths file names its plug-in folder.
    const QString application = tmp.filePath("Applications/Adobe Photoshop CS6");
    const QString plugIns = tmp.filePath("Applications/Adobe Photoshop CS6/Plug-ins");
    ASSERT_TRUE(QDir().mkpath(plugIns));
    QByteArray paths(140, '\x01');
    paths += QFile::encodeName(application) + '\0' + QFile::encodeName(plugIns) + '\0';
    WriteFile(tmp.filePath("preferences/Adobe Photoshop CS6 Paths"), paths);

    // The installer, as the user, into a prefix with a blank and a quote.
    const QString prefix = tmp.filePath("my \"own\" prefix");
    SetupEnvironment setup;
    setup.payloadRoot = staged;
    setup.prefix = prefix;
    setup.hosts = HostSearchConfig{};
    setup.hosts.pathsFileRoots = {tmp.filePath("preferences")};
    setup.hosts.lightroomPresetDir = tmp.filePath("home/lightroom");
    setup.hosts.apertureSupportDir = tmp.filePath("home/aperture");
    setup.hosts.apertureUserPluginDir = tmp.filePath("home/aperture/Plug-Ins");
    setup.retryWait = [](int) {};
    setup.runner = std::make_shared<FakeRunner>(tmp.path());
    setup.processFacts = std::make_shared<OnlyTheseProcesses>();
    setup.openUrl = [](const QUrl&) { return true; };
    setup.alert = [](const AlertSpec&) { return 0; };
    {
        SetupController wizard(setup);
        wizard.show();
        wizard.start();
        wizard.forwardButton()->click(); // agree
        ASSERT_EQ(wizard.currentState(), 1);
        ASSERT_EQ(wizard.selectedHosts().size(), 1u);
        wizard.forwardButton()->click(); // the copy runs and ends on the final step
        ASSERT_EQ(wizard.currentState(), 5);
        ASSERT_TRUE(wizard.successfulInstall()) << wizard.failureCauses().join('\n').toStdString();
    }
    const QString plugIn = plugIns + "/Tesselwick/Lumivane 5/LumivaneFilter.so";
    ASSERT_TRUE(QFileInfo::exists(plugIn));
    EXPECT_EQ(ReadFile(plugIns + "/Tesselwick/Lumivane 5/LumivaneFilter.server"),
              QFile::encodeName(prefix + "/bin/lumivane5") + '\n');
    const QString clientId =
        QString::fromUtf8(ReadFile(prefix + "/share/Tesselwick/DevuduVedadado.guid")).trimmed().toLower();
    ASSERT_EQ(clientId.size(), 36);

    // A small photograph and a stored look (black and white).
    const QString photo = tmp.filePath("f.jpg");
    QImage picture(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(40 + x * 3, 200 - y * 3, 60 + (x + y)));
    ASSERT_TRUE(picture.save(photo, "JPEG", 95));
    const QString descriptor = tmp.filePath("look.txt");
    WriteFile(descriptor, "FiMO long 1815372407\n");

    // The host runs the installed plug-in with nothing pointing at the build.
    QProcessEnvironment hostEnv = QProcessEnvironment::systemEnvironment();
    hostEnv.remove("LUMIVANE_SERVER");
    hostEnv.remove("LUMIVANE_APPDATA");
    hostEnv.insert("HOME", tmp.filePath("home"));
    hostEnv.insert("XDG_CONFIG_HOME", tmp.filePath("home/config"));
    hostEnv.insert("XDG_DATA_HOME", tmp.filePath("home/data"));
    hostEnv.insert("TMPDIR", tmp.filePath("t"));
    hostEnv.insert("QT_QPA_PLATFORM", "offscreen");
    QDir().mkpath(tmp.filePath("t"));
    const QString out = tmp.filePath("out.png");
    ASSERT_EQ(RunProgramFor(LUMI_FAKEHOST, {"--plugin", plugIn, "--image", photo, "--no-dialogs", "--descriptor", descriptor, "--out", out},
                  hostEnv, &log),
              0)
        << log.toStdString();
    for (int selector = 0; selector <= 5; ++selector)
        EXPECT_EQ(SelectorResult(log, selector), 0) << selector << "\n" << log.toStdString();
    const QImage before(photo), after(out);
    ASSERT_EQ(after.size(), before.size()) << log.toStdString();
    int changed = 0;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x) {
            const QRgb a = before.pixel(x, y), b = after.pixel(x, y);
            changed += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 24;
        }
    EXPECT_GT(changed, before.width() * before.height() / 2) << "the layer was rendered";

    // The installed program's usage report carries the installed identifier.
    const QDir reports(tmp.filePath("home/data/Tesselwick/Lumivane 5/reports"));
    const QStringList files = reports.entryList({"*.txt"}, QDir::Files);
    ASSERT_FALSE(files.isEmpty()) << "no usage report written";
    for (const QString& file : files) {
        const QJsonDocument report = QJsonDocument::fromJson(QByteArray::fromBase64(ReadFile(reports.filePath(file))));
        EXPECT_EQ(report.object().value("Session").toObject().value("client").toString(), clientId) << file.toStdString();
    }
#endif
}
