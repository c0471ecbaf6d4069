/*
 * Graphics items of the preset browser scene: a CategoryObject is a clickable header whose
 * ThumbGrid child holds SettingThumbnail items, each with a SettingName caption and a favourite
 * star. Collapsing and opening animate the grid's scale through the thumbScale property, where
 * scale 0 is the collapsed state. The grid lays visible thumbnails out in columns from the
 * SettingsScene's sizes and tells the scene the resulting scale. Thumbnails ask ThumbnailFactory
 * for images and take them in yourImageIsReady. A left click on a header toggles it, a click on a
 * thumbnail, caption or grid selects a preset through SettingsScene::SettingSelected, and URL
 * drops are forwarded only when BrowserAcceptsDrop allows.
 */
#include "presetbrowser/SettingsItems.h"

#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "filter/presets/ISettingsScene.h"
#include "filter/presets/SettingsManager.h"
#include "presetbrowser/PresetBrowserWindow.h"
#include "presetbrowser/SettingsScene.h"
#include "resources/LumivaneResources.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneDragDropEvent>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTimer>

#include <algorithm>
#include <cmath>

// Each CategoryObject and SettingThumbnail constructor calls this before loading any ":/icons"
// pixmap.
void InitPresetBrowserResources()
{
    InitLumivaneResources();
}

namespace {
// Below this the grid would shrink the thumbnails to nothing or mirror them (a view narrower
// than the grid's margins).
constexpr float kSmallestItemScale = 0.01f;
// The grid's top: at least this far below the header, and always below the title's descenders
// (the open grid's frame line would cross them).
constexpr double kCategoryGridTop = 20.0;
}  // namespace

// Refuses null data, data without URLs, and the case where no filter or host adapter exists;
// otherwise it accepts only while the adapter's launchMode is 1.
bool BrowserAcceptsDrop(const QMimeData* data)
{
    if (!data || !data->hasUrls() || !pGenFilter || !pGenFilter->GetHostAdapter())
        return false;
    return pGenFilter->GetHostAdapter()->launchMode() == 1;
}

// Checks again, so every drop handler can call this without testing first.
void BrowserDeliverDrop(const QMimeData* data)
{
    if (!BrowserAcceptsDrop(data))
        return;
    DeliverDroppedUrls(data->urls());
}

// ---- CategoryObject ----------------------------------------------------------------------------

QGraphicsRectItem* CategoryObject::highlight()
{
    // One rectangle shared by every category, built on first call and never deleted; hovering
    // moves it from header to header by reparenting it, and ItemStacksBehindParent keeps it under
    // the arrow and the title.
    static QGraphicsRectItem* item = [] {
        auto* rect = new QGraphicsRectItem;
        rect->setBrush(QColor(128, 128, 128));
        rect->setPen(Qt::NoPen);
        rect->setFlag(QGraphicsItem::ItemStacksBehindParent);
        rect->hide();
        return rect;
    }();
    return item;
}

CategoryObject::CategoryObject(const QString& name, SettingsScene* scene) : m_scene(scene), m_name(name)
{
    InitPresetBrowserResources();
    setAcceptHoverEvents(true);
    setAcceptDrops(true);
    setFlag(ItemIsFocusable);

    m_arrow = new QGraphicsPixmapItem(QPixmap(QStringLiteral(":/icons/D-Arrow-Side-Passive")), this);
    m_arrow->setPos(5, 3);
    m_arrow->setTransformOriginPoint(m_arrow->boundingRect().center());
    // The arrow starts at -90 degrees, the collapsed end of the range setThumbScale maps the scale
    // onto.
    m_arrow->setRotation(-90);

    m_title = new QGraphicsSimpleTextItem(name, this);
    QFont font;
    font.setPointSize(14);
    m_title->setFont(font);
    m_title->setBrush(Qt::white);
    m_title->setPos(20, 0);

    m_grid = new ThumbGrid(this);
    // The grid sits at the larger of 20 and one pixel below the title's rounded-up bottom: a title
    // bottom of 22.3 gives ceil 23 + 1 = 24.
    m_grid->setPos(0, std::max(kCategoryGridTop, std::ceil(m_title->boundingRect().bottom()) + 1));
    // Scale 0 is exactly what isCollapsed tests, so every category starts collapsed.
    m_grid->setScale(0);

    if (scene)
        scene->addItem(this);
}

