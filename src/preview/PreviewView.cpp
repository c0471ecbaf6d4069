/*
 * Shows the preview scene and turns mouse, wheel, key and drop events into zoom, scroll and tool
 * changes. The zoom factor is kept by the scene (setZoomFactor), and the view's transform is that
 * zoom divided by the device pixel ratio. Each change of zoom, scroll or size emits
 * geometryChanged(RedrawGeometry), and many also call the scene's SetGeometryChanged. Tools are
 * numbered 1 hand, 2 zoom in, 3 zoom out, 4 in-preview: m_selectedTool is the chosen one, while
 * m_currentTool is the one acting now, which space, Control or Alt can switch for a while. A
 * zoom-in drag draws a marching-ants box in paintEvent, driven by a 100 ms timer.
 */
#include "preview/PreviewView.h"

#include "filter/Filter.h"
#include "filter/IHostAdapter.h"
#include "filter/ProductInfo.h"
#include "filter/UIUsage.h"
#include "preview/Preview.h"
#include "preview/PreviewFilterContext.h"
#include "resources/LumivaneResources.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// The default clock: milliseconds since the first call, from a function-local static timer started
// on first use.
qint64 SteadyMilliseconds()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

} // namespace

const QList<double>& PreviewView::ZoomFactorList()
{
    // Ordered from largest to smallest. ZoomIn searches from the end for the first factor above
    // the current one, and ZoomOut searches from the start for the first factor below it.
    static const QList<double> list = {32,     16,    12,  8,     7,    6,      5,     4,    3,
                                       2,      1,     0.6667, 0.5, 0.3333, 0.25, 0.167, 0.125, 0.0833,
                                       0.0625, 0.05,  0.04, 0.03, 0.02,  0.015, 0.01};
    return list;
}

// Both pens are cosmetic (width 0) with a 4-on, 4-off dash. The white offset is 4 more than the
// black one, so white dashes fill the black gaps. Each phase step shifts both pens by one pixel,
// and the period is 8; for example, phase 3 gives black offset 4 and white offset 8.
std::pair<QPen, QPen> PreviewView::AntsPens(int phase)
{
    QPen black(Qt::black, 0);
    black.setDashPattern({4, 4});
    black.setCapStyle(Qt::SquareCap);
    black.setJoinStyle(Qt::BevelJoin);
    QPen white = black;
    black.setDashOffset(7 - phase);
    white.setColor(Qt::white);
    white.setDashOffset(11 - phase);
    return {black, white};
}

// An empty clock falls back to SteadyMilliseconds; a given one replaces it in the wheel-burst and
// ants timing.
PreviewView::PreviewView(IHostAdapter* adapter, QGraphicsScene* scene, QWidget* parent, Clock clock)
    : QGraphicsView(scene, parent), m_adapter(adapter), m_clock(clock ? std::move(clock) : Clock(&SteadyMilliseconds))
{
    // Registered so that RedrawReason values can travel through queued signal connections.
    qRegisterMetaType<RedrawReason>();
    // The magnifier cursors come from the compiled-in resource set.
    InitLumivaneResources();
    setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    setLineWidth(1);
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    // The scene paints every pixel of the viewport (the image, the background colour around it):
    // no fill of the viewport, nor of the view under it, before each paint (at a device pixel
    // ratio of 2 each such fill is a pass over 33 MB at 1920 x 1080 points).
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Sets the scene rectangle and the starting zoom from the current filter's output size.
    NewImage();
    // A click on the photo takes the keyboard from a value field, so that the window's keys
    // (Return among them) act again; Tab never stops here.
    setFocusPolicy(Qt::ClickFocus);
    // Each timeout repaints the scene, which lets paintEvent redraw the box and advance the ants.
    m_antsTimer.setInterval(100);
    connect(&m_antsTimer, &QTimer::timeout, this, [this] {
        if (QGraphicsScene* s = QGraphicsView::scene())
            s->update();
    });
    m_antsPhase = 0;
    // Set 100 ms in the past so the first paint after a press advances the phase at once.
    m_nextAntsStep = m_clock() - 100;
    SetScrollBars(Qt::ScrollBarAlwaysOff);
    setAcceptDrops(true);
}

