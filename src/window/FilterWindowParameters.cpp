// The control column, the parameter flow with undo and redo, redraw scheduling and the window's
// settings.
#include "window/FilterWindow.h"

#include "app/BaseGraphicsApplication.h"
#include "controls/ParameterControl.h"
#include "controls/TWRollUpControl.h"
#include "controls/core/TWFontControl.h"
#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "filter/params/ParameterKeys.h"
#include "filter/params/ParameterTypeRegistry.h"
#include "filter/ProductInfo.h"
#include "filter/presets/SettingsManager.h"
#include "filter/UIUsage.h"
#include "filter/XMLSettingReader.h"
#include "filter/presets/XMLSettingWriter.h"
#include "controls/ComboBox.h"
#include "preview/Preview.h"
#include "preview/PreviewView.h"
#include "presetbrowser/PresetPanel.h"
#include "presetbrowser/ThumbnailFactory.h"
#include "window/ControlLayoutWidget.h"

#include <QApplication>
#include <QDataStream>
#include <QIODevice>
#include <QGroupBox>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QVBoxLayout>

#include <limits>

namespace {

// Pairs a page builder with the name that RegisterPageBuilder matches on, so registering the same
// name again replaces the builder in place.
struct NamedBuilder
{
    QString name;
    FilterWindow::PageBuilder builder;
};

// A function-local static list, created on first use and shared by every FilterWindow. Its order
// is the order of registration, which is the order in which InitParameterControls builds the
// pages.
QList<NamedBuilder>& PageBuilders()
{
    static QList<NamedBuilder> builders;
    return builders;
}

// Names the QSettings subgroup under "FilterDialog" that LoadLastSettings, SaveSettings and
// RestoreSettings use. Without a generic filter or a filter object, it falls back to the fixed
// name.
QString InternalFilterName()
{
    if (pGenFilter && pGenFilter->GetFilter())
        return pGenFilter->GetFilter()->GetInternalFilterName();
    return QStringLiteral("Lumivane");
}

} // namespace

// --- control column --------------------------------------------------------------------------

void FilterWindow::RegisterPageBuilder(const QString& name, PageBuilder builder)
{
    // An existing name keeps its place in the list and only its builder is swapped. A new name is
    // appended, so its page comes after all pages registered earlier.
    for (NamedBuilder& entry : PageBuilders()) {
        if (entry.name == name) {
            entry.builder = std::move(builder);
            return;
        }
    }
    PageBuilders().append({name, std::move(builder)});
}

void FilterWindow::ClearPageBuilders()
{
    // Only empties the list: pages that earlier builders already created stay in the window.
    PageBuilders().clear();
}

void FilterWindow::InitParameterControls()
{
    // Calls each builder once with this window, in registration order. With nothing registered, no
    // parameter page is built.
    for (const NamedBuilder& entry : PageBuilders())
        entry.builder(*this);
}

void FilterWindow::AddToControlColumn(QWidget* widget)
{
    // Does nothing when the tab area layout does not exist yet or the widget is null, so an early
    // call quietly drops the widget.
    if (m_tabAreaLayout && widget)
        m_tabAreaLayout->addWidget(widget);
}

void FilterWindow::CreateControlLayoutWidget(ControlLayoutWidget*& widget)
{
    // The caller's pointer is set through the reference, so the member it passes refers to the new
    // pane.
    widget = new ControlLayoutWidget(ControlLayoutWidgetMode());
    widget->setMinimumWidth(GetTabAreaWidth());
    widget->setObjectName(QStringLiteral("settingsPane"));
    widget->setStyleSheet(TWFontControl::GetFontStyle(QStringLiteral("QGroupBox"), TWFontControl::Size14, QString()));
    // Applies to the whole window, not only the pane: every widget gets the 12-point font, while
    // group box titles inside the pane get 14 points from the line above.
    setStyleSheet(TWFontControl::GetFontStyle(QStringLiteral("*"), TWFontControl::Size12, QString()));
    widget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    connect(widget, &ControlLayoutWidget::currentChanged, this, &FilterWindow::currentTabChanged);
}

