#pragma once
// The batch strip: one row of shadowed thumbnails, one per image of the batch. A click picks the
// image being edited, Shift and Ctrl select several; the row is dragged with a flick that glides
// and springs back at its ends; its top edge changes its height. The strip renders nothing
// itself: it keeps the list of items whose thumbnails are out of date and hands them out one at
// a time, nearest to the current item first.
#include "imaging/Image.h"
#include "imaging/IntRect.h"
#include "imaging/Vector2.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QImage>
#include <QListWidget>
#include <QPropertyAnimation>

#include <functional>
#include <memory>
#include <vector>

class QScrollBar;

class MultipleThumbnailsWidget : public QListWidget
{
    Q_OBJECT
public:
    // launchMode: the host adapter's launch mode; only the stand-alone application (1) offers
    // the context menu that removes images.
    MultipleThumbnailsWidget(QWidget* parent, int nominalSize, float gridSpacingFactor, Qt::Orientation orientation,
                             bool showLabels, float unused, bool wrapNavigation, int launchMode = 1);
    ~MultipleThumbnailsWidget() override;

    // The side of the thumbnails' pictures, in device pixels.
    int m_maximumItemSize = 0;

    void AddThumbnailItem(int id, const Image<unsigned char>& image, const QString& name, const QString& toolTip);
    void UpdateThumbnailImage(int id, const Image<unsigned char>& image, bool relayout);
    // Composes a thumbnail's picture as the strip shows it at the current item size (the image
    // centred on a transparent square, with its drop shadow), on any thread: the function holds
    // its own copies of the shadow pieces. A null picture when the image does not fit or memory
    // runs out.
    std::function<QImage(const Image<unsigned char>&)> ThumbnailComposer() const;
    // UpdateThumbnailImage with a picture ThumbnailComposer made: taken as it is when it has the
    // current item size, otherwise (or when null) composed again from image here.
    void UpdateThumbnailPicture(int id, QImage picture, const Image<unsigned char>& image, bool relayout);

    void AddAllItemsToDirtyList();
    void AddOneImageIDToDirtyList(int id);
    void AddSelectedItemsToDirtyList(std::vector<int>& ids);
    // Takes the next thumbnail to render off the dirty list: one the user can see first, then the
    // others; the nearest to the current row among them. -1 when the list is empty.
    int TakeOneDirtyIndex();

    QList<int> GetIDsOfSelectedItems() const;
    void SetCurrentRow(int row, QItemSelectionModel::SelectionFlags flags, bool signal, bool animate, bool force);
    void SetSelectedStateForAllThumbnails(bool state);
    void ClearSelection();

    static void ComputeBestFittingThumbnailArea(const IntRect& source, double fractionX, double fractionY,
                                                const Vector2<int>& size, IntRect& result, double& scale);

    QSize sizeHint() const override;
    int heightForWidth(int) const override { return -1; }

    // Seams for tests: the time base of the flick (monotonic milliseconds), the glide animation,
    // the whole shadow and the pixmap an image's icon is drawn on.
    void SetFlickClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
    QPropertyAnimation* ScrollAnimation() const { return m_scrollAnimation.get(); }
    const QImage& Shadow() const { return m_shadow; }
    QPixmap GenerateThumbnailPixmap(const Image<unsigned char>& image, int size) const;
    int ItemId(int row) const;
    int PreferredHeight() const { return m_preferredHeight; }

signals:
    void CurrentItemChangedSignal(int p_OldIndex, int p_NewIndex);
    void MaximumItemSizeChanged(int p_NewMaximumItemSize);
    void removeSelected();

public slots:
    void filesRemoved(QList<int> ids);
    void GotoNextImage();
    void GotoPreviousImage();
    void OnRangeChanged(int minRange, int maxRange);
    void ShowContextMenu(QPoint pos);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    struct FlickTimeStamp
    {
        int position;
        int time;
    };

    void initShadow();
    // The shadow's corners and one-pixel sides; a thumbnail composed with them on a
    // transparent square of size (null for an image that does not fit or is not 8-bit RGB(A)).
    struct ShadowPieces;
    ShadowPieces Pieces() const;
    static QImage ComposeThumbnail(const ShadowPieces& pieces, const Image<unsigned char>& image, int size);
    QIcon GenerateThumbnailIcon(const Image<unsigned char>& image, int size) const;
    void ResizeIconAndGrid(const QSize& size);
    void PlainClick(int row);
    int Along(const QPointF& p) const;
    int PullBack(int value) const;
    int FlickElapsed() const;
    QListWidgetItem* ItemWithId(int id) const;

    float m_gridSpacingFactor;
    Qt::Orientation m_orientation;
    bool m_showLabels;
    bool m_wrapNavigation;
    int m_launchMode;
    QList<QListWidgetItem*> m_dirtyItems;
    Qt::MouseButtons m_pressButtons;
    bool m_dragging = false;
    QPoint m_pressPosition;
    int m_pressScrollValue = 0;
    QScrollBar* m_scrollBar = nullptr;
    std::shared_ptr<QPropertyAnimation> m_scrollAnimation;
    std::function<qint64()> m_clock;
    qint64 m_flickStart = 0;
    int m_scrollMinimum = 0;
    int m_scrollMaximum = 0;
    int m_animationDuration = 500;
    std::vector<FlickTimeStamp> m_flickTimeStamps;
    QCursor m_savedCursor;
    QPoint m_resizePressGlobal;
    QPoint m_resizePressPosition;
    int m_resizePressHeight = 0;
    int m_widthHint = 200;
    int m_preferredHeight = 200;
    QImage m_shadow;
    QImage m_topLeft, m_topRight, m_bottomLeft, m_bottomRight, m_left, m_top, m_right, m_bottom;
    double m_shadowRatio = 1.0; // the device pixel ratio the pieces were made for
    // The edges drawn at the last size, as one image each (top, left, bottom, right).
};
