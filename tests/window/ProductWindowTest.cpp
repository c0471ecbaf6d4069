// The product window: its effect column walked against the control table, the enable and mode
// rules, the grain switch, the first-run panel states, the optional Strips panel, the curve
// shortcuts and the per-image random texture of the batch.
#include "WindowTestSupport.h"

#include "controls/ChoiceControls.h"
#include "controls/ColorControl.h"
#include "controls/DoubleSpinBox.h"
#include "controls/ColorConverterControl.h"
#include "controls/CurveCanvas.h"
#include "controls/DynamicColorControl.h"
#include "controls/PresetPrompts.h"
#include "controls/RandomSeedControl.h"
#include "controls/SliderControl.h"
#include "controls/SliderEditBox.h"
#include "controls/SplitToning.h"
#include "controls/TWRollUpControl.h"
#include "controls/TextureBrowser.h"
#include "controls/ToneCurveControl.h"
#include "controls/VignetteCenterControl.h"
#include "filter/params/FilterParameters.h"
#include "filter/params/ParameterTable.h"
#include "filter/params/ParameterTypeRegistry.h"
#include "filter/params/RenderRanges.h"
#include "filter/params/ToneCurve.h"
#include "filter/presets/SettingsManager.h"
#include "filter/XMLSettingReader.h"
#include "filter/UIUsage.h"
#include "presetbrowser/PresetComboBox.h"
#include "presetbrowser/PresetGroupbox.h"
#include "window/ControlLayoutWidget.h"
#include "window/LumivaneDialog.h"
#include "window/ProductControls.h"

#include <QAbstractButton>
#include <QRadioButton>
#include <QComboBox>
#include <QSet>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cstring>

using namespace ProductControls;

namespace {

// The window's first-start questions (usage consent, the previous version's presets) answered in
// the current store, so that no modal dialog opens in a test.
void AnswerFirstStartQuestions()
{
    // The default-constructed store takes the organization and application names set on
    // QCoreApplication at the time of the call, so callers set those first, as ProductRig and
    // UseTestStore do.
    QSettings settings;
    settings.setValue(QStringLiteral("FilterDialog/AnalyticsEnabled"), false);
    settings.setValue(QStringLiteral("FilterDialog/User Settings Imported"), true);
    // Written out at once, so the window built next sees both answers when it reads its own store,
    // and asks neither question.
    settings.sync();
}

// A product window over the fake adapter and the real filter object, built like the application
// builds it (constructor, then Init).
struct ProductRig
{
    // adapter is declared before filter, so it is constructed first and the filter gets the
    // address of a live adapter. The image count passed here becomes the batch size, and the
    // random border test asks for nine.
    explicit ProductRig(int images = 1) : adapter(1, images), filter(&adapter, 0)
    {
        // The names are set before any store is opened, so the check that follows and the window
        // both use this file's store rather than the one the shared window tests use.
        QCoreApplication::setOrganizationName(QStringLiteral("Tesselwick"));
        QCoreApplication::setApplicationName(QStringLiteral("lumivane5-product-tests"));
        // The answers are written only when the store lacks them, so a store a test has prepared
        // with UseTestStore or SetFilterSetting keeps its other values.
        if (!QSettings().contains(QStringLiteral("FilterDialog/AnalyticsEnabled")))
            AnswerFirstStartQuestions();
        RegisterLumivaneRenderPipelines();
        // A fixed locale keeps the number text the tests type and compare, such as "50.43", the
        // same on every machine.
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        // The environment is a process-wide object. Resetting it drops the hooks of an earlier rig
        // before this one installs its own.
        FilterWindow::Environment& environment = FilterWindow::DefaultEnvironment();
        environment = FilterWindow::Environment();
        // The window's clock reads the rig's field through this, so a test moves time by changing
        // now, as the grain test adds 1000. This hook dies with the rig, which is why the
        // destructor resets the environment.
        environment.clock = [this] { return now; };
        environment.beep = [] {};
        // One fixed 1920 by 1080 screen, so the window's placement and size do not depend on the
        // monitors of the machine running the tests.
        environment.screens = [] { return QList<QRect>{QRect(0, 0, 1920, 1080)}; };
        // The unsaved-changes prompt is answered without a dialog. Each call is counted, and the
        // answer is the discard field, which the Escape test sets to false to keep the window
        // open.
        environment.prompts.discardUnsavedChanges = [this](QWidget*) {
            ++questions;
            return discard;
        };
        // Image 0 is the current one. The random border test relies on this when it expects image
        // 0 to keep the texture shown.
        adapter.current = 0;
        window = std::make_unique<LumivaneDialog>();
        // Init is called after construction, as the application does. The tests read panels and
        // controls only after it has run.
        window->Init();
    }
    ~ProductRig()
    {
        // The window goes first, while the hooks it may still call, which capture this rig, are
        // valid. Only then is the environment reset, so no hook pointing at a destroyed rig is
        // left behind.
        window.reset();
        FilterWindow::DefaultEnvironment() = FilterWindow::Environment();
    }

    windowtest::FakeAdapter adapter;
    GeneralFilter filter;
    // The starting value of the injected clock. Tests only add to it.
    qint64 now = 100000;
    int questions = 0;    // unsaved-changes questions asked
    bool discard = true;  // their answer
    std::unique_ptr<LumivaneDialog> window;
};

// The test's settings store, named before anything reads or writes it.
void UseTestStore()
{
    windowtest::ClearSettings(); // names the window tests' store; this file keeps its own
    QCoreApplication::setOrganizationName(QStringLiteral("Tesselwick"));
    QCoreApplication::setApplicationName(QStringLiteral("lumivane5-product-tests"));
    // Everything in this store is wiped, including panel states, so each test starts as a first
    // run. The next call then restores the two first-start answers.
    QSettings().clear();
    AnswerFirstStartQuestions();
}

// Filter settings sit under the FilterDialog/Lumivane/ prefix, and the grain test reads "Disable
// Grain" back from that same path. The sync makes a window built afterwards see the value.
void SetFilterSetting(const QString& key, const QVariant& value)
{
    QSettings settings;
    settings.setValue(QStringLiteral("FilterDialog/Lumivane/") + key, value);
    settings.sync();
}

// The lookup uses the window's translation context, so the expected text matches what the window
// shows. With no translator loaded, the source text comes back unchanged.
QString Tr(const char* text)
{
    return QCoreApplication::translate("LumivaneDialog", text);
}

// True when the widget or one of its descendants shows the text (label, button or group title).
bool ShowsText(QWidget* widget, const QString& text)
{
    // findChildren searches the whole subtree, and the widget itself is put in front, so a slider
    // whose own label holds the text also counts.
    QList<QWidget*> all = widget->findChildren<QWidget*>();
    all.prepend(widget);
    for (QWidget* w : all) {
        // The comparison is whole-string equality. A label with extra text or an unescaped
        // mnemonic ampersand does not match.
        if (auto* label = qobject_cast<QLabel*>(w); label && label->text() == text)
            return true;
        if (auto* button = qobject_cast<QAbstractButton*>(w); button && button->text() == text)
            return true;
        if (auto* group = qobject_cast<QGroupBox*>(w); group && group->title() == text)
            return true;
    }
    return false;
}

// The widget's own tip is tried first, then the tip of every descendant, since a composite control
// may put its tip on an inner part only.
bool CarriesToolTip(QWidget* widget, const QString& tip)
{
    if (widget->toolTip() == tip)
        return true;
    for (QWidget* w : widget->findChildren<QWidget*>())
        if (w->toolTip() == tip)
            return true;
    return false;
}

// The check is done by qobject_cast against the class expected for each kind. Both curve kinds
// expect the same editor class, and a separator never has a control, so it gives false. The final
// return covers values outside the listed enumerators.
bool IsOfKind(ParameterControl* control, Kind kind)
{
    switch (kind) {
    case Kind::IntSlider: return qobject_cast<IntSliderControl*>(control) != nullptr;
    case Kind::DoubleSlider: return qobject_cast<DoubleSliderControl*>(control) != nullptr;
    case Kind::Checkbox: return qobject_cast<CheckboxControl*>(control) != nullptr;
    case Kind::ListBox: return qobject_cast<ListBoxControl*>(control) != nullptr;
    case Kind::RadioGroup: return qobject_cast<RadioGroupControl*>(control) != nullptr;
    case Kind::Color: return qobject_cast<ColorControl*>(control) != nullptr;
    case Kind::DynamicColor: return qobject_cast<DynamicColorControl*>(control) != nullptr;
    case Kind::ColorConverter: return qobject_cast<ColorConverterControl*>(control) != nullptr;
    case Kind::GrayToneCurve:
    case Kind::ColorToneCurve: return qobject_cast<ToneCurveControl*>(control) != nullptr;
    case Kind::SplitToning: return qobject_cast<SplitToning*>(control) != nullptr;
    case Kind::VignetteCenter: return qobject_cast<VignetteCenterControl*>(control) != nullptr;
    case Kind::RandomSeed: return qobject_cast<RandomSeedControl*>(control) != nullptr;
    case Kind::TextureBrowser: return qobject_cast<TextureBrowser*>(control) != nullptr;
    case Kind::Separator: return false;
    }
    return false;
}

// The control of a table row (the two curve editors share their keys).
ParameterControl* ControlOfRow(LumivaneDialog& w, const ControlRow& row)
{
    // Curve rows go through the window's accessors because ControlsByKey holds both editors under
    // the same four keys, so value() would give only one of them.
    if (row.kind == Kind::GrayToneCurve)
        return w.GrayToneCurve();
    if (row.kind == Kind::ColorToneCurve)
        return w.ColorToneCurve();
    // A missing key gives nullptr, which the caller turns into a failed assertion instead of a
    // crash.
    return w.ControlsByKey().value(row.key, nullptr);
}

bool IsInside(QWidget* widget, QWidget* ancestor)
{
    // A null ancestor gives false, so a panel name that does not resolve shows up as a failed
    // expectation. Qt's isAncestorOf stops its walk at a window boundary.
    return ancestor && ancestor->isAncestorOf(widget);
}

// The boxes are searched in the window's order, and the first one containing the control is
// returned; nullptr means no preset box holds it.
PresetGroupbox* BoxHolding(LumivaneDialog& w, QWidget* control)
{
    for (PresetGroupbox* box : w.PresetBoxes())
        if (box->isAncestorOf(control))
            return box;
    return nullptr;
}

// Precondition: the key must have a control, since the looked-up pointer is used without a check.
// The same holds for Hidden.
bool Enabled(LumivaneDialog& w, int key)
{
    return w.ControlsByKey().value(key)->isEnabled();
}

bool Hidden(LumivaneDialog& w, int key)
{
    return w.ControlsByKey().value(key)->isHidden();
}

// A change made by the user: the window writes it and runs the rules.
void Change(LumivaneDialog& w, int key, const QVariant& value)
{
    // The slot is called directly rather than through a widget, so the write and the rule pass run
    // with no control emitting anything.
    w.OnUIParameterChanged(key, value);
}

} // namespace

