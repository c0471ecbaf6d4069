#pragma once
// The "Presets" pane of the editor window: title with the delete, new and reset commands, six
// filter buttons, the search field, collapse-all and column buttons, the view of the preset
// browser scene, and a handle on its right edge that drags the pane wider or narrower.
//
// The editor window builds the panel through the preset panel factory (PresetPanel.h), which
// RegisterPresetBrowserPanel installs: the factory keeps the panel in tempLeftWidget, makes the
// window the target of dropped files, and connects AddUndoStep() to the window's
// AddStepToUndoStack() and LoadNeutralSetting() to its LoadNeutralSettings(). The window limits
// the panel's width through setMaximumPanelWidth. The panel stores itself in theWidget, through
// which the scene reaches it.
//
// Settings ("FilterDialog"): "SettingsWidgetWidth" (int, default 450, at least 100), written when
// the panel is destroyed.
//
// The pane draws its own dark ground (#191919); its title and tool buttons are light on it, and
// the buttons keep a dark face under the pointer (the platform face would be light, and hide
// their light icons).
//
// Thread rule: GUI thread only. The scene has no parent and outlives the panel.

#include "presetbrowser/PresetPanel.h"

#include <QLineEdit>
#include <QSize>
#include <QWidget>

class QGraphicsView;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;
class SettingsScene;
class SettingsManager;

class LineEditWithButton : public QLineEdit
{
    Q_OBJECT
public:
    explicit LineEditWithButton(QWidget* unused = nullptr);
    QToolButton* clearButton() const { return m_clearButton; }

public slots:
    void updateCloseButton(const QString& text);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Enter ends here: in a dialog it must not press the default button (OK). Escape over a
    // search clears it and ends there too; over an empty field it is the window's Escape.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QToolButton* m_clearButton;
};

class SettingsWidget : public QWidget, public IPresetPanel
{
    Q_OBJECT
public:
    // store: the preset store to attach (the process's one store when null).
    explicit SettingsWidget(QWidget* parent = nullptr, SettingsManager* store = nullptr);
    ~SettingsWidget() override;

    SettingsScene* scene() const { return m_scene; }
    QGraphicsView* view() const { return m_view; }
    LineEditWithButton* searchField() const { return m_searchField; }
    QLabel* title() const { return m_title; }
    QToolButton* deleteButton() const { return m_deleteButton; }
    QToolButton* newPresetButton() const { return m_newButton; }
    QToolButton* resetButton() const { return m_resetButton; }
    QToolButton* columnsButton() const { return m_columnsButton; }
    QToolButton* collapseAllButton() const { return m_collapseButton; }
    QWidget* resizeHandle() const { return m_resizeHandle; }
    QList<QPushButton*> filterButtons() const;

    // ---- IPresetPanel (the editor window) ----
    QWidget* Widget() override { return this; }
    // Shows the loaded preset of that category, name and user flag as selected (not applied);
    // a preset the store does not hold only clears the selection.
    void MarkAsSelected(const QString& category, const QString& name, bool user) override;
    void deselectSelectedSetting() override;
    void showAllf() override;
    void ensureSelectedIsVisible() override;
    void movetoNextSetting() override;
    void movetoPreviousSetting() override;
    // The widest the handle may drag the panel (the window's maxSettingWidth()); 0, the start,
    // lets it grow no wider.
    void setMaximumPanelWidth(int width) override { m_maxPanelWidth = width; }
    int maximumPanelWidth() const { return m_maxPanelWidth; }

    // The current image changed: new thumbnail size, placeholders, renders.
    void newImage();
    void setFilterButton();

    QSize sizeHint() const override { return m_sizeHint; }
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void AddUndoStep();
    void LoadNeutralSetting();

public slots:
    void recalculateLayout();
    void forwardUndoStep();
    void disableDeleteButton();
    void enableDeleteButton();
    void onHomePressed();
    void toggleNumberOfColumns();
    void collapseAll();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    SettingsManager* store() const;
    void giveSceneTheViewWidth();

    QWidget* m_resizeHandle = nullptr;
    QSize m_sizeHint;
    QGraphicsView* m_view = nullptr;
    QPushButton* m_allButton = nullptr;
    QPushButton* m_colorButton = nullptr;
    QPushButton* m_bwButton = nullptr;
    QPushButton* m_favoritesButton = nullptr;
    QPushButton* m_userButton = nullptr;
    QPushButton* m_recentButton = nullptr;
    QToolButton* m_columnsButton = nullptr;
    QToolButton* m_deleteButton = nullptr;
    QHBoxLayout* m_titleRow = nullptr;
    QLabel* m_title = nullptr;
    LineEditWithButton* m_searchField = nullptr;
    QToolButton* m_newButton = nullptr;
    QToolButton* m_resetButton = nullptr;
    QToolButton* m_collapseButton = nullptr;
    SettingsScene* m_scene = nullptr;
    SettingsManager* m_store = nullptr;
    int m_maxPanelWidth = 0;
};

// The panel of the process (set by its constructor, cleared by its destructor).
extern SettingsWidget* theWidget;
// Installs the preset panel factory that the editor window builds its panel with.
void RegisterPresetBrowserPanel();
