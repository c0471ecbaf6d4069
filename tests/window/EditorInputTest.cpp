// The editor window's input through real key events: keys typed into dialogs stay there, a
// slider's value field passes the window keys on, Return commits a typed value before it ever
// saves, Escape drops a half-typed one, and the unsaved-changes question asks only about changes
// the user made.
#include "WindowTestSupport.h"
#include "FakeControl.h"

#include "app/SaveDialog.h"
#include "controls/SliderControl.h"
#include "controls/SliderEditBox.h"
#include "controls/EditSettingsDlg.h"
#include "filter/presets/SettingsManager.h"
#include "presetbrowser/PresetPanel.h"
#include "preview/Preview.h"
#include "preview/PreviewView.h"
#include "window/PreferencesDialog.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCompleter>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

using windowtest::CountingPanel;
using windowtest::FakeControl;
using windowtest::WindowRig;

namespace {

// A shown, active window over two images with a Master Saturation slider in its control column
// and a preset panel that counts. `adjust` changes the window's environment before it is built
// (the rig's scripted prompts are set by then).
struct InputRig : WindowRig
{
    explicit InputRig(int mode, const std::function<void(FilterWindow::Environment&)>& adjust = {})
        : WindowRig(mode, 2, false)
    {
        window.reset();
        if (adjust)
            adjust(FilterWindow::DefaultEnvironment());
        FilterWindow::RegisterPageBuilder(QStringLiteral("saturation"), [this](FilterWindow& w) {
            QWidget* page = w.AddStandardTabPage(QStringLiteral("Look"), QStringLiteral("look"), true);
            slider = new IntSliderControl(Keys::CFsb, QStringLiteral("Master Saturation"), QString(), -100, 100, 120);
            w.AddParameterControlToStandardTabPage(slider, page);
        });
        window = std::make_unique<FilterWindow>();
        window->Init();
        FilterWindow::ClearPageBuilders();
        tempLeftWidget = &panel;
        window->setWindowState(Qt::WindowNoState);
        window->resize(1200, 800);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(); // the host's images arrive
    }
    ~InputRig() { tempLeftWidget = nullptr; }

    QWindow* Handle() const { return window->windowHandle(); }
    // Every image's parameters and the ones being edited.
    QList<FilterParametersMap> Parameters()
    {
        QList<FilterParametersMap> all;
        for (int id : adapter.GetAllIDs())
            all << adapter.GetParametersMap(id);
        all << filter.CurrentParameters();
        return all;
    }
    bool Unsaved(int id) { return adapter.GetParametersMap(id).value(Keys::FUsC, true).toBool(); }
    // Presses and releases the slider's handle at two points, as a short drag does.
    void DragSlider()
    {
        QSlider* s = slider->Slider();
        QTest::mousePress(s, Qt::LeftButton, {}, QPoint(s->width() / 4, s->height() / 2));
        QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(s->width() / 3, s->height() / 2));
        QCoreApplication::processEvents();
    }
    void Type(QWindow* target, const QString& text)
    {
        for (const QChar c : text)
            QTest::keyClick(target, c.toLatin1());
    }

    CountingPanel panel;
    IntSliderControl* slider = nullptr;
};

// The typed keys: each of them is also one of the window's own keys.
const QString kWindowKeys = QStringLiteral(".,zh a");

// Runs open (which shows a modal dialog and returns when it closed); once the dialog is up, act
// runs with it and then the dialog is rejected.
void WithModalDialog(const std::function<void()>& open, const std::function<void(QDialog&)>& act)
{
    bool ran = false;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (ran || !dialog || !dialog->isVisible())
            return;
        ran = true;
        timer.stop();
        dialog->activateWindow();
        if (QTest::qWaitForWindowActive(dialog))
            act(*dialog);
        else
            ADD_FAILURE() << "the dialog never became active";
        dialog->reject();
    });
    timer.start();
    open();
    EXPECT_TRUE(ran);
}

} // namespace