TEST(ProductWindow, FrameworkAnswersAndGlobalGrainState)
{
    UseTestStore();
    // The switch is stored as off before the first window exists, so that window starts with grain
    // disabled.
    SetFilterSetting(QStringLiteral("Disable Grain"), true);
    {
        ProductRig rig;
        EXPECT_EQ(rig.window->ControlLayoutWidgetMode(), 2);
        EXPECT_EQ(rig.window->GetTabAreaWidth(), 290);
        EXPECT_FALSE(rig.window->WantFlickrButton());
        EXPECT_EQ(rig.window->GetNavigatorPlacement(), 0);
        // _UIUsageStates is the global usage record. At Init the window stores "On" or "Off" under
        // GlobalGrain from the stored switch.
        EXPECT_EQ(_UIUsageStates.value("GlobalGrain"), "Off");
        EXPECT_FALSE(rig.window->isGrainEnabled());
    }
    SetFilterSetting(QStringLiteral("Disable Grain"), false);
    // A fresh window built after the setting changed reads it again and reports "On".
    ProductRig rig;
    EXPECT_EQ(_UIUsageStates.value("GlobalGrain"), "On");
    // Nine boxes in creation order.
    QList<int> keys;
    // Each box's preset key is collected in the order PresetBoxes returns, which the expected list
    // pins to the order of creation.
    for (PresetGroupbox* box : rig.window->PresetBoxes())
        keys.append(box->PresetKey());
    EXPECT_EQ(keys, (QList<int>{Keys::PRcf, Keys::PRcc, Keys::PRsa, Keys::PRto, Keys::PRcz, Keys::PRfo, Keys::PRgr,
                                Keys::PRir, Keys::PRvi}));
}

TEST(ProductWindow, EveryRegisteredControlMatchesTheTable)
{
    UseTestStore();
    ProductRig rig;
    LumivaneDialog& w = *rig.window;
    int walked = 0;
    // The control table is the reference: each row names a key, kind, label, tool tip, range,
    // panel and placement that the built window must match.
    for (const ControlRow& row : Controls()) {
        // Strips rows are skipped because that panel exists only with the "Show Strip Tab"
        // setting, which this test leaves unset. Separators have no control.
        if (row.kind == Kind::Separator || std::strcmp(row.panel, "Strips") == 0)
            continue;
        SCOPED_TRACE(KeyToText(row.key).toStdString() + " " + row.label);
        ParameterControl* control = ControlOfRow(w, row);
        ASSERT_NE(control, nullptr);
        ++walked;
        EXPECT_TRUE(IsOfKind(control, row.kind));
        // An empty label or tip in the table, tested by its first character, means there is
        // nothing to check.
        if (*row.label)
            EXPECT_TRUE(ShowsText(control, Tr(row.label)));
        if (*row.toolTip)
            EXPECT_TRUE(CarriesToolTip(control, Tr(row.toolTip)));
        if (auto* slider = qobject_cast<SliderControl*>(control)) {
            EXPECT_DOUBLE_EQ(slider->Minimum(), row.minimum);
            EXPECT_DOUBLE_EQ(slider->Maximum(), row.maximum);
            EXPECT_DOUBLE_EQ(slider->Step(), row.step);
            QStringList column;
            // The column text is a '|'-separated list of the labels that share a column. Empty
            // parts are dropped, and each word is translated before it is measured.
            for (const QString& word : QString::fromLatin1(row.labelColumn).split('|', Qt::SkipEmptyParts))
                column.append(Tr(word.toLatin1().constData()));
            // The column holds the widest text plus the label's inner margin.
            const QMargins m = slider->Label()->contentsMargins();
            // Only sliders that share a column get a fixed minimum width: the widest translated
            // word plus the label's left and right margins.
            if (!column.isEmpty())
                EXPECT_EQ(slider->Label()->minimumWidth(), FilterWindow::GetMaximumWidth(column) + m.left() + m.right());
        }
        // A choice counts as present if it appears as a widget text, such as a radio button, or as
        // an item of the combo box inside a list box.
        if (row.kind == Kind::ListBox || row.kind == Kind::RadioGroup) {
            for (const Choice& choice : row.choices)
                EXPECT_TRUE(ShowsText(control, Tr(choice.text)) ||
                            (qobject_cast<ListBoxControl*>(control) &&
                             qobject_cast<ListBoxControl*>(control)->findChild<QComboBox*>()->findText(Tr(choice.text)) >= 0))
                    << choice.text;
        }
        // Placement and owning box.
        QWidget* panel = w.Panel(QString::fromLatin1(row.panel));
        PresetGroupbox* holder = BoxHolding(w, control);
        // Placement decides where the control must sit. Box means inside its own preset box. Group
        // means inside a plain group box titled in the table, while the preset box named in the
        // row still lists the key. Panel means in the panel but claimed by no box. Frame means in
        // the Overall Intensity frame. DyeRow rows are not checked here.
        switch (row.placement) {
        case Placement::Box:
            ASSERT_NE(holder, nullptr);
            EXPECT_EQ(holder->PresetKey(), row.box);
            EXPECT_TRUE(IsInside(control, panel));
            break;
        case Placement::Group: {
            EXPECT_EQ(holder, nullptr);
            // The direct parent must be the titled group box; a deeper nesting fails this cast.
            auto* group = qobject_cast<QGroupBox*>(control->parentWidget());
            ASSERT_NE(group, nullptr);
            EXPECT_EQ(group->title(), Tr(row.group));
            EXPECT_TRUE(IsInside(control, panel));
            PresetGroupbox* owner = w.PresetBox(row.box);
            ASSERT_NE(owner, nullptr);
            EXPECT_TRUE(owner->GetParameterKeys().contains(row.key));
            break;
        }
        case Placement::Panel:
            EXPECT_EQ(holder, nullptr);
            EXPECT_TRUE(IsInside(control, panel));
            for (PresetGroupbox* box : w.PresetBoxes())
                EXPECT_FALSE(box->GetParameterKeys().contains(row.key));
            break;
        case Placement::Frame:
            EXPECT_TRUE(IsInside(control, w.OverallIntensityFrame()));
            break;
        case Placement::DyeRow:
            break;
        }
        // A boxed key must also appear in its box's key list, not only sit inside the box's
        // widget.
        if (row.placement == Placement::Box)
            EXPECT_TRUE(w.PresetBox(row.box)->GetParameterKeys().contains(row.key));
    }
    // The number of table rows that are neither separators nor Strips rows. Adding or removing
    // such a row changes it.
    EXPECT_EQ(walked, 50);
    // Both curve editors stay registered under the four curve keys.
    for (int key : {Keys::CErg, Keys::CEre, Keys::CEgr, Keys::CEbl})
        EXPECT_EQ(w.ControlsByKey().values(key).size(), 2);
    // Keys the table marks as having no control must not appear in the window's map.
    for (int key : KeysWithoutControl())
        EXPECT_FALSE(w.ControlsByKey().contains(key)) << KeyToText(key).toStdString();

    // The cases a photographer meets at the extremes.
    auto slider = [&](int key) { return qobject_cast<SliderControl*>(w.ControlsByKey().value(key)); };
    // Spot checks of the ranges: overall intensity runs 20 to 100, one key starts at 1, and grain
    // size runs 0.2 to 5 in steps of 0.1.
    EXPECT_EQ(slider(Keys::OvIn)->Minimum(), 20);
    EXPECT_EQ(slider(Keys::OvIn)->Maximum(), 100);
    EXPECT_EQ(slider(Keys::LVds)->Minimum(), 1);
    EXPECT_DOUBLE_EQ(slider(Keys::CGsr)->Minimum(), 0.2);
    EXPECT_DOUBLE_EQ(slider(Keys::CGsr)->Maximum(), 5);
    EXPECT_DOUBLE_EQ(slider(Keys::CGsr)->Step(), 0.1);
    EXPECT_DOUBLE_EQ(slider(Keys::BWpu)->Maximum(), 3);
    EXPECT_DOUBLE_EQ(slider(Keys::BWpu)->Step(), 0.1);
    EXPECT_EQ(slider(Keys::BWpu)->toolTip(), "Increases contrast and grain.  Slightly loses detail.");

    // Boxes of Focus, Grain, IR and Vignette have no frame; the others carry their titles.
    for (const BoxRow& spec : Boxes()) {
        PresetGroupbox* box = w.PresetBox(spec.key);
        ASSERT_NE(box, nullptr);
        // A box has a frame with a non-empty title exactly when its table row has a title.
        EXPECT_EQ(box->Frame() != nullptr && !box->Frame()->title().isEmpty(), *spec.title != 0)
            << KeyToText(spec.key).toStdString();
        // Minimum and maximum are both the nominal control width, so every box has a fixed width.
        EXPECT_EQ(box->minimumWidth(), w.GetNominalControlWidth());
        EXPECT_EQ(box->maximumWidth(), w.GetNominalControlWidth());
        EXPECT_TRUE(IsInside(box, w.Panel(QString::fromLatin1(spec.panel))));
    }
    // The Overall Intensity frame: 302 pixels, named for the style sheet.
    EXPECT_EQ(w.OverallIntensityFrame()->objectName(), "RollUpFrame");
    EXPECT_EQ(w.OverallIntensityFrame()->width(), 302);
}

