#pragma once
// The items of the preset browser's scene: the category header (CategoryObject) that owns the
// thumbnail grid (ThumbGrid) and folds it open and shut with a 200 ms animation of the grid's
// scale, the preset thumbnail (SettingThumbnail, a MyPixmapItem and a thumbnail factory client)
// with its caption (SettingName), favourite star, waiting spinner and context menu.
//
// Geometry, with thumbW, thumbH the scene's thumbnail size at scale 1, boxW = max(60, thumbW),
// boxH = max(15, thumbH) and N columns in a grid of width W: item scale
// s = ((W - 10) - 10 (N + 1)) / N / boxW (never below a tiny positive value, so a view narrower
// than its margins does not mirror the thumbnails); column c starts at x = 10 (c + 1) + 10 + c boxW s.
//
// Thread rule: GUI thread only. The items reach the scene they are in (SettingsScene) and the
// preset store's one instance; a click, the star, the menu and drops go there.

#include "presetbrowser/ThumbnailFactory.h"

#include <QFont>
#include <QGraphicsObject>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QMap>
#include <QPointer>
#include <QSizeF>

class SettingsScene;
class SettingThumbnail;
class SettingName;
class ThumbGrid;
class QPropertyAnimation;
class QGraphicsSimpleTextItem;

// Registers the product's compiled-in icons, the browser's among them (safe to call often).
void InitPresetBrowserResources();

class CategoryObject : public QGraphicsObject
{
    Q_OBJECT
    Q_PROPERTY(qreal thumbScale READ thumbScale WRITE setThumbScale)
public:
    CategoryObject(const QString& name, SettingsScene* scene);
    ~CategoryObject() override;

    SettingThumbnail* addSetting(const QString& presetName, const QString& description);
    void RemoveSetting(SettingThumbnail* thumbnail);
    void setWidth(int width);
    void recalculateLayout();
    void reArrange();
    void newImage();
    QStringList getSettingsOrder() const;
    void toggle();

    qreal thumbScale() const;
    void setThumbScale(qreal scale);
    const QString& name() const { return m_name; }
    ThumbGrid* grid() const { return m_grid; }
    bool isAnimating() const { return m_animating; }
    QGraphicsPixmapItem* arrow() const { return m_arrow; }

    QRectF boundingRect() const override;
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

    static QGraphicsRectItem* highlight();

public slots:
    void animationEnded();
    void expand();
    bool isCollapsed() const;
    void contract();

protected:
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent*) override {}
    void dragEnterEvent(QGraphicsSceneDragDropEvent* event) override;
    void dropEvent(QGraphicsSceneDragDropEvent* event) override;

private:
    SettingsScene* m_scene;
    QGraphicsPixmapItem* m_arrow = nullptr;
    QGraphicsSimpleTextItem* m_title = nullptr;
    ThumbGrid* m_grid = nullptr;
    int m_width = -1;
    QString m_name;
    bool m_animating = false;
};

class ThumbGrid : public QGraphicsItem
{
public:
    explicit ThumbGrid(QGraphicsItem* parent);

    SettingThumbnail* addSetting(const QString& presetName, const QString& description);
    // Takes exactly this thumbnail out (two presets of a category may share a name) and deletes it.
    void RemoveSetting(SettingThumbnail* thumbnail);
    void setWidth(int width);
    int width() const { return m_width; }
    void reArrange();
    void newImage();
    QStringList getSettingsOrder() const;
    void animationEnded();
    const QList<SettingThumbnail*>& thumbnails() const { return m_thumbnails; }
    SettingThumbnail* byName(const QString& name) const { return m_byName.value(name); }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;

private:
    SettingsScene* settingsScene() const;
    int m_width = -1;
    int m_height = 0;
    QList<SettingThumbnail*> m_thumbnails;
    QMap<QString, SettingThumbnail*> m_byName;
};

class MyPixmapItem : public QGraphicsPixmapItem
{
public:
    explicit MyPixmapItem(const QPixmap& pixmap, QGraphicsItem* parent = nullptr);

    void setSize(QSizeF pixmapSize, QSizeF boxSize);
    QSizeF boxSize() const { return m_box; }
    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override;

protected:
    QSizeF m_box{-1, -1};
    QGraphicsRectItem* m_frame = nullptr;
    double m_scaleAtSet = 1.0;
};

class SettingThumbnail : public MyPixmapItem, public FactoryClient
{
public:
    SettingThumbnail(const QPixmap& pixmap, QGraphicsItem* parent);
    ~SettingThumbnail() override;

    void setName(const QString& name);
    const QString& name() const { return m_name; }
    void setToolTip(const QString& tip);
    void setFavorite(bool favorite);
    void positionFav();
    void newImage();
    void getNewThumbnail();
    void yourImageIsReady(QPixmap pixmap) override;

    QGraphicsPixmapItem* star() const { return m_star; }
    QGraphicsPixmapItem* spinner() const { return m_spinner; }
    SettingName* caption() const { return m_caption; }
    bool needsRender() const { return m_needsRender; }
    QString settingID() const;
    // The thumbnail's size in device pixels.
    QSize requestedSize() const;
    // The entries of the context menu for this preset's kind, top to bottom ("" a separator).
    QStringList contextMenuEntries() const;
    // Runs the entry of that text.
    void runContextMenuEntry(const QString& text);

protected:
    bool sceneEventFilter(QGraphicsItem* watched, QEvent* event) override;
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;
    void dragEnterEvent(QGraphicsSceneDragDropEvent* event) override;
    void dropEvent(QGraphicsSceneDragDropEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent*) override {}

private:
    SettingsScene* settingsScene() const;
    bool gridOpen() const;
    void setSizesFromScale();
    // pixmap (made in device pixels) marked with the scene's device pixel ratio.
    QPixmap atScreenRatio(QPixmap pixmap) const;

    QGraphicsPixmapItem* m_star = nullptr;
    SettingName* m_caption = nullptr;
    QString m_name;
    QGraphicsPixmapItem* m_spinner = nullptr;
    bool m_needsRender = false;
};

class SettingName : public QGraphicsItem
{
public:
    explicit SettingName(const QRectF& rect, QGraphicsItem* parent = nullptr);
    void setBoundingRect(const QRectF& rect);
    void setText(const QString& text) { m_text = text; update(); }
    const QString& text() const { return m_text; }
    QRectF boundingRect() const override { return m_rect; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override;
    // The font the caption is painted with and the height its text needs in it.
    QFont captionFont() const;
    qreal captionHeight() const;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void dragEnterEvent(QGraphicsSceneDragDropEvent* event) override;
    void dropEvent(QGraphicsSceneDragDropEvent* event) override;

private:
    QRectF m_rect;
    QString m_text;
};

// Drag-and-drop rule shared by the items: URLs are accepted only in launch mode 1.
bool BrowserAcceptsDrop(const class QMimeData* data);
void BrowserDeliverDrop(const class QMimeData* data);
