/*
 * Runs the live preview scene, whose constructor wires the tile renderer's signals to repaints,
 * error reports and rerun requests. drawBackground decides whether a paint may draw the image at
 * all: not before a zoom is set, not while already painting, and not while an unchanged failure
 * persists. It then runs PaintImage inside Guarded, which turns exceptions into the error state
 * and a queued showError. PaintImage recomputes the placement only while m_geometryChanged is set,
 * and RunFilterStep1 waits for m_geometryReady, which that placement sets. drawForeground paints
 * the progress bar, kept fresh by m_progressTimer, which RunFilterStep2 starts.
 */
#include "preview/Preview.h"

#include "filter/IHostAdapter.h"
#include "filter/ProductInfo.h"
#include "imaging/qt/SettingsKeys.h"
#include "filter/UIUsage.h"
#include "imaging/Blur.h"
#include "imaging/Image.h"
#include "imaging/qt/RepeatedPiece.h"
#include "preview/PreviewBackground.h"
#include "preview/PreviewFilterContext.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGraphicsView>
#include <QMessageBox>
#include <QPainter>
#include <QRegion>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Walks both maps in step, so the maps count as equal only when they hold the same keys in the
// same iteration order with equal values; only operator== of the values is needed.
bool SameParameters(const FilterParametersMap& a, const FilterParametersMap& b)
{
    if (a.size() != b.size())
        return false;
    for (auto i = a.constBegin(), j = b.constBegin(); i != a.constEnd(); ++i, ++j)
        if (i.key() != j.key() || !(i.value() == j.value()))
            return false;
    return true;
}

} // namespace

// NewImage runs before any view exists, so the scene rectangle already has the current output size
// when the first paint arrives.
Preview::Preview(QObject* parent, IHostAdapter* adapter, TWTimer::Clock clock)
    : QGraphicsScene(parent), m_adapter(adapter), m_renderer(nullptr, clock)
{
    // The queued invokeMethod in ReportError can carry a PreviewErrorException only once its meta
    // type is registered here.
    qRegisterMetaType<PreviewErrorException>();
    qRegisterMetaType<Preview::SPLITMODE>();
    NewImage();
    connect(&m_renderer, &TileRenderer::newPixmapAvailable, this, [this] { update(); });
    connect(&m_renderer, &TileRenderer::renderingError, this, &Preview::showError);
    connect(&m_renderer, &TileRenderer::FullResCompleted, this, &Preview::allDone);
    connect(&m_renderer, &TileRenderer::forcePipelineRerun, this, &Preview::forwardRerunRequest);
    if (m_adapter) // the finished reduced copies give other source pixels than the ones held
        connect(m_adapter, &IHostAdapter::ImagePyramidDone, this, [this] { m_renderer.DropHeldSources(); });
    m_errorBoxShown = false;
    m_errorState = false;
    {
        // Only a colour that parses as valid replaces the default grey {140, 140, 140}; a missing
        // or unreadable stored value keeps it.
        QSettings settings;
        settings.beginGroup(QLatin1String(FILTER_DIALOG_GROUP));
        if (settings.contains(m_backgroundKey)) {
            const QColor stored = QColor::fromString(settings.value(m_backgroundKey).toString());
            if (stored.isValid())
                m_backgroundColor = stored;
        }
    }
    // The timer calls updateProgress, which repaints only while a bar is due or still shown;
    // RunFilterStep2 starts it.
    m_progressTimer.setInterval(100);
    connect(&m_progressTimer, &QTimer::timeout, this, &Preview::updateProgress);
    // Pieces for ratio 1 exist before any paint; PaintImage rebuilds them when the viewport's
    // device pixel ratio differs.
    BuildShadowPieces(1.0);
    // Default display; SetErrorDisplay can replace it so that no modal box runs.
    m_errorDisplay = [](const QString& title, const QString& text) {
        QMessageBox::critical(QApplication::focusWidget(), title, text, QMessageBox::Ok);
    };
}

Preview::~Preview() = default;

// Needs an adapter, at least one file, and a current file index other than -1.
bool Preview::HasCurrentImage() const
{
    return m_adapter && m_adapter->NumberOfFiles() != 0 && m_adapter->GetCurrentFile() != -1;
}

QWidget* Preview::FirstViewport() const
{
    const QList<QGraphicsView*> all = views();
    return all.isEmpty() ? nullptr : all.first()->viewport();
}

