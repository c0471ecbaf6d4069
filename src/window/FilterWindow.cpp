// The editor window's construction: members, widget tree, OK and Cancel, actions, shortcuts,
// tool bar, preview and its context menu, width rules and resizing.
#include "window/FilterWindow.h"
#include "window/MultipleThumbnailsWidget.h"

#include "app/BaseGraphicsApplication.h"
#include "controls/ParameterControl.h"
#include "controls/PresetStoreDialogsBridge.h"
#include "controls/ToolBarStyle.h"
#include "controls/TWRollUpControl.h"
#include "controls/core/TWFontControl.h"
#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "filter/presets/SettingsManager.h"
#include "filter/UIUsage.h"
#include "online/Analytics.h"
#include "controls/ComboBox.h"
#include "preview/Preview.h"
#include "preview/PreviewView.h"
#include "preview/ThumbnailWidget.h"
#include "presetbrowser/PresetPanel.h"
#include "resources/LumivaneResources.h"
#include "window/ControlLayoutWidget.h"
#include "window/CustomButton.h"
#include "window/NotifierButton.h"
#include "window/PaneAutoHide.h"
#include "window/PreferencesDialog.h"

#include <QAction>
#include <QActionGroup>
#include <QDateTime>
#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

// Reads TooltipsEnabled in group FilterDialog; a missing key counts as enabled. The constructor
// reads it, and PreferencesClosed reads it again.
bool GetShowToolTipsPreferenceOption()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("FilterDialog"));
    return settings.value(QStringLiteral("TooltipsEnabled"), true).toBool();
}

// Lists the window's shortcuts as data, built once on the first call. Each entry holds the key
// text (empty when the second field gives a standard key instead), the context and the command
// name. The last field is 1 only for the open and remove entries, whose shortcuts createMenu
// makes. The entries and contexts match the shortcuts made in CreateActions, CreatePreviewWidget
// and createMenu, so a change to one belongs in the other.
const QList<WindowShortcut>& WindowShortcutTable()
{
    static const QList<WindowShortcut> table = {
        {"Ctrl+Z", 0, Qt::WidgetWithChildrenShortcut, "Undo", 0},
        {"Ctrl+Y", 0, Qt::WidgetWithChildrenShortcut, "Redo", 0},
        {"Ctrl+R", 0, Qt::WindowShortcut, "LoadNeutralSettings", 0},
        {"Home", 0, Qt::WindowShortcut, "LoadNeutralSettings", 0},
        {"Ctrl+L", 0, Qt::WindowShortcut, "LoadLastSettings", 0},
        {"Ctrl+S", 0, Qt::WindowShortcut, "Save", 0},
        {"Ctrl+/", 0, Qt::WindowShortcut, "Help", 0},
        {"CTRL+0", 0, Qt::ApplicationShortcut, "ZoomFit", 0},
        {"CTRL+ALT+0", 0, Qt::ApplicationShortcut, "ZoomOneToOne", 0},
        {"Ctrl+=", 0, Qt::WindowShortcut, "ZoomIn", 0},
        {"", QKeySequence::ZoomIn, Qt::WindowShortcut, "ZoomIn", 0},
        {"", QKeySequence::ZoomOut, Qt::WindowShortcut, "ZoomOut", 0},
        {"Escape", 0, Qt::WindowShortcut, "OnCancel", 0},
        {"Enter", 0, Qt::WindowShortcut, "OnEnterKey", 0},
        {"Return", 0, Qt::WindowShortcut, "OnEnterKey", 0},
        {"Ctrl+O", 0, Qt::WidgetWithChildrenShortcut, "showFileOpen", 1},
        {"Ctrl+W", 0, Qt::WidgetWithChildrenShortcut, "removeSelected", 1},
    };
    return table;
}

namespace {

// Gives the milliseconds since the first call, from a monotonic timer started on that call; the
// first call therefore gives about 0. It is the default clock hook.
qint64 SteadyMilliseconds()
{
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer.elapsed();
}

QIcon ThreeStateIcon(const QString& normal, const QString& hover, const QString& checked = QString())
{
    // From the files, so that each picture's @2x form is taken on a screen of pixel ratio 2.
    QIcon icon;
    // Normal and hover pictures serve the unchecked state. The checked picture, when given, serves
    // the On state both normal and hovered, so a checked button looks the same under the pointer.
    icon.addFile(normal, QSize(), QIcon::Normal, QIcon::Off);
    if (!hover.isEmpty())
        icon.addFile(hover, QSize(), QIcon::Active, QIcon::Off);
    if (!checked.isEmpty()) {
        icon.addFile(checked, QSize(), QIcon::Normal, QIcon::On);
        icon.addFile(checked, QSize(), QIcon::Active, QIcon::On);
    }
    return icon;
}

int LaunchMode()
{
    // The host adapter's launch mode, or 1 when there is no general filter or it has no adapter.
    IHostAdapter* adapter = pGenFilter ? pGenFilter->GetHostAdapter() : nullptr;
    return adapter ? adapter->launchMode() : 1;
}

} // namespace

FilterWindow::Environment& FilterWindow::DefaultEnvironment()
{
    // The Environment each window starts from. Hooks set in it before a window is built take the
    // place of the defaults the constructor would install.
    static Environment environment;
    return environment;
}