QWidget* FilterWindow::AddStandardTabPage(const QString& title, const QString& name, bool expanded,
                                          ControlLayoutWidget* target)
{
    // A null target means the window's main control pane, which must already exist.
    ControlLayoutWidget* container = target ? target : m_controlLayoutWidget;
    QWidget* holder = container->CreateNewTabWidget();
    QWidget* page = container->addTab(holder, title, expanded, name);
    // In mode 2 each page is made 15 pixels wider than the tab area. When the page is a roll-up
    // panel, opening it is routed to RollUpToggled, which scrolls the panel into view.
    if (ControlLayoutWidgetMode() == 2) {
        page->setMinimumWidth(GetTabAreaWidth() + 15);
        if (auto* panel = qobject_cast<TWRollUpControl*>(page))
            connect(panel, &TWRollUpControl::VisibilityToggled, this, &FilterWindow::RollUpToggled);
    }
    return page;
}

namespace {
// Places a widget according to the page's kind: a roll-up panel's own slot, a TabWidget's column,
// or else the page's layout. A page that is none of these and has no layout does not receive the
// widget.
void AddToPage(QWidget* widget, QWidget* page)
{
    if (auto* panel = qobject_cast<TWRollUpControl*>(page)) {
        panel->AddWidget(widget);
    } else if (auto* tab = qobject_cast<TabWidget*>(page)) {
        tab->Column()->addWidget(widget);
        // The page never scrolls sideways: it is as wide as its column and scroll bar.
        const int needed = tab->widget()->sizeHint().width() + tab->verticalScrollBar()->sizeHint().width()
                           + 2 * tab->frameWidth();
        if (tab->minimumWidth() < needed)
            tab->setMinimumWidth(needed);
    } else if (page->layout()) {
        page->layout()->addWidget(widget);
    }
}
} // namespace

ParameterControl* FilterWindow::AddParameterControlToStandardTabPage(ParameterControl* control, QWidget* page,
                                                                     bool replaceKeys)
{
    // Registration comes first, so the control is wired to the parameter flow and indexed by its
    // keys before it becomes visible.
    RegisterParameterControl(control, replaceKeys);
    // Setting the minimum and the maximum to the same value fixes every control to the nominal
    // width, which lines up the column.
    control->setMinimumWidth(GetNominalControlWidth());
    control->setMaximumWidth(GetNominalControlWidth());
    AddToPage(control, page);
    return control;
}

QGroupBox* FilterWindow::AddStandardGroupBoxToStandardTabPage(const QString& title, QWidget* page)
{
    // The box gets the same fixed width as parameter controls. Its vertical layout is then
    // created, and callers add their controls to the box's layout.
    auto* box = new QGroupBox(title);
    box->setMinimumWidth(GetNominalControlWidth());
    box->setMaximumWidth(GetNominalControlWidth());
    AddToPage(box, page);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(3);
    return box;
}

void FilterWindow::RegisterParameterControl(ParameterControl* control, bool replaceKeys)
{
    // Every registered control receives each key/value pair that the window broadcasts, for
    // example while CopyCurrentParametersToControls runs.
    connect(this, &FilterWindow::CurrentParametersChanged, control, &ParameterControl::SetValueWithKey);
    // Edits made in the control come back through OnUIParameterChanged, the single path by which
    // the UI changes parameters.
    connect(control, &ParameterControl::ValueChanged, this, &FilterWindow::OnUIParameterChanged);
    // AddUndoStep is declared by each concrete control: connect by signature.
    if (control->metaObject()->indexOfSignal("AddUndoStep()") >= 0)
        connect(control, SIGNAL(AddUndoStep()), this, SLOT(AddStepToUndoStack()));
    // m_controlsByKey holds several controls per key, newest first. With replaceKeys, the newest
    // control for a key is overwritten, so the count stays the same. Otherwise the control is
    // added, so after two plain registrations for a key, values(key) has size 2 and UpdateUIState
    // keeps both in step.
    for (int key : control->GetKeys()) {
        auto it = m_controlsByKey.find(key); // the newest entry of the key
        if (replaceKeys && it != m_controlsByKey.end())
            it.value() = control;
        else
            m_controlsByKey.insert(key, control); // goes in front of the existing ones
    }
}

// Acts only when a panel opens in mode 2. It first scrolls the panel body into view with a
// 50-pixel margin. If the panel's header is still above the visible area (for example y = 400
// while the scroll value is 600), it scrolls up to 400 so the header shows.
void FilterWindow::RollUpToggled(bool visible, TWRollUpControl* panel)
{
    if (!visible || !m_controlLayoutWidget || m_controlLayoutWidget->Mode() != 2 || !panel)
        return;
    TabWidget* area = m_controlLayoutWidget->ScrollArea();
    if (panel->Body())
        area->ensureWidgetVisible(panel->Body(), 50, 50);
    const int top = panel->y();
    if (top < area->verticalScrollBar()->value())
        area->verticalScrollBar()->setValue(top);
}

