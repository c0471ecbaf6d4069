// Preview tools: hand, zoom and in-preview tools, before and after, split view, zoom choices, the
// navigator, the background, and the window's keyboard map (its application-wide event filter).
#include "window/FilterWindow.h"
#include "window/MultipleThumbnailsWidget.h"
#include "filter/params/ParameterKeys.h"

#include "app/BaseGraphicsApplication.h"
#include "controls/TWRollUpControl.h"
#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/UIUsage.h"
#include "controls/ComboBox.h"
#include "controls/SliderEditBox.h"
#include "preview/Preview.h"
#include "preview/PreviewView.h"
#include "preview/ThumbnailWidget.h"
#include "presetbrowser/PresetPanel.h"
#include "window/CustomButton.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTextEdit>
#include <QToolButton>
#include <QWindow>

namespace {

const char* const kSplitCounters[] = {"SplitMode-NO_SPLIT", "SplitMode-HORIZONTAL", "SplitMode-VERTICAL",
                                      "SplitMode-HORIZONTAL_BA", "SplitMode-VERTICAL_BA"};

struct ZoomEntry
{
    const char* text;
    double factor;
};
const ZoomEntry kZoomMenu[] = {{"1:16", 0.0625}, {"1:8", 0.125}, {"1:4", 0.25}, {"1:2", 0.5}, {"2:1", 2.0},
                               {"3:1", 3.0},     {"4:1", 4.0},   {"8:1", 8.0},   {"11:1", 11.0}, {"16:1", 16.0}};

// A widget that takes typed text: letters, digits, blanks and punctuation are its input.
bool TakesTyping(const QWidget* w)
{
    if (!w)
        return false;
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w)
        || qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w))
        return true;
    const auto* combo = qobject_cast<const QComboBox*>(w);
    return combo && combo->isEditable();
}

// Whether a key event e for o belongs to the window's key map. The window acts only on keys of its
// own widgets while no modal dialog or pop-up (a menu, a completion list) has the keyboard, and
// never on what the user types into a field. The platform delivers a key to the window object
// first and then to the focus widget, and a key the focus widget ignores travels on to its
// parents: while the focus is in a text field all of these are the field's typing. A copy of a
// window key that a field sends on to its holder (not from the platform) is for the window.
bool KeyIsForWindow(const QWidget* window, QObject* o, const QEvent* e)
{
    const QWidget* modal = QApplication::activeModalWidget();
    if ((modal && modal != window) || QApplication::activePopupWidget())
        return false;
    const QWidget* focus = QApplication::focusWidget();
    const QWidget* receiver = nullptr;
    if (o->isWindowType()) {
        if (o != window->windowHandle())
            return false;
        receiver = focus ? focus : window;
    } else if (o->isWidgetType()) {
        receiver = static_cast<const QWidget*>(o);
    } else {
        return false;
    }
    if (receiver->window() != window || TakesTyping(receiver))
        return false;
    if (e->spontaneous() && TakesTyping(focus) && receiver->isAncestorOf(focus))
        return false;
    return true;
}

// The editable field that has the keyboard focus inside the window, if any.
bool EditableFieldHasFocus(const QWidget* window)
{
    const QWidget* focus = QApplication::focusWidget();
    return focus && focus->window() == window && TakesTyping(focus);
}

// Whether a field shows text typed over what it held: its own line edit, or a spin box's.
bool HoldsTypedText(const QWidget* field)
{
    const auto* edit = qobject_cast<const QLineEdit*>(field);
    if (!edit && qobject_cast<const QAbstractSpinBox*>(field))
        edit = field->findChild<const QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
    return edit && edit->isModified();
}

BaseGraphicsApplication* App()
{
    return BaseGraphicsApplication::Instance();
}

} // namespace

// --- tools -------------------------------------------------------------------------------------

void FilterWindow::setHandDrag()
{
    m_handButton->setChecked(true);
    m_zoomButton->setChecked(false);
    if (m_inPreviewButton)
        m_inPreviewButton->setChecked(false);
    m_previewTool = 0;
    ManageinPreviewControlVisibility();
    m_previewView->viewport()->unsetCursor();
    m_previewView->useHandDrag();
    ++_UIUsage[QStringLiteral("HandDragSet")];
}

