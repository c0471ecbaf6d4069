/*
 * Builds the filter window's column of roll-up panels from the panel and control tables and keeps
 * the controls that depend on one another in step. InitParameterControls makes each page and hands
 * it to BuildPanel, which creates controls, preset boxes and group boxes row by row and records
 * the pointers that UpdateLayout, EnableGrainControls and PropagateParameters later use, so those
 * only act after the build. The grain switch keeps its state in QSettings under "FilterDialog" and
 * the filter's internal name, and every reader goes back to that store. UpdateUIState applies the
 * parameter table's show and enable rules on each change, switches the layout on the filter mode
 * and copies curve values between the two curve editors. PropagateParameters copies the settings
 * for each batch image and may give it a random texture.
 */
#include "window/LumivaneDialog.h"

#include "controls/ChoiceControls.h"
#include "controls/ColorControl.h"
#include "controls/ColorConverterControl.h"
#include "controls/DynamicColorControl.h"
#include "controls/RandomSeedControl.h"
#include "controls/SliderControl.h"
#include "controls/SplitToning.h"
#include "controls/TWRollUpControl.h"
#include "controls/TextureBrowser.h"
#include "controls/ToneCurveControl.h"
#include "controls/VignetteCenterControl.h"
#include "filter/Filter.h"
#include "filter/params/FilterParameters.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "filter/params/ParameterKeys.h"
#include "filter/params/ParameterTable.h"
#include "filter/UIUsage.h"
#include "preview/Preview.h"
#include "presetbrowser/DisclosureLayout.h"
#include "presetbrowser/PresetGroupbox.h"
#include "window/ControlLayoutWidget.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPaintEvent>
#include <QSettings>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstring>
#include <optional>

using namespace ProductControls;

namespace {

// Looks texts up under the "LumivaneDialog" context, including those taken from the tables.
QString Tr(const char* text)
{
    return QCoreApplication::translate("LumivaneDialog", text);
}

// A slider's label column holds the widest label's text; the label's own inner margin comes on
// top, so that the widest label is not clipped where the row is tight.
void FitLabelColumn(ParameterControl* control, int labelWidth)
{
    // Only sliders are touched; other controls and a zero width, which is what a row without a
    // label column gets, leave the layout as it is.
    auto* slider = qobject_cast<SliderControl*>(control);
    if (!slider || labelWidth <= 0)
        return;
    // Example: a widest label of 80 px with inner margins of 4 and 4 gives the label a minimum
    // width of 88.
    const QMargins margins = slider->Label()->contentsMargins();
    slider->Label()->setMinimumWidth(labelWidth + margins.left() + margins.right());
    // In a group box or beside a long label the row is tight: the slider gets shorter rather
    // than sliding under the label.
    slider->Slider()->setMinimumWidth(40);
}

// The grain switch: paints its picture at full size whatever the header's tool bar and the
// style sheet make of tool button icons, with an amber frame while it has the keyboard focus.
class SwitchButton : public QToolButton
{
public:
    using QToolButton::QToolButton;

protected:
    // Draws only the picture, not QToolButton's own look, so the style cannot shrink or frame the
    // icon; a disabled button shows the Disabled picture even under the mouse.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QIcon::Mode mode = !isEnabled() ? QIcon::Disabled : underMouse() ? QIcon::Active : QIcon::Normal;
        const QPixmap picture = icon().pixmap(iconSize(), mode, isChecked() ? QIcon::On : QIcon::Off);
        // The device-independent size divides out the pixel ratio: a 64x36 @2x pixmap is placed as
        // 32x18, which lands at (3, 3) in the 38x24 button.
        const QSize size = picture.deviceIndependentSize().toSize();
        painter.drawPixmap((width() - size.width()) / 2, (height() - size.height()) / 2, picture);
        if (hasFocus()) {
            painter.setPen(QPen(QColor(0xff, 0xc8, 0x50), 1));
            painter.setBrush(Qt::NoBrush);
            // The half-pixel inset puts the 1 px pen on pixel centres, so the frame is drawn fully
            // inside the widget.
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        }
    }
    // paintEvent picks the hover picture from underMouse, so entering and leaving must repaint.
    void enterEvent(QEnterEvent* event) override
    {
        QToolButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent* event) override
    {
        QToolButton::leaveEvent(event);
        update();
    }
};