TEST(EditorInput, KeysTypedIntoDialogsStayInTheDialog)
{
    QTemporaryDir folder;
    // A file whose name the completion list offers for every typed letter.
    for (const QString& name : {QStringLiteral("b.,zh a.jpg"), QStringLiteral("b.,zh b.jpg")}) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    struct Case
    {
        const char* name;
        std::function<void(InputRig&)> open;
        // The field the keys are typed into (none: where the dialog put the focus).
        std::function<QLineEdit*(QDialog&)> field;
        QString start; // typed first, before the window keys
    };
    const Case cases[] = {
        {"Preferences", [](InputRig& rig) { rig.window->ShowPreferences(); }, nullptr, QString()},
        {"Open dialog with its completion list",
         [](InputRig& rig) { rig.window->showFileOpen(); },
         [](QDialog& d) { return d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }, QStringLiteral("b")},
        {"Preset properties",
         [](InputRig& rig) {
             PresetPropertiesRequest request;
             request.name = QStringLiteral("Mine");
             request.category = QStringLiteral("Looks");
             request.parent = rig.window.get();
             EditSettingsDlg::RunPresetPropertiesPrompt(request);
         },
         [](QDialog& d) { return static_cast<EditSettingsDlg&>(d).nameEdit; }, QString()},
        {"Save To Folder",
         [](InputRig& rig) { rig.window->OnOk(); },
         [](QDialog& d) { return static_cast<SaveDialog&>(d).SuffixField(); }, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        windowtest::ClearSettings();
        QSettings().setValue(QStringLiteral("FilterDialog/Lumivane/Default File Open"), folder.path());
        InputRig rig(1, [](FilterWindow::Environment& environment) {
            environment.prompts.openFiles = nullptr; // the real dialogs
            environment.prompts.saveToFolder = nullptr;
        });
        rig.window->setZoomTool(); // H would switch to the hand
        const QList<FilterParametersMap> before = rig.Parameters();
        const bool fit = rig.window->ZoomFitAction()->isChecked();
        QString typed;
        WithModalDialog([&] { c.open(rig); }, [&](QDialog& dialog) {
            QLineEdit* field = c.field ? c.field(dialog) : nullptr;
            if (field) {
                field->setFocus();
                field->selectAll();
                ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
            }
            rig.Type(dialog.windowHandle(), c.start);
            if (field && field->completer()) {
                // The list opens for a letter typed once the folder has been read.
                QAbstractItemView* list = field->completer()->popup();
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] {
                        if (QTest::qWaitFor([&] { return list->isVisible(); }, 500))
                            return true;
                        field->clear();
                        rig.Type(dialog.windowHandle(), c.start);
                        return false;
                    },
                    30000));
            }
            rig.Type(dialog.windowHandle(), kWindowKeys);
            if (field && field->completer()) {
                EXPECT_TRUE(field->completer()->popup()->isVisible());
            }
            typed = field ? field->text() : QString();
        });
        if (c.field) {
            EXPECT_EQ(typed, c.start + kWindowKeys);
        }
        EXPECT_EQ(rig.Parameters(), before);
        EXPECT_EQ(rig.panel.steps(), 0);
        EXPECT_EQ(rig.window->PreviewTool(), 2);
        EXPECT_EQ(rig.window->ZoomFitAction()->isChecked(), fit);
        EXPECT_FALSE(rig.window->PreviewScene()->isShowOriginal());
    }
}

TEST(EditorInput, AfterASliderDragTheWindowKeysStillWork)
{
    windowtest::ClearSettings();
    InputRig rig(1);
    rig.DragSlider();
    SliderEditBox* box = rig.slider->EditBox();
    ASSERT_TRUE(box->hasFocus());
    const QString shown = box->text();

    // Space held: the original, for as long as it is held (auto-repeats included).
    QTest::keyPress(rig.Handle(), Qt::Key_Space);
    EXPECT_TRUE(rig.window->PreviewScene()->isShowOriginal());
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    QApplication::sendEvent(box, &repeat);
    EXPECT_TRUE(rig.window->PreviewScene()->isShowOriginal());
    QTest::keyRelease(rig.Handle(), Qt::Key_Space);
    EXPECT_FALSE(rig.window->PreviewScene()->isShowOriginal());

    // H takes the hand, Z toggles 1:1 and fit; period and comma step the presets.
    rig.window->setZoomTool();
    QTest::keyClick(rig.Handle(), Qt::Key_H);
    EXPECT_EQ(rig.window->PreviewTool(), 0);
    EXPECT_EQ(box->text(), shown);
    QTest::keyClick(rig.Handle(), Qt::Key_Z);
    EXPECT_TRUE(rig.window->ZoomOneToOneAction()->isChecked());
    QTest::keyClick(rig.Handle(), Qt::Key_Z);
    EXPECT_TRUE(rig.window->ZoomFitAction()->isChecked());
    QTest::keyClick(rig.Handle(), '.');
    QTest::keyClick(rig.Handle(), '.');
    QTest::keyClick(rig.Handle(), ',');
    EXPECT_EQ(rig.panel.steps(), 3);
    EXPECT_TRUE(box->hasFocus());
    EXPECT_EQ(box->text(), shown);

    // Once a number is being typed, a period is part of it (refused by an integer field).
    box->selectAll();
    rig.Type(rig.Handle(), QStringLiteral("-5."));
    EXPECT_EQ(box->text(), "-5");
    EXPECT_EQ(rig.panel.steps(), 3);
}

