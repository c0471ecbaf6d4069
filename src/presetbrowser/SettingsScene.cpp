/*
 * Builds and maintains the preset browser's scene. Calls from the preset store add and remove
 * thumbnails by setting ID, keeping m_settings mapping each ID to its (category, thumbnail) pair
 * and re-stacking the categories after each change. Width changes and scrolling restart an elapsed
 * clock and a 50 ms timer, and the timer's slot refreshes thumbnails only after that much quiet.
 * newImage sizes thumbnails from the host layer's aspect and tells the thumbnail factory the size
 * in device pixels. Before the scene's items are deleted, dropItemReferences must release every
 * pointer the scene holds to them.
 */
#include "presetbrowser/SettingsScene.h"

#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "filter/presets/SettingsManager.h"
#include "filter/UIUsage.h"
#include "presetbrowser/SettingsItems.h"
#include "presetbrowser/SettingsWidget.h"
#include "presetbrowser/ThumbnailFactory.h"

#include <QGuiApplication>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSettings>
#include <QTimer>

#include <cmath>

namespace {
const QString kDialogGroup = QStringLiteral("FilterDialog");
const QString kColumnsKey = QStringLiteral("PresetNumberColumns");
// Both debounce timers tick at this interval, and their slots return early until this many
// milliseconds have passed since the last width change or scroll, so a burst of events yields one
// refresh.
constexpr int kSettleMs = 50;
}  // namespace

SettingsScene::SettingsScene(QObject* parent) : QGraphicsScene(parent)
{
    connect(&m_iconSizeTimer, &QTimer::timeout, this, &SettingsScene::triggerNewIconSize);
    connect(&m_scrollTimer, &QTimer::timeout, this, &SettingsScene::triggerRectChangeAction);
    QSettings settings;
    settings.beginGroup(kDialogGroup);
    // The column count persists under FilterDialog/PresetNumberColumns and defaults to 3.
    m_columns = settings.value(kColumnsKey, 3).toInt();
}

SettingsScene::~SettingsScene()
{
    dropItemReferences();
}

QGraphicsView* SettingsScene::firstView() const
{
    const QList<QGraphicsView*> v = views();
    return v.isEmpty() ? nullptr : v.first();
}

SettingsManager* SettingsScene::store() const
{
    return m_store ? m_store : SettingsManager::getInstance();
}

// ---- structure ---------------------------------------------------------------------------------

void SettingsScene::dropItemReferences()
{
    // The border may be parented to a thumbnail, so it is detached and deleted here to reset the
    // pointer before that thumbnail can take it down.
    if (m_selectionBorder) {
        m_selectionBorder->setParentItem(nullptr);
        if (m_selectionBorder->scene())
            m_selectionBorder->scene()->removeItem(m_selectionBorder);
        delete m_selectionBorder;
        m_selectionBorder = nullptr;
    }
    // The highlight is one static item shared by all categories; it is taken out of this scene
    // rather than deleted, because clear() would otherwise destroy it.
    QGraphicsRectItem* h = CategoryObject::highlight();
    if (h->scene() == this) {
        h->setParentItem(nullptr);
        removeItem(h);
        h->hide();
    }
    m_expandedBeforeSearch.clear();
    m_autoExpanded.clear();
    m_resizeAnchor = nullptr;
    m_resizeAnchorOffset = 0;
}

void SettingsScene::removeAllObjects()
{
    dropItemReferences();
    // clear() deletes every item, so the references above must already be gone.
    clear();
    m_categories.clear();
    m_settings.clear();
    m_order.clear();
}

void SettingsScene::InsertCategory(CategoryObject* category)
{
    const QString lower = category->name().toLower();
    // Inserts before the first category whose lowercased name sorts higher: with "Alpha", "gamma",
    // inserting "Beta" lands at index 1. Names that compare equal go after the existing ones.
    int at = m_categories.size();
    for (int i = 0; i < m_categories.size(); ++i) {
        if (m_categories[i]->name().toLower() > lower) {
            at = i;
            break;
        }
    }
    m_categories.insert(at, category);
}