FilterWindow::FilterWindow(QWidget* parent)
    : QMainWindow(parent, BaseGraphicsApplication::Instance() ? BaseGraphicsApplication::Instance()->GetDefaultDialogFlags()
                                                              : BaseGraphicsApplication::DialogFlagsForLaunchMode(LaunchMode())),
      m_environment(DefaultEnvironment())
{
    InitLumivaneResources();
    InstallPresetStoreDialogs();
    // Only hooks left empty get defaults: the clock from SteadyMilliseconds, beep from the system
    // beep, and screens from the geometry of each screen in QGuiApplication's list.
    if (!m_environment.clock)
        m_environment.clock = &SteadyMilliseconds;
    if (!m_environment.beep)
        m_environment.beep = [] { QApplication::beep(); };
    if (!m_environment.screens)
        m_environment.screens = [] {
            QList<QRect> list;
            for (QScreen* screen : QGuiApplication::screens())
                list.append(screen->geometry());
            return list;
        };
    m_showToolTips = GetShowToolTipsPreferenceOption();
    m_filesAddedClock = Now() - 3600 * 1000; // new images make themselves current at once

    setObjectName(QStringLiteral("FilterWindow"));
    setAcceptDrops(true);

    // Without a general filter the window gets no setting or file signals. With a filter but no
    // adapter, only newSettingLoaded is connected.
    if (pGenFilter) {
        connect(pGenFilter, &GeneralFilter::newSettingLoaded, this, &FilterWindow::OnNewSettingLoaded);
        if (IHostAdapter* adapter = pGenFilter->GetHostAdapter()) {
            connect(adapter, &IHostAdapter::ImagePyramidDone, this, &FilterWindow::ForceReloadOfImages);
            connect(adapter, &IHostAdapter::FilesAdded, this, &FilterWindow::filesAdded);
            connect(adapter, &IHostAdapter::FilesRemoved, this, &FilterWindow::filesRemoved);
        }
    }
    connect(&m_redrawTimer, &QTimer::timeout, this, &FilterWindow::RedrawTimerTimeout);
    // Started in the constructor, before Init, so the 10 ms tick runs from construction to
    // destruction.
    m_redrawTimer.start(10);
    // The application-wide filter sees events for every object; the destructor removes it first,
    // before anything else is torn down.
    qApp->installEventFilter(this);

    StopPropagatingSettings = false;
    // The analytics question is asked 200 ms later through the event loop, after construction has
    // returned.
    QTimer::singleShot(200, this, &FilterWindow::RequestPermisionForAnalytics);
}

FilterWindow::~FilterWindow()
{
    qApp->removeEventFilter(this);
    // Runs before the cursor and controls are dealt with and before any member is destroyed.
    WaitForBatchThumbnail();
    // Restores the override cursor only when this window has recorded setting one.
    if (m_closeWaitCursor)
        QApplication::restoreOverrideCursor();
    // A value box that still has the focus commits its text when the widgets go: this window
    // takes no more values by then.
    for (ParameterControl* control : std::as_const(m_controlsByKey))
        disconnect(control, nullptr, this, nullptr);
    // When the left pane's payload is the preset panel's own widget, tempLeftWidget is set to null
    // before the members go.
    if (m_leftPane && tempLeftWidget && m_leftPane->Payload() == tempLeftWidget->Widget())
        tempLeftWidget = nullptr;
}

IHostAdapter* FilterWindow::Adapter() const
{
    // Null without a general filter; every caller here checks the result.
    return pGenFilter ? pGenFilter->GetHostAdapter() : nullptr;
}

FilterParameters* FilterWindow::Current() const
{
    return pGenFilter ? &pGenFilter->CurrentParameters() : nullptr;
}

void FilterWindow::Init()
{
    // Order matters: the controls must exist before RestoreSettings applies saved state. The
    // host's images are loaded on a later event-loop turn, after Init has returned.
    InitControls();
    RestoreSettings();
    UpdateWindowTitle();
    QTimer::singleShot(0, this, &FilterWindow::updateImagesFromHost);
}