// Falls back to "Lumivane" when there is no general filter or filter yet, so the settings group
// name is never empty.
QString FilterName()
{
    if (pGenFilter && pGenFilter->GetFilter())
        return pGenFilter->GetFilter()->GetInternalFilterName();
    return QStringLiteral("Lumivane");
}

// "FilterDialog" / <internal filter name>.
void EnterFilterGroup(QSettings& settings)
{
    // Two nested groups; they stay open until the caller's QSettings object goes out of scope.
    settings.beginGroup(QStringLiteral("FilterDialog"));
    settings.beginGroup(FilterName());
}

bool ShowStripTab()
{
    QSettings settings;
    EnterFilterGroup(settings);
    // The strip tab is hidden unless the store holds true.
    return settings.value(QStringLiteral("Show Strip Tab"), false).toBool();
}

} // namespace

// Records the grain state for the usage report when the window is made, before any panel exists.
LumivaneDialog::LumivaneDialog(QWidget* parent) : FilterWindow(parent)
{
    _UIUsageStates[QStringLiteral("GlobalGrain")] = isGrainEnabled() ? QStringLiteral("On") : QStringLiteral("Off");
}

LumivaneDialog::~LumivaneDialog()
{
    m_presetBoxes.clear(); // the boxes belong to their pages
}

// --- the grain switch ----------------------------------------------------------------------------

bool LumivaneDialog::isGrainEnabled() const
{
    // The store holds the opposite flag: a missing "Disable Grain" key means grain is on.
    QSettings settings;
    EnterFilterGroup(settings);
    return !settings.value(QStringLiteral("Disable Grain"), false).toBool();
}

QWidget* LumivaneDialog::CreateGrainTab()
{
    // The grain page is made with false for the flag that other pages take from the table's
    // expandedOnFirstRun.
    return AddStandardTabPage(Tr("Grain"), QStringLiteral("Grain"), false, m_controlLayoutWidget);
}

void LumivaneDialog::DecorateGrainTab(QWidget* page)
{
    // Kept so that EnableGrainControls can give the whole panel its disabled look.
    m_grainPage = page;
    // On and Off follow the checked state and Active the hover, matching the modes chosen in
    // SwitchButton::paintEvent.
    QIcon icon;
    // From the files: each with its @2x form for screens of pixel ratio 2.
    icon.addFile(QStringLiteral(":/icons/switched-on.png"), QSize(), QIcon::Normal, QIcon::On);
    icon.addFile(QStringLiteral(":/icons/switched-on-hover.png"), QSize(), QIcon::Active, QIcon::On);
    icon.addFile(QStringLiteral(":/icons/switched-off.png"), QSize(), QIcon::Normal, QIcon::Off);
    icon.addFile(QStringLiteral(":/icons/switched-off-hover.png"), QSize(), QIcon::Active, QIcon::Off);
    m_grainSwitch = new SwitchButton;
    m_grainSwitch->setObjectName(QStringLiteral("RollUpOnOffButton"));
    m_grainSwitch->setCheckable(true);
    // Set before the toggled connection is made, so the first state does not write the store back
    // or count a toggle.
    m_grainSwitch->setChecked(isGrainEnabled());
    m_grainSwitch->setIcon(icon);
    m_grainSwitch->setIconSize(QSize(32, 18));
    // The header's tool bar narrows its buttons for small tool icons: keep the whole switch.
    m_grainSwitch->setFixedSize(38, 24);
    m_grainSwitch->setAutoRaise(true);
    m_grainSwitch->setFocusPolicy(Qt::StrongFocus); // Space toggles it from the keyboard
    m_grainSwitch->setToolTip(Tr("Completely disable the grain feature from all settings (can be re-enabled later)"));
    m_grainSwitch->setContentsMargins(0, 0, 0, 0);
    // toggled, unlike clicked, also fires for Space and for setChecked, which is why
    // EnableGrainControls blocks signals while it syncs the switch.
    connect(m_grainSwitch, &QToolButton::toggled, this, &LumivaneDialog::ClickedDisableGrainBool);
    if (auto* panel = qobject_cast<TWRollUpControl*>(page))
        panel->AddHeaderWidget(m_grainSwitch);
}