PreviewView::~PreviewView() = default;

Preview* PreviewView::scene() const { return qobject_cast<Preview*>(QGraphicsView::scene()); }

double PreviewView::Zoom() const { return scene() ? scene()->ZoomFactor() : 1.0; }

double PreviewView::DevicePixelRatio() const { return viewport()->devicePixelRatioF(); }

void PreviewView::UpdateScene()
{
    if (QGraphicsScene* s = QGraphicsView::scene())
        s->update();
}

void PreviewView::SetScrollBars(Qt::ScrollBarPolicy policy)
{
    setHorizontalScrollBarPolicy(policy);
    setVerticalScrollBarPolicy(policy);
}

// Keeps the old translation and replaces only the scale. Scene units are image pixels and the zoom
// counts device pixels per image pixel, so the scale is in points: zoom 1 at ratio 2 gives scale
// 0.5, one image pixel per device pixel. The ratio is kept for event().
void PreviewView::Rescale()
{
    const QTransform old = transform();
    resetTransform();
    translate(old.dx(), old.dy());
    const double k = Zoom() / DevicePixelRatio();
    scale(k, k);
    m_ratioAtRescale = DevicePixelRatio();
}

// Like Rescale, but it also drops the translation.
void PreviewView::FitRescale()
{
    resetTransform();
    const double k = Zoom() / DevicePixelRatio();
    scale(k, k);
    m_ratioAtRescale = DevicePixelRatio();
}

void PreviewView::NewImage()
{
    const Vector2<int> output = PreviewFilterContext::Current().OutputSizeDesired();
    setSceneRect(0, 0, output.x, output.y);
    if (Preview* s = scene())
        s->setSceneRect(0, 0, output.x, output.y);
    Filter* filter = PreviewFilterContext::Current().GetFilter();
    // With no filter the hint is 3. Hints 0 to 2 start at 1:1, hint 3 fits the image, and any
    // other value leaves the zoom as it is.
    const int hint = filter ? filter->GetPreviewStartHint() : 3;
    if (hint >= 0 && hint <= 2)
        ZoomOneToOne();
    else if (hint == 3)
        ZoomFit();
    if (Preview* s = scene())
        s->NewImage();
}

void PreviewView::ZoomFit()
{
    Preview* s = scene();
    if (!s)
        return;
    const double w = s->sceneRect().width();
    const double h = s->sceneRect().height();
    const double ratio = DevicePixelRatio();
    double zoom = 1.0;
    // An empty scene keeps zoom 1.
    if (w > 0 && h > 0) {
        // The room in device pixels: at 1:1 an image pixel is a pixel of the screen.
        const double zx = (width() - 20) * ratio / w;
        const double zy = (height() - 25 - std::max(0, s->NameSize().height())) * ratio / h;
        zoom = std::min(1.0, std::min(zx, zy));
    }
    s->setZoomFactor(zoom);
    FitRescale();
    UpdateScene();
    m_zoomedToFit = true;
    SetScrollBars(Qt::ScrollBarAlwaysOff);
    emit geometryChanged(RedrawGeometry);
    emit ZoomWasFit(Zoom());
}

void PreviewView::ZoomOneToOne()
{
    Preview* s = scene();
    if (!s)
        return;
    s->setZoomFactor(1.0);
    Rescale();
    UpdateScene();
    m_zoomedToFit = false;
    SetScrollBars(Qt::ScrollBarAsNeeded);
    emit geometryChanged(RedrawGeometry);
    emit ZoomWasSetToOneToOne();
}

void PreviewView::ZoomIn()
{
    ++_UIUsage[QStringLiteral("ZoomedIn")];
    Preview* s = scene();
    if (!s)
        return;
    const QList<double>& list = ZoomFactorList();
    // 32 remains when no listed factor is larger, which is the case already at 32. For example, a
    // current zoom of 0.4 steps to 0.5.
    double next = 32.0;
    for (auto i = list.crbegin(); i != list.crend(); ++i)
        if (*i > s->ZoomFactor()) {
            next = *i;
            break;
        }
    // Nothing is rescaled or emitted unless the scene reports that the zoom changed.
    if (s->setZoomFactor(next)) {
        Rescale();
        m_zoomedToFit = false;
        emit geometryChanged(RedrawGeometry);
        emit StepZoom(Zoom());
    }
}