void FilterWindow::InitControls()
{
    // Launch mode is read once here. Mode 3 gives a Cancel button and hides the batch strip; modes
    // 1 and 2 add the batch buttons. Only mode 1 gets the add-images button and a visible menu
    // bar.
    const int mode = LaunchMode();
    // Actions come first because the tool bar's help menu and the preview's zoom connections use
    // them. The preview view must exist before the central layout takes it.
    CreateActions();
    m_toolBar = CreateToolBar();
    CreatePreviewWidget();

    m_centralPanelWidget = new QWidget;
    m_centralPanelWidget->setObjectName(QStringLiteral("centralPanelWidget"));
    auto* centralLayout = new QHBoxLayout(m_centralPanelWidget);
    centralLayout->setContentsMargins(1, 0, 1, 1);
    centralLayout->setSpacing(0);
    centralLayout->addWidget(m_previewView, 1);

    m_toolBarRowLayout = new QHBoxLayout;
    m_toolBarRowLayout->addStretch();
    m_toolBarRowLayout->addWidget(m_toolBar);
    m_toolBarRowLayout->addStretch();

    m_tabAreaLayout = new QVBoxLayout;
    m_tabAreaLayout->setSpacing(0);
    m_rightPaneWidget = new QWidget(this);
    m_rightPaneWidget->setObjectName(QStringLiteral("rightPaneWidget"));
    auto* rightLayout = new QVBoxLayout(m_rightPaneWidget);
    rightLayout->setSpacing(0);
    rightLayout->setContentsMargins(1, 0, 0, 0);
    rightLayout->addLayout(m_tabAreaLayout);
    m_rightPaneWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);

    {
        QSettings settings;
        settings.beginGroup(QStringLiteral("FilterDialog"));
        // Until the stored import flag is true, the user settings import is scheduled 200 ms
        // later, on every start.
        if (!settings.value(QStringLiteral("User Settings Imported"), false).toBool())
            QTimer::singleShot(200, this, &FilterWindow::runUserSettingsImport);
    }
    // SaveCurrentSettings is routed to the settings manager only when a general filter exists.
    if (pGenFilter)
        connect(this, &FilterWindow::SaveCurrentSettings, SettingsManager::getInstance(),
                qOverload<>(&SettingsManager::SaveCurrent));

    // The control area and its parameter controls are built before the OK strip and the grid that
    // place them.
    CreateControlLayoutWidget(m_controlLayoutWidget);
    InitParameterControls();
    m_tabAreaLayout->addWidget(m_controlLayoutWidget);

    // The OK and Cancel strip.
    m_bottomRightWidget = new QWidget;
    m_bottomRightWidget->setObjectName(QStringLiteral("bottomRightWidget"));
    m_bottomRightWidget->setMinimumWidth(GetTabAreaWidth());
    auto* strip = new QHBoxLayout(m_bottomRightWidget);
    m_okButton = new QPushButton(tr("OK"));
    m_okButton->setObjectName(QStringLiteral("mainOKButton"));
    connect(m_okButton, &QPushButton::clicked, this, &FilterWindow::OnOk);
    // Mode 3 labels it Cancel and every other mode Quit; UpdateOKCancelButtons sets the tooltip.
    m_cancelButton = new QPushButton(mode == 3 ? tr("Cancel") : tr("Quit"));
    m_cancelButton->setObjectName(QStringLiteral("mainCancelButton"));
    connect(m_cancelButton, &QPushButton::clicked, this, &FilterWindow::OnCancel);
    const QString buttonFont = TWFontControl::GetFontStyle(QStringLiteral("QPushButton"), TWFontControl::Size14, QString());
    for (QPushButton* button : {m_okButton, m_cancelButton}) {
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        button->setStyleSheet(buttonFont);
    }
    strip->addWidget(m_cancelButton);

    // The four batch buttons are created only in modes 1 and 2. Code that uses m_nextButton and
    // the others elsewhere has to allow for the modes without them.
    if (mode == 1 || mode == 2) {
        struct BatchButton
        {
            // A reference to the member, so the loop stores each new button straight into its
            // field.
            QToolButton*& member;
            const char* normal;
            const char* hover;
            const char* disabled;
            const char* toolTip;
            void (FilterWindow::*slot)();
        };
        const BatchButton buttons[] = {
            {m_nextButton, ":icons/RightArrow_Normal", ":icons/RightArrow_Hover", ":icons/RightArrow_Disabled",
             QT_TR_NOOP("Move to the next image in the batch"), &FilterWindow::MoveNext},
            {m_previousButton, ":icons/LeftArrow_Normal", ":icons/LeftArrow_Hover", ":icons/LeftArrow_Disabled",
             QT_TR_NOOP("Move to the previous image in the batch"), &FilterWindow::MovePrevious},
            {m_selectAllButton, ":icons/SelectAllNone_Normal", ":icons/SelectAllNone_Hover", nullptr,
             QT_TR_NOOP("Select or deselect all images in the batch"), &FilterWindow::SelectAllNone},
            {m_addImagesButton, ":/icons/plus_normal", ":/icons/plus_active", nullptr,
             QT_TR_NOOP("Add new image(s) to batch"), &FilterWindow::showFileOpen},
        };
        // Each icon gets normal and hover pictures, and the arrows a disabled picture as well. The
        // button takes the icon's first available size when there is one. QT_TR_NOOP only marks
        // the tooltip text, and tr translates it here.
        for (const BatchButton& b : buttons) {
            auto* button = new QToolButton;
            QIcon icon = ThreeStateIcon(QString::fromLatin1(b.normal), QString::fromLatin1(b.hover));
            if (b.disabled)
                icon.addFile(QString::fromLatin1(b.disabled), QSize(), QIcon::Disabled, QIcon::Off);
            button->setIcon(icon);
            const QList<QSize> sizes = icon.availableSizes();
            if (!sizes.isEmpty())
                button->setIconSize(sizes.first());
            button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            button->setAutoRaise(true);
            button->setToolTip(tr(b.toolTip));
            connect(button, &QToolButton::clicked, this, b.slot);
            b.member = button;
        }
    }

    m_okButton->setDefault(true);
    UpdateOKCancelButtons();
    // The strip runs Cancel, then add-images (mode 1), then previous, select-all and next (modes 1
    // and 2), and OK last.
    if (mode == 1)
        strip->addWidget(m_addImagesButton);
    if (mode == 1 || mode == 2) {
        strip->addWidget(m_previousButton);
        strip->addWidget(m_selectAllButton);
        strip->addWidget(m_nextButton);
    }
    strip->addWidget(m_okButton);

    // The batch strip must exist before the bottom pane wraps it below; the buttons' texts are set
    // again once it does.
    CreateBatchWidget();
    UpdateOKCancelButtons();

    // Grid, panes and the preset panel.
    m_mainGrid = new QGridLayout;
    m_mainGrid->setSpacing(0);
    m_mainGrid->setContentsMargins(0, 0, 0, 0);
    QWidget* presetWidget = nullptr;
    // A registered preset panel factory may supply the left pane's widget. When there is no
    // factory, or it returns null or a panel without a widget, the label below takes its place.
    if (const PresetPanelFactory& factory = RegisteredPresetPanelFactory()) {
        tempLeftWidget = factory(this);
        if (tempLeftWidget)
            presetWidget = tempLeftWidget->Widget();
    }
    if (!presetWidget) {
        // Until a preset browser is part of the build, the pane holds a quiet placeholder.
        auto* placeholder = new QLabel(tr("Presets"), this);
        placeholder->setObjectName(QStringLiteral("presetPlaceholder"));
        placeholder->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        placeholder->setMinimumWidth(180);
        placeholder->setMargin(12);
        presetWidget = placeholder;
    }
    // Holds whichever widget the left pane got, the factory's or the label.
    m_presetPlaceholder = presetWidget;

    m_leftPane = new PaneAutoHide(this, PaneAutoHide::LEFT, presetWidget, QStringLiteral("leftPane"), false);
    // Row 0 has the preset pane in column 0 and the central panel over columns 1 and 2, with the
    // right pane inside it to the right of the preview. Row 1 has the tool bar over columns 0 and
    // 1 and the OK strip in column 2. Row 2 has the batch strip over all three columns.
    m_mainGrid->addWidget(m_leftPane, 0, 0, 1, 1);
    m_mainGrid->addWidget(m_centralPanelWidget, 0, 1, 1, 2);
    m_rightPane = new PaneAutoHide(this, PaneAutoHide::RIGHT, m_rightPaneWidget, QStringLiteral("rightPane"), false);
    centralLayout->addWidget(m_rightPane);
    auto* toolBarRow = new QWidget;
    toolBarRow->setObjectName(QStringLiteral("mainToolBar"));
    toolBarRow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    toolBarRow->setLayout(m_toolBarRowLayout);
    m_mainGrid->addWidget(toolBarRow, 1, 0, 1, 2);
    m_mainGrid->addWidget(m_bottomRightWidget, 1, 2, 1, 1);
    m_bottomPane = new PaneAutoHide(this, PaneAutoHide::BOTTOM, m_batchStrip, QStringLiteral("bottomPane"), false);
    m_bottomPane->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    m_mainGrid->addWidget(m_bottomPane, 2, 0, 1, 3);
    auto* central = new QWidget;
    central->setLayout(m_mainGrid);
    setCentralWidget(central);
    m_batchStrip->setMinimumHeight(100);
    // Only column 1 and row 0 stretch, so extra window size goes to the preview area.
    m_mainGrid->setColumnStretch(0, 0);
    m_mainGrid->setColumnStretch(1, 10);
    m_mainGrid->setColumnStretch(2, 0);
    m_mainGrid->setRowStretch(0, 10);
    m_mainGrid->setRowStretch(1, 0);

    IHostAdapter* adapter = Adapter();
    // The batch strip is hidden in mode 3, without an adapter, or with one file or none.
    if (mode == 3 || !adapter || adapter->NumberOfFiles() <= 1)
        m_bottomPane->hide();

    if (m_navigator)
        connect(m_preview, &Preview::CurrentRectangleChanged, m_navigator, &ThumbnailWidget::setCurrentRectangle);
    connect(m_preview, &Preview::CurrentZoomChanged, this, &FilterWindow::newZoomValueSetInScene);
    if (m_navigator)
        connect(m_navigator, &ThumbnailWidget::viewRecentered, m_previewView, &PreviewView::recenterView);
    connect(m_zoomButton, &CustomButton::doubleClicked, m_previewView, &PreviewView::ZoomOneToOne);

    // The in-preview tool is chosen at start only when the filter has in-preview controls and its
    // button exists and is enabled; otherwise the hand tool is.
    const bool inPreview = pGenFilter && pGenFilter->GetFilter() && pGenFilter->GetFilter()->HasInPreviewControls();
    if (inPreview && m_inPreviewButton && m_inPreviewButton->isEnabled())
        setInPreviewTool();
    else
        setHandDrag();

    createMenu();
    // The menu bar shows only in launch mode 1, the one mode where createMenu adds anything.
    menuBar()->setVisible(mode == 1);
}