CategoryObject::~CategoryObject()
{
    QGraphicsRectItem* h = highlight();
    // The shared highlight is detached before this item dies; left as a child, it would be deleted
    // along with the category.
    if (h->parentItem() == this) {
        h->setParentItem(nullptr);
        if (h->scene())
            h->scene()->removeItem(h);
        h->hide();
    }
}

SettingThumbnail* CategoryObject::addSetting(const QString& presetName, const QString& description)
{
    return m_grid->addSetting(presetName, description);
}

void CategoryObject::RemoveSetting(SettingThumbnail* thumbnail)
{
    m_grid->RemoveSetting(thumbnail);
}

void CategoryObject::setWidth(int width)
{
    m_width = width;
    // The grid is told only on a real change, because its setWidth rearranges.
    if (m_grid->width() != width)
        m_grid->setWidth(width);
}

void CategoryObject::recalculateLayout()
{
    // Shown first because reArrange hides the category again when no thumbnail of it is visible.
    show();
    m_grid->show();
    m_grid->reArrange();
}

void CategoryObject::reArrange()
{
    m_grid->reArrange();
}

void CategoryObject::newImage()
{
    m_grid->newImage();
}

QStringList CategoryObject::getSettingsOrder() const
{
    return m_grid->getSettingsOrder();
}

qreal CategoryObject::thumbScale() const
{
    // The property the toggle animation drives; 0 while there is no grid.
    return m_grid ? m_grid->scale() : 0;
}

// Each animation step rescales the grid, lets the scene move the categories below, and turns the
// arrow: scale 0 gives -90 degrees, 0.5 gives -45, 1 gives 0.
void CategoryObject::setThumbScale(qreal scale)
{
    m_grid->setScale(scale);
    if (m_scene)
        m_scene->recalculateLayout();
    m_arrow->setRotation(scale * 90 - 90);
}

bool CategoryObject::isCollapsed() const
{
    // Only exactly 0 counts as collapsed; a grid at 0.01 mid-opening is already open.
    return m_grid->scale() == 0;
}

void CategoryObject::expand()
{
    // Toggles only when needed, so repeated expand or contract calls never reverse each other.
    if (isCollapsed())
        toggle();
}

void CategoryObject::contract()
{
    if (!isCollapsed())
        toggle();
}

void CategoryObject::toggle()
{
    // Parented to the category and deleted when it stops, so neither a finished nor a category
    // removed mid-way leaves an animation behind.
    auto* animation = new QPropertyAnimation(this, "thumbScale", this);
    animation->setDuration(200);
    animation->setStartValue(m_grid->scale());
    // Opening jumps to 0.01 and lays out at once, so the grid counts as open from the first frame;
    // -89.1 is the arrow angle setThumbScale gives for 0.01, and the animation starts there.
    if (m_grid->scale() == 0) {
        animation->setEndValue(1.0);
        m_grid->setScale(0.01);
        if (m_scene)
            m_scene->recalculateLayout();
        m_arrow->setRotation(-89.1);
        animation->setStartValue(0.01);
    } else {
        // Closing runs from the current scale, so a click while opening reverses from where the
        // grid stands.
        animation->setEndValue(0.0);
    }
    // Stays true until animationEnded finds no other animation of this category running.
    m_animating = true;
    connect(animation, &QPropertyAnimation::finished, this, &CategoryObject::animationEnded);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void CategoryObject::animationEnded()
{
    // Another toggle's animation may still run (a click while opening); the flag follows it.
    const auto animations = findChildren<QPropertyAnimation*>();
    bool stillRunning = false;
    for (QPropertyAnimation* a : animations)
        if (a != sender() && a->state() == QAbstractAnimation::Running)
            stillRunning = true;
    m_animating = stillRunning;
    // The grid shows or hides stars and captions by its final scale before the scene hears of the
    // end.
    m_grid->animationEnded();
    if (m_scene)
        m_scene->animationEnded(this);
}

// Height adds the arrow-united height, the title height and the grid's height mapped through its
// scale, so a collapsed grid adds nothing; a negative width counts as 0.
QRectF CategoryObject::boundingRect() const
{
    QRectF r(0, 0, std::max(0, m_width), 0);
    r = r.united(m_arrow->boundingRect());
    r.setHeight(r.height() + m_title->boundingRect().height());
    const QRectF grid = m_grid->mapRectToParent(m_grid->boundingRect());
    r.setHeight(r.height() + grid.height());
    return r;
}

void CategoryObject::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    QGraphicsRectItem* h = highlight();
    // Only the header band above the grid's top highlights: the rectangle starts 2 pixels above
    // the arrow, spans m_width + 5 and is 4 pixels taller than the title.
    if (event->pos().y() < m_grid->pos().y()) {
        h->setParentItem(this);
        const QRectF a = m_arrow->boundingRect();
        h->setRect(a.left(), a.top() - 2, m_width + 5, m_title->boundingRect().height() + 4);
        h->show();
    } else {
        // Over the grid the rectangle leaves this header and the scene entirely.
        h->setParentItem(nullptr);
        if (h->scene())
            h->scene()->removeItem(h);
        h->hide();
    }
}

