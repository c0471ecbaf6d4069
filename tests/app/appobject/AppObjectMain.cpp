// Builds the application object under a private home and factory data folder, with German as the
// first user-interface language, then runs the tests.
#include "AppObjectFixture.h"

#include "app/BaseGraphicsApplication.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <cstdlib>

namespace {
// Set by main before any test runs; TestRoot hands it to the tests so they can find the folders.
QString s_root;
}

QString TestRoot()
{
    return s_root;
}

int main(int argc, char** argv)
{
    // The folder and everything under it is removed when main returns, which is only after all
    // tests have run.
    QTemporaryDir root;
    if (!root.isValid())
        return 2;
    s_root = root.path();
    const QByteArray r = root.path().toLocal8Bit();
    // Every variable is set before the application object is built, so it starts under these
    // folders and the German language.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("HOME", (r + "/home").constData(), 1);
    setenv("XDG_CONFIG_HOME", (r + "/config").constData(), 1);
    setenv("XDG_DATA_HOME", (r + "/data").constData(), 1);
    setenv("XDG_CACHE_HOME", (r + "/cache").constData(), 1);
    setenv("LUMIVANE_APPDATA", (r + "/appdata").constData(), 1);
    setenv("LANGUAGE", "de_DE", 1);

    QDir().mkpath(root.path() + QStringLiteral("/home"));
    QDir().mkpath(root.path() + QStringLiteral("/appdata/styles"));
    QFile style(root.path() + QStringLiteral("/appdata/styles/gray.txt"));
    // If the file cannot be opened, nothing is written and the tests still run.
    if (style.open(QIODevice::WriteOnly))
        style.write(StartupStyleSheet());
    style.close();
#ifdef LUMI_TEST_TRANSLATION
    // The translation is copied only when the build defines this source path.
    QFile::copy(QStringLiteral(LUMI_TEST_TRANSLATION), root.path() + QStringLiteral("/appdata/Lumivane 5_de.qm"));
#endif

    // The application object stays alive through RUN_ALL_TESTS, so every test runs while it
    // exists.
    BaseGraphicsApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
