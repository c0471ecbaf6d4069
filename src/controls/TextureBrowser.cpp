/*
 * Parameter tab for three texture layers: border, light leaks, and dust and scratches. It also has
 * a protect amount slider and a protect location control that apply to the light and dust layers.
 * Each layer keeps its state in a SingleLayer that is read from and written as text. The
 * LayerParts entries tie each layer's key, usage tag, value and widgets together, and PartsForKey
 * finds them by key. Every edit ends in ValueChanged(key, layer text), and AddUndoStep follows
 * when the change should be undoable. The chooser cooperates through three signals: hover previews
 * arrive with no undo and must not overwrite the saved text, while onSaveCurrentState and
 * onRestoreConfig bracket a preview. Random picks set randomInProgress, so only RandomClicked's
 * own report adds an undo step.
 */
#include "controls/TextureBrowser.h"

#include "controls/SliderControl.h"
#include "controls/TextureDef.h"
#include "controls/TextureSwitchControl.h"
#include "controls/VignetteCenterControl.h"
#include "controls/core/TWFontControl.h"
#include "filter/params/ParameterKeys.h"
#include "filter/params/ParameterTable.h"
#include "filter/params/ParameterTypeRegistry.h"
#include "filter/UIUsage.h"
#include "resources/LumivaneResources.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace {

// Static description of one group box: its translatable title and tips, the chooser's texture
// kind, whether it gets an invert button and an opacity slider, and the zoom slider's upper limit
// and breakpoint.
struct GroupRow
{
    const char* title;
    const char* chooserTip;
    const char* kind;
    const char* randomTip;
    bool invert;
    double zoomMax;
    double zoomBreakpoint;
    bool opacity;
};

// In the order of the groups on the tab: border, light effects, dust.
const GroupRow kGroups[3] = {
    {QT_TRANSLATE_NOOP("TextureBrowser", "Border"), QT_TRANSLATE_NOOP("TextureBrowser", "Choose a border"), "Border",
     QT_TRANSLATE_NOOP("TextureBrowser", "Randomly choose a similar border"), true, 1.5, 1.1, false},
    {QT_TRANSLATE_NOOP("TextureBrowser", "Light Effects"), QT_TRANSLATE_NOOP("TextureBrowser", "Choose a light leak effect"),
     "LightLeak", QT_TRANSLATE_NOOP("TextureBrowser", "Randomly choose a similar light leak effect"), false, 2.0, 1.5,
     true},
    {QT_TRANSLATE_NOOP("TextureBrowser", "Dust && Scratches"),
     QT_TRANSLATE_NOOP("TextureBrowser", "Choose a dust or scratch effect"), "DustScratch",
     QT_TRANSLATE_NOOP("TextureBrowser", "Randomly choose a similar effect"), true, 2.0, 1.5, true},
};

// Translates in the "TextureBrowser" context, the same context as the QT_TRANSLATE_NOOP marks in
// kGroups, so the marked texts are found.
QString Tr(const char* text)
{
    return QCoreApplication::translate("TextureBrowser", text);
}

// Normal and hover (Active) share one image at 24×24. Only the disabled state draws the second
// file.
QIcon TwoStateIcon(const QString& normal, const QString& disabled)
{
    QIcon icon;
    icon.addFile(normal, QSize(24, 24), QIcon::Normal);
    icon.addFile(normal, QSize(24, 24), QIcon::Active);
    icon.addFile(disabled, QSize(24, 24), QIcon::Disabled);
    return icon;
}

// Adds one count under the given name to the usage record.
void Count(const QString& name)
{
    ++_UIUsage[name];
}

// The label column holds the widest of the three texts whole with the label's inner margin on
// top, so that every slider of the tab starts at the same place (a label whose text is the
// widest would otherwise be wider than the others by that margin).
void FitLabelColumn(SliderControl* slider, int labelWidth)
{
    // For example, a widest text of 60 pixels and label margins of 2 and 2 give a minimum width of
    // 64.
    const QMargins margins = slider->Label()->contentsMargins();
    slider->Label()->setMinimumWidth(labelWidth + margins.left() + margins.right());
}

}  // namespace

