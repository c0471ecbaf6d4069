#pragma once
// The product's editor window: the framework window with the product's answers (one column of
// roll-up panels, 290 pixels wide, no Flickr button, the navigator on top) and its effect column
// (ProductControls.h): the navigator, the Overall Intensity frame, then the Color, Tone Curve,
// (Strips), Focus, Grain, IR, Vignette and Borders & Textures panels with their group preset
// boxes.
//
// - Dependent controls follow their keys by the parameter table's rules (UpdateUIState): a
//   control whose effect is off is disabled; colour and black-and-white film show their own
//   parts (UpdateLayout).
// - The grain switch in the Grain panel's header ("FilterDialog/<filter>/Disable Grain") turns
//   grain off for every preset and image without touching the grain values; the render engine
//   reads the same setting.
// - While the texture chooser applies one of its Random buttons, each other selected batch image
//   gets its own random texture of that layer (PropagateParameters).
// - The window is the group preset boxes' window (PresetBoxWindow).
//
// GUI thread only.

#include "presetbrowser/PresetBoxWindow.h"
#include "window/FilterWindow.h"
#include "window/ProductControls.h"

#include <QList>

class CheckboxControl;
class DoubleSliderControl;
class IntSliderControl;
class PresetGroupbox;
class QGroupBox;
class QToolButton;
class SplitToning;
class TextureBrowser;
class ToneCurveControl;

class LumivaneDialog : public FilterWindow, public PresetBoxWindow
{
    Q_OBJECT
public:
    explicit LumivaneDialog(QWidget* parent = nullptr);
    ~LumivaneDialog() override;

    // --- the framework's product questions ---
    int ControlLayoutWidgetMode() const override { return 2; }
    int GetTabAreaWidth() const override { return 290; }
    bool WantFlickrButton() const override { return false; }
    int GetNavigatorPlacement() override { return 0; }
    void UpdateUIState(int key, QVariant value) override;
    void PropagateParameters(const FilterParameters& source, FilterParameters& destination, int imageId) override;

    // --- PresetBoxWindow ---
    bool IsInUndoRedo() const override { return m_inUndoRedo; }
    bool IsPushingParameters() const override { return m_copyingToControls; }
    void UpdateWindowTitle() override { FilterWindow::UpdateWindowTitle(); }
    QWidget* DialogParent() override { return this; }

    // The grain switch: true unless "Disable Grain" is set; read from the store on every call.
    bool isGrainEnabled() const;
    // Shows the colour ('l4cf' and anything else) or black-and-white ('l4bw') parts of the tabs.
    void UpdateLayout(int filterMode);
    void AddPresetGroupBoxToStandardTabPage(PresetGroupbox* box, QWidget* page);
    QWidget* CreateGrainTab();
    void DecorateGrainTab(QWidget* page);
    void EnableGrainControls();

    // Read access for tests and tools.
    const QList<PresetGroupbox*>& PresetBoxes() const { return m_presetBoxes; }
    PresetGroupbox* PresetBox(int key) const;
    PresetGroupbox* ColorSensitivityBox() const { return m_colorSensitivityBox; }
    PresetGroupbox* ColorSaturationBox() const { return m_colorSaturationBox; }
    ToneCurveControl* GrayToneCurve() const { return m_grayToneCurve; }
    ToneCurveControl* ColorToneCurve() const { return m_colorToneCurve; }
    SplitToning* SplitToningControl() const { return m_splitToning; }
    CheckboxControl* SharpenBrightnessOnly() const { return m_sharpenBrightnessOnly; }
    IntSliderControl* GrainColorVariation() const { return m_grainColorVariation; }
    DoubleSliderControl* GrainRelativeSize() const { return m_grainRelativeSize; }
    DoubleSliderControl* GrainPixelSize() const { return m_grainPixelSize; }
    PresetGroupbox* GrainPresetBox() const { return m_grainPresetBox; }
    QGroupBox* GrainGroup(int index) const; // 0 "Amount", 1 "Type", 2 "Size"
    QWidget* GrainPage() const { return m_grainPage; }
    QToolButton* GrainSwitch() const { return m_grainSwitch; }
    TextureBrowser* Textures() const { return m_textureBrowser; }
    // The panel of an object name ("Color", "Grain", ...); null when not built.
    QWidget* Panel(const QString& objectName) const;
    // The frame around the Overall Intensity slider.
    QWidget* OverallIntensityFrame() const { return m_overallFrame; }

public slots:
    void ClickedDisableGrain(int disable);
    void ClickedDisableGrainBool(bool on);
    void scanForImportedPartialPresets() override;

protected:
    void InitParameterControls() override;

private:
    void BuildPanel(const char* objectName, QWidget* page);
    ParameterControl* MakeControl(const ProductControls::ControlRow& row, int labelWidth);
    int LabelColumnWidth(const ProductControls::ControlRow& row) const;
    void SetControlEnabled(int key, bool enabled);
    void SetControlVisible(int key, bool visible);
    ParameterControl* ControlFor(int key) const;
    QVariant CurrentValue(int key) const; // the current parameters' value, read as the key's type

    PresetGroupbox* m_colorSensitivityBox = nullptr;
    PresetGroupbox* m_colorSaturationBox = nullptr;
    SplitToning* m_splitToning = nullptr;
    ToneCurveControl* m_grayToneCurve = nullptr;
    ToneCurveControl* m_colorToneCurve = nullptr;
    CheckboxControl* m_sharpenBrightnessOnly = nullptr;
    IntSliderControl* m_grainColorVariation = nullptr;
    DoubleSliderControl* m_grainRelativeSize = nullptr;
    DoubleSliderControl* m_grainPixelSize = nullptr;
    PresetGroupbox* m_grainPresetBox = nullptr;
    QGroupBox* m_grainAmountGroup = nullptr;
    QGroupBox* m_grainTypeGroup = nullptr;
    QGroupBox* m_grainSizeGroup = nullptr;
    QWidget* m_grainPage = nullptr;
    TextureBrowser* m_textureBrowser = nullptr;
    QList<PresetGroupbox*> m_presetBoxes;

    QToolButton* m_grainSwitch = nullptr;
    QWidget* m_overallFrame = nullptr;
    QList<QWidget*> m_panels;
};