// Checked means grain is on, so checked passes 0, that is, not disabled.
void LumivaneDialog::ClickedDisableGrainBool(bool on)
{
    ClickedDisableGrain(on ? 0 : 1);
}

// Any nonzero disable turns grain off.
void LumivaneDialog::ClickedDisableGrain(int disable)
{
    {
        // The block closes this QSettings before EnableGrainControls opens its own to read the new
        // value.
        QSettings settings;
        EnterFilterGroup(settings);
        settings.setValue(QStringLiteral("Disable Grain"), disable != 0);
        settings.sync(); // the render engine's setup stage reads the store itself
    }
    // Order matters: the store first, then the controls that read it, then the redraw, so the
    // render sees the new state.
    EnableGrainControls();
    TriggerRedraw(RedrawParametersChanged);
    ++_UIUsage[QStringLiteral("EnableGrainToggled")];
}

void LumivaneDialog::EnableGrainControls()
{
    // Reads the store, not the switch, so a change made elsewhere is picked up too.
    const bool enabled = isGrainEnabled();
    if (auto* panel = qobject_cast<TWRollUpControl*>(m_grainPage))
        panel->SetDisabledAppearance(!enabled);
    // Null entries are skipped: the groups and the grain preset box exist only once the Grain
    // panel has been built.
    for (QWidget* widget : std::initializer_list<QWidget*>{m_grainPresetBox, m_grainAmountGroup, m_grainTypeGroup,
                                                           m_grainSizeGroup})
        if (widget)
            widget->setEnabled(enabled);
    // The switch follows the store when another window or a test changed it.
    if (m_grainSwitch && m_grainSwitch->isChecked() != enabled) {
        // Without the blocker, syncing the switch would call ClickedDisableGrain, write the store
        // again and count a toggle.
        const QSignalBlocker block(m_grainSwitch);
        m_grainSwitch->setChecked(enabled);
    }
}

// --- preset boxes ----------------------------------------------------------------------------------

void LumivaneDialog::AddPresetGroupBoxToStandardTabPage(PresetGroupbox* box, QWidget* page)
{
    if (box->Disclosure() && box->Disclosure()->Button())
        box->Disclosure()->Button()->hide();
    // Equal minimum and maximum fix the box at the nominal control width.
    box->setMinimumWidth(GetNominalControlWidth());
    box->setMaximumWidth(GetNominalControlWidth());
    // Values go from the window to the box and back, newly loaded settings are checked against the
    // box's presets, and the box's undo steps reach the window's stack.
    connect(this, &FilterWindow::CurrentParametersChanged, box, &PresetGroupbox::SetValueWithKey);
    connect(box, &PresetGroupbox::ValueChanged, this, &FilterWindow::OnUIParameterChanged);
    // With no general filter there is no preset check on loading settings.
    if (pGenFilter)
        connect(pGenFilter, &GeneralFilter::newSettingLoaded, box, &PresetGroupbox::VerifyPreset);
    connect(box, &PresetGroupbox::AddUndoStep, this, &FilterWindow::AddStepToUndoStack);
    // The list backs PresetBox, scanForImportedPartialPresets and BuildPanel's test of whether the
    // grain box was already added.
    m_presetBoxes.append(box);
    // A page that is neither a roll-up panel nor laid out leaves the box connected and listed but
    // not placed.
    if (auto* panel = qobject_cast<TWRollUpControl*>(page))
        panel->AddWidget(box);
    else if (page && page->layout())
        page->layout()->addWidget(box);
}