TextureBrowser::TextureBrowser(IControlWindow* window, const QString& catalogueFolder) : window(window)
{
    InitLumivaneResources();
    InitControls(catalogueFolder);
    // Previews must not start with stale restore text, so every layer's saved text starts empty.
    for (LayerParts& parts : layers)
        parts.saved.clear();
    previewing = false;
}

QVector<int> TextureBrowser::GetKeys() const
{
    // The three layer keys, followed by the light-layer opacity, protect amount and protect
    // location keys.
    return {Keys::TBLy, Keys::TDLy, Keys::TLLy, Keys::TLop, Keys::TLpr, Keys::TLcp};
}

void TextureBrowser::InitControls(const QString& catalogueFolder)
{
    const QString opacityText = tr("Opacity");
    const QString opacityTip = tr("Make the texture more or less visible");
    const QString protectText = tr("Protect");
    const QString protectTip =
        tr("Increase the protection amount to reduce the influence of light effects, dust and scratches on the image");
    const QString locationText = tr("Protect Location:");
    const QString locationTip = tr("Protect an area by clicking this button and then selecting a point in the preview area");
    const QString zoomText = tr("Zoom");
    const QString zoomTip = tr("Resize the texture to move it away from image content that you want visible");
    const QString flipHTip = tr("Flip horizontally");
    const QString flipVTip = tr("Flip vertically");
    const QString invertTip = tr("Invert brightness");

    const ParameterTypeRegistry& registry = ParameterTypeRegistry::single;
    // The layer values start at the registry defaults before any widget is built, because the zoom
    // and opacity sliders take their defaults from them.
    border.SetValueWithText(registry.GetDefaultValueForKey(Keys::TBLy).toString());
    dust.SetValueWithText(registry.GetDefaultValueForKey(Keys::TDLy).toString());
    leak.SetValueWithText(registry.GetDefaultValueForKey(Keys::TLLy).toString());
    randomPickActive = false;
    randomPickKey = 0;
    // The key links a layer to incoming values and chooser signals. The usage tag becomes part of
    // the usage names, for example "TextureLeakHFlip".
    layers[Border].key = Keys::TBLy;
    layers[Border].usage = "Border";
    layers[Border].value = &border;
    layers[LightLeak].key = Keys::TLLy;
    layers[LightLeak].usage = "Leak";
    layers[LightLeak].value = &leak;
    layers[Dust].key = Keys::TDLy;
    layers[Dust].usage = "DS";
    layers[Dust].value = &dust;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    const QIcon randomIcon = TwoStateIcon(QStringLiteral(":/icons/randomize_active.png"),
                                          QStringLiteral(":/icons/randomize_disabled.png"));
    const QIcon flipVIcon = TwoStateIcon(QStringLiteral(":/icons/flipV_active"), QStringLiteral(":/icons/flipV_disabled"));
    const QIcon flipHIcon = TwoStateIcon(QStringLiteral(":/icons/flipH_active"), QStringLiteral(":/icons/flipH_disabled"));
    const QIcon invertIcon = TwoStateIcon(QStringLiteral(":/icons/Invert_active"), QStringLiteral(":/icons/Invert_disabled"));

    // Sliders share one label width, taken from the widest of the three label texts.
    const int labelWidth = ParameterControl::GetMaximumWidth({opacityText, protectText, zoomText});
    // An empty folder argument falls back to the default texture catalogue.
    const QString folder = catalogueFolder.isEmpty() ? TextureDef::CatalogueFolder() : catalogueFolder;

    // Index i serves both kGroups and layers, so the order of kGroups must match the Border,
    // LightLeak and Dust indices.
    for (int i = 0; i < 3; ++i) {
        const GroupRow& row = kGroups[i];
        LayerParts& parts = layers[i];
        parts.group = new QGroupBox(Tr(row.title));
        // Checkable group boxes carry each layer's on/off switch. Their clicked(bool) signal goes
        // to the enable handlers.
        parts.group->setCheckable(true);
        parts.group->setStyleSheet(TWFontControl::GetFontStyle(QStringLiteral("QGroupBox"), TWFontControl::Size14, QString()));
        auto* grid = new QGridLayout(parts.group);
        grid->setContentsMargins(5, 5, 5, 5);
        grid->setSpacing(5);

        parts.chooser = new TextureSwitchControl(parts.key, Tr(row.chooserTip), QString::fromLatin1(row.kind), folder);
        grid->addWidget(parts.chooser, 0, 1);

        auto* buttons = new QVBoxLayout;
        buttons->setContentsMargins(0, 0, 0, 0);
        buttons->setSpacing(8);
        // Each button is added to this group's button column, in the order random, flip
        // horizontally, flip vertically, and then invert or the placeholder.
        auto makeButton = [&buttons](const QIcon& icon, const QString& tip) {
            auto* button = new QPushButton;
            button->setIcon(icon);
            button->setIconSize(QSize(24, 24));
            button->setToolTip(tip);
            button->setObjectName(QStringLiteral("textureFlipBtn"));
            buttons->addWidget(button);
            return button;
        };
        parts.random = makeButton(randomIcon, Tr(row.randomTip));
        parts.flipH = makeButton(flipHIcon, flipHTip);
        parts.flipV = makeButton(flipVIcon, flipVTip);
        // Only border and dust get an invert button. The light leak group gets the placeholder
        // instead.
        if (row.invert) {
            parts.invert = makeButton(invertIcon, invertTip);
        } else {
            // Keeps the column as tall as the others; never seen, never focused.
            auto* dummy = new QPushButton;
            dummy->setObjectName(QStringLiteral("dummyBtn"));
            dummy->setFocusPolicy(Qt::NoFocus);
            buttons->addWidget(dummy);
        }
        grid->addLayout(buttons, 0, 2);
        // Columns 0 and 3 stretch equally, which keeps the chooser and its button column centred
        // between them.
        grid->setColumnStretch(0, 2);
        grid->setColumnStretch(1, 0);
        grid->setColumnStretch(2, 0);
        grid->setColumnStretch(3, 2);

        const double scale = parts.value->zoom;
        parts.zoom = new DoubleSliderControl(0, zoomText, zoomTip, 1.0, row.zoomMax, 0.8, row.zoomBreakpoint, 0.1,
                                             labelWidth);
        parts.zoom->SetParameterValueInUI(scale);
        parts.zoom->SetParameterDefault(scale);
        // The remembered zoom and opacity are what a texture applied from the chooser receives. A
        // new pick therefore keeps the user's slider values instead of the texture's own.
        parts.rememberedZoom = scale;
        grid->addWidget(parts.zoom, 1, 0, 1, 4);
        if (row.opacity) {
            parts.opacity = new IntSliderControl(0, opacityText, opacityTip, 0, 100, labelWidth);
            parts.opacity->SetParameterValueInUI(100);
            parts.opacity->SetParameterDefault(parts.value->opacity * 100.0);
            parts.rememberedOpacity = 100;
            grid->addWidget(parts.opacity, 2, 0, 1, 4);
        }
        layout->addWidget(parts.group);
        layout->addSpacing(10);
    }

    // The protect slider's range comes from the parameter table entry for TLpr.
    const ParameterTable::Parameter& protect = *ParameterTable::Find(Keys::TLpr);
    protectSlider = new IntSliderControl(0, protectText, protectTip, static_cast<int>(protect.minimum),
                                         static_cast<int>(protect.maximum), labelWidth);
    protectSlider->SetParameterDefault(registry.GetDefaultValueForKey(Keys::TLpr).toInt());
    protectRow = new QVBoxLayout;
    protectRow->addWidget(protectSlider);
    layout->addLayout(protectRow);
    // Aligns once now. The event filter installed below re-aligns whenever the border group's
    // contents rectangle changes.
    AlignProtectSlider();
    // The group box sets its frame's margins from its style, again when the style changes.
    layers[Border].group->installEventFilter(this);
    protectLocation = new VignetteCenterControl(Keys::TLcp, window, locationText, locationTip, 0);
    layout->addWidget(protectLocation);

    // Every slider's label column gets the same width, so all sliders start at the same x
    // position.
    for (const LayerParts& parts : layers) {
        FitLabelColumn(parts.zoom, labelWidth);
        if (parts.opacity)
            FitLabelColumn(parts.opacity, labelWidth);
    }
    FitLabelColumn(protectSlider, labelWidth);

    // Connections, per layer.
    connect(layers[Border].group, &QGroupBox::clicked, this, &TextureBrowser::onBorderEnableChecked);
    connect(layers[LightLeak].group, &QGroupBox::clicked, this, &TextureBrowser::onLLEnableChecked);
    connect(layers[Dust].group, &QGroupBox::clicked, this, &TextureBrowser::onDSEnableChecked);
    connect(layers[Border].random, &QPushButton::clicked, this, &TextureBrowser::borderRandomClicked);
    connect(layers[LightLeak].random, &QPushButton::clicked, this, &TextureBrowser::llRandomClicked);
    connect(layers[Dust].random, &QPushButton::clicked, this, &TextureBrowser::dsRandomClicked);
    connect(layers[Border].flipH, &QPushButton::clicked, this, &TextureBrowser::borderHOrientationClicked);
    connect(layers[LightLeak].flipH, &QPushButton::clicked, this, &TextureBrowser::leakHOrientationClicked);
    connect(layers[Dust].flipH, &QPushButton::clicked, this, &TextureBrowser::dsHOrientationClicked);
    connect(layers[Border].flipV, &QPushButton::clicked, this, &TextureBrowser::borderVOrientationClicked);
    connect(layers[LightLeak].flipV, &QPushButton::clicked, this, &TextureBrowser::leakVOrientationClicked);
    connect(layers[Dust].flipV, &QPushButton::clicked, this, &TextureBrowser::dsVOrientationClicked);
    connect(layers[Border].invert, &QPushButton::clicked, this, &TextureBrowser::borderInvertClicked);
    connect(layers[Dust].invert, &QPushButton::clicked, this, &TextureBrowser::dsInvertClicked);
    connect(layers[Border].zoom, &SliderControl::ValueChanged, this, &TextureBrowser::borderZoomChanged);
    connect(layers[LightLeak].zoom, &SliderControl::ValueChanged, this, &TextureBrowser::zoomLLChanged);
    connect(layers[Dust].zoom, &SliderControl::ValueChanged, this, &TextureBrowser::zoomDSChanged);
    // Border has no opacity slider, so only the light leak and dust opacity sliders are connected.
    connect(layers[LightLeak].opacity, &SliderControl::ValueChanged, this, &TextureBrowser::opacLLChanged);
    connect(layers[Dust].opacity, &SliderControl::ValueChanged, this, &TextureBrowser::opacDSChanged);
    // All three choosers share the same handlers, which tell the layers apart by the key each
    // signal carries.
    for (LayerParts& parts : layers) {
        connect(parts.chooser, &TextureSwitchControl::TextureSelected, this, &TextureBrowser::onTextureSelected);
        connect(parts.chooser, &TextureSwitchControl::saveCurrentState, this, &TextureBrowser::onSaveCurrentState);
        connect(parts.chooser, &TextureSwitchControl::restoreConfig, this, &TextureBrowser::onRestoreConfig);
        // The sliders report their value changes without undo. The undo step arrives separately
        // through their AddUndoStep signal.
        connect(parts.zoom, &SliderControl::AddUndoStep, this, &TextureBrowser::onUndoStep);
        if (parts.opacity)
            connect(parts.opacity, &SliderControl::AddUndoStep, this, &TextureBrowser::onUndoStep);
    }
    connect(protectSlider, &SliderControl::ValueChanged, this, &TextureBrowser::protectValueChanged);
    connect(protectLocation, &VignetteCenterControl::ValueChanged, this, &TextureBrowser::placeCenterSet);
    connect(protectSlider, &SliderControl::AddUndoStep, this, &TextureBrowser::onUndoStep);
    connect(protectLocation, &VignetteCenterControl::AddUndoStep, this, &TextureBrowser::onUndoStep);
}