TEST(EditorInput, AClickOnThePhotoAfterCtrlKeysInAValueBoxKeepsTheHand)
{
    // Ctrl+Z, Ctrl+A, Ctrl+C and Ctrl+V typed while a value box has the keyboard (right after a
    // drag), then plain clicks on the photo: the hand stays the tool, nothing zooms.
    for (Qt::Key key : {Qt::Key_Z, Qt::Key_A, Qt::Key_C, Qt::Key_V}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        windowtest::ClearSettings();
        InputRig rig(1);
        rig.window->setHandDrag();
        PreviewView* view = rig.window->View();
        const double zoom = rig.window->PreviewScene()->ZoomFactor();
        rig.DragSlider();
        ASSERT_TRUE(rig.slider->EditBox()->hasFocus());
        QTest::keyClick(rig.Handle(), key, Qt::ControlModifier);
        QWidget* photo = view->viewport();
        for (int click = 0; click < 2; ++click) {
            QTest::mouseClick(photo, Qt::LeftButton, {}, photo->rect().center());
            EXPECT_EQ(rig.window->PreviewScene()->ZoomFactor(), zoom) << "click " << click;
        }
        EXPECT_EQ(view->CurrentTool(), 1);
        EXPECT_EQ(view->dragMode(), QGraphicsView::ScrollHandDrag);
        EXPECT_EQ(rig.window->PreviewTool(), 0);
        EXPECT_TRUE(rig.window->ZoomFitAction()->isChecked());
    }
}

TEST(EditorInput, ModifierReleasesReachThePhotoWhereverTheKeyboardIs)
{
    windowtest::ClearSettings();
    InputRig rig(1);
    rig.window->setHandDrag();
    PreviewView* view = rig.window->View();
    rig.DragSlider();
    SliderEditBox* box = rig.slider->EditBox();
    ASSERT_TRUE(box->hasFocus());

    // Pressed over the photo (the view shows the temporary tool), released in the value box.
    for (Qt::Key modifier : {Qt::Key_Control, Qt::Key_Alt}) {
        SCOPED_TRACE(modifier == Qt::Key_Control ? "Control" : "Alt");
        QKeyEvent press(QEvent::KeyPress, modifier, Qt::NoModifier);
        QApplication::sendEvent(view, &press);
        ASSERT_NE(view->CurrentTool(), 1);
        QTest::keyRelease(rig.Handle(), modifier);
        EXPECT_EQ(view->CurrentTool(), 1);
    }

    // The window losing the keyboard while Control is down: the release goes elsewhere.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier);
    QApplication::sendEvent(view, &press);
    ASSERT_EQ(view->CurrentTool(), 2);
    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_EQ(view->CurrentTool(), 1);
    EXPECT_EQ(view->dragMode(), QGraphicsView::ScrollHandDrag);
}