// Every key of the parameter table: the registry holds its type, default, name, group and flag;
// the render's clamp holds it to the table's range; the window's control for it sits in its
// panel with its label, tool tip and range; and its rules enable or show that control.
TEST(ProductWindow, ParameterTableDescribesRegistryClampAndControls)
{
    namespace PT = ParameterTable;
    UseTestStore();
    // The strip setting is turned on so that every Strips key has a control and can be checked
    // against the table.
    SetFilterSetting(QStringLiteral("Show Strip Tab"), true);
    ProductRig rig;
    LumivaneDialog& w = *rig.window;
    const ParameterTypeRegistry& registry = ParameterTypeRegistry::single;
    // Maps each table panel to the object name the window gives that panel.
    const QMap<PT::Panel, QString> panels{
        {PT::Panel::Color, "Color"},     {PT::Panel::ToneCurve, "Tone Curve"}, {PT::Panel::Strips, "Strips"},
        {PT::Panel::Focus, "Focus"},     {PT::Panel::Grain, "Grain"},          {PT::Panel::IR, "IR"},
        {PT::Panel::Vignette, "Vignette"}, {PT::Panel::BordersAndTextures, "Borders & Textures"},
    };
    // A value that passes a test and one that fails it, of the key's type.
    auto value = [](int key, PT::Test test, bool pass) -> QVariant {
        const bool isDouble = PT::Find(key)->type == QMetaType::Double;
        switch (test) {
        case PT::Test::Positive: return isDouble ? QVariant(pass ? 10.0 : 0.0) : QVariant(pass ? 5 : 0);
        case PT::Test::NonZero: return isDouble ? QVariant(pass ? -10.0 : 0.0) : QVariant(pass ? -30 : 0);
        case PT::Test::On: return pass;
        case PT::Test::Off: return !pass;
        }
        // An empty variant for any test value not listed above.
        return {};
    };

    // Collects the keys seen so far, so a key listed twice is reported, and so the table can be
    // compared with the registry and the window at the end.
    QSet<int> tableKeys;
    QSet<int> innerRanges; // keys whose range an inner part of a larger control holds
    for (const PT::Parameter& p : PT::Parameters()) {
        SCOPED_TRACE(KeyToText(p.key).toStdString() + " " + p.name);
        EXPECT_FALSE(tableKeys.contains(p.key)) << "listed twice";
        tableKeys.insert(p.key);

        // The registry.
        EXPECT_EQ(p.defaultValue.typeId(), static_cast<int>(p.type));
        EXPECT_EQ(registry.GetTypeForKey(p.key), p.type);
        EXPECT_EQ(registry.GetDefaultValueForKey(p.key), p.defaultValue);
        EXPECT_EQ(registry.GetDescriptionForKey(p.key), QString::fromLatin1(p.name));
        EXPECT_TRUE(registry.GetKeysForGroup(p.group).contains(p.key));
        EXPECT_EQ(registry.CanSerialize(p.key), p.serialise);

        // The clamp: either end of the range holds a value beyond it, in the key's type.
        const auto range = RenderRanges::RangeOf(p.key);
        // Only bounded keys have a render range. For those, an integer range means an Int key.
        ASSERT_EQ(range.has_value(), p.bounded);
        if (p.bounded) {
            EXPECT_LT(p.minimum, p.maximum);
            EXPECT_EQ(range->integer, p.type == QMetaType::Int);
            EXPECT_EQ(range->minimum, p.minimum);
            EXPECT_EQ(range->maximum, p.maximum);
            // Values 7 beyond each end. For a range of 0 to 100, the stored values are -7 and 107,
            // and the clamp must give 0 and 100.
            const std::pair<double, double> beyond[] = {{p.minimum - 7, p.minimum}, {p.maximum + 7, p.maximum}};
            for (const auto& [stored, held] : beyond) {
                FilterParameters parameters;
                // Int keys are stored as int, so the clamp is tested on the key's real type and
                // must keep that type.
                if (p.type == QMetaType::Int)
                    parameters.SetParameter(p.key, int(stored));
                else
                    parameters.SetParameter(p.key, stored);
                const QVariant clamped = RenderRanges::Clamped(parameters).value(p.key);
                EXPECT_EQ(clamped.typeId(), static_cast<int>(p.type));
                EXPECT_DOUBLE_EQ(clamped.toDouble(), held);
            }
        }

        // The control: a preset key's box or the key's own control, in the panel of the table.
        PresetGroupbox* box = w.PresetBox(p.key);
        QWidget* control = box ? static_cast<QWidget*>(box) : w.ControlsByKey().value(p.key, nullptr);
        EXPECT_EQ(control != nullptr, p.panel != PT::Panel::None);
        if (!control)
            continue;
        if (p.panel == PT::Panel::OverallIntensity)
            EXPECT_TRUE(IsInside(control, w.OverallIntensityFrame()));
        else
            EXPECT_TRUE(IsInside(control, w.Panel(panels.value(p.panel))));
        if (*p.label)
            EXPECT_TRUE(box ? box->Frame() && box->Frame()->title() == Tr(p.label) : ShowsText(control, Tr(p.label)));
        if (*p.toolTip)
            EXPECT_TRUE(CarriesToolTip(control, Tr(p.toolTip)));
        // The key's slider: the control itself, or the inner slider of a control that edits
        // several keys (the protect slider reports under the texture control's key).
        auto* slider = qobject_cast<SliderControl*>(control);
        if (!slider) {
            for (SliderControl* inner : control->findChildren<SliderControl*>())
                if (inner->GetKeys().contains(p.key))
                    slider = inner;
            if (auto* textures = qobject_cast<TextureBrowser*>(control); textures && p.key == Keys::TLpr)
                slider = textures->ProtectSlider();
            // Keys checked through an inner part are recorded, and the set is compared at the end.
            if (slider)
                innerRanges.insert(p.key);
        }
        if (slider) {
            // The slider may start above the clamp's minimum, so the table keeps a separate
            // control minimum, while the maximum must equal the clamp's maximum.
            EXPECT_DOUBLE_EQ(slider->Minimum(), p.controlMinimum);
            EXPECT_DOUBLE_EQ(slider->Maximum(), p.maximum);
            EXPECT_DOUBLE_EQ(slider->Step(), p.step);
        }
        if (auto* seed = qobject_cast<RandomSeedControl*>(control)) {
            // The seed field's validator bounds must equal the key's range, so typed seeds cannot
            // leave it.
            const auto* typed = qobject_cast<const QIntValidator*>(seed->SeedEdit()->validator());
            ASSERT_TRUE(typed);
            EXPECT_EQ(typed->bottom(), p.minimum);
            EXPECT_EQ(typed->top(), p.maximum);
            innerRanges.insert(p.key);
        }
        if (qobject_cast<SplitToning*>(control) && (p.key == Keys::BW1p || p.key == Keys::BW2p)) {
            // An ink at either end of the position range sits at that end of a 200 pixel strip.
            EXPECT_EQ(SplitToning::InkCentre(int(p.minimum), 200), 10);
            EXPECT_EQ(SplitToning::InkCentre(int(p.maximum), 200), 210);
            EXPECT_EQ(SplitToning::PositionFromX(10 - 30, 200), p.minimum);
            EXPECT_EQ(SplitToning::PositionFromX(210 + 30, 200), p.maximum);
            innerRanges.insert(p.key);
        }

        // The rules: the trigger's change decides, together with the other key and the grain switch.
        for (const PT::Rule& rule : p.rules) {
            SCOPED_TRACE("rule of " + KeyToText(rule.trigger.key).toStdString());
            auto follows = [&](bool expected) {
                if (rule.effect == PT::Rule::Show)
                    EXPECT_EQ(!control->isHidden(), expected);
                else
                    EXPECT_EQ(control->isEnabled(), expected);
            };
            if (rule.also.key != 0)
                Change(w, rule.also.key, value(rule.also.key, rule.also.test, true));
            Change(w, rule.trigger.key, value(rule.trigger.key, rule.trigger.test, false));
            follows(false);
            Change(w, rule.trigger.key, value(rule.trigger.key, rule.trigger.test, true));
            follows(true);
            if (rule.also.key != 0) {
                Change(w, rule.also.key, value(rule.also.key, rule.also.test, false));
                Change(w, rule.trigger.key, value(rule.trigger.key, rule.trigger.test, true));
                follows(false);
                Change(w, rule.also.key, value(rule.also.key, rule.also.test, true));
            }
            // With grain disabled, the control must stay disabled even though its trigger passes.
            // WA_ForceDisabled is set only on a widget disabled directly, not on one disabled
            // through its parent. Switching grain back on and repeating the trigger must restore
            // the effect.
            if (rule.grainSwitch) {
                w.ClickedDisableGrain(1);
                Change(w, rule.trigger.key, value(rule.trigger.key, rule.trigger.test, true));
                EXPECT_TRUE(control->testAttribute(Qt::WA_ForceDisabled)); // itself, not only its group
                w.ClickedDisableGrain(0);
                Change(w, rule.trigger.key, value(rule.trigger.key, rule.trigger.test, true));
                follows(true);
            }
        }
    }
    // The table holds every key of the product filter and every key a control of the window edits.
    for (int group : {Keys::FMAF, Keys::l4cf, Keys::l4bw})
        for (int key : registry.GetKeysForGroup(group))
            EXPECT_TRUE(tableKeys.contains(key)) << KeyToText(key).toStdString();
    // uniqueKeys lists the shared curve keys once.
    for (int key : w.ControlsByKey().uniqueKeys())
        EXPECT_TRUE(tableKeys.contains(key)) << KeyToText(key).toStdString();
    // Exactly these six keys have their ranges held by an inner part of a larger control.
    EXPECT_EQ(innerRanges, (QSet<int>{Keys::BW1s, Keys::BW2s, Keys::BW1p, Keys::BW2p, Keys::RndS, Keys::TLpr}));
}