// Measures each text in a default font at 12 points and keeps the widest advance. An empty list
// gives 0, which is then passed through the large-font scaling.
int FilterWindow::GetMaximumWidth(const QStringList& texts)
{
    QFont font;
    font.setPointSize(12);
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const QString& text : texts)
        widest = std::max(widest, metrics.horizontalAdvance(text));
    return BaseGraphicsApplication::ScaleForLargeFonts(widest, false);
}

// --- parameter flow ----------------------------------------------------------------------------

FilterWindow::UndoList& FilterWindow::CurrentUndoList()
{
    // Each open file has its own undo history. Without an adapter, all edits share the list under
    // key -1. Indexing with [] creates an empty list on first use.
    IHostAdapter* adapter = Adapter();
    return m_undo[adapter ? adapter->GetCurrentFile() : -1];
}

QList<FilterParametersMap> FilterWindow::UndoSteps() const
{
    // The const_cast exists because CurrentUndoList may insert an empty list for a file that has
    // none yet.
    auto* self = const_cast<FilterWindow*>(this);
    return self->CurrentUndoList().steps;
}

int FilterWindow::UndoIndex() const
{
    auto* self = const_cast<FilterWindow*>(this);
    return self->CurrentUndoList().index;
}

// Stores the flag in the parameters and tells the filter together with the current mode (FiMO).
// UpdateWindowTitle later asks the filter per mode when there are several sub-filters.
void FilterWindow::SetModifiedFlag(bool modified)
{
    FilterParameters* current = Current();
    if (!current)
        return;
    current->SetParameter(Keys::SEmo, modified);
    if (pGenFilter->GetFilter())
        pGenFilter->GetFilter()->SetModified(modified, current->GetParameter<int>(Keys::FiMO));
}

// Central handler for parameter edits. It works out whether the edit returns the image to its
// saved look, updates the modified state and title, stores the value for the current file, keeps
// sibling controls in step, schedules a redraw and copies the parameters to selected batch images.
void FilterWindow::OnUIParameterChanged(int key, QVariant value)
{
    FilterParameters* current = Current();
    if (!current)
        return;
    IHostAdapter* adapter = Adapter();
    // A value set back by hand to the look the image was opened or saved with is no modification:
    // the title and the panels read as they did then, as the unsaved-changes question does.
    bool backToSaved = false;
    // The saved-look test applies only to real user edits: not while the window pushes values into
    // controls, and not while an undo or redo is applied. The test works on a copy that already
    // holds the new value.
    if (!m_copyingToControls && !m_inUndoRedo && adapter) {
        FilterParametersMap next = *current;
        next.insert(key, value);
        backToSaved = !DiffersFromSavedLook(adapter->GetCurrentFile(), next);
    }
    // Only the first change from a clean state counts usage, sets the modified flag and deselects
    // the preset in the tree. While copying to controls, only the title is refreshed.
    if (!current->GetParameter<bool>(Keys::SEmo) && !backToSaved) {
        if (!m_copyingToControls) {
            ++_UIUsage[QStringLiteral("ParamModified")];
            SetModifiedFlag(true);
            if (tempLeftWidget)
                tempLeftWidget->deselectSelectedSetting();
        }
        UpdateWindowTitle();
    }
    if (!m_copyingToControls) {
        // ReportSettingChange is armed by AddStepToUndoStack, so each undo step logs at most one
        // per-parameter usage count and then disarms it.
        if (ReportSettingChange) {
            ++_UIUsage[QStringLiteral("ParamModified:%1").arg(ParameterTypeRegistry::single.GetDescriptionForKey(key))];
            ReportSettingChange = false;
        }
        // Values are written only for user edits. While copying to controls, the parameters
        // already hold the value being shown.
        current->SetParameter(key, value);
        if (adapter) {
            // The saved marks are dropped before the parameters are stored, so the stored record
            // for the file matches the unmodified state.
            if (backToSaved)
                TakeBackSavedMarks(adapter->GetCurrentFile());
            StoreImageParameters(adapter->GetCurrentFile(), *current);
        }
        UpdateWindowTitle();
    }
    // Runs even while copying, so every control that shares this key shows the same value.
    UpdateUIState(key, value);
    if (ShouldRenderPreviewWhenKeyChanged(key))
        TriggerRedraw(RedrawParametersChanged);
    // Runs on every call, including while copying, so selected batch images follow the current
    // parameters.
    PropagateParametersToAllSelectedImagesInBatch(*current);
}