void FilterWindow::setZoomTool()
{
    m_handButton->setChecked(false);
    m_zoomButton->setChecked(true);
    if (m_inPreviewButton)
        m_inPreviewButton->setChecked(false);
    m_previewTool = 2;
    ManageinPreviewControlVisibility();
    m_previewView->viewport()->unsetCursor();
    m_previewView->useZoomTool();
    ++_UIUsage[QStringLiteral("ZoomToolSet")];
}

void FilterWindow::setInPreviewTool()
{
    if (!m_inPreviewButton || !m_inPreviewButton->isEnabled())
        return;
    m_handButton->setChecked(false);
    m_zoomButton->setChecked(false);
    m_inPreviewButton->setChecked(true);
    m_previewTool = 1;
    ManageinPreviewControlVisibility();
    m_previewView->viewport()->unsetCursor();
    m_previewView->useInPreviewTool();
    emit InPreviewToolSelected();
    ++_UIUsage[QStringLiteral("InPreviewModeSet")];
}

void FilterWindow::setInPreviewEnabled(bool enabled)
{
    if (m_inPreviewButton)
        m_inPreviewButton->setEnabled(enabled);
}

void FilterWindow::ManageinPreviewControlVisibility()
{
    // The framework places no in-preview controls in the scene; a product that does shows them
    // exactly while the in-preview tool is active.
}

void FilterWindow::originalPressed()
{
    if (!m_preview)
        return;
    m_preview->setShowOriginal(true);
    ++_UIUsage[QStringLiteral("OriginalPressed")];
    ManageinPreviewControlVisibility();
}

void FilterWindow::originalReleased()
{
    if (!m_preview)
        return;
    m_preview->setShowOriginal(false);
    ManageinPreviewControlVisibility();
}

void FilterWindow::HandleSplitModeChange()
{
    if (!m_splitModeCombo || !m_preview)
        return;
    const int index = m_splitModeCombo->currentIndex();
    if (index >= 0 && index <= 4) {
        m_preview->setSplitMode(static_cast<Preview::SPLITMODE>(index));
        ++_UIUsage[QString::fromLatin1(kSplitCounters[index])];
    } else {
        m_preview->setSplitMode(Preview::NO_SPLIT);
    }
    TriggerRedraw(RedrawParametersChanged);
}

// --- zoom --------------------------------------------------------------------------------------

void FilterWindow::newZoomChosen(QAction* action)
{
    if (!action)
        return;
    const double factor = action->data().toDouble();
    if (m_previewView) {
        ++_UIUsage[QStringLiteral("ZoomLevelChanged")];
        m_previewView->setZoomLevel(factor);
        if (m_zoomMenuButton && m_zoomMenuButton->defaultAction()) {
            QAction* buttonAction = m_zoomMenuButton->defaultAction();
            buttonAction->setText(action->text());
            buttonAction->setData(action->data());
            buttonAction->setChecked(true);
        }
        QSettings settings;
        settings.beginGroup(QStringLiteral("FilterDialog"));
        settings.setValue(QStringLiteral("zoom_choice"), factor);
    }
    m_zoomMode = 1;
}

void FilterWindow::ZoomMenuButtonClicked(bool)
{
    if (m_zoomMenuButton)
        newZoomChosen(m_zoomMenuButton->defaultAction());
}

void FilterWindow::newZoomValueSetInScene(double) {}

void FilterWindow::ZoomOneToOneInView()
{
    m_zoomMode = 0;
    m_zoomOneToOneAction->setChecked(true);
}

void FilterWindow::ZoomFitInView(double)
{
    m_zoomFitAction->setChecked(true);
}

void FilterWindow::ZoomStepped(double factor)
{
    // An exclusive group keeps one action checked: switch it off to leave every entry off.
    m_zoomActionGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    QAction* buttonAction = m_zoomMenuButton ? m_zoomMenuButton->defaultAction() : nullptr;
    for (QAction* action : {buttonAction, m_zoomFitAction, m_zoomOneToOneAction})
        if (action)
            action->setChecked(false);
    if (std::abs(factor - 1.0) < 1e-7)
        m_zoomOneToOneAction->setChecked(true);
    else if (buttonAction && std::abs(buttonAction->data().toDouble() - factor) < 1e-7)
        buttonAction->setChecked(true);
}