void SettingsScene::addSetting(const QString& id, const QString& category, const QString& name,
                               const QString& tooltip)
{
    // Re-adding a known ID replaces its old thumbnail without selecting another.
    if (m_settings.contains(id))
        RemoveSetting(id, false);
    CategoryObject* target = nullptr;
    // The lookup matches names exactly, while ordering ignores case, so "Foo" and "foo" become two
    // categories.
    for (CategoryObject* c : m_categories)
        if (c->name() == category) {
            target = c;
            break;
        }
    if (!target) {
        target = new CategoryObject(category, this);
        InsertCategory(target);
        target->setWidth(m_width);
    }
    SettingThumbnail* thumbnail = target->addSetting(name, tooltip);
    m_settings.insert(id, qMakePair(target, thumbnail));
    setSettingProperty(id, SceneKeys::seID, id);
    recalculateLayout();
    // Both sizes start at -1; thumbnails are rendered only after newImage has set them.
    if (m_thumbWidth >= 0 && m_thumbHeight >= 0) {
        thumbnail->newImage();
        thumbnail->getNewThumbnail();
    }
    // Invalidates the cached order; getOrder rebuilds it lazily.
    m_order.clear();
}

void SettingsScene::setSettingProperty(const QString& id, int key, const QVariant& value)
{
    SettingThumbnail* thumbnail = thumbnailFor(id);
    if (!thumbnail)
        return;
    if (key == SceneKeys::favs) {
        thumbnail->setFavorite(value.toBool());
        // Under filter 2, clearing the favourite flag hides the thumbnail at once and re-lays out
        // its category.
        if (m_filter == 2 && !value.toBool()) {
            thumbnail->hide();
            categoryFor(id)->reArrange();
            recalculateLayout();
        }
        return;
    }
    thumbnail->setData(key, value);
}

void SettingsScene::RemoveSetting(const QString& id, bool selectNext)
{
    SettingThumbnail* thumbnail = thumbnailFor(id);
    if (!thumbnail)
        return;
    // The border is detached so it is not deleted along with the thumbnail.
    if (m_selectionBorder && m_selectionBorder->parentItem() == thumbnail) {
        m_selectionBorder->setParentItem(nullptr);
        m_selectionBorder->hide();
        m_selectedId.clear();
    }
    // The anchor may be the thumbnail or one of its children, such as its caption.
    if (m_resizeAnchor && (m_resizeAnchor == thumbnail || thumbnail->isAncestorOf(m_resizeAnchor)))
        m_resizeAnchor = nullptr;
    categoryFor(id)->RemoveSetting(thumbnail);
    m_settings.remove(id);
    m_order.clear();
    recalculateLayout();
    if (selectNext)
        SelectNextSetting();
}

void SettingsScene::RemoveSettingLater(const QString& id)
{
    // Only one pending ID is kept: a second call before the event loop turns overwrites it, the
    // first single shot deletes the newer ID and the second finds it empty.
    m_pendingDeleteId = id;
    QTimer::singleShot(0, this, &SettingsScene::deleteSettingNow);
}

void SettingsScene::deleteSettingNow()
{
    const QString id = m_pendingDeleteId;
    m_pendingDeleteId.clear();
    if (!id.isEmpty())
        store()->DeleteASetting(id, false, true);
}

void SettingsScene::forceNewThumbnail(const QString& id)
{
    if (SettingThumbnail* t = thumbnailFor(id))
        t->getNewThumbnail();
}

QStringList SettingsScene::getOrder()
{
    if (m_order.isEmpty())
        for (CategoryObject* c : m_categories)
            m_order << c->getSettingsOrder();
    return m_order;
}

void SettingsScene::recalculateLayout()
{
    // Visible categories are stacked top to bottom, with 5 px after each expanded one. Collapsed
    // at height 20, then expanded at 100, gives positions 0 and 20 and a scene height of 125.
    float y = 0;
    float widest = 0;
    for (CategoryObject* c : m_categories) {
        c->recalculateLayout();
        if (c->isVisible()) {
            c->setPos(0, y);
            const QRectF r = c->boundingRect();
            y += static_cast<float>(r.height());
            if (!c->isCollapsed())
                y += 5;
            widest = std::max(widest, static_cast<float>(r.width()));
        }
    }
    // Width 1 keeps the scene rect non-empty when no category is visible.
    setSceneRect(0, 0, widest == 0 ? 1 : widest, y);
}