void FilterWindow::UpdateUIState(int key, QVariant value)
{
    // Only keys shared by two or more controls need syncing. The control that was just edited also
    // gets its own value back.
    const QList<ParameterControl*> controls = m_controlsByKey.values(key);
    if (controls.size() < 2)
        return;
    for (ParameterControl* control : controls)
        control->SetValueWithKey(key, value);
}

void FilterWindow::CopyCurrentParametersToControls()
{
    FilterParameters* current = Current();
    if (!current)
        return;
    m_copyingToControls = true;
    // A snapshot of the parameters, because a control's answer can change Current() during the
    // loop. m_copyingToControls makes those answers skip the modified flag, the undo stack and
    // storage.
    const FilterParametersMap map = *current; // controls may answer with changes
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        emit CurrentParametersChanged(it.key(), it.value());
        UpdateUIState(it.key(), it.value());
    }
    m_copyingToControls = false;
}

// Steps are stored oldest first, and index counts back from the newest: the step in effect is
// steps[n - 1 - index], so index 0 means the newest step is current.
void FilterWindow::AddStepToUndoStack()
{
    if (m_inUndoRedo || m_copyingToControls)
        return;
    FilterParameters* current = Current();
    if (!current)
        return;
    UndoList& list = CurrentUndoList();
    const int n = list.steps.size();
    const int p = n - 1 - list.index;
    const FilterParametersMap& map = *current;
    // If the parameters equal the step currently in effect, no step is added, so repeated calls
    // without a change do not pile up duplicates.
    if (p >= 0 && list.index >= 0 && list.steps.at(p) == map)
        return;
    // Drops the redo branch. Example: with 5 steps and index 2, the two newest steps are removed,
    // leaving 3 steps with index 0. The append then makes 4.
    while (list.index > 0 && list.steps.size() >= 2) {
        list.steps.removeLast();
        --list.index;
    }
    list.index = 0;
    list.steps.append(map);
    ReportSettingChange = true;
}

// Example: with 3 steps and index 2, the oldest step is already in effect, since 2 + 1 >= 3, so
// the call only beeps.
void FilterWindow::Undo()
{
    UndoList& list = CurrentUndoList();
    if (list.index + 1 >= list.steps.size()) {
        m_environment.beep();
        return;
    }
    ++_UIUsage[QStringLiteral("UnDo")];
    ++list.index;
    // While this flag is set, AddStepToUndoStack returns at once and OnUIParameterChanged skips
    // its saved-look test, so applying the step does not record a new step.
    m_inUndoRedo = true;
    const FilterParametersMap step = list.steps.at(list.steps.size() - 1 - list.index);
    // The modified state comes from the step itself, so undoing back to an untouched preset clears
    // the "(modified)" mark and reselects the preset.
    const bool modified = step.value(Keys::SEmo).toBool();
    pGenFilter->UseTheseParameters(step);
    SetModifiedFlag(modified);
    UpdateWindowTitle();
    m_inUndoRedo = false;
    FilterParameters* current = Current();
    if (tempLeftWidget) {
        tempLeftWidget->MarkAsSelected(current->GetParameter<QString>(Keys::SEca),
                                       current->GetParameter<QString>(Keys::SEna),
                                       current->GetParameter<bool>(Keys::SEus));
        if (modified)
            tempLeftWidget->deselectSelectedSetting();
    }
    emit UndoOccured();
}