TEST(ProductWindow, LabelsOfTheShownSlidersAreNotClipped)
{
    // The body runs once per film mode, each time with a fresh store and window.
    for (const char* mode : {"colour", "black and white"}) {
    SCOPED_TRACE(mode);
    UseTestStore();
    // Every panel's stored visibility is set to open before the window reads it. The key uses the
    // translated title.
    for (const PanelRow& spec : Panels()) // every panel open
        QSettings().setValue(QStringLiteral("FilterDialog/Lumivane::%1::visible").arg(Tr(spec.title)), true);
    ProductRig rig;
    // Black and white mode is chosen through the rule path, so the colour-only sliders hide and
    // the black and white ones appear.
    if (std::strcmp(mode, "colour") != 0)
        Change(*rig.window, Keys::FiMO, Keys::l4bw);
    int looked = 0;
    LumivaneDialog& w = *rig.window;
    w.resize(1400, 900);
    w.show();
    // Widget geometry is real only after the window is shown and exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    for (const ControlRow& row : Controls()) {
        if (row.kind != Kind::IntSlider && row.kind != Kind::DoubleSlider)
            continue;
        auto* slider = qobject_cast<SliderControl*>(w.ControlsByKey().value(row.key));
        // Sliders of the other film mode are hidden and are skipped.
        if (!slider || !slider->isVisible())
            continue;
        ++looked;
        QLabel* label = slider->Label();
        const QMargins m = label->contentsMargins();
        // The label's width must hold its text's advance plus its margins; for example, text 70
        // wide with margins of 2 and 2 needs 74.
        const int needed = label->fontMetrics().horizontalAdvance(label->text()) + m.left() + m.right();
        EXPECT_GE(label->width(), needed) << row.label;
        // A row that shares a column has its label beside the track, so the label must end before
        // the track begins.
        if (*row.labelColumn) // the label stands beside the slider
            EXPECT_LT(label->geometry().right(), slider->Slider()->geometry().left()) << row.label;
        EXPECT_LE(slider->EditBox()->geometry().right(), slider->width()) << row.label;
    }
    // A lower bound on the sliders found, so a layout that hides most of them fails here.
    EXPECT_GE(looked, std::strcmp(mode, "colour") == 0 ? 35 : 20); // every open panel's sliders
    }
}

// A value moved on a slider and set back by hand leaves its panel's preset reference "custom",
// yet the image looks as it was opened: it has no unsaved changes.
TEST(ProductWindow, AValueSetBackByHandIsNoUnsavedChange)
{
    UseTestStore();
    ProductRig rig;
    LumivaneDialog& w = *rig.window;
    // The host's image arrives through queued events, so they are processed before the image id is
    // read.
    QCoreApplication::processEvents(); // the host's image arrives
    const int id = rig.adapter.GetCurrentFile();
    ASSERT_GE(id, 0);
    // FUsC is read from the adapter's map for the image. A missing key counts as unsaved, so the
    // first assertion also requires the key to be present.
    const auto unsaved = [&] { return rig.adapter.GetParametersMap(id).value(Keys::FUsC, true).toBool(); };
    ASSERT_FALSE(unsaved());
    auto* control = qobject_cast<SliderControl*>(w.ControlsByKey().value(Keys::LVva));
    ASSERT_TRUE(control);
    PresetGroupbox* box = BoxHolding(w, control);
    ASSERT_TRUE(box);
    const QString reference = rig.filter.CurrentParameters().GetParameter<QString>(box->PresetKey());
    // The slider moves 10 steps up unless it is already at its maximum, then 10 down. Opened at 0
    // with a maximum of 100 gives 10; opened at 100 gives 90.
    const int opened = control->Slider()->value();
    const int moved = opened + (opened < control->Slider()->maximum() ? 1 : -1) * 10;

    // The combo's first item shows the panel's preset name, and a change appends "*" to it.
    const QString shownName = box->Combo()->itemText(0);
    ASSERT_FALSE(w.windowTitle().endsWith(" (modified)"));

    control->Slider()->setValue(moved); // a drag, step by step as the user does it
    EXPECT_TRUE(unsaved());
    EXPECT_TRUE(rig.filter.ImagesHaveUnsavedChanges());
    EXPECT_TRUE(w.windowTitle().endsWith(" (modified)"));
    EXPECT_EQ(box->Combo()->itemText(0), shownName + "*") << "the panel's preset is marked modified";
    // Back to the value it opened with, which must clear the unsaved flag, the title mark and the
    // "*".
    control->Slider()->setValue(opened);
    EXPECT_FALSE(unsaved());
    EXPECT_FALSE(rig.filter.ImagesHaveUnsavedChanges());
    // The title and the panel's preset follow the same comparison: nothing reads modified.
    EXPECT_FALSE(w.windowTitle().endsWith(" (modified)")) << w.windowTitle().toStdString();
    EXPECT_EQ(rig.filter.CurrentParameters().GetParameter<QString>(box->PresetKey()), reference);
    EXPECT_EQ(box->Combo()->itemText(0), shownName);
    // SEmo must be false after the value is set back.
    EXPECT_FALSE(rig.filter.CurrentParameters().GetParameter<bool>(Keys::SEmo));
}

