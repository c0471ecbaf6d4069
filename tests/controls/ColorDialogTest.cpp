/*
 * Tests TWColorDialog by building it from a starting TWColor, reaching its widgets through
 * accessors, driving them with clicks, keys and spin steps, and checking the colour that PickColor
 * returns. PickColor runs a modal loop, so Pick queues the test's actions, then an OK or Cancel
 * click, to run inside that loop. The fixture deletes the saved "Color Picker Component Id" before
 * each test. The dialog reads that setting when it is built and writes it on OK, so without the
 * reset one test's chosen radio would carry into the next. The CMYK column appears with a
 * FakeColorFilter in mode 3 and not with modes 1 or 2 or with no filter.
 */
#include "controls/TWColorDialog.h"
#include "ControlTestSupport.h"
#include "FakeColorHost.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

TWColor Rgb(int r, int g, int b)
{
    TWColor c;
    c.SetRGB(r, g, b);
    return c;
}

// Components are raw CMYK values, not percentages; the fields show (255 - component) * 100 / 255
// rounded, so 200 shows as 22.
TWColor Cmyk(int c, int m, int y, int k)
{
    TWColor color;
    color.Set(ColorSpaceCMYK, c, m, y, k);
    return color;
}

// Runs the dialog as PickColor does; `act` runs inside the modal loop, then OK or Cancel.
TWColor Pick(TWColorDialog& dialog, const std::function<void()>& act, bool ok)
{
    // A zero-delay timer fires once PickColor's loop starts handling events. The lambda captures
    // by reference, and PickColor does not return until the lambda's button click has ended the
    // loop.
    QTimer::singleShot(0, &dialog, [&] {
        act();
        (ok ? dialog.OkButton() : dialog.CancelButton())->click();
    });
    return dialog.PickColor();
}

struct DialogFixture : ::testing::Test
{
    DialogFixture() { QSettings().remove("Color Picker Component Id"); }
};

TEST_F(DialogFixture, WindowAndButtons)
{
    TWColorDialog dialog(Rgb(10, 20, 30), nullptr);
    EXPECT_EQ(dialog.windowTitle(), "Select Color");
    EXPECT_EQ(int(dialog.windowFlags()), 0x8003103);
    EXPECT_TRUE(dialog.OkButton()->isDefault());
    const auto buttons = dialog.ButtonBox()->buttons();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(dialog.ButtonBox()->buttonRole(dialog.CancelButton()), QDialogButtonBox::RejectRole);
    EXPECT_EQ(dialog.ButtonBox()->buttonRole(dialog.OkButton()), QDialogButtonBox::AcceptRole);
    // 302 is the 300-pixel picking area plus a one-pixel frame on each side.
    EXPECT_EQ(dialog.Field()->sizeHint(), QSize(302, 302));
    EXPECT_EQ(dialog.Bar()->size(), QSize(30, 300));
    EXPECT_EQ(dialog.Shower()->Swatch()->size(), QSize(60, 60));
    EXPECT_FALSE(dialog.Shower()->HasCmykColumn());  // no filter object: no plug-in host
}

TEST_F(DialogFixture, FieldsShowTheColourAndThePickersFollowIt)
{
    TWColorDialog dialog(Rgb(255, 0, 0), nullptr);
    TWColorShower* s = dialog.Shower();
    EXPECT_EQ(s->HueEdit()->value(), 0);
    // The qualified call reads the displayed percentage; the box's own value() returns the amount
    // in its unit instead.
    EXPECT_EQ(s->SatEdit()->QSpinBox::value(), 100);
    EXPECT_EQ(s->RedEdit()->value(), 255);
    // The hex text shows two digits per channel with spaces between channels.
    EXPECT_EQ(s->HexEdit()->text(), "ff 00 00");
    // Default: brightness on the bar; the field shows hue across and saturation up.
    EXPECT_TRUE(s->Radio(HSV_V)->isChecked());
    EXPECT_EQ(dialog.Bar()->DominantId(), HSV_V);
    EXPECT_EQ(dialog.Bar()->DominantValue(), 255);
    EXPECT_EQ(dialog.Field()->DominantValue(), 255);
    // Choosing red brings both pickers to red, with the current colour's values.
    s->Radio(RGB_R)->click();
    EXPECT_EQ(dialog.Field()->DominantId(), RGB_R);
    EXPECT_EQ(dialog.Field()->DominantValue(), 255);
    // First() is the remaining component the field puts on its horizontal axis.
    EXPECT_EQ(dialog.Field()->First().id, RGB_G);
    EXPECT_EQ(dialog.Bar()->DominantId(), RGB_R);
    EXPECT_EQ(dialog.Bar()->DominantValue(), 255);
}

