/*
 * Tests the colour control: its menu (eyedropper, host foreground and background, black, white and
 * six history entries), picks through TWColorDialog, the colour history shared by all controls and
 * stored in QSettings under ColorHistory, and the eyedropper that samples the screen through
 * ScreenSampler. A commit reports the colour as "RGB: r g b " text and then adds an undo step;
 * dialog and eyedropper picks also put the colour at the front of the history, while menu picks do
 * not. The fixture clears the stored history first, so the grey 192 default shows, and the
 * eyedropper fixture swaps in FakeScreen so the sampled pixels are fixed.
 */
#include "controls/ColorControl.h"
#include "controls/TWColorDialog.h"
#include "ControlTestSupport.h"
#include "FakeColorHost.h"
#include "FakeFilterWindow.h"
#include "platform/ScreenSampler.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <map>

namespace {

const int kDye = Code("CFd1");

// Separators are listed as "-", so a comparison checks their positions as well as the entry texts.
QStringList MenuTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << (a->isSeparator() ? QString("-") : a->text());
    return texts;
}

// Returns the first action whose text matches, or nullptr when none does.
QAction* Action(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

// Answers the next colour dialog with a red value typed into its R field, then OK.
void AnswerDialogWithRed(int red)
{
    // The dialog runs modally and blocks the caller, so the answer is queued with a zero timer and
    // runs from inside the dialog's event loop. The qualified call uses QSpinBox's own setValue on
    // the red field.
    QTimer::singleShot(0, [red] {
        auto* dialog = qobject_cast<TWColorDialog*>(QApplication::activeModalWidget());
        // ASSERT here only leaves the lambda, not the test.
        ASSERT_NE(dialog, nullptr);
        dialog->Shower()->RedEdit()->QSpinBox::setValue(red);
        dialog->OkButton()->click();
    });
}

class FakeScreen : public ScreenSampler
{
public:
    std::map<std::pair<int, int>, QRgb> pixels;
    // Any point not in the map gives no colour, which the tests use as a screen that cannot be
    // read.
    std::optional<QRgb> ColorAt(const QPoint& p) const override
    {
        auto it = pixels.find({p.x(), p.y()});
        if (it == pixels.end())
            return std::nullopt;
        return it->second;
    }
};

struct ColorControlFixture : ::testing::Test
{
    FakeFilterWindow window;
    ColorControl* control = nullptr;

    ColorControlFixture()
    {
        // Starts each test with no stored history, so the control shows the default grey.
        QSettings().remove("ColorHistory");
        control = new ColorControl(kDye, "Dye Color 1:", "Dye Color Help", true);
        window.Register(control);
        ShowActive(window);
    }
};

TEST_F(ColorControlFixture, MenuEntriesInOrder)
{
    EXPECT_EQ(MenuTexts(control->Menu()),
              QStringList({"Eyedropper", "-", "Foreground Color", "Background Color", "-", "Black", "White", "-",
                           "History 0", "History 1", "History 2", "History 3", "History 4", "History 5"}));
    // Without the eyedropper flag the menu starts with a separator instead of the Eyedropper
    // entry.
    ColorControl plain(1, "Color 1", "Color 1", false);
    EXPECT_EQ(MenuTexts(plain.Menu()).first(), "-");
    EXPECT_EQ(control->MenuButton()->objectName(), "colorControlButton");
    EXPECT_EQ(control->MenuButton()->popupMode(), QToolButton::InstantPopup);
    // No history stored: six grey icons.
    const QImage icon = Action(control->Menu(), "History 4")->icon().pixmap(16, 16).toImage();
    // With no stored history, each history icon is filled with grey 192.
    EXPECT_EQ(icon.pixelColor(8, 8), QColor(192, 192, 192));
}

TEST_F(ColorControlFixture, MenuButtonOpensItsMenuFromTheKeyboard)
{
    QStringList seen;
    // The menu pops up modally, so a timer inspects and closes it; qWait(100) keeps events running
    // long enough for the 50 ms timer to fire.
    QTimer::singleShot(50, [&] {
        if (auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            seen = MenuTexts(popup);
            popup->close();
        }
    });
    control->MenuButton()->setFocus();
    QTest::keyClick(control->MenuButton(), Qt::Key_Space);
    QTest::qWait(100);
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.first(), "Eyedropper");
    EXPECT_EQ(seen.last(), "History 5");
}