void CategoryObject::hoverLeaveEvent(QGraphicsSceneHoverEvent*)
{
    QGraphicsRectItem* h = highlight();
    h->setParentItem(nullptr);
    if (h->scene())
        h->scene()->removeItem(h);
    h->hide();
}

void CategoryObject::focusInEvent(QFocusEvent* event)
{
    // Mouse presses toggle in mousePressEvent (the press reaches the header whether or not the
    // scene is active); keyboard focus (Tab) toggles here. Focus the scene hands back when its
    // window becomes active (after the click that activated it) is no toggle.
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason) {
        toggle();
        if (scene())
            scene()->setFocusItem(nullptr, Qt::OtherFocusReason);
    }
}

void CategoryObject::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // Only a left press in the header band toggles; every other press is ignored so the scene can
    // hand it on.
    if (event->button() == Qt::LeftButton && event->pos().y() < m_grid->pos().y()) {
        toggle();
        if (scene())
            scene()->setFocusItem(nullptr, Qt::OtherFocusReason);
        event->accept();
        return;
    }
    event->ignore();
}

void CategoryObject::dragEnterEvent(QGraphicsSceneDragDropEvent* event)
{
    // The drag is accepted only when the same check the drop uses passes.
    event->setAccepted(BrowserAcceptsDrop(event->mimeData()));
}

void CategoryObject::dropEvent(QGraphicsSceneDragDropEvent* event)
{
    if (BrowserAcceptsDrop(event->mimeData())) {
        // Base handling runs before the URLs are delivered, and nothing runs for refused data.
        QGraphicsObject::dropEvent(event);
        BrowserDeliverDrop(event->mimeData());
    }
}

// ---- ThumbGrid ---------------------------------------------------------------------------------

ThumbGrid::ThumbGrid(QGraphicsItem* parent) : QGraphicsItem(parent)
{
    setFlag(ItemIsFocusable);
}

SettingsScene* ThumbGrid::settingsScene() const
{
    return qobject_cast<SettingsScene*>(scene());
}

SettingThumbnail* ThumbGrid::addSetting(const QString& presetName, const QString& description)
{
    // Every new thumbnail starts as a non-favourite; its tool tip is the name, or the name, a
    // blank line and the description.
    auto* thumbnail = new SettingThumbnail(QPixmap(), this);
    thumbnail->setFavorite(false);
    thumbnail->setToolTip(description.isEmpty() ? presetName
                                                : QStringLiteral("%1\n\n%2").arg(presetName, description));
    thumbnail->setName(presetName);
    const QString lower = presetName.toLower();
    // Sorted without case: the thumbnail goes before the first name that compares greater, so
    // equal names follow the existing ones; adding "Beta" to "alpha", "Delta" puts it at index 1.
    int at = m_thumbnails.size();
    for (int i = 0; i < m_thumbnails.size(); ++i) {
        if (m_thumbnails[i]->name().toLower() > lower) {
            at = i;
            break;
        }
    }
    m_thumbnails.insert(at, thumbnail);
    // Keyed by exact name; a second preset of the same name replaces the entry.
    m_byName.insert(presetName, thumbnail);
    return thumbnail;
}

void ThumbGrid::RemoveSetting(SettingThumbnail* thumbnail)
{
    // A null thumbnail, or one that is not in this grid, is ignored.
    if (!thumbnail || !m_thumbnails.contains(thumbnail))
        return;
    m_thumbnails.removeAll(thumbnail);
    // The by-name entry goes only when it is this thumbnail; another preset of the same name
    // (a factory and a user preset) keeps its entry, or takes it over.
    if (m_byName.value(thumbnail->name()) == thumbnail) {
        m_byName.remove(thumbnail->name());
        // Searching backwards hands the entry to the last remaining thumbnail of that name.
        for (int i = m_thumbnails.size() - 1; i >= 0; --i)
            if (m_thumbnails[i]->name() == thumbnail->name()) {
                m_byName.insert(thumbnail->name(), m_thumbnails[i]);
                break;
            }
    }
    // Detached and taken out of the scene before deletion, then the remaining cells close up.
    thumbnail->setParentItem(nullptr);
    if (thumbnail->scene())
        thumbnail->scene()->removeItem(thumbnail);
    delete thumbnail;
    reArrange();
}