void FilterWindow::ZoomKeyToggle()
{
    if (!m_zoomedToFitByKey) {
        m_previewView->ZoomFit();
        m_zoomFitAction->setChecked(true);
        m_zoomedToFitByKey = true;
        return;
    }
    QAction* buttonAction = m_zoomMenuButton ? m_zoomMenuButton->defaultAction() : nullptr;
    if (m_zoomMode == 1) {
        if (buttonAction) {
            buttonAction->setChecked(true);
            newZoomChosen(buttonAction);
        }
    } else {
        m_previewView->ZoomOneToOne();
        m_zoomOneToOneAction->setChecked(true);
    }
    m_zoomedToFitByKey = false;
}

TWRollUpControl* FilterWindow::CreateNavigator()
{
    connect(m_previewView, &PreviewView::StepZoom, this, &FilterWindow::ZoomStepped);
    connect(m_previewView, &PreviewView::BoxZoom, this, &FilterWindow::ZoomStepped);
    m_navigator = new ThumbnailWidget(Adapter(), GetNominalControlWidth());
    m_navigator->setObjectName(QStringLiteral("Thumbnail"));
    m_navigator->setToolTip(tr("Movable box shows how much of your image is visible in the preview window"));

    auto* panel = new TWRollUpControl(tr("Navigator"), QStringLiteral("Navigator"), TWFontControl::Size17, true,
                                      nullptr, true, true, QStringLiteral("RollUpFrameStyleDarker"));
    panel->setMinimumWidth(GetTabAreaWidth() + 15);
    const int w = 6 * GetCharWidth();
    auto headerButton = [panel](QAction* action, int width) {
        auto* button = new QToolButton;
        button->setDefaultAction(action);
        button->setObjectName(QStringLiteral("NavigatorZoomButton"));
        button->setFixedWidth(width);
        panel->AddHeaderWidget(button);
        return button;
    };
    m_zoomFitAction->setChecked(true);
    headerButton(m_zoomFitAction, w);
    headerButton(m_zoomOneToOneAction, w);

    QSettings settings;
    settings.beginGroup(QStringLiteral("FilterDialog"));
    const double choice = settings.value(QStringLiteral("zoom_choice"), 0.5).toDouble();
    auto* menu = new QMenu(tr("Zoom"), this);
    QAction* matched = nullptr;
    for (const ZoomEntry& entry : kZoomMenu) {
        QAction* action = menu->addAction(QString::fromLatin1(entry.text));
        action->setCheckable(true);
        action->setData(entry.factor);
        m_zoomActionGroup->addAction(action);
        if (std::abs(entry.factor - choice) < 1e-7)
            matched = action;
    }
    connect(menu, &QMenu::triggered, this, &FilterWindow::newZoomChosen);

    m_zoomMenuButton = new QToolButton;
    m_zoomMenuButton->setObjectName(QStringLiteral("NavigatorZoomButton"));
    if (matched) {
        auto* action = new QAction(matched->text(), this);
        action->setCheckable(true);
        action->setData(matched->data());
        m_zoomActionGroup->addAction(action);
        connect(action, &QAction::triggered, this, &FilterWindow::ZoomMenuButtonClicked);
        m_zoomMenuButton->setDefaultAction(action);
    }
    m_zoomMenuButton->setFixedWidth(w + 3);
    panel->AddHeaderWidget(m_zoomMenuButton);

    auto* dropdown = new QToolButton;
    dropdown->setObjectName(QStringLiteral("NavigatorZoomDropdown"));
    dropdown->setPopupMode(QToolButton::InstantPopup);
    dropdown->setMenu(menu);
    dropdown->setFixedWidth(9);
    panel->AddHeaderWidget(dropdown);

    m_navigator->setContentsMargins(0, 0, 0, 0);
    panel->AddCenteredWidget(m_navigator);
    return panel;
}

// --- background --------------------------------------------------------------------------------

int FilterWindow::ReadBackgroundStyle()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("FilterDialog"));
    return settings.value(QStringLiteral("Preview Matte"), 0).toInt();
}

void FilterWindow::WriteBackgroundStyle(int style)
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("FilterDialog"));
    settings.setValue(QStringLiteral("Preview Matte"), style);
}