void FilterWindow::UpdateOKCancelButtons()
{
    // Does nothing until both buttons exist. Text and tooltips follow the launch mode: 1 gives
    // Save, 2 and the rest give Apply. In mode 2 with two or more files, OK gets the batch-session
    // tip; with one file it gets the plain apply tip.
    if (!m_okButton || !m_cancelButton)
        return;
    IHostAdapter* adapter = Adapter();
    const int mode = LaunchMode();
    const QString cancelTip = tr("Cancels the filter and closes the preview window.  All previous work will be lost.");
    if (mode == 1) {
        m_okButton->setText(tr("Save"));
        m_okButton->setToolTip(tr("Save changes"));
        m_cancelButton->setToolTip(cancelTip);
    } else if (mode == 2) {
        m_okButton->setText(tr("Apply"));
        if (adapter && adapter->NumberOfFiles() >= 2)
            m_okButton->setToolTip(tr("Finish the batch session. The current setting will be applied to any "
                                      "unmodified images in the batch list."));
        else
            m_okButton->setToolTip(tr("Apply the filter with the current setting"));
        m_cancelButton->setToolTip(cancelTip);
    } else {
        m_okButton->setText(tr("Apply"));
        m_okButton->setToolTip(tr("Applies the filter with the current setting"));
        m_cancelButton->setToolTip(tr("Cancels the filter and closes the preview window"));
    }
    // Only mode 1 sets OK's enabled state: it needs at least one image id. Other modes leave the
    // state as it is.
    if (mode == 1)
        m_okButton->setEnabled(adapter && !adapter->GetAllIDs().isEmpty());
}