void LumivaneDialog::scanForImportedPartialPresets()
{
    // Rebuilds every box's menus, so presets imported since the last scan show up.
    for (PresetGroupbox* box : m_presetBoxes)
        box->InitMenus();
}

PresetGroupbox* LumivaneDialog::PresetBox(int key) const
{
    // The first box with the key wins; null when no box has it.
    for (PresetGroupbox* box : m_presetBoxes)
        if (box->PresetKey() == key)
            return box;
    return nullptr;
}

QGroupBox* LumivaneDialog::GrainGroup(int index) const
{
    // 0 is Amount, 1 Type, 2 Size; any other index, or a grain panel not built yet, gives null.
    switch (index) {
    case 0: return m_grainAmountGroup;
    case 1: return m_grainTypeGroup;
    case 2: return m_grainSizeGroup;
    default: return nullptr;
    }
}

QWidget* LumivaneDialog::Panel(const QString& objectName) const
{
    // Matches the object names set in InitParameterControls; the first page with that name wins.
    for (QWidget* panel : m_panels)
        if (panel->objectName() == objectName)
            return panel;
    return nullptr;
}

// --- building the column -------------------------------------------------------------------------

int LumivaneDialog::LabelColumnWidth(const ControlRow& row) const
{
    // An empty label column gives 0, which FitLabelColumn treats as nothing to fit.
    if (!*row.labelColumn)
        return 0;
    // Labels of the Strips panel are measured as written; all others are measured translated, as
    // they will be shown.
    const bool translate = std::strcmp(row.panel, "Strips") != 0;
    QStringList labels;
    // Example: "Amount|Size" gives two labels, and the result is the wider one's width.
    for (const QString& word : QString::fromLatin1(row.labelColumn).split(QLatin1Char('|')))
        labels.append(translate ? Tr(word.toLatin1().constData()) : word);
    return GetMaximumWidth(labels);
}

ParameterControl* LumivaneDialog::MakeControl(const ControlRow& row, int labelWidth)
{
    // Label and tip are translated here; list and radio choices are translated one by one below.
    const QString label = Tr(row.label);
    const QString tip = Tr(row.toolTip);
    switch (row.kind) {
    case Kind::IntSlider:
        // The table keeps bounds as doubles; integer controls get them truncated.
        return new IntSliderControl(row.key, label, tip, static_cast<int>(row.minimum), static_cast<int>(row.maximum),
                                    labelWidth);
    case Kind::DoubleSlider:
        return new DoubleSliderControl(row.key, label, tip, row.minimum, row.maximum, row.step, labelWidth);
    case Kind::Checkbox:
        return new CheckboxControl(row.key, label, tip);
    case Kind::ListBox: {
        auto* list = new ListBoxControl(row.key, label, tip);
        for (const Choice& choice : row.choices)
            list->AddPair(choice.value, Tr(choice.text));
        return list;
    }
    case Kind::RadioGroup: {
        auto* radio = new RadioGroupControl(row.key, label, tip, static_cast<int>(row.minimum),
                                            static_cast<int>(row.maximum));
        for (const Choice& choice : row.choices)
            radio->AddPair(choice.value, Tr(choice.text), QString());
        radio->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        return radio;
    }
    case Kind::Color:
        return new ColorControl(row.key, label, tip, true);
    case Kind::DynamicColor:
        return new DynamicColorControl(row.key, label, tip, labelWidth);
    case Kind::ColorConverter:
        return new ColorConverterControl(row.key);
    case Kind::GrayToneCurve:
    case Kind::ColorToneCurve: {
        // One class serves both curves; the flag picks the gray editor.
        auto* curve = new ToneCurveControl(this, row.kind == Kind::GrayToneCurve);
        // Without a preview the curve's show-original request is not connected.
        if (m_preview)
            connect(curve, &ToneCurveControl::ChangeShowOriginal, m_preview, &Preview::setShowOriginal);
        return curve;
    }
    case Kind::SplitToning:
        return new SplitToning();
    case Kind::VignetteCenter:
        return new VignetteCenterControl(row.key, this, label, tip, 0);
    case Kind::RandomSeed:
        return new RandomSeedControl(row.key);
    case Kind::TextureBrowser:
        return new TextureBrowser(this);
    // Separators yield no control; BuildPanel draws them itself before calling here.
    case Kind::Separator:
        break;
    }
    return nullptr;
}

