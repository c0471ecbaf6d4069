// The import of the previous version's presets over a "Lumivane 4" tree: what is converted,
// written, skipped and reported, and that the preset boxes offer the new presets.
#include "LinksTestSupport.h"

#include "filter/Filter.h"
#include "filter/params/ParameterKeys.h"
#include "presetbrowser/PresetBoxWindow.h"
#include "presetbrowser/PresetComboBox.h"
#include "presetbrowser/PresetGroupbox.h"
#include "filter/UIUsage.h"
#include "window/PreferencesDialog.h"
#include "window/WindowLinks.h"

#include <QTest>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSignalSpy>

namespace {

// Report fragments as the dialog builds them: each folder's block starts with kHeader, which has
// the folder name in %1. The other fragments take the HTML list of files in %1.
const QString kHeader = "<p style=\"font-size : large;\">Results for folder \"%1\":</p>";
const QString kFailedManual = "<p style=\"font-size : large;\">The following settings could not be upgraded:</p><br>%1<br>";
const QString kFailedAuto =
    "<p style=\"font-size : large;\">The automated settings upgrader failed on the following settings:</p><br>%1<br>";
const QString kDoneManual = "<p style=\"font-size : large;\">The following settings were upgraded successfully:</p><br>%1<br>";
const QString kDoneAuto = "<p style=\"font-size : large;\">The following settings were automatically upgraded:</p><br>%1<br>";
const QString kNothingNew = "<p style=\"font-size : large;\">No new settings were found.</p>";

// Creates the parent folders first. On a failed open, the ASSERT ends only this helper, and the
// test goes on without the file.
void Write(const QString& path, const QString& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

// Builds a minimal preset in the previous version's XML form, carrying a name and a category
// attribute and an empty parameter list.
QString OldPreset(const QString& name, const QString& category)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<setting name=\"%1\" category=\"%2\">\n"
                          "<languages></languages>\n<parameters>\n</parameters>\n</setting>\n")
        .arg(name, category);
}

// Gives a PresetGroupbox just enough of an editor window: never in undo or redo, never pushing
// parameters, no title to update, and no dialog parent.
class QuietBoxWindow : public PresetBoxWindow
{
public:
    bool IsInUndoRedo() const override { return false; }
    bool IsPushingParameters() const override { return false; }
    void UpdateWindowTitle() override {}
    QWidget* DialogParent() override { return nullptr; }
};

}  // namespace

// Traces the report rules. A failure block comes before a success block, and each block has its
// own header. "Automatic" wording is used when wasImported is false, "manual" wording when it is
// true. A manual run with no successes adds a "No new settings" block, even after a failure. An
// automatic run with neither successes nor failures returns an empty report.
TEST(UpgradeReport, TextsByResultAndWording)
{
    struct Case
    {
        const char* succeeded;
        const char* failed;
        bool wasImported;
        QString expected;
    } cases[] = {
        {"", " x.f1s<br>", false, kHeader.arg("F") + kFailedAuto.arg(" x.f1s<br>")},
        {"", " x.f1s<br>", true, kHeader.arg("F") + kFailedManual.arg(" x.f1s<br>") + kHeader.arg("F") + kNothingNew},
        {" y.f1s<br>", "", false, kHeader.arg("F") + kDoneAuto.arg(" y.f1s<br>")},
        {" y.f1s<br>", " x.f1s<br>", true,
         kHeader.arg("F") + kFailedManual.arg(" x.f1s<br>") + kHeader.arg("F") + kDoneManual.arg(" y.f1s<br>")},
        {"", "", true, kHeader.arg("F") + kNothingNew},
        {"", "", false, ""},
    };
    for (const Case& c : cases) {
        QString report;
        PreferencesDialog::UpdateUpgradeReport(report, "F", c.succeeded, c.failed, c.wasImported);
        EXPECT_EQ(report, c.expected) << c.succeeded << "|" << c.failed << "|" << c.wasImported;
    }
}