void ThumbGrid::setWidth(int width)
{
    if (width == m_width)
        return;
    m_width = width;
    reArrange();
}

void ThumbGrid::reArrange()
{
    SettingsScene* s = settingsScene();
    // Nothing is laid out until the grid is in a SettingsScene, has a width (not -1) and the
    // scene's thumbnail sizes are not negative.
    if (!s || m_width == -1 || s->thumbWidth() < 0 || s->thumbHeight() < 0)
        return;
    const int n = std::max(1, s->numberOfColumns());
    const QSizeF box = s->getPaddedThumbnailSize();
    // The width left after a 10-pixel margin and n + 1 gaps of 10, per column, over the padded
    // width: width 400, 3 columns, box 100 gives (390 - 40) / 3 / 100 = 1.167.
    float scale = static_cast<float>(static_cast<float>((m_width - 10) - 10 * (n + 1)) / n);
    scale = static_cast<float>(scale / box.width());
    scale = std::max(scale, kSmallestItemScale);
    // The scene learns the scale the grid computed.
    s->setThumbScale(scale);
    const double cellW = box.width() * scale;
    // Each row leaves a 10-pixel gap under the images.
    const double cellH = box.height() * scale + 10;
    prepareGeometryChange();
    int c = 0, r = 0;
    double h = 20;
    for (SettingThumbnail* t : m_thumbnails) {
        // The row pitch uses the caption height of the last thumbnail handled; an empty grid keeps
        // 20.
        h = t->caption()->captionHeight();
        t->setScale(scale);
        if (t->isVisible()) {
            // A visible thumbnail wraps to a new row after n cells.
            if (c == n) {
                c = 0;
                ++r;
            }
            t->setData(BrowserKeys::kccl, c);
            // With cell width 116.67, column 1 sits at x = 20 + 10 + 116.67 = 146.67; rows start
            // 10 pixels down.
            t->setPos(10 * (c + 1) + 10 + c * cellW, r * (cellH + h) + 10);
            t->positionFav();
            ++c;
        } else {
            // Hidden thumbnails take no cell and record column -1.
            t->setData(BrowserKeys::kccl, -1);
        }
    }
    // One row more than the last index plus 10 pixels, so an empty grid keeps one row of height.
    m_height = static_cast<int>((r + 1) * (cellH + h) + 10);
    if (QGraphicsItem* category = parentItem())
        category->setVisible(c != 0 || r != 0);
    update();
}

void ThumbGrid::newImage()
{
    for (SettingThumbnail* t : m_thumbnails)
        t->newImage();
}

QStringList ThumbGrid::getSettingsOrder() const
{
    QStringList ids;
    for (SettingThumbnail* t : m_thumbnails)
        ids << t->settingID();
    return ids;
}

void ThumbGrid::animationEnded()
{
    // Stars, captions and spinners ignore transformations and would not shrink with the grid, so a
    // closed grid hides them; an open one shows the star only for favourites.
    const bool open = scale() != 0;
    for (SettingThumbnail* t : m_thumbnails) {
        if (open) {
            t->star()->setVisible(t->data(SceneKeys::favs).toBool());
            t->positionFav();
            t->caption()->show();
            if (t->spinner())
                t->spinner()->show();
        } else {
            t->star()->hide();
            t->caption()->hide();
            if (t->spinner())
                t->spinner()->hide();
        }
    }
}

QRectF ThumbGrid::boundingRect() const
{
    return QRectF(0, 0, std::max(0, m_width), m_height);
}

void ThumbGrid::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    QRectF r = boundingRect();
    // One pixel narrower so the frame's right edge stays inside the bounding rectangle.
    r.setWidth(r.width() - 1);
    painter->drawRoundedRect(r, 8, 8);
}

void ThumbGrid::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // The visible thumbnail whose centre is nearest the press wins, by squared distance truncated
    // to int, so a press on a gap between cells still selects; with none visible the press is
    // ignored.
    SettingThumbnail* best = nullptr;
    int bestDistance = 10000000;
    for (SettingThumbnail* t : m_thumbnails) {
        if (!t->isVisible())
            continue;
        const QPointF centre = t->mapToParent(t->boundingRect().center());
        const QPointF d = centre - event->pos();
        const int distance = static_cast<int>(d.x() * d.x() + d.y() * d.y());
        if (distance < bestDistance) {
            bestDistance = distance;
            best = t;
        }
    }
    if (best && settingsScene()) {
        settingsScene()->SettingSelected(best->settingID());
        event->accept();
    } else {
        event->ignore();
    }
}