TEST_F(ColorControlFixture, CommitOrderAndWhite)
{
    QStringList order;
    // Records the order of the signals: valueChanged fires once the swatch already shows the new
    // colour, then ValueChanged goes to the window, then AddUndoStep. Colour texts end with a
    // space.
    QObject::connect(control, &ColorControl::valueChanged, [&](TWColor c) {
        order << "valueChanged:" + c.GetComponentsAsText() + "|swatch:" + control->GetSelectedColor().GetComponentsAsText();
    });
    QObject::connect(control, &ParameterControl::ValueChanged, [&](int, QVariant v) { order << "ValueChanged:" + v.toString(); });
    QObject::connect(control, &ColorControl::AddUndoStep, [&] { order << "AddUndoStep"; });
    Action(control->Menu(), "White")->trigger();
    EXPECT_EQ(order, QStringList({"valueChanged:RGB: 255 255 255 |swatch:RGB: 255 255 255 ",
                                  "ValueChanged:RGB: 255 255 255 ", "AddUndoStep"}));
    EXPECT_EQ(window.current.value(kDye), QVariant(QString("RGB: 255 255 255 ")));
    EXPECT_EQ(window.undoSteps.size(), 1);
    EXPECT_FALSE(QSettings().contains("ColorHistory/0"));  // the menu leaves the history alone
}

TEST_F(ColorControlFixture, HostColoursComeFromTheAdapter)
{
    // The host supplies foreground 10 20 30 and background 85 85 85, which the two menu entries
    // copy into the control.
    FakeColorFilter host(1);
    ColorControl withHost(2, "c", "t", false);
    Action(withHost.Menu(), "Foreground Color")->trigger();
    EXPECT_EQ(withHost.GetSelectedColor().GetComponentsAsText(), "RGB: 10 20 30 ");
    Action(withHost.Menu(), "Background Color")->trigger();
    EXPECT_EQ(withHost.GetSelectedColor().GetComponentsAsText(), "RGB: 85 85 85 ");
}

TEST_F(ColorControlFixture, PushesAreSilent)
{
    window.Push({{kDye, QString("RGB: 1 2 3 ")}});
    EXPECT_EQ(control->GetSelectedColor().GetComponentsAsText(), "RGB: 1 2 3 ");
    // An empty string resets the control to grey 192.
    window.Push({{kDye, QString()}});
    EXPECT_EQ(control->GetSelectedColor().GetComponentsAsText(), "RGB: 192 192 192 ");
    // Any key other than the control's own is ignored, so the colour stays grey.
    control->SetValueWithKey(kDye + 1, QString("RGB: 9 9 9 "));
    EXPECT_EQ(control->GetSelectedColor().GetComponentsAsText(), "RGB: 192 192 192 ");
    EXPECT_EQ(window.reportsWhilePushing, 0);
    EXPECT_TRUE(window.reports.isEmpty());
}

TEST_F(ColorControlFixture, DialogPicksCommitAndFillTheHistory)
{
    // One answer is queued for each of the two openings (click, then Space). Each sets red to 100
    // and leaves green and blue at 192. That gives two reports but only one undo step, and both
    // picks go to the front of the history, pushing the default grey down to entry 2.
    AnswerDialogWithRed(100);
    QTest::mouseClick(control->Swatch(), Qt::LeftButton);
    AnswerDialogWithRed(100);
    control->Swatch()->setFocus();
    QTest::keyClick(control->Swatch(), Qt::Key_Space);  // the keyboard opens it as a click does
    ASSERT_EQ(window.reports.size(), 2);
    EXPECT_EQ(window.reports[0].second.toString(), "RGB: 100 192 192 ");
    EXPECT_EQ(window.undoSteps.size(), 1);  // the same colour twice: the window drops the equal step
    QSettings settings;
    EXPECT_EQ(settings.value("ColorHistory/0").toString(), "RGB: 100 192 192 ");
    EXPECT_EQ(settings.value("ColorHistory/1").toString(), "RGB: 100 192 192 ");
    EXPECT_EQ(settings.value("ColorHistory/2").toString(), "RGB: 192 192 192 ");
}

TEST_F(ColorControlFixture, CancelledDialogCommitsNothing)
{
    // Cancelling discards the typed red 7: nothing is reported and the swatch keeps grey 192.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<TWColorDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->Shower()->RedEdit()->QSpinBox::setValue(7);
        dialog->CancelButton()->click();
    });
    control->Swatch()->ShowDialog();
    EXPECT_TRUE(window.reports.isEmpty());
    EXPECT_EQ(control->GetSelectedColor().GetComponentsAsText(), "RGB: 192 192 192 ");
}

TEST_F(ColorControlFixture, HistoryEntryCommitsWithoutReordering)
{
    for (int i = 0; i < 6; ++i)
        control->AddColorToHistory(TWColor(QColor(i * 10, 0, 0)));  // entry k holds red (5 - k) * 10
    // Rebuilds the menu so its history entries match the six colours just added.
    control->InitMenu();
    // History 3 holds red (5 - 3) * 10 = 20. Picking it commits that colour but leaves the history
    // order as it was.
    Action(control->Menu(), "History 3")->trigger();
    EXPECT_EQ(window.reports.last().second.toString(), "RGB: 20 0 0 ");
    EXPECT_EQ(window.undoSteps.size(), 1);
    EXPECT_EQ((*ColorControl::History())[0].GetComponentsAsText(), "RGB: 50 0 0 ");
    EXPECT_EQ((*ColorControl::History())[3].GetComponentsAsText(), "RGB: 20 0 0 ");
    // Without a triggering action as sender, the slot does nothing.
    control->ColorHistorySelected();  // not from an action: nothing
    EXPECT_EQ(window.reports.size(), 1);
}

