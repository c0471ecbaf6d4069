#pragma once
// The graphics scene of the live preview. It owns the tile renderer and paints, in viewport
// pixels: the background colour, a matte under transparent images, the best pixmap the renderer
// has, a soft drop shadow around the image, the unprocessed image instead of or beside the
// processed one (show-original, split view), the document name under the image, a progress bar
// over a long full-resolution pass, and one message box when a pass fails. It holds the zoom
// factor (0.01..32), which the view sets, and reports the visible part of the image (in layer
// pixels) and every zoom change.
//
// The scene rectangle is the output image at 1:1; the view's transform scales by the zoom, so
// scroll range and mouse mapping follow it, while the pixmaps the renderer delivers are already
// zoomed and colour-corrected: the scene resets the painter's transform and blits them. The zoom
// counts device pixels (at 1:1 one image pixel is one pixel of the screen): the passes are sized,
// and the image placed and drawn, in the viewport's device pixels.
//
// Failures: the paints and the two preview steps run inside a guard. A PreviewErrorException or an
// out-of-memory sets the error state and opens the message box by a queued call, never inside the
// paint (a modal box there would run a nested event loop under an active painter). While the
// error state is set and neither the parameters nor the geometry changed, paints draw nothing, so
// the same failure is not reported again. One box at a time; its title is the product name.
//
// Every paint covers the whole viewport (the view turns the viewport's own background fill off):
// where no image is drawn (no zoom yet, the error state) with the viewport's background brush.
//
// Thread: GUI thread only. A paint never waits for a running pass: it blits what there is.

#include "filter/params/FilterParametersMap.h"
#include "preview/PreviewErrorException.h"
#include "preview/TileRenderer.h"

#include <QColor>
#include <QFont>
#include <QGraphicsScene>
#include <QImage>
#include <QSize>
#include <QTimer>

#include <array>
#include <functional>

class IHostAdapter;
class QPainter;

class Preview : public QGraphicsScene
{
    Q_OBJECT
public:
    enum SPLITMODE { NO_SPLIT = 0, HORIZONTAL = 1, VERTICAL = 2, HORIZONTAL_BA = 3, VERTICAL_BA = 4 };
    Q_ENUM(SPLITMODE)

    // How the error box is shown: (title, text), modal. The default is a critical QMessageBox with
    // the focus widget as parent and the single button OK.
    using ErrorDisplay = std::function<void(const QString& title, const QString& text)>;

    // clock: the pass timers' clock (tests drive it by hand).
    Preview(QObject* parent, IHostAdapter* adapter, TWTimer::Clock clock = &TWTimer::SteadyMicroseconds);
    ~Preview() override;

    // Resets the scene for a new current image (scene rectangle, name, error state).
    void NewImage();
    // Sets the zoom factor, clamped to 0.01..32 and, for a non-empty image, raised so that the
    // image stays at least 3 preview pixels wide and high. True when it changed.
    bool setZoomFactor(double zoom);
    double ZoomFactor() const { return m_zoomFactor; }
    const QSize& NameSize() const { return m_nameSize; }
    // The image's name as drawn below it in a view width pixels wide: whole when it fits, else
    // cut in the middle.
    QString NameShownIn(int width) const;
    // The view sets it on scrolling and resizing.
    void SetGeometryChanged() { m_geometryChanged = true; }
    bool GeometryChangedFlag() const { return m_geometryChanged; }
    bool GeometryReady() const { return m_geometryReady; }
    bool ErrorState() const { return m_errorState; }
    bool IsPainting() const { return m_painting; }
    // The image's top-left corner in the viewport's device pixels, as of the last geometry step.
    QPoint ImagePosition() const { return QPoint(m_imageX, m_imageY); }
    double ProgressValue() const { return m_progress; }
    QColor BackgroundColor() const { return m_backgroundColor; }
    SPLITMODE SplitMode() const { return m_splitMode; }
    TileRenderer& Renderer() { return m_renderer; }
    void CancelAllProcessingNoWait();
    void SetErrorDisplay(ErrorDisplay display) { m_errorDisplay = std::move(display); }

    // Paints the drop shadow around the image rectangle (x, y, w, h), wholly outside it, in the
    // device pixels of the viewport's pixel ratio as of the last paint (1 before any).
    void paintShadow(QPainter* painter, int x, int y, int w, int h) const;
    // The name's pen colour for a background: trunc(0.8 × |128 − c|) per component.
    static QColor NamePenColor(const QColor& background);
    // The progress bar in a view of the given size: frame (x, y, w, t) with corner radius r.
    struct ProgressBarGeometry
    {
        int x, y, w, t, r;
    };
    static ProgressBarGeometry ProgressBar(const QSize& view);

signals:
    void CurrentRectangleChanged(QRectF Footprint);
    void CurrentZoomChanged(double newZoom);
    void forcePipelineRerun();
    void PreviewProcessingDone();

public slots:
    void GeometryHasChanged();
    void RunFilterStep1();
    void RunFilterStep2();
    void abortRendering();
    void setSplitMode(Preview::SPLITMODE newMode);
    void showError(PreviewErrorException e);
    void setShowOriginal(bool Original);
    bool isShowOriginal();
    void allDone();
    void forwardRerunRequest();
    void updateProgress();
    void setBackgroundColor(QColor color);

protected:
    void drawBackground(QPainter* painter, const QRectF& rect) override;
    void drawForeground(QPainter* painter, const QRectF& rect) override;

private:
    template <typename F>
    void Guarded(F&& step);
    void ReportError(const PreviewErrorException& e);
    void PaintImage(QPainter* painter, const QRectF& rect);
    // What the viewport's own background fill drew, over rect (scene coordinates).
    void FillViewportBackground(QPainter* painter, const QRectF& rect) const;
    void BuildShadowPieces(double ratio);
    bool HasCurrentImage() const;
    QWidget* FirstViewport() const;

    IHostAdapter* m_adapter;
    double m_zoomFactor = 0.0;
    bool m_geometryChanged = true;
    bool m_showOriginal = false;
    TileRenderer m_renderer;
    int m_imageX = 0;
    int m_imageY = 0;
    bool m_geometryReady = false;
    SPLITMODE m_splitMode = NO_SPLIT;
    bool m_errorBoxShown = false;
    bool m_errorState = false;
    FilterParametersMap m_parametersAtLastPaint;
    double m_progress = 0.0;
    QFont m_nameFont;
    QSize m_nameSize{-1, -1};
    QString m_documentName;
    bool m_painting = false;
    QTimer m_progressTimer;
    bool m_progressShown = false;
    // Corners top-left, top-right, bottom-left, bottom-right; edges top, left, bottom, right.
    std::array<QImage, 8> m_shadow;
    int m_shadowPiece = 12;     // the side of a corner piece
    double m_shadowRatio = 1.0; // the device pixel ratio the pieces were made for
    // The edges drawn at the last size, as one image each (top, left, bottom, right).
    mutable std::array<QImage, 4> m_shadowEdges;
    QColor m_backgroundColor{140, 140, 140, 255};
    QString m_backgroundKey{QStringLiteral("PreviewBackground")};
    ErrorDisplay m_errorDisplay;
};

Q_DECLARE_METATYPE(Preview::SPLITMODE)
