/*
 * A strip of batch-image thumbnails, laid out as one row or one column of a QListWidget in icon
 * mode, where each item keeps its image id under Qt::UserRole. Thumbnails are drawn centred in
 * squares of m_maximumItemSize with a soft drop shadow, which initShadow cuts into corner and edge
 * pieces that ComposeThumbnail puts around the picture. A press and drag scrolls the hidden scroll
 * bar with a rubber-band pull past the ends, and a quick release throws it through one shared
 * property animation. A drag on the top edge changes the strip's height, which is kept in
 * QSettings. The dirty list holds the items still waiting for a new thumbnail, and
 * TakeOneDirtyIndex hands their ids out, nearest visible first.
 */
#include "window/MultipleThumbnailsWidget.h"

#include "filter/ProductInfo.h"
#include "imaging/AbortTester.h"
#include "imaging/Blur.h"
#include "imaging/qt/RepeatedPiece.h"
#include "window/PaneAutoHide.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSettings>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// The preferred height is saved under this key when the widget is destroyed and read back when one
// is built, with a default of 200 and a floor of 50.
const char* kHeightKey = "FilterDialog/BatchWidgetHeight";
// How far, in pixels along the strip, a left-button press must move before it counts as a drag;
// any shorter move ends as a click in mouseReleaseEvent.
constexpr int kDragThreshold = 11;
// The pointer turns into the vertical resize cursor over these top rows, and mousePressEvent reads
// that cursor as the start of a height drag.
constexpr int kTopEdgeRows = 5;
} // namespace

MultipleThumbnailsWidget::MultipleThumbnailsWidget(QWidget* parent, int nominalSize, float gridSpacingFactor,
                                                   Qt::Orientation orientation, bool showLabels, float,
                                                   bool wrapNavigation, int launchMode)
    : QListWidget(parent), m_gridSpacingFactor(gridSpacingFactor), m_orientation(orientation),
      m_showLabels(showLabels), m_wrapNavigation(wrapNavigation), m_launchMode(launchMode)
{
    // The timer is owned through a shared pointer that the clock function captures, so m_clock
    // keeps returning milliseconds since construction for as long as the widget holds it.
    QElapsedTimer* timer = new QElapsedTimer;
    timer->start();
    std::shared_ptr<QElapsedTimer> owned(timer);
    m_clock = [owned] { return owned->elapsed(); };
    m_flickStart = m_clock();

    setFrameStyle(QFrame::NoFrame);
    setObjectName(QStringLiteral("MultiThumbWidget"));
    setMouseTracking(true);
    setFlow(m_orientation == Qt::Horizontal ? QListView::LeftToRight : QListView::TopToBottom);
    setWrapping(false);
    // This is the scroll bar along the flow, and it is the one that drags, flicks and the
    // animation move.
    m_scrollBar = m_orientation == Qt::Horizontal ? horizontalScrollBar() : verticalScrollBar();
    // The first thumbnail size is at least twice the nominal size; resizeEvent sets it again from
    // the icon size.
    m_maximumItemSize = std::max(width(), 2 * nominalSize);
    connect(m_scrollBar, &QScrollBar::rangeChanged, this, &MultipleThumbnailsWidget::OnRangeChanged);
    // Called once by hand so that the stored content range is right before the first range change
    // arrives.
    OnRangeChanged(m_scrollBar->minimum(), m_scrollBar->maximum());

    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Both scroll bars are hidden: scrolling comes from drags, keys and SetCurrentRow, and
    // wheelEvent passes wheel events on.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setViewMode(QListView::IconMode);
    setFlow(m_orientation == Qt::Horizontal ? QListView::LeftToRight : QListView::TopToBottom);
    setWrapping(false);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setResizeMode(QListView::Adjust);
    setSpacing(0);
    setWordWrap(false);
    setTextElideMode(Qt::ElideMiddle);

    // Every animated scroll goes through this one animation of the scroll bar's value, and each
    // caller stops it before starting it again.
    m_scrollAnimation = std::make_shared<QPropertyAnimation>(m_scrollBar, "value");

    // Only launch mode 1 gets the context menu with its remove action.
    if (m_launchMode == 1) {
        setContextMenuPolicy(Qt::CustomContextMenu);
        connect(this, &QWidget::customContextMenuRequested, this, &MultipleThumbnailsWidget::ShowContextMenu);
    }

    QSettings settings;
    m_preferredHeight = std::max(50, settings.value(QLatin1String(kHeightKey), 200).toInt());
    m_widthHint = 200;
    initShadow();
}