void FilterWindow::CreateActions()
{
    // Fit and 1:1 are checkable in one exclusive group, so checking one unchecks the other; zoom
    // in and out are plain actions. Their triggers are connected to the view in
    // CreatePreviewWidget.
    m_zoomActionGroup = new QActionGroup(this);
    m_zoomActionGroup->setExclusive(true);
    m_zoomOneToOneAction = new QAction(tr("1:1"), this);
    m_zoomOneToOneAction->setToolTip(tr("Zoom to the actual pixels"));
    m_zoomOneToOneAction->setCheckable(true);
    m_zoomFitAction = new QAction(tr("Fit"), this);
    m_zoomFitAction->setToolTip(tr("Shrink the image to fit in the preview window"));
    m_zoomFitAction->setCheckable(true);
    m_zoomActionGroup->addAction(m_zoomFitAction);
    m_zoomActionGroup->addAction(m_zoomOneToOneAction);
    m_zoomInAction = new QAction(ThreeStateIcon(QStringLiteral(":/icons/magnifying_glass_zoom_in_24_normal.png"),
                                                QStringLiteral(":/icons/magnifying_glass_zoom_in_24_active.png")),
                                 tr("Zoom In"), this);
    m_zoomInAction->setToolTip(tr("Zoom into the image by one zoom step"));
    m_zoomOutAction = new QAction(ThreeStateIcon(QStringLiteral(":/icons/magnifying_glass_zoom_out_24_normal.png"),
                                                 QStringLiteral(":/icons/magnifying_glass_zoom_out_24_active.png")),
                                  tr("Zoom Out"), this);
    m_zoomOutAction->setToolTip(tr("Zoom out by one zoom step"));

    m_helpAction = new QAction(tr("Online Help..."), this);
    // HelpContents is the platform's standard help key; Ctrl+/ below reaches the same slot.
    m_helpAction->setShortcut(QKeySequence::HelpContents);
    connect(m_helpAction, &QAction::triggered, this, &FilterWindow::Help);
    m_preferencesAction = new QAction(tr("Preferences..."), this);
    m_preferencesAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+K")));
    connect(m_preferencesAction, &QAction::triggered, this, &FilterWindow::ShowPreferences);

    // The command shortcuts of the table; the preview's and the stand-alone ones follow in
    // CreatePreviewWidget and createMenu.
    auto make = [this](const char* keys, const char* comment, Qt::ShortcutContext context, auto slot) {
        // The key text goes through tr with the command as its disambiguation, so a translation
        // can change the keys. Each shortcut is parented to the window and calls a window slot.
        auto* shortcut = new QShortcut(QKeySequence(tr(keys, comment)), this);
        shortcut->setContext(context);
        connect(shortcut, &QShortcut::activated, this, slot);
        return shortcut;
    };
    m_undoShortcut = make("Ctrl+Z", "Undo", Qt::WidgetWithChildrenShortcut, &FilterWindow::Undo);
    m_redoShortcut = make("Ctrl+Y", "Redo", Qt::WidgetWithChildrenShortcut, &FilterWindow::Redo);
    m_neutralShortcut = make("Ctrl+R", "Load Neutral Settings", Qt::WindowShortcut, &FilterWindow::LoadNeutralSettings);
    // The Home and Ctrl+/ shortcuts are kept only by their parent window, not in a member.
    make("Home", "Load Neutral Settings", Qt::WindowShortcut, &FilterWindow::LoadNeutralSettings);
    m_lastSettingsShortcut = make("Ctrl+L", "Load Last Settings", Qt::WindowShortcut,
                                  qOverload<>(&FilterWindow::LoadLastSettings));
    m_saveShortcut = make("Ctrl+S", "Save Current Setting", Qt::WindowShortcut, &FilterWindow::Save);
    make("Ctrl+/", "Help", Qt::WindowShortcut, &FilterWindow::Help);
}

