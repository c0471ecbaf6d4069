// Control registration, the parameter flow over the real filter object, undo and redo (one list
// per image), the title, Save, and the last used and neutral parameters.
#include "FakeControl.h"
#include "WindowTestSupport.h"

#include "controls/TWRollUpControl.h"
#include "filter/params/ParameterTypeRegistry.h"
#include "filter/ProductInfo.h"
#include "filter/presets/SettingsManager.h"
#include "filter/UIUsage.h"
#include "filter/presets/XMLSettingWriter.h"
#include "window/ControlLayoutWidget.h"

#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using windowtest::FakeControl;
using windowtest::WindowRig;

namespace {

void Settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// A window with the product's column: roll-up panels, 290 pixels.
class ColumnWindow : public FilterWindow
{
public:
    int ControlLayoutWidgetMode() const override { return 2; }
    int GetTabAreaWidth() const override { return 290; }
};

} // namespace

TEST(ControlRegistration, KeysListNewestFirstAndReplaceOnlyTheNewest)
{
    windowtest::ClearSettings();
    WindowRig rig(1);
    FilterWindow& w = *rig.window;
    auto* both = new FakeControl({Keys::LVva, Keys::LVvs});
    auto* first = new FakeControl({Keys::CFsb});
    auto* second = new FakeControl({Keys::CFsb});
    auto* third = new FakeControl({Keys::CFsb});
    w.RegisterParameterControl(both);
    EXPECT_EQ(w.ControlsByKey().values(Keys::LVva), QList<ParameterControl*>{both});
    EXPECT_EQ(w.ControlsByKey().values(Keys::LVvs), QList<ParameterControl*>{both});
    w.RegisterParameterControl(first);
    w.RegisterParameterControl(second);
    EXPECT_EQ(w.ControlsByKey().values(Keys::CFsb), (QList<ParameterControl*>{second, first}));
    w.RegisterParameterControl(third, true);
    EXPECT_EQ(w.ControlsByKey().values(Keys::CFsb), (QList<ParameterControl*>{third, first}));
    // Every registration stays connected, the replaced one too.
    emit w.CurrentParametersChanged(Keys::CFsb, 12);
    for (FakeControl* c : {first, second, third})
        EXPECT_EQ(c->LastPushed(Keys::CFsb), QVariant(12));
    EXPECT_EQ(FilterWindow::GetMaximumWidth({}), 0);
    EXPECT_GT(FilterWindow::GetMaximumWidth({"Vignette size:"}), FilterWindow::GetMaximumWidth({"Size:"}));
}

TEST(ControlRegistration, RollUpColumnPagesWidthsAndFixedWidgets)
{
    windowtest::ClearSettings();
    WindowRig rig(2, 1, false);
    ColumnWindow w;
    w.Init();
    ControlLayoutWidget* column = w.ControlLayout();
    ASSERT_EQ(column->Mode(), 2);
    EXPECT_EQ(column->objectName(), "settingsPane");
    QLabel* fixed[3] = {new QLabel("a"), new QLabel("b"), new QLabel("c")};
    for (QLabel* l : fixed)
        column->AddWidgetNoScroll(l);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(column->layout()->itemAt(i)->widget(), fixed[i]);
    EXPECT_EQ(column->layout()->itemAt(3)->widget(), column->ScrollArea());

    QWidget* page = w.AddStandardTabPage("Grain", "Grain", true);
    EXPECT_NE(qobject_cast<TWRollUpControl*>(page), nullptr);
    EXPECT_EQ(page->minimumWidth(), 305);
    auto* control = new FakeControl({Keys::CGst});
    w.AddParameterControlToStandardTabPage(control, page);
    EXPECT_EQ(control->minimumWidth(), 287);
    EXPECT_EQ(control->maximumWidth(), 287);
    EXPECT_EQ(column->currentIndex(), 0);

    // In tab mode nothing is added above the pages.
    ControlLayoutWidget tabs(0);
    QLabel extra("x");
    tabs.AddWidgetNoScroll(&extra);
    EXPECT_EQ(tabs.layout()->count(), 1);
}