MultipleThumbnailsWidget::~MultipleThumbnailsWidget()
{
    // The animation is stopped so it writes no more values to the scroll bar; then the height from
    // the last top-edge drag is saved.
    m_scrollAnimation->stop();
    QSettings settings;
    settings.setValue(QLatin1String(kHeightKey), m_preferredHeight);
}

void MultipleThumbnailsWidget::initShadow()
{
    // This is a fully transparent 24x24 RGBA image with a 6x6 square of opacity 64 at pixels 9 to
    // 14; once blurred, it becomes a shadow that fades out toward the borders.
    Image<unsigned char> shadow(PixelOrganization::RGBA(), IntRect(0, 0, 24, 24));
    for (int y = 0; y < 24; ++y)
        std::fill_n(shadow.RowAddress(y), 24 * shadow.PixelStep(), static_cast<unsigned char>(0));
    for (int y = 9; y < 15; ++y)
        for (int x = 9; x < 15; ++x)
            shadow.PixelAddress(x, y)[3] = 64;
    // The pixels are premultiplied before blurring, so the copy below can write them straight into
    // an ARGB32_Premultiplied image.
    TWImageUtils::PremultiplyOpacity(shadow);
    GaussianBlur<unsigned char>(shadow, 1.7999999999999998, nullptr, false, nullptr, 0.0, 1.0);

    QImage whole(24, 24, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 24; ++y) {
        auto* out = reinterpret_cast<QRgb*>(whole.scanLine(y));
        for (int x = 0; x < 24; ++x) {
            const unsigned char* p = shadow.PixelAddress(x, y);
            out[x] = qRgba(p[0], p[1], p[2], p[3]);
        }
    }
    m_shadow = whole;
    // Pictures are made in device pixels: the pieces grow with the ratio, so that the shadow
    // keeps its size in points.
    m_shadowRatio = devicePixelRatioF();
    // The square is cut at p into four p-by-p corners. The left and right pieces are one pixel
    // tall and the top and bottom pieces are one pixel wide, and RepeatedPiece repeats them along
    // the picture's sides.
    int p = 12;
    whole = ShadowAtRatio(whole, m_shadowRatio, p);
    m_topLeft = whole.copy(0, 0, p, p);
    m_topRight = whole.copy(p, 0, p, p);
    m_bottomLeft = whole.copy(0, p, p, p);
    m_bottomRight = whole.copy(p, p, p, p);
    m_left = whole.copy(0, p, p, 1);
    m_top = whole.copy(p, 0, 1, p);
    m_right = whole.copy(p, p, p, 1);
    m_bottom = whole.copy(p, p, 1, p);
}

// Holds the eight pieces by value, so a composer made by ThumbnailComposer keeps its own set even
// if initShadow replaces the members later.
struct MultipleThumbnailsWidget::ShadowPieces
{
    QImage topLeft, topRight, bottomLeft, bottomRight, left, top, right, bottom;
};

MultipleThumbnailsWidget::ShadowPieces MultipleThumbnailsWidget::Pieces() const
{
    return {m_topLeft, m_topRight, m_bottomLeft, m_bottomRight, m_left, m_top, m_right, m_bottom};
}

