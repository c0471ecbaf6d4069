/*
 * Tests the widgets the colour dialog is built from: the two-dimensional field TWColorPicker, the
 * vertical bar TWColorLuminancePicker, the percent spin box and the two-part swatch
 * TWColorShowLabel. Both pickers are set up by choosing a dominant component id.
 * NonDominantComponentIds gives the other two ids, which the field maps to its x and y axes, while
 * the bar maps the dominant value to its height. The tests check the point-to-value arithmetic,
 * clamping, the signals emitted and what is painted for unknown ids. The swatch sits in a shown,
 * active window so that clicks and drag events reach it.
 */
#include "controls/ColorPickerFields.h"
#include "ControlTestSupport.h"

#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

TEST(ColorComponentsTest, EachDominantIdLeavesTwoOthers)
{
    // Ids 0 to 2 and 3 to 5 form two groups of three; each id yields the other two ids of its own
    // group in ascending order.
    const int expected[6][2] = {{1, 2}, {0, 2}, {0, 1}, {4, 5}, {3, 5}, {3, 4}};
    for (int id = 0; id < 6; ++id) {
        int first = -1, second = -1;
        ASSERT_TRUE(NonDominantComponentIds(id, first, second));
        EXPECT_EQ(first, expected[id][0]) << id;
        EXPECT_EQ(second, expected[id][1]) << id;
    }
    int first = 7, second = 8;
    // An id outside both groups returns false and leaves both outputs untouched.
    EXPECT_FALSE(NonDominantComponentIds(6, first, second));
    EXPECT_EQ(first, 7);  // left as they were
}

// A field as the dialog builds it: 300 x 300 contents inside a one-pixel sunken frame.
struct FieldFixture : ::testing::Test
{
    TWColorPicker field;
    FieldFixture()
    {
        field.setFrameStyle(QFrame::Panel | QFrame::Sunken);
        field.resize(field.sizeHint());
    }
};

TEST_F(FieldFixture, PointsMapToComponentValues)
{
    ASSERT_EQ(field.sizeHint(), QSize(302, 302));
    ASSERT_EQ(field.contentsRect(), QRect(1, 1, 300, 300));
    struct Case { int dominant; QPoint point; int first; int second; };
    // The expected values fit x * scale / 299 truncated, and 255 - trunc(y * 255 / 299) for the
    // vertical axis. For example, dominant 2 at (150, 150) gives hue 150 * 360 / 299 = 180.6, so
    // 180, and 255 - 127 = 128.
    const Case cases[] = {
        {2, {0, 0}, 0, 255},      {2, {299, 299}, 360, 0},  // hue runs across for S and V
        {2, {150, 150}, 180, 128}, {3, {299, 0}, 255, 255},  // x * 255 / 299
        {0, {100, 200}, 85, 85},  {9, {100, 100}, 0, 170},   // unknown id: no horizontal scale
    };
    for (const Case& c : cases) {
        field.setDominantColorComponent(static_cast<DominantComponentId>(c.dominant));
        EXPECT_EQ(field.pointTo1stNonDominantValue(c.point), c.first) << c.dominant;
        EXPECT_EQ(field.pointTo2ndNonDominantValue(c.point), c.second) << c.dominant;
    }
}

TEST_F(FieldFixture, PressesBeyondTheEdgesClamp)
{
    field.setDominantColorComponent(HSV_V);
    QSignalSpy values(&field, &TWColorPicker::newNonDominantValues);
    // The press lies far outside the field, so it clamps to the bottom-right corner: hue at its
    // 360 end and saturation 0.
    QTest::mousePress(&field, Qt::LeftButton, {}, QPoint(5000, 5000));
    ASSERT_EQ(values.count(), 1);
    const auto first = values[0][0].value<TWColorComponentValue>();
    const auto second = values[0][1].value<TWColorComponentValue>();
    EXPECT_EQ(first.id, HSV_H);
    EXPECT_EQ(first.value, 360);
    EXPECT_EQ(second.id, HSV_S);
    EXPECT_EQ(second.value, 0);
    // A press that changes nothing still reports.
    QTest::mousePress(&field, Qt::LeftButton, {}, QPoint(5000, 5000));
    EXPECT_EQ(values.count(), 2);
}