TEST(ControlRegistration, ExpandingAPanelScrolledAboveBringsItsHeaderToTheTop)
{
    windowtest::ClearSettings();
    WindowRig rig(2, 1, false);
    ColumnWindow w;
    w.Init();
    w.setWindowState(Qt::WindowNoState);
    w.resize(1100, 700);
    w.show();
    QList<TWRollUpControl*> panels;
    for (int i = 0; i < 6; ++i) {
        auto* panel = qobject_cast<TWRollUpControl*>(w.AddStandardTabPage(QStringLiteral("Panel %1").arg(i),
                                                                           QStringLiteral("Panel%1").arg(i), true));
        for (int k = 0; k < 6; ++k) {
            auto* filler = new QLabel("row");
            filler->setMinimumHeight(40);
            panel->AddWidget(filler);
        }
        panels << panel;
    }
    Settle();
    QScrollBar* bar = w.ControlLayout()->ScrollArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    const int bottom = bar->value();
    // Collapsing does not scroll.
    w.RollUpToggled(false, panels[1]);
    EXPECT_EQ(bar->value(), bottom);
    w.RollUpToggled(true, panels[1]);
    // The header is in view at the top of the column (the body is shown with its 50 pixel margin).
    EXPECT_LE(bar->value(), panels[1]->y());
    EXPECT_LT(panels[1]->y() - bar->value(), 60);
}

TEST(ParameterFlow, DragStoresOneStepAndCountsOnce)
{
    windowtest::ClearSettings();
    WindowRig rig(1);
    Settle();
    FilterWindow& w = *rig.window;
    auto* control = new FakeControl({Keys::CFsb});
    w.RegisterParameterControl(control);
    _UIUsage.clear();
    const int before = w.UndoSteps().size();
    ASSERT_GE(before, 1);
    const QString description = ParameterTypeRegistry::single.GetDescriptionForKey(Keys::CFsb);
    for (int v = 1; v <= 20; ++v)
        control->Edit(Keys::CFsb, v);
    control->EndGesture();
    EXPECT_EQ(w.UndoSteps().size(), before + 1);
    EXPECT_EQ(_UIUsage.value(QStringLiteral("ParamModified")), 1);
    EXPECT_EQ(_UIUsage.value(QStringLiteral("ParamModified:%1").arg(description)), 1);
    EXPECT_EQ(rig.filter.CurrentParameters().GetParameter<int>(Keys::CFsb), 20);
    // The host adapter keeps the map of the image being edited.
    EXPECT_EQ(rig.adapter.GetParametersMap(rig.adapter.current).value(Keys::CFsb), QVariant(20));
    // A release without a change stores nothing.
    control->EndGesture();
    EXPECT_EQ(w.UndoSteps().size(), before + 1);
}

TEST(ParameterFlow, UndoRedoAndTheDroppedRedoTail)
{
    windowtest::ClearSettings();
    WindowRig rig(1);
    Settle();
    FilterWindow& w = *rig.window;
    auto* control = new FakeControl({Keys::CFsb});
    w.RegisterParameterControl(control);
    ASSERT_EQ(w.UndoSteps().size(), 1);
    w.Undo(); // nothing older
    EXPECT_EQ(rig.beeps, 1);
    for (int v : {10, 20, 30}) {
        control->Edit(Keys::CFsb, v);
        control->EndGesture();
    }
    w.Undo();
    w.Undo();
    EXPECT_EQ(rig.filter.CurrentParameters().GetParameter<int>(Keys::CFsb), 10);
    EXPECT_EQ(control->LastPushed(Keys::CFsb), QVariant(10));
    w.Redo();
    EXPECT_EQ(rig.filter.CurrentParameters().GetParameter<int>(Keys::CFsb), 20);
    w.Undo();
    control->Edit(Keys::CFsb, 15);
    control->EndGesture();
    EXPECT_EQ(w.UndoSteps().size(), 3); // neutral, 10, 15
    const int beeps = rig.beeps;
    w.Redo();
    EXPECT_EQ(rig.beeps, beeps + 1);
    EXPECT_EQ(rig.filter.CurrentParameters().GetParameter<int>(Keys::CFsb), 15);
}

