/*
 * Builds the preset browser panel: a title row with delete, new and reset buttons, six checkable
 * filter buttons, a search field with its own clear button, collapse and column-count buttons, a
 * QGraphicsView showing a SettingsScene, and a black handle for dragging the panel's width.
 * RegisterPresetBrowserPanel installs the factory that makes a panel for a window and wires it to
 * that window and to the host adapter's image-ready signal. Controls call the scene's slots
 * directly; the scene answers through its signals and through the global theWidget, which updates
 * the delete and filter buttons and passes undo and neutral-setting requests on. The panel's width
 * is read from and written back to the QSettings group FilterDialog, and every resize of the panel
 * or its view gives the scene the usable width.
 */
#include "presetbrowser/SettingsWidget.h"

#include "controls/PresetStoreDialogsBridge.h"

#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "filter/presets/SettingsManager.h"
#include "filter/UIUsage.h"
#include "presetbrowser/PresetBrowserWindow.h"
#include "presetbrowser/SettingsItems.h"
#include "presetbrowser/SettingsScene.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSpacerItem>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

// Points at the most recently built panel; the scene reaches the panel only through it, and the
// destructor clears it only while it still points at that panel.
SettingsWidget* theWidget = nullptr;

void RegisterPresetBrowserPanel()
{
    // The slots are looked up by name and connected by string, so any window type works and a
    // window lacking one simply gets no connection; a null window gets none at all.
    SetPresetPanelFactory([](QWidget* window) -> IPresetPanel* {
        auto* panel = new SettingsWidget(window);
        if (window) {
            const QMetaObject* meta = window->metaObject();
            if (meta->indexOfSlot("AddStepToUndoStack()") >= 0)
                QObject::connect(panel, SIGNAL(AddUndoStep()), window, SLOT(AddStepToUndoStack()));
            if (meta->indexOfMethod("LoadNeutralSettings()") >= 0)
                QObject::connect(panel, SIGNAL(LoadNeutralSetting()), window, SLOT(LoadNeutralSettings()));
            SetPresetBrowserDropTarget(window);
        }
        // The thumbnails follow the current image once its reduced copies are ready (both host
        // adapters announce it), so the window need not pass each image change on.
        if (pGenFilter && pGenFilter->GetHostAdapter())
            QObject::connect(pGenFilter->GetHostAdapter(), &IHostAdapter::ImagePyramidDone, panel,
                             &SettingsWidget::newImage);
        return panel;
    });
}

namespace {
const QString kDialogGroup = QStringLiteral("FilterDialog");
const QString kWidthKey = QStringLiteral("SettingsWidgetWidth");
// Drag state for the resize handle, set on press and read on each move; being file-level, it is
// shared by all panels.
QPoint startPos(0, 0);
int startWidth = 0;

// The pane's light text (as on the other panes' titles) on its dark ground.
const char* const kPaneTextColour = "#e6e6e6";
// The pane's tool buttons keep a dark face under the pointer, as the tool bar's do: their icons
// are light (white while hovered), and the platform's hovered face would be as light.
const char* const kPaneButtonStyle =
    "QToolButton { border: 1px solid transparent; border-radius: 3px; background: transparent; }"
    "QToolButton:hover { border-color: #6a6a6a; background-color: #2e2e2e; }"
    "QToolButton:pressed { background-color: #3c3c3c; }";

// The Active pixmap shows while the pointer is over an auto-raised tool button, the Normal one
// otherwise.
QIcon TwoStateIcon(const QString& normal, const QString& active)
{
    QIcon icon;
    icon.addPixmap(QPixmap(normal), QIcon::Normal);
    icon.addPixmap(QPixmap(active), QIcon::Active);
    return icon;
}
}  // namespace

// ---- LineEditWithButton ------------------------------------------------------------------------