// ---- MyPixmapItem ------------------------------------------------------------------------------

MyPixmapItem::MyPixmapItem(const QPixmap& pixmap, QGraphicsItem* parent) : QGraphicsPixmapItem(pixmap, parent)
{
    // An unfilled outline child that setSize sizes to the box.
    m_frame = new QGraphicsRectItem(this);
    m_frame->setBrush(Qt::NoBrush);
}

// The first size is unused; the box becomes the item's extent, and the scale of this moment is
// kept for paint.
void MyPixmapItem::setSize(QSizeF, QSizeF boxSize)
{
    prepareGeometryChange();
    m_box = boxSize;
    m_frame->setRect(0, 0, boxSize.width(), boxSize.height());
    m_scaleAtSet = scale();
}

QRectF MyPixmapItem::boundingRect() const
{
    // The extent is the box, not the pixmap; negative box sides count as 0.
    return QRectF(0, 0, std::max<qreal>(0, m_box.width()), std::max<qreal>(0, m_box.height()));
}

QPainterPath MyPixmapItem::shape() const
{
    QPainterPath path;
    // The whole box is hit-tested, transparent margins included.
    path.addRect(boundingRect());
    return path;
}

void MyPixmapItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QPixmap& p = pixmap();
    // A null pixmap or a scale of 0 or less draws nothing, which also keeps the division below
    // away from zero.
    if (p.isNull() || m_scaleAtSet <= 0)
        return;
    const double k = m_scaleAtSet;
    // In points: a pixmap made in device pixels carries the ratio it was made for.
    const QSizeF size = p.deviceIndependentSize();
    // The pixmap is drawn at its point size divided by the stored scale, centred: box 100x80,
    // pixmap 120x90 points, scale 1.5 gives 80x60 at (10, 10).
    const QRectF target((m_box.width() - size.width() / k) / 2, (m_box.height() - size.height() / k) / 2,
                        size.width() / k, size.height() / k);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawPixmap(target, p, QRectF(p.rect()));
}

// ---- SettingThumbnail --------------------------------------------------------------------------

SettingThumbnail::SettingThumbnail(const QPixmap& pixmap, QGraphicsItem* parent) : MyPixmapItem(pixmap, parent)
{
    InitPresetBrowserResources();
    setAcceptHoverEvents(true);
    setAcceptDrops(true);
    setFlag(ItemIsFocusable);
    SettingsScene* s = settingsScene();
    // Without a scene or with a negative thumbnail size the box falls back to 60x15 and the
    // caption width to -1.
    const bool sized = s && s->thumbWidth() >= 0 && s->thumbHeight() >= 0;
    const QSizeF box = s ? s->getPaddedThumbnailSize() : QSizeF(60, 15);
    m_caption = new SettingName(QRectF(0, 0, sized ? std::round(box.width()) : -1, 0), this);
    m_caption->setBoundingRect(QRectF(0, 0, sized ? std::round(box.width()) : -1, m_caption->captionHeight()));
    m_caption->setPos(0, box.height());
    // The caption keeps its text size whatever the grid's scale.
    m_caption->setFlag(ItemIgnoresTransformations);
    // Hidden while the grid is collapsed.
    m_caption->setVisible(gridOpen());
    m_box = box;
}

SettingThumbnail::~SettingThumbnail() = default;

SettingsScene* SettingThumbnail::settingsScene() const
{
    return qobject_cast<SettingsScene*>(scene());
}

bool SettingThumbnail::gridOpen() const
{
    // Open means a parent whose scale is not 0; without a parent it is false.
    return parentItem() && parentItem()->scale() != 0;
}

QString SettingThumbnail::settingID() const
{
    // Empty when no id has been stored under seID.
    return data(SceneKeys::seID).toString();
}

void SettingThumbnail::setName(const QString& name)
{
    m_name = name;
    m_caption->setText(name);
}

void SettingThumbnail::setToolTip(const QString& tip)
{
    // The caption gets the same tip, so hovering the name shows it too.
    QGraphicsPixmapItem::setToolTip(tip);
    m_caption->setToolTip(tip);
}

