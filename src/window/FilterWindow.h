#pragma once
// The editor window: the one top-level window through which the photographer edits. A
// QMainWindow named "FilterWindow" (the plug-in's bring-to-front message looks for that name) with
// five regions: the preset pane on the left, the live preview with the control column on its
// right, the tool-bar row with the OK and Cancel strip at its right end, and the batch strip at
// the bottom. Each pane docks or floats over the preview (PaneAutoHide) and remembers which.
//
// Construction has two steps: the constructor sets the members only; Init() builds the widget
// tree (InitControls), restores the settings and the title, and loads the host's images on the
// next turn of the event loop. A product window derives from it and answers the virtual hooks.
//
// Parameters flow one way: a control reports ValueChanged(key, value); the window writes the
// value into the current parameters of the filter object (pGenFilter), marks the preset modified,
// hands the current image's map to the host adapter, lets dependent controls follow, schedules a
// redraw, and stores an undo step when the gesture ends (AddUndoStep). It pushes values back with
// CurrentParametersChanged(key, value). Undo steps are kept per host image.
//
// Redraws: every reason goes to TriggerRedraw; the 10 ms timer emits FilterStep1 and FilterStep2
// once their delays passed and runs the idle work while the preview is done. The window never
// waits for a render.
//
// Seams for tests (Environment): the monotonic clock of the redraw scheduler, the beep, the
// screen list of the geometry check, the prompts of the closing and file paths.
//
// Thread: GUI thread only. The window is the event filter of the whole application while it
// lives.

#include "controls/IControlWindow.h"
#include "filter/params/FilterParametersMap.h"
#include "online/RSSFeed.h"
#include "preview/RedrawReason.h"
#include "window/BatchThumbnails.h"
#include "window/WindowLinks.h"

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QMultiMap>
#include <QRect>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>

class ControlLayoutWidget;
class CustomButton;
class Filter;
class MultipleThumbnailsWidget;
class FilterParameters;
class IHostAdapter;
class NotifierButton;
class PaneAutoHide;
class ParameterControl;
class Preview;
class PreviewView;
class QAction;
class QActionGroup;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QMenu;
class QMessageBox;
class QMimeData;
class QPushButton;
class QShortcut;
class QToolBar;
class QToolButton;
class QVBoxLayout;
class ThumbnailWidget;
class TWRollUpControl;
class ComboNoWheel;

// The "TooltipsEnabled" preference ("FilterDialog", default true).
bool GetShowToolTipsPreferenceOption();

// The questions the window asks while files are opened and the window closes; tests answer them.
struct WindowPrompts
{
    // The unsaved-changes question: true to discard the changes and close.
    std::function<bool(QWidget* parent)> discardUnsavedChanges;
    // The open dialog: the chosen files (empty when cancelled), from the folder given.
    std::function<QStringList(QWidget* parent, const QString& folder)> openFiles;
    // The "Save To Folder" dialog over the selected images: false when cancelled; otherwise
    // fills all (every image instead of the selection), the folder ("" = beside each source)
    // and the file-name suffix.
    std::function<bool(QWidget* parent, const QList<int>& selected, bool& all, QString& folder, QString& suffix)>
        saveToFolder;
    // A warning titled and worded as given (the window's own reports, e.g. an image that could
    // not be read for its batch thumbnail).
    std::function<void(QWidget* parent, const QString& title, const QString& text)> warn;
    // Starts writing the listed images to disk and returns at once (the render runs off the GUI
    // thread); done gets the identifiers whose file was written, on the GUI thread, once the
    // render has ended and its messages were shown. done is called exactly once.
    std::function<void(QWidget* parent, const QList<int>& ids, const QString& folder, const QString& suffix,
                       std::function<void(const QList<int>& written)> done)>
        renderToDisk;
    // The Flickr upload over the selected images (the tool bar's Flickr button); the dialog's result.
    std::function<int(const QList<int>& selected)> uploadToFlickr;
};

// One entry of the window's shortcut table (shared by the code and the tests).
struct WindowShortcut
{
    const char* keys;    // the key text ("Ctrl+Z"); empty for a standard key
    int standardKey;     // a QKeySequence::StandardKey, or 0
    Qt::ShortcutContext context;
    const char* target;  // the slot's name
    int launchMode;      // 0: every mode, else only that launch mode
};
const QList<WindowShortcut>& WindowShortcutTable();