QToolBar* FilterWindow::CreateToolBar()
{
    auto* toolBar = new QToolBar(tr("ToolBar"));
    toolBar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    toolBar->setIconSize(QSize(24, 24));
    // One ToolBarStyle is shared by every window's tool bar; it is made on the first call and kept
    // for the life of the program.
    static ToolBarStyle* style = new ToolBarStyle;
    toolBar->setStyle(style);
    const bool inPreview = pGenFilter && pGenFilter->GetFilter() && pGenFilter->GetFilter()->HasInPreviewControls();

    // Each tool button is checkable, takes no focus, and builds three pictures from one name. For
    // example, "hand" gives hand_24_normal.png, hand_24_active.png and hand_24_activated.png.
    auto toolButton = [](const QString& name, const QString& picture, const QString& toolTip) {
        auto* button = new CustomButton;
        button->setObjectName(name);
        button->setIcon(ThreeStateIcon(QStringLiteral(":/icons/%1_24_normal.png").arg(picture),
                                       QStringLiteral(":/icons/%1_24_active.png").arg(picture),
                                       QStringLiteral(":/icons/%1_24_activated.png").arg(picture)));
        button->setIconSize(QSize(24, 24));
        button->setToolTip(toolTip);
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus);
        return button;
    };
    m_handButton = toolButton(QStringLiteral("LeftTabTool"), QStringLiteral("hand"),
                              tr("Switches to the Hand tool; moves the image within the preview window."));
    m_handButton->setChecked(true);
    connect(m_handButton, &QToolButton::clicked, this, &FilterWindow::setHandDrag);
    toolBar->addWidget(m_handButton);
    // The zoom button takes the middle tool's name when an in-preview button follows, and the
    // right-hand one when it is last.
    m_zoomButton = toolButton(inPreview ? QStringLiteral("MiddleTabTool") : QStringLiteral("RightTabTool"),
                              QStringLiteral("magnifying_glass"),
                              tr("Switches to the Zoom tool; zooms in or out of the preview window."));
    connect(m_zoomButton, &QToolButton::clicked, this, &FilterWindow::setZoomTool);
    toolBar->addWidget(m_zoomButton);
    if (inPreview) {
        m_inPreviewButton = toolButton(QStringLiteral("RightTabTool"), QStringLiteral("inpreview"),
                                       GetAdjustmentToolTooltip());
        connect(m_inPreviewButton, &QToolButton::clicked, this, &FilterWindow::setInPreviewTool);
        toolBar->addWidget(m_inPreviewButton);
    }
    toolBar->addSeparator();

    m_splitModeCombo = new ComboNoWheel;
    // Five split modes in index order, each shown by its picture alone; index changes go to
    // HandleSplitModeChange.
    for (const char* picture : {":/icons/split_none_24_normal.png", ":/icons/split_horizontal_AB_24_normal.png",
                                ":/icons/split_vertical_BA_24_normal.png", ":/icons/split_horizontal_BA_24_normal.png",
                                ":/icons/split_vertical_AB_24_normal.png"})
        m_splitModeCombo->addItem(QIcon(QString::fromLatin1(picture)), QString());
    m_splitModeCombo->setIconSize(QSize(24, 24));
    m_splitModeCombo->setToolTip(tr("Selects split mode for the preview"));
    m_splitModeCombo->setFocusPolicy(Qt::NoFocus);
    connect(m_splitModeCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &FilterWindow::HandleSplitModeChange);
    toolBar->addWidget(m_splitModeCombo);
    auto* spacer = new QWidget;
    spacer->setMinimumWidth(2);
    toolBar->addWidget(spacer);

    m_originalButton = new QToolButton;
    m_originalButton->setObjectName(QStringLiteral("OriginalButton"));
    m_originalButton->setText(tr("Before"));
    m_originalButton->setToolTip(tr("Press to show original image"));
    connect(m_originalButton, &QToolButton::pressed, this, &FilterWindow::originalPressed);
    connect(m_originalButton, &QToolButton::released, this, &FilterWindow::originalReleased);
    toolBar->addWidget(m_originalButton);
    toolBar->addSeparator();

    // The background combo is filled, given the preferences' pictures, set from the stored style
    // and connected in every product. It goes on the tool bar only for the product name tested
    // below. Otherwise it is hidden and parented to the window, which still owns it.
    m_backgroundStyleCombo = new QComboBox;
    for (const char* text : {QT_TR_NOOP("Grid"), QT_TR_NOOP("Black"), QT_TR_NOOP("Gray"), QT_TR_NOOP("White")})
        m_backgroundStyleCombo->addItem(tr(text));
    {
        // The dialog is built only to fill the combo's pictures and is destroyed at the end of
        // this block.
        PreferencesDialog preferences(this);
        preferences.FillBackgroundStyleImages(m_backgroundStyleCombo);
    }
    m_backgroundStyleCombo->setCurrentIndex(ReadBackgroundStyle());
    m_backgroundStyleCombo->setToolTip(tr("Changes the way the background is drawn on images with transparency"));
    connect(m_backgroundStyleCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &FilterWindow::BackgroundStyleUpdated);
    if (ProductInfo::Current().GetProductName().contains(QStringLiteral("Prismette"))) {
        toolBar->addWidget(m_backgroundStyleCombo);
        toolBar->addSeparator();
    } else {
        m_backgroundStyleCombo->setParent(this);
        m_backgroundStyleCombo->hide();
    }

    // The upload button is added only when WantFlickrButton says so.
    if (WantFlickrButton()) {
        auto* flickr = new QToolButton;
        flickr->setObjectName(QStringLiteral("FlickrButton"));
        flickr->setIcon(ThreeStateIcon(QStringLiteral(":/icons/flickr_24_active.png"),
                                       QStringLiteral(":/icons/flickr_24_inactive.png")));
        flickr->setToolTip(tr("Upload the image to Flickr with the current setting applied"));
        connect(flickr, &QToolButton::clicked, this, &FilterWindow::OnToFlickrClicked);
        toolBar->addWidget(flickr);
    }

    m_newsButton = new NotifierButton;
    m_newsButton->setObjectName(QStringLiteral("NewsButton"));
    m_newsButton->setIcon(ThreeStateIcon(QStringLiteral(":/icons/rss_24_normal.png"),
                                         QStringLiteral(":/icons/rss_24_active.png")));
    m_newsButton->setIconSize(QSize(24, 24));
    // The tooltip starts as the feed's current message; RSSStateChanged brings it up to date when
    // the feed is ready.
    m_newsButton->setToolTip(m_rssFeed.GetMessageString());
    connect(m_newsButton, &QToolButton::clicked, this, &FilterWindow::OnRSSFeedClicked);
    connect(&m_rssFeed, &RSSFeed::ReadyForInteraction, this, &FilterWindow::RSSStateChanged);
    toolBar->addWidget(m_newsButton);

    // The help button and any product-specific widgets come last, at the right end of the bar.
    toolBar->addWidget(CreateHelpToolButton());
    AddProductSpecificToolbarWidgets(toolBar);
    return toolBar;
}

QToolButton* FilterWindow::CreateHelpToolButton()
{
    auto* help = new QToolButton;
    help->setFocusPolicy(Qt::NoFocus);
    help->setObjectName(QStringLiteral("toolbarHelpButton"));
    help->setIcon(ThreeStateIcon(QStringLiteral(":/icons/help_24_normal.png"), QStringLiteral(":/icons/help_24_active.png")));
    help->setIconSize(QSize(24, 24));
    help->setToolTip(tr("Configuration and help options"));
    // Pops its menu as soon as it is pressed. The menu holds the help and preferences actions from
    // CreateActions, which must run first, and an About entry.
    help->setPopupMode(QToolButton::InstantPopup);
    help->setStyleSheet(QStringLiteral(
        "QToolButton#toolbarHelpButton {padding-left:9px;padding-right:9px;padding-top:3px;padding-bottom:3px;}"));
    auto* menu = new QMenu(tr("Help"), help);
    menu->addAction(m_helpAction);
    menu->addSeparator();
    menu->addAction(m_preferencesAction);
    menu->addAction(tr("About %1...").arg(ProductInfo::Current().GetProductName()), this,
                    &FilterWindow::OnHelpMenuAbout);
    help->setMenu(menu);
    return help;
}