void Preview::NewImage()
{
    // The geometry is marked changed and not ready, so RunFilterStep1 keeps waiting until a paint
    // has placed the new image. The name is measured once here, and an empty name measures 0 × 0.
    const Vector2<int> output = PreviewFilterContext::Current().OutputSizeDesired();
    setSceneRect(0, 0, output.x, output.y);
    m_geometryChanged = true;
    m_geometryReady = false;
    m_errorState = false;
    m_renderer.DropHeldSources();
    m_nameFont = QFont(font().family(), 10);
    m_documentName = m_adapter ? m_adapter->GetDocumentName() : QString();
    m_nameSize = m_documentName.isEmpty() ? QSize(0, 0)
                                          : QFontMetrics(m_nameFont).size(Qt::TextSingleLine, m_documentName);
    update();
}

QString Preview::NameShownIn(int width) const
{
    // Cut in the middle: the start of the name and its end (a number, the extension) both tell
    // photographs apart.
    constexpr int kSideMargin = 4;
    // Example: a view 100 pixels wide leaves 92 pixels for the name; a view narrower than 8 pixels
    // leaves 0.
    return QFontMetrics(m_nameFont).elidedText(m_documentName, Qt::ElideMiddle, std::max(0, width - 2 * kSideMargin));
}

bool Preview::setZoomFactor(double zoom)
{
    // A NaN is the only value that compares unequal to itself.
    if (!(zoom == zoom)) // not a number: keep the zoom
        return false;
    // Example: 0.01 on a 200 × 100 scene gives 2 pixels wide, so it is raised to 3 / 200 = 0.015.
    // That gives 1.5 pixels high, so it is raised to 3 / 100 = 0.03, and both sides then reach at
    // least 3.
    zoom = std::clamp(zoom, 0.01, 32.0);
    if (m_zoomFactor == zoom)
        return false;
    m_zoomFactor = zoom;
    // The 3-pixel rule only for an image: an empty scene would ask for 3 / 0.
    const double w = sceneRect().width();
    const double h = sceneRect().height();
    if (w > 0.0 && h > 0.0) {
        if (m_zoomFactor * w < 3.0)
            m_zoomFactor = 3.0 / w;
        if (m_zoomFactor * h < 3.0)
            m_zoomFactor = 3.0 / h;
        m_zoomFactor = std::min(m_zoomFactor, 32.0);
    }
    // The next paint re-places the image and hands the renderer the new zoom.
    m_geometryChanged = true;
    emit CurrentZoomChanged(m_zoomFactor);
    return true;
}

void Preview::CancelAllProcessingNoWait() { m_renderer.CancelNoWait(); }

void Preview::BuildShadowPieces(double ratio)
{
    m_shadowRatio = ratio;
    // A transparent 24 × 24 square with an opaque-ish core is premultiplied, then blurred to
    // soften its edge.
    Image<unsigned char> shadow(PixelOrganization::RGBA(), IntRect(0, 0, 24, 24));
    shadow.Fill(static_cast<unsigned char>(0), shadow.Rect());
    shadow.SetOpacity(64, IntRect(9, 9, 15, 15));
    TWImageUtils::PremultiplyOpacity(shadow);
    GaussianBlur(shadow, 1.7999999999999998, nullptr, false, nullptr, 0.0, 1.0);
    // Swaps the first and third byte of each pixel, so the bytes follow the in-memory order that
    // QImage's ARGB32 formats have on a little-endian machine.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            std::swap(shadow.PixelAddress(x, y)[0], shadow.PixelAddress(x, y)[2]);
    // This QImage borrows the Image's buffer without copying, so only images derived from it may
    // outlive this function.
    const QImage picture(shadow.Buffer().Data(), 24, 24, shadow.Buffer().RowBytes(),
                         QImage::Format_ARGB32_Premultiplied);
    // Drawn in device pixels: the pieces grow with the ratio, the shadow keeps its size in points.
    const QImage whole = ShadowAtRatio(picture, ratio, m_shadowPiece);
    // The corners are the four p × p quadrants. Each edge is a strip one pixel thick taken at
    // position p, which RepeatedPiece stretches along the image side.
    const int p = m_shadowPiece;
    const QRect pieces[8] = {{0, 0, p, p}, {p, 0, p, p}, {0, p, p, p}, {p, p, p, p},
                             {p, 0, 1, p}, {0, p, p, 1}, {p, p, 1, p}, {p, p, p, 1}};
    for (int i = 0; i < 8; ++i)
        m_shadow[size_t(i)] = whole.copy(pieces[i]); // deep copies: the Image goes away
    // The cached repeated edges were built from the old pieces, so they are dropped and rebuilt on
    // the next paintShadow.
    m_shadowEdges = {};
}