void LumivaneDialog::BuildPanel(const char* objectName, QWidget* page)
{
    // Null when the page is not a roll-up panel; dye rows then get no row layout.
    auto* panel = qobject_cast<TWRollUpControl*>(page);
    // Boxes are keyed by box id and are local to this call: a box is made on its panel's first row
    // that names it and reused by the later ones.
    QMap<int, PresetGroupbox*> boxes;
    // Keyed by translated title, the same way the grain groups are looked up at the end.
    QMap<QString, QGroupBox*> groups;
    QHBoxLayout* dyeRow = nullptr;
    for (const ControlRow& row : ControlsOfPanel(objectName)) {
        // A dye run ends at any row outside DyeRow placement and restarts at each dye check box:
        // check box, colour, check box gives two rows.
        if (row.placement != Placement::DyeRow || row.kind == Kind::Checkbox)
            dyeRow = nullptr; // every dye row starts with its check box
        PresetGroupbox* box = nullptr;
        // A box id of 0 means the row belongs to no preset box.
        if (row.box != 0) {
            box = boxes.value(row.box);
            if (!box) {
                const BoxRow* spec = BoxOf(row.box);
                box = new PresetGroupbox(spec->key, DisclosureId(), this, Tr(spec->title), Tr(spec->toolTip),
                                         QString::fromLatin1(spec->folder), true, false);
                boxes.insert(row.box, box);
                // These three boxes are remembered for UpdateLayout and EnableGrainControls.
                if (row.box == Keys::PRcc)
                    m_colorSensitivityBox = box;
                else if (row.box == Keys::PRsa)
                    m_colorSaturationBox = box;
                else if (row.box == Keys::PRgr)
                    m_grainPresetBox = box;
                // The grain box joins its panel once it holds the strength slider.
                if (row.box != Keys::PRgr)
                    AddPresetGroupBoxToStandardTabPage(box, page);
            }
        }
        // A separator goes into the row's box disclosure, then the loop moves on without making a
        // control.
        if (row.kind == Kind::Separator) {
            auto* line = new QFrame;
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Sunken);
            line->setFixedHeight(12);
            line->setMinimumWidth(GetMinimumControlWidth());
            if (box && box->Disclosure())
                box->Disclosure()->addWidget(line, true);
            continue;
        }
        const int labelWidth = LabelColumnWidth(row);
        ParameterControl* control = MakeControl(row, labelWidth);
        if (!control)
            continue;
        FitLabelColumn(control, labelWidth);
        // Curves placed in a box are registered with false where other box controls pass true.
        const bool curve = row.kind == Kind::GrayToneCurve || row.kind == Kind::ColorToneCurve;
        switch (row.placement) {
        case Placement::Panel:
            AddParameterControlToStandardTabPage(control, page, true);
            break;
        case Placement::Box:
            control->setMinimumWidth(GetMinimumControlWidth());
            RegisterParameterControl(control, !curve);
            box->AddParameterControl(control, true, true);
            // The contains test adds the grain box to its page only once, at its first control.
            if (row.box == Keys::PRgr && !m_presetBoxes.contains(box))
                AddPresetGroupBoxToStandardTabPage(box, page);
            break;
        // The control sits in the group's layout and is also handed to the row's preset box, with
        // both flags false instead of the Box placement's true, true.
        case Placement::Group: {
            const QString title = Tr(row.group);
            QGroupBox* group = groups.value(title);
            if (!group) {
                group = AddStandardGroupBoxToStandardTabPage(title, page);
                groups.insert(title, group);
            }
            control->setMinimumWidth(GetMinimumControlWidth());
            RegisterParameterControl(control, true);
            group->layout()->addWidget(control);
            box->AddParameterControl(control, false, false);
            break;
        }
        case Placement::DyeRow:
            // The first control of a dye run creates the horizontal row in the panel's main
            // layout.
            if (!dyeRow && panel) {
                dyeRow = new QHBoxLayout;
                panel->GetMainLayout()->addLayout(dyeRow);
            }
            RegisterParameterControl(control, true);
            if (dyeRow)
                dyeRow->addWidget(control);
            break;
        // Frame rows get a control that is neither placed nor registered here.
        case Placement::Frame:
            break;
        }

        // Pointers kept for UpdateLayout, the colour curve shortcuts and PropagateParameters.
        switch (row.kind) {
        case Kind::GrayToneCurve: m_grayToneCurve = static_cast<ToneCurveControl*>(control); break;
        case Kind::ColorToneCurve: m_colorToneCurve = static_cast<ToneCurveControl*>(control); break;
        case Kind::SplitToning: m_splitToning = static_cast<SplitToning*>(control); break;
        case Kind::TextureBrowser: m_textureBrowser = static_cast<TextureBrowser*>(control); break;
        default: break;
        }
        // The casts rely on the table giving these keys the matching control kinds.
        if (row.key == Keys::CFsl)
            m_sharpenBrightnessOnly = static_cast<CheckboxControl*>(control);
        else if (row.key == Keys::CGgc)
            m_grainColorVariation = static_cast<IntSliderControl*>(control);
        else if (row.key == Keys::CGsr)
            m_grainRelativeSize = static_cast<DoubleSliderControl*>(control);
        else if (row.key == Keys::CGsa)
            m_grainPixelSize = static_cast<DoubleSliderControl*>(control);
    }
    // The groups are found by the same translated titles they were stored under in the groups map.
    if (std::strcmp(objectName, "Grain") == 0) {
        m_grainAmountGroup = groups.value(Tr("Amount"));
        m_grainTypeGroup = groups.value(Tr("Type"));
        m_grainSizeGroup = groups.value(Tr("Size"));
    }
}

