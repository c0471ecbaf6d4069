#pragma once
// The texture chooser of one texture layer: a framed button with the current texture's
// thumbnail, name and a small arrow; a press opens a popup of every texture of the layer's kind,
// grouped by category.
//
// The chooser edits no parameter itself (it is never registered with the window and emits no
// ValueChanged or AddUndoStep): it reports the layer text stored in an entry's preset through
// TextureSelected(key, text, addUndo): a hover preview with addUndo false, a click with true.
// saveCurrentState(key) says the popup was just shown; restoreConfig(key) that it was closed
// without a choice (a click outside or Escape), so the tab puts the saved layer back. A popup
// hidden by the window moving or resizing is neither a choice nor a close: the last preview stays.
//
// A press on the chooser opens nothing while the popup is open or within 300 ms after it was
// hidden, closed or built (the press that closes the popup by clicking the button must not open
// it again).
//
// Keyboard: the chooser takes Tab focus and opens on Space or Return. The open popup takes key
// focus: the arrow keys move over the icons and preview each as a hover does, Return chooses,
// Page Up and Page Down step through the categories, Escape closes as a click outside does.
//
// GUI thread only.

#include "controls/ParameterControl.h"
#include "imaging/PseudoRandomSequence.h"

#include <QDialog>
#include <QPointer>
#include <QVector>

#include <functional>
#include <memory>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPropertyAnimation;
class TextureDef;

class TextureSwitchPopup : public QDialog
{
    Q_OBJECT
public:
    TextureSwitchPopup(QWidget* parent, const QSize& size);
    ~TextureSwitchPopup() override;

    // The catalogue scan for one kind; reports the first entry by name (TextureSelected with
    // addUndo true) when there is one.
    void LoadTextures(const QString& folder, const QString& kind);

    // Shows the popup beside the rectangle with global corners a (top left) and b (bottom
    // right, inclusive), fading in.
    void Show(const QPoint& a, const QPoint& b);
    // Where a popup of size `size` goes for the button corners a and b inside the available
    // screen area `area`: below (or above) the button, left-aligned (or right-aligned); then the
    // other corner pair; else the bottom-right corner of the area.
    static QPoint Placement(const QPoint& a, const QPoint& b, const QSize& size, const QRect& area);

    void SelectTexture(TextureDef* def);
    TextureDef* GetTextureDefFromName(const QString& fileName) const;
    // A random other entry of the selected entry's category; null without exactly one selected
    // entry or without another entry of its category.
    TextureDef* GetRandomTexture();

    const QVector<TextureDef*>& Textures() const { return textures; }
    QListWidget* TextureList() const { return textureList; }
    QListWidget* CategoryList() const { return categoryList; }
    bool IsOpen() const { return isOpen; }
    // Whether a press may open the popup now (closed, and 301 ms since it was last hidden).
    bool MayOpen() const;

    // The monotonic clock in milliseconds that the reopen guard reads (tests install a fake).
    static inline std::function<qint64()> Clock;

signals:
    void TextureSelected(TextureDef* def, bool addUndo);
    void popupOpen();
    void popupClosed(bool chosen);

public slots:
    void OnItemClicked(QListWidgetItem* item);
    void OnShowHideAnimationFinished();
    void OnCategoryClicked(QListWidgetItem* item);
    void FilterByCategory(const QString& category);
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void DoSetup();
    void OnListItemEntered(QListWidgetItem* item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    static qint64 Now();
    void Fade(double from, double to);
    void StepHover(int step);
    void StepCategory(int step);

    TextureDef* pendingTexture = nullptr;
    bool previewing = false;
    bool setupDone = false;
    bool chosen = false;
    QListWidget* categoryList = nullptr;
    QListWidget* textureList = nullptr;
    QVector<TextureDef*> textures;
    QStringList categories;
    std::shared_ptr<QPropertyAnimation> fadeAnimation;
    bool isOpen = false;
    qint64 hiddenSince = 0;
    QPointer<QWidget> filteredWindow;
    bool filterInstalled = false;
    PseudoRandomSequence random;
};

class TextureSwitchControl : public ParameterControl
{
    Q_OBJECT
public:
    // kind: "Border", "LightLeak" or "DustScratch". The catalogue is the factory one unless a
    // folder is given (tests and tools).
    TextureSwitchControl(int key, const QString& toolTip, const QString& kind);
    TextureSwitchControl(int key, const QString& toolTip, const QString& kind, const QString& folder);

    QVector<int> GetKeys() const override { return {key}; }

    void SelectTexture(TextureDef* def);
    void SelectTextureFromFile(const QString& fileName);
    TextureDef* GetRandomTextureDef();

    TextureSwitchPopup* Popup() const { return popup; }
    QLabel* NameLabel() const { return nameLabel; }
    QLabel* IconLabel() const { return iconLabel; }
    QLabel* HandleLabel() const { return handleLabel; }
    QWidget* Button() const { return button; }

signals:
    void AddUndoStep();
    void TextureSelected(int key, QString configStr, bool addUndo);
    void saveCurrentState(int key);
    void restoreConfig(int key);

public slots:
    void OnChangeTextureClicked();
    void OnTextureSelected(TextureDef* def, bool addUndo);
    void onPopupOpen();
    void onPopupClosed(bool chosen);
    void SetValueWithKey(int, QVariant) override {}

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void UpdateTextureButton(TextureDef* def);

    int key;
    QWidget* button = nullptr;
    QLabel* iconLabel = nullptr;
    QLabel* nameLabel = nullptr;
    QLabel* handleLabel = nullptr;
    TextureSwitchPopup* popup = nullptr;
    QString textureFolder;
};