void FilterWindow::Redo()
{
    UndoList& list = CurrentUndoList();
    // An index below 1 means the newest step is already in effect. Unlike Undo, the flag here
    // stays set until after RedoOccured is emitted, so handlers of that signal cannot add undo
    // steps.
    if (list.index < 1) {
        m_environment.beep();
        return;
    }
    ++_UIUsage[QStringLiteral("ReDo")];
    --list.index;
    m_inUndoRedo = true;
    const FilterParametersMap step = list.steps.at(list.steps.size() - 1 - list.index);
    const bool modified = step.value(Keys::SEmo).toBool();
    pGenFilter->UseTheseParameters(step);
    SetModifiedFlag(modified);
    UpdateWindowTitle();
    FilterParameters* current = Current();
    if (tempLeftWidget) {
        tempLeftWidget->MarkAsSelected(current->GetParameter<QString>(Keys::SEca),
                                       current->GetParameter<QString>(Keys::SEna),
                                       current->GetParameter<bool>(Keys::SEus));
        if (modified)
            tempLeftWidget->deselectSelectedSetting();
    }
    emit RedoOccured();
    m_inUndoRedo = false;
}

void FilterWindow::OnNewSettingLoaded()
{
    // The controls are updated first, then the redraw is scheduled. Clearing the modified flag
    // comes after the copy, which does not touch it, so a freshly loaded preset reads as
    // unmodified.
    CopyCurrentParametersToControls();
    TriggerRedraw(RedrawParametersChanged);
    SetModifiedFlag(false);
    UpdateWindowTitle();
    if (FilterParameters* current = Current()) {
        // The parameters are stored only for a real file index (0 or more), unlike
        // OnUIParameterChanged, which also stores under index -1.
        if (IHostAdapter* adapter = Adapter(); adapter && adapter->GetCurrentFile() >= 0)
            StoreImageParameters(adapter->GetCurrentFile(), *current);
        PropagateParametersToAllSelectedImagesInBatch(*current);
    }
}

void FilterWindow::Save()
{
    // The mark goes only when a preset was written: the store applies the saved preset, whose
    // newSettingLoaded() clears it (OnNewSettingLoaded). A cancelled save dialog keeps it.
    emit SaveCurrentSettings();
    UpdateWindowTitle();
}

void FilterWindow::onSaveCurrentSettings()
{
    emit SaveCurrentSettings();
    UpdateWindowTitle();
}

void FilterWindow::LoadLastSettings()
{
    LoadLastSettings(InternalFilterName());
}

void FilterWindow::LoadLastSettings(const QString& name)
{
    if (!pGenFilter || !pGenFilter->GetFilter())
        return;
    QSettings settings;
    settings.beginGroup(QStringLiteral("FilterDialog"));
    settings.beginGroup(name);
    FilterParameters defaults;
    pGenFilter->GetFilter()->InitializeParameters(defaults);
    // Starts from the filter's defaults, so keys missing from the saved XML keep their default
    // values.
    FilterParametersMap map = defaults;
    const QString text = settings.value(QStringLiteral("last used"), QString()).toString();
    if (text.isEmpty()) {
        LoadNeutralSettings();
    } else {
        XMLSettingReader().ReadSettingsFromXMLString(text, map);
        bool modified = false;
        // Older saved text may lack the modified key. It is then treated as unmodified and
        // inserted, so the applied map always carries it.
        if (map.contains(Keys::SEmo))
            modified = map.value(Keys::SEmo).toBool();
        else
            map.insert(Keys::SEmo, false);
        pGenFilter->UseTheseParameters(map);
        FilterParameters* current = Current();
        current->SetParameter(Keys::SEmo, modified);
        pGenFilter->GetFilter()->SetModified(modified, map.value(Keys::FiMO).toInt());
        LastUsedSettingWasLoaded();
        const QString category = current->GetParameter<QString>(Keys::SEca);
        const QString preset = current->GetParameter<QString>(Keys::SEna);
        const bool user = current->GetParameter<bool>(Keys::SEus);
        const QString id = SettingsManager::getInstance()->getSettingID(category, preset, user);
        // An empty id means the preset named in the saved text is no longer in the store. The
        // window then falls back to the neutral settings, which record their own undo step.
        if (!id.isEmpty()) {
            if (tempLeftWidget) {
                tempLeftWidget->MarkAsSelected(category, preset, user);
                if (modified)
                    tempLeftWidget->deselectSelectedSetting();
            }
            AddStepToUndoStack();
        } else {
            LoadNeutralSettings();
        }
    }
    UpdateWindowTitle();
}

