/*
 * Drives the save dialog through its public widgets and checks its defaults, its selection and
 * JPEG rows, the folder choice, the overwrite warning and what it stores in QSettings. Each test
 * registers pictures in the BatchEnvironment fake, inside a temporary folder, and passes their
 * identifiers to the dialog. ScriptedSaveDialog replaces the folder chooser, so Browse can be
 * clicked without a user. QSettings is cleared before and after every test, so stored choices come
 * only from what a test writes itself or stores through RememberChoices. Saving takes two steps
 * when files are in the way: Save shows the overwrite list, and a second click on Continue
 * accepts.
 */
#include "BatchTestSupport.h"

#include "app/SaveDialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace batchtest;

namespace {

// The folder chooser answers what the test says.
class ScriptedSaveDialog : public SaveDialog
{
public:
    using SaveDialog::SaveDialog;
    // Returned by the next AskForFolder call; an empty string plays the part of a cancelled
    // chooser.
    QString answer;
    // Counts AskForFolder calls, so a test can check that one Browse click asked exactly once.
    int asked = 0;

protected:
    // Answers without opening any window, so Browse works even in tests that never show the
    // dialog.
    QString AskForFolder() override
    {
        ++asked;
        return answer;
    }
};

class SaveDialogTest : public ::testing::Test {
protected:
    // Fails the test if the temporary folder could not be made. Then it clears QSettings, so no
    // choice stored by an earlier run leaks into the defaults the tests expect.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QSettings().clear();
    }
    // Clears again, so later tests and runs never start with this test's stored choices.
    void TearDown() override { QSettings().clear(); }

    // Joins a name onto the temporary folder and keeps any trailing separator, e.g. "out/" becomes
    // "<tmp>/out/".
    QString path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }
    // Registers each name as a picture in the fake batch and returns the identifiers in the same
    // order. A name starting with '/' is used as it is; any other name is placed in the temporary
    // folder.
    QList<int> Add(const QStringList& names)
    {
        QList<int> ids;
        for (const QString& name : names)
            ids.append(env.Fake().Add(name.startsWith(QLatin1Char('/')) ? name : path(name)));
        return ids;
    }
    // Creates an empty file, making its parent folders first, so an overwrite check finds
    // something on disk at that path.
    static void Touch(const QString& file)
    {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Reads a key from the group where the dialog keeps its choices; an invalid QVariant means the
    // key was never written. The JPEG level lives outside this group, so tests read it from
    // QSettings directly.
    static QVariant Stored(const QString& key) { return QSettings().value(QStringLiteral("FilterDialog/Lumivane/") + key); }
    // Collects the overwrite list's rows in display order, for comparison with the paths expected
    // to be replaced.
    static QStringList Listed(const SaveDialog& dialog)
    {
        QStringList items;
        for (int i = 0; i < dialog.OverwriteList()->count(); ++i)
            items.append(dialog.OverwriteList()->item(i)->text());
        return items;
    }

    // Holds the fake batch that Add fills; a test clears its images to start a second batch.
    BatchEnvironment env;
    // Removed with its contents when the fixture is destroyed, together with any files that Touch
    // created.
    QTemporaryDir m_dir;
};

