/*
 * Shows a small navigator picture of the host's current image with a box marking the part the
 * preview shows, and turns left-button clicks and drags into relative recenter requests. NewImage
 * builds the picture through the adapter: it reads scaled input pixels, centres them on a grey
 * field and colour corrects them into a QImage. setCurrentRectangle maps the preview's visible
 * area from layer coordinates onto the picture's place, and paintEvent draws both. The layer area
 * and image place stored by BuildImage are what setCurrentRectangle and Recenter compute with.
 */
#include "preview/ThumbnailWidget.h"

#include "filter/IHostAdapter.h"
#include "filter/ProductInfo.h"
#include "filter/UIUsage.h"
#include "preview/OnlyOnce.h"
#include "preview/PreviewBackground.h"

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <new>

ThumbnailWidget::ThumbnailWidget(IHostAdapter* adapter, int width) : QFrame(nullptr), adapter(adapter)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    // Fixed 4:3 frame, rounded to nearest: a width of 200 gives 150.5, so the height is 150.
    const int height = static_cast<int>(static_cast<float>(width) * 3.0 * 0.25 + 0.5);
    setMinimumSize(width, height);
    setMaximumSize(width, height);
}

void ThumbnailWidget::NewImage()
{
    try {
        BuildImage();
    } catch (const std::bad_alloc&) {
        // The out-of-memory signal can come from the thrown TWResult_OutOfMemory in BuildImage as
        // well as from a failed allocation.
        ReportOutOfMemory();
    } catch (...) {
        // Any other failure leaves the previous picture.
    }
    update();
}

void ThumbnailWidget::ReportOutOfMemory()
{
    // The counter goes up even when message boxes are off, so it records every shortage.
    ++outOfMemoryShown;
    if (!messageBoxes)
        return;
    QMessageBox::critical(QApplication::focusWidget(), ProductInfo::Current().GetProductName(),
                          tr("The filter ran out of available memory while rendering the preview image."),
                          QMessageBox::Ok);
}

void ThumbnailWidget::BuildImage()
{
    // Without an adapter, files or a current file, hasImage is cleared and painting and
    // recentering do nothing.
    if (!adapter || adapter->NumberOfFiles() == 0 || adapter->GetCurrentFile() == -1) {
        hasImage = false;
        return;
    }
    hasImage = true;
    const QRect contents = contentsRect();
    // The picture is made in device pixels (drawn into the contents rectangle pixel for pixel);
    // the image's place and the footprint stay in the widget's own coordinates.
    const double ratio = devicePixelRatioF();
    const int cw = static_cast<int>(std::lround(contents.width() * ratio));
    const int ch = static_cast<int>(std::lround(contents.height() * ratio));
    layerArea = adapter->GetLayerArea();
    const int lw = layerArea.Width(), lh = layerArea.Height();

    const PixelOrganization organization = adapter->GetInputOrganization(nullptr);
    auto newBackground = std::make_shared<Image<unsigned char>>(organization, IntRect(0, 0, cw, ch));
    // With no IDs this returns with hasImage set but the previous picture members left in place.
    if (adapter->GetAllIDs().isEmpty())
        return;

    // Dark grey with full opacity.
    newBackground->Fill(41, newBackground->Rect());
    if (newBackground->HasOpacity())
        newBackground->SetOpacity(255, newBackground->Rect());

    int w = lw, h = lh;
    // Only shrinks, never enlarges, keeping the aspect ratio: a 1000x500 layer in a 400x300 field
    // gives a scale of max(2.5, 1.67) = 2.5, so w is 400 and h is 200.
    if (lw > cw || lh > ch) {
        const double ratio = std::max(static_cast<double>(lw) / cw, static_cast<double>(lh) / ch);
        w = std::clamp(static_cast<int>(lw / ratio), 1, std::max(cw, 1));
        h = std::clamp(static_cast<int>(lh / ratio), 1, std::max(ch, 1));
    }
    auto newRead = std::make_shared<Image<unsigned char>>(organization, IntRect(0, 0, w, h));
    const TWResult result = adapter->ReadScaledInputPixels(*newRead, Vector2<int>(w, h), true);
    if (result == TWResult_OutOfMemory)
        throw std::bad_alloc();

    // Centres the read pixels: continuing the example, left is 0 and top is (300-200)/2 = 50.
    const int left = (cw - w) / 2, top = (ch - h) / 2;
    const IntRect placed(left, top, left + w, top + h);
    if (result == TWResult_Success) {
        // The read pixels seen at their place in the middle of the frame.
        const TWImageBuffer& buffer = newRead->Buffer();
        // Describes the same read pixels as lying at the placed rectangle, so CopyFrom can put
        // them into the middle of the grey field.
        const TWImageBuffer moved(buffer.Data(), buffer.RowBytes(), placed, 1, newRead->SamplesPerPixel());
        const Image<unsigned char> atPlace(organization, moved);
        newBackground->CopyFrom(atPlace, placed);
    }
    // Any other result (cancelled, failed) skips the copy: the grey shows.

    std::shared_ptr<QImage> newDisplay;
    std::shared_ptr<unsigned char[]> newMemory;
    // Opaque three-channel colour data can be colour corrected in place and shown directly as
    // RGB888; every other layout is written into a separate zeroed 4-byte-per-pixel ARGB32 buffer.
    const bool opaqueRgb = !organization.hasOpacity && organization.colorChannels == 3
                           && organization.colorSpace != PixelOrganization::kColorSpaceGray;
    if (!opaqueRgb) {
        newMemory.reset(new unsigned char[static_cast<size_t>(cw) * ch * 4]);
        std::fill_n(newMemory.get(), static_cast<size_t>(cw) * ch * 4, 0);
        adapter->ColorCorrect(newBackground.get(), QPoint(0, 0), newMemory.get());
        // A QImage built on a raw pointer does not copy it, so displayMemory (or background in the
        // RGB888 case) is kept alongside displayedImage for as long as the image is used.
        newDisplay = std::make_shared<QImage>(newMemory.get(), cw, ch, cw * 4, QImage::Format_ARGB32);
    } else {
        adapter->ColorCorrect(newBackground.get(), QPoint(0, 0), nullptr);
        newDisplay = std::make_shared<QImage>(newBackground->Data(), cw, ch, newBackground->Buffer().RowBytes(),
                                              QImage::Format_RGB888);
    }

    // The picture is in device pixels; this ratio makes drawImage fill the contents rectangle one
    // device pixel per image pixel.
    newDisplay->setDevicePixelRatio(ratio);

    // Everything built: the new picture replaces the old one as a whole.
    background = std::move(newBackground);
    readImage = std::move(newRead);
    displayMemory = std::move(newMemory);
    displayedImage = std::move(newDisplay);
    const auto points = [ratio](int v) { return static_cast<int>(std::lround(v / ratio)); };
    // Converted back to widget units: left 0, top 50, 400x200 at ratio 2 become (0, 25, 200x100);
    // the footprint starts as the whole image.
    imageRect = QRect(points(left), points(top), std::max(1, points(w)), std::max(1, points(h)));
    footprint = QRectF(imageRect);
}