LineEditWithButton::LineEditWithButton(QWidget*) : QLineEdit(nullptr)
{
    InitPresetBrowserResources();
    // The button shows a glass while the field is empty and a clear icon otherwise; a click clears
    // the field either way.
    m_clearButton = new QToolButton(this);
    m_clearButton->setObjectName(QStringLiteral("ClearSearchButton"));
    const QPixmap glass(QStringLiteral(":/icons/search.png"));
    m_clearButton->setIcon(QIcon(glass));
    m_clearButton->setIconSize(glass.size());
    m_clearButton->setCursor(Qt::ArrowCursor);
    m_clearButton->setStyleSheet(
        QStringLiteral("QToolButton#ClearSearchButton { border: none; padding: 0px; background: transparent; }"));
    m_clearButton->setFocusPolicy(Qt::NoFocus);
    connect(m_clearButton, &QToolButton::clicked, this, &QLineEdit::clear);
    connect(this, &QLineEdit::textChanged, this, &LineEditWithButton::updateCloseButton);
    const int f = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const QSize b = m_clearButton->sizeHint();
    // Right padding keeps text from running under the button: button width plus frame plus 1, for
    // example 16 + 2 + 1 = 19 px.
    setStyleSheet(QStringLiteral("QLineEdit { padding-right: %1px; } ").arg(b.width() + f + 1));
    const QSize m = minimumSizeHint();
    // Both minima are at least the button height plus two frames and 2 px, for example 16 + 4 + 2
    // = 22 px.
    setMinimumSize(std::max(m.width(), b.height() + 2 * f + 2), std::max(m.height(), b.height() + 2 * f + 2));
}

void LineEditWithButton::updateCloseButton(const QString& text)
{
    m_clearButton->setIcon(QIcon(QPixmap(text.isEmpty() ? QStringLiteral(":/icons/search.png")
                                                        : QStringLiteral(":/icons/clear.png"))));
}

void LineEditWithButton::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    const int f = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const QSize b = m_clearButton->sizeHint();
    // Right-aligned inside the frame and centred vertically: with a height of 24 and a 16 px
    // button, y = (23 + 1 - 16) / 2 = 4.
    m_clearButton->move(rect().right() - f - b.width(), (rect().bottom() + 1 - b.height()) / 2);
}

bool LineEditWithButton::event(QEvent* event)
{
    // Escape reaches the field only while it holds a search: the field clears it first.
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape
        && !text().isEmpty()) {
        // Accepting the override keeps a window shortcut bound to Escape from firing, so the key
        // reaches keyPressEvent; an empty field lets Escape go to the shortcuts.
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void LineEditWithButton::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && !text().isEmpty()) {
        clear();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
    // Return and Enter are accepted after the base handling so they do not travel on to a parent
    // such as a dialog's default button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        event->accept();
}

// ---- SettingsWidget ----------------------------------------------------------------------------