// Both pictures are passed, so there is nothing to choose between: the selection row is hidden and
// there is no Processing label. Folder, suffix and JPEG quality fall back to built-in values,
// because SetUp left QSettings empty.
TEST_F(SaveDialogTest, DefaultsWithoutStoredSettings)
{
    const QList<int> ids = Add({"a.tif", "b.jpg"});
    SaveDialog dialog(nullptr, ids);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Lumivane: Save To Folder"));
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(dialog.ProcessingLabel(), nullptr) << "every picture is selected";
    EXPECT_TRUE(dialog.Selection()->isHidden());
    EXPECT_TRUE(dialog.Selection()->AllButton()->isChecked());
    EXPECT_TRUE(dialog.OtherFolderButton()->isChecked());
    EXPECT_FALSE(dialog.SameFolderButton()->isChecked());
    EXPECT_TRUE(dialog.FolderField()->isEnabled());
    EXPECT_TRUE(dialog.FolderField()->isReadOnly());
    // The field shows the folder relative to the home folder and without its separator, while
    // SaveFolder gives the full path with a trailing '/'.
    EXPECT_EQ(dialog.FolderField()->text(), QStringLiteral("Desktop"));
    EXPECT_EQ(dialog.SaveFolder(), QDir::homePath() + QStringLiteral("/Desktop/"));
    EXPECT_EQ(dialog.SuffixField()->text(), QStringLiteral("-Lumivane"));
    EXPECT_EQ(SaveDialog::GetDefaultFilenameSuffix(), QStringLiteral("-Lumivane"));
    // The example is "Photo" followed by the suffix and ".jpg", so it follows the suffix field.
    EXPECT_EQ(dialog.ExampleLabel()->text(), QStringLiteral("Example: Photo-Lumivane.jpg"));
    EXPECT_EQ(dialog.JpegSlider()->value(), 80);
    EXPECT_EQ(dialog.JpegSlider()->minimum(), 0);
    EXPECT_EQ(dialog.JpegSlider()->maximum(), 100);
    EXPECT_EQ(dialog.JpegSlider()->tickInterval(), 10);
    EXPECT_FALSE(dialog.JpegContainer()->isHidden());
    // The overwrite panel stays hidden until a Save finds outputs that would replace existing
    // files.
    EXPECT_TRUE(dialog.OverwritePanel()->isHidden());
    EXPECT_EQ(dialog.OverwriteList()->objectName(), QStringLiteral("saveOverwriteList"));
    EXPECT_EQ(dialog.SaveButton()->objectName(), QStringLiteral("mainOKButton"));
    EXPECT_TRUE(dialog.SaveButton()->isDefault());
    EXPECT_EQ(dialog.SaveButton()->styleSheet(), QStringLiteral("QPushButton { font-size:14pt; }"));
    EXPECT_EQ(dialog.layout()->sizeConstraint(), QLayout::SetFixedSize);
}

TEST_F(SaveDialogTest, PartOfTheBatchSelected)
{
    QStringList names;
    for (int i = 0; i < 10; ++i)
        names << QStringLiteral("p%1.tif").arg(i);
    const QList<int> ids = Add(names);
    // mid(2, 3) passes three of the ten identifiers (indexes 2 to 4), so the texts count 3
    // selected against the whole batch of 10.
    SaveDialog dialog(nullptr, ids.mid(2, 3));
    ASSERT_NE(dialog.ProcessingLabel(), nullptr);
    EXPECT_EQ(dialog.ProcessingLabel()->text(), QStringLiteral("Processing:"));
    EXPECT_FALSE(dialog.Selection()->isHidden());
    EXPECT_EQ(dialog.Selection()->SelectedButton()->text(), QStringLiteral("3 selected out of 10 pictures"));
    EXPECT_EQ(dialog.Selection()->AllButton()->text(), QStringLiteral("All 10 pictures"));
    EXPECT_EQ(dialog.Selection()->SelectedButton()->styleSheet(), QStringLiteral("margin-left: 2px;"));
}

// The JPEG quality row is shown only when a picture that will be saved is a JPEG. The extension is
// compared without case, so "photo.JPEG" counts, and the row is checked again each time the
// selection radio changes.
TEST_F(SaveDialogTest, JpegRowFollowsThePicturesThatWillBeSaved)
{
    {
        const QList<int> ids = Add({"t1.tif", "t2.tiff", "photo.JPEG"});
        // All is checked although only two TIFFs were passed, because no selection choice is
        // stored.
        SaveDialog dialog(nullptr, ids.mid(0, 2)); // only TIFF files selected
        EXPECT_TRUE(dialog.Selection()->AllButton()->isChecked());
        EXPECT_FALSE(dialog.JpegContainer()->isHidden()) << "all pictures: the batch has a JPEG";
        dialog.Selection()->SelectedButton()->setChecked(true);
        EXPECT_TRUE(dialog.JpegContainer()->isHidden()) << "the selected pictures are TIFF files";
        dialog.Selection()->AllButton()->setChecked(true);
        EXPECT_FALSE(dialog.JpegContainer()->isHidden());

        SaveDialog selectedJpeg(nullptr, ids.mid(2, 1));
        selectedJpeg.Selection()->SelectedButton()->setChecked(true);
        EXPECT_FALSE(selectedJpeg.JpegContainer()->isHidden());
    }
    // Starts a second batch holding TIFF files only, so neither All nor Selected contains a JPEG.
    env.Fake().images.clear();
    const QList<int> tiffs = Add({"t1.tif", "t2.tif", "t3.TIF"});
    SaveDialog onlyTiff(nullptr, tiffs.mid(0, 1));
    EXPECT_TRUE(onlyTiff.JpegContainer()->isHidden());
    onlyTiff.Selection()->SelectedButton()->setChecked(true);
    EXPECT_TRUE(onlyTiff.JpegContainer()->isHidden());
}