void LumivaneDialog::InitParameterControls()
{
    // Reset so that only a Grain panel built in this pass sets it again.
    m_grainPage = nullptr;
    if (m_controlLayoutWidget->ScrollArea() && m_controlLayoutWidget->ScrollArea()->widget())
        m_controlLayoutWidget->ScrollArea()->widget()->setObjectName(QStringLiteral("rollUpColumn"));
    // Tab goes from control to control (the column scrolls to the focused one); the scroll area
    // itself would take the focus without showing it.
    if (m_controlLayoutWidget->ScrollArea())
        m_controlLayoutWidget->ScrollArea()->setFocusPolicy(Qt::NoFocus);
    // The navigator is made only for navigator placement 0 in layout mode 2, at the tab area width
    // plus 15.
    if (GetNavigatorPlacement() == 0 && ControlLayoutWidgetMode() == 2) {
        TWRollUpControl* navigator = CreateNavigator();
        navigator->setFixedWidth(GetTabAreaWidth() + 15);
        m_controlLayoutWidget->AddWidgetNoScroll(navigator);
        navigator->SetFirstRunState(true);
    }

    // Read once for the whole build.
    const bool strips = ShowStripTab();
    for (const PanelRow& spec : Panels()) {
        const QString name = QString::fromLatin1(spec.objectName);
        if (name == QLatin1String("Strips") && !strips)
            continue;
        const bool grain = name == QLatin1String("Grain");
        QWidget* page = grain ? CreateGrainTab()
                              : AddStandardTabPage(Tr(spec.title), name, spec.expandedOnFirstRun, m_controlLayoutWidget);
        // The object name is what Panel() looks pages up by.
        page->setObjectName(name);
        m_panels.append(page);
        if (grain) {
            // The switch goes into the header before the rows are built; EnableGrainControls comes
            // after BuildPanel because the grain groups and preset box exist only then.
            DecorateGrainTab(page);
            if (auto* panel = qobject_cast<TWRollUpControl*>(page))
                panel->SetFirstRunState(false);
        }
        BuildPanel(spec.objectName, page);
        if (grain)
            EnableGrainControls();
        if (name == QLatin1String("Tone Curve") && m_colorToneCurve) {
            // Alt+2 .. Alt+5 pick the colour editor's curve, also while its panel is folded away.
            const struct
            {
                const char* keys;
                void (ToneCurveControl::*slot)();
            } shortcuts[] = {{"Alt+2", &ToneCurveControl::setRGBChannel},
                             {"Alt+3", &ToneCurveControl::setRedChannel},
                             {"Alt+4", &ToneCurveControl::setGreenChannel},
                             {"Alt+5", &ToneCurveControl::setBlueChannel}};
            for (const auto& entry : shortcuts) {
                auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(entry.keys)), this);
                // Window context: the keys work anywhere in this window, not just inside the curve
                // editor.
                shortcut->setContext(Qt::WindowShortcut);
                connect(shortcut, &QShortcut::activated, m_colorToneCurve, entry.slot);
            }
        }
    }

    // The Overall Intensity frame, directly below the navigator.
    for (const ControlRow& row : ControlsOfPanel("Overall Intensity")) {
        // Each row of this table gets its own frame, added below the navigator in table order.
        const int labelWidth = LabelColumnWidth(row);
        auto* slider = new IntSliderControl(row.key, Tr(row.label), Tr(row.toolTip), static_cast<int>(row.minimum),
                                            static_cast<int>(row.maximum), labelWidth);
        FitLabelColumn(slider, labelWidth);
        slider->setMaximumWidth(GetNominalControlWidth());
        slider->setContentsMargins(10, 0, 0, 0);
        RegisterParameterControl(slider, true);
        auto* layout = new QVBoxLayout;
        layout->addWidget(slider);
        m_overallFrame = TWRollUpControl::CreateStyledFrame(QStringLiteral("RollUpFrame"), layout);
        // The frame is 12 px wider than the tab area, while the navigator is 15 px wider.
        m_overallFrame->setFixedWidth(GetTabAreaWidth() + 12);
        m_controlLayoutWidget->AddWidgetNoScroll(m_overallFrame);
    }
}