SettingsWidget::SettingsWidget(QWidget* parent, SettingsManager* store) : QWidget(parent), m_store(store)
{
    InitPresetBrowserResources();
    InstallPresetStoreDialogs();
    theWidget = this;
    {
        QSettings settings;
        settings.beginGroup(kDialogGroup);
        // Width from the settings, 450 by default and never below 100; the hinted height is fixed
        // at 500.
        m_sizeHint = QSize(std::max(100, settings.value(kWidthKey, 450).toInt()), 500);
    }
    setMinimumWidth(100);
    setObjectName(QStringLiteral("SettingsWidget"));

    // The scene has no parent: it outlives the panel, as the store keeps pointing at it.
    m_scene = new SettingsScene;
    m_scene->setStore(m_store);
    // forwardUndoStep re-emits AddUndoStep, which the factory connects to the window's undo slot.
    connect(m_scene, &SettingsScene::AddUndoStep, this, &SettingsWidget::forwardUndoStep);

    m_view = new QGraphicsView(m_scene);
    m_view->setStyleSheet(QStringLiteral("QGraphicsView{background-color:#292929;}"));
    // The grid fills the width between the view's edge and its scroll bar: no frame, and never a
    // horizontal scroll bar.
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view is laid out after the panel's own resize at times: its resizes count too.
    m_view->installEventFilter(this);

    struct FilterButton
    {
        QPushButton** button;
        const char* text;
        const char* tip;
        void (SettingsScene::*slot)();
    };
    // QT_TR_NOOP only marks the texts for translation; tr() translates them where they are used.
    // "B&&W" shows as B&W, because a single & marks a shortcut letter.
    const FilterButton filters[] = {
        {&m_allButton, QT_TR_NOOP("All"), QT_TR_NOOP("Show all presets, including user presets"), &SettingsScene::showAll},
        {&m_colorButton, QT_TR_NOOP("Color"), QT_TR_NOOP("Show presets that emulate Color film"), &SettingsScene::showColor},
        {&m_bwButton, QT_TR_NOOP("B&&W"), QT_TR_NOOP("Show presets that emulate Black & White film"),
         &SettingsScene::showBlackAndWhite},
        {&m_favoritesButton, QT_TR_NOOP("Favorites"), QT_TR_NOOP("Show presets that have been marked as favorites"),
         &SettingsScene::showFavorite},
        {&m_userButton, QT_TR_NOOP("User"), QT_TR_NOOP("Show user presets"), &SettingsScene::showUser},
        {&m_recentButton, QT_TR_NOOP("Recent"), QT_TR_NOOP("Show recently used presets"), &SettingsScene::showRecent},
    };
    for (const FilterButton& f : filters) {
        *f.button = new QPushButton(tr(f.text));
        // Each button calls its scene slot directly; the scene then calls setFilterButton back
        // through theWidget to update which button is checked.
        connect(*f.button, &QPushButton::clicked, m_scene, f.slot);
    }
    setStyleSheet(QStringLiteral("QPushButton:checked{background-color: #999999;color:black}"));

    m_searchField = new LineEditWithButton(this);
    m_deleteButton = new QToolButton;
    // The scene's selection signals show or hide the delete button depending on whether a user
    // preset is selected.
    connect(m_scene, &SettingsScene::userSettingSelected, this, &SettingsWidget::enableDeleteButton);
    connect(m_scene, &SettingsScene::factorySettingSelected, this, &SettingsWidget::disableDeleteButton);
    connect(m_deleteButton, &QToolButton::clicked, this, [this] { this->store()->deleteSelectedSetting(); });

    m_newButton = new QToolButton;
    connect(m_newButton, &QToolButton::clicked, this, [this] { this->store()->SaveCurrent(false); });
    m_resetButton = new QToolButton;
    m_deleteButton->setIcon(TwoStateIcon(QStringLiteral(":/icons/minus_normal"), QStringLiteral(":/icons/minus_active")));
    m_deleteButton->setToolTip(tr("Delete the selected preset"));
    m_newButton->setIcon(TwoStateIcon(QStringLiteral(":/icons/plus_normal"), QStringLiteral(":/icons/plus_active")));
    m_newButton->setToolTip(tr("Create a new preset"));
    m_resetButton->setIcon(
        TwoStateIcon(QStringLiteral(":/icons/filterreset_normal"), QStringLiteral(":/icons/filterreset_active")));
    m_resetButton->setToolTip(tr("Reset controls to their default values"));
    const QString smallButton =
        QStringLiteral("QToolButton{min-width:25px;max-width:25px;min-height:25px;max-height:25px;}");
    for (QToolButton* b : {m_deleteButton, m_newButton, m_resetButton})
        b->setStyleSheet(QString::fromLatin1(kPaneButtonStyle) + smallButton);
    connect(m_resetButton, &QToolButton::clicked, this, &SettingsWidget::onHomePressed);
    // The reset button and the scene's pressHome both end in LoadNeutralSetting.
    connect(m_scene, &SettingsScene::pressHome, this, &SettingsWidget::onHomePressed);

    // Layout, top to bottom.
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    outer->addLayout(column);
    column->addSpacing(5);
    // The order of the title row matters: title, stretch, then the delete button at index 2, where
    // disableDeleteButton puts a spacer in its place.
    m_titleRow = new QHBoxLayout;
    m_titleRow->setSpacing(0);
    m_titleRow->setContentsMargins(6, 0, 4, 0);
    m_title = new QLabel(tr("Presets"));
    m_title->setStyleSheet(QStringLiteral("* { font-size:17pt; color:%1; }").arg(QLatin1String(kPaneTextColour)));
    m_titleRow->addWidget(m_title);
    m_titleRow->addStretch(15);
    m_titleRow->addWidget(m_deleteButton);  // item 2 of the row
    m_titleRow->addWidget(m_newButton);
    m_titleRow->addStretch(1);
    m_titleRow->addWidget(m_resetButton);
    column->addLayout(m_titleRow);
    column->addSpacing(5);
    auto* row1 = new QHBoxLayout;
    row1->setSpacing(6);
    row1->addStretch(1);
    for (QPushButton* b : {m_allButton, m_colorButton, m_bwButton})
        row1->addWidget(b, 2);
    row1->addStretch(1);
    column->addLayout(row1);
    auto* row2 = new QHBoxLayout;
    row2->setSpacing(6);
    row2->addStretch(1);
    for (QPushButton* b : {m_favoritesButton, m_userButton, m_recentButton})
        row2->addWidget(b, 2);
    row2->addStretch(1);
    column->addLayout(row2);
    auto* searchRow = new QHBoxLayout;
    searchRow->addSpacing(5);
    searchRow->addWidget(m_searchField);
    column->addLayout(searchRow);
    column->addWidget(m_view);
    // Checkable so that setFilterButton can mark the active filter.
    for (QPushButton* b : filterButtons()) {
        b->setCheckable(true);
        b->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    }
    for (const FilterButton& f : filters)
        (*f.button)->setToolTip(tr(f.tip));

    m_collapseButton = new QToolButton;
    m_collapseButton->setIcon(
        TwoStateIcon(QStringLiteral(":/icons/collapse-all-normal"), QStringLiteral(":/icons/collapse-all-active")));
    m_collapseButton->setToolTip(tr("Collapse all preset categories"));
    connect(m_collapseButton, &QToolButton::clicked, m_scene, &SettingsScene::collapseAll);
    // One click reaches both slots: the scene does the collapsing, the panel only counts usage.
    connect(m_collapseButton, &QToolButton::clicked, this, &SettingsWidget::collapseAll);
    searchRow->addWidget(m_collapseButton);

    m_columnsButton = new QToolButton;
    searchRow->addWidget(m_columnsButton);
    // Two switches give the button its icon and leave the count as stored; a stored count other
    // than 2 or 3 becomes 2. Neither is the user's.
    toggleNumberOfColumns();
    toggleNumberOfColumns();
    _UIUsage.remove(QStringLiteral("ToggleNumberColumns"));
    connect(m_columnsButton, &QToolButton::clicked, this, &SettingsWidget::toggleNumberOfColumns);

    // A second layout pass runs 100 ms after construction, once control is back in the event loop.
    QTimer::singleShot(100, this, &SettingsWidget::recalculateLayout);
    m_view->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // The handle sits right of the column; its mouse events come to eventFilter.
    m_resizeHandle = new QWidget(this);
    m_resizeHandle->setStyleSheet(QStringLiteral("background-color:black;"));
    m_resizeHandle->setCursor(Qt::SizeHorCursor);
    m_resizeHandle->installEventFilter(this);
    m_resizeHandle->setMinimumWidth(5);
    outer->addWidget(m_resizeHandle);

    for (QToolButton* b : {m_resetButton, m_deleteButton, m_newButton, m_collapseButton, m_columnsButton})
        b->setAutoRaise(true);
    for (QToolButton* b : {m_collapseButton, m_columnsButton})
        b->setStyleSheet(QString::fromLatin1(kPaneButtonStyle));

    // store() is the singleton here unless a store was passed in.
    this->store()->setScene(m_scene);

    connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, m_scene, &SettingsScene::viewScrolled);
    // Every keystroke in the field runs a search at once.
    connect(m_searchField, &QLineEdit::textChanged, m_scene, &SettingsScene::filterTextChanged);
}

