// Test entry for tests that need a QApplication (or, built with LUMI_TEST_GUI_APPLICATION, a
// QGuiApplication, for libraries without Qt Widgets): runs offscreen, with home, settings and
// data folders in a temporary directory so no test reads or writes the user's own files.
#ifdef LUMI_TEST_GUI_APPLICATION
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include <QApplication>
using TestApplication = QApplication;
#endif
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir home;
    if (home.isValid() && !std::getenv("LUMI_TEST_KEEP_HOME")) {
        const QByteArray h = home.path().toLocal8Bit();
        setenv("HOME", h.constData(), 1);
        setenv("XDG_CONFIG_HOME", (h + "/config").constData(), 1);
        setenv("XDG_DATA_HOME", (h + "/data").constData(), 1);
        setenv("XDG_CACHE_HOME", (h + "/cache").constData(), 1);
    }
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