TEST(ProductWindow, DependentControlsFollowTheirKeys)
{
    UseTestStore();
    ProductRig rig;
    LumivaneDialog& w = *rig.window;
    // The vignette keys that the amount and the second amount enable.
    const QList<int> vignette{Keys::LVvs, Keys::LVrn, Keys::LVvf, Keys::LVda, Keys::LVds, Keys::LVce};

    // The second amount is set to 0 first, so enabling LVds here can come only from the main
    // amount.
    Change(w, Keys::LVda, 0);
    Change(w, Keys::LVva, -30);
    for (int key : vignette)
        EXPECT_TRUE(Enabled(w, key)) << KeyToText(key).toStdString(); // 'LVds' too: 'LVva' enables it
    Change(w, Keys::LVva, 0);
    for (int key : vignette)
        EXPECT_FALSE(Enabled(w, key)) << KeyToText(key).toStdString();
    // With the amount non-zero, LVds follows only the second amount: 10 enables it and 0 disables
    // it.
    Change(w, Keys::LVva, 50);
    Change(w, Keys::LVda, 10);
    EXPECT_TRUE(Enabled(w, Keys::LVds));
    Change(w, Keys::LVda, 0);
    EXPECT_FALSE(Enabled(w, Keys::LVds));

    // One driving key, a value that turns its dependants off and one that turns them on, and the
    // dependants it controls.
    struct Case
    {
        int key;
        QVariant off, on;
        QList<int> affected;
    };
    const Case cases[] = {
        {Keys::IRho, 0, 5, {Keys::IRhg}},
        {Keys::CFsa, 0.0, 0.5, {Keys::CFsr, Keys::CFst, Keys::CFsl}},
        {Keys::CFbo, 0, 1, {Keys::CFbr, Keys::CFlb}},
        {Keys::CFfd, 0, 30, {Keys::CFfc}},
    };
    for (const Case& c : cases) {
        Change(w, c.key, c.off);
        for (int key : c.affected)
            EXPECT_FALSE(Enabled(w, key)) << KeyToText(key).toStdString();
        Change(w, c.key, c.on);
        for (int key : c.affected)
            EXPECT_TRUE(Enabled(w, key)) << KeyToText(key).toStdString();
    }

    // Grain: strength 0 disables everything but the strength, whatever 'CGau' says.
    const QList<int> grain{Keys::CGsh, Keys::CGmi, Keys::CGhi, Keys::CGgo, Keys::CGgc,
                           Keys::CGau, Keys::CGsr, Keys::CGsa, Keys::CGff};
    // CGau is set to true before the strength drops to 0, to show that strength 0 alone disables
    // it and the others.
    Change(w, Keys::CGau, true);
    Change(w, Keys::CGst, 0.0);
    for (int key : grain)
        EXPECT_FALSE(Enabled(w, key)) << KeyToText(key).toStdString();
    EXPECT_TRUE(Enabled(w, Keys::CGst));
    Change(w, Keys::CGst, 10.0);
    for (int key : grain)
        EXPECT_TRUE(Enabled(w, key)) << KeyToText(key).toStdString();
    // With CGau on, CGsr is shown and CGsa hidden. Turning CGau off swaps them and disables CGff,
    // while CGsa stays enabled.
    EXPECT_FALSE(Hidden(w, Keys::CGsr));
    EXPECT_TRUE(Hidden(w, Keys::CGsa));
    Change(w, Keys::CGau, false);
    EXPECT_FALSE(Enabled(w, Keys::CGff));
    EXPECT_TRUE(Hidden(w, Keys::CGsr));
    EXPECT_FALSE(Hidden(w, Keys::CGsa));
    EXPECT_TRUE(Enabled(w, Keys::CGsa));

    // Film type: each mode shows its own parts.
    Change(w, Keys::FiMO, Keys::l4bw);
    EXPECT_FALSE(w.ColorSensitivityBox()->isHidden());
    EXPECT_FALSE(w.GrayToneCurve()->isHidden());
    EXPECT_TRUE(w.ColorSaturationBox()->isHidden());
    EXPECT_TRUE(w.ColorToneCurve()->isHidden());
    EXPECT_TRUE(w.SharpenBrightnessOnly()->isHidden());
    EXPECT_TRUE(w.GrainColorVariation()->isHidden());
    EXPECT_FALSE(w.PresetBox(Keys::PRcf)->isHidden());
    Change(w, Keys::FiMO, Keys::l4cf);
    EXPECT_TRUE(w.ColorSensitivityBox()->isHidden());
    EXPECT_TRUE(w.GrayToneCurve()->isHidden());
    EXPECT_FALSE(w.ColorSaturationBox()->isHidden());
    EXPECT_FALSE(w.ColorToneCurve()->isHidden());
    EXPECT_FALSE(w.SharpenBrightnessOnly()->isHidden());
    EXPECT_FALSE(w.GrainColorVariation()->isHidden());
}

TEST(ProductWindow, StartParametersSetTheRulesAndTheFilmType)
{
    UseTestStore();
    ProductRig rig;
    LumivaneDialog& w = *rig.window;
    auto* filmType = qobject_cast<RadioGroupControl*>(w.ControlsByKey().value(Keys::FiMO));
    // The start parameters (the neutral preset) show colour film.
    EXPECT_TRUE(filmType->Button(Keys::l4cf)->isChecked()) << rig.filter.CurrentParameters().value(Keys::FiMO).toString().toStdString();
    // A full copy of the current parameters with three values changed, applied at once, as loading
    // a preset would do.
    FilterParametersMap map = rig.filter.CurrentParameters();
    map.insert(Keys::FiMO, Keys::l4bw);
    map.insert(Keys::LVva, 0);
    map.insert(Keys::CGst, 0.0);
    // Applying the map must run the rules: the film type, the vignette amount 0 and the grain
    // strength 0 each show or disable their dependants.
    rig.filter.UseTheseParameters(map);
    EXPECT_TRUE(filmType->Button(Keys::l4bw)->isChecked());
    EXPECT_FALSE(w.ColorSensitivityBox()->isHidden());
    EXPECT_FALSE(Enabled(w, Keys::LVvs));
    EXPECT_FALSE(Enabled(w, Keys::CGsh));
    map.insert(Keys::FiMO, Keys::l4cf);
    rig.filter.UseTheseParameters(map);
    EXPECT_TRUE(filmType->Button(Keys::l4cf)->isChecked());
    EXPECT_TRUE(w.ColorSensitivityBox()->isHidden());
}

TEST(ProductWindow, CurveChangedInOneEditorReachesTheOther)
{
    UseTestStore();
    ProductRig rig;
    LumivaneDialog& w = *rig.window;
    FlattenedToneCurve flat;
    // Channel 0 gets three points, the ends and one at 0.3, 0.5, so the count tells it apart from
    // the gray editor's starting two.
    flat.count[0] = 3;
    flat.points[0][0] = {0.0f, 0.0f};
    flat.points[0][1] = {0.3f, 0.5f};
    flat.points[0][2] = {1.0f, 1.0f};
    const QString curve = flat.GetCurveDataAsText(0);
    ASSERT_EQ(w.GrayToneCurve()->Curve().GetControlPointCount(0), 2);
    // The signal is sent from the colour editor, but both editors share CErg, so the window must
    // write the parameter and load it into the gray editor too.
    emit w.ColorToneCurve()->ValueChanged(Keys::CErg, curve); // as a drag in the colour editor reports it
    EXPECT_EQ(rig.filter.CurrentParameters().value(Keys::CErg).toString(), curve);
    EXPECT_EQ(w.GrayToneCurve()->Curve().GetControlPointCount(0), 3);
}

TEST(ProductWindow, GrainSwitchLeavesTheValuesAndRedraws)
{
    UseTestStore();
    // _UIUsage is a global counter map, so the key is removed for this test's counts to start from
    // zero and read 1 and then 2.
    _UIUsage.remove(QStringLiteral("EnableGrainToggled"));
    ProductRig rig;
    LumivaneDialog& w = *rig.window;
    Change(w, Keys::CGst, 40.0);
    Change(w, Keys::CGsh, 25.0);
    // A snapshot of the values, which the switch must not change.
    const FilterParametersMap before = rig.filter.CurrentParameters();
    auto* panel = qobject_cast<TWRollUpControl*>(w.GrainPage());
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(w.GrainSwitch(), nullptr);
    EXPECT_EQ(w.GrainSwitch()->objectName(), "RollUpOnOffButton");
    EXPECT_TRUE(w.GrainSwitch()->isChecked());
    EXPECT_EQ(w.GrainSwitch()->toolTip(),
              "Completely disable the grain feature from all settings (can be re-enabled later)");
    EXPECT_TRUE(IsInside(w.GrainSwitch(), panel));
    {
        // Under the application's style sheet the switch keeps its whole picture, not a 16 pixel tool icon.
        QFile sheet(QStringLiteral(":/styles/gray.txt"));
        ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
        // The application's style sheet is set on qApp and cleared again at the end of this block,
        // so later tests run unstyled.
        qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        EXPECT_EQ(w.GrainSwitch()->iconSize(), QSize(32, 18));
        EXPECT_GE(w.GrainSwitch()->width(), 32);
        EXPECT_GE(w.GrainSwitch()->height(), 18);
        qApp->setStyleSheet(QString());
    }
    EXPECT_EQ(w.GrainSwitch()->focusPolicy(), Qt::StrongFocus);
    const QString normalTitle = panel->TitleButton()->styleSheet();

    QSignalSpy step1(&w, &FilterWindow::FilterStep1);
    // A pending redraw is flushed and the spy cleared, so the count afterwards reflects only the
    // switch.
    w.RedrawTimerTimeout();
    step1.clear();
    // The injected clock moves on before the click, so the click is timed after anything done at
    // the rig's start time.
    rig.now += 1000;
    w.GrainSwitch()->click(); // off
    EXPECT_TRUE(QSettings().value("FilterDialog/Lumivane/Disable Grain").toBool());
    EXPECT_FALSE(w.isGrainEnabled());
    // When off, the panel's title button gets a style sheet mentioning gray; switching back on
    // must restore the exact earlier sheet.
    EXPECT_TRUE(panel->TitleButton()->styleSheet().contains("gray"));
    EXPECT_FALSE(w.GrainPresetBox()->isEnabled());
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(w.GrainGroup(i)->isEnabled()) << i;
    EXPECT_EQ(_UIUsage.value("EnableGrainToggled"), 1);
    // Switching off must cause exactly one filter pass and leave every parameter as it was.
    w.RedrawTimerTimeout();
    EXPECT_EQ(step1.count(), 1);
    EXPECT_EQ(FilterParametersMap(rig.filter.CurrentParameters()), before);
    // While the switch is off a strength change enables nothing.
    Change(w, Keys::CGst, 50.0);
    EXPECT_FALSE(Enabled(w, Keys::CGsh));

    w.GrainSwitch()->click(); // on again
    EXPECT_FALSE(QSettings().value("FilterDialog/Lumivane/Disable Grain").toBool());
    EXPECT_EQ(panel->TitleButton()->styleSheet(), normalTitle);
    EXPECT_TRUE(w.GrainPresetBox()->isEnabled());
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(w.GrainGroup(i)->isEnabled()) << i;
    EXPECT_EQ(_UIUsage.value("EnableGrainToggled"), 2);

    // The slot taking a number writes the same setting.
    w.ClickedDisableGrain(1);
    EXPECT_FALSE(w.isGrainEnabled());
    EXPECT_FALSE(w.GrainSwitch()->isChecked());
    w.ClickedDisableGrainBool(true);
    EXPECT_TRUE(w.isGrainEnabled());
}