SettingsWidget::~SettingsWidget()
{
    QSettings settings;
    settings.beginGroup(kDialogGroup);
    // The width saved here is what the next panel's constructor reads back.
    settings.setValue(kWidthKey, width());
    if (theWidget == this)
        theWidget = nullptr;
    // Compared as IPresetPanel*, the type the factory returns.
    if (tempLeftWidget == static_cast<IPresetPanel*>(this))
        tempLeftWidget = nullptr;
}

SettingsManager* SettingsWidget::store() const
{
    // Falls back to the singleton when no store was passed to the constructor.
    return m_store ? m_store : SettingsManager::getInstance();
}

QList<QPushButton*> SettingsWidget::filterButtons() const
{
    // Same order as the constructor's filter table.
    return {m_allButton, m_colorButton, m_bwButton, m_favoritesButton, m_userButton, m_recentButton};
}

void SettingsWidget::recalculateLayout()
{
    m_scene->recalculateLayout();
}

void SettingsWidget::forwardUndoStep()
{
    emit AddUndoStep();
}

void SettingsWidget::onHomePressed()
{
    emit LoadNeutralSetting();
}

void SettingsWidget::newImage()
{
    m_scene->newImage();
}

void SettingsWidget::deselectSelectedSetting()
{
    m_scene->deselectSelectedSetting();
}

