// The window's application-wide key map and text entry: letters typed into the preset pane's
// search field, a spin box or an editable combo box stay there, while the same keys still work
// as the window's tools elsewhere (the preview).
#include "WindowTestSupport.h"

#include "presetbrowser/PresetPanel.h"
#include "presetbrowser/SettingsWidget.h"
#include "preview/PreviewView.h"

#include <QApplication>
#include <QComboBox>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using windowtest::WindowRig;

namespace {

// The window with the real preset pane, registered as the application does at start-up.
struct PresetPaneRig : WindowRig
{
    PresetPaneRig() : WindowRig(1, 1, false)
    {
        windowtest::ClearSettings();
        RegisterPresetBrowserPanel();
        window->Init();
        SetPresetPanelFactory(nullptr);
        window->resize(1200, 800);
        window->show();
        window->activateWindow();
        QCoreApplication::processEvents();
    }
};

// Types the text into the widget the way the platform delivers keys: to the focused window first.
void TypeThroughWindow(QWidget* target, const QString& text)
{
    target->setFocus();
    QCoreApplication::processEvents();
    QWindow* handle = target->window()->windowHandle();
    ASSERT_NE(handle, nullptr);
    for (const QChar c : text) {
        const int key = Qt::Key_A + (c.toUpper().unicode() - 'A');
        QTest::keyClick(handle, static_cast<Qt::Key>(key), Qt::NoModifier);
    }
}

TEST(TextEntryKeys, LettersTypedIntoTextFieldsAreNotTakenAsShortcuts)
{
    PresetPaneRig rig;
    auto* panel = dynamic_cast<SettingsWidget*>(tempLeftWidget);
    ASSERT_NE(panel, nullptr);
    QLineEdit* search = panel->searchField();
    ASSERT_NE(search, nullptr);

    // Straight to the field (as QTest does for widgets), and through the window (as the platform does).
    QTest::keyClicks(search, QStringLiteral("grain haze"));
    EXPECT_EQ(search->text(), QStringLiteral("grain haze"));
    search->clear();
    TypeThroughWindow(search, QStringLiteral("hazard"));
    EXPECT_EQ(search->text(), QStringLiteral("hazard"));

    // A spin box and an editable combo box in the window keep their typing too.
    auto* extra = new QWidget(rig.window.get());
    auto* layout = new QVBoxLayout(extra);
    auto* spin = new QSpinBox(extra);
    spin->setRange(0, 0xFFFF);
    spin->setDisplayIntegerBase(16); // hex digits a..f are letters
    auto* combo = new QComboBox(extra);
    combo->setEditable(true);
    layout->addWidget(spin);
    layout->addWidget(combo);
    extra->show();
    QCoreApplication::processEvents();

    spin->selectAll();
    QTest::keyClicks(spin, QStringLiteral("aa"));
    EXPECT_EQ(spin->value(), 0xAA);
    QTest::keyClicks(combo, QStringLiteral("zahz"));
    EXPECT_EQ(combo->currentText(), QStringLiteral("zahz"));
    combo->clearEditText();
    TypeThroughWindow(combo, QStringLiteral("haz"));
    EXPECT_EQ(combo->currentText(), QStringLiteral("haz"));
}

TEST(TextEntryKeys, TheWindowKeysStillWorkOnThePreview)
{
    PresetPaneRig rig;
    PreviewView* view = rig.window->View();
    ASSERT_NE(view, nullptr);
    QWidget* port = view->viewport();
    port->setFocus();
    QCoreApplication::processEvents();

    // H picks the hand tool, through the widget and through the window; typing first does not keep it.
    auto* panel = dynamic_cast<SettingsWidget*>(tempLeftWidget);
    ASSERT_NE(panel, nullptr);
    QTest::keyClicks(panel->searchField(), QStringLiteral("h"));
    EXPECT_EQ(panel->searchField()->text(), QStringLiteral("h"));
    port->setFocus();
    QCoreApplication::processEvents();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_H, Qt::NoModifier, QStringLiteral("h"));
    EXPECT_TRUE(rig.window->eventFilter(port, &press)); // taken by the window's key map
    QWindow* handle = rig.window->windowHandle();
    QKeyEvent fromWindow(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"));
    EXPECT_TRUE(rig.window->eventFilter(handle, &fromWindow));
}

// Escape over a search typed into the preset pane clears the search and ends there, as it does over
// a half-typed number; a second Escape, over the empty field, is the window's (nothing is unsaved:
// it closes at once).
TEST(TextEntryKeys, EscapeClearsTheSearchASecondOneIsTheWindows)
{
    PresetPaneRig rig;
    ASSERT_TRUE(QTest::qWaitForWindowActive(rig.window.get()));
    auto* panel = dynamic_cast<SettingsWidget*>(tempLeftWidget);
    ASSERT_NE(panel, nullptr);
    QLineEdit* search = panel->searchField();
    TypeThroughWindow(search, QStringLiteral("gra"));
    ASSERT_EQ(search->text(), QStringLiteral("gra"));
    QWindow* handle = rig.window->windowHandle();

    QTest::keyClick(handle, Qt::Key_Escape);
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_TRUE(search->hasFocus());
    EXPECT_TRUE(rig.window->isVisible());
    EXPECT_EQ(rig.questions, 0);

    QTest::keyClick(handle, Qt::Key_Escape);
    EXPECT_FALSE(rig.window->isVisible());
    EXPECT_EQ(rig.window->CloseResult(), 1);
}

} // namespace