// Works only from its arguments and touches no member, which is what lets the ThumbnailComposer
// function call it.
QImage MultipleThumbnailsWidget::ComposeThumbnail(const ShadowPieces& pieces, const Image<unsigned char>& image,
                                                  int size)
{
    const IntRect r = image.Rect();
    // An empty image, or one that does not fit inside the size-by-size square, gives a null
    // picture, and every caller takes a null picture as a failure.
    if (r.left < 0 || r.top < 0 || r.right > size || r.bottom > size || image.IsEmpty())
        return QImage();
    const int spp = image.SamplesPerPixel();
    const bool alpha = image.HasOpacity();
    // Only tightly packed 8-bit RGB, or RGBA when the image has opacity, can be wrapped without
    // copying; any other layout gives a null picture.
    if ((alpha && spp != 4) || (!alpha && spp != 3) || image.PixelStep() != spp)
        return QImage();
    // A view of the thumbnail's own pixels: no copy before painting.
    const QImage view(image.Data(), image.Width(), image.Height(), image.RowStep(),
                      alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    // The image is centred in the square; for example, size 120 and a 100x80 image give x 10 and y
    // 20. The shadow pieces are drawn just outside that rectangle and are clipped where the margin
    // is narrower than they are.
    const int x = (size - image.Width()) / 2;
    const int y = (size - image.Height()) / 2;
    const int w = image.Width();
    const int h = image.Height();
    QImage picture(size, size, QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull())
        return QImage();
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    // The side strips need a positive height, and the top and bottom strips also need a positive
    // width, because RepeatedPiece takes that length.
    if (h > 0) {
        QImage edges[4]; // one strip each: RepeatedPiece keeps what it made in its cache
        painter.drawImage(x - pieces.topLeft.width(), y - pieces.topLeft.height(), pieces.topLeft);
        painter.drawImage(x + w, y - pieces.topRight.height(), pieces.topRight);
        painter.drawImage(x - pieces.bottomLeft.width(), y + h, pieces.bottomLeft);
        painter.drawImage(x + w, y + h, pieces.bottomRight);
        painter.drawImage(x - pieces.left.width(), y, RepeatedPiece(pieces.left, h, true, edges[1]));
        painter.drawImage(x + w, y, RepeatedPiece(pieces.right, h, true, edges[3]));
        if (w > 0) {
            painter.drawImage(x, y - pieces.top.height(), RepeatedPiece(pieces.top, w, false, edges[0]));
            painter.drawImage(x, y + h, RepeatedPiece(pieces.bottom, w, false, edges[2]));
        }
    }
    // The image is drawn last so that it lies over its own shadow.
    painter.drawImage(x, y, view);
    painter.end();
    return picture;
}

QPixmap MultipleThumbnailsWidget::GenerateThumbnailPixmap(const Image<unsigned char>& image, int size) const
{
    const QImage picture = ComposeThumbnail(Pieces(), image, size);
    return picture.isNull() ? QPixmap() : QPixmap::fromImage(picture);
}

std::function<QImage(const Image<unsigned char>&)> MultipleThumbnailsWidget::ThumbnailComposer() const
{
    // The pieces are copied into the function (shared pixels), so it may run on any thread.
    return [pieces = Pieces(), size = m_maximumItemSize](const Image<unsigned char>& image) -> QImage {
        // Any exception, including an allocation failure, turns into a null picture;
        // UpdateThumbnailPicture then composes the thumbnail again on the calling thread.
        try {
            return ComposeThumbnail(pieces, image, size);
        } catch (...) {
            return QImage();
        }
    };
}

void MultipleThumbnailsWidget::UpdateThumbnailPicture(int id, QImage picture, const Image<unsigned char>& image,
                                                      bool relayout)
{
    // A picture that is null, or that was made for an item size resizeEvent has since changed, is
    // thrown away and built again from the image at the current size.
    if (picture.isNull() || picture.width() != m_maximumItemSize || picture.height() != m_maximumItemSize) {
        UpdateThumbnailImage(id, image, relayout);
        return;
    }
    QListWidgetItem* it = ItemWithId(id);
    if (!it)
        return;
    const QPixmap normal = QPixmap::fromImage(std::move(picture));
    if (normal.isNull()) {
        UpdateThumbnailImage(id, image, relayout);
        return;
    }
    // The Selected mode gets the same pixmap, so the style draws no tinted variant for selected
    // thumbnails; the selection shows through the view instead.
    QIcon icon(normal);
    icon.addPixmap(normal, QIcon::Selected);
    it->setIcon(icon);
    if (relayout)
        ResizeIconAndGrid(size());
}

QIcon MultipleThumbnailsWidget::GenerateThumbnailIcon(const Image<unsigned char>& image, int size) const
{
    // When memory runs out, a message box is shown; other exceptions are dropped quietly. Both
    // cases return a null icon, and callers then leave the item's old icon, or no icon, in place.
    try {
        const QPixmap normal = GenerateThumbnailPixmap(image, size);
        if (normal.isNull())
            return QIcon();
        QIcon icon(normal);
        icon.addPixmap(normal, QIcon::Selected);
        return icon;
    } catch (const std::bad_alloc&) {
        QMessageBox box(QMessageBox::Critical, ProductInfo::Current().GetProductName(),
                        tr("The filter ran out of available memory while rendering the preview image."),
                        QMessageBox::Ok, QApplication::focusWidget());
        box.exec();
    } catch (...) {
    }
    return QIcon();
}

int MultipleThumbnailsWidget::ItemId(int row) const
{
    const QListWidgetItem* it = item(row);
    // Returns -1 for a row that has no item.
    return it ? it->data(Qt::UserRole).toInt() : -1;
}

QListWidgetItem* MultipleThumbnailsWidget::ItemWithId(int id) const
{
    // A linear search that returns the first item carrying the id, or null when none does.
    for (int row = 0; row < count(); ++row)
        if (item(row)->data(Qt::UserRole).toInt() == id)
            return item(row);
    return nullptr;
}

void MultipleThumbnailsWidget::AddThumbnailItem(int id, const Image<unsigned char>& image, const QString& name,
                                                const QString& toolTip)
{
    // The label is shown only when labels are on, and the tooltip falls back to the name. The new
    // item joins the dirty list, so TakeOneDirtyIndex will offer its id for a fresh thumbnail.
    auto* it = new QListWidgetItem(m_showLabels ? name : QString(), this);
    const QIcon icon = GenerateThumbnailIcon(image, m_maximumItemSize);
    if (!icon.isNull())
        it->setIcon(icon);
    it->setToolTip(toolTip.isEmpty() ? name : toolTip);
    it->setData(Qt::UserRole, id);
    m_dirtyItems.append(it);
}

void MultipleThumbnailsWidget::UpdateThumbnailImage(int id, const Image<unsigned char>& image, bool relayout)
{
    QListWidgetItem* it = ItemWithId(id);
    if (!it)
        return;
    const QIcon icon = GenerateThumbnailIcon(image, m_maximumItemSize);
    if (icon.isNull())
        return;
    it->setIcon(icon);
    if (relayout)
        ResizeIconAndGrid(size());
}

void MultipleThumbnailsWidget::ResizeIconAndGrid(const QSize& s)
{
    if (s.width() < 1 || s.height() < 1)
        return;
    // The icon side is the strip's thickness less 2, and the grid adds the spacing factor along
    // the flow. For example, a horizontal strip 102 high with factor 0.1 gives 100x100 icons in
    // cells 110 wide and 100 high.
    const int side = (m_orientation == Qt::Horizontal ? s.height() : s.width()) - 2;
    const int across = static_cast<int>(std::floor(side * (1.0 + m_gridSpacingFactor) + 0.5));
    const QSize grid = m_orientation == Qt::Horizontal ? QSize(across, side) : QSize(side, across);
    // Set only when they change: setting the grid lays every item out again (after each
    // delivered thumbnail, that was one layout of the whole strip per thumbnail).
    if (iconSize() != QSize(side, side))
        setIconSize(QSize(side, side));
    if (gridSize() != grid)
        setGridSize(grid);
}

void MultipleThumbnailsWidget::resizeEvent(QResizeEvent* event)
{
    QListWidget::resizeEvent(event);
    ResizeIconAndGrid(event->size());
    // Thumbnails are made for the icon's side in device pixels: the icon shows them pixel for
    // pixel (reduced a little) on a screen of any pixel ratio.
    if (devicePixelRatioF() != m_shadowRatio)
        initShadow();
    // This is the icon width in device pixels; for example, 100 at ratio 2 gives 200.
    const int iconWidth = static_cast<int>(std::lround(iconSize().width() * devicePixelRatioF()));
    // When icons have outgrown the composed size, the size becomes 1.2 times the icon width (200
    // gives 240). Each existing icon is then scaled up from its largest pixmap, so it fills the
    // larger icon until its new thumbnail arrives.
    if (iconWidth > m_maximumItemSize) {
        m_maximumItemSize = static_cast<int>(std::floor(iconWidth * 1.2 + 0.5));
        const QSize square(m_maximumItemSize, m_maximumItemSize);
        for (int row = 0; row < count(); ++row) {
            QListWidgetItem* it = item(row);
            const QIcon old = it->icon();
            if (old.isNull())
                continue;
            QIcon icon;
            for (QIcon::Mode mode : {QIcon::Normal, QIcon::Selected}) {
                const QPixmap p = old.pixmap(old.actualSize(QSize(4096, 4096), mode), mode);
                icon.addPixmap(p.scaled(square, Qt::KeepAspectRatio, Qt::SmoothTransformation), mode);
            }
            it->setIcon(icon);
        }
    }
    // Outside a height drag, the size is set from the icon width even when that makes it smaller,
    // and the signal goes out. During a drag this waits for the release, which calls resizeEvent
    // after ending the drag.
    if (m_resizePressGlobal.isNull()) {
        m_maximumItemSize = static_cast<int>(std::floor(iconWidth * 1.2 + 0.5));
        emit MaximumItemSizeChanged(m_maximumItemSize);
    }
    // Without a Select flag, this only brings the current item back into view after the new
    // layout; there is no signal and no animation.
    SetCurrentRow(currentRow(), QItemSelectionModel::NoUpdate, false, false, false);
}

QSize MultipleThumbnailsWidget::sizeHint() const
{
    // The width is always 200; the height is the dragged preferred height, capped at the maximum
    // height.
    return QSize(m_widthHint, std::min(m_preferredHeight, maximumHeight()));
}

void MultipleThumbnailsWidget::OnRangeChanged(int minRange, int maxRange)
{
    // The widened range set below raises rangeChanged again, and this check drops that echo so the
    // stored content range is kept.
    if (minRange == INT_MIN)
        return;
    // A running animation is moved straight to its end value, so the clamp below works on where
    // the scroll was heading.
    if (m_scrollAnimation && m_scrollAnimation->state() == QAbstractAnimation::Running) {
        m_scrollAnimation->stop();
        m_scrollBar->setValue(m_scrollAnimation->endValue().toInt());
    }
    m_scrollMinimum = minRange;
    m_scrollMaximum = maxRange;
    // The value may leave the content's range while the row is dragged past its ends.
    m_scrollBar->setRange(INT_MIN, INT_MAX);
    m_scrollBar->setValue(std::clamp(m_scrollBar->value(), m_scrollMinimum, m_scrollMaximum));
}

void MultipleThumbnailsWidget::SetCurrentRow(int row, QItemSelectionModel::SelectionFlags flags, bool signal,
                                             bool animate, bool force)
{
    // Rows outside the list, including every row of an empty list, are ignored.
    if (row >= count() || row < 0)
        return;
    // The value before scrollToItem jumps is kept, so the animation can run from it to the new
    // position.
    const int remembered = m_scrollBar->value();
    const int previous = currentRow();
    if (row != previous || force) {
        setCurrentRow(row, flags);
        // The change signal needs a valid previous row, and it carries the old and new ids.
        if (signal && previous >= 0 && previous < count())
            emit CurrentItemChangedSignal(ItemId(previous), ItemId(row));
    }
    scrollToItem(currentItem(), (flags & QItemSelectionModel::Select) ? PositionAtCenter : EnsureVisible);
    // The scroll bar's own range is INT_MIN to INT_MAX, so the destination is clamped to the
    // content range stored by OnRangeChanged.
    const int target = std::clamp(m_scrollBar->value(), m_scrollMinimum, m_scrollMaximum);
    m_scrollAnimation->stop();
    if (isVisible() && animate && target != remembered) {
        m_scrollAnimation->setStartValue(remembered);
        m_scrollAnimation->setEndValue(target);
        m_scrollAnimation->setDuration(m_animationDuration);
        m_scrollAnimation->setEasingCurve(QEasingCurve::OutCubic);
        // The value is set back to the remembered one, so the jumped position is never drawn
        // before the animation starts.
        m_scrollBar->setValue(remembered);
        m_scrollAnimation->start();
    } else {
        m_scrollBar->setValue(target);
    }
}

int MultipleThumbnailsWidget::Along(const QPointF& p) const
{
    return m_orientation == Qt::Horizontal ? static_cast<int>(p.x()) : static_cast<int>(p.y());
}

// Past either end, only a third of the overshoot is kept, which gives the rubber-band pull; for
// example, minimum 0 and value -30 give -10.
int MultipleThumbnailsWidget::PullBack(int value) const
{
    if (value < m_scrollMinimum)
        return m_scrollMinimum + (value - m_scrollMinimum) / 3;
    if (value > m_scrollMaximum)
        return m_scrollMaximum + (value - m_scrollMaximum) / 3;
    return value;
}

int MultipleThumbnailsWidget::FlickElapsed() const
{
    return static_cast<int>(m_clock() - m_flickStart);
}

void MultipleThumbnailsWidget::mousePressEvent(QMouseEvent* event)
{
    // Includes the button that was just pressed, so the release can tell that a right button was
    // part of this press.
    m_pressButtons = event->buttons() | event->button();
    // On the resize cursor set by mouseMoveEvent, only a left press starts a height drag, and no
    // press there scrolls or clicks.
    const bool resizeCursor = cursor().shape() == Qt::SizeVerCursor;
    if (resizeCursor) {
        if (event->button() == Qt::LeftButton) {
            m_resizePressGlobal = event->globalPosition().toPoint();
            // A null point means no height drag, so a press at global (0, 0) is stored as (0, 1)
            // to keep the drag alive.
            if (m_resizePressGlobal.isNull())
                m_resizePressGlobal = QPoint(0, 1); // (0, 0) means no height drag
            m_resizePressPosition = pos();
            m_resizePressHeight = height();
        }
        return;
    }
    // Right presses start neither a drag nor a click; the context menu deals with them.
    if (m_pressButtons & Qt::RightButton)
        return;
    m_dragging = false;
    m_pressPosition = event->position().toPoint();
    m_pressScrollValue = m_scrollBar->value();
    m_scrollAnimation->stop();
    m_flickStart = m_clock();
    m_flickTimeStamps.clear();
    // The first sample of the drag is where it starts, so a flick has a point of reference even
    // when there is only one move.
    m_flickTimeStamps.push_back({Along(event->position()), FlickElapsed()});
}

void MultipleThumbnailsWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_resizePressGlobal.isNull()) {
        // Moving up gives a smaller global y and so a larger height, clamped to the widget's
        // minimum and maximum.
        const int delta = m_resizePressGlobal.y() - event->globalPosition().toPoint().y();
        const int newHeight = std::clamp(m_resizePressHeight + delta, minimumHeight(), maximumHeight());
        // With no PaneAutoHide parent, the widget moves its own top up by the amount it grew, so
        // its bottom edge stays put; for example, 200 dragged up 30 becomes 230 and y drops by 30.
        // Under PaneAutoHide, only the preferred height changes.
        if (!qobject_cast<PaneAutoHide*>(parentWidget())) {
            const int moved = newHeight - m_resizePressHeight;
            setGeometry(m_resizePressPosition.x(), m_resizePressPosition.y() - moved, width(), newHeight);
        }
        m_preferredHeight = newHeight;
        updateGeometry();
        return;
    }
    // While hovering, the cursor turns into the resize cursor on the top rows, and the cursor it
    // replaced is kept so it can be put back.
    if (event->buttons() == Qt::NoButton) {
        const int y = static_cast<int>(event->position().y());
        const bool onEdge = y >= 0 && y < kTopEdgeRows;
        const bool isResize = cursor().shape() == Qt::SizeVerCursor;
        if (onEdge && !isResize) {
            m_savedCursor = cursor();
            setCursor(Qt::SizeVerCursor);
        } else if (!onEdge && isResize) {
            setCursor(m_savedCursor);
        }
        return;
    }
    if (!(event->buttons() & Qt::LeftButton) || cursor().shape() == Qt::SizeVerCursor)
        return;
    const int offset = Along(event->position()) - Along(QPointF(m_pressPosition));
    // Once past the threshold, the move stays a drag until release. The scroll value is the value
    // at press less the offset, so the content follows the pointer.
    if (!m_dragging && std::abs(offset) >= kDragThreshold)
        m_dragging = true;
    if (!m_dragging)
        return;
    m_flickTimeStamps.push_back({Along(event->position()), FlickElapsed()});
    m_scrollBar->setValue(PullBack(m_pressScrollValue - offset));
}

void MultipleThumbnailsWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_resizePressGlobal.isNull()) {
        // Ends the height drag, then runs resizeEvent at the current size so the thumbnail size is
        // worked out and its signal sent now.
        m_resizePressGlobal = QPoint(0, 0);
        QResizeEvent resize(size(), QSize(0, 0));
        resizeEvent(&resize);
        return;
    }
    if (m_dragging && m_flickTimeStamps.size() >= 2) {
        const FlickTimeStamp& last = m_flickTimeStamps.back();
        double velocity = 0.0;
        // A release more than 100 ms after the last move has zero velocity, so pausing before
        // letting go throws nothing.
        if (FlickElapsed() - last.time <= 100) {
            const FlickTimeStamp& beforeLast = m_flickTimeStamps[m_flickTimeStamps.size() - 2];
            // If the last two samples are more than 49 ms apart, the one before last is used;
            // otherwise the drag's first sample is. The velocity is in pixels per millisecond.
            const FlickTimeStamp& reference =
                last.time - beforeLast.time > 49 ? beforeLast : m_flickTimeStamps.front();
            const int dt = last.time - reference.time;
            if (dt > 0)
                velocity = static_cast<double>(last.position - reference.position) / dt;
        }
        const int value = m_scrollBar->value();
        // The throw distance is 125 times the velocity; for example, 2 pixels per ms gives 250,
        // taken against the direction of the pointer's motion.
        const int throwDistance = static_cast<int>(std::floor(static_cast<float>(500 * velocity * 0.25) + 0.5f));
        const int target = PullBack(value - throwDistance);
        const int clamped = std::clamp(target, m_scrollMinimum, m_scrollMaximum);
        const bool outside = value < m_scrollMinimum || value > m_scrollMaximum;
        m_scrollAnimation->stop();
        m_scrollAnimation->setStartValue(value);
        m_scrollAnimation->setEndValue(clamped);
        // A release beyond an end springs back in half the usual time. A throw that would end past
        // an end uses OutBack, which overshoots the clamped stop and settles back.
        m_scrollAnimation->setDuration(outside ? static_cast<int>(std::floor(m_animationDuration * 0.5 + 0.5))
                                               : m_animationDuration);
        m_scrollAnimation->setEasingCurve(target != clamped ? QEasingCurve::OutBack : QEasingCurve::OutCubic);
        m_scrollAnimation->start();
    } else if (!m_dragging && !(m_pressButtons & Qt::RightButton)) {
        QListWidgetItem* it = itemAt(event->position().toPoint());
        if (it) {
            const int clickedRow = row(it);
            const Qt::KeyboardModifiers mods = event->modifiers();
            // A plain click selects only the clicked item, Shift selects from the current row to
            // the clicked one, and Control toggles the clicked item; other modifier sets do
            // nothing.
            if (mods == Qt::NoModifier) {
                PlainClick(clickedRow);
            } else if (mods == Qt::ShiftModifier) {
                const int current = currentRow();
                QItemSelection selection;
                const int from = std::min(current, clickedRow), to = std::max(current, clickedRow);
                // With no current row, the range starts at row 0.
                selection.select(model()->index(std::max(from, 0), 0), model()->index(to, 0));
                selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
                emit itemSelectionChanged();
            } else if (mods == Qt::ControlModifier) {
                // The current item is never toggled, so it stays selected.
                if (clickedRow != currentRow()) {
                    selectionModel()->select(model()->index(clickedRow, 0), QItemSelectionModel::Toggle);
                    emit itemSelectionChanged();
                }
            }
        }
    }
    m_dragging = false;
}