void FilterWindow::BackgroundStyleUpdated()
{
    if (!m_backgroundStyleCombo)
        return;
    WriteBackgroundStyle(m_backgroundStyleCombo->currentIndex());
    if (m_navigator)
        m_navigator->update();
    TriggerRedraw(RedrawParametersChanged);
}

void FilterWindow::changePreviewBackgroundColorFromAction(QAction* action)
{
    if (!action)
        return;
    const QString name = action->data().toString();
    if (!name.isEmpty() && m_preview)
        m_preview->setBackgroundColor(QColor(name));
}

void FilterWindow::changePreviewBackgroundColor(QColor color)
{
    if (m_preview)
        m_preview->setBackgroundColor(color);
}

// --- keyboard map ------------------------------------------------------------------------------

void FilterWindow::TakeTypedText(const QObject* clicked)
{
    QWidget* field = QApplication::focusWidget();
    if (!EditableFieldHasFocus(this) || !HoldsTypedText(field))
        return;
    const auto* clickedWidget = clicked && clicked->isWidgetType() ? static_cast<const QWidget*>(clicked) : nullptr;
    if (clickedWidget && (clickedWidget == field || field->isAncestorOf(clickedWidget)))
        return;
    field->clearFocus();
    field->setFocus(Qt::OtherFocusReason);
}

void FilterWindow::OnEnterKey()
{
    // Enter belongs to a field being edited (a value box commits with it); it saves, or in the
    // plug-in modes applies, only from elsewhere in the window.
    if (EditableFieldHasFocus(this))
        return;
    OnOk();
}