TEST(EditorInput, ReturnInAValueBoxCommitsReturnElsewhereSavesOrApplies)
{
    // Where the keyboard is when Return comes: the value field right after a drag, the field
    // after a typed value was committed with Return, the photo after a click on it.
    enum class Where { AfterDrag, AfterCommit, AfterClickOnPhoto };
    for (int mode : {1, 3}) {
        for (Where where : {Where::AfterDrag, Where::AfterCommit, Where::AfterClickOnPhoto}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", case " << static_cast<int>(where));
            windowtest::ClearSettings();
            int saveDialogs = 0;
            InputRig rig(mode, [&](FilterWindow::Environment& environment) {
                environment.prompts.saveToFolder = [&](QWidget*, const QList<int>&, bool&, QString&, QString&) {
                    ++saveDialogs;
                    return false;
                };
            });
            rig.DragSlider();
            SliderEditBox* box = rig.slider->EditBox();
            ASSERT_TRUE(box->hasFocus());
            const int dragged = rig.filter.CurrentParameters().GetParameter<int>(Keys::CFsb);
            ASSERT_NE(dragged, 0);
            int expected = dragged;
            if (where == Where::AfterCommit) {
                // Return after typing commits the value and does nothing else; neither does the
                // keypad's Enter.
                box->selectAll();
                rig.Type(rig.Handle(), QStringLiteral("-50"));
                QTest::keyClick(rig.Handle(), Qt::Key_Return);
                expected = -50;
                EXPECT_EQ(rig.filter.CurrentParameters().GetParameter<int>(Keys::CFsb), -50);
                EXPECT_EQ(box->text(), "-50");
                QTest::keyClick(rig.Handle(), Qt::Key_Enter, Qt::KeypadModifier);
                EXPECT_EQ(saveDialogs, 0);
                ASSERT_TRUE(rig.window->isVisible());
                EXPECT_TRUE(box->hasFocus());
            } else if (where == Where::AfterClickOnPhoto) {
                rig.window->setHandDrag();
                QWidget* photo = rig.window->View()->viewport();
                QTest::mouseClick(photo, Qt::LeftButton, {}, photo->rect().center());
                EXPECT_TRUE(QTest::qWaitFor([&] { return rig.window->View()->hasFocus(); }, 2000));
            }

            // Return saves (stand-alone) or applies and closes (plug-in), with the value shown.
            QTest::keyClick(rig.Handle(), Qt::Key_Return);
            EXPECT_EQ(rig.filter.CurrentParameters().GetParameter<int>(Keys::CFsb), expected);
            EXPECT_EQ(rig.adapter.GetParametersMap(rig.adapter.GetCurrentFile()).value(Keys::CFsb).toInt(), expected);
            if (mode == 1) {
                EXPECT_EQ(saveDialogs, 1);
                EXPECT_TRUE(rig.window->isVisible());
            } else {
                EXPECT_FALSE(rig.window->isVisible());
                EXPECT_EQ(rig.window->CloseResult(), 0);
            }
        }
    }
}

TEST(EditorInput, EscapeDropsAHalfTypedValueAndEndsThereASecondOneIsTheWindows)
{
    for (int mode : {1, 3}) {
        SCOPED_TRACE(mode);
        windowtest::ClearSettings();
        InputRig rig(mode);
        rig.discard = mode != 1; // stand-alone: the unsaved question keeps the window open
        rig.DragSlider();
        SliderEditBox* box = rig.slider->EditBox();
        ASSERT_TRUE(box->hasFocus());
        const QString committed = box->text();
        const int value = rig.filter.CurrentParameters().GetParameter<int>(Keys::CFsb);
        const int sliderAt = rig.slider->Slider()->value();
        box->selectAll();
        rig.Type(rig.Handle(), QStringLiteral("-7"));
        ASSERT_EQ(box->text(), "-7");

        // The first Escape takes the typing back and does nothing else.
        QTest::keyClick(rig.Handle(), Qt::Key_Escape);
        EXPECT_EQ(box->text(), committed);
        EXPECT_EQ(rig.slider->Slider()->value(), sliderAt);
        EXPECT_EQ(rig.filter.CurrentParameters().GetParameter<int>(Keys::CFsb), value);
        EXPECT_EQ(rig.adapter.GetParametersMap(rig.adapter.GetCurrentFile()).value(Keys::CFsb).toInt(), value);
        EXPECT_EQ(rig.questions, 0);
        ASSERT_TRUE(rig.window->isVisible());
        EXPECT_TRUE(box->hasFocus());

        // The second one is the window's: the question about the dragged change, or the cancel.
        QTest::keyClick(rig.Handle(), Qt::Key_Escape);
        if (mode == 1) {
            EXPECT_EQ(rig.questions, 1);
            EXPECT_TRUE(rig.window->isVisible());
            // Leaving the field now commits nothing either.
            rig.window->View()->setFocus();
            EXPECT_TRUE(QTest::qWaitFor([&] { return !box->hasFocus(); }, 2000));
            EXPECT_EQ(rig.filter.CurrentParameters().GetParameter<int>(Keys::CFsb), value);
        } else {
            EXPECT_FALSE(rig.window->isVisible());
            EXPECT_EQ(rig.window->CloseResult(), 1);
        }
    }
}