void SettingThumbnail::setFavorite(bool favorite)
{
    // Kept in favs, which the hover handlers and the grid's animationEnded read.
    setData(SceneKeys::favs, favorite);
    if (m_star) {
        // The old star is unhooked, taken out of the scene and deleted before a new one is made.
        if (scene())
            m_star->removeSceneEventFilter(this);
        if (m_star->scene())
            m_star->scene()->removeItem(m_star);
        m_star->setParentItem(nullptr);
        delete m_star;
        m_star = nullptr;
    }
    m_star = new QGraphicsPixmapItem(
        QPixmap(favorite ? QStringLiteral(":/icons/favorite") : QStringLiteral(":/icons/notfavorite")));
    m_star->setToolTip(favorite ? QObject::tr("Remove this preset from favorites")
                                : QObject::tr("Add this preset to favorites"));
    // Shown at once only for a favourite; any star stays hidden while the grid is collapsed.
    m_star->setVisible(favorite);
    m_star->setAcceptHoverEvents(true);
    m_star->setParentItem(this);
    // The filter is installed only once the item is in a scene, which Qt requires of both items.
    if (scene())
        m_star->installSceneEventFilter(this);
    m_star->setScale(1);
    m_star->setFlag(ItemIgnoresTransformations);
    positionFav();
    if (!gridOpen())
        m_star->hide();
}

void SettingThumbnail::positionFav()
{
    if (gridOpen() && m_star) {
        const qreal s = scale() > 0 ? scale() : 1;
        // The star ignores transformations, so its spot is worked out in scene terms: the box's
        // scaled top-right corner moved left by the star's width.
        const QPointF topRight = mapToScene(QPointF(m_box.width(), 0));
        m_star->setPos(mapFromScene(topRight - QPointF(m_star->boundingRect().width() * m_star->scale(), 0)));
        // The caption ignores transformations too, so its width is given in scaled units: a box
        // 100 wide at scale 1.5 gives 150, and 3 / s keeps a 3-pixel screen gap.
        m_caption->setBoundingRect(QRectF(0, 0, s * m_box.width(), m_caption->captionHeight()));
        m_caption->setPos(0, m_box.height() + 3 / s);
    }
    // A recent entry never shows a star.
    if (m_star && data(SceneKeys::recs).toBool())
        m_star->hide();
}

QSize SettingThumbnail::requestedSize() const
{
    SettingsScene* s = settingsScene();
    if (!s)
        return QSize(1, 1);
    // Thumbnail size times item scale times device pixel ratio, rounded, at least 1: 100x75 at
    // scale 1.2 and ratio 2 gives 240x180; without a scene, 1x1.
    const double k = scale() * s->devicePixelRatio();
    const int w = std::max(1, static_cast<int>(std::lround(s->thumbWidth() * k)));
    const int h = std::max(1, static_cast<int>(std::lround(s->thumbHeight() * k)));
    return QSize(w, h);
}

QPixmap SettingThumbnail::atScreenRatio(QPixmap pixmap) const
{
    SettingsScene* s = settingsScene();
    // Tagging the ratio makes deviceIndependentSize report points, which paint and
    // setSizesFromScale use.
    pixmap.setDevicePixelRatio(s ? s->devicePixelRatio() : 1.0);
    return pixmap;
}

void SettingThumbnail::setSizesFromScale()
{
    SettingsScene* s = settingsScene();
    const QSizeF box = s ? s->getPaddedThumbnailSize() : QSizeF(60, 15);
    const double k = scale() > 0 ? scale() : 1;
    const QSizeF size = pixmap().deviceIndependentSize();
    // Records the current scale for paint and resets the box; a scale of 0 or less counts as 1.
    setSize(QSizeF(std::round(size.width() / k), std::round(size.height() / k)), box);
}

void SettingThumbnail::newImage()
{
    setPixmap(atScreenRatio(ThumbnailFactory::getInstance()->getDefaultPixmap()));
    setSizesFromScale();
    m_caption->setPos(0, m_box.height());
    // The default image must be replaced, so the next getNewThumbnail asks again even when the
    // sizes match.
    m_needsRender = true;
    // The old spinner goes, so getNewThumbnail can make a fresh one.
    delete m_spinner;
    m_spinner = nullptr;
}