void FilterWindow::LoadNeutralSettings()
{
    if (!pGenFilter)
        return;
    // Looks up the product's factory default preset in the store. If it exists, the tree is first
    // made to show all entries, then the preset is selected through the store and scrolled into
    // view. Otherwise only the current parameters are pushed to the controls. Either way, an undo
    // step is recorded.
    const ProductInfo& product = ProductInfo::Current();
    SettingsManager* store = SettingsManager::getInstance();
    const QString id =
        store->getSettingID(product.GetFactoryDefaultCategory(), product.GetFactoryDefaultSettingName(), false);
    if (!id.isEmpty()) {
        if (tempLeftWidget)
            tempLeftWidget->showAllf();
        store->SettingSelected(id, true);
        if (tempLeftWidget)
            tempLeftWidget->ensureSelectedIsVisible();
    } else {
        CopyCurrentParametersToControls();
    }
    AddStepToUndoStack();
}

void FilterWindow::UpdateSelectedSettingInTree()
{
    FilterParameters* current = Current();
    if (!tempLeftWidget || !current)
        return;
    tempLeftWidget->MarkAsSelected(current->GetParameter<QString>(Keys::SEca), current->GetParameter<QString>(Keys::SEna),
                                   current->GetParameter<bool>(Keys::SEus));
    if (current->GetParameter<bool>(Keys::SEmo))
        tempLeftWidget->deselectSelectedSetting();
}

// Builds "company product", then " | sub-filter" when there are two or more sub-filters, then " |
// category" and " | name" when they are not empty, then " (modified)".
void FilterWindow::UpdateWindowTitle()
{
    const ProductInfo& product = ProductInfo::Current();
    QString title = QStringLiteral("%1 %2").arg(product.GetCompanyName(), product.GetFullProductName());
    FilterParameters* current = Current();
    std::shared_ptr<Filter> filter = pGenFilter ? pGenFilter->GetFilter() : nullptr;
    if (current && filter) {
        const int mode = current->GetParameter<int>(Keys::FiMO);
        const bool several = filter->GetNumberOfFilters() >= 2;
        if (several)
            title += QStringLiteral(" | %1").arg(filter->GetFilterName(mode));
        // The names of the user's locale, else the English ones, else those of the first locale the
        // preset has names for, as the preset browser chooses: under a "C" locale the title still
        // names the preset.
        const QVariantMap names = current->GetParameter<QVariantMap>(Keys::SEls);
        QString locale = product.GetUserLocaleName();
        // Example: the names are for "de-de" and "fr-fr" and the user locale is "it-it". There is
        // no "en-us", so firstKey(), the smallest key, "de-de", is chosen. With no names at all,
        // "en-us" is chosen and both lookups give empty strings, so nothing is appended.
        if (!names.contains(locale))
            locale = names.contains(QStringLiteral("en-us")) || names.isEmpty() ? QStringLiteral("en-us")
                                                                                : names.firstKey();
        // The category uses the locale chosen for the name, so a category map without that locale
        // gives an empty string and no category is shown.
        const QString category = current->GetParameter<QVariantMap>(Keys::SElc).value(locale).toString();
        const QString name = names.value(locale).toString();
        if (!category.isEmpty())
            title += QStringLiteral(" | ") + category;
        if (!name.isEmpty())
            title += QStringLiteral(" | ") + name;
        // Modified from its preset, and by this run: an image opened with a modified preset
        // (the last used parameters, a second run from the host) reads as opened.
        if (filter->GetModified(several ? mode : -1) && CurrentLookUnsaved())
            title += tr(" (modified)");
    }
    setWindowTitle(title);
}

// --- redraw scheduling -------------------------------------------------------------------------

qint64 FilterWindow::ClockElapsed() const
{
    // Before any view change has started the clock, this returns half of the qint64 maximum, so
    // every step delay counts as passed on the first tick.
    if (m_redrawClockStart < 0)
        return std::numeric_limits<qint64>::max() / 2;
    return Now() - m_redrawClockStart;
}