TEST_F(FieldFixture, GreyWithHueDominantShowsNoHue)
{
    field.setDominantColorComponent(HSV_H);
    field.setCurrentColor(QColor(128, 128, 128));
    // With hue dominant, a grey has no hue, so the field stores -1 while the bar stores 0 for the
    // same colour.
    EXPECT_EQ(field.DominantValue(), -1);
    EXPECT_EQ(field.pointToColor(QPoint(299, 0)).rgb(), qRgb(255, 255, 255));  // greys only
    TWColorLuminancePicker bar;
    bar.setDominantColorComponent(HSV_H);
    bar.setCurrentColor(QColor(128, 128, 128));
    EXPECT_EQ(bar.DominantValue(), 0);
}

TEST_F(FieldFixture, HueOf360PaintsAsZero)
{
    field.setDominantColorComponent(HSV_H);
    field.setDominantValue(360);
    // Hue 360 is painted as hue 0, so the top right is full red.
    EXPECT_EQ(field.pointToColor(QPoint(299, 0)).rgb(), qRgb(255, 0, 0));
}

TEST_F(FieldFixture, UnknownDominantIdPaintsBlack)
{
    field.setDominantColorComponent(HSV_S);
    // NonDominantComponentIds fails for 7, so the axis ids keep the values set for HSV_S, while
    // painting falls back to black.
    field.setDominantColorComponent(static_cast<DominantComponentId>(7));
    EXPECT_FALSE(field.pointToColor(QPoint(10, 10)).isValid());
    EXPECT_EQ(field.First().id, HSV_H);  // ids left as they were
    EXPECT_EQ(field.grab().toImage().pixelColor(150, 200), QColor(0, 0, 0));
}

struct BarFixture : ::testing::Test
{
    TWColorLuminancePicker bar;
    BarFixture() { bar.resize(30, 300); }  // d = 287
};

TEST_F(BarFixture, ScaleEnds)
{
    // The scale runs from y 6, which gives 255, to y 293, which gives 0. Points above the top stay
    // at 255.
    EXPECT_EQ(bar.y2val(0), 255);
    EXPECT_EQ(bar.y2val(6), 255);
    EXPECT_EQ(bar.y2val(7), 255);
    EXPECT_EQ(bar.y2val(293), 0);
    EXPECT_LT(bar.y2val(299), 0);  // below the scale: no lower bound here ...
    QSignalSpy values(&bar, &TWColorLuminancePicker::newDominantValue);
    bar.updateFromMouse(QPointF(5, 299));
    EXPECT_EQ(bar.DominantValue(), 0);  // ... but it is stored as 0
    EXPECT_EQ(values.last()[0].toInt(), 0);
    // val2y inverts the scale: 293 - 6 is the 287-pixel span.
    EXPECT_EQ(bar.val2y(255), 6);
    EXPECT_EQ(bar.val2y(0), 293);
}

TEST_F(BarFixture, HueRunsToThreeHundredSixty)
{
    // The values fit v * 360 / 255 rounded to nearest: 128 gives 180.7, so 181, and 1 gives 1.4,
    // so 1.
    EXPECT_EQ(TWColorLuminancePicker::BarValueToHue(255), 360);
    EXPECT_EQ(TWColorLuminancePicker::BarValueToHue(1), 1);
    EXPECT_EQ(TWColorLuminancePicker::BarValueToHue(128), 181);
    bar.setDominantColorComponent(HSV_H);
    QSignalSpy values(&bar, &TWColorLuminancePicker::newDominantValue);
    bar.updateFromMouse(QPointF(5, 0));
    EXPECT_EQ(values.last()[0].toInt(), 360);
}

