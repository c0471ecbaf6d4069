#pragma once
// The preset browser's scene: every stored preset as a thumbnail under a collapsible category.
//
// The preset store fills it through ISettingsScene (removeAllObjects, addSetting,
// setSettingProperty, showAll) and calls it back to select, remove and re-render; the preset
// panel (SettingsWidget) shows it in its view and forwards its width, the new image, the filter
// buttons and the search text. The scene keeps the map from setting ID to (category, thumbnail),
// lays the categories out one under the other, applies the filter and the word search, keeps the
// selection with its white frame, moves the selection from the keyboard and asks the thumbnail
// factory for the visible thumbnails first.
//
// Item data keys on every thumbnail: 'seID' (QString), 'favs' (bool), 'SEus' (bool),
// 'FiMO' (int, 'l4cf' or 'l4bw'), 'recs' (bool), 'kccl' (int column, -1 while hidden).
//
// Lifetime: one scene per process, without parent. After removeAllObjects it holds no pointer to
// a destroyed item (selection border, remembered categories, resize anchor).
//
// Thread rule: GUI thread only. Applying a selected preset and deleting from a context menu run
// on the next event-loop turn (zero-delay single shots).

#include "filter/presets/ISettingsScene.h"
#include "filter/params/ParameterKeys.h"

#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QSizeF>
#include <QStringList>
#include <QTimer>

class CategoryObject;
class SettingThumbnail;
class QGraphicsRectItem;
class QGraphicsItem;
class QGraphicsView;
class SettingsManager;

namespace BrowserKeys {
inline constexpr int kccl = MakeKey("kccl");
}

class SettingsScene : public QGraphicsScene, public ISettingsScene
{
    Q_OBJECT
public:
    explicit SettingsScene(QObject* parent = nullptr);
    ~SettingsScene() override;

    // ---- ISettingsScene (the preset store) ----
    QObject* AsQObject() override { return this; }
    void removeAllObjects() override;
    void addSetting(const QString& id, const QString& category, const QString& name,
                    const QString& tooltip) override;
    void setSettingProperty(const QString& id, int key, const QVariant& value) override;
    void SettingSelected(const QString& id) override;
    void RemoveSetting(const QString& id, bool selectNext) override;
    void forceNewThumbnail(const QString& id) override;
    void showAll() override;
    void showUser() override;
    QStringList getOrder() override;
    QString selectedID() const override { return m_selectedId; }

    // ---- structure ----
    void InsertCategory(CategoryObject* category);
    void RemoveSettingLater(const QString& id);
    void recalculateLayout();
    void setWidth(int width);
    void newImage();
    QSizeF getPaddedThumbnailSize() const;
    // The device pixel ratio thumbnails are rendered for: the first view's, else the
    // application's. Thumbnail pixmaps are made in device pixels and carry it.
    double devicePixelRatio() const;
    void adjustSelectionBorder();
    bool isAnimating() const;
    void animationEnded(CategoryObject* category);
    void prioritizeVisibleItems();

    // ---- selection, filter, resize (the panel) ----
    void MarkAsSelected(const QString& id);
    void deselectSelectedSetting();
    void ensureSelectedIsVisiblef();
    void applyFilter(bool ensureVisible);
    bool isVisibleforFilter(SettingThumbnail* thumbnail) const;
    void startResize(QPoint viewPoint);
    void endResize();
    int numberOfColumns() const { return m_columns; }
    int filter() const { return m_filter; }
    void setFilter(int filter) { m_filter = filter; }
    int filterMode() const { return m_filterMode; }
    // Splits a search text into terms: blanks and '.' separate, double quotes make phrases.
    static QStringList SplitSearchTerms(const QString& text);
    // The term's first occurrence (ignoring case) starts the text or follows a character that is
    // neither letter nor digit.
    static bool TermMatches(const QString& term, const QString& text);

    // ---- what the items and tests read ----
    double thumbWidth() const { return m_thumbWidth; }
    double thumbHeight() const { return m_thumbHeight; }
    float thumbScale() const { return m_thumbScale; }
    void setThumbScale(float scale) { m_thumbScale = scale; }
    bool ensureVisiblePending() const { return m_ensureVisiblePending; }
    const QList<CategoryObject*>& categories() const { return m_categories; }
    SettingThumbnail* thumbnailFor(const QString& id) const { return m_settings.value(id).second; }
    CategoryObject* categoryFor(const QString& id) const { return m_settings.value(id).first; }
    QGraphicsRectItem* selectionBorder() const { return m_selectionBorder; }
    QGraphicsItem* resizeAnchor() const { return m_resizeAnchor; }
    int goalColumn() const { return m_goalColumn; }
    const QString& pendingDeleteId() const { return m_pendingDeleteId; }
    QGraphicsView* firstView() const;
    // The preset store the scene calls back (the process's one store unless a test set another).
    SettingsManager* store() const;
    void setStore(SettingsManager* store) { m_store = store; }

signals:
    void AddUndoStep();
    void userSettingSelected();
    void factorySettingSelected();
    void pressHome();

public slots:
    void showBlackAndWhite();
    void showColor();
    void showFavorite();
    void showRecent();
    void forwardSelection();
    void SelectNextSetting();
    void SelectPreviousSetting();
    void SelectSettingUp();
    void SelectSettingDown();
    void deleteSettingNow();
    void viewScrolled();
    void triggerNewIconSize();
    void triggerRectChangeAction();
    void filterTextChanged(const QString& text);
    void collapseAll();
    void toggleNumberOfColumns();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setFilterButtons();
    void scrollIntoView(SettingThumbnail* thumbnail);
    bool presetVisible(const QString& id) const;
    int columnOf(const QString& id) const;
    void moveVertically(bool down);
    void dropItemReferences();

    QList<CategoryObject*> m_categories;
    int m_filter = 0;
    int m_filterMode = 0;
    QString m_selectedId;
    QGraphicsRectItem* m_selectionBorder = nullptr;
    QString m_pendingDeleteId;
    int m_goalColumn = -1;
    QElapsedTimer m_resizeClock;
    QTimer m_iconSizeTimer;
    QElapsedTimer m_scrollClock;
    QTimer m_scrollTimer;
    float m_thumbScale = 1.0f;
    double m_thumbWidth = -1;
    double m_thumbHeight = -1;
    QMap<QString, QPair<CategoryObject*, SettingThumbnail*>> m_settings;
    QStringList m_order;
    QMap<CategoryObject*, bool> m_expandedBeforeSearch;
    QString m_searchText;
    int m_width = -1;
    bool m_ensureVisiblePending = false;
    int m_columns = 3;
    QList<CategoryObject*> m_autoExpanded;
    QGraphicsItem* m_resizeAnchor = nullptr;
    int m_resizeAnchorOffset = 0;
    bool m_widthChanged = false;
    SettingsManager* m_store = nullptr;
};