void MultipleThumbnailsWidget::PlainClick(int clickedRow)
{
    const QList<QListWidgetItem*> selected = selectedItems();
    // Clicking the current item when it is the only one selected changes nothing. Any other plain
    // click makes the clicked row current and the only one selected, with the signal, animation
    // and force set.
    if (selected.size() == 1 && row(selected.front()) == currentRow() && clickedRow == currentRow())
        return;
    SetCurrentRow(clickedRow, QItemSelectionModel::ClearAndSelect, true, true, true);
}

void MultipleThumbnailsWidget::keyPressEvent(QKeyEvent* event)
{
    // Auto-repeat is ignored, so holding an arrow key moves one image at a time. Keys other than
    // arrows are not passed to the base class.
    if (event->isAutoRepeat())
        return;
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Down:
        event->accept();
        GotoNextImage();
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
        event->accept();
        GotoPreviousImage();
        break;
    default:
        break;
    }
}

void MultipleThumbnailsWidget::wheelEvent(QWheelEvent* event)
{
    event->ignore();
}

void MultipleThumbnailsWidget::GotoNextImage()
{
    // Stops at the last row unless wrapping, in which case the last row goes to the first.
    int target = std::min(currentRow() + 1, count() - 1);
    if (m_wrapNavigation && currentRow() == count() - 1)
        target = 0;
    if (target != currentRow() && target >= 0)
        SetCurrentRow(target, QItemSelectionModel::ClearAndSelect, true, true, false);
}