void PreviewView::ZoomOut()
{
    ++_UIUsage[QStringLiteral("ZoomedOut")];
    Preview* s = scene();
    if (!s)
        return;
    // 0.01 remains when no listed factor is smaller. For example, a current zoom of 1.2 steps to
    // 1.
    double next = 0.01;
    for (double z : ZoomFactorList())
        if (z < s->ZoomFactor()) {
            next = z;
            break;
        }
    if (s->setZoomFactor(next)) {
        Rescale();
        m_zoomedToFit = false;
        emit geometryChanged(RedrawGeometry);
        emit StepZoom(Zoom());
    }
}

void PreviewView::wheelEvent(QWheelEvent* event)
{
    Preview* s = scene();
    const int delta = event->angleDelta().y();
    // The event is left unaccepted so the parent widget still receives it.
    event->ignore(); // the parent sees the event too
    if (!s || delta == 0)
        return; // a purely horizontal wheel does not zoom
    const qint64 now = m_clock();
    const QPoint pointer = viewport()->mapFromGlobal(event->globalPosition().toPoint());
    // The anchor is taken anew only after a pause of more than 200 ms, so a quick run of wheel
    // ticks zooms around the same scene point.
    if (m_lastWheelTime < 0 || now - m_lastWheelTime > 200)
        m_wheelAnchor = mapToScene(pointer);
    m_lastWheelTime = now;
    // The centre of the viewport (not of the view widget, whose frame and scroll bars would move
    // the anchor away from the pointer).
    const QPointF centre = mapToScene(QPoint((viewport()->width() - 1) / 2, (viewport()->height() - 1) / 2));
    // 0.9 and its inverse, so one tick out followed by one tick in restores the zoom.
    const double factor = delta < 0 ? 0.9 : 1.1111111111111112;
    // A change the scene refuses counts no usage and leaves the view unmoved.
    if (!s->setZoomFactor(s->ZoomFactor() * factor))
        return;
    ++_UIUsage[delta < 0 ? QStringLiteral("ZoomOutWheel") : QStringLiteral("ZoomInWheel")];
    Rescale();
    const QPointF p = mapToScene(pointer);
    // p is the scene point now under the pointer. Moving the centre by p minus the anchor brings
    // the anchor back under the pointer.
    centerOn(centre - (p - m_wheelAnchor));
    m_zoomedToFit = false;
    SetScrollBars(Qt::ScrollBarAsNeeded);
    emit geometryChanged(RedrawGeometry);
    emit StepZoom(Zoom());
}

void PreviewView::ZoomInArea(QPoint P0, QPoint P1)
{
    ++_UIUsage[QStringLiteral("ZoomedInArea")];
    Preview* s = scene();
    if (!s)
        return;
    // Mapped before the zoom changes, while the box's viewport corners still match the old
    // transform.
    const QPointF s0 = mapToScene(P0);
    const QPointF s1 = mapToScene(P1);
    const double dx = s1.x() - s0.x();
    const double dy = s1.y() - s0.y();
    // A box without height is decided by its width alone (and the other way round); a box of no
    // size asks for the largest zoom.
    const double ratio = DevicePixelRatio();
    // The zoom that makes the box fill the view, in device pixels: a box 200 scene units tall in a
    // view 600 high at ratio 1 gives 3. A box of no size gets 32 from both terms.
    const double byHeight = dy != 0 ? height() * ratio / dy : 32.0;
    const double byWidth = dx != 0 ? width() * ratio / dx : 32.0;
    s->setZoomFactor(dy == 0 && dx != 0 ? byWidth : dx == 0 && dy != 0 ? byHeight : std::min(byHeight, byWidth));
    FitRescale();
    centerOn(s0.x() + dx / 2, s0.y() + dy / 2);
    m_zoomedToFit = false;
    SetScrollBars(Qt::ScrollBarAsNeeded);
    emit geometryChanged(RedrawGeometry);
    emit BoxZoom(Zoom());
}