void FilterWindow::TriggerRedraw(RedrawReason reason)
{
    // The cast to int lets values outside the three known reasons reach the default branch, which
    // does nothing.
    switch (static_cast<int>(reason)) {
    // Clears all three done flags and starts the 10 ms timer only if it is idle. The clock is not
    // restarted, so delays run from the last view change.
    case RedrawParametersChanged:
        m_step1Done = m_step2Done = m_previewDone = false;
        if (!m_redrawTimer.isActive())
            m_redrawTimer.start(10);
        break;
    case RedrawViewChanged:
        // The "coming soon" signal is emitted only if more than 10 ms have passed since the
        // previous view change. The clock is then restarted, so both steps wait their delays
        // again.
        if (ClockElapsed() > 10)
            emit rerunFilterComingSoon();
        m_step1Done = m_step2Done = m_previewDone = false;
        m_redrawClockStart = Now();
        break;
    case RedrawTimerTick:
        // Each step fires at most once per reset. Example: with delays of 100 and 400 ms, a tick
        // at 50 ms fires nothing, a tick at 120 ms fires step 1, and a tick at 410 ms fires step
        // 2.
        if (!m_step1Done && ClockElapsed() >= m_step1Delay) {
            emit FilterStep1();
            m_step1Done = true;
        }
        if (!m_step2Done && ClockElapsed() >= m_step2Delay) {
            emit FilterStep2();
            m_step2Done = true;
        }
        // Once the preview reports done, every later tick runs low-priority processing, until the
        // next reset clears the flag.
        if (m_previewDone)
            LowPriorityProcessing();
        break;
    default:
        break;
    }
}

void FilterWindow::RedrawTimerTimeout()
{
    TriggerRedraw(RedrawTimerTick);
}

void FilterWindow::UpdateView()
{
    TriggerRedraw(RedrawParametersChanged);
}

void FilterWindow::PreviewProcessingDone()
{
    m_previewDone = true;
}

void FilterWindow::cancelAllProcessingNoWait()
{
    // Only raises the abort flags and asks the preview to cancel. It does not wait for running
    // work to stop.
    ThumbnailFactory::getInstance()->setAbort(true);
    m_lowPriorityAbort.setAbort(true);
    if (m_preview)
        m_preview->CancelAllProcessingNoWait();
}

// --- window settings ---------------------------------------------------------------------------

bool FilterWindow::IsInvokerScripted()
{
    IHostAdapter* adapter = Adapter();
    // True when there is no adapter or the host supplied no parameters. In that case
    // RestoreSettings loads the last used settings instead of the host's.
    return !(adapter && adapter->HostProvidedParameters());
}

void FilterWindow::SaveSettings(bool final)
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("FilterDialog"));
    FilterParameters* current = Current();
    std::shared_ptr<Filter> filter = pGenFilter ? pGenFilter->GetFilter() : nullptr;
    // Only a final save records the mode. With a single sub-filter, an empty name is stored.
    if (final && filter && current)
        settings.setValue(QStringLiteral("Last Mode"),
                          filter->GetNumberOfFilters() >= 2
                              ? filter->GetInternalSubFilterName(current->GetParameter<int>(Keys::FiMO))
                              : QString());
    // The group is closed before savingGeometry, which opens its own QSettings on the same
    // "FilterDialog" group.
    settings.endGroup();
    savingGeometry();
    settings.beginGroup(QStringLiteral("FilterDialog"));
    settings.beginGroup(InternalFilterName());
    if (m_controlLayoutWidget)
        settings.setValue(QStringLiteral("last tab"), m_controlLayoutWidget->currentIndex());
    if (m_splitModeCombo)
        settings.setValue(QStringLiteral("split mode"), m_splitModeCombo->currentIndex());
    if (final && current) {
        QString xml;
        XMLSettingWriter().WriteSettingsToXMLString(xml, *current);
        settings.setValue(QStringLiteral("last used"), xml);
    }
    settings.endGroup();
    settings.endGroup();
    // The data is flushed before the store's SaveCurrent runs on a final save.
    settings.sync();
    if (final && pGenFilter)
        SettingsManager::getInstance()->SaveCurrent(true);
}

void FilterWindow::savingGeometry()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("FilterDialog"));
    QByteArray screens;
    // The format is a count followed by four qint32 values per screen (left, top, right, bottom).
    // loadingGeometry reads the same order to check that the saved window still fits the current
    // screens.
    QDataStream stream(&screens, QIODevice::WriteOnly);
    const QList<QRect> list = m_environment.screens();
    stream << qint32(list.size());
    for (const QRect& r : list)
        stream << qint32(r.left()) << qint32(r.top()) << qint32(r.right()) << qint32(r.bottom());
    settings.setValue(QStringLiteral("screens"), screens);
    settings.setValue(QStringLiteral("geometry"), saveGeometry());
}

