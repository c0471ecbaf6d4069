// The Preferences dialog: what it shows from the store, what OK writes and Cancel does not, the
// report consent's special case, the matte style and the launch-mode rows.
#include "LinksTestSupport.h"

#include "controls/ColorControl.h"
#include "controls/SliderEditBox.h"
#include "imaging/qt/SettingsKeys.h"
#include "online/Analytics.h"
#include "window/PreferencesDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

namespace {

// Uses a fresh QSettings on each call, so a check sees what the dialog has just written to the
// shared store.
QVariant Stored(const QString& key)
{
    return QSettings().value(key);
}

}  // namespace

TEST_F(LinksFixture, EmptyStoreShowsDefaultsAndOkWritesEveryKeyButTheConsent)
{
    PreferencesDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Preferences");
    EXPECT_EQ(dialog.speedSlider->value(), 50);
    EXPECT_EQ(dialog.jpegSlider->value(), 80);
    EXPECT_TRUE(dialog.progressiveCheck->isChecked());
    EXPECT_EQ(dialog.styleCombo->currentText(), "Grid");
    EXPECT_EQ(dialog.color1->GetSelectedColor().GetComponentsAsText(), "RGB: 204 204 204 ");
    EXPECT_EQ(dialog.color2->GetSelectedColor().GetComponentsAsText(), "RGB: 255 255 255 ");
    EXPECT_EQ(dialog.gridSizeBox->text(), "8");
    EXPECT_TRUE(dialog.newLayerCheck->isChecked());
    // m_host.newLayer is false after SetUp's MakeFilter(1), so the box shows checked but cannot be
    // changed.
    EXPECT_FALSE(dialog.newLayerCheck->isEnabled()) << "the host offers no new layer";
    EXPECT_TRUE(dialog.newsCheck->isChecked());
    EXPECT_FALSE(dialog.analyticsCheck->isChecked());
    EXPECT_TRUE(dialog.toolTipsCheck->isChecked());
    EXPECT_TRUE(dialog.unsavedCheck->isChecked());
    EXPECT_EQ(dialog.importLabel->text(), "Import user presets from the previous version.");
    EXPECT_TRUE(dialog.okButton->isDefault());

    QTest::mouseClick(dialog.okButton, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Values are compared as text. For example, true and "true" both give "true", and 50 gives
    // "50", so int, bool and string settings fit in one table.
    const struct
    {
        const char* key;
        QVariant value;
    } expected[] = {
        {"Favor Speed Factor", 50},
        {"JPEG Compression Level", 80},
        {"RSSFeed/Allow Network Connection", true},
        {"FilterDialog/Lumivane/Use Progressive Preview", true},
        {"FilterDialog/Custom Matte Color", "RGB: 0 255 255 "},
        {"FilterDialog/Preview Checkerboard Color 1", "RGB: 204 204 204 "},
        {"FilterDialog/Preview Checkerboard Color 2", "RGB: 255 255 255 "},
        {"FilterDialog/Preview Matte", 0},
        {"FilterDialog/Preview Checkerboard Size", 8},
        {"FilterDialog/Output On New Layer", 1},
        {"FilterDialog/TooltipsEnabled", true},
        {"FilterDialog/UnavedWarningEnabled", true},
    };
    for (const auto& e : expected)
        EXPECT_EQ(Stored(e.key).toString(), e.value.toString()) << e.key;
    // Only an explicit choice stores the report consent. An untouched check box leaves the key
    // absent.
    EXPECT_FALSE(QSettings().contains("FilterDialog/AnalyticsEnabled"));
}

// Each stored value goes into the dialog in the form the dialog understands, and OK writes that
// form back. A matte of 7 is not a known style, so it shows Grid and is stored as 0. A new-layer
// value of 2 shows checked and is stored as 1.
TEST_F(LinksFixture, StoredValuesAreShownAndRewrittenInTheirForms)
{
    QSettings settings;
    settings.setValue("FilterDialog/Preview Matte", 7);
    settings.setValue("FilterDialog/Output On New Layer", 2);
    settings.setValue("JPEG Compression Level", 35);
    // Flushes the values before the dialog builds its own QSettings and reads them.
    settings.sync();
    // Launch mode 3 with a new layer available makes the new-layer box enabled and hides the JPEG
    // row.
    MakeFilter(3, true);
    PreferencesDialog dialog;
    EXPECT_EQ(dialog.styleCombo->currentText(), "Grid") << "an unknown style shows Grid";
    EXPECT_TRUE(dialog.newLayerCheck->isChecked());
    EXPECT_TRUE(dialog.newLayerCheck->isEnabled());
    EXPECT_TRUE(dialog.jpegSlider->isHidden()) << "no JPEG row in plug-in mode";
    dialog.OnOk();
    EXPECT_EQ(Stored("FilterDialog/Preview Matte").toInt(), 0);
    EXPECT_EQ(Stored("FilterDialog/Output On New Layer").toInt(), 1);
    // The hidden JPEG row still carries the stored 35 through OK, so nothing resets it to the
    // default of 80.
    EXPECT_EQ(Stored("JPEG Compression Level").toInt(), 35) << "the level read is stored unchanged";
}

TEST_F(LinksFixture, SolidStylesDisableTheCheckerboardAndResetWritesNothing)
{
    PreferencesDialog dialog;
    // With any solid style the checkerboard colours and size are irrelevant, so their group is
    // disabled. Returning to Grid enables it again.
    for (const char* style : {"Black", "Gray", "White"}) {
        dialog.styleCombo->setCurrentText(style);
        EXPECT_FALSE(dialog.checkerboardGroup->isEnabled()) << style;
    }
    dialog.styleCombo->setCurrentText("Grid");
    EXPECT_TRUE(dialog.checkerboardGroup->isEnabled());
    // The style icons: Black's interior black, Gray's the toolkit grey, inside a white ring.
    const QImage gray = dialog.styleCombo->itemIcon(2).pixmap(24, 24).toImage();
    // Item 2 is Gray, two steps below Grid and Black in the combo. Pixel (10, 10) lies inside the
    // swatch, (1, 10) on the white ring and (0, 10) on the black outer edge.
    EXPECT_EQ(gray.pixelColor(10, 10), QColor(160, 160, 164));
    EXPECT_EQ(gray.pixelColor(1, 10), QColor(Qt::white));
    EXPECT_EQ(gray.pixelColor(0, 10), QColor(Qt::black));

    // Puts non-default values into colour 1 and the grid size, so the reset below has something to
    // undo.
    emit dialog.setBackgroundColor(1, QString("RGB: 10 20 30 "));
    dialog.gridSizeBox->setValue(20);
    dialog.ResetCheckerboardToDefaults();
    EXPECT_EQ(dialog.color1->GetSelectedColor().GetComponentsAsText(), "RGB: 204 204 204 ");
    EXPECT_EQ(dialog.gridSizeBox->text(), "8");
    QTest::mouseClick(dialog.cancelButton, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // Neither the style changes nor the reset wrote to the store; only OK does.
    EXPECT_TRUE(QSettings().allKeys().isEmpty()) << "Cancel stores nothing";
}

TEST_F(LinksFixture, ConsentStoredTrueThenUncheckedStoresFalseAndDisablesReports)
{
    QSettings().setValue("FilterDialog/AnalyticsEnabled", true);
    PreferencesDialog dialog;
    EXPECT_TRUE(dialog.analyticsCheck->isChecked());
    // Space toggles the focused check box from its stored true to false.
    QTest::keyClick(dialog.analyticsCheck, Qt::Key_Space);
    EXPECT_FALSE(dialog.analyticsCheck->isChecked());
    dialog.OnOk();
    EXPECT_EQ(Stored("FilterDialog/AnalyticsEnabled").toBool(), false);
    // OK applies the consent at once: the analytics instance stops recording as well as storing
    // false.
    EXPECT_FALSE(Analytics::Instance()->IsRecording());
}