void PreviewView::setZoomLevel(double zoom)
{
    Preview* s = scene();
    if (!s)
        return;
    s->setZoomFactor(zoom);
    // FitRescale drops the old translation; the view then shows the scene's default position for
    // the new scale.
    FitRescale();
    UpdateScene();
    m_zoomedToFit = false;
    SetScrollBars(Qt::ScrollBarAsNeeded);
    emit geometryChanged(RedrawGeometry);
}

void PreviewView::recenterView(double RelativeX, double RelativeY)
{
    const QRectF r = sceneRect();
    // Relative values count fractions of the scene's width and height from 0, which NewImage uses
    // as the origin; 0.5, 0.5 centres the image.
    centerOn(r.width() * RelativeX, r.height() * RelativeY);
}

void PreviewView::scrollContentsBy(int dx, int dy)
{
    // The scene is marked before the contents move. Any scroll also leaves fit mode.
    if (Preview* s = scene())
        s->SetGeometryChanged();
    QGraphicsView::scrollContentsBy(dx, dy);
    m_zoomedToFit = false;
    emit geometryChanged(RedrawGeometry);
}

bool PreviewView::event(QEvent* event)
{
    const bool handled = QGraphicsView::event(event);
    // Moved to a screen of another pixel ratio: the same zoom covers another number of points.
    if (event->type() == QEvent::ScreenChangeInternal && DevicePixelRatio() != m_ratioAtRescale && scene()) {
        if (m_zoomedToFit) {
            ZoomFit();
        } else {
            Rescale();
            scene()->SetGeometryChanged();
            emit geometryChanged(RedrawGeometry);
        }
    }
    return handled;
}

void PreviewView::resizeEvent(QResizeEvent* event)
{
    // The fit is recomputed before the base class handles the new size.
    if (m_zoomedToFit)
        ZoomFit();
    emit geometryChanged(RedrawGeometry);
    if (Preview* s = scene())
        s->SetGeometryChanged();
    QGraphicsView::resizeEvent(event);
}

void PreviewView::GetGoodDragPoints(QPoint& topLeft, QPoint& bottomRight) const
{
    // Orders the corners, then clamps each one to the image's viewport rectangle. The max keeps
    // the upper bound at or above the lower bound, as std::clamp requires, even for an empty image
    // rectangle.
    topLeft = QPoint(std::min(m_dragStart.x(), m_dragEnd.x()), std::min(m_dragStart.y(), m_dragEnd.y()));
    bottomRight = QPoint(std::max(m_dragStart.x(), m_dragEnd.x()), std::max(m_dragStart.y(), m_dragEnd.y()));
    const QRect image = mapFromScene(sceneRect()).boundingRect();
    const auto clamp = [&image](QPoint& p) {
        p.setX(std::clamp(p.x(), image.left(), std::max(image.left(), image.right())));
        p.setY(std::clamp(p.y(), image.top(), std::max(image.top(), image.bottom())));
    };
    clamp(topLeft);
    clamp(bottomRight);
}

void PreviewView::paintEvent(QPaintEvent* event)
{
    QGraphicsView::paintEvent(event);
    if (!m_boxDragging)
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing, false);
    const qint64 now = m_clock();
    // The phase advances at most once per 100 ms, however often the view paints.
    if (now >= m_nextAntsStep) {
        m_antsPhase = (m_antsPhase + 1) % 8;
        m_nextAntsStep = now + 100;
    }
    // The free corner follows the cursor's current position rather than the last move event.
    m_dragEnd = viewport()->mapFromGlobal(QCursor::pos());
    QPoint a, b;
    GetGoodDragPoints(a, b);
    const QLine edges[4] = {QLine(a.x(), a.y(), b.x(), a.y()), QLine(a.x(), b.y(), b.x(), b.y()),
                            QLine(a.x(), a.y(), a.x(), b.y()), QLine(b.x(), a.y(), b.x(), b.y())};
    const auto [black, white] = AntsPens(m_antsPhase);
    painter.setPen(black);
    painter.drawLines(edges, 4);
    painter.setPen(white);
    painter.drawLines(edges, 4);
}