void FilterWindow::CreatePreviewWidget()
{
    IHostAdapter* adapter = Adapter();
    m_preview = new Preview(this, adapter);
    // The preview takes the window's filter steps. rerunFilterComingSoon aborts the preview's
    // running render, and the preview asks the window for a pipeline rerun through UpdateView.
    connect(this, &FilterWindow::FilterStep1, m_preview, &Preview::RunFilterStep1);
    connect(this, &FilterWindow::FilterStep2, m_preview, &Preview::RunFilterStep2);
    connect(this, &FilterWindow::rerunFilterComingSoon, m_preview, &Preview::abortRendering);
    connect(m_preview, &Preview::forcePipelineRerun, this, &FilterWindow::UpdateView);
    connect(m_preview, &Preview::PreviewProcessingDone, this, &FilterWindow::PreviewProcessingDone);

    m_previewView = new PreviewView(adapter, m_preview, nullptr);
    m_previewView->setObjectName(QStringLiteral("PreviewView"));
    connect(m_previewView, &PreviewView::droppedData, this, &FilterWindow::urlsDropped);
    connect(m_previewView, &PreviewView::ZoomWasSetToOneToOne, this, &FilterWindow::ZoomOneToOneInView);
    connect(m_previewView, &PreviewView::ZoomWasFit, this, &FilterWindow::ZoomFitInView);
    // Any change to the view's geometry asks for a redraw.
    connect(m_previewView, &PreviewView::geometryChanged, this, &FilterWindow::TriggerRedraw);

    auto key = [this](const QKeySequence& keys, Qt::ShortcutContext context, auto slot) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(context);
        connect(shortcut, &QShortcut::activated, m_previewView, slot);
    };
    // The two Ctrl+0 shortcuts are application-wide, so they act while any window of the
    // application is active; the other zoom keys act only in this window.
    key(QKeySequence(QStringLiteral("CTRL+0")), Qt::ApplicationShortcut, &PreviewView::ZoomFit);
    key(QKeySequence(QStringLiteral("CTRL+ALT+0")), Qt::ApplicationShortcut, &PreviewView::ZoomOneToOne);
    key(QKeySequence(QStringLiteral("Ctrl+=")), Qt::WindowShortcut, &PreviewView::ZoomIn);
    key(QKeySequence(QKeySequence::ZoomIn), Qt::WindowShortcut, &PreviewView::ZoomIn);
    key(QKeySequence(QKeySequence::ZoomOut), Qt::WindowShortcut, &PreviewView::ZoomOut);
    connect(m_zoomInAction, &QAction::triggered, m_previewView, &PreviewView::ZoomIn);
    connect(m_zoomOutAction, &QAction::triggered, m_previewView, &PreviewView::ZoomOut);
    connect(m_zoomFitAction, &QAction::triggered, m_previewView, &PreviewView::ZoomFit);
    connect(m_zoomOneToOneAction, &QAction::triggered, m_previewView, &PreviewView::ZoomOneToOne);

    // These keys skip tr, unlike those of CreateActions, so they are never translated.
    auto windowKey = [this](const char* keys, auto slot) {
        auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(keys)), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, slot);
    };
    windowKey("Escape", &FilterWindow::OnCancel);
    windowKey("Enter", &FilterWindow::OnEnterKey);
    windowKey("Return", &FilterWindow::OnEnterKey);

    m_previewContextMenu = new QMenu(this);
    auto* group = new QActionGroup(m_previewContextMenu);
    group->setExclusive(true);
    struct Background
    {
        const char* text;
        QColor colour;
    };
    // Five fixed colours in one exclusive group, each action carrying its colour's name as data.
    // The one whose #rrggbb name equals the preview's current colour starts checked; if the
    // preview uses another colour, none is checked.
    const Background backgrounds[] = {
        {QT_TR_NOOP("White Background"), QColor(255, 255, 255)},
        {QT_TR_NOOP("Light Gray Background"), QColor(180, 180, 180)},
        {QT_TR_NOOP("Medium Gray Background"), QColor(140, 140, 140)},
        {QT_TR_NOOP("Dark Gray Background"), QColor(100, 100, 100)},
        {QT_TR_NOOP("Black Background"), QColor(0, 0, 0)},
    };
    const QString current = m_preview->BackgroundColor().name();
    for (const Background& b : backgrounds) {
        QAction* action = m_previewContextMenu->addAction(tr(b.text));
        action->setCheckable(true);
        action->setData(b.colour.name());
        action->setChecked(b.colour.name() == current);
        group->addAction(action);
    }
    m_previewContextMenu->addSection(tr("Zoom"));
    m_previewContextMenu->addAction(m_zoomFitAction);
    m_previewContextMenu->addAction(m_zoomOneToOneAction);
    m_previewContextMenu->addAction(m_zoomInAction);
    m_previewContextMenu->addAction(m_zoomOutAction);
    m_previewView->SetContextMenu(m_previewContextMenu);
    // Every triggered action of this menu reaches the slot, the zoom actions added above included.
    connect(m_previewContextMenu, &QMenu::triggered, this, &FilterWindow::changePreviewBackgroundColorFromAction);
}

