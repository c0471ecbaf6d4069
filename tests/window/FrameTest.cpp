// The editor window's frame: named objects, OK and Cancel by launch mode, the strip's order, the
// menu bar and bottom pane, the width rules, the shortcut table, the tool bar and the preview's
// context menu.
#include "WindowTestSupport.h"

#include "filter/UIUsage.h"
#include "controls/ComboBox.h"
#include "preview/Preview.h"
#include "preview/PreviewView.h"
#include "window/PaneAutoHide.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using windowtest::WindowRig;

namespace {

QPushButton* Button(FilterWindow& w, const char* name)
{
    // Finds by object name; a missing name gives null.
    return w.findChild<QPushButton*>(QString::fromLatin1(name));
}

// The widgets of the OK and Cancel strip in layout order, named by what they are.
QStringList StripOrder(FilterWindow& w)
{
    // Push buttons are listed by object name, tool buttons by the first two words of the tooltip,
    // so "Move to the previous image in the batch" becomes "Move to"; spacers and other widgets
    // are skipped.
    QWidget* strip = w.findChild<QWidget*>(QStringLiteral("bottomRightWidget"));
    QStringList order;
    for (int i = 0; i < strip->layout()->count(); ++i) {
        QWidget* widget = strip->layout()->itemAt(i)->widget();
        if (auto* push = qobject_cast<QPushButton*>(widget))
            order << push->objectName();
        else if (auto* tool = qobject_cast<QToolButton*>(widget))
            order << tool->toolTip().section(' ', 0, 1);
    }
    return order;
}

} // namespace

TEST(WindowFrame, NamedObjectsExist)
{
    windowtest::ClearSettings();
    WindowRig rig(1);
    FilterWindow& w = *rig.window;
    EXPECT_EQ(w.objectName(), "FilterWindow");
    EXPECT_TRUE(w.acceptDrops());
    for (const char* name : {"centralPanelWidget", "rightPaneWidget", "bottomRightWidget", "mainToolBar",
                             "mainOKButton", "mainCancelButton", "LeftTabTool", "RightTabTool", "OriginalButton",
                             "PreviewView", "leftPane", "rightPane", "bottomPane", "settingsPane"})
        EXPECT_NE(w.findChild<QObject*>(QString::fromLatin1(name)), nullptr) << name;
    // The product filter has no in-preview controls: no middle tool.
    EXPECT_EQ(w.findChild<QObject*>(QStringLiteral("MiddleTabTool")), nullptr);
    EXPECT_EQ(w.PreviewTool(), 0);
}

TEST(WindowFrame, OkAndCancelFollowTheLaunchMode)
{
    const QString quitTip =
        QStringLiteral("Cancels the filter and closes the preview window.  All previous work will be lost.");
    struct Case
    {
        int mode;
        int images;
        const char* ok;
        const char* okTip;
        const char* cancel;
        QString cancelTip;
    } cases[] = {
        {1, 1, "Save", "Save changes", "Quit", quitTip},
        {2, 3, "Apply",
         "Finish the batch session. The current setting will be applied to any unmodified images in the batch list.",
         "Quit", quitTip},
        {2, 1, "Apply", "Apply the filter with the current setting", "Quit", quitTip},
        {3, 1, "Apply", "Applies the filter with the current setting", "Cancel",
         QStringLiteral("Cancels the filter and closes the preview window")},
    };
    for (const Case& c : cases) {
        windowtest::ClearSettings();
        WindowRig rig(c.mode, c.images);
        QPushButton* ok = Button(*rig.window, "mainOKButton");
        QPushButton* cancel = Button(*rig.window, "mainCancelButton");
        EXPECT_EQ(ok->text(), c.ok) << c.mode;
        EXPECT_EQ(ok->toolTip(), c.okTip) << c.mode;
        EXPECT_EQ(cancel->text(), c.cancel) << c.mode;
        EXPECT_EQ(cancel->toolTip(), c.cancelTip) << c.mode;
        EXPECT_TRUE(ok->isDefault());
        EXPECT_TRUE(ok->isEnabled());
    }
}

TEST(WindowFrame, StandAloneOkNeedsImages)
{
    windowtest::ClearSettings();
    WindowRig rig(1, 0);
    QPushButton* ok = Button(*rig.window, "mainOKButton");
    EXPECT_FALSE(ok->isEnabled());
    rig.adapter.addFiles({QStringLiteral("/photos/new.jpg")});
    // Adding a file through the adapter alone is enough to enable OK.
    EXPECT_TRUE(ok->isEnabled());
}