TEST(ProductWindow, FirstRunPanelsAndTheirOrder)
{
    UseTestStore();
    ProductRig rig;
    LumivaneDialog& w = *rig.window;
    QStringList order;
    // Only items holding a widget are collected, so spacers and stretches in the column are
    // skipped.
    QVBoxLayout* column = w.ControlLayout()->MainLayout();
    for (int i = 0; i < column->count(); ++i)
        if (QWidget* widget = column->itemAt(i)->widget())
            order.append(widget->objectName());
    // Without the strip setting, no Strips panel appears between Tone Curve and Focus.
    EXPECT_EQ(order, (QStringList{"Color", "Tone Curve", "Focus", "Grain", "IR", "Vignette", "Borders & Textures"}));
    for (const PanelRow& spec : Panels()) {
        auto* panel = qobject_cast<TWRollUpControl*>(w.Panel(QString::fromLatin1(spec.objectName)));
        // Strips is the only panel allowed to be missing.
        if (!panel) {
            EXPECT_STREQ(spec.objectName, "Strips");
            continue;
        }
        // The first-run state must match the table both in the stored visibility and in whether
        // the body is actually shown.
        EXPECT_EQ(panel->GetVisibility(), spec.expandedOnFirstRun) << spec.objectName;
        EXPECT_EQ(!panel->Body()->isHidden(), spec.expandedOnFirstRun) << spec.objectName;
    }
    // A button treats a single & as a mnemonic marker, so the title must contain && for one
    // ampersand to appear.
    EXPECT_EQ(qobject_cast<TWRollUpControl*>(w.Panel("Borders & Textures"))->TitleButton()->text(),
              "Borders && Textures"); // shown with one ampersand
    // The fixed part: the navigator, then the Overall Intensity frame, then the scrolling panels.
    QLayout* fixed = w.ControlLayout()->layout();
    auto* navigator = qobject_cast<TWRollUpControl*>(fixed->itemAt(0)->widget());
    ASSERT_NE(navigator, nullptr);
    EXPECT_TRUE(navigator->GetVisibility());
    EXPECT_EQ(navigator->width(), 305);
    EXPECT_EQ(fixed->itemAt(1)->widget(), w.OverallIntensityFrame());
    EXPECT_EQ(fixed->itemAt(2)->widget(), w.ControlLayout()->ScrollArea());

    // Without "Show Strip Tab" no strip control exists, and presets keep their strip values.
    for (const ControlRow& row : ControlsOfPanel("Strips"))
        EXPECT_FALSE(w.ControlsByKey().contains(row.key)) << KeyToText(row.key).toStdString();
    // Strip values are put into the parameters although no strip control exists, then another key
    // is changed through the rules. Both values must survive untouched.
    FilterParametersMap map = rig.filter.CurrentParameters();
    map.insert(Keys::CFr1, 120);
    map.insert(Keys::CGcs, Keys::CGsu);
    rig.filter.UseTheseParameters(map);
    Change(w, Keys::CFsb, 10);
    EXPECT_EQ(rig.filter.CurrentParameters().value(Keys::CFr1).toInt(), 120);
    EXPECT_EQ(rig.filter.CurrentParameters().value(Keys::CGcs).toInt(), Keys::CGsu);
}

TEST(ProductWindow, StripsPanelWithTheHiddenSetting)
{
    UseTestStore();
    SetFilterSetting(QStringLiteral("Show Strip Tab"), true);
    ProductRig rig;
    LumivaneDialog& w = *rig.window;
    QStringList order;
    QVBoxLayout* column = w.ControlLayout()->MainLayout();
    for (int i = 0; i < column->count(); ++i)
        if (QWidget* widget = column->itemAt(i)->widget())
            order.append(widget->objectName());
    // Position 0 is Color, so positions 1 to 3 show Strips inserted between Tone Curve and Focus.
    EXPECT_EQ(order.mid(1, 3), (QStringList{"Tone Curve", "Strips", "Focus"}));
    QWidget* strips = w.Panel("Strips");
    int count = 0;
    for (const ControlRow& row : ControlsOfPanel("Strips")) {
        SCOPED_TRACE(KeyToText(row.key).toStdString());
        ParameterControl* control = w.ControlsByKey().value(row.key);
        ASSERT_NE(control, nullptr);
        ++count;
        EXPECT_TRUE(IsOfKind(control, row.kind));
        // Strips labels and tips are compared as written in the table, with no translation lookup.
        EXPECT_TRUE(ShowsText(control, row.label));
        EXPECT_TRUE(CarriesToolTip(control, row.toolTip));
        EXPECT_TRUE(IsInside(control, strips));
        for (PresetGroupbox* box : w.PresetBoxes())
            EXPECT_FALSE(box->GetParameterKeys().contains(row.key));
        if (auto* slider = qobject_cast<SliderControl*>(control)) {
            EXPECT_EQ(slider->Minimum(), -200);
            EXPECT_EQ(slider->Maximum(), 200);
            const QMargins m = slider->Label()->contentsMargins();
            // Every strip slider runs from -200 to 200, and its label column fits the wider of
            // "Magentas" and "Yellows" plus the margins.
            EXPECT_EQ(slider->Label()->minimumWidth(),
                      FilterWindow::GetMaximumWidth({"Magentas", "Yellows"}) + m.left() + m.right());
        }
    }
    // The number of Strips rows in the table; all must have controls.
    EXPECT_EQ(count, 25);
    // A dye row holds its check box and colour side by side.
    ParameterControl* enable = w.ControlsByKey().value(Keys::CFs2);
    ParameterControl* colour = w.ControlsByKey().value(Keys::CFd2);
    EXPECT_EQ(enable->parentWidget(), colour->parentWidget());
    // The horizontal layout containing the check box is searched for; with several matches the
    // last one wins.
    QHBoxLayout* row = nullptr;
    for (QHBoxLayout* candidate : strips->findChildren<QHBoxLayout*>())
        if (candidate->indexOf(enable) >= 0)
            row = candidate;
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->indexOf(enable), 0);
    EXPECT_EQ(row->indexOf(colour), 1);
}

TEST(ProductWindow, AltDigitPicksTheColourCurveWhilePanelIsFolded)
{
    UseTestStore();
    ProductRig rig;
    LumivaneDialog& w = *rig.window;
    auto* tone = qobject_cast<TWRollUpControl*>(w.Panel("Tone Curve"));
    // On a first run the Tone Curve panel is folded, so the shortcut must work without its editor
    // being visible.
    ASSERT_FALSE(tone->GetVisibility());
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    const struct
    {
        Qt::Key key;
        int channel;
    } presses[] = {{Qt::Key_3, 1}, {Qt::Key_4, 2}, {Qt::Key_5, 3}, {Qt::Key_2, 0}};
    for (const auto& press : presses) {
        QTest::keyClick(&w, press.key, Qt::AltModifier);
        EXPECT_EQ(w.ColorToneCurve()->CurrentChannel(), press.channel);
    }
    // With no widget focused, a rule gives the window the keyboard focus.
    if (QWidget* focus = QApplication::focusWidget())
        focus->clearFocus();
    ASSERT_EQ(QApplication::focusWidget(), nullptr);
    // A rule pass run while no widget has focus must give the focus to the window itself.
    w.UpdateUIState(Keys::CFsb, 5);
    EXPECT_EQ(QApplication::focusWidget(), &w);
}