// --- dependent controls --------------------------------------------------------------------------

ParameterControl* LumivaneDialog::ControlFor(int key) const
{
    // One of the controls registered for the key, or null when there is none.
    return m_controlsByKey.value(key, nullptr);
}

void LumivaneDialog::SetControlEnabled(int key, bool enabled)
{
    // Keys without a control are ignored, so rules can name controls a panel did not build.
    if (ParameterControl* control = ControlFor(key))
        control->setEnabled(enabled);
}

void LumivaneDialog::SetControlVisible(int key, bool visible)
{
    if (ParameterControl* control = ControlFor(key))
        control->setVisible(visible);
}

QVariant LumivaneDialog::CurrentValue(int key) const
{
    // Read as the key's type, as the window's controls read it.
    const FilterParameters* current = Current();
    // An empty value when there are no current parameters or the key is not in the table.
    const ParameterTable::Parameter* p = ParameterTable::Find(key);
    if (!current || !p)
        return QVariant();
    switch (p->type) {
    case QMetaType::Bool: return current->GetParameter<bool>(key);
    case QMetaType::Int: return current->GetParameter<int>(key);
    case QMetaType::Double: return current->GetParameter<double>(key);
    // Other types are returned as stored.
    default: return current->value(key);
    }
}

void LumivaneDialog::UpdateUIState(int key, QVariant value)
{
    // The rules of the parameter table that this key's change applies.
    const ParameterTable::Parameter* changed = ParameterTable::Find(key);
    // Every rule of every parameter whose trigger is this key is applied; when several rules set
    // the same target, the last one applied decides.
    if (changed) {
        FilterParameters* current = Current();
        std::optional<bool> grainOn; // the store is read once, when a rule asks
        for (const ParameterTable::Parameter& target : ParameterTable::Parameters()) {
            for (const ParameterTable::Rule& rule : target.rules) {
                if (rule.trigger.key != key)
                    continue;
                // Example: a trigger test that passes but a failing second test leaves pass false,
                // and the target is hidden or disabled.
                bool pass = ParameterTable::Passes(rule.trigger.test, value, changed->type);
                // A second key of 0 means no second test; the second test reads the current
                // parameters and fails when there are none.
                if (pass && rule.also.key != 0)
                    pass = current && ParameterTable::Passes(rule.also.test, CurrentValue(rule.also.key),
                                                             ParameterTable::Find(rule.also.key)->type);
                // Grain rules also need the grain switch on.
                if (pass && rule.grainSwitch) {
                    if (!grainOn)
                        grainOn = isGrainEnabled();
                    pass = *grainOn;
                }
                // Show rules set visibility; every other effect sets whether the control is
                // enabled.
                if (rule.effect == ParameterTable::Rule::Show)
                    SetControlVisible(target.key, pass);
                else
                    SetControlEnabled(target.key, pass);
            }
        }
    }
    // The filter mode key also switches which controls are shown.
    if (key == Keys::FiMO)
        UpdateLayout(value.toInt());

    // Both curve editors edit the curve keys and only one is shown: a change made in one reaches
    // the other, so that the mode switch never shows (and later sends back) a stale curve.
    if (!m_copyingToControls) {
        const QList<ParameterControl*> controls = m_controlsByKey.values(key);
        if (controls.size() >= 2) {
            // The control that sent the change keeps its value; a direct call has no sender, so
            // every control for the key gets the value.
            QObject* origin = sender();
            for (ParameterControl* control : controls)
                if (control != origin)
                    control->SetValueWithKey(key, value);
        }
    }

    // When focus was lost, for example to a control just hidden, the dialog takes it so keys keep
    // reaching the window.
    if (!QApplication::focusWidget())
        setFocus(Qt::TabFocusReason);
}