class FilterWindow : public QMainWindow, public IControlWindow, public WindowLinkHost, public PreferencesWindow
{
    Q_OBJECT
public:
    struct Environment
    {
        std::function<qint64()> clock;              // monotonic milliseconds; default QElapsedTimer
        std::function<void()> beep;                 // default QApplication::beep
        std::function<QList<QRect>()> screens;      // default: every QScreen's geometry
        WindowPrompts prompts;                      // default: the real dialogs
        // Renders one batch thumbnail; default RenderBatchThumbnail.
        std::function<BatchThumbnailOutcome(IHostAdapter& adapter, const std::shared_ptr<Filter>& batchFilter, int id,
                                            const FilterParametersMap& parameters, const Vector2<int>& thumbnailSize,
                                            ThumbnailInfo& info, LowPriorityAbort& abort)>
            renderBatchThumbnail;
    };
    // The environment of windows built from now on (tests set it before building one).
    static Environment& DefaultEnvironment();

    explicit FilterWindow(QWidget* parent = nullptr);
    ~FilterWindow() override;

    // The second construction step: InitControls, RestoreSettings, UpdateWindowTitle, then the
    // host's images on the next event-loop turn.
    void Init();
    void UpdateOKCancelButtons();
    int maxSettingWidth();
    int GetCharWidth() const;
    virtual int GetScrollWidth() const { return 3; }
    virtual int GetTabAreaWidth() const { return 350; }
    virtual int GetMinimumControlWidth();
    virtual int GetNominalControlWidth();
    virtual QSize MinimumMainWindowSize() { return QSize(1000, 650); }
    virtual int ControlLayoutWidgetMode() const { return 0; }
    virtual bool WantFlickrButton() const { return true; }
    virtual int GetNavigatorPlacement() { return 0; }
    virtual QString GetAdjustmentToolTooltip();
    virtual void AddProductSpecificToolbarWidgets(QToolBar* toolBar) { (void)toolBar; }
    virtual bool ShouldRenderPreviewWhenKeyChanged(int key) const { (void)key; return true; }
    virtual void LastUsedSettingWasLoaded() {}
    virtual void ProductSpecificOnOk() {}
    virtual void UpdateWindowTitle();
    virtual void SaveSettings(bool final);
    virtual void RestoreSettings();
    virtual bool IsInvokerScripted();
    virtual void UpdateUIState(int key, QVariant value);
    virtual void LowPriorityProcessing();
    virtual void PropagateParametersToAllSelectedImagesInBatch(const FilterParameters& parameters);
    // The parameters one selected batch image receives from the current ones (id: the host's
    // image identifier). The default copies the whole map.
    virtual void PropagateParameters(const FilterParameters& source, FilterParameters& destination, int imageId);
    // Spreads parameters to every selected batch image, then loads the current image's map.
    virtual void BatchPasteOperation(const FilterParameters& parameters);
    // The parameters an image added without any of its own starts with: the ones being edited.
    virtual void GetParametersMapForNewImage(FilterParametersMap& map);
    // What a batch image keeps for its thumbnail (entries exist from filesAdded on; setting one
    // that does not exist does nothing; a default record for an unknown image).
    virtual void SetSourceImageAttributes(int id, const ThumbnailInfo& info);
    virtual ThumbnailInfo GetSourceImageAttributes(int id) const;
    // Renders the dirty batch thumbnail nearest to the current one, if any: off the GUI thread,
    // its outcome taken on a later turn of the event loop (InLowPriorityProcessing() is true
    // until then); with the environment's renderBatchThumbnail, on this thread at once.
    void ProcessOneDirtyThumbnail();
    bool InLowPriorityProcessing() const { return m_inLowPriorityProcessing; }

    // --- control column (tab pages and registration) ---
    void CreateControlLayoutWidget(ControlLayoutWidget*& widget);
    QWidget* AddStandardTabPage(const QString& title, const QString& name, bool expanded,
                                ControlLayoutWidget* target = nullptr);
    ParameterControl* AddParameterControlToStandardTabPage(ParameterControl* control, QWidget* page,
                                                           bool replaceKeys = false);
    QGroupBox* AddStandardGroupBoxToStandardTabPage(const QString& title, QWidget* page);
    void RegisterParameterControl(ParameterControl* control, bool replaceKeys = false);
    static int GetMaximumWidth(const QStringList& texts);
    // The navigator panel (made by the product's page builder, which places it).
    TWRollUpControl* CreateNavigator();
    // Puts a widget into the control column above the pages (while the pages are being built).
    void AddToControlColumn(QWidget* widget);