TEST(EditorInput, OpeningMarksNothingAndOnlyRealChangesAreAskedAbout)
{
    windowtest::ClearSettings();
    {
        // Opened, the start settings applied again (as the preset pane does on its next turn),
        // images added: Escape closes at once.
        InputRig rig(1);
        const FilterParametersMap start = rig.filter.CurrentParameters();
        rig.filter.UseTheseParameters(start);
        rig.chosenFiles = {QStringLiteral("/photos/later.jpg")};
        rig.window->showFileOpen();
        for (int id : rig.adapter.GetAllIDs())
            EXPECT_FALSE(rig.Unsaved(id)) << id;
        QTest::keyClick(rig.Handle(), Qt::Key_Escape);
        EXPECT_EQ(rig.questions, 0);
        EXPECT_FALSE(rig.window->isVisible());
    }

    // A change marks the images it reached; undoing it back to the opened look unmarks them,
    // redoing marks them again.
    InputRig rig(1);
    auto* control = new FakeControl({Keys::CFsb});
    rig.window->RegisterParameterControl(control);
    const int current = rig.adapter.GetCurrentFile();
    const int opened = rig.filter.CurrentParameters().GetParameter<int>(Keys::CFsb);
    control->Edit(Keys::CFsb, opened + 30);
    control->EndGesture();
    EXPECT_TRUE(rig.Unsaved(current));
    rig.window->Undo();
    EXPECT_FALSE(rig.Unsaved(current));
    rig.window->Redo();
    EXPECT_TRUE(rig.Unsaved(current));

    // A preset chosen with another look marks every image it reached.
    rig.window->Undo();
    FilterParametersMap preset = rig.filter.CurrentParameters();
    preset.insert(Keys::CFsb, opened - 40);
    rig.filter.UseTheseParameters(preset);
    for (int id : rig.adapter.GetAllIDs())
        EXPECT_TRUE(rig.Unsaved(id)) << id;
}

TEST(EditorInput, TheQuestionKeepsTheWorkOnReturnAndEscape)
{
    std::unique_ptr<QMessageBox> box = FilterWindow::MakeUnsavedChangesBox();
    ASSERT_NE(box->defaultButton(), nullptr);
    EXPECT_EQ(box->defaultButton()->text(), "Continue Working");
    EXPECT_EQ(box->escapeButton()->text(), "Continue Working");

    for (Qt::Key answer : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(answer == Qt::Key_Return ? "Return" : "Escape");
        windowtest::ClearSettings();
        InputRig rig(1, [](FilterWindow::Environment& environment) {
            environment.prompts.discardUnsavedChanges = nullptr; // the real question
        });
        auto* control = new FakeControl({Keys::CFsb});
        rig.window->RegisterParameterControl(control);
        control->Edit(Keys::CFsb, 42);
        const int current = rig.adapter.GetCurrentFile();

        QString asked;
        QTimer answering;
        answering.setInterval(10);
        QObject::connect(&answering, &QTimer::timeout, [&] {
            auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!question || !question->isVisible())
                return;
            answering.stop();
            asked = question->text();
            QTest::keyClick(question, answer);
        });
        answering.start();
        QTest::keyClick(rig.Handle(), Qt::Key_Escape); // returns once the question was answered
        EXPECT_TRUE(asked.startsWith("There are unsaved changes."));
        EXPECT_TRUE(rig.window->isVisible());
        EXPECT_EQ(rig.filter.CurrentParameters().GetParameter<int>(Keys::CFsb), 42);
        EXPECT_EQ(rig.adapter.GetParametersMap(current).value(Keys::CFsb).toInt(), 42);
        EXPECT_TRUE(rig.Unsaved(current));
        // The box has no parent: the window takes the keyboard back itself, so that its
        // shortcuts work at once after the answer.
        EXPECT_TRUE(QTest::qWaitFor([&] { return rig.window->isActiveWindow(); }, 2000));
    }
}