// The corners sit diagonally outside the rectangle. Edge pieces 5 and 7, left and right, repeat h
// times downward, and pieces 4 and 6, top and bottom, repeat w times across, each cached in
// m_shadowEdges. A zero side skips its edges.
void Preview::paintShadow(QPainter* painter, int x, int y, int w, int h) const
{
    const int s = m_shadowPiece;
    painter->drawImage(x - s, y - s, m_shadow[0]);
    painter->drawImage(x + w, y - s, m_shadow[1]);
    painter->drawImage(x - s, y + h, m_shadow[2]);
    painter->drawImage(x + w, y + h, m_shadow[3]);
    if (h > 0) {
        painter->drawImage(x - s, y, RepeatedPiece(m_shadow[5], h, true, m_shadowEdges[1]));
        painter->drawImage(x + w, y, RepeatedPiece(m_shadow[7], h, true, m_shadowEdges[3]));
    }
    if (w > 0) {
        painter->drawImage(x, y - s, RepeatedPiece(m_shadow[4], w, false, m_shadowEdges[0]));
        painter->drawImage(x, y + h, RepeatedPiece(m_shadow[6], w, false, m_shadowEdges[2]));
    }
}

QColor Preview::NamePenColor(const QColor& background)
{
    // Example: the default grey 140 gives trunc(0.8 × 12) = 9, near black. White gives 101 and
    // black gives 102, so the text stays readable but muted on either extreme.
    const auto part = [](int c) { return static_cast<int>(0.8 * std::abs(128 - c)); };
    return QColor(part(background.red()), part(background.green()), part(background.blue()), 255);
}

Preview::ProgressBarGeometry Preview::ProgressBar(const QSize& view)
{
    ProgressBarGeometry g;
    // Example: an 800 × 600 view gives x 320, y 540, w 160, t 12 and r 3. A view 50 high gives t
    // 1, which is raised to 2, and then r is 0.
    g.x = static_cast<int>(0.4 * view.width());
    g.y = static_cast<int>(0.9 * view.height());
    g.w = static_cast<int>(0.2 * view.width());
    g.t = static_cast<int>(0.02 * view.height());
    if (g.t <= 1)
        g.t = 2;
    g.r = static_cast<int>(0.33 * g.t);
    return g;
}

template <typename F>
void Preview::Guarded(F&& step)
{
    // After a failure m_geometryChanged is cleared, so drawBackground keeps the error state until
    // the parameters or the geometry really change. Other exception types leave the error state
    // unset.
    try {
        step();
    } catch (const PreviewErrorException& e) {
        m_errorState = true;
        ReportError(e);
        m_geometryChanged = false;
    } catch (const std::bad_alloc&) {
        m_errorState = true;
        ReportError(PreviewErrorException(TWResult_OutOfMemory));
        m_geometryChanged = false;
    } catch (...) {
        // anything else ends the step without a message
    }
}

// invokeMethod finds showError by name, so it must stay a slot with this exact argument type.
void Preview::ReportError(const PreviewErrorException& e)
{
    // Queued: never a modal box inside a paint or a step.
    QMetaObject::invokeMethod(this, "showError", Qt::QueuedConnection, Q_ARG(PreviewErrorException, e));
}

// Without a view, the scene's own background colour stands in for the viewport's brush.
void Preview::FillViewportBackground(QPainter* painter, const QRectF& rect) const
{
    const QWidget* viewport = FirstViewport();
    painter->fillRect(rect, viewport ? viewport->palette().brush(viewport->backgroundRole()) : QBrush(m_backgroundColor));
}