TEST(ParameterFlow, SharedKeyPushesToBothControls)
{
    windowtest::ClearSettings();
    WindowRig rig(1);
    auto* a = new FakeControl({Keys::LVva});
    auto* b = new FakeControl({Keys::LVva});
    rig.window->RegisterParameterControl(a);
    a->Edit(Keys::LVva, 33);
    EXPECT_TRUE(a->pushed.isEmpty()); // a single control gets nothing back
    rig.window->RegisterParameterControl(b);
    a->Edit(Keys::LVva, 44);
    EXPECT_EQ(a->LastPushed(Keys::LVva), QVariant(44));
    EXPECT_EQ(b->LastPushed(Keys::LVva), QVariant(44));
}

TEST(ParameterFlow, TitleNamesThePresetAndTheModifiedMark)
{
    windowtest::ClearSettings();
    WindowRig rig(1);
    Settle();
    FilterWindow& w = *rig.window;
    EXPECT_EQ(w.windowTitle(), "Tesselwick Lumivane 5 | Neutral | Neutral");
    auto* control = new FakeControl({Keys::CFsb});
    w.RegisterParameterControl(control);
    control->Edit(Keys::CFsb, 5);
    EXPECT_EQ(w.windowTitle(), "Tesselwick Lumivane 5 | Neutral | Neutral (modified)");

    // Save: the mark goes only when the store saved and applied the preset.
    QObject::disconnect(&w, &FilterWindow::SaveCurrentSettings, nullptr, nullptr);
    bool saved = false;
    QObject::connect(&w, &FilterWindow::SaveCurrentSettings, &w, [&] {
        if (!saved)
            return; // the user cancelled the dialog
        FilterParametersMap map = rig.filter.CurrentParameters();
        map.insert(Keys::SEmo, false);
        rig.filter.UseTheseParameters(map);
    });
    w.Save();
    EXPECT_TRUE(w.windowTitle().endsWith(" (modified)"));
    saved = true;
    w.Save();
    EXPECT_FALSE(w.windowTitle().endsWith(" (modified)"));
}

TEST(ParameterFlow, TitleNamesThePresetInAnyLocale)
{
    windowtest::ClearSettings();
    WindowRig rig(1);
    Settle();
    FilterWindow& w = *rig.window;
    struct Restore {
        ~Restore() { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }
    } restore;
    // Locales without names of their own in the preset read the English ones.
    for (const QLocale& locale : {QLocale::c(), QLocale(QStringLiteral("de_AT")), QLocale(QStringLiteral("en_US"))}) {
        QLocale::setDefault(locale);
        w.UpdateWindowTitle();
        EXPECT_EQ(w.windowTitle(), "Tesselwick Lumivane 5 | Neutral | Neutral") << locale.name().toStdString();
    }
    // A preset without English names: those of the first locale it names, never a mix of two.
    FilterParameters& current = rig.filter.CurrentParameters();
    current.SetParameter(Keys::SEls, QVariantMap{{"fr-fr", "Doux"}, {"ja-jp", "Soft"}});
    current.SetParameter(Keys::SElc, QVariantMap{{"fr-fr", "Portrait"}, {"ja-jp", "Portrait JP"}});
    QLocale::setDefault(QLocale::c());
    w.UpdateWindowTitle();
    EXPECT_EQ(w.windowTitle(), "Tesselwick Lumivane 5 | Portrait | Doux");
    QLocale::setDefault(QLocale(QStringLiteral("ja_JP")));
    w.UpdateWindowTitle();
    EXPECT_EQ(w.windowTitle(), "Tesselwick Lumivane 5 | Portrait JP | Soft");
}