TEST(ProductWindow, RandomBorderPerBatchImage)
{
    UseTestStore();
    // Nine images, so eight images besides the current one can each draw a border.
    ProductRig rig(9);
    LumivaneDialog& w = *rig.window;
    TextureBrowser* textures = w.Textures();
    ASSERT_NE(textures, nullptr);
    QMap<int, FilterParameters> results;
    int pressesSeen = 0;
    // During a Random press, each report of the border key propagates the current parameters to
    // every image, and the results are kept by image id. Later reports overwrite earlier ones.
    QObject::connect(textures, &ParameterControl::ValueChanged, &w, [&](int key, QVariant) {
        if (key != Keys::TBLy || !textures->randomPickActive)
            return;
        ++pressesSeen;
        for (int id : rig.adapter.GetAllIDs()) {
            FilterParameters destination;
            w.PropagateParameters(rig.filter.CurrentParameters(), destination, id);
            results.insert(id, destination);
        }
    });
    // The slot is reached by name through the meta-object, so it must stay invokable under that
    // name.
    ASSERT_TRUE(QMetaObject::invokeMethod(textures, "borderRandomClicked"));
    ASSERT_GE(pressesSeen, 1); // the last report carries the texture shown
    const QString shown = rig.filter.CurrentParameters().value(Keys::TBLy).toString();
    ASSERT_FALSE(shown.isEmpty());
    // Image 0, the current image, must get exactly the texture shown in the window.
    EXPECT_EQ(results.value(0).value(Keys::TBLy).toString(), shown); // the current image keeps it
    QSet<QString> others;
    for (int id = 1; id < 9; ++id) {
        const FilterParameters& other = results.value(id);
        EXPECT_FALSE(other.value(Keys::TBLy).toString().isEmpty());
        others.insert(other.value(Keys::TBLy).toString());
        // Everything but the border is the current image's.
        FilterParametersMap rest = other;
        FilterParametersMap current = rig.filter.CurrentParameters();
        rest.remove(Keys::TBLy);
        current.remove(Keys::TBLy);
        EXPECT_EQ(rest, current);
    }
    // The eight draws must not all land on the same texture.
    EXPECT_GE(others.size(), 2); // eight independent draws

    // Outside a Random press the map is copied whole.
    FilterParameters copy;
    w.PropagateParameters(rig.filter.CurrentParameters(), copy, 3);
    EXPECT_EQ(FilterParametersMap(copy), FilterParametersMap(rig.filter.CurrentParameters()));
}

TEST(ProductWindow, ImportedGroupPresetsReachEveryBox)
{
    UseTestStore();
    ProductRig rig;
    LumivaneDialog& w = *rig.window;
    const QString folder = rig.filter.GetUserSettingsFolderPath() + QStringLiteral("/Grain");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString factory = rig.filter.GetFactorySettingsFolderPath() + QStringLiteral("/Grain");
    const QStringList presets = QDir(factory).entryList({"*.f1s"}, QDir::Files);
    ASSERT_FALSE(presets.isEmpty());
    const QString copy = folder + QStringLiteral("/My Import.f1s");
    // A copy left behind by an earlier run is removed first, so the copy succeeds.
    QFile::remove(copy);
    ASSERT_TRUE(QFile::copy(factory + "/" + presets.first(), copy));
    // Counts the leaf actions of the whole preset menu tree, breadth first, whose data starts with
    // "User". Submenus are queued and are not counted themselves.
    auto userEntries = [&] {
        int n = 0;
        QList<QMenu*> menus{w.GrainPresetBox()->PresetMenu()};
        while (!menus.isEmpty()) {
            QMenu* menu = menus.takeFirst();
            for (QAction* action : menu->actions()) {
                if (action->menu())
                    menus.append(action->menu());
                else if (action->data().toString().startsWith("User"))
                    ++n;
            }
        }
        return n;
    };
    const int before = userEntries();
    // The scan must pick up the file dropped into the user's Grain folder and add at least one
    // user entry.
    w.scanForImportedPartialPresets();
    EXPECT_GT(userEntries(), before);
    QFile::remove(copy);
}


// The product window with every panel open, under the application's style sheet (its 12-point
// font and the framed line edits of the effect column), shown at the size of the tests above.
struct StyledOpenWindow
{
    StyledOpenWindow()
    {
        UseTestStore();
        for (const PanelRow& spec : Panels())
            QSettings().setValue(QStringLiteral("FilterDialog/Lumivane::%1::visible").arg(Tr(spec.title)), true);
        QFile sheet(QStringLiteral(":/styles/gray.txt"));
        // The sheet is read from the application's resources and applied before the rig exists, so
        // the window is built and laid out under it.
        sheet.open(QIODevice::ReadOnly);
        qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
        rig = std::make_unique<ProductRig>();
        rig->window->resize(1400, 900);
        rig->window->show();
    }
    ~StyledOpenWindow()
    {
        // The window goes before the sheet is cleared, so it is never restyled while being torn
        // down.
        rig.reset();
        qApp->setStyleSheet(QString());
    }
    std::unique_ptr<ProductRig> rig;
};

// True when the line edit shows its whole text: with the cursor at the end the text has not
// scrolled (the line edit scrolls only text wider than its room).
bool ShowsWholeText(QLineEdit* edit)
{
    edit->setCursorPosition(0);
    edit->grab();  // the scroll position is settled while painting
    const int start = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().left();
    edit->setCursorPosition(edit->text().size());
    edit->grab();
    // The cursor's travel from start to end must equal the text's advance. For text 40 wide
    // starting at x 3, the end is at 43. If only 30 pixels fit, the edit scrolls and the end lands
    // at 33, giving 30, which is not 40.
    return edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().left() - start == edit->fontMetrics().horizontalAdvance(edit->text());
}

TEST(ProductWindow, ToneCurveFieldsShowTheirValuesWhole)
{
    StyledOpenWindow styled;
    LumivaneDialog& w = *styled.rig->window;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    int looked = 0;
    for (ToneCurveControl* control : w.findChildren<ToneCurveControl*>()) {
        // Only one film type's editor is visible, so two fields are checked in all.
        if (!control->isVisible())
            continue;  // the other film type's editor
        for (DoubleSpinBox* field : {control->InputField(), control->OutputField()}) {
            ++looked;
            QLineEdit* edit = field->findChild<QLineEdit*>();
            // The field is enabled even with no point selected, so it is drawn in its editable
            // style.
            field->setEnabled(true);
            // Each value is checked both unfocused and focused, since focus can change the field's
            // frame and so its room for text.
            for (const bool focused : {false, true}) {
                if (focused) {
                    w.activateWindow();
                    field->setFocus();
                    QCoreApplication::processEvents();
                }
                // The widest value, 100, a two-decimal value, and zero.
                for (const double value : {100.0, 50.43, 0.0}) {
                    field->setValue(value);
                    EXPECT_TRUE(ShowsWholeText(edit)) << edit->text().toStdString() << " focused " << focused;
                }
            }
            // The field's right edge must stay inside its editor.
            EXPECT_LE(field->mapTo(control, QPoint(field->width(), 0)).x(), control->width());
        }
    }
    EXPECT_EQ(looked, 2);
}

TEST(ProductWindow, ProtectSliderLinesUpWithTheTextureSliders)
{
    StyledOpenWindow styled;
    LumivaneDialog& w = *styled.rig->window;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    TextureBrowser* textures = w.Textures();
    ASSERT_TRUE(textures->isVisible());
    auto track = [textures](SliderControl* slider) {
        // The track's rectangle in the texture browser's coordinates, so sliders from different
        // layers can be compared.
        return QRect(slider->Slider()->mapTo(textures, QPoint(0, 0)), slider->Slider()->size());
    };
    const QRect protect = track(textures->ProtectSlider());
    QList<SliderControl*> above;
    for (int layer : {TextureBrowser::Border, TextureBrowser::LightLeak, TextureBrowser::Dust}) {
        above << textures->ZoomSlider(layer);
        // Not every layer has an opacity slider. Three zoom sliders and two opacity sliders give
        // the five expected.
        if (textures->OpacitySlider(layer))
            above << textures->OpacitySlider(layer);
    }
    ASSERT_EQ(above.size(), 5);
    // Every track starts where the protect slider's does; the opacity sliders, which have the
    // same edit box, end there too.
    for (SliderControl* slider : above) {
        EXPECT_EQ(track(slider).left(), protect.left()) << slider->Label()->text().toStdString();
        // Only the integer sliders are also checked at the right edge.
        if (qobject_cast<IntSliderControl*>(slider)) {
            EXPECT_EQ(track(slider).right(), protect.right()) << slider->Label()->text().toStdString();
        }
    }
}