void Preview::drawBackground(QPainter* painter, const QRectF& rect)
{
    // The viewport paints all its pixels itself (its own fill is off): a paint that draws no
    // image leaves what that fill drew.
    if (m_zoomFactor == 0.0 || m_painting) {
        FillViewportBackground(painter, rect);
        return;
    }
    // With no image there is nothing to place, so the geometry counts as ready.
    if (!HasCurrentImage()) {
        m_geometryChanged = false;
        m_geometryReady = true;
        painter->fillRect(rect, m_backgroundColor);
        return;
    }
    const FilterParameters& current = PreviewFilterContext::Current().CurrentParameters();
    // A changed geometry or changed parameters lift the error state and let the paint try again.
    if (m_errorState) {
        if (m_geometryChanged || !SameParameters(current, m_parametersAtLastPaint)) {
            m_errorState = false;
        } else {
            FillViewportBackground(painter, rect);
            return;
        }
    }
    m_painting = true;
    // The parameters are remembered before painting, so a failure is later compared against the
    // parameters that caused it.
    m_parametersAtLastPaint = current;
    Guarded([&] { PaintImage(painter, rect); });
    if (m_errorState)
        FillViewportBackground(painter, rect); // the paint failed part way
    // Guarded swallows every exception, so this reset always runs.
    m_painting = false;
}