TEST_F(SaveDialogTest, ChosenFolderIsShownShortAndKeptWithItsSeparator)
{
    const QList<int> ids = Add({"a.tif"});
    ScriptedSaveDialog dialog(nullptr, ids);
    dialog.SameFolderButton()->setChecked(true);
    EXPECT_FALSE(dialog.FolderField()->isEnabled());

    dialog.answer = QString(); // the chooser was cancelled
    // A cancelled chooser still switches to Other Folder, but the save folder stays the Desktop
    // default.
    dialog.BrowseButton()->click();
    EXPECT_EQ(dialog.asked, 1);
    EXPECT_TRUE(dialog.OtherFolderButton()->isChecked()) << "Other Folder is chosen before asking";
    EXPECT_EQ(dialog.SaveFolder(), QDir::homePath() + QStringLiteral("/Desktop/"));

    // A folder inside the home folder is shown relative to it, while SaveFolder adds the trailing
    // separator.
    dialog.answer = QDir::homePath() + QStringLiteral("/Pictures/Out");
    dialog.BrowseButton()->click();
    EXPECT_EQ(dialog.FolderField()->text(), QStringLiteral("Pictures/Out"));
    EXPECT_EQ(dialog.SaveFolder(), QDir::homePath() + QStringLiteral("/Pictures/Out/"));
    EXPECT_TRUE(dialog.FolderField()->isEnabled());

    // A separator already at the end of the answer is not doubled. A folder outside home is shown
    // as an absolute path, without the separator.
    dialog.answer = QStringLiteral("/srv/photos/");
    dialog.BrowseButton()->click();
    EXPECT_EQ(dialog.FolderField()->text(), QStringLiteral("/srv/photos"));
    EXPECT_EQ(dialog.SaveFolder(), QStringLiteral("/srv/photos/"));

    // No output file is in the way, so a single Save accepts the dialog.
    dialog.SaveButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.GetSaveFolder(), QStringLiteral("/srv/photos/"));
    EXPECT_FALSE(dialog.SaveToOriginalFolder());
    EXPECT_FALSE(Stored("Save Folder").isValid()) << "stored only once the save has written a file";
}

// What a save that wrote its files stores is what the next dialog offers.
TEST_F(SaveDialogTest, RememberedChoicesComeBackInTheNextDialog)
{
    // RememberChoices stores choices the way a finished save does, and each dialog built
    // afterwards reads them.
    const QList<int> ids = Add({"a.jpg", "b.tif"});
    SaveDialog::RememberChoices(false, QStringLiteral("/srv/photos"), QStringLiteral("-x"));
    {
        // Only b.tif of the two pictures is passed, so the Selected radio has a real subset to
        // pick.
        SaveDialog dialog(nullptr, ids.mid(1));
        EXPECT_TRUE(dialog.Selection()->SelectedButton()->isChecked());
        EXPECT_TRUE(dialog.OtherFolderButton()->isChecked());
        EXPECT_EQ(dialog.SaveFolder(), QStringLiteral("/srv/photos/"));
        EXPECT_EQ(dialog.SuffixField()->text(), QStringLiteral("-x"));
    }
    // Beside each source: the other folder stays the one last written to.
    SaveDialog::RememberChoices(true, QString(), QString());
    // The second call stores an empty folder and suffix. The dialog keeps the earlier folder and
    // shows an empty suffix.
    SaveDialog dialog(nullptr, ids.mid(1));
    EXPECT_TRUE(dialog.Selection()->AllButton()->isChecked());
    EXPECT_TRUE(dialog.SameFolderButton()->isChecked());
    EXPECT_EQ(dialog.SaveFolder(), QStringLiteral("/srv/photos/"));
    EXPECT_EQ(dialog.SuffixField()->text(), QString());
}