    // The control column's page builders: run in registration order by the default
    // InitParameterControls, each adding its pages and controls through the operations above.
    // The place where the effect pages of the product (colour, curves, textures ...) plug in.
    using PageBuilder = std::function<void(FilterWindow& window)>;
    static void RegisterPageBuilder(const QString& name, PageBuilder builder);
    static void ClearPageBuilders();

    // The unsaved-changes question as the real prompt shows it (for its texts and buttons).
    static std::unique_ptr<QMessageBox> MakeUnsavedChangesBox();
    // The open dialog's title and filter.
    static QString OpenDialogTitle();
    static QString OpenDialogFilter();
    // The images the batch strip has selected (until the strip exists: those set here, else the
    // current image); OK's "selection" saves these.
    void SetSelectedImages(const QList<int>& ids) { m_selectedImages = ids; }

    // Background style of transparent areas ("FilterDialog" / "Preview Matte").
    static int ReadBackgroundStyle();
    static void WriteBackgroundStyle(int style);

    // The window's keyboard map and event rules; installed on the application object, so it sees
    // every event of the process (true: consumed). Every shortcut (also a menu entry's key) and
    // every click outside the field with the keyboard first take what is typed into that field,
    // as leaving it would: an action then works on the number typed (Ctrl+S saves it).
    bool eventFilter(QObject* watched, QEvent* event) override;

    // --- IControlWindow ---
    QGraphicsView* FirstPreviewView() const override;

    // --- WindowLinkHost and PreferencesWindow (help, news, preferences, import) ---
    QWidget* LinkWindow() override { return this; }
    void SetExternalActionPending(bool pending) override;
    PreferencesDialog* CreatePreferencesDialog() override;
    void PreferencesClosed(PreferencesDialog& dialog) override;

    // --- read access for the application object, the product window and tests ---
    int CloseResult() const { return m_closeResult; }
    Preview* PreviewScene() const { return m_preview; }
    PreviewView* View() const { return m_previewView; }
    ControlLayoutWidget* ControlLayout() const { return m_controlLayoutWidget; }
    const QMultiMap<int, ParameterControl*>& ControlsByKey() const { return m_controlsByKey; }
    QList<FilterParametersMap> UndoSteps() const;
    int UndoIndex() const;
    QToolBar* ToolBar() const { return m_toolBar; }
    QMenu* PreviewContextMenu() const { return m_previewContextMenu; }
    NotifierButton* NewsButton() const { return m_newsButton; }
    ComboNoWheel* SplitModeCombo() const { return m_splitModeCombo; }
    QToolButton* ZoomMenuButton() const { return m_zoomMenuButton; }
    QAction* ZoomFitAction() const { return m_zoomFitAction; }
    QAction* ZoomOneToOneAction() const { return m_zoomOneToOneAction; }
    MultipleThumbnailsWidget* BatchStrip() const { return m_batchStrip; }
    const std::shared_ptr<Filter>& BatchFilter() const { return m_batchFilter; }
    // A preview, a preset thumbnail or a batch thumbnail is being rendered.
    bool isAnyTWProcessRunning() const;
    ThumbnailWidget* Navigator() const { return m_navigator; }
    int PreviewTool() const { return m_previewTool; }
    const FilterParametersMap& CopiedParameters() const { return m_copiedParameters; }

    static inline bool ReportSettingChange = true;

signals:
    void CurrentParametersChanged(int key, QVariant value);
    void SaveCurrentSettings();
    void FilterStep1();
    void FilterStep2();
    void rerunFilterComingSoon();
    void InPreviewToolSelected();
    void mainWindowClosed();
    void UndoOccured();
    void RedoOccured();

public slots:
    virtual void reject();
    virtual void currentTabChanged();
    virtual void ManageinPreviewControlVisibility();
    virtual void CopyCurrentParametersToControls();
    virtual void UpdateForNewImageSelected(int previous, int current);
    virtual void UpdateForNewImageLoaded(int previous, int current);
    virtual void LoadLastSettings(const QString& nameOfLastUsed);
    virtual void LoadNeutralSettings();
    void scanForImportedPartialPresets() override {}