void Preview::PaintImage(QPainter* painter, const QRectF& rect)
{
    QWidget* viewport = FirstViewport();
    const int vw = viewport ? viewport->width() : 0;
    const int vh = viewport ? viewport->height() : 0;
    // The image is placed and drawn in the viewport's device pixels, so that a pixel of a pixmap
    // lies on one pixel of the screen whatever the device pixel ratio.
    const double ratio = viewport ? viewport->devicePixelRatioF() : 1.0;
    // Example: a 400 × 300 viewport at ratio 1.5 is 600 × 450 device pixels.
    const int dw = static_cast<int>(std::lround(vw * ratio));
    const int dh = static_cast<int>(std::lround(vh * ratio));
    if (ratio != m_shadowRatio)
        BuildShadowPieces(ratio);
    if (m_geometryChanged) {
        const Vector2<int> output = PreviewFilterContext::Current().OutputSizeDesired();
        setSceneRect(0, 0, output.x, output.y);
        // A running pass was sized for the old placement, so a rerun is requested before the
        // renderer recomputes the position.
        if (m_renderer.LowResTile().isRunning() || m_renderer.FullResTile().isRunning())
            m_renderer.forwardRerunRequest();
        const Vector2<int> position =
            m_renderer.GeometryChanged(rect, sceneRect(), QRectF(0, 0, dw, dh), m_zoomFactor, ratio);
        m_imageX = position.x;
        m_imageY = position.y;
        m_geometryReady = true;
    }
    // This is in scene coordinates, that is output pixels at 1:1, and is scaled to layer pixels
    // further down.
    const QRectF visible = rect.intersected(sceneRect());

    // The restore also runs when an exception leaves PaintImage on its way to Guarded.
    struct SavedPainter
    {
        QPainter* p;
        explicit SavedPainter(QPainter* painter) : p(painter) { p->save(); }
        ~SavedPainter() { p->restore(); }
    } saved(painter);
    painter->resetTransform();
    if (ratio != 1.0)
        painter->scale(1.0 / ratio, 1.0 / ratio); // device pixels
    painter->setPen(Qt::NoPen);

    bool hasMatte = false;
    QBrush matte;
    // The matte is drawn only when the input carries opacity.
    if (m_adapter && m_adapter->GetInputOrganization(nullptr).hasOpacity) {
        CreateBackgroundBrush(matte);
        if (ratio != 1.0)
            matte.setTransform(QTransform::fromScale(ratio, ratio)); // checks keep their size in points
        hasMatte = true;
    }

    const QPoint position(m_imageX, m_imageY);
    // Example: position (300, 150) at ratio 1.5 is (200, 100) in logical pixels.
    const QPoint screenPosition = (QPointF(position) / ratio).toPoint();
    QPixmap* pixmap = nullptr;
    if (m_showOriginal)
        pixmap = m_renderer.GetFullResSourcePixmap(screenPosition);
    else
        pixmap = m_renderer.GetBestPixmapAvailable(viewport ? viewport->mapToGlobal(screenPosition) : screenPosition);
    // The background where an opaque image does not cover it (the image replaces what lies
    // under it: filling there first only cost a pass over the viewport's pixels).
    const QRect view(0, 0, dw, dh);
    if (pixmap && !pixmap->isNull() && !hasMatte && !pixmap->hasAlphaChannel()) {
        const QRect covered(position + m_renderer.PixmapShift(pixmap), pixmap->size());
        for (const QRect& part : QRegion(view).subtracted(QRegion(covered)))
            painter->fillRect(part, m_backgroundColor);
    } else {
        painter->fillRect(view, m_backgroundColor);
    }
    // Pixmaps are drawn pixel for pixel (source and target rectangles of one size), whatever
    // device pixel ratio they carry.
    int imageBottom = m_imageY;
    if (pixmap && !pixmap->isNull()) {
        const int w = pixmap->width();
        const int h = pixmap->height();
        const QPoint at = position + m_renderer.PixmapShift(pixmap);
        if (hasMatte)
            painter->fillRect(QRect(at.x(), at.y(), w, h), matte);
        painter->drawPixmap(QRect(at, pixmap->size()), *pixmap, pixmap->rect());
        paintShadow(painter, at.x(), at.y(), w, h);
        imageBottom = at.y() + h;
    }

    // The unprocessed source covers one half of the image, with a grey divider whose width is the
    // rounded ratio, at least 1 (2 at ratio 1.5).
    if (m_splitMode != NO_SPLIT) {
        QPixmap* source = m_renderer.GetBestSourcePixmapAvailable(screenPosition);
        if (source && !source->isNull()) {
            const int W = source->width();
            const int H = source->height();
            const int x = m_imageX;
            const int y = m_imageY;
            QRect part, fill;
            QPoint at;
            QLine line;
            switch (m_splitMode) {
            case HORIZONTAL:
                // HORIZONTAL and VERTICAL show the source's top or left half. The _BA modes show
                // its bottom or right half, and that half takes the odd row or column: with W =
                // 101 the right part starts at 50 and is 51 wide.
                part = QRect(0, 0, W, H / 2), at = QPoint(x, y), fill = QRect(x, y, W, H / 2);
                line = QLine(x, y + H / 2, x + W, y + H / 2);
                break;
            case VERTICAL:
                part = QRect(0, 0, W / 2, H), at = QPoint(x, y), fill = QRect(x, y, W / 2, H);
                line = QLine(x + W / 2, y, x + W / 2, y + H);
                break;
            case HORIZONTAL_BA:
                part = QRect(0, H / 2, W, H - H / 2), at = QPoint(x, y + H / 2), fill = QRect(x, y + H / 2, W, H / 2);
                line = QLine(x, y + H / 2, x + W, y + H / 2);
                break;
            case VERTICAL_BA:
            default:
                part = QRect(W / 2, 0, W - W / 2, H), at = QPoint(x + W / 2, y), fill = QRect(x + W / 2, y, W / 2, H);
                line = QLine(x + W / 2, y, x + W / 2, y + H);
                break;
            }
            if (hasMatte)
                painter->fillRect(fill, matte);
            painter->drawPixmap(QRect(at, part.size()), *source, part);
            painter->setPen(QPen(Qt::gray, std::max(1, static_cast<int>(std::lround(ratio)))));
            painter->drawLine(line);
            painter->setPen(Qt::NoPen);
        }
    }

    // The name in the view's own coordinates (its font has a size in points).
    painter->resetTransform();
    // The name is drawn only when the image ends above the name strip. Example: vh 300, name
    // height 14 and ratio 1.5: an image bottom of 420 is 280 logical pixels, below 286, so the
    // name is drawn, while 450 (300) hides it.
    if (imageBottom / ratio < vh - m_nameSize.height()) {
        painter->setFont(m_nameFont);
        painter->setPen(NamePenColor(m_backgroundColor));
        painter->drawText(QRect(0, vh - 1 - m_nameSize.height(), vw, m_nameSize.height() + 1),
                          Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, NameShownIn(vw));
    }

    if (m_geometryChanged) {
        const IntRect layer = m_adapter ? m_adapter->GetLayerArea() : IntRect();
        const double w = sceneRect().width();
        const double h = sceneRect().height();
        // Example: a scene 500 wide over a layer 2000 wide gives sx 4. An empty scene gives a zero
        // rectangle.
        const double sx = w > 0 ? layer.Width() / w : 0.0;
        const double sy = h > 0 ? layer.Height() / h : 0.0;
        emit CurrentRectangleChanged(
            QRectF(visible.x() * sx, visible.y() * sy, visible.width() * sx, visible.height() * sy));
    }
    // Cleared here so that later paints reuse the stored position until something marks the
    // geometry again.
    m_geometryChanged = false;
}