TEST_F(DialogFixture, GreyShowsHueZero)
{
    TWColorDialog dialog(Rgb(128, 128, 128), nullptr);
    // A grey has no defined hue; the hue field shows 0 rather than a special value.
    EXPECT_EQ(dialog.Shower()->HueEdit()->value(), 0);
}

TEST_F(DialogFixture, TypedHexDigitsSetTheColour)
{
    TWColorDialog dialog(Rgb(0, 0, 0), nullptr);
    ShowActive(dialog);
    QLineEdit* hex = dialog.Shower()->HexEdit();
    hex->setFocus();
    hex->selectAll();
    // Delete clears the selected text and home puts the cursor at the start, so the typed digits
    // fill the mask from the left.
    QTest::keyClick(hex, Qt::Key_Delete);
    hex->home(false);
    QTest::keyClicks(hex, "abcde");
    EXPECT_EQ(hex->text().remove(' '), "abcde");  // the mask takes typed digits
    // The five digits are read as the number 0xABCDE, so red is 0x0A = 10, green 0xBC = 188 and
    // blue 0xDE = 222.
    EXPECT_EQ(dialog.Shower()->currentColor(), QColor(10, 188, 222));
    EXPECT_EQ(dialog.Shower()->RedEdit()->value(), 10);
    dialog.hide();
}

TEST_F(DialogFixture, PickerDragsReachTheFields)
{
    TWColorDialog dialog(Rgb(0, 0, 255), nullptr);
    dialog.Shower()->Radio(RGB_B)->click();
    ShowActive(dialog);
    // Widget point (300, 1) is contents point (299, 0) inside the frame. That is full scale across
    // and at the top, so red and green both become 255 while blue, the dominant component, stays
    // 255.
    QTest::mousePress(dialog.Field(), Qt::LeftButton, {}, QPoint(300, 1));  // red across, green up: top right
    EXPECT_EQ(dialog.Shower()->RedEdit()->value(), 255);
    EXPECT_EQ(dialog.Shower()->GreenEdit()->value(), 255);
    EXPECT_EQ(dialog.Shower()->BlueEdit()->value(), 255);
    dialog.hide();
}

TEST_F(DialogFixture, CancelReturnsTheStartingColourAndSavesNothing)
{
    TWColorDialog dialog(Rgb(1, 2, 3), nullptr);
    // Cancel discards both the radio choice and the red step, and the setting is never written.
    const TWColor result = Pick(dialog, [&] {
        dialog.Shower()->Radio(RGB_G)->click();
        dialog.Shower()->RedEdit()->stepBy(10);
    }, false);
    EXPECT_TRUE(dialog.wasCancelled());
    EXPECT_EQ(result, Rgb(1, 2, 3));
    EXPECT_FALSE(QSettings().contains("Color Picker Component Id"));
}

TEST_F(DialogFixture, OkReturnsTheEditAndSavesTheComponent)
{
    TWColorDialog dialog(Rgb(1, 2, 3), nullptr);
    const TWColor result = Pick(dialog, [&] {
        dialog.Shower()->Radio(RGB_G)->click();
        dialog.Shower()->RedEdit()->stepBy(10);
    }, true);
    EXPECT_FALSE(dialog.wasCancelled());
    EXPECT_EQ(result, Rgb(11, 2, 3));
    EXPECT_EQ(QSettings().value("Color Picker Component Id").toInt(), RGB_G);
    // A new dialog reads the saved id at construction and checks the matching radio.
    TWColorDialog next(Rgb(1, 2, 3), nullptr);
    EXPECT_TRUE(next.Shower()->Radio(RGB_G)->isChecked());
}