TEST(ColorHistoryLifetimeTest, ANewFirstControlReadsTheHistoryAgain)
{
    QSettings().remove("ColorHistory");
    {
        // The history is loaded from QSettings when the first live control appears and is shared
        // afterwards, so the value stored here is not seen by the second control.
        ColorControl only(1, "c", "t", false);
        EXPECT_EQ((*ColorControl::History())[0].GetComponentsAsText(), "RGB: 192 192 192 ");
        QSettings().setValue("ColorHistory/0", "RGB: 1 2 3 ");
        ColorControl second(2, "c", "t", false);  // shares the loaded history
        EXPECT_EQ((*ColorControl::History())[0].GetComponentsAsText(), "RGB: 192 192 192 ");
    }
    // Once the last control is gone, the count is zero and the shared history is freed, so the
    // next control loads the stored "RGB: 1 2 3 ".
    EXPECT_EQ(ColorControl::LiveControls(), 0);
    EXPECT_EQ(ColorControl::History(), nullptr);
    ColorControl again(1, "c", "t", false);
    EXPECT_EQ((*ColorControl::History())[0].GetComponentsAsText(), "RGB: 1 2 3 ");
}

struct EyedropperFixture : ColorControlFixture
{
    FakeScreen screen;
    EyedropperFixture()
    {
        screen.pixels[{500, 400}] = qRgb(200, 30, 40);
        screen.pixels[{510, 400}] = qRgb(10, 220, 40);
        // Installs the fake sampler; the destructor removes it again so later tests don't read
        // these pixels.
        ScreenSampler::Install(&screen);
    }
    ~EyedropperFixture() override { ScreenSampler::Install(nullptr); }
    void Send(QEvent::Type type, QPoint global)
    {
        const QPoint local = window.mapFromGlobal(global);
        // A move carries no button, a press carries the left button, and a release names the left
        // button while no buttons are held any longer.
        QMouseEvent e(type, local, global, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &e);
    }
};

TEST_F(EyedropperFixture, MovesShowReleaseCommitsOnce)
{
    Action(control->Menu(), "Eyedropper")->trigger();
    ASSERT_TRUE(control->EyedropperActive());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    // A move only previews the sampled colour on the swatch; nothing is reported until the
    // release.
    Send(QEvent::MouseMove, {510, 400});
    EXPECT_EQ(control->GetSelectedColor().GetComponentsAsText(), "RGB: 10 220 40 ");
    EXPECT_TRUE(window.reports.isEmpty());
    Send(QEvent::MouseMove, {500, 400});
    Send(QEvent::MouseButtonPress, {500, 400});
    Send(QEvent::MouseButtonRelease, {500, 400});
    ASSERT_EQ(window.reports.size(), 1);
    EXPECT_EQ(window.reports[0].second.toString(), "RGB: 200 30 40 ");
    EXPECT_EQ(window.undoSteps.size(), 1);
    EXPECT_EQ(QSettings().value("ColorHistory/0").toString(), "RGB: 200 30 40 ");
    EXPECT_FALSE(control->EyedropperActive());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(EyedropperFixture, UnreadableScreenCommitsNothing)
{
    window.Push({{kDye, QString("RGB: 1 2 3 ")}});
    Action(control->Menu(), "Eyedropper")->trigger();
    Send(QEvent::MouseMove, {510, 400});
    // The release lands where the fake has no pixel, so even the green previewed by the move is
    // dropped. The pushed colour returns, the history stays empty and the cursor is restored.
    Send(QEvent::MouseButtonRelease, {9999, 9999});  // no colour there
    EXPECT_TRUE(window.reports.isEmpty());
    EXPECT_EQ(control->GetSelectedColor().GetComponentsAsText(), "RGB: 1 2 3 ");
    EXPECT_FALSE(QSettings().contains("ColorHistory/0"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(EyedropperFixture, EscapeEndsWithoutACommit)
{
    Action(control->Menu(), "Eyedropper")->trigger();
    Send(QEvent::MouseMove, {510, 400});
    // Escape ends the eyedropper and returns the swatch to its colour from before the pick, here
    // grey 192.
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(control->EyedropperActive());
    EXPECT_TRUE(window.reports.isEmpty());
    EXPECT_EQ(control->GetSelectedColor().GetComponentsAsText(), "RGB: 192 192 192 ");
}

}  // namespace