void SettingsScene::setWidth(int width)
{
    // Reflects only the most recent call, so the usage counter counts a burst only if its last
    // call changed the width.
    m_widthChanged = width != m_width;
    m_width = width;
    for (CategoryObject* c : m_categories)
        c->setWidth(width);
    recalculateLayout();
    m_resizeClock.restart();
    if (!m_iconSizeTimer.isActive())
        m_iconSizeTimer.start(kSettleMs);
    adjustSelectionBorder();
    // Restores the anchor's earlier distance from the view top: anchor at scene y 800, formerly
    // 120 px down, sets the scroll value to 680.
    if (m_resizeAnchor) {
        if (QGraphicsView* view = firstView())
            view->verticalScrollBar()->setValue(
                static_cast<int>(m_resizeAnchor->scenePos().y() - m_resizeAnchorOffset));
    }
}

void SettingsScene::triggerNewIconSize()
{
    // Still inside the settle period; the running timer will check again.
    if (m_resizeClock.isValid() && m_resizeClock.elapsed() < kSettleMs)
        return;
    m_iconSizeTimer.stop();
    if (m_widthChanged)
        ++_UIUsage[QStringLiteral("VisualBrowser-NewSize")];
    m_widthChanged = false;
    prioritizeVisibleItems();
}

void SettingsScene::startResize(QPoint p)
{
    m_resizeAnchor = nullptr;
    m_resizeAnchorOffset = 0;
    QGraphicsView* view = firstView();
    if (!view)
        return;
    // Negative view y is clamped to the top edge.
    p.setY(std::max(0, p.y()));
    const QPointF scenePoint = view->mapToScene(p);
    // Probes a 3 px high strip across the scene's full width.
    const QList<QGraphicsItem*> hits =
        items(QRectF(0, scenePoint.y(), sceneRect().width(), 3), Qt::IntersectsItemBoundingRect);
    if (hits.isEmpty())
        return;
    // Preference order: a thumbnail, then a caption's parent thumbnail, then a category; otherwise
    // the first hit with offset 0, which scrolls it to the view top.
    QGraphicsItem* anchor = nullptr;
    for (QGraphicsItem* i : hits)
        if (dynamic_cast<SettingThumbnail*>(i)) {
            anchor = i;
            break;
        }
    if (!anchor)
        for (QGraphicsItem* i : hits)
            if (dynamic_cast<SettingName*>(i)) {
                anchor = i->parentItem();
                break;
            }
    if (!anchor)
        for (QGraphicsItem* i : hits)
            if (dynamic_cast<CategoryObject*>(i)) {
                anchor = i;
                break;
            }
    if (anchor) {
        m_resizeAnchor = anchor;
        m_resizeAnchorOffset = view->mapFromScene(anchor->scenePos()).y();
    } else {
        m_resizeAnchor = hits.first();
    }
}

void SettingsScene::endResize()
{
    m_resizeAnchor = nullptr;
}

void SettingsScene::viewScrolled()
{
    m_scrollClock.restart();
    if (!m_scrollTimer.isActive())
        m_scrollTimer.start(kSettleMs);
}

void SettingsScene::triggerRectChangeAction()
{
    if (m_scrollClock.isValid() && m_scrollClock.elapsed() < kSettleMs)
        return;
    m_scrollTimer.stop();
    prioritizeVisibleItems();
}

void SettingsScene::prioritizeVisibleItems()
{
    QGraphicsView* view = firstView();
    if (!view)
        return;
    const QRectF visible = view->mapToScene(view->viewport()->rect()).boundingRect();
    // Topmost items come first. Only thumbnails whose grandparent is a category (thumbnail, grid,
    // category) that is open and not animating are requested.
    const QList<QGraphicsItem*> hits = items(visible, Qt::IntersectsItemShape, Qt::DescendingOrder);
    for (QGraphicsItem* i : hits) {
        auto* t = dynamic_cast<SettingThumbnail*>(i);
        if (!t || !t->parentItem())
            continue;
        auto* category = dynamic_cast<CategoryObject*>(t->parentItem()->parentItem());
        if (!category || category->isAnimating() || category->isCollapsed())
            continue;
        t->getNewThumbnail();
    }
}