TEST_F(LinksFixture, ImportConvertsOnceReportsAndSkipsExistingPresets)
{
    // Sets up the old tree. a.f1s converts. b.f1s is skipped because its target already exists.
    // The broken file fails. The .txt file is not a preset. sub/c.f1s lies one folder deeper and
    // does not appear in the report. Grain holds one group preset.
    const QString old = m_info.userData + "/Tesselwick/Lumivane 4";
    Write(old + "/Lumivane/a.f1s", OldPreset("Warm", "Portrait"));
    Write(old + "/Lumivane/b.f1s", OldPreset("Cool", ""));
    Write(old + "/Lumivane/bad <&>.f1s", "<setting name=\"x\"><unclosed>");
    Write(old + "/Lumivane/notes.txt", OldPreset("Ignored", ""));
    Write(old + "/Lumivane/sub/c.f1s", OldPreset("Deep", ""));
    Write(old + "/Grain/Grainy.f1s", OldPreset("Grainy", "Mine"));
    const QString user = m_info.userData + "/Tesselwick/Lumivane 5";
    Write(user + "/Lumivane/Upgraded__Cool.f1s", "kept as it is");  // already there: skipped

    QStringList reports;
    PreferencesDialog::SetReportViewer([&](QWidget*, const QString& html) { reports << html; });
    PreferencesDialog dialog;
    QSignalSpy added(&dialog, &PreferencesDialog::newUserSettingsAdded);
    // This is the first import, before "User Settings Imported" is set, so the report uses the
    // automatic wording and lists only folders that had a result.
    dialog.doUpdate();
    ASSERT_EQ(reports.size(), 1);
    // The failed file name appears HTML-escaped: <, & and > become &lt;, &amp; and &gt;.
    EXPECT_EQ(reports[0], kHeader.arg("Lumivane") + kFailedAuto.arg(" bad &lt;&amp;&gt;.f1s<br>") +
                              kHeader.arg("Lumivane") + kDoneAuto.arg(" a.f1s<br>") + kHeader.arg("Grain") +
                              kDoneAuto.arg(" Grainy.f1s<br>"));
    EXPECT_EQ(added.count(), 1);
    EXPECT_TRUE(QSettings().value("FilterDialog/User Settings Imported").toBool());
    // A preset with a category gets "<category> - Upgraded__<name>" as its new file name.
    EXPECT_TRUE(QFileInfo::exists(user + "/Lumivane/Portrait - Upgraded__Warm.f1s"));
    EXPECT_TRUE(QFileInfo::exists(user + "/Grain/Grainy.f1s")) << "a group preset keeps its file name";
    QFile kept(user + "/Lumivane/Upgraded__Cool.f1s");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The existing target was not overwritten and is not reported as a success.
    EXPECT_EQ(kept.readAll(), "kept as it is");
    EXPECT_TRUE(QFileInfo::exists(old + "/Lumivane/a.f1s")) << "old files are only read";

    // A second import: every folder in order, nothing new, the failure again.
    dialog.doUpdate();
    ASSERT_EQ(reports.size(), 2);
    QString expected = kHeader.arg("Lumivane") + kFailedManual.arg(" bad &lt;&amp;&gt;.f1s<br>");
    for (const char* folder : {"Lumivane", "ColorConversion", "ColorFilter", "ColorSaturation", "Focus", "Grain", "IR",
                               "SplitToning", "Textures", "Tone", "Vignette"})
        expected += kHeader.arg(folder) + kNothingNew;
    EXPECT_EQ(reports[1], expected);
    // The second run wrote no preset, so newUserSettingsAdded is not emitted again and the count
    // stays at 1.
    EXPECT_EQ(added.count(), 1);

    // The preset boxes list the imported group preset.
    QuietBoxWindow window;
    // The group box reads the "Grain" folder of the new tree. Its menu entry is named after the
    // preset's name attribute, "Grainy".
    PresetGroupbox box(Keys::PRgr, MakeKey("PRds"), &window, QString(), QString(), "Grain", true, false);
    bool listed = false;
    for (QAction* action : PresetComboBox::FlattenedEntries(box.PresetMenu()))
        listed = listed || action->text() == "Grainy";
    EXPECT_TRUE(listed);
    // The viewer lambda holds a reference to the local reports list. Clearing it here keeps later
    // tests from calling into a list that no longer exists.
    PreferencesDialog::SetReportViewer(nullptr);
}

TEST_F(LinksFixture, NoPreviousVersionMeansNoReportNoSignalButImportedIsSet)
{
    QStringList reports;
    PreferencesDialog::SetReportViewer([&](QWidget*, const QString& html) { reports << html; });
    PreferencesDialog dialog;
    QSignalSpy added(&dialog, &PreferencesDialog::newUserSettingsAdded);
    dialog.doUpdate();
    // With no old tree there is nothing to report and nothing new written. The import is still
    // recorded as done.
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_EQ(added.count(), 0);
    EXPECT_TRUE(QSettings().value("FilterDialog/User Settings Imported").toBool());
    // Without a user data folder there is no old folder, and nothing under the root is read.
    m_info.userData.clear();
    EXPECT_TRUE(m_general->GetFilter()->GetPreviousUserSettingPath("Lumivane").isEmpty());
    PreferencesDialog::SetReportViewer(nullptr);
}

namespace {

// Counts rescans and closings and keeps the dialog result that PreferencesClosed saw, so the test
// can check how WindowLinks drives the window.
class FakePreferencesWindow : public PreferencesWindow
{
public:
    int rescans = 0;
    int closed = 0;
    // Returns an unparented dialog, so no real editor window is needed.
    PreferencesDialog* CreatePreferencesDialog() override { return new PreferencesDialog(nullptr); }
    void scanForImportedPartialPresets() override { ++rescans; }
    void PreferencesClosed(PreferencesDialog& dialog) override
    {
        ++closed;
        lastResult = dialog.result();
    }
    int lastResult = -1;
};

}  // namespace

TEST_F(LinksFixture, WindowRunsTheImportAndThePreferencesWithItsRefreshAfterCancel)
{
    Write(m_info.userData + "/Tesselwick/Lumivane 4/Grain/Grainy.f1s", OldPreset("Grainy", ""));
    PreferencesDialog::SetReportViewer([](QWidget*, const QString&) {});
    FakePreferencesWindow window;
    // The first import writes Grainy.f1s and makes the window rescan once. The second finds
    // nothing new, and the count stays at 1.
    WindowLinks::RunUserSettingsImport(window);
    EXPECT_EQ(window.rescans, 1) << "the boxes rebuild their menus after an import that wrote presets";
    WindowLinks::RunUserSettingsImport(window);
    EXPECT_EQ(window.rescans, 1);

    const int invoked = _UIUsage.value("PreferencesInvoked");
    // Armed before ShowPreferences blocks in the modal dialog. Escape then rejects the dialog from
    // inside its own event loop.
    OnNextModal([](QWidget* modal) {
        if (auto* dialog = qobject_cast<PreferencesDialog*>(modal))
            QTest::keyClick(dialog, Qt::Key_Escape);
    });
    WindowLinks::ShowPreferences(window);
    EXPECT_EQ(window.closed, 1);
    EXPECT_EQ(window.lastResult, QDialog::Rejected);
    // Showing the preferences adds exactly one to the usage counter, even though the dialog was
    // cancelled.
    EXPECT_EQ(_UIUsage.value("PreferencesInvoked"), invoked + 1);
    PreferencesDialog::SetReportViewer(nullptr);
}