void LumivaneDialog::UpdateLayout(int filterMode)
{
    // One test decides everything: black and white shows the colour sensitivity box and the gray
    // curve, any other mode shows the colour controls.
    const bool blackAndWhite = filterMode == Keys::l4bw;
    if (m_colorSensitivityBox)
        m_colorSensitivityBox->setVisible(blackAndWhite);
    if (m_colorSaturationBox)
        m_colorSaturationBox->setVisible(!blackAndWhite);
    if (m_grayToneCurve)
        m_grayToneCurve->setVisible(blackAndWhite);
    if (m_colorToneCurve)
        m_colorToneCurve->setVisible(!blackAndWhite);
    if (m_sharpenBrightnessOnly)
        m_sharpenBrightnessOnly->setVisible(!blackAndWhite);
    if (m_grainColorVariation)
        m_grainColorVariation->setVisible(!blackAndWhite);
    // The split toning gradient is redrawn for the new mode.
    if (m_splitToning)
        m_splitToning->UpdateGradient();
    // The visible set changed, so the size hint is asked for again.
    updateGeometry();
}

// --- batch images --------------------------------------------------------------------------------

void LumivaneDialog::PropagateParameters(const FilterParameters& source, FilterParameters& destination, int imageId)
{
    // Everything is copied first; only the texture may then differ.
    destination = source;
    IHostAdapter* adapter = Adapter();
    // The current image keeps the chosen texture; other batch images get a random one while random
    // pick is on, and a returned key of 0 leaves the copy as it is.
    if (m_textureBrowser && m_textureBrowser->randomPickActive && adapter && imageId != adapter->GetCurrentFile()) {
        int key = 0;
        QString text;
        m_textureBrowser->GetRandomTexture(key, text);
        if (key != 0)
            destination.SetParameter(key, text);
    }
}