TEST_F(SaveDialogTest, OverwriteWarningThenContinue)
{
    // Two of the three outputs already exist in out/ under the "-x" suffix, so the first Save
    // lists them instead of accepting.
    const QList<int> ids = Add({"a.tif", "b.jpg", "c.tif"});
    const QString out = path("out/");
    Touch(out + "a-x.tif");
    Touch(out + "b-x.jpg");
    ScriptedSaveDialog dialog(nullptr, ids);
    // The answer already ends in '/', and it comes back unchanged from GetSaveFolder.
    dialog.answer = out;
    dialog.BrowseButton()->click();
    dialog.SuffixField()->setText(QStringLiteral("-x"));
    // 55 differs from the default 80, so the stored value shows that Continue wrote it.
    dialog.JpegSlider()->setValue(55);

    dialog.SaveButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.OverwritePanel()->isHidden());
    EXPECT_EQ(dialog.SaveButton()->text(), QStringLiteral("Continue"));
    EXPECT_TRUE(dialog.CancelButton()->isDefault());
    EXPECT_FALSE(dialog.SaveButton()->isDefault());
    EXPECT_EQ(Listed(dialog), QStringList({out + "a-x.tif", out + "b-x.jpg"}));
    // A Save that only warns stores nothing yet.
    EXPECT_FALSE(QSettings().contains(QStringLiteral("JPEG Compression Level")));
    EXPECT_FALSE(Stored("Save File Suffix").isValid());

    // Editing the suffix takes the warning back, and Save is the default again.
    dialog.SuffixField()->setText(QStringLiteral("-xy"));
    EXPECT_TRUE(dialog.OverwritePanel()->isHidden());
    EXPECT_EQ(dialog.SaveButton()->text(), QStringLiteral("Save"));
    EXPECT_TRUE(dialog.SaveButton()->isDefault());
    EXPECT_FALSE(dialog.CancelButton()->isDefault());
    // Goes back to the colliding suffix, so a fresh Save has to raise the warning again before
    // Continue can accept.
    dialog.SuffixField()->setText(QStringLiteral("-x"));

    dialog.SaveButton()->click();
    EXPECT_EQ(dialog.SaveButton()->text(), QStringLiteral("Continue"));
    dialog.SaveButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.ProcessAllImages());
    EXPECT_FALSE(dialog.SaveToOriginalFolder());
    EXPECT_EQ(dialog.GetSaveFolder(), out);
    EXPECT_EQ(dialog.GetSuffix(), QStringLiteral("-x"));
    // Continue stores the JPEG quality the files are written with; the other choices wait for
    // the files (RememberChoices).
    EXPECT_EQ(QSettings().value(QStringLiteral("JPEG Compression Level")).toInt(), 55);
    // None of the other choices is under the dialog's group after Continue.
    for (const char* key : {"Save File Suffix", "Save Folder", "Process Selection", "Save To Original Folder"})
        EXPECT_FALSE(Stored(key).isValid()) << key;
}

// Same folder and no suffix would write over the photographs themselves: Return (typed where
// the warning leaves the focus, or on the field it was typed in) cancels; only a click on
// Continue goes ahead.
TEST_F(SaveDialogTest, ReturnAtTheOverwriteWarningCancels)
{
    const QList<int> ids = Add({"a.jpg"});
    Touch(path("a.jpg"));
    for (bool fromField : {false, true}) {
        SCOPED_TRACE(fromField ? "Return in the suffix field" : "Return where the warning puts the focus");
        SaveDialog dialog(nullptr, ids);
        // The window has to be shown and active for key clicks to reach the focused widget and the
        // default button.
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        dialog.SameFolderButton()->setChecked(true);
        dialog.SuffixField()->setText(QString());
        dialog.SuffixField()->setFocus();
        QTest::keyClick(dialog.SuffixField(), Qt::Key_Return); // Save is the default before the warning
        ASSERT_FALSE(dialog.OverwritePanel()->isHidden());
        ASSERT_TRUE(dialog.isVisible());
        EXPECT_EQ(Listed(dialog), QStringList({path("a.jpg")}));
        EXPECT_TRUE(dialog.CancelButton()->isDefault());
        EXPECT_TRUE(dialog.CancelButton()->hasFocus());
        // The static_cast gives both branches of the conditional the type QWidget*.
        QWidget* target = fromField ? static_cast<QWidget*>(dialog.SuffixField()) : QApplication::focusWidget();
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Return);
        // Return presses the Cancel default, which hides the dialog with Rejected, and nothing
        // about JPEG quality is stored.
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_FALSE(QSettings().contains(QStringLiteral("JPEG Compression Level")));
    }
}