void PreviewView::LoadProperCursor()
{
    // Values other than 1 to 4 leave the cursor unchanged. Both magnifier cursors use the hot spot
    // (6, 5).
    switch (m_currentTool) {
    case 1:
        viewport()->setCursor(Qt::OpenHandCursor);
        break;
    case 2:
        viewport()->setCursor(QCursor(QPixmap(QStringLiteral(":/cursors/magnifying_glass_zoom_in_16_cursor.png")), 6, 5));
        break;
    case 3:
        viewport()->setCursor(QCursor(QPixmap(QStringLiteral(":/cursors/magnifying_glass_zoom_out_16_cursor.png")), 6, 5));
        break;
    case 4:
        viewport()->setCursor(Qt::ArrowCursor);
        break;
    default:
        break;
    }
}

void PreviewView::useHandDrag()
{
    setDragMode(QGraphicsView::ScrollHandDrag);
    m_selectedTool = m_currentTool = 1;
    LoadProperCursor();
}

void PreviewView::useZoomTool()
{
    setDragMode(QGraphicsView::NoDrag);
    m_selectedTool = m_currentTool = 2;
    LoadProperCursor();
}

void PreviewView::useInPreviewTool()
{
    setDragMode(QGraphicsView::NoDrag);
    m_selectedTool = m_currentTool = 4;
    LoadProperCursor();
}

// A temporary hand: the selected tool and the drag mode stay as they are, and spaceReleased
// restores the selected tool.
void PreviewView::spacePressed()
{
    m_currentTool = 1;
    LoadProperCursor();
}

void PreviewView::spaceReleased()
{
    m_currentTool = m_selectedTool;
    LoadProperCursor();
}

void PreviewView::keyPressEvent(QKeyEvent* event)
{
    // Control switches to zoom-in only while the pointer is not over a scene item. Auto-repeats
    // are ignored.
    if (event->key() == Qt::Key_Control) {
        if (!event->isAutoRepeat() && !m_overItem)
            m_currentTool = 2;
    } else if (event->key() == Qt::Key_Alt && !event->isAutoRepeat()) {
        m_currentTool = 3;
    }
    LoadProperCursor();
}

void PreviewView::keyReleaseEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Control || event->key() == Qt::Key_Alt) && !event->isAutoRepeat())
        endKeyTool();
}

void PreviewView::endKeyTool()
{
    // Returns to the selected tool. A selected tool other than 1, 2 or 4 leaves the current one as
    // it is.
    switch (m_selectedTool) {
    case 4:
        setDragMode(QGraphicsView::NoDrag);
        m_currentTool = 4;
        break;
    case 2:
        m_currentTool = 2;
        break;
    case 1:
        setDragMode(QGraphicsView::ScrollHandDrag);
        m_currentTool = 1;
        break;
    default:
        break;
    }
    LoadProperCursor();
}

// The event's modifiers decide, whatever key events arrived before, and Alt wins over Control.
// With neither modifier held, a temporary zoom tool ends.
void PreviewView::FollowModifiers(Qt::KeyboardModifiers modifiers)
{
    if (modifiers & Qt::AltModifier) {
        if (m_currentTool != 3) {
            m_currentTool = 3;
            LoadProperCursor();
        }
    } else if ((modifiers & Qt::ControlModifier) && !m_overItem) {
        if (m_currentTool != 2) {
            m_currentTool = 2;
            LoadProperCursor();
        }
    } else if ((m_currentTool == 2 || m_currentTool == 3) && m_currentTool != m_selectedTool) {
        endKeyTool();
    }
}

void PreviewView::mousePressEvent(QMouseEvent* event)
{
    Preview* s = scene();
    FollowModifiers(event->modifiers());
    // A left press with any non-zoom tool shows the unprocessed image until release.
    if ((event->buttons() & Qt::LeftButton) && m_currentTool != 2 && m_currentTool != 3) {
        if (m_selectedTool == 4) {
            // The event is marked ignored first, so its acceptance afterwards tells whether a
            // scene item took it. Only when none did is the original shown.
            event->ignore();
            QGraphicsView::mousePressEvent(event);
            if (!event->isAccepted() && s) {
                s->setShowOriginal(true);
                UpdateScene();
            }
            return;
        }
        if (s) {
            s->setShowOriginal(true);
            UpdateScene();
        }
    }
    // Zoom-out acts on release alone.
    if (m_currentTool == 3)
        return;
    if (m_currentTool == 2) {
        event->accept();
        if (event->button() == Qt::LeftButton) {
            m_boxDragging = true;
            m_dragStart = m_dragEnd = event->position().toPoint();
            m_antsTimer.start(100);
        }
        return;
    }
    QGraphicsView::mousePressEvent(event);
}