void SettingsWidget::movetoNextSetting()
{
    m_scene->SelectNextSetting();
}

void SettingsWidget::movetoPreviousSetting()
{
    m_scene->SelectPreviousSetting();
}

void SettingsWidget::showAllf()
{
    // Does what the scene's showAll does, through setFilter.
    m_scene->setFilter(0);
    m_scene->applyFilter(true);
    setFilterButton();
}

void SettingsWidget::ensureSelectedIsVisible()
{
    m_scene->ensureSelectedIsVisiblef();
}

void SettingsWidget::MarkAsSelected(const QString& category, const QString& name, bool user)
{
    const QString id = store()->getSettingID(category, name, user);
    // An empty id (no such preset) clears the selection rather than leaving an old one marked.
    if (!id.isEmpty())
        m_scene->MarkAsSelected(id);
    else
        m_scene->deselectSelectedSetting();
}

void SettingsWidget::setFilterButton()
{
    for (QPushButton* b : filterButtons())
        b->setChecked(false);
    // All are unchecked first; codes 0 to 4 then check exactly one, any other code none, and code
    // 1 picks Color or B&W by the filter mode.
    switch (m_scene->filter()) {
    case 0: m_allButton->setChecked(true); break;
    case 1: (m_scene->filterMode() == Keys::l4cf ? m_colorButton : m_bwButton)->setChecked(true); break;
    case 2: m_favoritesButton->setChecked(true); break;
    case 3: m_userButton->setChecked(true); break;
    case 4: m_recentButton->setChecked(true); break;
    default: break;
    }
}

void SettingsWidget::disableDeleteButton()
{
    // The hidden button is replaced by a spacer of its width at index 2 so the new and reset
    // buttons stay put; the isHidden guard keeps a second spacer from being added.
    if (!m_deleteButton->isHidden()) {
        m_deleteButton->hide();
        m_titleRow->insertSpacing(2, m_deleteButton->sizeHint().width());
    }
}

void SettingsWidget::enableDeleteButton()
{
    if (m_deleteButton->isHidden()) {
        // The spacer is removed only if index 2 holds one; takeAt hands ownership to the caller,
        // hence the delete.
        QLayoutItem* item = m_titleRow->itemAt(2);
        if (item && item->spacerItem()) {
            m_titleRow->takeAt(2);
            delete item;
        }
        m_deleteButton->show();
    }
}