TEST(WindowFrame, StripOrderMenuBarAndBottomPaneByMode)
{
    struct Case
    {
        int mode;
        int images;
        QStringList order;
        bool menuBar;
        bool bottomPane;
    } cases[] = {
        {1, 2, {"mainCancelButton", "Add new", "Move to", "Select or", "Move to", "mainOKButton"}, true, true},
        {1, 1, {"mainCancelButton", "Add new", "Move to", "Select or", "Move to", "mainOKButton"}, true, false},
        {2, 2, {"mainCancelButton", "Move to", "Select or", "Move to", "mainOKButton"}, false, true},
        {3, 2, {"mainCancelButton", "mainOKButton"}, false, false},
    };
    for (const Case& c : cases) {
        windowtest::ClearSettings();
        WindowRig rig(c.mode, c.images);
        EXPECT_EQ(StripOrder(*rig.window), c.order) << c.mode;
        EXPECT_EQ(rig.window->menuBar()->isVisibleTo(rig.window.get()), c.menuBar) << c.mode;
        EXPECT_EQ(rig.window->findChild<PaneAutoHide*>(QStringLiteral("bottomPane"))->isVisibleTo(rig.window.get()),
                  c.bottomPane)
            << c.mode << " " << c.images;
    }
    // The previous and next buttons: left arrow first.
    windowtest::ClearSettings();
    WindowRig rig(2, 2);
    QWidget* strip = rig.window->findChild<QWidget*>(QStringLiteral("bottomRightWidget"));
    // Item 1, right after Cancel, must be the previous button.
    EXPECT_EQ(qobject_cast<QToolButton*>(strip->layout()->itemAt(1)->widget())->toolTip(),
              "Move to the previous image in the batch");
}

TEST(WindowFrame, WidthRulesAndResizeLimits)
{
    windowtest::ClearSettings();
    WindowRig rig(1);
    FilterWindow& w = *rig.window;
    EXPECT_EQ(w.GetScrollWidth(), 3);
    EXPECT_EQ(w.GetTabAreaWidth(), 350);
    // The nominal control width matches the tab area less the scroll width: 350 − 3 = 347.
    EXPECT_EQ(w.GetNominalControlWidth(), 347);
    EXPECT_EQ(w.GetMinimumControlWidth(), 280);
    EXPECT_EQ(w.MinimumMainWindowSize(), QSize(1000, 650));
    w.View()->setMinimumWidth(0);
    // The minimums are cleared so the window can be resized below 650 pixels of height.
    w.setMinimumSize(0, 0);
    w.setWindowState(Qt::WindowNoState); // a first start opens maximized
    w.show();
    w.resize(1000, 600);
    QCoreApplication::processEvents();
    ASSERT_EQ(w.size(), QSize(1000, 600));
    // With a 1000-pixel window: 1000 − 150 − 350 = 500.
    EXPECT_EQ(w.maxSettingWidth(), 1000 - 150 - 350);
    EXPECT_EQ(w.BatchStrip()->maximumHeight(), 396);
    EXPECT_GE(_UIUsage.value(QStringLiteral("WindowResized")), 1);
}

TEST(WindowFrame, ShortcutTableByKeyAndContext)
{
    for (int mode : {1, 3}) {
        windowtest::ClearSettings();
        WindowRig rig(mode);
        QList<QShortcut*> shortcuts = rig.window->findChildren<QShortcut*>();
        // A nonzero standardKey builds the sequence from the enum; otherwise the keys text is
        // parsed.
        for (const WindowShortcut& entry : WindowShortcutTable()) {
            const QKeySequence keys = entry.standardKey
                                          ? QKeySequence(static_cast<QKeySequence::StandardKey>(entry.standardKey))
                                          : QKeySequence(QString::fromLatin1(entry.keys));
            int found = 0;
            for (QShortcut* s : shortcuts)
                if (s->key() == keys && s->context() == entry.context)
                    ++found;
            // Launch mode 0 means the shortcut exists in every mode; otherwise it must exist only
            // in its own mode.
            const bool expected = entry.launchMode == 0 || entry.launchMode == mode;
            EXPECT_EQ(found > 0, expected) << entry.keys << " " << entry.target << " mode " << mode;
        }
    }
    // The two action shortcuts.
    windowtest::ClearSettings();
    WindowRig rig(1);
    bool preferences = false;
    for (QAction* a : rig.window->findChildren<QAction*>())
        preferences = preferences || (a->text() == "Preferences..." && a->shortcut() == QKeySequence("Ctrl+K"));
    EXPECT_TRUE(preferences);
}

