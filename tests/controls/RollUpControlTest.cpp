/*
 * Tests TWRollUpControl, a titled panel whose body folds and unfolds. Its start state comes from a
 * settings key built only from the title, falling back to the constructor default. Each toggle by
 * arrow, title or keyboard stores the new state, swaps the arrow icon, counts the use under the
 * short name and emits VisibilityToggled. The last test checks how ToolBarStyle narrows toolbar
 * buttons and combo boxes.
 */
#include "controls/TWRollUpControl.h"
#include "controls/ToolBarStyle.h"
#include "ControlTestSupport.h"
#include "filter/UIUsage.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QStyleOptionToolButton>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Reads the stored visibility for a title. The result is an invalid QVariant when nothing has been
// stored yet.
QVariant Stored(const QString& title)
{
    QSettings settings;
    return settings.value("FilterDialog/Lumivane::" + title + "::visible");
}

// Compares icons by rendering both at 16×16, since QIcon objects cannot be compared directly.
bool SameIcon(const QIcon& a, const QString& file)
{
    return a.pixmap(16, 16).toImage() == QIcon(file).pixmap(16, 16).toImage();
}

TEST(RollUpTest, FirstRunFoldedShowsTheSeparatorAndTheCollapsedArrow)
{
    // The sixth argument true gives the right-aligned arrow set and the seventh false starts the
    // body folded, since nothing is stored for this title yet.
    TWRollUpControl panel("First Run Folded", "FRF", TWFontControl::Size17, true, nullptr, true, false);
    EXPECT_TRUE(panel.Body()->isHidden());
    EXPECT_FALSE(panel.Separator()->isHidden());
    EXPECT_TRUE(SameIcon(panel.ArrowButton()->icon(), ":/icons/L-Arrow-Side-Passive"));  // right-aligned: left arrow
    EXPECT_FALSE(Stored("First Run Folded").isValid());  // nothing stored until a toggle
    // The usage state records "Off" for a folded start and "On" for a shown one.
    EXPECT_EQ(_UIUsageStates.value("FRF RollUp state"), "Off");
}

TEST(RollUpTest, TwoTogglesStoreCountAndSignal)
{
    TWRollUpControl panel("Toggled Twice", "Tgl", TWFontControl::Size17, true, nullptr, false, true);
    EXPECT_EQ(_UIUsageStates.value("Tgl RollUp state"), "On");
    EXPECT_TRUE(SameIcon(panel.ArrowButton()->icon(), ":/icons/D-Arrow-Side-Passive"));
    QSignalSpy toggled(&panel, &TWRollUpControl::VisibilityToggled);
    panel.ArrowButton()->click();
    EXPECT_EQ(Stored("Toggled Twice"), QVariant(false));
    EXPECT_TRUE(panel.Body()->isHidden());
    // A folded panel that is not right-aligned shows the R arrow; when shown it shows the D arrow.
    EXPECT_TRUE(SameIcon(panel.ArrowButton()->icon(), ":/icons/R-Arrow-Side-Passive"));
    panel.TitleButton()->click();
    EXPECT_EQ(Stored("Toggled Twice"), QVariant(true));
    EXPECT_FALSE(panel.Body()->isHidden());
    EXPECT_EQ(_UIUsage.value("Tgl RollUp hidden"), 1);
    EXPECT_EQ(_UIUsage.value("Tgl RollUp shown"), 1);
    ASSERT_EQ(toggled.count(), 2);
    EXPECT_FALSE(toggled[0][0].toBool());
    EXPECT_TRUE(toggled[1][0].toBool());
    // The signal carries the new visibility and the panel itself, in that order.
    EXPECT_EQ(toggled[1][1].value<TWRollUpControl*>(), &panel);
}

TEST(RollUpTest, TitleButtonFoldsFromTheKeyboard)
{
    TWRollUpControl panel("Keyboard Fold", "Kbd", TWFontControl::Size17, true, nullptr, false, true);
    ShowActive(panel);
    panel.TitleButton()->setFocus();
    QTest::keyClick(panel.TitleButton(), Qt::Key_Space);
    EXPECT_TRUE(panel.Body()->isHidden());
    EXPECT_EQ(Stored("Keyboard Fold"), QVariant(false));
}

TEST(RollUpTest, EqualTitlesShareOneStateAcrossPanels)
{
    {
        TWRollUpControl first("Shared Title", "S1", TWFontControl::Size17, true, nullptr, false, true);
        // Folds the shown panel and stores false under a key that depends only on the title.
        first.ShowHideChildren();  // folded and stored
    }
    // As in the next run: a new panel with the same title starts folded, whatever its default.
    TWRollUpControl second("Shared Title", "S2", TWFontControl::Size17, true, nullptr, false, true);
    EXPECT_TRUE(second.Body()->isHidden());
    // The key is the shared title key, so the short name plays no part in the stored state.
    EXPECT_EQ(second.VisibilityKey(), "Lumivane::Shared Title::visible");
}

TEST(RollUpTest, AddWidgetKeepsAFoldedPanelFolded)
{
    TWRollUpControl panel("Folded Add", "FA", TWFontControl::Size17, true, nullptr, false, false);
    auto* label = new QLabel("content");
    panel.AddWidget(label);
    // The label goes into the inner widget named after the frame plus "Widget", and the folded
    // body stays hidden.
    EXPECT_TRUE(panel.Body()->isHidden());
    EXPECT_EQ(label->parentWidget()->objectName(), "RollUpFrameWidget");
}