TEST_F(BarFixture, NonDominantValuesGiveTheNewColour)
{
    bar.setDominantColorComponent(RGB_R);
    bar.setCurrentColor(QColor(200, 10, 20));
    QSignalSpy colours(&bar, &TWColorLuminancePicker::newColor);
    // The bar keeps the dominant red of 200 from the current colour and takes green and blue from
    // the pair, emitting one newColor.
    bar.setNonDominantComponentValues({RGB_G, 50}, {RGB_B, 60});
    ASSERT_EQ(colours.count(), 1);
    EXPECT_EQ(colours[0][0].value<QColor>(), QColor(200, 50, 60));
}

TEST(PercentSpinBoxTest, ShowsPercentOfTheUnitSilently)
{
    TWPercentSpinBox box(nullptr, 255);
    QSignalSpy changed(&box, &QSpinBox::valueChanged);
    // With unit 255, 127.5 is shown as 50 %; the value is set without emitting valueChanged, and
    // the percent maximum is 100.
    box.setValue(127.5);
    EXPECT_EQ(box.QSpinBox::value(), 50);
    EXPECT_DOUBLE_EQ(box.value(), 127.5);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(box.maximum(), 100);
}

struct SwatchFixture : ::testing::Test
{
    TWColor initial;
    TWColorShowLabel* swatch = nullptr;
    QWidget window;
    SwatchFixture()
    {
        initial.SetRGB(10, 20, 30);
        // The swatch's lower half shows the initial colour and its upper half the current one.
        swatch = new TWColorShowLabel(&window, initial);
        swatch->setFixedSize(60, 60);
        ShowActive(window);
    }
};

TEST_F(SwatchFixture, ClickOnTheLowerHalfReverts)
{
    QSignalSpy reverted(swatch, &TWColorShowLabel::colorReverted);
    // A click at y 10 hits the upper half and does nothing; only the lower half emits
    // colorReverted with the initial colour.
    QTest::mouseClick(swatch, Qt::LeftButton, {}, QPoint(30, 10));
    EXPECT_EQ(reverted.count(), 0);
    QTest::mouseClick(swatch, Qt::LeftButton, {}, QPoint(30, 45));
    ASSERT_EQ(reverted.count(), 1);
    EXPECT_EQ(reverted[0][0].value<TWColor>(), initial);
}

TEST_F(SwatchFixture, DropChangesOnlyTheUpperHalf)
{
    QSignalSpy dropped(swatch, &TWColorShowLabel::colorDropped);
    QMimeData nothing;
    nothing.setText("not a colour");
    // Plain text holds no colour, so entering the swatch with it is refused.
    QDragEnterEvent refused(QPoint(30, 10), Qt::CopyAction, &nothing, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(swatch, &refused);
    EXPECT_FALSE(refused.isAccepted());
    QMimeData colour;
    colour.setColorData(QColor(200, 100, 50));
    QDragEnterEvent enter(QPoint(30, 10), Qt::CopyAction, &colour, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(swatch, &enter);  // Qt delivers a drop only where the drag entered
    EXPECT_TRUE(enter.isAccepted());
    // The drop at y 10 changes only the current colour; the grabbed image shows the new colour on
    // top and the initial colour below.
    QDropEvent drop(QPointF(30, 10), Qt::CopyAction, &colour, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(swatch, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_EQ(dropped.count(), 1);
    EXPECT_EQ(QColor(dropped[0][0].value<QRgb>()), QColor(200, 100, 50));
    EXPECT_EQ(swatch->currentColor().ToQColor(), QColor(200, 100, 50));
    EXPECT_EQ(swatch->initialColor(), initial);
    const QImage shown = swatch->grab().toImage();
    EXPECT_EQ(shown.pixelColor(30, 10), QColor(200, 100, 50));
    EXPECT_EQ(shown.pixelColor(30, 45), QColor(10, 20, 30));
}

}  // namespace