void SettingsScene::newImage()
{
    // Falls back to a square 500×500 layer when there is no host adapter or no current file.
    double w = 500, h = 500;
    IHostAdapter* adapter = pGenFilter ? pGenFilter->GetHostAdapter() : nullptr;
    if (adapter && adapter->GetCurrentFile() != -1) {
        const IntRect area = adapter->GetLayerArea();
        w = area.right - area.left;
        h = area.bottom - area.top;
    }
    const double aspect = (w > 0 && h > 0) ? w / h : 1.0;
    // A layer of 300×900 (aspect 0.33) gives 20×60; one of 1600×900 (aspect 1.78) gives 80×45.
    if (aspect < 0.5) {
        m_thumbHeight = 60;
        m_thumbWidth = 60 * aspect;
    } else {
        m_thumbWidth = 80;
        m_thumbHeight = 80 / aspect;
    }
    // The border is recreated at the new size by adjustSelectionBorder below, which guarantees it
    // exists when it is reattached.
    if (m_selectionBorder) {
        m_selectionBorder->setParentItem(nullptr);
        if (m_selectionBorder->scene())
            m_selectionBorder->scene()->removeItem(m_selectionBorder);
        delete m_selectionBorder;
        m_selectionBorder = nullptr;
    }
    const double ratio = devicePixelRatio();
    // Device-pixel size, at least 1: width 80 × scale 1.5 × ratio 2 gives 240.
    const int rw = std::max(1, static_cast<int>(std::lround(m_thumbWidth * m_thumbScale * ratio)));
    const int rh = std::max(1, static_cast<int>(std::lround(m_thumbHeight * m_thumbScale * ratio)));
    ThumbnailFactory::getInstance()->setDefaultThumbnailSize(QSize(rw, rh));
    for (CategoryObject* c : m_categories)
        c->newImage();
    recalculateLayout();
    prioritizeVisibleItems();
    adjustSelectionBorder();
    if (!m_selectedId.isEmpty())
        if (SettingThumbnail* t = thumbnailFor(m_selectedId)) {
            m_selectionBorder->setParentItem(t);
            m_selectionBorder->show();
        }
}

double SettingsScene::devicePixelRatio() const
{
    const QList<QGraphicsView*> all = views();
    if (!all.isEmpty())
        return all.first()->viewport()->devicePixelRatioF();
    return qApp ? qApp->devicePixelRatio() : 1.0;
}

QSizeF SettingsScene::getPaddedThumbnailSize() const
{
    // Pads tiny thumbnails to at least 60×15 so captions and layout stay usable.
    return QSizeF(std::max(60.0, m_thumbWidth), std::max(15.0, m_thumbHeight));
}

void SettingsScene::adjustSelectionBorder()
{
    const QSizeF padded = getPaddedThumbnailSize();
    if (!m_selectionBorder) {
        m_selectionBorder = new QGraphicsRectItem(-5, -5, padded.width() + 10, padded.height() + 10);
        m_selectionBorder->setBrush(Qt::white);
        m_selectionBorder->setPen(Qt::NoPen);
        m_selectionBorder->setFlag(QGraphicsItem::ItemStacksBehindParent);
        m_selectionBorder->hide();
    }
    // The margin is divided by the item scale so the frame stays 5 scene pixels wide: at scale 0.5
    // the margin is 10.
    const double m = 5.0 / (m_thumbScale > 0 ? m_thumbScale : 1.0f);
    m_selectionBorder->setRect(-m, -m, padded.width() + 2 * m, padded.height() + 2 * m);
}

bool SettingsScene::isAnimating() const
{
    // Hidden categories are ignored, even if their animation is still running.
    for (CategoryObject* c : m_categories)
        if (c->isVisible() && c->isAnimating())
            return true;
    return false;
}

void SettingsScene::animationEnded(CategoryObject*)
{
    // A pending scroll to the selection waits until no visible category is still animating.
    if (m_ensureVisiblePending && !m_selectedId.isEmpty() && !isAnimating()) {
        if (SettingThumbnail* t = thumbnailFor(m_selectedId))
            scrollIntoView(t);
        m_ensureVisiblePending = false;
    }
    prioritizeVisibleItems();
}

void SettingsScene::scrollIntoView(SettingThumbnail* thumbnail)
{
    // Leaves 50 px of margin around the thumbnail on each side.
    if (QGraphicsView* view = firstView())
        view->ensureVisible(thumbnail, 50, 50);
}