// Escape over a number half typed into a field of the effect column puts back the value the field
// held and does nothing else: the parameters stay, no question comes and the window stays open.
// A second Escape is the window's: the question about the change made before the typing.
TEST(ProductWindow, EscapeOverAHalfTypedNumberPutsItsValueBackASecondOneIsTheWindows)
{
    struct Case
    {
        const char* field;
        const char* typed;
    };
    const Case cases[] = {{"curve output", "70"}, {"curve input", "12"}, {"seed", "4321"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        StyledOpenWindow styled;
        ProductRig& rig = *styled.rig;
        LumivaneDialog& w = *rig.window;
        // A No answer to the unsaved-changes question keeps the window open, so the second Escape
        // can be checked.
        rig.discard = false;  // Continue Working
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));

        // A change first, then the field with the value it gives.
        QWidget* field = nullptr;
        QLineEdit* edit = nullptr;
        // For a curve field, a click at half width and one third height on the canvas makes the
        // change and enables the fields. For the seed, the button draws a new seed.
        if (QByteArray(c.field).startsWith("curve")) {
            ToneCurveControl* curve = w.ColorToneCurve();
            ASSERT_TRUE(curve->isVisible());
            QWidget* canvas = curve->Canvas();
            QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(canvas->width() / 2, canvas->height() / 3));
            ASSERT_TRUE(curve->OutputField()->isEnabled());
            DoubleSpinBox* box = QByteArray(c.field) == "curve output" ? curve->OutputField() : curve->InputField();
            field = box;
            edit = box->findChild<QLineEdit*>();
        } else {
            RandomSeedControl* seed = w.findChild<RandomSeedControl*>();
            ASSERT_NE(seed, nullptr);
            ASSERT_TRUE(seed->isVisible());
            QTest::mouseClick(seed->Button(), Qt::LeftButton);
            field = edit = seed->SeedEdit();
        }
        ASSERT_TRUE(w.windowTitle().endsWith(" (modified)"));
        field->setFocus();
        // Focus can arrive asynchronously, so the test waits up to two seconds for it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 2000));
        const QString shown = edit->text();
        const FilterParametersMap committed = rig.filter.CurrentParameters();
        // Everything is selected so the typed keys replace the shown value instead of adding to
        // it.
        edit->selectAll();
        for (const char* k = c.typed; *k; ++k)
            QTest::keyClick(w.windowHandle(), *k);
        ASSERT_EQ(edit->text(), QString::fromLatin1(c.typed));

        // The first Escape must only restore the field: no question, no change to the parameters,
        // the window open and the focus kept.
        QTest::keyClick(w.windowHandle(), Qt::Key_Escape);
        EXPECT_EQ(edit->text(), shown);
        EXPECT_EQ(rig.questions, 0);
        ASSERT_TRUE(w.isVisible());
        EXPECT_TRUE(field->hasFocus());
        EXPECT_TRUE(FilterParametersMap(rig.filter.CurrentParameters()) == committed);

        // The second Escape reaches the window. It asks about the earlier change, and the window
        // stays open because the answer is No.
        QTest::keyClick(w.windowHandle(), Qt::Key_Escape);
        EXPECT_EQ(rig.questions, 1);
        ASSERT_TRUE(w.isVisible());
        // Nothing of the typing arrives later, when the field is left.
        w.setFocus();
        QCoreApplication::processEvents();
        EXPECT_EQ(edit->text(), shown);
        EXPECT_TRUE(FilterParametersMap(rig.filter.CurrentParameters()) == committed);
    }
}

// A number typed into a value field without Enter is what an action of the window takes, as
// leaving the field would take it: Ctrl+S saves it in the preset and the window keeps it after the
// save (which applies the saved preset), and a button that does not take the keyboard (as the
// preset pane's "+") sees it too. A click inside the field leaves the typing alone.
TEST(ProductWindow, ANumberTypedWithoutEnterIsWhatCtrlSAndAButtonTake)
{
    enum class Action { CtrlS, Button };
    struct Case
    {
        const char* field;
        const char* typed;
        Action action;
    };
    const Case cases[] = {{"curve output", "85", Action::CtrlS},
                          {"overall intensity", "37", Action::CtrlS},
                          {"curve output", "85", Action::Button},
                          {"overall intensity", "37", Action::Button}};
    // No box may come up (none does): each would be recorded and cancelled.
    struct Messages
    {
        Messages()
        {
            // Every preset message box is recorded and answered with Cancel; the destructor
            // removes the handler.
            PresetPrompts::SetMessageHandler([this](const PresetMessage& message) {
                texts << message.text;
                return QMessageBox::Cancel;
            });
        }
        ~Messages() { PresetPrompts::SetMessageHandler(nullptr); }
        QStringList texts;
    } messages;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + (c.action == Action::CtrlS ? " Ctrl+S" : " button"));
        StyledOpenWindow styled;
        ProductRig& rig = *styled.rig;
        LumivaneDialog& w = *rig.window;
        auto* button = new QToolButton(&w);  // its default focus policy: a click leaves the keyboard
        button->move(0, 0);
        button->show();
        FilterParametersMap seenByButton;
        // The parameters are taken at the moment of the click, to see whether the typing was
        // committed before the button acted.
        QObject::connect(button, &QToolButton::clicked, [&] { seenByButton = rig.filter.CurrentParameters(); });
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));

        // What the parameters hold of the field: its key, and the value as the field shows it.
        const bool curveField = QByteArray(c.field) == "curve output";
        ToneCurveControl* curve = w.ColorToneCurve();
        const int key = curveField ? Keys::CErg : Keys::OvIn;
        // Parses curve text into a flattened curve. With three points, it returns the middle
        // point's output scaled to the field's 0 to 100 range, so 0.85 gives 85; any other count
        // gives -1.
        auto curveOutput = [](const QString& text) {
            FlattenedToneCurve flat;
            flat.SetCurveDataFromText(0, text);
            return flat.count[0] == 3 ? flat.points[0][1].output * 100.0 : -1.0;  // the added point
        };
        auto valueOf = [&](const FilterParametersMap& map) {
            return curveField ? curveOutput(map.value(key).toString()) : map.value(key).toDouble();
        };
        QWidget* field = nullptr;
        QLineEdit* edit = nullptr;
        if (curveField) {
            ASSERT_TRUE(curve->isVisible());
            QWidget* canvas = curve->Canvas();
            QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(canvas->width() / 2, canvas->height() / 3));
            ASSERT_TRUE(curve->OutputField()->isEnabled());
            field = curve->OutputField();
            edit = field->findChild<QLineEdit*>();
        } else {
            auto* slider = qobject_cast<SliderControl*>(w.ControlsByKey().value(key));
            ASSERT_NE(slider, nullptr);
            field = edit = slider->EditBox();
        }
        field->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 2000));
        const FilterParametersMap committed = rig.filter.CurrentParameters();
        // The typed number must differ from the committed value, or taking it could not be told
        // from leaving it alone.
        ASSERT_NE(valueOf(committed), QString::fromLatin1(c.typed).toDouble());
        edit->selectAll();
        for (const char* k = c.typed; *k; ++k)
            QTest::keyClick(w.windowHandle(), *k);
        ASSERT_EQ(edit->text(), QString::fromLatin1(c.typed));
        // A click inside the field, near its left edge, must keep the text and commit nothing.
        QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(2, edit->height() / 2));
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.typed));
        EXPECT_TRUE(FilterParametersMap(rig.filter.CurrentParameters()) == committed);

        const double typed = QString::fromLatin1(c.typed).toDouble();
        if (c.action == Action::Button) {
            QTest::mouseClick(button, Qt::LeftButton);
            EXPECT_NEAR(valueOf(seenByButton), typed, 0.01);
        } else {
            const QString name = QStringLiteral("Typed into %1").arg(QLatin1String(c.field));
            // The preset properties prompt is answered with a fixed name and the category "Tests",
            // and cleared right after the save.
            SettingsManager::SetPresetPropertiesPrompt([&](PresetPropertiesRequest& request) {
                request.name = name;
                request.category = QStringLiteral("Tests");
                return true;
            });
            QTest::keyClick(w.windowHandle(), Qt::Key_S, Qt::ControlModifier);
            SettingsManager::SetPresetPropertiesPrompt(nullptr);
            // The saved file is named from the category and the name and is searched for in every
            // subfolder of the user folder. It is read and then deleted.
            QDirIterator files(rig.filter.GetUserSettingsFolderPath(), {QStringLiteral("Tests__%1.f1s").arg(name)},
                               QDir::Files, QDirIterator::Subdirectories);
            ASSERT_TRUE(files.hasNext());
            const QString path = files.next();
            FilterParametersMap saved;
            ASSERT_TRUE(XMLSettingReader().ReadSettingsFromFile(path, saved));
            QFile::remove(path);
            EXPECT_NEAR(valueOf(saved), typed, 0.01);
        }
        // The window goes on with the typed number.
        EXPECT_NEAR(valueOf(rig.filter.CurrentParameters()), typed, 0.01);
        if (curveField)
            EXPECT_NEAR(curveOutput(curve->Curve().Flatten().GetCurveDataAsText(0)), typed, 0.01);
        else
            EXPECT_EQ(edit->text(), QString::fromLatin1(c.typed));
    }
    // Every case must run without any preset message box.
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join(" | ").toStdString();
}