void MultipleThumbnailsWidget::GotoPreviousImage()
{
    // Stops at the first row unless wrapping, in which case the first row goes to the last.
    int target = std::max(currentRow() - 1, 0);
    if (m_wrapNavigation && currentRow() == 0)
        target = count() - 1;
    if (target != currentRow() && target < count())
        SetCurrentRow(target, QItemSelectionModel::ClearAndSelect, true, true, false);
}

void MultipleThumbnailsWidget::SetSelectedStateForAllThumbnails(bool state)
{
    if (count() == 0)
        return;
    // Every row is selected or deselected at once, and the signal is sent explicitly.
    QItemSelection all(model()->index(0, 0), model()->index(count() - 1, 0));
    selectionModel()->select(all, state ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
    emit itemSelectionChanged();
}

void MultipleThumbnailsWidget::ClearSelection()
{
    selectionModel()->clearSelection();
    emit itemSelectionChanged();
    // The current item is selected again after the clear, so it always stays part of the
    // selection.
    if (currentRow() >= 0)
        selectionModel()->select(model()->index(currentRow(), 0), QItemSelectionModel::Select);
}

QList<int> MultipleThumbnailsWidget::GetIDsOfSelectedItems() const
{
    QList<int> ids;
    for (const QListWidgetItem* it : selectedItems())
        ids.append(it->data(Qt::UserRole).toInt());
    return ids;
}

void MultipleThumbnailsWidget::ShowContextMenu(QPoint pos)
{
    // Right-clicking an item that is not selected first makes it the only selection, so the remove
    // action acts on it.
    QListWidgetItem* it = itemAt(pos);
    if (!it)
        return;
    if (!it->isSelected())
        PlainClick(row(it));
    QMenu menu(this);
    QAction* remove = menu.addAction(tr("Remove Image(s)"));
    if (menu.exec(viewport()->mapToGlobal(pos)) == remove)
        emit removeSelected();
}

void MultipleThumbnailsWidget::filesRemoved(QList<int> ids)
{
    // Images that leave beside the current one (one that failed to load, say) leave it current:
    // the photograph being edited changes only when it leaves itself.
    const bool currentLeaves = currentRow() < 0 || ids.contains(ItemId(currentRow()));
    // The anchor is the row above the first removed item, counted in the list as it shrinks; if
    // that first removed item was row 0, the next removal sets it again. For example, removing
    // rows 0 and 3 gives anchor 1.
    int anchor = -1;
    bool anchorSet = false;
    for (int r = 0; r < count();) {
        QListWidgetItem* it = item(r);
        if (ids.contains(it->data(Qt::UserRole).toInt())) {
            if (!anchorSet || anchor == -1) {
                anchor = r - 1;
                anchorSet = true;
            }
            // Removed items leave the dirty list, so TakeOneDirtyIndex never returns a deleted
            // item.
            m_dirtyItems.removeAll(it);
            delete takeItem(r);
        } else {
            ++r;
        }
    }
    if (anchorSet && !currentLeaves)
        return;
    // When the current image has left, the row above the first removed one, or row 0, becomes
    // current and is the only one selected.
    SetCurrentRow(std::max(anchor, 0), QItemSelectionModel::ClearAndSelect, true, true, true);
    if (count() == 0)
        emit CurrentItemChangedSignal(0, 0);
}

void MultipleThumbnailsWidget::AddAllItemsToDirtyList()
{
    m_dirtyItems.clear();
    for (int r = 0; r < count(); ++r)
        m_dirtyItems.append(item(r));
}

void MultipleThumbnailsWidget::AddOneImageIDToDirtyList(int id)
{
    QListWidgetItem* it = ItemWithId(id);
    if (it && !m_dirtyItems.contains(it))
        m_dirtyItems.append(it);
}

void MultipleThumbnailsWidget::AddSelectedItemsToDirtyList(std::vector<int>& ids)
{
    ids.clear();
    for (QListWidgetItem* it : selectedItems()) {
        if (!m_dirtyItems.contains(it))
            m_dirtyItems.append(it);
        ids.push_back(it->data(Qt::UserRole).toInt());
    }
}

// Returns an image id rather than a row, and -1 when nothing is dirty. When the widget is hidden,
// the rectangle is empty and no item counts as visible, so only distance decides. Among equals,
// the earliest in the list wins.
int MultipleThumbnailsWidget::TakeOneDirtyIndex()
{
    if (m_dirtyItems.isEmpty())
        return -1;
    // Thumbnails the user can see come first, then the rest; within each, the nearest to the
    // current image.
    const int current = currentRow();
    const QRect shown = isVisible() ? viewport()->rect() : QRect();
    int best = -1;
    int bestDistance = 3 * count();
    bool bestVisible = false;
    for (int i = 0; i < m_dirtyItems.size(); ++i) {
        const int distance = std::abs(row(m_dirtyItems[i]) - current);
        const bool visible = shown.intersects(visualItemRect(m_dirtyItems[i]));
        if (best < 0 || (visible && !bestVisible) || (visible == bestVisible && distance < bestDistance)) {
            best = i;
            bestDistance = distance;
            bestVisible = visible;
        }
    }
    QListWidgetItem* it = m_dirtyItems.takeAt(best);
    return it->data(Qt::UserRole).toInt();
}

void MultipleThumbnailsWidget::ComputeBestFittingThumbnailArea(const IntRect& source, double fractionX,
                                                               double fractionY, const Vector2<int>& size,
                                                               IntRect& result, double& scale)
{
    // Each axis aims at its fraction of the target size, at least 10 pixels, and the smaller ratio
    // keeps the aspect. For example, source 4000x3000 into 200x200 with fractions 1 gives scale
    // 0.05, which is 200x150.
    scale = std::min(std::max(10.0, size.x * fractionX) / source.Width(),
                     std::max(10.0, size.y * fractionY) / source.Height());
    auto scaled = [scale](int v) { return static_cast<int>(std::floor(v * scale + 0.5)); };
    result = IntRect(scaled(source.left), scaled(source.top), scaled(source.right), scaled(source.bottom));
    // Every side of the result is at least one pixel, however small the scale is.
    if (result.Width() < 1)
        result.right = result.left + 1;
    if (result.Height() < 1)
        result.bottom = result.top + 1;
}