void SettingThumbnail::getNewThumbnail()
{
    if (!isVisible())
        return;
    const QSize wanted = requestedSize();
    // Nothing is asked for when the pixmap already has the wanted size and no new render is owed.
    if (pixmap().size() == wanted && !m_needsRender)
        return;
    // This thumbnail is passed to the factory; the returned pixmap is used only as a placeholder
    // while there is no pixmap yet.
    const QPixmap placeholder = ThumbnailFactory::getInstance()->getThumbnail(this, settingID(), wanted, -1);
    const bool hasImage = pGenFilter && pGenFilter->GetHostAdapter()
                          && pGenFilter->GetHostAdapter()->GetCurrentFile() != -1;
    // A spinner appears only while the host has a current file, and shows only when the grid's
    // scale is at least 0.1.
    if (!m_spinner && hasImage) {
        m_spinner = new QGraphicsPixmapItem(QPixmap(QStringLiteral(":/icons/spinning.png")), this);
        m_spinner->setPos(0, 0);
        m_spinner->setScale(0.5);
        m_spinner->setFlag(ItemIgnoresTransformations);
        m_spinner->setVisible(parentItem() && parentItem()->scale() >= 0.1);
    }
    if (pixmap().isNull()) {
        setPixmap(atScreenRatio(placeholder));
        setSizesFromScale();
    }
}

void SettingThumbnail::yourImageIsReady(QPixmap pixmap)
{
    // An image whose size no longer matches (the scale or ratio changed meanwhile) is dropped and
    // the render stays owed; the spinner goes either way.
    if (pixmap.size() == requestedSize()) {
        setPixmap(atScreenRatio(pixmap));
        setSizesFromScale();
        m_needsRender = false;
    }
    delete m_spinner;
    m_spinner = nullptr;
}

QStringList SettingThumbnail::contextMenuEntries() const
{
    const bool user = data(Keys::SEus).toBool();
    const bool recent = data(SceneKeys::recs).toBool();
    // Recent is checked first, so a recent user preset offers only Export; the empty entry of user
    // presets becomes a separator.
    if (recent)
        return {QObject::tr("Export")};
    if (user)
        return {QObject::tr("Delete"), QString(), QObject::tr("Edit Name, Category, or Comment"), QObject::tr("Export")};
    return {QObject::tr("Save to Users Preset")};
}

void SettingThumbnail::runContextMenuEntry(const QString& text)
{
    // Entries are matched by translated text, so the texts must come from contextMenuEntries; the
    // store is the scene's, or the shared instance without a scene.
    const QString id = settingID();
    SettingsScene* s0 = settingsScene();
    SettingsManager* store = s0 ? s0->store() : SettingsManager::getInstance();
    if (text == QObject::tr("Delete")) {
        // Delete goes through the scene and does nothing without one.
        if (SettingsScene* s = settingsScene())
            s->RemoveSettingLater(id);
    } else if (text == QObject::tr("Save to Users Preset")) {
        store->SaveToUser(id);
    } else if (text == QObject::tr("Edit Name, Category, or Comment")) {
        store->EditSetting(id);
    } else if (text == QObject::tr("Export")) {
        store->ExportSetting(id);
    }
}

void SettingThumbnail::contextMenuEvent(QGraphicsSceneContextMenuEvent* event)
{
    QMenu menu;
    for (const QString& entry : contextMenuEntries()) {
        if (entry.isEmpty())
            menu.addSeparator();
        else
            menu.addAction(entry);
    }
    // exec blocks until the menu closes; the chosen entry runs only afterwards.
    QAction* chosen = menu.exec(event->screenPos());
    event->accept();
    if (chosen)
        runContextMenuEntry(chosen->text());
}

bool SettingThumbnail::sceneEventFilter(QGraphicsItem* watched, QEvent* event)
{
    // Only the star's events are filtered; everything else passes through untouched.
    if (watched != m_star)
        return false;
    const bool favourite = data(SceneKeys::favs).toBool();
    switch (event->type()) {
    case QEvent::GraphicsSceneMousePress: {
        // The store answers by replacing this very star (setFavorite): the change waits for the
        // next turn so the star is not deleted inside its own event.
        const QString id = settingID();
        SettingsScene* s = settingsScene();
        // QPointer lets the delayed call do nothing when the store is gone before the next turn.
        QPointer<SettingsManager> store = s ? s->store() : SettingsManager::getInstance();
        QTimer::singleShot(0, store.data(), [store, id] {
            if (store)
                store->SettingFavoriteChanged(id);
        });
        event->accept();
        return true;
    }
    case QEvent::GraphicsSceneHoverEnter:
        m_star->setPixmap(QPixmap(favourite ? QStringLiteral(":/icons/favorite-hover")
                                            : QStringLiteral(":/icons/notfavorite-hover")));
        // Hover only swaps the pixmap and returns false, so the star still gets its hover events.
        return false;
    case QEvent::GraphicsSceneHoverLeave:
        m_star->setPixmap(QPixmap(favourite ? QStringLiteral(":/icons/favorite") : QStringLiteral(":/icons/notfavorite")));
        return false;
    default:
        return false;
    }
}