TEST_F(SaveDialogTest, CancelAfterTheOverwriteWarningKeepsTheStoredChoices)
{
    // Values are seeded before the dialog opens; they must survive a Save that only warned
    // followed by Cancel.
    QSettings settings;
    settings.setValue(QStringLiteral("JPEG Compression Level"), 42);
    settings.setValue(QStringLiteral("FilterDialog/Lumivane/Save To Original Folder"), false);
    settings.setValue(QStringLiteral("FilterDialog/Lumivane/Save Folder"), path("out/"));
    settings.setValue(QStringLiteral("FilterDialog/Lumivane/Save File Suffix"), QStringLiteral("-look"));
    // Writes the values to storage before the dialog reads them through its own QSettings.
    settings.sync();
    const QList<int> ids = Add({"a.jpg"});
    Touch(path("a.jpg"));

    // Same folder and no suffix would write over the photograph: the user backs out.
    SaveDialog dialog(nullptr, ids);
    dialog.SameFolderButton()->setChecked(true);
    dialog.SuffixField()->setText(QString());
    // 100 differs from the stored 42, so a write made too early would show.
    dialog.JpegSlider()->setValue(100);
    dialog.SaveButton()->click();
    ASSERT_EQ(Listed(dialog), QStringList({path("a.jpg")}));
    dialog.CancelButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);

    EXPECT_EQ(QSettings().value(QStringLiteral("JPEG Compression Level")).toInt(), 42);
    EXPECT_FALSE(Stored("Save To Original Folder").toBool());
    EXPECT_EQ(Stored("Save Folder").toString(), path("out/"));
    EXPECT_EQ(Stored("Save File Suffix").toString(), QStringLiteral("-look"));
    // A new dialog still offers the stored choices, not the ones that were cancelled.
    SaveDialog next(nullptr, ids);
    EXPECT_FALSE(next.SameFolderButton()->isChecked());
    EXPECT_EQ(next.SuffixField()->text(), QStringLiteral("-look"));
}

TEST_F(SaveDialogTest, SameFolderChecksBesideEachSourceAndSeesCollisionsWithinTheBatch)
{
    const QList<int> ids = Add({"a.tif", "sub/a.tif", "one/p.tif", "two/p.tif"});
    // Only the output beside the top-level a.tif exists, so beside each source one path is listed.
    Touch(path("a-Lumivane.tif"));
    {
        SaveDialog dialog(nullptr, ids);
        dialog.SameFolderButton()->setChecked(true);
        dialog.SaveButton()->click();
        EXPECT_EQ(Listed(dialog), QStringList({path("a-Lumivane.tif")}));
    }
    // One output folder for sources of the same name in different folders: the second image would
    // replace the first. Listed once, although nothing is on disk yet.
    ScriptedSaveDialog dialog(nullptr, ids);
    dialog.answer = path("out");
    dialog.BrowseButton()->click();
    // Four sources into one folder produce two output names twice each. Each repeated name is
    // listed once, and Save does not accept.
    dialog.SaveButton()->click();
    EXPECT_EQ(Listed(dialog), QStringList({path("out/a-Lumivane.tif"), path("out/p-Lumivane.tif")}));
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(SaveDialogTest, StoredChoicesComeBackAndCancelWritesNothing)
{
    QSettings settings;
    settings.setValue(QStringLiteral("JPEG Compression Level"), 42);
    settings.setValue(QStringLiteral("FilterDialog/Lumivane/Process Selection"), true);
    settings.setValue(QStringLiteral("FilterDialog/Lumivane/Save To Original Folder"), true);
    settings.setValue(QStringLiteral("FilterDialog/Lumivane/Save Folder"), QStringLiteral("/srv/out/"));
    settings.setValue(QStringLiteral("FilterDialog/Lumivane/Save File Suffix"), QString());
    settings.sync();

    const QList<int> ids = Add({"a.jpg", "b.tif"});
    // Only b.tif is passed and the stored choice checks Selected, so the JPEG row hides: the
    // selection holds no JPEG.
    SaveDialog dialog(nullptr, ids.mid(1));
    EXPECT_EQ(dialog.JpegSlider()->value(), 42);
    EXPECT_TRUE(dialog.Selection()->SelectedButton()->isChecked());
    EXPECT_TRUE(dialog.JpegContainer()->isHidden());
    EXPECT_TRUE(dialog.SameFolderButton()->isChecked());
    EXPECT_FALSE(dialog.FolderField()->isEnabled());
    // The stored folder is outside home, so it is shown absolute and without its trailing
    // separator.
    EXPECT_EQ(dialog.FolderField()->text(), QStringLiteral("/srv/out"));
    EXPECT_EQ(dialog.SuffixField()->text(), QString());
    // The stored empty suffix stays empty rather than becoming the default, and the example
    // follows it.
    EXPECT_EQ(dialog.ExampleLabel()->text(), QStringLiteral("Example: Photo.jpg"));

    dialog.JpegSlider()->setValue(90);
    // Cancel discards the slider change, so the stored level stays 42.
    dialog.CancelButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(QSettings().value(QStringLiteral("JPEG Compression Level")).toInt(), 42);
}

} // namespace