TEST(RollUpTest, PanelThatCannotCollapseAlwaysShowsItsBody)
{
    // A stored false is ignored when the panel cannot fold. The body stays shown, no arrow is
    // made, and the title click is not connected, so the stored value stays false.
    QSettings().setValue("FilterDialog/Lumivane::Fixed Panel::visible", false);
    TWRollUpControl panel("Fixed Panel", "Fx", TWFontControl::Size17, false, nullptr, false, true);
    EXPECT_EQ(panel.ArrowButton(), nullptr);
    EXPECT_FALSE(panel.Body()->isHidden());
    panel.TitleButton()->click();  // not connected
    EXPECT_EQ(Stored("Fixed Panel"), QVariant(false));
}

TEST(RollUpTest, PanelThatCannotCollapseLeavesNoFrameBehind)
{
    // Every frame a panel makes is its child: none outlives it, foldable or not.
    for (const bool collapsible : {false, true}) {
        {
            // The last argument names the panel's frames. Each widget with that name must be
            // inside the panel and gone once the panel is destroyed. A separator exists only when
            // the panel can fold.
            TWRollUpControl panel("Owned Frames", "OF", TWFontControl::Size17, collapsible, nullptr, false, true,
                                  "OwnedFramesProbe");
            EXPECT_EQ(panel.Separator() != nullptr, collapsible);
            for (QWidget* widget : QApplication::allWidgets())
                if (widget->objectName() == "OwnedFramesProbe")
                    EXPECT_TRUE(panel.isAncestorOf(widget)) << "collapsible " << collapsible;
        }
        for (QWidget* widget : QApplication::allWidgets())
            EXPECT_NE(widget->objectName(), "OwnedFramesProbe") << "collapsible " << collapsible;
    }
}

TEST(RollUpTest, DisabledAppearance)
{
    TWRollUpControl panel("Disabled Look", "DL", TWFontControl::Size17, true, nullptr, false, true);
    const QString normal = panel.TitleButton()->styleSheet();
    EXPECT_EQ(normal, "* { font-size:17pt; border:none; background:transparent;}");
    // SetDisabledAppearance(true) swaps in a grey-text sheet, and false restores the original
    // sheet exactly. A false with no earlier true changes nothing.
    panel.SetDisabledAppearance(false);  // before any true: nothing
    EXPECT_EQ(panel.TitleButton()->styleSheet(), normal);
    panel.SetDisabledAppearance(true);
    EXPECT_EQ(panel.TitleButton()->styleSheet(),
              "QToolButton { font-size:17pt;  color: gray; border:none; background: transparent }"
              "QToolButton QWidget { color: black;}");
    panel.SetDisabledAppearance(false);
    EXPECT_EQ(panel.TitleButton()->styleSheet(), normal);
}

TEST(RollUpTest, ObjectNamesForTheStyleSheet)
{
    TWRollUpControl panel("Named Panel", "NP", TWFontControl::Size17, true, nullptr, true, true,
                          "RollUpFrameStyleDarker");
    EXPECT_EQ(panel.Body()->objectName(), "RollUpFrameStyleDarker");
    EXPECT_EQ(panel.Separator()->objectName(), "RollUpFrameStyleDarker");
    EXPECT_NE(panel.Body()->findChild<QWidget*>("RollUpFrameStyleDarkerWidget"), nullptr);
    const auto buttons = panel.findChildren<QToolButton*>("RollUpButton");
    // Three tool buttons carry the object name the style sheet targets.
    EXPECT_EQ(buttons.size(), 3);  // arrow, title and the header filler
    EXPECT_EQ(panel.ToolBar()->windowTitle(), "RollUpToolBar");
    EXPECT_NE(panel.ToolBar()->findChild<ToolBarStyle*>(), nullptr);  // under the style-sheet style
    EXPECT_EQ(panel.ToolBar()->iconSize(), QSize(16, 16));
}

TEST(RollUpTest, StyledFrameNamesAndMargins)
{
    auto* content = new QVBoxLayout;
    content->setContentsMargins(9, 9, 9, 9);
    // Names the outer frame with the given name and the inner widget with that name plus "Widget".
    // The inner widget takes the layout; the layout's margins are zeroed and the inner widget gets
    // margins of 3.
    QFrame* frame = TWRollUpControl::CreateStyledFrame("RollUpFrame", content);
    EXPECT_EQ(frame->objectName(), "RollUpFrame");
    QWidget* inner = frame->findChild<QWidget*>("RollUpFrameWidget");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->layout(), content);
    EXPECT_EQ(content->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(inner->contentsMargins(), QMargins(3, 3, 3, 3));
    // The frame has no parent, so it is deleted here by hand.
    delete frame;
}

TEST(ToolBarStyleTest, NarrowsToolButtonsAndComboBoxes)
{
    ToolBarStyle style;
    QStyleOptionToolButton option;
    // Compared with the base style, ToolBarStyle narrows tool buttons by 6 pixels and combo boxes
    // by 15 pixels of width, and leaves push buttons unchanged.
    const QSize base = style.baseStyle()->sizeFromContents(QStyle::CT_ToolButton, &option, QSize(40, 20), nullptr);
    EXPECT_EQ(style.sizeFromContents(QStyle::CT_ToolButton, &option, QSize(40, 20), nullptr),
              base - QSize(6, 0));
    QStyleOptionComboBox combo;
    const QSize baseCombo = style.baseStyle()->sizeFromContents(QStyle::CT_ComboBox, &combo, QSize(80, 20), nullptr);
    EXPECT_EQ(style.sizeFromContents(QStyle::CT_ComboBox, &combo, QSize(80, 20), nullptr),
              baseCombo - QSize(15, 0));
    QStyleOptionButton push;
    EXPECT_EQ(style.sizeFromContents(QStyle::CT_PushButton, &push, QSize(80, 20), nullptr),
              style.baseStyle()->sizeFromContents(QStyle::CT_PushButton, &push, QSize(80, 20), nullptr));
}

}  // namespace