void ThumbnailWidget::setCurrentRectangle(QRectF area)
{
    const double lw = layerArea.Width(), lh = layerArea.Height();
    // Scale from layer units to widget units: a 1000-wide layer in a 200-wide imageRect gives 0.2,
    // so a layer x of 500 lands 100 units past the image's left edge.
    const double sx = imageRect.width() / lw, sy = imageRect.height() / lh;
    const QRect contents = contentsRect();
    QRectF next(area.x() * sx + imageRect.left() + contents.left(), area.y() * sy + imageRect.top() + contents.top(),
                area.width() * sx, area.height() * sy);
    // A zero, negative or NaN size collapses the box to empty.
    if (!(next.width() > 0) || !(next.height() > 0)) {
        next.setWidth(0);
        next.setHeight(0);
    }
    if (next == footprint)  // QRectF's comparison is fuzzy
        return;
    footprint = next;
    // The repaint is queued rather than immediate, and an unchanged box causes none.
    QTimer::singleShot(0, this, qOverload<>(&QWidget::update));
}

void ThumbnailWidget::Recenter(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    event->accept();
    if (!hasImage || imageRect.isEmpty())
        return;  // no image: the position has no meaning
    const int x1 = imageRect.left(), x2 = imageRect.right(), y1 = imageRect.top(), y2 = imageRect.bottom();
    const double px = event->position().x(), py = event->position().y();
    // Relative position across the image, clamped to 0..1; the centre uses integer division. For
    // left 0 and right 199, the centre is 99, and x 149 gives (149-99)/200 + 0.5 = 0.75.
    const double rx = std::clamp((px - (x1 + x2) / 2) / (x2 - x1 + 1) + 0.5, 0.0, 1.0);
    const double ry = std::clamp((py - (y1 + y2) / 2) / (y2 - y1 + 1) + 0.5, 0.0, 1.0);
    // Repeated positions during a drag emit nothing and are not counted as navigator use.
    if (rx != lastX || ry != lastY) {
        emit viewRecentered(rx, ry);
        ++_UIUsage[QStringLiteral("NavigatorUsed")];
    }
    lastX = rx;
    lastY = ry;
}

void ThumbnailWidget::mousePressEvent(QMouseEvent* event)
{
    Recenter(event);
}

void ThumbnailWidget::mouseMoveEvent(QMouseEvent* event)
{
    Recenter(event);
}

void ThumbnailWidget::paintEvent(QPaintEvent* event)
{
    OnlyOnce guard;
    // When the guard says this is not the first paint, the paint is retried through a queued
    // update instead of drawing now.
    if (!guard.First()) {
        QTimer::singleShot(0, this, qOverload<>(&QWidget::update));
        return;
    }
    if (!hasImage || !displayedImage)
        return;
    const QRect contents = contentsRect();
    const QRectF frameBox = QRectF(contents).adjusted(1, 1, -1, -1);
    // The box is clamped one unit inside the contents so both of its outlines stay within the
    // frame.
    const double l = std::clamp(footprint.left(), frameBox.left(), frameBox.right());
    const double t = std::clamp(footprint.top(), frameBox.top(), frameBox.bottom());
    const double r = std::clamp(footprint.right(), frameBox.left(), frameBox.right());
    const double b = std::clamp(footprint.bottom(), frameBox.top(), frameBox.bottom());
    const QRectF marked(QPointF(l, t), QPointF(r, b));
    const QRect outward = marked.toAlignedRect();
    if (marked.isEmpty() || !contents.contains(outward))
        return;

    QPainter painter(this);
    QBrush matte;
    CreateBackgroundBrush(matte);
    // The matte fills the contents first so it shows through any transparent parts of the picture.
    painter.fillRect(contents, matte);
    painter.drawImage(contents, *displayedImage);
    // A half-transparent dark outline one unit inside the white one keeps the box visible on both
    // light and dark pictures.
    painter.setPen(QPen(QColor(0, 0, 0, 128), 1));
    painter.drawRect(QRectF(marked.x() + 1, marked.y() + 1, marked.width() - 2, marked.height() - 2));
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRect(marked);
    painter.end();
    // The frame is drawn last, over the picture.
    QFrame::paintEvent(event);
}