void FilterWindow::loadingGeometry()
{
    // The minimum size is set before any geometry is restored, so a stored geometry smaller than
    // it cannot shrink the window below it.
    setMinimumSize(MinimumMainWindowSize());
    QSettings settings;
    settings.beginGroup(QStringLiteral("FilterDialog"));
    auto maximize = [this] {
        // Without a window manager the state alone changes nothing: give the window the screen's
        // working area as well, so that it opens large either way.
        if (QScreen* screen = QGuiApplication::primaryScreen())
            setGeometry(screen->availableGeometry());
        setWindowState(windowState() | Qt::WindowMaximized);
    };
    if (!settings.contains(QStringLiteral("screens"))) {
        maximize();
        return;
    }
    QByteArray screens = settings.value(QStringLiteral("screens")).toByteArray();
    QDataStream stream(&screens, QIODevice::ReadOnly);
    qint32 count = 0;
    stream >> count;
    const QList<QRect> now = m_environment.screens();
    // A negative count or fewer screens now than were stored makes the window maximize. This check
    // also guarantees that now.at(i) in the loop below is in range.
    if (stream.status() != QDataStream::Ok || count < 0 || now.size() < count) {
        maximize();
        return;
    }
    for (int i = 0; i < count; ++i) {
        qint32 l = 0, t = 0, r = 0, b = 0;
        stream >> l >> t >> r >> b;
        const QRect stored(QPoint(l, t), QPoint(r, b));
        // Each stored screen must lie inside the current screen at the same index. Example: a
        // stored screen of 1920×1080 inside a current one of 1280×1024 fails, and the window
        // maximizes.
        if (stream.status() != QDataStream::Ok || !now.at(i).contains(stored)) {
            maximize();
            return;
        }
    }
    if (!settings.contains(QStringLiteral("geometry")) || !restoreGeometry(settings.value(QStringLiteral("geometry")).toByteArray()))
        maximize();
}

void FilterWindow::RestoreSettings()
{
    loadingGeometry();
    QSettings settings;
    settings.beginGroup(QStringLiteral("FilterDialog"));
    settings.beginGroup(InternalFilterName());
    if (m_controlLayoutWidget)
        m_controlLayoutWidget->setCurrentIndex(settings.value(QStringLiteral("last tab"), 0).toInt());
    if (m_splitModeCombo) {
        // The blocker stops the index change from emitting signals, and the split mode is applied
        // once, explicitly, through HandleSplitModeChange.
        const QSignalBlocker block(m_splitModeCombo);
        m_splitModeCombo->setCurrentIndex(settings.value(QStringLiteral("split mode"), 0).toInt());
        HandleSplitModeChange();
    }
    settings.endGroup();
    settings.endGroup();
    bool hostParameters = false;
    // Parameters come either from the last used settings, or from the host's parameters for the
    // current file. The host path pushes them to the controls, keeps their modified flag and
    // records the first undo step.
    if (IsInvokerScripted()) {
        LoadLastSettings(InternalFilterName());
    } else if (IHostAdapter* adapter = Adapter(); adapter && pGenFilter) {
        hostParameters = true;
        pGenFilter->SetParameters(adapter->GetParametersMap(adapter->GetCurrentFile()));
        FilterParameters* current = Current();
        const bool modified = current->GetParameter<bool>(Keys::SEmo);
        CopyCurrentParametersToControls();
        TriggerRedraw(RedrawParametersChanged);
        SetModifiedFlag(modified);
        UpdateWindowTitle();
        AddStepToUndoStack();
    }
    // Preset tries counted before the dialog was ready are cleared, so usage counts start with the
    // user's own actions.
    _UIUsage.remove(QStringLiteral("UserSettingsTried"));
    _UIUsage.remove(QStringLiteral("FactorySettingsTried"));
    // The host's plain preset name and category are written under the user's locale in the
    // localized maps, replacing any entry for that locale. UpdateWindowTitle has already run
    // before this update.
    if (hostParameters) {
        UpdateSelectedSettingInTree();
        FilterParameters* current = Current();
        const QString locale = ProductInfo::Current().GetUserLocaleName();
        QVariantMap names = current->GetParameter<QVariantMap>(Keys::SEls);
        QVariantMap categories = current->GetParameter<QVariantMap>(Keys::SElc);
        names.insert(locale, current->GetParameter<QString>(Keys::SEna));
        categories.insert(locale, current->GetParameter<QString>(Keys::SEca));
        current->SetParameter(Keys::SEls, names);
        current->SetParameter(Keys::SElc, categories);
    }
}