void Preview::drawForeground(QPainter* painter, const QRectF&)
{
    const QList<QGraphicsView*> all = views();
    // The bar stays up for one paint after the renderer stops asking for it, showing the last
    // progress (1 after allDone).
    if (m_renderer.ShouldDisplayProgress() || m_progressShown) {
        m_progressShown = true;
        painter->save();
        painter->resetTransform();
        if (m_renderer.ShouldDisplayProgress())
            m_progress = m_renderer.Progress();
        painter->setRenderHint(QPainter::Antialiasing, true);
        const ProgressBarGeometry g = ProgressBar(all.isEmpty() ? QSize() : all.first()->size());
        painter->setPen(QPen(Qt::black));
        painter->setBrush(Qt::black);
        painter->drawRoundedRect(QRect(g.x, g.y, g.w, g.t), g.r, g.r, Qt::AbsoluteSize);
        painter->setPen(Qt::NoPen);
        // Example: w 160, r 3 and progress 0.5 give an inner bar 77 pixels wide.
        painter->fillRect(QRect(g.x + g.r, g.y + g.r, static_cast<int>((g.w - 2 * g.r) * m_progress), g.t - 2 * g.r),
                          Qt::gray);
        painter->restore();
    }
    // One repaint 100 ms later draws the view without the bar.
    if (!m_renderer.ShouldDisplayProgress() && m_progressShown) {
        m_progressShown = false;
        QTimer::singleShot(100, this, [this] { update(); });
    }
}

void Preview::GeometryHasChanged() { m_geometryChanged = true; }

void Preview::RunFilterStep1()
{
    if (!HasCurrentImage())
        return;
    // Requests a paint to compute the geometry and retries every millisecond until one has.
    if (!m_geometryReady) {
        update();
        QTimer::singleShot(1, this, &Preview::RunFilterStep1);
        return;
    }
    m_progress = 0.0;
    // The delayed update lets the progress bar appear once the pass reports progress.
    QTimer::singleShot(100, this, [this] { update(); });
    Guarded([this] { m_renderer.Step1(); });
}

void Preview::RunFilterStep2()
{
    // Checks only the adapter and its file count. Before the geometry is ready it schedules
    // RunFilterStep1.
    if (!m_adapter || m_adapter->NumberOfFiles() == 0)
        return;
    if (!m_geometryReady) {
        update();
        QTimer::singleShot(1, this, &Preview::RunFilterStep1);
        return;
    }
    m_progressTimer.start(100);
}

void Preview::abortRendering() { m_renderer.CancelNoWait(); }

void Preview::setSplitMode(Preview::SPLITMODE newMode)
{
    m_splitMode = newMode;
    update();
}

void Preview::showError(PreviewErrorException e)
{
    // The flag stops a second box while the modal display's nested event loop runs. It is reset
    // afterward, so a later failure is shown again.
    if (m_errorBoxShown)
        return;
    m_errorBoxShown = true;
    if (m_errorDisplay)
        m_errorDisplay(ProductInfo::Current().GetProductName(), e.Message());
    ++_UIUsage[QStringLiteral("PreviewErrorDisplayed")];
    m_errorBoxShown = false;
}

void Preview::setShowOriginal(bool Original)
{
    m_showOriginal = Original;
    update();
}

bool Preview::isShowOriginal() { return m_showOriginal; }

void Preview::allDone()
{
    // The full value makes the last bar frame complete; a repaint is needed only while the bar is
    // on screen.
    m_progress = 1.0;
    if (m_progressShown)
        update();
    emit PreviewProcessingDone();
}

void Preview::forwardRerunRequest() { emit forcePipelineRerun(); }

void Preview::updateProgress()
{
    if (m_renderer.ShouldDisplayProgress() || m_progressShown)
        update();
}

void Preview::setBackgroundColor(QColor color)
{
    m_backgroundColor = color;
    QSettings settings;
    settings.beginGroup(QLatin1String(FILTER_DIALOG_GROUP));
    // Stored as name(), the form the constructor parses back; name() keeps no alpha.
    settings.setValue(m_backgroundKey, color.name());
    update();
}
