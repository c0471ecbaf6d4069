// lumi-dialogshow prefs|report|about|consent
// Shows one of the editor window's dialogs with settings and presets in a temporary home:
// prefs (the Preferences, "Gray" chosen and the hover help unticked with QTest), report (the
// import report over a small "Lumivane 4" tree), about (the about box), consent (the usage-report
// question).
#include "app/AboutBox.h"
#include "filter/GeneralFilter.h"
#include "filter/ProductInfo.h"
#include "resources/LumivaneResources.h"
#include "window/PreferencesDialog.h"
#include "window/WindowLinks.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Supplies only the user data path. Everything else comes from the ProductInfo base.
class ShowInfo : public ProductInfo
{
public:
    QString userData;
    QString GetUserApplicationDataPath() const override { return userData; }
};

// Unlike the test helper, a failed open writes nothing and gives no error.
void Write(const QString& path, const QString& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text.toUtf8());
}

QString OldPreset(const QString& name, const QString& category)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<setting name=\"%1\" category=\"%2\">\n"
                          "<languages></languages>\n<parameters>\n</parameters>\n</setting>\n")
        .arg(name, category);
}

}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    // Set before QApplication is created, so that on systems following XDG, settings and user data
    // land in the temporary home and not in the user's real folders.
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
    QApplication app(argc, argv);
    app.setOrganizationName("Tesselwick");
    app.setApplicationName("Lumivane 5 Dialogs");
    InitLumivaneResources();
    // With no argument the Preferences dialog is shown.
    const QString what = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("prefs");

    ShowInfo info;
    info.userData = home.path() + "/data";
    ProductInfo::Install(&info);
    // Built with no host, only so that a filter object exists while the dialogs run.
    GeneralFilter filter(nullptr, 0);

    if (what == "about") {
        AboutBox box;
        box.show();
        return app.exec();
    }
    if (what == "consent") {
        WindowLinks::ConsentDialog dialog(nullptr);
        dialog.setWindowTitle(info.GetProductName());
        dialog.show();
        return app.exec();
    }
    if (what == "report") {
        const QString old = info.userData + "/Tesselwick/Lumivane 4";
        Write(old + "/Lumivane/Warm Portrait.f1s", OldPreset("Warm Portrait", "Portrait"));
        Write(old + "/Lumivane/Cool Night.f1s", OldPreset("Cool Night", "Street"));
        Write(old + "/Lumivane/Broken <1>.f1s", "<setting name=\"x\"><unclosed>");
        Write(old + "/Grain/Heavy 35mm.f1s", OldPreset("Heavy 35mm", ""));
        QDialog* shown = nullptr;
        // Instead of running the report as a modal dialog, the viewer only builds it and keeps the
        // pointer, so the report can be shown later under app.exec().
        PreferencesDialog::SetReportViewer([&shown](QWidget* parent, const QString& html) {
            shown = PreferencesDialog::CreateReportDialog(parent, html);
        });
        PreferencesDialog preferences;
        preferences.doUpdate();
        // A null pointer here means the import produced no report, and the program exits with 1.
        if (!shown)
            return 1;
        shown->show();
        return app.exec();
    }
    PreferencesDialog dialog;
    dialog.show();
    QTest::qWaitForWindowExposed(&dialog);
    dialog.styleCombo->setFocus();
    // Two steps down from the default Grid select Black and then Gray. Space then unticks the
    // hover help.
    QTest::keyClick(dialog.styleCombo, Qt::Key_Down);  // "Black"
    QTest::keyClick(dialog.styleCombo, Qt::Key_Down);  // "Gray"
    QTest::keyClick(dialog.toolTipsCheck, Qt::Key_Space);
    return app.exec();
}
