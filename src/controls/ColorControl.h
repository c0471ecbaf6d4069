#pragma once
// The control of a colour parameter (the dye colours, the preferences' matte colours): a
// caption, a swatch and a menu button in one row. The value is the text form of a TWColor
// ("RGB: 255 255 255 "); the colour keeps the space it came with (the dialog may give CMYK).
//
// - The swatch (Tab, then Space or Return, or a click) opens the colour dialog; OK commits.
// - The menu: "Eyedropper" (only when built with it), a separator, "Foreground Color",
//   "Background Color" (the host's, read once at construction), a separator, "Black", "White",
//   a separator, "History 0" ... "History 5" (the six most recent dialog and eyedropper
//   picks). It is rebuilt before it opens, so the history icons are current.
// - Every pick commits: the swatch shows it, then valueChanged(TWColor), ValueChanged(key,
//   text), AddUndoStep(). Dialog and eyedropper picks also go to the front of the shared history
//   (settings group "ColorHistory", keys "0" to "5"); menu picks leave the history alone.
// - The eyedropper: moves over the screen show the colour under the pointer in the swatch only;
//   the release commits it once. A release where the screen cannot be read (no screen there, the
//   grab failed) commits nothing and puts the swatch back; so does Escape.
// - Pushed values are shown silently; a text without a known colour tag shows RGB 192.
//
// The history is shared by all colour controls and read from the settings store when the first
// control is built. GUI thread only.

#include "controls/ParameterControl.h"
#include "controls/ColorPickerFields.h"  // TWColor and its meta-type
#include "controls/ColorSwatchButton.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QToolButton;

class ColorHistory
{
public:
    ColorHistory();  // loads from the settings store
    void AddColorToHistory(const TWColor& color);
    const TWColor& operator[](int index) const { return entries[index]; }
    static constexpr int Size = 6;

private:
    TWColor entries[Size];
};

class ColorControlSwatch : public ColorSwatchButton
{
    Q_OBJECT
public:
    explicit ColorControlSwatch(QWidget* parent = nullptr);
    void SetColor(const TWColor& color) { colour = color; }
    const TWColor& Color() const { return colour; }
    void ShowDialog();
    bool DialogOpen() const { return dialogOpen; }

signals:
    void ColorPicked(TWColor color);

protected:
    void Activate() override { ShowDialog(); }
    QColor SwatchColor() const override { return colour.ToQColor(); }

private:
    TWColor colour;
    bool dialogOpen = false;
};

class ColorControl : public ParameterControl
{
    Q_OBJECT
public:
    ColorControl(int key, const QString& caption, const QString& toolTip, bool withEyedropper);
    ~ColorControl() override;

    QVector<int> GetKeys() const override { return {key}; }
    TWColor GetSelectedColor() const;
    QMenu* InitMenu();
    void AddColorToHistory(const TWColor& color);
    static QPixmap CreateMenuImage(const QColor& color);
    // The opaque colour of the screen pixel at a global position; none where it cannot be read.
    static std::optional<QRgb> getScreenColor(int x, int y);

    bool eventFilter(QObject* watched, QEvent* event) override;

    ColorControlSwatch* Swatch() const { return swatch; }
    QToolButton* MenuButton() const { return menuButton; }
    QMenu* Menu() const { return menu; }
    bool EyedropperActive() const { return eyedropperActive; }
    static const ColorHistory* History() { return history.get(); }
    static int LiveControls() { return RefCounter; }

signals:
    void colorSelected(QRgb rgb);
    void valueChanged(TWColor color);
    void AddUndoStep();

public slots:
    void SetValueWithKey(int key, QVariant val) override;
    void SwatchColorPicked(TWColor color);
    void EyedropperSelected();
    void ForegroundSelected();
    void BackgroundSelected();
    void WhiteSelected();
    void BlackSelected();
    void ColorHistorySelected();
    void EyeDropperColorSelected(QRgb rgb);

private:
    void Commit(const TWColor& color);
    void EndEyedropper();

    int key;
    QLabel* caption = nullptr;
    ColorControlSwatch* swatch = nullptr;
    QToolButton* menuButton = nullptr;
    std::vector<QAction*> historyActions = std::vector<QAction*>(ColorHistory::Size, nullptr);
    TWColor foreground;
    TWColor background;
    TWColor white;
    TWColor black;
    QMenu* menu = nullptr;
    bool eyedropperActive = false;
    bool withEyedropper;
    TWColor beforeEyedropper;

    static int RefCounter;
    static std::shared_ptr<ColorHistory> history;
};