void PreviewView::mouseMoveEvent(QMouseEvent* event)
{
    Preview* s = scene();
    // The same check that Control uses in keyPressEvent and FollowModifiers. Moves over an item
    // always go to the items.
    m_overItem = s && !items(event->position().toPoint()).isEmpty();
    if (m_overItem) {
        QGraphicsView::mouseMoveEvent(event);
        return;
    }
    if (m_currentTool == 3)
        return;
    if (m_currentTool == 2) {
        event->accept();
        const QPoint p = event->position().toPoint();
        // The scene repaints only once the pointer is more than 5 pixels from the start, the same
        // threshold the release uses.
        if (m_boxDragging && (std::abs(p.x() - m_dragStart.x()) > 5 || std::abs(p.y() - m_dragStart.y()) > 5))
            UpdateScene();
        return;
    }
    QGraphicsView::mouseMoveEvent(event);
}

void PreviewView::mouseReleaseEvent(QMouseEvent* event)
{
    Preview* s = scene();
    // With no left button held any more, the original view ends unless the product setting asks to
    // keep showing it.
    if (!(event->buttons() & Qt::LeftButton)) {
        if (s && !ProductInfo::Current().ShowOriginal())
            s->setShowOriginal(false);
        UpdateScene();
    }
    const bool leftReleased = event->button() == Qt::LeftButton;
    if (m_currentTool == 2 && leftReleased && m_boxDragging) {
        event->accept();
        m_boxDragging = false;
        m_antsTimer.stop();
        m_dragEnd = event->position().toPoint();
        QPoint a, b;
        GetGoodDragPoints(a, b);
        // A box wider or taller than 5 pixels zooms to that area. Anything smaller counts as a
        // click: one step in, centred on the point mapped before the zoom changed.
        if (b.x() - a.x() > 5 || b.y() - a.y() > 5) {
            ZoomInArea(a, b);
        } else {
            const QPointF point = mapToScene(a);
            ZoomIn();
            centerOn(point);
            emit geometryChanged(RedrawGeometry);
        }
        UpdateScene();
        LoadProperCursor();
        return;
    }
    if (m_currentTool == 3 && leftReleased) {
        const QPointF point = mapToScene(event->position().toPoint());
        ZoomOut();
        centerOn(point);
        emit geometryChanged(RedrawGeometry);
        LoadProperCursor();
        return;
    }
    QGraphicsView::mouseReleaseEvent(event);
}

void PreviewView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Double clicks are swallowed while a zoom tool is active.
    if (m_currentTool == 2 || m_currentTool == 3)
        return;
    QGraphicsView::mouseDoubleClickEvent(event);
}

void PreviewView::enterEvent(QEnterEvent* event) { emit previewEntered(event); }

void PreviewView::leaveEvent(QEvent* event) { emit previewLeft(event); }

void PreviewView::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_contextMenu)
        m_contextMenu->exec(event->globalPos());
}

bool PreviewView::AcceptsDrop(const QMimeData* data) const
{
    // Drops are accepted only in launch mode 1 and only when they carry URLs. The same test serves
    // enter, move and drop.
    return m_adapter && m_adapter->launchMode() == 1 && data && data->hasUrls();
}

void PreviewView::dragEnterEvent(QDragEnterEvent* event)
{
    if (AcceptsDrop(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void PreviewView::dragMoveEvent(QDragMoveEvent* event)
{
    if (AcceptsDrop(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void PreviewView::dropEvent(QDropEvent* event)
{
    if (!AcceptsDrop(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit droppedData(event->mimeData()->urls());
}
