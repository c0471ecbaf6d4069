#pragma once
// The textures tab ("Borders & Textures"): three texture layers laid over the image, each a
// layer text parameter, and the protection of a picked point from light effects and dust.
//
// Keys: 'TBLy' (group "Border"), 'TDLy' ("Dust & Scratches"), 'TLLy' ("Light Effects"), 'TLop'
// (shown nowhere; pushes are ignored), 'TLpr' (slider "Protect") and 'TLcp' (picker "Protect
// Location:"; pushes are ignored, the picker only reports). Per layer: the group's check box
// switches it on and off (its widgets, and the protect controls while neither light effects nor
// dust is on, are disabled), a texture chooser, a random button (a random other texture of the
// same category in a random orientation: unflipped, flipped vertically or horizontally, never
// both), flip buttons, an invert button (border and dust), a zoom slider and, for light effects
// and dust, an opacity slider.
//
// Zoom and opacity: the values the user last set with the sliders are remembered; a texture
// taken from a chooser (hover preview, click, random pick, restore after a popup closed without a
// choice) gets them. A pushed preset moves the sliders but leaves the remembered values.
//
// Undo steps: one per click on a chooser icon, per random press, per flip or invert, per on/off
// switch and per slider gesture; none for hover previews or for the restore when a popup closes
// without a choice (so the redo steps survive browsing the catalogue). A window push reports each
// layer with a step, which the window ignores while it pushes.
//
// Batch images: while a random press runs, randomPickActive is true; the window then asks
// GetRandomTexture for an independent random texture of the same layer for each other selected
// image.
//
// GUI thread only; all connections are direct.

#include "controls/ParameterControl.h"
#include "filter/TextureLayers.h"
#include "imaging/PseudoRandomSequence.h"

class DoubleSliderControl;
class IControlWindow;
class IntSliderControl;
class QGroupBox;
class QPushButton;
class QVBoxLayout;
class TextureSwitchControl;
class VignetteCenterControl;

class TextureBrowser : public ParameterControl
{
    Q_OBJECT
public:
    // The catalogue is the factory one unless a folder is given (tests and tools).
    explicit TextureBrowser(IControlWindow* window, const QString& catalogueFolder = QString());

    QVector<int> GetKeys() const override;
    void SetValueWithKey(int key, QVariant value) override { SetValueWithKey(key, value, false); }
    void SetValueWithKey(int key, QVariant value, bool fromChooser);

    // A random texture of the layer of the last random press, for another batch image: key 0 and
    // an empty text before any random press or when the chooser has no candidate.
    void GetRandomTexture(int& key, QString& text);
    void RandomizeTexureOrientation(SingleLayer* layer);
    // Reports a layer ('TBLy', 'TDLy', 'TLLy'; other keys do nothing), then an undo step if asked.
    void EmitValueChanged(int key, bool addUndo);

    void DoBorderEnableChecked(bool on);
    void DoDSEnableChecked(bool on);
    void DoLLEnableChecked(bool on);

    bool randomPickActive = false;

    // The parts, for the window's rules and for tests. Layer index: 0 border, 1 light effects,
    // 2 dust (the order of the groups on the tab).
    enum Layer { Border = 0, LightLeak = 1, Dust = 2 };
    const SingleLayer& LayerValue(int layer) const { return *Parts(layer).value; }
    QGroupBox* Group(int layer) const { return Parts(layer).group; }
    TextureSwitchControl* Chooser(int layer) const { return Parts(layer).chooser; }
    QPushButton* RandomButton(int layer) const { return Parts(layer).random; }
    QPushButton* FlipHButton(int layer) const { return Parts(layer).flipH; }
    QPushButton* FlipVButton(int layer) const { return Parts(layer).flipV; }
    QPushButton* InvertButton(int layer) const { return Parts(layer).invert; }
    DoubleSliderControl* ZoomSlider(int layer) const { return Parts(layer).zoom; }
    IntSliderControl* OpacitySlider(int layer) const { return Parts(layer).opacity; }
    IntSliderControl* ProtectSlider() const { return protectSlider; }
    VignetteCenterControl* ProtectLocation() const { return protectLocation; }

signals:
    void AddUndoStep();

protected slots:
    void onSaveCurrentState(int key);
    void borderVOrientationClicked();
    void borderHOrientationClicked();
    void dsVOrientationClicked();
    void dsHOrientationClicked();
    void leakVOrientationClicked();
    void leakHOrientationClicked();
    void borderInvertClicked();
    void borderClearClicked() {}
    void dsInvertClicked();
    void dsClearClicked() {}
    void leakInvertClicked() {}
    void leakClearClicked() {}
    void placeCenterSet(int key, QVariant val);
    void onTextureSelected(int key, QString configStr, bool addUndo);
    void onBorderEnableChecked(bool checked);
    void onDSEnableChecked(bool checked);
    void onLLEnableChecked(bool checked);
    void borderZoomChanged(int key, QVariant val);
    void zoomLLChanged(int key, QVariant val);
    void opacLLChanged(int key, QVariant val);
    void zoomDSChanged(int key, QVariant val);
    void opacDSChanged(int key, QVariant val);
    void protectValueChanged(int key, QVariant val);
    void onUndoStep();
    void borderRandomClicked();
    void llRandomClicked();
    void dsRandomClicked();
    void onRestoreConfig(int key);
    void CheckProtectEnable() {}

private:
    struct LayerParts
    {
        int key = 0;
        const char* usage = "";  // the middle of the usage-counter names
        SingleLayer* value = nullptr;
        QString saved;
        double rememberedZoom = 1.0;
        int rememberedOpacity = 100;
        QGroupBox* group = nullptr;
        TextureSwitchControl* chooser = nullptr;
        QPushButton* random = nullptr;
        QPushButton* flipH = nullptr;
        QPushButton* flipV = nullptr;
        QPushButton* invert = nullptr;
        DoubleSliderControl* zoom = nullptr;
        IntSliderControl* opacity = nullptr;
    };

    void InitControls(const QString& catalogueFolder);
    void AlignProtectSlider();
    bool eventFilter(QObject* watched, QEvent* event) override;
    LayerParts& Parts(int layer) { return layers[layer]; }
    const LayerParts& Parts(int layer) const { return layers[layer]; }
    LayerParts* PartsForKey(int key);
    void ApplyOnOff(int layer, bool on, bool addUndo);
    void Toggle(int layer, bool SingleLayer::*field, const char* usage);
    void ZoomChanged(int layer, const QVariant& val);
    void OpacityChanged(int layer, const QVariant& val);
    void RandomClicked(int layer);
    void EnableChecked(int layer, bool checked);

    bool previewing = false;
    IControlWindow* window;
    SingleLayer border, dust, leak;
    LayerParts layers[3];
    IntSliderControl* protectSlider = nullptr;
    QVBoxLayout* protectRow = nullptr;
    VignetteCenterControl* protectLocation = nullptr;
    PseudoRandomSequence random;
    bool randomInProgress = false;
    int randomPickKey = 0;
};