void FilterWindow::createMenu()
{
    // Only launch mode 1 gets the open and remove shortcuts. They act while the window or one of
    // its children has the focus.
    if (LaunchMode() != 1)
        return;
    m_openShortcut = new QShortcut(QKeySequence(tr("Ctrl+O", "Open")), this);
    m_openShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(m_openShortcut, &QShortcut::activated, this, &FilterWindow::showFileOpen);
    m_removeShortcut = new QShortcut(QKeySequence(tr("Ctrl+W", "Remove")), this);
    m_removeShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(m_removeShortcut, &QShortcut::activated, this, &FilterWindow::removeSelected);
}

QString FilterWindow::GetAdjustmentToolTooltip()
{
    return tr("Switches to the Adjustment Tool; used to adjust the controls in the preview that are specific to "
              "this filter");
}

int FilterWindow::GetCharWidth() const
{
    // The average character width of the application font, not of this window's own font.
    return QFontMetrics(QApplication::font()).averageCharWidth();
}

int FilterWindow::GetNominalControlWidth()
{
    // The width a control gets: the tab area less the scroll bar's width.
    return GetTabAreaWidth() - GetScrollWidth();
}

int FilterWindow::GetMinimumControlWidth()
{
    // The tab area scaled by 0.7 in mode 2 and by 0.8 otherwise, then cut to int. A 300-pixel tab
    // area gives 210 or 240.
    return static_cast<int>(GetTabAreaWidth() * (ControlLayoutWidgetMode() == 2 ? 0.7 : 0.8));
}

int FilterWindow::maxSettingWidth()
{
    const int viewMinimum = m_previewView ? m_previewView->minimumWidth() : 0;
    // The widest the preset panel may be: the window width less 150, the tab area and the view's
    // minimum. For example, 1200 − 150 − 300 − 200 = 550. A narrow window can make it negative.
    return width() - 150 - GetTabAreaWidth() - viewMinimum;
}

void FilterWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // Counts the resize for usage statistics, then caps the batch strip at two thirds of the
    // window height, cut to int; a 900-pixel window gives 594.
    ++_UIUsage[QStringLiteral("WindowResized")];
    if (m_batchStrip)
        m_batchStrip->setMaximumHeight(static_cast<int>(height() * 0.66));
    if (tempLeftWidget)
        tempLeftWidget->setMaximumPanelWidth(maxSettingWidth());
    // The bottom pane's payload is refitted only while the pane is shown.
    if (m_bottomPane && m_bottomPane->isVisible())
        m_bottomPane->autoResizePayload();
}

QGraphicsView* FilterWindow::FirstPreviewView() const
{
    return m_previewView;
}

void FilterWindow::currentTabChanged()
{
    ManageinPreviewControlVisibility();
}

void FilterWindow::RSSStateChanged()
{
    if (m_newsButton) {
        // Sets the news button's badge and tooltip from the feed's message count and message.
        WindowLinks::ShowNewsState(m_newsButton, m_newsButton->badgeText, m_rssFeed.GetNumberOfMessagesAvailable(),
                                   m_rssFeed.GetMessageString());
        m_newsButton->update();
    }
}

void FilterWindow::OnRSSFeedClicked(bool)
{
    WindowLinks::ShowNews(*this, m_rssFeed, BaseGraphicsApplication::GetMessagePageLink());
    // Refreshes the button after the news has been shown.
    RSSStateChanged();
}

void FilterWindow::OnHelpMenuAbout()
{
    WindowLinks::ShowAboutBox(this);
}

void FilterWindow::Help()
{
    WindowLinks::Help(*this, BaseGraphicsApplication::ProductHelpUrl());
}

void FilterWindow::ShowPreferences()
{
    WindowLinks::ShowPreferences(*this);
}

void FilterWindow::runUserSettingsImport()
{
    // Runs as a startup step, like the analytics question, so the two are not shown over each
    // other.
    WindowLinks::RunStartupStep(this, [this] { WindowLinks::RunUserSettingsImport(*this); });
}

void FilterWindow::RequestPermisionForAnalytics()
{
    WindowLinks::RunStartupStep(this, [this] {
        // Machine specs are sent 300 ms after the permission step calls back, with the current
        // time.
        WindowLinks::RequestPermissionForAnalytics(this,
                                                   [this] { QTimer::singleShot(300, this, &FilterWindow::SendMachineSpecs); });
    });
}

void FilterWindow::SendMachineSpecs()
{
    WindowLinks::SendMachineSpecs(*Analytics::Instance(), WindowLinks::MachineFacts::Read(), QDateTime::currentDateTime());
}

void FilterWindow::SetExternalActionPending(bool pending)
{
    // While an external action is pending, both buttons are disabled. Clearing it enables them,
    // and UpdateOKCancelButtons then applies mode 1's rule again, so OK stays disabled with no
    // images.
    m_externalActionPending = pending;
    if (m_okButton)
        m_okButton->setEnabled(!pending);
    if (m_cancelButton)
        m_cancelButton->setEnabled(!pending);
    if (!pending)
        UpdateOKCancelButtons();
}

PreferencesDialog* FilterWindow::CreatePreferencesDialog()
{
    return new PreferencesDialog(this);
}

void FilterWindow::PreferencesClosed(PreferencesDialog& dialog)
{
    // Rereads the tooltip preference and reloads the preview image.
    m_showToolTips = GetShowToolTipsPreferenceOption();
    if (m_preview)
        m_preview->NewImage();
    if (m_backgroundStyleCombo) {
        dialog.FillBackgroundStyleImages(m_backgroundStyleCombo);
        // The stored style is reselected with the combo's signals blocked, so
        // BackgroundStyleUpdated does not run for this reset. The redraw below covers it instead.
        const QSignalBlocker block(m_backgroundStyleCombo);
        m_backgroundStyleCombo->setCurrentIndex(ReadBackgroundStyle());
    }
    TriggerRedraw(RedrawParametersChanged);
}