bool FilterWindow::eventFilter(QObject* o, QEvent* e)
{
    // Every event of the process passes here: switch on the type first, allocate nothing.
    switch (e->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(e);
        const int k = key->key();
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (key->isAutoRepeat()) {
            if ((k == Qt::Key_Space || k == Qt::Key_Comma || k == Qt::Key_Period || k == Qt::Key_Backslash)
                && KeyIsForWindow(this, o, e))
                return true;
            return false;
        }
        // A key event may pass several receivers (the focus widget, then its parents): the
        // before view ends with any key, and that is idempotent.
        if (m_originalButton && m_originalButton->isDown())
            m_originalButton->setDown(false);
        if (m_preview && m_preview->isShowOriginal() && !m_beforeViewKeyHeld) {
            m_preview->setShowOriginal(false);
            ManageinPreviewControlVisibility();
        }
        if (!KeyIsForWindow(this, o, e))
            return false;
        if (k == Qt::Key_Space || k == Qt::Key_Backslash) {
            if (!m_beforeViewKeyHeld) {
                originalPressed();
                m_beforeViewKeyHeld = true;
                if (App())
                    App()->SetShowOriginal(true);
                if (m_previewView)
                    m_previewView->spacePressed();
            }
            return true;
        }
        if (mods == Qt::NoModifier) {
            if (k == Qt::Key_H) {
                setHandDrag();
                return true;
            }
            if (k == Qt::Key_Z) {
                ZoomKeyToggle();
                return true;
            }
            if (k == Qt::Key_A) {
                if (pGenFilter && pGenFilter->GetFilter() && pGenFilter->GetFilter()->HasInPreviewControls())
                    setInPreviewTool();
                return true;
            }
        }
        if ((k == Qt::Key_Control || k == Qt::Key_Alt) && m_previewView && o != m_previewView
            && o != m_previewView->viewport()) {
            QKeyEvent copy(key->type(), k, key->modifiers());
            QApplication::sendEvent(m_previewView, &copy);
            return false;
        }
        const bool choiceWidget = qobject_cast<QComboBox*>(o) || qobject_cast<QAbstractSpinBox*>(o);
        if (k == Qt::Key_Period || k == Qt::Key_Comma) {
            if (choiceWidget)
                return false;
            if (tempLeftWidget) {
                if (k == Qt::Key_Period)
                    tempLeftWidget->movetoNextSetting();
                else
                    tempLeftWidget->movetoPreviousSetting();
            }
            return true;
        }
        if (mods == Qt::ControlModifier) {
            if ((k == Qt::Key_A || k == Qt::Key_D) && m_batchStrip) {
                if (k == Qt::Key_A)
                    m_batchStrip->SetSelectedStateForAllThumbnails(true);
                else
                    m_batchStrip->ClearSelection();
                return true;
            }
            if (k == Qt::Key_C && pGenFilter) {
                m_copiedParameters = pGenFilter->CurrentParameters();
                return false;
            }
            // Pasting into the batch: only where the strip has the focus (the event reaches the
            // strip first), and only what was copied (nothing before the first copy).
            if (k == Qt::Key_V && m_batchStrip && o == m_batchStrip && m_batchStrip->hasFocus()
                && m_copiedParameters.contains(Keys::FiMO)) {
                BatchPasteOperation(m_copiedParameters);
                return false;
            }
        }
        if (k == Qt::Key_Enter && (key->modifiers() & Qt::KeypadModifier)) {
            e->ignore();
            return true;
        }
        // Return, Enter and Escape that a value field sends on (it was not being typed into, or
        // has just dropped its typing) are the window's own. The platform's keys reach the
        // window's shortcuts instead, or belong to a field that lets them travel on.
        if ((k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Escape) && mods == Qt::NoModifier
            && dynamic_cast<const SentOnKeyEvent*>(key)) {
            if (k == Qt::Key_Escape)
                OnCancel();
            else
                OnOk();
            return true;
        }
        return false;
    }
    case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(e);
        const int k = key->key();
        const bool forWindow = KeyIsForWindow(this, o, e);
        if (k == Qt::Key_Space || k == Qt::Key_Backslash) {
            // The before view ends when its key comes up, wherever the focus went meanwhile.
            if (!key->isAutoRepeat() && m_beforeViewKeyHeld) {
                m_beforeViewKeyHeld = false;
                if (App())
                    App()->SetShowOriginal(false);
                if (m_preview)
                    m_preview->setShowOriginal(false);
                ManageinPreviewControlVisibility();
                if (m_previewView)
                    m_previewView->spaceReleased();
            }
            return forWindow;
        }
        // A modifier's release reaches the view wherever the keyboard is: its press may have gone
        // to the view (over the photo, or from the window) while the release goes to a value box
        // or a dialog, and the view would stay in its temporary zoom tool.
        if (!key->isAutoRepeat() && (k == Qt::Key_Control || k == Qt::Key_Alt || k == Qt::Key_Shift)
            && m_previewView && o != m_previewView && o != m_previewView->viewport()) {
            QKeyEvent copy(key->type(), k, key->modifiers());
            QApplication::sendEvent(m_previewView, &copy);
        }
        return false;
    }
    case QEvent::WindowDeactivate:
        // The window loses the keyboard: a modifier held now comes up elsewhere.
        if (o == this && m_previewView)
            m_previewView->endKeyTool();
        return false;
    case QEvent::ShortcutOverride: {
        // Return and Enter in an editable field are the field's own (a value box commits its
        // value with them): the window's Enter shortcut never sees them.
        const int k = static_cast<QKeyEvent*>(e)->key();
        const bool mine = o->isWindowType() ? o == windowHandle()
                                            : o->isWidgetType() && static_cast<QWidget*>(o)->window() == this;
        if ((k == Qt::Key_Return || k == Qt::Key_Enter) && mine && EditableFieldHasFocus(this)) {
            e->accept();
            return true;
        }
        return false;
    }
    case QEvent::Shortcut:
        TakeTypedText();
        return false;
    case QEvent::MouseButtonPress:
        // A click on a widget that takes the keyboard has moved it there before this point; a
        // button that does not (the preset pane's "+", the batch buttons) acts on the typed text too.
        if (o->isWidgetType())
            TakeTypedText(o);
        return false;
    case QEvent::Wheel:
        if (qobject_cast<QComboBox*>(o) || qobject_cast<QCheckBox*>(o) || qobject_cast<QToolButton*>(o)
            || qobject_cast<QPushButton*>(o)) {
            e->ignore();
            return true;
        }
        return false;
    case QEvent::Close:
        if (o == qApp) {
            QTimer::singleShot(0, this, &FilterWindow::OnCancel);
            e->ignore();
            return true;
        }
        return false;
    case QEvent::ToolTip:
        return !m_showToolTips;
    default:
        return false;
    }
}
