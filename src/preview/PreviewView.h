#pragma once
// The graphics view through which the user looks at the preview scene. It owns the zoom
// behaviour (fit, 1:1, steps from a fixed list, wheel zoom around the pointer, box zoom, a chosen
// level), the scroll position, the mouse tools (1 hand, 2 zoom in, 3 zoom out, 4 in-preview
// controls) with their cursors, the temporary tool switches by key (Control: zoom in, Alt: zoom
// out, the show-original key: hand), the press-and-hold view of the unprocessed image, the
// marching-ants box of a box zoom and the dropping of image files (stand-alone use only). Every
// change of what is visible is reported with geometryChanged(2).
//
// The view's transform is a scale by the scene's zoom factor over the viewport's device pixel
// ratio (the zoom counts device pixels: at 1:1 one image pixel lies on one pixel of the screen);
// the scene rectangle is the output image at 1:1, so scroll bars and mouse mapping follow the
// zoom while the scene paints pixmaps that are already zoomed.
//
// Thread: GUI thread only.

#include "preview/RedrawReason.h"

#include <QElapsedTimer>
#include <QGraphicsView>
#include <QList>
#include <QPen>
#include <QPointF>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <utility>

class IHostAdapter;
class Preview;
class QMenu;
class QMimeData;

class PreviewView : public QGraphicsView
{
    Q_OBJECT
public:
    // Milliseconds of a monotonic clock (the wheel gesture and the ants use it; tests drive it).
    using Clock = std::function<qint64()>;

    // The 25 zoom steps, largest first.
    static const QList<double>& ZoomFactorList();
    // The black and the white pen of the ants at a phase (0..7).
    static std::pair<QPen, QPen> AntsPens(int phase);

    PreviewView(IHostAdapter* adapter, QGraphicsScene* scene, QWidget* parent = nullptr, Clock clock = Clock());
    ~PreviewView() override;

    // A new current image: scene rectangle, the first zoom from the filter's start hint, the
    // scene's NewImage.
    void NewImage();
    Preview* scene() const;
    // Applies the cursor of the current tool; tool 0 changes nothing.
    void LoadProperCursor();
    // The drag box's corners, ordered and clamped into the image as the viewport shows it.
    void GetGoodDragPoints(QPoint& topLeft, QPoint& bottomRight) const;
    // The window's preview menu (not owned); must be set before the first context-menu request.
    void SetContextMenu(QMenu* menu) { m_contextMenu = menu; }

    int SelectedTool() const { return m_selectedTool; }
    int CurrentTool() const { return m_currentTool; }
    bool ZoomedToFit() const { return m_zoomedToFit; }
    bool BoxDragging() const { return m_boxDragging; }
    int AntsPhase() const { return m_antsPhase; }
    QPointF WheelAnchor() const { return m_wheelAnchor; }

signals:
    void geometryChanged(RedrawReason reason);
    void droppedData(QList<QUrl> urls);
    void previewEntered(QEvent* event);
    void previewLeft(QEvent* event);
    void StepZoom(double new_zoom);
    void BoxZoom(double new_zoom);
    void ZoomWasFit(double new_zoom);
    void ZoomWasSetToOneToOne();

public slots:
    void ZoomIn();
    void ZoomOut();
    void ZoomFit();
    void ZoomOneToOne();
    void ZoomInArea(QPoint P0, QPoint P1);
    void recenterView(double RelativeX, double RelativeY);
    void useHandDrag();
    void useZoomTool();
    void useInPreviewTool();
    void setZoomLevel(double zoom);
    void spacePressed();
    void spaceReleased();
    // The temporary tool of Control or Alt ends (as when its key comes up): the chosen tool again.
    void endKeyTool();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    double Zoom() const;
    double DevicePixelRatio() const;
    void Rescale();
    void FitRescale();
    void SetScrollBars(Qt::ScrollBarPolicy policy);
    bool AcceptsDrop(const QMimeData* data) const;
    void UpdateScene();
    // A click acts with the tool its own modifiers give: Alt zooms out, Control zooms in (not over
    // an in-preview item), neither the chosen tool; a key state that outlived its release (the
    // release went to another window) never decides.
    void FollowModifiers(Qt::KeyboardModifiers modifiers);

    IHostAdapter* m_adapter;
    Clock m_clock;
    qint64 m_lastWheelTime = -1; // none yet
    QPointF m_wheelAnchor;
    QPoint m_dragStart;
    QPoint m_dragEnd;
    bool m_boxDragging = false;
    int m_selectedTool = 0;
    int m_currentTool = 0;
    QMenu* m_contextMenu = nullptr;
    QTimer m_antsTimer;
    int m_antsPhase = 0;
    qint64 m_nextAntsStep = 0;
    bool m_zoomedToFit = false;
    bool m_overItem = false;
    double m_ratioAtRescale = 1.0;
};
