#pragma once
// The navigator: the whole current image reduced to fit a small fixed 4:3 frame, with a white
// box marking the part the preview shows. A click or drag moves the preview so that the point
// becomes its centre (viewRecentered with the relative position, 0..1 each, once per change;
// "NavigatorUsed" is counted).
//
// NewImage() reads the image once from the host adapter at the reduced size, in the widget's
// device pixels (an image smaller than the frame is shown one image pixel on one device pixel),
// centres it on a dark grey (41, 41, 41) background and converts
// it for the display: images with opacity, grey or other non-RGB ones into their own ARGB32
// memory, opaque RGB in place as RGB888. A read that fails (-1) or was cancelled (1) leaves the
// grey background; out of memory (-108 or std::bad_alloc) shows one message box and keeps the
// previous picture. setCurrentRectangle() takes the preview's visible area in layer pixels.
//
// Painting takes the host-read guard OnlyOnce: a paint that arrives inside a guarded read (a
// nested event loop of a host read) draws nothing and asks for another paint.
//
// GUI thread only.

#include "imaging/Image.h"
#include "imaging/IntRect.h"

#include <QFrame>
#include <QImage>

#include <memory>

class IHostAdapter;

class ThumbnailWidget : public QFrame
{
    Q_OBJECT
public:
    ThumbnailWidget(IHostAdapter* adapter, int width);

    // Read access for the window and tests.
    bool HasImage() const { return hasImage; }
    const QImage* DisplayedImage() const { return displayedImage.get(); }
    QRectF Footprint() const { return footprint; }
    QRect ImageRect() const { return imageRect; }

    // Whether a failed read or an out-of-memory box is shown as a modal message box (tests
    // turn it off and look at OutOfMemoryShown()).
    void SetMessageBoxesEnabled(bool enabled) { messageBoxes = enabled; }
    int OutOfMemoryShown() const { return outOfMemoryShown; }

signals:
    void viewRecentered(double RelativeX, double RelativeY);

public slots:
    void setCurrentRectangle(QRectF Footprint);
    void NewImage();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void BuildImage();
    void ReportOutOfMemory();
    void Recenter(QMouseEvent* event);

    IHostAdapter* adapter;
    std::shared_ptr<Image<unsigned char>> background;
    std::shared_ptr<Image<unsigned char>> readImage;
    std::shared_ptr<QImage> displayedImage;
    std::shared_ptr<unsigned char[]> displayMemory;
    QRectF footprint;
    QRect imageRect;
    IntRect layerArea;
    bool hasImage = false;
    double lastX = -1, lastY = -1;
    bool messageBoxes = true;
    int outOfMemoryShown = 0;
};