TEST_F(DialogFixture, SavedIdAboveFiveLeavesBrightnessCheckedAndPaintsBlack)
{
    // Ids run from 0 to 5, so 7 is outside them. The radio stays on brightness, but both pickers
    // take id 7, so their colour lookups give invalid colours and the field paints black.
    QSettings().setValue("Color Picker Component Id", 7);
    TWColorDialog dialog(Rgb(100, 150, 200), nullptr);
    EXPECT_TRUE(dialog.Shower()->Radio(HSV_V)->isChecked());
    EXPECT_FALSE(dialog.Field()->pointToColor(QPoint(100, 100)).isValid());
    EXPECT_FALSE(dialog.Bar()->valueToColor(100).isValid());
    EXPECT_EQ(dialog.Field()->grab().toImage().pixelColor(150, 150), QColor(0, 0, 0));
}

struct PluginDialogFixture : DialogFixture
{
    // The filter lives as long as the test, so every dialog built in the test body sees a host in
    // mode 3.
    FakeColorFilter plugin{3};
};

TEST_F(PluginDialogFixture, CmykFieldsConvertThroughTheHost)
{
    TWColorDialog dialog(Rgb(255, 0, 0), nullptr);
    TWColorShower* s = dialog.Shower();
    ASSERT_TRUE(s->HasCmykColumn());
    // RGB red is C 0 %, M 100 %, Y 100 %, K 0 % (ink 255 - component).
    short out[4] = {0, 0, 0, 0};
    const short in[4] = {255, 0, 0, 255};
    // The host's default conversion gives the CMYK components; each field must show (255 -
    // component) as a percentage rounded half up.
    TWColor::DefaultConvertColor(ColorSpaceRGB, in, ColorSpaceCMYK, out);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(s->CmykEdit(i)->QSpinBox::value(), int(std::floor((255 - out[i]) * 100.0 / 255 + 0.5))) << i;

    // Typing 50 % cyan: ink 255 - trunc(50 * 255 / 100) = 128.
    const TWColor result = Pick(dialog, [&] {
        s->CmykEdit(0)->QSpinBox::setValue(50);
    }, true);
    // Editing a CMYK field makes the result a CMYK colour rather than an RGB one.
    ASSERT_EQ(result.GetColorSpace(), ColorSpaceCMYK);
    EXPECT_EQ(result.GetComponent(0), 128);
}

TEST_F(PluginDialogFixture, OkAtOnceReturnsACmykColourUnchanged)
{
    TWColorDialog dialog(Cmyk(10, 200, 30, 250), nullptr);
    EXPECT_EQ(dialog.Shower()->CmykEdit(1)->QSpinBox::value(), 22);  // floor(55 * 100 / 255 + 0.5)
    const TWColor result = Pick(dialog, [] {}, true);
    // With no edits, OK hands back the exact starting components rather than values rebuilt from
    // the percentages.
    EXPECT_EQ(result, Cmyk(10, 200, 30, 250));
}

TEST_F(PluginDialogFixture, RevertAfterCmykEditsGivesTheRgbInitialColour)
{
    TWColorDialog dialog(Rgb(40, 80, 120), nullptr);
    const TWColor result = Pick(dialog, [&] {
        dialog.Shower()->CmykEdit(2)->QSpinBox::setValue(90);
        // A click at y 45 falls in the lower half of the 60-pixel swatch, which reverts to the
        // initial colour. This restores the RGB space even after a CMYK edit.
        QTest::mouseClick(dialog.Shower()->Swatch(), Qt::LeftButton, {}, QPoint(30, 45));
    }, true);
    EXPECT_EQ(result.GetColorSpace(), ColorSpaceRGB);
    EXPECT_EQ(result, Rgb(40, 80, 120));
}

TEST(ColorDialogModesTest, NoCmykFieldsOutsideThePlugin)
{
    // In modes 1 and 2 there are no CMYK fields, yet a CMYK starting colour still comes back
    // unchanged on OK.
    for (int mode : {1, 2}) {
        FakeColorFilter host(mode);
        TWColorDialog dialog(Cmyk(10, 200, 30, 250), nullptr);
        EXPECT_FALSE(dialog.Shower()->HasCmykColumn()) << mode;
        EXPECT_EQ(Pick(dialog, [] {}, true), Cmyk(10, 200, 30, 250)) << mode;  // still unchanged
    }
}

}  // namespace