    void OnEnterKey();
    void OnOk();
    // The end of OK's render: the written images lose their unsaved mark, the settings are saved
    // as used when any was written.
    void FinishedWritingImages(const QList<int>& written);
    // True while the images of OK are being written.
    bool FinalRenderRunning() const { return m_finalRenderRunning; }
    void OnCancel();
    void OnNewSettingLoaded();
    void onSaveCurrentSettings();
    void TriggerRedraw(RedrawReason reason);
    void OnUIParameterChanged(int key, QVariant value);
    void UpdateView();
    void PreviewProcessingDone();
    void ForceReloadOfImages();
    void AddStepToUndoStack();
    void Undo();
    void Redo();
    void newZoomChosen(QAction* action);
    void ZoomMenuButtonClicked(bool checked);
    void newZoomValueSetInScene(double zoom);
    void ZoomOneToOneInView();
    void ZoomFitInView(double zoom);
    void ZoomStepped(double zoom);
    void originalPressed();
    void originalReleased();
    void filesAdded(QList<int> ids);
    void filesRemoved(QList<int> ids);
    void showFileOpen();
    void removeSelected();
    void urlsDropped(QList<QUrl> urls);
    void changePreviewBackgroundColorFromAction(QAction* action);
    void changePreviewBackgroundColor(QColor color);
    void setHandDrag();
    void setZoomTool();
    void setInPreviewTool();
    void setInPreviewEnabled(bool enabled);
    void updateImagesFromHost();
    void cancelAllProcessingNoWait();
    void MaximumItemSizeChanged(int size);
    void LoadLastSettings();
    void UpdateSelectedSettingInTree();
    void RSSStateChanged();
    void OnRSSFeedClicked(bool checked);
    void OnToFlickrClicked(bool checked);
    void createMenu();
    void RollUpToggled(bool visible, TWRollUpControl* panel);
    void AddImagesInFolder(QStringList& files, QString folder, QStringList* leftOut = nullptr);
    void RedrawTimerTimeout();
    void OnHelpMenuAbout();
    void Help();
    void ShowPreferences();
    void HandleSplitModeChange();
    void Save();
    void MoveNext();
    void MovePrevious();
    void SelectAllNone();
    void runUserSettingsImport();
    void BackgroundStyleUpdated();
    void RequestPermisionForAnalytics();
    void SendMachineSpecs();
    void triggerNewImage();

protected:
    virtual void InitControls();
    virtual void InitParameterControls();
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    void CreateActions();
    QToolBar* CreateToolBar();
    void CreatePreviewWidget();
    void CreateBatchWidget();
    QToolButton* CreateHelpToolButton();
    void savingGeometry();
    void loadingGeometry();
    void ZoomKeyToggle();
    // Takes the text typed into the window's field with the keyboard (not for a click inside it):
    // the field is left and entered again, so that its own rule for leaving takes the typing.
    void TakeTypedText(const QObject* clicked = nullptr);
    bool AcceptsDrop(const QMimeData* data) const;
    IHostAdapter* Adapter() const;
    FilterParameters* Current() const;
    void SetModifiedFlag(bool modified);

    // Widgets (owned by the Qt parent tree).
    QGridLayout* m_mainGrid = nullptr;
    QWidget* m_centralPanelWidget = nullptr;
    QWidget* m_rightPaneWidget = nullptr;
    QVBoxLayout* m_tabAreaLayout = nullptr;
    ControlLayoutWidget* m_controlLayoutWidget = nullptr;
    QHBoxLayout* m_toolBarRowLayout = nullptr;
    QWidget* m_bottomRightWidget = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QToolButton* m_nextButton = nullptr;
    QToolButton* m_previousButton = nullptr;
    QToolButton* m_selectAllButton = nullptr;
    QToolButton* m_addImagesButton = nullptr;
    PaneAutoHide* m_leftPane = nullptr;
    PaneAutoHide* m_rightPane = nullptr;
    PaneAutoHide* m_bottomPane = nullptr;
    QWidget* m_presetPlaceholder = nullptr;
    MultipleThumbnailsWidget* m_batchStrip = nullptr;
    Preview* m_preview = nullptr;
    PreviewView* m_previewView = nullptr;
    QMenu* m_previewContextMenu = nullptr;
    ThumbnailWidget* m_navigator = nullptr;
    QToolButton* m_zoomMenuButton = nullptr;
    CustomButton* m_handButton = nullptr;
    CustomButton* m_zoomButton = nullptr;
    CustomButton* m_inPreviewButton = nullptr;
    ComboNoWheel* m_splitModeCombo = nullptr;
    QToolButton* m_originalButton = nullptr;
    QComboBox* m_backgroundStyleCombo = nullptr;
    NotifierButton* m_newsButton = nullptr;
    QToolBar* m_toolBar = nullptr;