TEST(WindowFrame, ToolBarEntriesInOrder)
{
    windowtest::ClearSettings();
    WindowRig rig(1);
    QToolBar* bar = rig.window->ToolBar();
    QStringList entries;
    for (QAction* action : bar->actions()) {
        if (action->isSeparator()) {
            entries << "|";
            continue;
        }
        QWidget* widget = bar->widgetForAction(action);
        // Unnamed widgets are listed by class name, giving ComboNoWheel and QWidget.
        entries << (widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                   : widget->objectName());
    }
    // No style box in this product, a Flickr button because the plain window wants one.
    EXPECT_EQ(entries, QStringList({"LeftTabTool", "RightTabTool", "|", "ComboNoWheel", "QWidget", "OriginalButton",
                                    "|", "FlickrButton", "NewsButton", "toolbarHelpButton"}));
    auto* hand = rig.window->findChild<QToolButton*>(QStringLiteral("LeftTabTool"));
    EXPECT_TRUE(hand->isChecked());
    EXPECT_EQ(hand->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(hand->toolTip(), "Switches to the Hand tool; moves the image within the preview window.");
    EXPECT_EQ(rig.window->SplitModeCombo()->count(), 5);
    EXPECT_EQ(rig.window->findChild<QToolButton*>(QStringLiteral("OriginalButton"))->text(), "Before");
}

TEST(WindowFrame, HelpButtonMenuEndsWithTheAboutBox)
{
    windowtest::ClearSettings();
    WindowRig rig(1);
    auto* help = rig.window->findChild<QToolButton*>(QStringLiteral("toolbarHelpButton"));
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->toolTip(), "Configuration and help options");
    EXPECT_EQ(help->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(help->popupMode(), QToolButton::InstantPopup);
    EXPECT_TRUE(help->styleSheet().startsWith("QToolButton#toolbarHelpButton {padding-left:9px;"));
    QMenu* menu = help->menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), "Help");
    QStringList entries;
    for (QAction* a : menu->actions())
        entries << (a->isSeparator() ? QStringLiteral("|") : a->text());
    EXPECT_EQ(entries, QStringList({"Online Help...", "|", "Preferences...", "About Lumivane..."}));

    // The last entry opens the about box, modally over the window.
    QString opened;
    // A zero timer fires inside the about box's modal loop, records its object name and accepts it
    // so trigger returns.
    QTimer::singleShot(0, [&opened] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            opened = modal->objectName();
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->accept();
        }
    });
    const int shown = _UIUsage.value("AboutBoxShown");
    menu->actions().last()->trigger();
    EXPECT_EQ(opened, "AboutBox");
    // Opening the box raises its usage counter by exactly one.
    EXPECT_EQ(_UIUsage.value("AboutBoxShown"), shown + 1);
}

TEST(WindowFrame, PreviewContextMenuChecksTheCurrentBackground)
{
    windowtest::ClearSettings();
    WindowRig rig(1);
    QMenu* menu = rig.window->PreviewContextMenu();
    QStringList data;
    QStringList texts;
    QString checked;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) {
            texts << a->text();
            continue;
        }
        // Actions whose data is a non-empty string are background colors; every other action and
        // each separator goes to texts.
        if (!a->data().toString().isEmpty() && a->data().typeId() == QMetaType::QString)
            data << a->data().toString();
        else
            texts << a->text();
        if (a->isChecked() && a->data().typeId() == QMetaType::QString)
            checked = a->data().toString();
    }
    EXPECT_EQ(data, QStringList({"#ffffff", "#b4b4b4", "#8c8c8c", "#646464", "#000000"}));
    // QColor::name gives lowercase #rrggbb, the same form as the action data, so the checked color
    // compares directly.
    EXPECT_EQ(checked, rig.window->PreviewScene()->BackgroundColor().name());
    EXPECT_EQ(texts, QStringList({"Zoom", "Fit", "1:1", "Zoom In", "Zoom Out"}));
}
