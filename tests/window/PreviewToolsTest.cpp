// Preview tools: the keyboard map through real key events, the zoom choices and the Z toggle, the
// split modes, the navigator panel, the background brush and the style icons.
#include "WindowTestSupport.h"

#include "app/BaseGraphicsApplication.h"
#include "controls/TWRollUpControl.h"
#include "filter/UIUsage.h"
#include "controls/ComboBox.h"
#include "preview/Preview.h"
#include "preview/PreviewView.h"
#include "presetbrowser/PresetPanel.h"
#include "window/PreferencesDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using windowtest::CountingPanel;
using windowtest::WindowRig;

namespace {

// A window with the navigator in its control column.
struct NavigatorRig : WindowRig
{
    // Builds a window without initialising it first, so a page builder for the navigator can be
    // registered before Init runs and builds the pages. The builder is cleared right after Init,
    // so only this window picks it up; a later NavigatorRig registers it again for its own window.
    NavigatorRig() : WindowRig(1, 1, false)
    {
        FilterWindow::RegisterPageBuilder(QStringLiteral("navigator"),
                                          [](FilterWindow& w) { w.AddToControlColumn(w.CreateNavigator()); });
        window->Init();
        FilterWindow::ClearPageBuilders();
        // A normal window state, a fixed 1200 x 800 size, showing and one round of events give the
        // navigator buttons their real widths before the tests measure them.
        window->setWindowState(Qt::WindowNoState);
        window->resize(1200, 800);
        window->show();
        QCoreApplication::processEvents();
    }
};

// Returns the zoom dropdown's action whose text matches exactly, or nullptr. The callers call
// trigger on the result directly, so the text must be one of the dropdown's entries.
QAction* MenuEntry(FilterWindow& w, const QString& text)
{
    auto* dropdown = w.findChild<QToolButton*>(QStringLiteral("NavigatorZoomDropdown"));
    for (QAction* a : dropdown->menu()->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

} // namespace

// A period typed into a line edit or a spin box stays there as text. Typed on the preview
// viewport, period and comma step to the next and previous preset.
TEST(PreviewKeys, PeriodGoesToTextAndSpinBoxesElsePresets)
{
    windowtest::ClearSettings();
    WindowRig rig(1);
    CountingPanel panel;
    // The window sends the preset steps to the panel that tempLeftWidget points at; CountingPanel
    // counts each call to next and previous.
    tempLeftWidget = &panel;
    auto* edit = new QLineEdit(rig.window.get());
    auto* spin = new QSpinBox(rig.window.get());
    spin->setRange(0, 100);
    rig.window->show();
    QTest::keyClick(edit, Qt::Key_Period);
    EXPECT_EQ(edit->text(), ".");
    EXPECT_EQ(panel.next, 0);
    QTest::keyClick(rig.window->View()->viewport(), Qt::Key_Period);
    QTest::keyClick(rig.window->View()->viewport(), Qt::Key_Comma);
    EXPECT_EQ(panel.next, 1);
    EXPECT_EQ(panel.previous, 1);
    // The spin box keeps the key too: next stays at the one step counted earlier.
    QTest::keyClick(spin, Qt::Key_Period);
    EXPECT_EQ(panel.next, 1);
    // Cleared while the local panel still exists, so the global never points at a destroyed panel;
    // the last key then runs with no panel set at all.
    tempLeftWidget = nullptr;
    // Without a panel the key is still the window's.
    QTest::keyClick(rig.window->View()->viewport(), Qt::Key_Period);
}

// Holding space turns tool 2, the zoom tool set here, into tool 1, the hand, and shows the
// original; releasing it restores both.
TEST(PreviewKeys, SpaceShowsTheOriginalAndDragsLikeTheHand)
{
    windowtest::ClearSettings();
    WindowRig rig(1);
    rig.window->show();
    rig.window->setZoomTool();
    QWidget* port = rig.window->View()->viewport();
    // Cleared so the count of one for OriginalPressed includes only this press; the auto-repeat
    // below must not add a second.
    _UIUsage.clear();
    QTest::keyPress(port, Qt::Key_Space);
    EXPECT_TRUE(rig.window->PreviewScene()->isShowOriginal());
    EXPECT_EQ(rig.window->View()->CurrentTool(), 1); // the hand while the key is held
    // The last constructor argument marks the event as an auto-repeat; it goes straight to
    // eventFilter so its return value can be checked.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    EXPECT_TRUE(rig.window->eventFilter(port, &repeat)); // auto-repeats are swallowed
    QTest::keyRelease(port, Qt::Key_Space);
    EXPECT_FALSE(rig.window->PreviewScene()->isShowOriginal());
    EXPECT_EQ(rig.window->View()->CurrentTool(), 2);
    EXPECT_EQ(_UIUsage.value(QStringLiteral("OriginalPressed")), 1);
}

// H selects tool 0, and A is consumed without effect. Ctrl+C copies the current parameters. A
// wheel over combo boxes, check boxes and buttons is swallowed, but a line edit still gets it.
// Tooltips are blocked only when the stored setting disables them.
TEST(PreviewKeys, ToolKeysKeypadEnterCopyWheelAndTooltips)
{
    windowtest::ClearSettings();
    WindowRig rig(1);
    rig.window->show();
    QWidget* port = rig.window->View()->viewport();
    rig.window->setZoomTool();
    QTest::keyClick(port, Qt::Key_H);
    EXPECT_EQ(rig.window->PreviewTool(), 0);
    QTest::keyClick(port, Qt::Key_A); // no in-preview controls: consumed, nothing changes
    EXPECT_EQ(rig.window->PreviewTool(), 0);

    // Built by hand so that isAccepted can be read afterwards: the filter consumes keypad Enter
    // but leaves the event not accepted.
    QKeyEvent keypadEnter(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(rig.window->eventFilter(port, &keypadEnter));
    EXPECT_FALSE(keypadEnter.isAccepted());

    // Set directly on the filter's current parameters; Ctrl+C copies from those, so the copied map
    // holds 42.
    rig.filter.CurrentParameters().SetParameter(Keys::CFsb, 42);
    QTest::keyClick(port, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(rig.window->CopiedParameters().value(Keys::CFsb), QVariant(42));

    // One vertical notch: an angle delta of 120 at a point inside the widget.
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QComboBox combo;
    QCheckBox check;
    QToolButton tool;
    QPushButton push;
    for (QObject* o : std::initializer_list<QObject*>{&combo, &check, &tool, &push})
        EXPECT_TRUE(rig.window->eventFilter(o, &wheel)) << o->metaObject()->className();
    QLineEdit edit;
    EXPECT_FALSE(rig.window->eventFilter(&edit, &wheel));

    QHelpEvent tip(QEvent::ToolTip, QPoint(1, 1), QPoint(1, 1));
    EXPECT_FALSE(rig.window->eventFilter(&push, &tip));
    // Tooltips are switched off in the settings, and a second window built after that swallows the
    // tooltip event that the first one let through.
    QSettings().setValue(QStringLiteral("FilterDialog/TooltipsEnabled"), false);
    WindowRig quiet(1);
    EXPECT_TRUE(quiet.window->eventFilter(&push, &tip));
}

// A close event aimed at the application is consumed and ignored, and the window stays visible
// until the event loop runs. The cancel then runs, hides the window and leaves 1 as the close
// result.
TEST(PreviewKeys, CloseEventToTheApplicationSchedulesCancel)
{
    windowtest::ClearSettings();
    WindowRig rig(3);
    rig.window->show();
    QCloseEvent close;
    EXPECT_TRUE(rig.window->eventFilter(qApp, &close));
    EXPECT_FALSE(close.isAccepted());
    EXPECT_TRUE(rig.window->isVisible()); // not at once
    QCoreApplication::processEvents();
    EXPECT_FALSE(rig.window->isVisible());
    EXPECT_EQ(rig.window->CloseResult(), 1);
}

// From the default fit, Z alternates between fit and the last zoom other than fit: 1:1 at first,
// and the menu's zoom once one is chosen (2:1 here, a factor of 2).
TEST(PreviewZoom, ZKeyTogglesFitAndTheLastZoom)
{
    windowtest::ClearSettings();
    NavigatorRig rig;
    FilterWindow& w = *rig.window;
    QWidget* port = w.View()->viewport();
    QTest::keyClick(port, Qt::Key_Z);
    EXPECT_TRUE(w.ZoomOneToOneAction()->isChecked());
    EXPECT_DOUBLE_EQ(w.PreviewScene()->ZoomFactor(), 1.0);
    QTest::keyClick(port, Qt::Key_Z);
    EXPECT_TRUE(w.ZoomFitAction()->isChecked());
    QTest::keyClick(port, Qt::Key_Z);
    EXPECT_TRUE(w.ZoomOneToOneAction()->isChecked());

    // After a menu choice Z returns to that zoom.
    QTest::keyClick(port, Qt::Key_Z); // fit
    MenuEntry(w, "2:1")->trigger();
    EXPECT_DOUBLE_EQ(w.PreviewScene()->ZoomFactor(), 2.0);
    QTest::keyClick(port, Qt::Key_Z); // the flag still says fit: leaves it for the menu zoom
    EXPECT_DOUBLE_EQ(w.PreviewScene()->ZoomFactor(), 2.0);
    EXPECT_TRUE(w.ZoomMenuButton()->defaultAction()->isChecked());
    QTest::keyClick(port, Qt::Key_Z);
    EXPECT_TRUE(w.ZoomFitAction()->isChecked());
}

// A menu zoom sets the button's text, stores zoom_choice and is counted. ZoomStepped checks the
// action whose zoom equals the factor exactly. The next window labels the button with the stored
// choice.
TEST(PreviewZoom, MenuChoiceIsRememberedAndBoxZoomsMatchActions)
{
    windowtest::ClearSettings();
    // Cleared outside the block, so the ZoomLevelChanged count of one covers everything since:
    // building the window and triggering 11:1.
    _UIUsage.clear();
    {
        NavigatorRig rig;
        FilterWindow& w = *rig.window;
        MenuEntry(w, "11:1")->trigger();
        EXPECT_EQ(w.ZoomMenuButton()->text(), "11:1");
        EXPECT_DOUBLE_EQ(QSettings().value(QStringLiteral("FilterDialog/zoom_choice")).toDouble(), 11.0);
        EXPECT_EQ(_UIUsage.value(QStringLiteral("ZoomLevelChanged")), 1);

        w.ZoomStepped(1.0);
        EXPECT_TRUE(w.ZoomOneToOneAction()->isChecked());
        // A factor of 1.3 matches no action, so fit, 1:1 and the menu button are all unchecked.
        w.ZoomStepped(1.3);
        EXPECT_FALSE(w.ZoomOneToOneAction()->isChecked());
        EXPECT_FALSE(w.ZoomFitAction()->isChecked());
        EXPECT_FALSE(w.ZoomMenuButton()->defaultAction()->isChecked());
        w.ZoomStepped(11.0);
        EXPECT_TRUE(w.ZoomMenuButton()->defaultAction()->isChecked());
    }
    // The first window is gone; this one reads zoom_choice 11.0 from the settings and shows 11:1
    // again.
    NavigatorRig again;
    EXPECT_EQ(again.window->ZoomMenuButton()->text(), "11:1");
}

TEST(PreviewZoom, SplitModesAndToolCounters)
{
    windowtest::ClearSettings();
    WindowRig rig(1);
    FilterWindow& w = *rig.window;
    _UIUsage.clear();
    // Indexed by the combo's index: index i sets split mode i and increments counters[i]. The loop
    // starts at 1, so the first name is never used.
    const char* counters[] = {"SplitMode-NO_SPLIT", "SplitMode-HORIZONTAL", "SplitMode-VERTICAL",
                              "SplitMode-HORIZONTAL_BA", "SplitMode-VERTICAL_BA"};
    for (int i = 1; i <= 4; ++i) {
        w.SplitModeCombo()->setCurrentIndex(i);
        EXPECT_EQ(w.PreviewScene()->SplitMode(), i);
        EXPECT_EQ(_UIUsage.value(QString::fromLatin1(counters[i])), 1);
    }
    // An index from another version: no split, nothing counted.
    w.SplitModeCombo()->addItem(QString());
    w.SplitModeCombo()->addItem(QString());
    w.SplitModeCombo()->addItem(QString());
    // Comparing the number of keys shows that no new counter name was created for the unknown
    // index.
    const int before = _UIUsage.size();
    w.SplitModeCombo()->setCurrentIndex(7);
    EXPECT_EQ(w.PreviewScene()->SplitMode(), Preview::NO_SPLIT);
    EXPECT_EQ(_UIUsage.size(), before);

    // Each tool setter and the original's press are counted under their own name, once per call.
    w.setHandDrag();
    w.setZoomTool();
    w.originalPressed();
    EXPECT_TRUE(w.PreviewScene()->isShowOriginal());
    w.originalReleased();
    EXPECT_FALSE(w.PreviewScene()->isShowOriginal());
    EXPECT_EQ(_UIUsage.value(QStringLiteral("HandDragSet")), 1);
    EXPECT_EQ(_UIUsage.value(QStringLiteral("ZoomToolSet")), 1);
    EXPECT_EQ(_UIUsage.value(QStringLiteral("OriginalPressed")), 1);

    // The context menu sets the preview's background.
    for (QAction* a : w.PreviewContextMenu()->actions())
        if (a->data().toString() == "#646464")
            a->trigger();
    EXPECT_EQ(w.PreviewScene()->BackgroundColor(), QColor(100, 100, 100));
}

TEST(Navigator, PanelButtonsAndWidths)
{
    windowtest::ClearSettings();
    NavigatorRig rig;
    FilterWindow& w = *rig.window;
    auto* panel = w.findChild<TWRollUpControl*>();
    ASSERT_NE(panel, nullptr);
    auto* thumbnail = w.findChild<QWidget*>(QStringLiteral("Thumbnail"));
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_EQ(thumbnail->toolTip(), "Movable box shows how much of your image is visible in the preview window");
    // Six character widths is the width of the Fit and 1:1 buttons; the third button, showing the
    // zoom choice, is 3 pixels wider.
    const int six = 6 * w.GetCharWidth();
    QList<QToolButton*> zoom = w.findChildren<QToolButton*>(QStringLiteral("NavigatorZoomButton"));
    ASSERT_EQ(zoom.size(), 3);
    QStringList texts;
    for (QToolButton* b : zoom)
        texts << b->text();
    EXPECT_EQ(texts, QStringList({"Fit", "1:1", "1:2"})); // "zoom_choice" 0.5 by default
    EXPECT_EQ(zoom[0]->width(), six);
    EXPECT_EQ(zoom[1]->width(), six);
    EXPECT_EQ(zoom[2]->width(), six + 3);
    auto* dropdown = w.findChild<QToolButton*>(QStringLiteral("NavigatorZoomDropdown"));
    EXPECT_EQ(dropdown->width(), 9);
    EXPECT_EQ(dropdown->popupMode(), QToolButton::InstantPopup);
    EXPECT_EQ(dropdown->menu()->actions().size(), 10);
    EXPECT_TRUE(w.ZoomFitAction()->isChecked());
}

// With no Preview Matte stored the brush is a checkerboard tile. Square size 8 gives a 16 x 16
// tile of four squares: colour 1 top left and bottom right, colour 2 in the other two. Matte
// styles 1 to 4 give solid colours, and 5 leaves the brush as it was passed in.
TEST(BackgroundBrush, StylesAndTheCheckerboardTile)
{
    windowtest::ClearSettings();
    QSettings settings;
    settings.setValue(QStringLiteral("FilterDialog/Preview Checkerboard Size"), 8);
    settings.setValue(QStringLiteral("FilterDialog/Preview Checkerboard Color 1"), QStringLiteral("RGB: 10 20 30 "));
    settings.setValue(QStringLiteral("FilterDialog/Preview Checkerboard Color 2"), QStringLiteral("RGB: 200 100 50 "));
    QBrush brush;
    PreferencesDialog::CreateBackgroundBrush(brush);
    // The tile is read from the brush's texture image, or from its pixmap texture when no image is
    // set.
    const QImage tile = brush.textureImage().isNull() ? brush.texture().toImage() : brush.textureImage();
    // Two squares of 8 per side: pixel (12, 2) lies in the top right square, so it has colour 2.
    ASSERT_EQ(tile.size(), QSize(16, 16));
    EXPECT_EQ(tile.pixelColor(2, 12), QColor(200, 100, 50));  // bottom left
    EXPECT_EQ(tile.pixelColor(12, 2), QColor(200, 100, 50));  // top right
    EXPECT_EQ(tile.pixelColor(2, 2), QColor(10, 20, 30));
    EXPECT_EQ(tile.pixelColor(12, 12), QColor(10, 20, 30));

    struct Case
    {
        int style;
        QColor colour;
    } cases[] = {{1, Qt::black}, {2, QColor(160, 160, 164)}, {3, Qt::white}, {4, QColor(0, 255, 255)}};
    for (const Case& c : cases) {
        settings.setValue(QStringLiteral("FilterDialog/Preview Matte"), c.style);
        QBrush solid;
        PreferencesDialog::CreateBackgroundBrush(solid);
        EXPECT_EQ(solid.color(), c.colour) << c.style;
        EXPECT_EQ(solid.style(), Qt::SolidPattern);
    }
    settings.setValue(QStringLiteral("FilterDialog/Preview Matte"), 5);
    QBrush kept(Qt::red, Qt::Dense4Pattern);
    PreferencesDialog::CreateBackgroundBrush(kept);
    EXPECT_EQ(kept.color(), QColor(Qt::red));
    EXPECT_EQ(kept.style(), Qt::Dense4Pattern);
    // ReadBackgroundStyle returns the stored Preview Matte value 5, and a value written with
    // WriteBackgroundStyle reads back unchanged.
    EXPECT_EQ(FilterWindow::ReadBackgroundStyle(), 5);
    FilterWindow::WriteBackgroundStyle(2);
    EXPECT_EQ(FilterWindow::ReadBackgroundStyle(), 2);
}

// Five 24 x 24 icons, one per background style: a black outer pixel frame, a white frame inside
// it, and an interior from 2 to 21 on each axis. Icon 0 is a checkerboard of the first two
// colours, icons 1 to 3 are black, grey and white whatever the arguments, and icon 4 takes the
// third colour.
TEST(BackgroundBrush, StyleIcons)
{
    const QList<QImage> icons =
        PreferencesDialog::BackgroundStyleImages(QColor(204, 204, 204), QColor(255, 255, 255), QColor(0, 255, 255));
    ASSERT_EQ(icons.size(), 5);
    const QColor interiors[] = {QColor(204, 204, 204), Qt::black, QColor(160, 160, 164), Qt::white, QColor(0, 255, 255)};
    for (int i = 0; i < 5; ++i) {
        const QImage& icon = icons[i];
        ASSERT_EQ(icon.size(), QSize(24, 24));
        EXPECT_EQ(icon.pixelColor(0, 0), QColor(Qt::black)) << i;
        EXPECT_EQ(icon.pixelColor(23, 23), QColor(Qt::black)) << i;
        EXPECT_EQ(icon.pixelColor(1, 5), QColor(Qt::white)) << i;
        EXPECT_EQ(icon.pixelColor(22, 5), QColor(Qt::white)) << i;
        EXPECT_EQ(icon.pixelColor(21, 2), interiors[i]) << i; // top right of the interior
    }
    // The checkerboard icon puts colour 2 at top left and bottom right, and colour 1 at top right
    // and bottom left.
    EXPECT_EQ(icons[0].pixelColor(2, 2), QColor(Qt::white));   // colour 2, top left
    EXPECT_EQ(icons[0].pixelColor(21, 21), QColor(Qt::white)); // colour 2, bottom right
    EXPECT_EQ(icons[0].pixelColor(2, 21), QColor(204, 204, 204));
}