    // Actions and shortcuts (owned by the window).
    QAction* m_zoomOneToOneAction = nullptr;
    QAction* m_zoomFitAction = nullptr;
    QAction* m_zoomInAction = nullptr;
    QAction* m_zoomOutAction = nullptr;
    QActionGroup* m_zoomActionGroup = nullptr;
    QAction* m_helpAction = nullptr;
    QAction* m_preferencesAction = nullptr;
    QShortcut* m_undoShortcut = nullptr;
    QShortcut* m_redoShortcut = nullptr;
    QShortcut* m_neutralShortcut = nullptr;
    QShortcut* m_lastSettingsShortcut = nullptr;
    QShortcut* m_saveShortcut = nullptr;
    QShortcut* m_openShortcut = nullptr;
    QShortcut* m_removeShortcut = nullptr;

    // State.
    Environment m_environment;
    bool m_showToolTips = true;
    QTimer m_redrawTimer;
    qint64 m_redrawClockStart = -1; // not started: counts as long expired
    int m_step1Delay = 10;
    int m_step2Delay = 500;
    bool m_step1Done = true;
    bool m_step2Done = true;
    bool m_previewDone = false;
    bool m_zoomedToFitByKey = true;
    int m_zoomMode = 0;
    int m_previewTool = 0;
    QMultiMap<int, ParameterControl*> m_controlsByKey;
    bool m_copyingToControls = false;
    // Undo steps per host image identifier (-1 where the host has no image list).
    struct UndoList
    {
        QList<FilterParametersMap> steps;
        int index = -1;
    };
    std::map<int, UndoList> m_undo;
    bool m_inUndoRedo = false;
    FilterParametersMap m_copiedParameters;
    int m_currentImageIndex = -1;
    int m_previousImageIndex = -1;
    int m_closeResult = 1;
    bool m_externalActionPending = false;
    bool m_closing = false;
    // A close waits for running renders and shows the busy cursor meanwhile.
    bool m_closeWaitCursor = false;
    // The images of OK are being written (from the start of their render until its end is handled).
    bool m_finalRenderRunning = false;
    // The parameters each image was opened or last saved with: an image is marked unsaved
    // ('FUsC') exactly while its look differs from these.
    std::map<int, FilterParametersMap> m_savedLooks;
    QList<int> m_selectedImages;
    // Batch images: a second filter definition for the thumbnails, so that they never disturb
    // the pipelines of the filter object; the idle thumbnail work is running; when new images
    // last became current (an hour before construction at first).
    std::shared_ptr<Filter> m_batchFilter;
    bool m_inLowPriorityProcessing = false;
    // The batch thumbnail rendering off the GUI thread, while it runs.
    struct BatchThumbnailJob;
    std::shared_ptr<BatchThumbnailJob> m_batchThumbnailJob;
    void FinishBatchThumbnail(const std::shared_ptr<BatchThumbnailJob>& job);
    // Stops a running batch thumbnail and waits for its end (the window is going).
    void WaitForBatchThumbnail();
    // picture: the outcome's image as the strip shows it, composed on the driver thread (or null).
    void ApplyBatchThumbnail(int id, const BatchThumbnailOutcome& outcome, const ThumbnailInfo& info,
                             QImage picture = QImage());
    std::map<int, ThumbnailInfo> m_thumbnailInfo;
    LowPriorityAbort m_lowPriorityAbort;
    qint64 m_filesAddedClock = 0;
    // Space or backslash is held (mirrored into the application's ShowOriginal, which the view
    // reads); a key event that passes several receivers acts once.
    bool m_beforeViewKeyHeld = false;
    RSSFeed m_rssFeed;

private:
    UndoList& CurrentUndoList();
    // Hands an image's parameters to the host, marked unsaved when they differ from what the
    // image was opened or last saved with.
    void StoreImageParameters(int id, FilterParametersMap map);
    // Whether map differs in look from what was last saved of image id (nothing saved: it does).
    bool DiffersFromSavedLook(int id, const FilterParametersMap& map) const;
    // The image's parameters as the host holds them now are saved (or freshly opened): no mark.
    void MarkImageSaved(int id);
    // Whether the parameters being edited differ in look from what the current image was opened
    // or last saved with (the unsaved-changes question asks about the same).
    bool CurrentLookUnsaved() const;
    // The current parameters have the look image id was opened or saved with again (a value set
    // back by hand): its preset names, modified flag and panel references come back with it.
    void TakeBackSavedMarks(int id);
    qint64 Now() const { return m_environment.clock(); }
    qint64 ClockElapsed() const;
    bool PanesExist() const { return m_leftPane != nullptr; }
    QList<int> SelectedImages() const;
    void EnableBatchButtons();
    // A warning titled with the product name (through the prompts, so tests see it).
    void ShowWarning(const QString& text);
    // The batch strip's row showing image id; -1 when none does.
    int StripRowOf(int id) const;
    int CurrentStripId() const;
};