void SettingThumbnail::hoverEnterEvent(QGraphicsSceneHoverEvent*)
{
    // Entering shows the add-star on a non-favourite while the grid is open; recent entries keep
    // it hidden.
    if (!data(SceneKeys::favs).toBool() && gridOpen())
        m_star->show();
    if (data(SceneKeys::recs).toBool())
        m_star->hide();
}

void SettingThumbnail::hoverMoveEvent(QGraphicsSceneHoverEvent*)
{
    // Moving shows the star whenever the grid is open, restoring it after a leave.
    if (gridOpen())
        m_star->show();
    if (data(SceneKeys::recs).toBool())
        m_star->hide();
}

void SettingThumbnail::hoverLeaveEvent(QGraphicsSceneHoverEvent*)
{
    // Leaving hides every star but a favourite's, and a recent entry's in every case.
    if (!data(SceneKeys::favs).toBool() || data(SceneKeys::recs).toBool())
        m_star->hide();
}

void SettingThumbnail::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // A left press selects this preset; other presses are ignored.
    if (event->button() == Qt::LeftButton) {
        if (SettingsScene* s = settingsScene())
            s->SettingSelected(settingID());
        event->accept();
        return;
    }
    event->ignore();
}

void SettingThumbnail::dragEnterEvent(QGraphicsSceneDragDropEvent* event)
{
    event->setAccepted(BrowserAcceptsDrop(event->mimeData()));
}

void SettingThumbnail::dropEvent(QGraphicsSceneDragDropEvent* event)
{
    if (BrowserAcceptsDrop(event->mimeData())) {
        MyPixmapItem::dropEvent(event);
        BrowserDeliverDrop(event->mimeData());
    }
}

// ---- SettingName -------------------------------------------------------------------------------

SettingName::SettingName(const QRectF& rect, QGraphicsItem* parent) : QGraphicsItem(parent), m_rect(rect)
{
    setAcceptDrops(true);
    setFlag(ItemIsFocusable);
}

void SettingName::setBoundingRect(const QRectF& rect)
{
    prepareGeometryChange();
    m_rect = rect;
}

QFont SettingName::captionFont() const
{
    // The view paints the caption with its own font (the window's style sheet sets its size).
    if (QGraphicsScene* s = scene()) {
        const QList<QGraphicsView*> views = s->views();
        if (!views.isEmpty())
            return views.first()->viewport()->font();
        // A scene without views falls back to its own font, and an item outside any scene to the
        // application font.
        return s->font();
    }
    return QApplication::font();
}

qreal SettingName::captionHeight() const
{
    // One line of text, descenders included, and the 3-pixel margin above and below it.
    return std::ceil(QFontMetricsF(captionFont()).height()) + 6;
}

void SettingName::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setPen(Qt::white);
    const QString shown =
        painter->fontMetrics().elidedText(m_text, Qt::ElideRight, static_cast<int>(m_rect.width() - 6));
    painter->drawText(m_rect.adjusted(3, 3, -3, -3), Qt::AlignHCenter | Qt::AlignVCenter, shown);
}

void SettingName::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    auto* thumbnail = dynamic_cast<SettingThumbnail*>(parentItem());
    auto* s = qobject_cast<SettingsScene*>(scene());
    // A left click selects the parent thumbnail's preset, and needs both that parent and a
    // SettingsScene; otherwise it is ignored.
    if (event->button() == Qt::LeftButton && thumbnail && s) {
        s->SettingSelected(thumbnail->settingID());
        event->accept();
        return;
    }
    event->ignore();
}

void SettingName::dragEnterEvent(QGraphicsSceneDragDropEvent* event)
{
    event->setAccepted(BrowserAcceptsDrop(event->mimeData()));
}

void SettingName::dropEvent(QGraphicsSceneDragDropEvent* event)
{
    // Same rule as the other items: base handling first, then delivery, and nothing for refused
    // data.
    if (BrowserAcceptsDrop(event->mimeData())) {
        QGraphicsItem::dropEvent(event);
        BrowserDeliverDrop(event->mimeData());
    }
}