void SettingsWidget::toggleNumberOfColumns()
{
    ++_UIUsage[QStringLiteral("ToggleNumberColumns")];
    m_scene->toggleNumberOfColumns();
    // The icon and tip offer the other count: while two columns show, the button offers three.
    if (m_scene->numberOfColumns() == 2) {
        m_columnsButton->setIcon(TwoStateIcon(QStringLiteral(":/icons/three_columns_normal"),
                                              QStringLiteral(":/icons/three_columns_active")));
        m_columnsButton->setToolTip(tr("Show thumbnails in three columns"));
    } else {
        m_columnsButton->setIcon(
            TwoStateIcon(QStringLiteral(":/icons/two_columns_normal"), QStringLiteral(":/icons/two_columns_active")));
        m_columnsButton->setToolTip(tr("Show thumbnails in two columns"));
    }
}

void SettingsWidget::collapseAll()
{
    // The collapsing itself is done by the scene's collapseAll on the same click.
    ++_UIUsage[QStringLiteral("CollapseAll")];
}

void SettingsWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Until the first image arrives the thumbnails have no size to lay out with: take the
    // no-image size (grey placeholders) rather than show unplaced items.
    if (m_scene->thumbWidth() < 0 || m_scene->thumbHeight() < 0)
        m_scene->newImage();
}

void SettingsWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // Paints the panel's dark ground behind its child widgets.
    painter.fillRect(event->rect(), QColor(25, 25, 25));
}

void SettingsWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    giveSceneTheViewWidth();
}

void SettingsWidget::giveSceneTheViewWidth()
{
    // The bar's own width while it is shown; its preferred width while hidden (a hidden bar keeps
    // a meaningless default geometry), so the layout does not jump when it appears.
    QScrollBar* bar = m_view->verticalScrollBar();
    // Example: a 300 px view with a hidden bar whose hint is 15 px gives the scene 285 px.
    m_scene->setWidth(m_view->width() - (bar->isVisible() ? bar->width() : bar->sizeHint().width()));
}

bool SettingsWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Returning false lets the view handle its own resize as well.
    if (watched == m_view && event->type() == QEvent::Resize) {
        giveSceneTheViewWidth();
        return false;
    }
    if (watched != m_resizeHandle)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        // Mouse tracking doubles as the drag-in-progress flag that the move case checks.
        m_resizeHandle->setMouseTracking(true);
        startPos = QCursor::pos();
        if (auto* e = static_cast<QMouseEvent*>(event))
            startPos = e->globalPosition().toPoint();
        startWidth = width();
        // The scene gets the press position in the view's coordinates.
        m_scene->startResize(m_view->mapFromGlobal(startPos));
        break;
    }
    case QEvent::MouseMove: {
        if (!m_resizeHandle->hasMouseTracking())
            break;
        const QPoint now = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        // Width follows the drag distance, never below 300. Example: start 450, pointer 100 px
        // right gives 550, cut to m_maxPanelWidth if that is 500; 200 px left gives 250, raised to
        // 300.
        int w = std::max(300, startWidth + (now.x() - startPos.x()));
        bool allowed = false;
        // Shrinking is allowed only while the panel is wider than its layout's minimum; growing
        // needs a limit greater than zero.
        if (w < width()) {
            allowed = width() > layout()->minimumSize().width();
        } else if (m_maxPanelWidth > 0) {
            // Without a window (no limit given) the panel grows no wider.
            w = std::min(w, m_maxPanelWidth);
            allowed = true;
        }
        if (allowed && w != width()) {
            QWidget* p = parentWidget();
            // Inside a PaneAutoHide parent the geometry is left to that parent; either way the
            // size hint changes and updateGeometry makes the layout ask for it again.
            if (!(p && p->inherits("PaneAutoHide")))
                setGeometry(x(), y(), w, height());
            m_sizeHint.setWidth(w);
            updateGeometry();
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        m_resizeHandle->setMouseTracking(false);
        m_scene->endResize();
        break;
    default: break;
    }
    // Always false, so the handle and the view still receive every event.
    return false;
}