TEST(ParameterFlow, LastUsedOfADeletedPresetLoadsNeutral)
{
    windowtest::ClearSettings();
    {
        WindowRig rig(1);
        FilterParametersMap map = rig.filter.CurrentParameters();
        map.insert(Keys::SEca, QStringLiteral("Gone"));
        map.insert(Keys::SEna, QStringLiteral("Deleted Look"));
        map.insert(Keys::CFsb, 77);
        QString xml;
        XMLSettingWriter().WriteSettingsToXMLString(xml, map);
        QSettings settings;
        settings.setValue(QStringLiteral("FilterDialog/Lumivane/last used"), xml);
    }
    WindowRig rig(1);
    // The preset is applied over the stored parameters (applying merges), and named in the title.
    EXPECT_EQ(rig.filter.CurrentParameters().GetParameter<QString>(Keys::SEna), "Neutral");
    EXPECT_EQ(rig.filter.CurrentParameters().GetParameter<QString>(Keys::SEca), "Neutral");
}

TEST(ParameterFlow, EachImageKeepsItsOwnUndoSteps)
{
    windowtest::ClearSettings();
    WindowRig rig(1, 2);
    Settle();
    FilterWindow& w = *rig.window;
    auto* control = new FakeControl({Keys::CFsb});
    w.RegisterParameterControl(control);
    ASSERT_EQ(rig.adapter.current, 0);
    control->Edit(Keys::CFsb, 50);
    control->EndGesture();
    ASSERT_EQ(w.UndoSteps().size(), 2);

    // The second image becomes current with its own map as the first step.
    w.UpdateForNewImageSelected(0, 1);
    EXPECT_EQ(w.UndoSteps().size(), 1);
    w.Undo();
    EXPECT_EQ(rig.beeps, 1); // nothing of the first image's steps applies here
    EXPECT_EQ(rig.filter.CurrentParameters().GetParameter<int>(Keys::CFsb), 50);

    // Back on the first image its steps are there; a removed image's list goes.
    rig.adapter.SetCurrentImage(0, true);
    EXPECT_EQ(w.UndoSteps().size(), 2);
    QList<int> gone{1};
    rig.adapter.removeFiles(gone);
    rig.adapter.current = 0;
    EXPECT_EQ(w.UndoSteps().size(), 2);
}

TEST(ParameterFlow, ASecondPlugInRunWithNothingChangedIsNotModified)
{
    windowtest::ClearSettings();
    {
        // The first run: a change, then OK (the parameters are kept as the last used ones).
        WindowRig rig(3);
        Settle();
        auto* control = new FakeControl({Keys::CFsb});
        rig.window->RegisterParameterControl(control);
        control->Edit(Keys::CFsb, 20);
        control->EndGesture();
        ASSERT_TRUE(rig.window->windowTitle().endsWith(" (modified)"));
        rig.window->OnOk();
    }
    WindowRig rig(3);
    Settle();
    ASSERT_EQ(rig.filter.CurrentParameters().GetParameter<int>(Keys::CFsb), 20);
    EXPECT_FALSE(rig.filter.ImagesHaveUnsavedChanges());
    EXPECT_FALSE(rig.window->windowTitle().endsWith(" (modified)")) << rig.window->windowTitle().toStdString();

    // A change in this run marks it; set back by hand, the mark goes again.
    auto* control = new FakeControl({Keys::CFsb});
    rig.window->RegisterParameterControl(control);
    control->Edit(Keys::CFsb, 35);
    EXPECT_TRUE(rig.window->windowTitle().endsWith(" (modified)"));
    control->Edit(Keys::CFsb, 20);
    EXPECT_FALSE(rig.window->windowTitle().endsWith(" (modified)")) << rig.window->windowTitle().toStdString();
}