void TextureBrowser::AlignProtectSlider()
{
    // The protect slider lines up with the zoom and opacity sliders inside the group boxes above:
    // the same insets as the group's frame and its grid.
    const QGroupBox* group = layers[Border].group;
    // For example, a group margin of 9 plus the grid's 5 insets the protect row by 14 pixels on
    // that side.
    const QMargins inset = group->contentsMargins() + group->layout()->contentsMargins();
    protectRow->setContentsMargins(inset.left(), 0, inset.right(), 0);
}

bool TextureBrowser::eventFilter(QObject* watched, QEvent* event)
{
    // Only the border group is watched, because all three groups share one style and lay out
    // alike. Every event is still passed on.
    if (event->type() == QEvent::ContentsRectChange && watched == layers[Border].group)
        AlignProtectSlider();
    return ParameterControl::eventFilter(watched, event);
}

TextureBrowser::LayerParts* TextureBrowser::PartsForKey(int key)
{
    // A linear search over the three layers. Any other key yields null.
    for (LayerParts& parts : layers)
        if (parts.key == key)
            return &parts;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
void TextureBrowser::SetValueWithKey(int key, QVariant value, bool fromChooser)
{
    const QString text = value.toString();
    // Empty text is ignored. The protect amount only moves its slider and emits nothing.
    if (text.isEmpty())
        return;
    if (key == Keys::TLpr) {
        protectSlider->SetParameterValueInUI(value.toInt());
        return;
    }
    LayerParts* parts = PartsForKey(key);
    if (!parts)
        return;  // 'TLop', 'TLcp' and foreign keys
    // While a hover preview is applied, the saved text stays as it was, so a later restore returns
    // to the state before the preview.
    if (!previewing)
        parts->saved = text;
    parts->value->SetValueWithText(text);
    // The group's check box follows the enabled flag parsed from the text.
    parts->group->setChecked(parts->value->enabled);
    // A layer applied from a chooser is reported here without an undo step: the chooser's own
    // handling asks for one per click or random pick, and none for hover previews and restores.
    ApplyOnOff(static_cast<int>(parts - layers), parts->group->isChecked(), !fromChooser);
    // Values from outside move the sliders to the parsed zoom and opacity. Chooser values instead
    // get the remembered slider values: for example, a remembered opacity of 60 becomes 0.6.
    if (!fromChooser) {
        parts->zoom->SetParameterValueInUI(parts->value->zoom);
        if (parts->opacity)
            parts->opacity->SetParameterValueInUI(parts->value->opacity * 100.0);
    } else {
        parts->value->zoom = static_cast<float>(parts->rememberedZoom);
        if (parts->opacity)
            parts->value->opacity = static_cast<float>(parts->rememberedOpacity / 100.0);
    }
    // The chooser highlights the texture file of the applied text.
    parts->chooser->SelectTextureFromFile(parts->value->GetFilename());
}

void TextureBrowser::ApplyOnOff(int layer, bool on, bool addUndo)
{
    LayerParts& parts = layers[layer];
    // Turning a layer off or on also disables or enables all of its widgets. Missing widgets, such
    // as the opacity slider of the border layer, are skipped.
    parts.value->enabled = on;
    for (QWidget* widget : {static_cast<QWidget*>(parts.chooser), static_cast<QWidget*>(parts.random),
                            static_cast<QWidget*>(parts.flipH), static_cast<QWidget*>(parts.flipV),
                            static_cast<QWidget*>(parts.invert), static_cast<QWidget*>(parts.zoom),
                            static_cast<QWidget*>(parts.opacity)})
        if (widget)
            widget->setEnabled(on);
    // The protect controls matter only while the light leak or dust layer is on.
    const bool protect = dust.enabled || leak.enabled;
    protectSlider->setEnabled(protect);
    protectLocation->setEnabled(protect);
    EmitValueChanged(parts.key, addUndo);
}

// These apply on/off with an undo step but record no usage, unlike the click handlers below.
void TextureBrowser::DoBorderEnableChecked(bool on) { ApplyOnOff(Border, on, true); }
void TextureBrowser::DoDSEnableChecked(bool on) { ApplyOnOff(Dust, on, true); }
void TextureBrowser::DoLLEnableChecked(bool on) { ApplyOnOff(LightLeak, on, true); }

void TextureBrowser::EnableChecked(int layer, bool checked)
{
    ApplyOnOff(layer, checked, true);
    // User clicks are also counted, for example "TextureBorderEnabled" or "TextureDSDisabled".
    Count(QStringLiteral("Texture%1%2").arg(QLatin1String(layers[layer].usage),
                                            checked ? QStringLiteral("Enabled") : QStringLiteral("Disabled")));
}

void TextureBrowser::onBorderEnableChecked(bool checked) { EnableChecked(Border, checked); }
void TextureBrowser::onDSEnableChecked(bool checked) { EnableChecked(Dust, checked); }
void TextureBrowser::onLLEnableChecked(bool checked) { EnableChecked(LightLeak, checked); }

void TextureBrowser::EmitValueChanged(int key, bool addUndo)
{
    LayerParts* parts = PartsForKey(key);
    if (!parts)
        return;
    // The whole layer is sent as one text under its key. An unknown key sends nothing.
    emit ValueChanged(key, QVariant(parts->value->GetValueAsText()));
    if (addUndo)
        emit AddUndoStep();
}

// ---------------------------------------------------------------------------------------------
void TextureBrowser::Toggle(int layer, bool SingleLayer::*field, const char* usage)
{
    // A pointer to member lets one routine flip any of the layer's boolean options. Each flip is
    // undoable and counted, for example "TextureBorderInvert".
    LayerParts& parts = layers[layer];
    parts.value->*field = !(parts.value->*field);
    EmitValueChanged(parts.key, true);
    Count(QStringLiteral("Texture%1%2").arg(QLatin1String(parts.usage), QLatin1String(usage)));
}

void TextureBrowser::borderHOrientationClicked() { Toggle(Border, &SingleLayer::flipHorizontally, "HFlip"); }
void TextureBrowser::borderVOrientationClicked() { Toggle(Border, &SingleLayer::flipVertically, "VFlip"); }
void TextureBrowser::leakHOrientationClicked() { Toggle(LightLeak, &SingleLayer::flipHorizontally, "HFlip"); }
void TextureBrowser::leakVOrientationClicked() { Toggle(LightLeak, &SingleLayer::flipVertically, "VFlip"); }
void TextureBrowser::dsHOrientationClicked() { Toggle(Dust, &SingleLayer::flipHorizontally, "HFlip"); }
void TextureBrowser::dsVOrientationClicked() { Toggle(Dust, &SingleLayer::flipVertically, "VFlip"); }
void TextureBrowser::borderInvertClicked() { Toggle(Border, &SingleLayer::invertBrightness, "Invert"); }
void TextureBrowser::dsInvertClicked() { Toggle(Dust, &SingleLayer::invertBrightness, "Invert"); }

void TextureBrowser::ZoomChanged(int layer, const QVariant& val)
{
    // Zoom values that are not doubles are ignored. Sliders add their own undo steps, so none is
    // requested here.
    if (val.typeId() != QMetaType::Double)
        return;
    LayerParts& parts = layers[layer];
    parts.value->zoom = static_cast<float>(val.toDouble());
    EmitValueChanged(parts.key, false);
    parts.rememberedZoom = val.toDouble();
}

void TextureBrowser::OpacityChanged(int layer, const QVariant& val)
{
    if (val.typeId() != QMetaType::Int)
        return;
    LayerParts& parts = layers[layer];
    // The slider's percent becomes a fraction: for example, 45 becomes 0.45. The remembered value
    // stays in percent.
    parts.value->opacity = static_cast<float>(val.toInt() / 100.0);
    EmitValueChanged(parts.key, false);
    parts.rememberedOpacity = val.toInt();
}

void TextureBrowser::borderZoomChanged(int, QVariant val) { ZoomChanged(Border, val); }
void TextureBrowser::zoomLLChanged(int, QVariant val) { ZoomChanged(LightLeak, val); }
void TextureBrowser::zoomDSChanged(int, QVariant val) { ZoomChanged(Dust, val); }
void TextureBrowser::opacLLChanged(int, QVariant val) { OpacityChanged(LightLeak, val); }
void TextureBrowser::opacDSChanged(int, QVariant val) { OpacityChanged(Dust, val); }

void TextureBrowser::protectValueChanged(int, QVariant val)
{
    // Protect amount and protect location are passed on unchanged under their own keys.
    emit ValueChanged(Keys::TLpr, val);
}

void TextureBrowser::placeCenterSet(int, QVariant val)
{
    emit ValueChanged(Keys::TLcp, val);
}

void TextureBrowser::onUndoStep()
{
    emit AddUndoStep();
}

// ---------------------------------------------------------------------------------------------
void TextureBrowser::onTextureSelected(int key, QString configStr, bool addUndo)
{
    LayerParts* parts = PartsForKey(key);
    if (!parts)
        return;
    // A selection without undo is a hover preview. previewing keeps SetValueWithKey from
    // overwriting the saved text, and is cleared right after.
    previewing = !addUndo;
    SetValueWithKey(key, configStr, true);
    previewing = false;
    // A chosen texture always turns its layer on. The second report carries this and the
    // remembered zoom and opacity.
    parts->value->enabled = true;
    // During a random pick no undo step is requested here, because RandomClicked emits one after
    // setting the orientation.
    EmitValueChanged(key, addUndo && !randomInProgress);
}

void TextureBrowser::onSaveCurrentState(int key)
{
    if (LayerParts* parts = PartsForKey(key))
        parts->saved = parts->value->GetValueAsText();
}

void TextureBrowser::onRestoreConfig(int key)
{
    LayerParts* parts = PartsForKey(key);
    // Without a stored text, a restore request does nothing.
    if (!parts || parts->saved.isEmpty())
        return;
    SetValueWithKey(key, parts->saved, true);
    // The restored layer carries the remembered zoom and opacity: report it as it now is, so the
    // window holds what the tab shows (still without an undo step).
    EmitValueChanged(key, false);
}

void TextureBrowser::RandomizeTexureOrientation(SingleLayer* layer)
{
    // Random(0, 3) draws 0, 1 or 2: unflipped, flipped vertically or horizontally, never both.
    const int r = random.Random(0, 3);
    // For example, r = 1 flips vertically only and r = 2 flips horizontally only.
    layer->flipVertically = (r & 1) != 0;
    layer->flipHorizontally = (r & 2) != 0;
}

void TextureBrowser::RandomClicked(int layer)
{
    LayerParts& parts = layers[layer];
    // If the chooser's selection is reported through onTextureSelected, randomInProgress keeps
    // that report from adding its own undo step.
    randomPickActive = true;
    randomPickKey = parts.key;
    randomInProgress = true;
    if (TextureDef* def = parts.chooser->GetRandomTextureDef()) {
        parts.chooser->SelectTexture(def);
        RandomizeTexureOrientation(parts.value);
    }
    randomInProgress = false;
    // One undoable report follows, even when the chooser has no random texture to offer, and the
    // pick is counted.
    EmitValueChanged(parts.key, true);
    randomPickActive = false;
    Count(QStringLiteral("Texture%1Random").arg(QLatin1String(parts.usage)));
}

void TextureBrowser::borderRandomClicked() { RandomClicked(Border); }
void TextureBrowser::llRandomClicked() { RandomClicked(LightLeak); }
void TextureBrowser::dsRandomClicked() { RandomClicked(Dust); }

// Builds a random layer text for the layer of the last random click without changing the tab.
// randomPickKey is not reset after a pick. A key of 0 with empty text means there is nothing to
// apply.
void TextureBrowser::GetRandomTexture(int& key, QString& text)
{
    key = 0;
    text.clear();
    LayerParts* parts = PartsForKey(randomPickKey);
    if (!parts)
        return;
    key = parts->key;
    TextureDef* def = parts->chooser->GetRandomTextureDef();
    if (!def) {
        key = 0;
        return;
    }
    // A texture definition's parameters are loaded on first use only.
    if (!def->paramsLoaded)
        def->LoadParams();
    const QString entryText = def->params.value(key).toString();
    if (entryText.isEmpty()) {
        key = 0;  // an entry without a layer text leaves the other image as it is
        return;
    }
    // The entry's text is parsed into a temporary layer so its orientation can be randomized like
    // a clicked pick before it is written back.
    SingleLayer layer;
    layer.SetValueWithText(entryText);
    RandomizeTexureOrientation(&layer);
    text = layer.GetValueAsText();
}
