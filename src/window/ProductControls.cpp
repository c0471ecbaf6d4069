#include "window/ProductControls.h"

#include "filter/params/ParameterKeys.h"

#include <QtGlobal>

#include <cstring>

namespace ProductControls {

namespace {

#define T(text) QT_TRANSLATE_NOOP("LumivaneDialog", text)

using K = Kind;
using P = Placement;

constexpr const char* kSaturationColumn = "Master|Reds|Greens|Blues|Yellows|Cyans|Magentas|Highlights";
constexpr const char* kStripColumn = "Magentas|Yellows";
constexpr const char* kStripColorsHelp = T("Colors Help");

// One dye strip of the Strips panel: the check box and the colour side by side, then six sliders.
void AddDye(QList<ControlRow>& rows, int digit)
{
    static const char* const kEnable[] = {T("Enable Dye 1"), T("Enable Dye 2"), T("Enable Dye 3")};
    static const char* const kColour[] = {T("Dye Color 1:"), T("Dye Color 2:"), T("Dye Color 3:")};
    static const int kKeys[3][8] = {
        {Keys::CFs1, Keys::CFd1, Keys::CFr1, Keys::CFy1, Keys::CFg1, Keys::CFc1, Keys::CFb1, Keys::CFm1},
        {Keys::CFs2, Keys::CFd2, Keys::CFr2, Keys::CFy2, Keys::CFg2, Keys::CFc2, Keys::CFb2, Keys::CFm2},
        {Keys::CFs3, Keys::CFd3, Keys::CFr3, Keys::CFy3, Keys::CFg3, Keys::CFc3, Keys::CFb3, Keys::CFm3},
    };
    const int* k = kKeys[digit - 1];
    rows.append({"Strips", k[0], K::Checkbox, kEnable[digit - 1], T("Dye Color Help Help"), 0, 0, 0, P::DyeRow, 0, "", "", {}});
    rows.append({"Strips", k[1], K::Color, kColour[digit - 1], T("Dye Color Help"), 0, 0, 0, P::DyeRow, 0, "", "", {}});
    rows.append({"Strips", k[2], K::IntSlider, T("Reds"), T("Reds Help"), -200, 200, 1, P::Panel, 0, "", kStripColumn, {}});
    rows.append({"Strips", k[3], K::IntSlider, T("Yellows"), kStripColorsHelp, -200, 200, 1, P::Panel, 0, "", kStripColumn, {}});
    rows.append({"Strips", k[4], K::IntSlider, T("Greens"), kStripColorsHelp, -200, 200, 1, P::Panel, 0, "", kStripColumn, {}});
    rows.append({"Strips", k[5], K::IntSlider, T("Cyans"), kStripColorsHelp, -200, 200, 1, P::Panel, 0, "", kStripColumn, {}});
    rows.append({"Strips", k[6], K::IntSlider, T("Blues"), kStripColorsHelp, -200, 200, 1, P::Panel, 0, "", kStripColumn, {}});
    rows.append({"Strips", k[7], K::IntSlider, T("Magentas"), kStripColorsHelp, -200, 200, 1, P::Panel, 0, "", kStripColumn, {}});
}

QList<ControlRow> BuildControls()
{
    QList<ControlRow> rows;
    // Color panel. The radio group's "range" is its grid: 2 columns, 1 row.
    rows.append({"Color", Keys::FiMO, K::RadioGroup, T("Film Type"), T("Color or Black & White Film"), 2, 1, 0,
                 P::Panel, 0, "", "", {{Keys::l4cf, T("Color")}, {Keys::l4bw, T("Black && White")}}});
    rows.append({"Color", Keys::CFfd, K::IntSlider, T("Density"),
                 T("Higher values make the filter color the light more intensely"), 0, 100, 1, P::Box, Keys::PRcf, "",
                 "Density|Cool/Warm", {}});
    rows.append({"Color", Keys::CFfc, K::DynamicColor, T("Color"), T("Color of a simulated filter in front of the lens"),
                 0, 0, 0, P::Box, Keys::PRcf, "", "Density|Cool/Warm", {}});
    rows.append({"Color", Keys::CFwa, K::IntSlider, T("Cool/Warm"),
                 T("Positive values warm the image, negative values cool it (independent of color filtering above)"),
                 -100, 100, 1, P::Box, Keys::PRcf, "", "Density|Cool/Warm", {}});
    rows.append({"Color", Keys::CFpb, K::Checkbox, T("Preserve Luminosity"),
                 T("Prevents luminosity changes due to color filtering or cooling/warming"), 0, 0, 0, P::Box, Keys::PRcf,
                 "", "", {}});
    rows.append({"Color", Keys::BWcc, K::ColorConverter, "", "", 0, 0, 0, P::Box, Keys::PRcc, "", "", {}});
    const char* const tones = "Shadows|Midtones|Highlights";
    rows.append({"Color", Keys::CFsb, K::IntSlider, T("Master"), T("Amount to increase/decrease overall saturation"),
                 -100, 100, 1, P::Box, Keys::PRsa, "", tones, {}});
    rows.append({"Color", Keys::CSsh, K::IntSlider, T("Shadows"),
                 T("Amount to increase/decrease overall saturation in shadows (dark areas)"), -100, 100, 1, P::Box,
                 Keys::PRsa, "", tones, {}});
    rows.append({"Color", Keys::CSmi, K::IntSlider, T("Midtones"),
                 T("Amount to increase/decrease overall saturation in midtones"), -100, 100, 1, P::Box, Keys::PRsa, "",
                 tones, {}});
    rows.append({"Color", Keys::CShi, K::IntSlider, T("Highlights"),
                 T("Amount to increase/decrease overall saturation in highlights (bright areas)"), -100, 100, 1, P::Box,
                 Keys::PRsa, "", tones, {}});
    rows.append({"Color", 0, K::Separator, "", "", 0, 0, 0, P::Box, Keys::PRsa, "", "", {}});
    rows.append({"Color", Keys::CSbr, K::IntSlider, T("Reds"), T("Amount to saturate red areas"), -100, 100, 1, P::Box,
                 Keys::PRsa, "", kSaturationColumn, {}});
    rows.append({"Color", Keys::CSby, K::IntSlider, T("Yellows"), T("Amount to saturate yellow areas"), -100, 100, 1,
                 P::Box, Keys::PRsa, "", kSaturationColumn, {}});
    rows.append({"Color", Keys::CSbg, K::IntSlider, T("Greens"), T("Amount to saturate green areas"), -100, 100, 1,
                 P::Box, Keys::PRsa, "", kSaturationColumn, {}});
    rows.append({"Color", Keys::CSbc, K::IntSlider, T("Cyans"), T("Amount to saturate cyan areas"), -100, 100, 1, P::Box,
                 Keys::PRsa, "", kSaturationColumn, {}});
    rows.append({"Color", Keys::CSbb, K::IntSlider, T("Blues"), T("Amount to saturate blue areas"), -100, 100, 1, P::Box,
                 Keys::PRsa, "", kSaturationColumn, {}});
    rows.append({"Color", Keys::CSbm, K::IntSlider, T("Magentas"), T("Amount to saturate magenta areas"), -100, 100, 1,
                 P::Box, Keys::PRsa, "", kSaturationColumn, {}});

    // Tone Curve panel: both curve editors edit the four curve keys; the split toning its six.
    rows.append({"Tone Curve", Keys::CErg, K::GrayToneCurve, "", "", 0, 0, 0, P::Box, Keys::PRto, "", "", {}});
    rows.append({"Tone Curve", Keys::CErg, K::ColorToneCurve, "", "", 0, 0, 0, P::Box, Keys::PRto, "", "", {}});
    rows.append({"Tone Curve", Keys::BW1c, K::SplitToning, "", "", 0, 0, 0, P::Box, Keys::PRcz, "", "", {}});

    // Strips panel.
    rows.append({"Strips", Keys::CGcs, K::ListBox, T("Color System:"), T("Color System Help"), 0, 0, 0, P::Panel, 0, "",
                 "", {{Keys::CGad, T("Additive")}, {Keys::CGsu, T("Subtractive")}}});
    for (int digit = 1; digit <= 3; ++digit)
        AddDye(rows, digit);

    // Focus panel.
    const char* const sharpen = "Amount|Radius|Threshold";
    const char* const blur = "Opacity|Radius|Lens Warp";
    rows.append({"Focus", Keys::CFsa, K::DoubleSlider, T("Amount"), T("Amount to apply unsharp masking"), 0, 100, 1,
                 P::Group, Keys::PRfo, T("Sharpen"), sharpen, {}});
    rows.append({"Focus", Keys::CFsr, K::DoubleSlider, T("Radius"),
                 T("Radius for unsharp masking (relative to image size, rather than in pixels)"), 1, 100, 1, P::Group,
                 Keys::PRfo, T("Sharpen"), sharpen, {}});
    rows.append({"Focus", Keys::CFst, K::DoubleSlider, T("Threshold"), T("Threshold for unsharp masking"), 0, 100, 1,
                 P::Group, Keys::PRfo, T("Sharpen"), sharpen, {}});
    rows.append({"Focus", Keys::CFsl, K::Checkbox, T("Sharpen Brightness Only"),
                 T("Preserve color by sharpening only the brightness channel"), 0, 0, 0, P::Group, Keys::PRfo,
                 T("Sharpen"), "", {}});
    rows.append({"Focus", Keys::CFbo, K::IntSlider, T("Opacity"), T("Visibility of the blurring effect"), 0, 100, 1,
                 P::Group, Keys::PRfo, T("Blur"), blur, {}});
    rows.append({"Focus", Keys::CFbr, K::DoubleSlider, T("Radius"),
                 T("Distance that features are smeared (relative to image size, rather than in pixels)"), 1, 100, 1,
                 P::Group, Keys::PRfo, T("Blur"), blur, {}});
    rows.append({"Focus", Keys::CFlb, K::IntSlider, T("Lens Warp"),
                 T("Amount the lens blurs the edges of the image relative to the center"), 0, 100, 1, P::Group,
                 Keys::PRfo, T("Blur"), blur, {}});

    // Grain panel.
    const char* const amount = "Shadow|Midtone|Highlight";
    const char* const type = "Roughness|Color Variation|Push Processing";
    const char* const size = "Relative Size|Pixel Size";
    rows.append({"Grain", Keys::CGst, K::DoubleSlider, T("Overall Grain Strength"),
                 T("Affects grain visibility in all areas"), 0, 200, 1, P::Box, Keys::PRgr, "", "", {}});
    rows.append({"Grain", Keys::CGsh, K::DoubleSlider, T("Shadow"), T("Visibility of density variations in shadows"), 0,
                 100, 1, P::Group, Keys::PRgr, T("Amount"), amount, {}});
    rows.append({"Grain", Keys::CGmi, K::DoubleSlider, T("Midtone"), T("Visibility of density variations in midtones"),
                 0, 100, 1, P::Group, Keys::PRgr, T("Amount"), amount, {}});
    rows.append({"Grain", Keys::CGhi, K::DoubleSlider, T("Highlight"),
                 T("Visibility of density variations in highlights"), 0, 100, 1, P::Group, Keys::PRgr, T("Amount"),
                 amount, {}});
    rows.append({"Grain", Keys::CGgo, K::IntSlider, T("Roughness"), T("Controls the sharpness of grain edges"), 0, 100, 1,
                 P::Group, Keys::PRgr, T("Type"), type, {}});
    rows.append({"Grain", Keys::CGgc, K::IntSlider, T("Color Variation"), T("Controls how much hue and saturation change"),
                 0, 100, 1, P::Group, Keys::PRgr, T("Type"), type, {}});
    rows.append({"Grain", Keys::BWpu, K::DoubleSlider, T("Push Processing"),
                 T("Increases contrast and grain.  Slightly loses detail."), 0, 3, 0.1, P::Group, Keys::PRgr, T("Type"),
                 type, {}});
    rows.append({"Grain", Keys::CGau, K::Checkbox, T("Automatic"),
                 T("When on, grain size is determined from the film format and image size"), 0, 0, 0, P::Group,
                 Keys::PRgr, T("Size"), "", {}});
    rows.append({"Grain", Keys::CGff, K::ListBox, T("Film Format:"),
                 T("Size of the film being simulated (larger format results in smaller grain)"), 0, 0, 0, P::Group,
                 Keys::PRgr, T("Size"), "",
                 {{Keys::fiF1, T("135 (24x36mm)")}, {Keys::fiF2, T("120 (56mm tall)")}, {Keys::fiF3, T("4x5 inches")}}});
    rows.append({"Grain", Keys::CGsr, K::DoubleSlider, T("Relative Size"),
                 T("Nudges the grain size that is determined from film format and image size"), 0.2, 5, 0.1, P::Group,
                 Keys::PRgr, T("Size"), size, {}});
    rows.append({"Grain", Keys::CGsa, K::DoubleSlider, T("Pixel Size"),
                 T("Diameter of the density variations (in pixels), independent of film format or image size"), 1, 15,
                 0.1, P::Group, Keys::PRgr, T("Size"), size, {}});

    // IR panel.
    const char* const ir = "Color Contrast|Halation Opacity|Halation Spread";
    rows.append({"IR", Keys::IRco, K::IntSlider, T("Color Contrast"),
                 T("Darken blues (like skies) and brighten greens (like plants)"), 0, 100, 1, P::Box, Keys::PRir, "", ir,
                 {}});
    rows.append({"IR", Keys::IRho, K::IntSlider, T("Halation Opacity"), T("Visibility of the glow around bright areas"), 0,
                 100, 1, P::Box, Keys::PRir, "", ir, {}});
    rows.append({"IR", Keys::IRhg, K::DoubleSlider, T("Halation Spread"), T("Size of the glow around bright areas"), 1,
                 100, 1, P::Box, Keys::PRir, "", ir, {}});

    // Vignette panel.
    const char* const vignette = "Amount|Size|Roundness|Softness|Distortion|Lump Size";
    rows.append({"Vignette", Keys::LVva, K::IntSlider, T("Amount"),
                 T("Intensity of vignette. If you set the value to 0, the vignette will disappear. Negative values "
                   "create a white vignette, positive values create a black vignette."),
                 -100, 100, 1, P::Box, Keys::PRvi, "", vignette, {}});
    rows.append({"Vignette", Keys::LVvs, K::IntSlider, T("Size"),
                 T("The radius of the vignette. Negative values shrink the vignette, positive values enlarge it."), -100,
                 100, 1, P::Box, Keys::PRvi, "", vignette, {}});
    rows.append({"Vignette", Keys::LVrn, K::IntSlider, T("Roundness"),
                 T("Controls the shape of the vignette. Negative values make it square, positive values make it "
                   "circular."),
                 -100, 100, 1, P::Box, Keys::PRvi, "", vignette, {}});
    rows.append({"Vignette", Keys::LVvf, K::IntSlider, T("Softness"), T("Controls how abruptly the image fades out."), 0,
                 100, 1, P::Box, Keys::PRvi, "", vignette, {}});
    rows.append({"Vignette", Keys::LVda, K::IntSlider, T("Distortion"),
                 T("Amount to randomly displace the edge of the vignette for a more handmade look."), 0, 100, 1, P::Box,
                 Keys::PRvi, "", vignette, {}});
    rows.append({"Vignette", Keys::LVds, K::IntSlider, T("Lump Size"), T("Size of the lumps in the distorted vignette"), 1,
                 100, 1, P::Box, Keys::PRvi, "", vignette, {}});
    rows.append({"Vignette", Keys::LVce, K::VignetteCenter, T("Vignette Location:"),
                 T("Position the vignette by clicking this button and then select the center point in the display "
                   "area"),
                 0, 0, 0, P::Box, Keys::PRvi, "", "", {}});
    rows.append({"Vignette", Keys::RndS, K::RandomSeed, "", "", 0, 0, 0, P::Panel, 0, "", "", {}});

    // Borders & Textures panel.
    rows.append({"Borders & Textures", Keys::TBLy, K::TextureBrowser, "", "", 0, 0, 0, P::Panel, 0, "", "", {}});

    // The Overall Intensity frame above the panels.
    rows.append({"Overall Intensity", Keys::OvIn, K::IntSlider, T("Overall Intensity"),
                 T("Amount the filter will affect the image."), 20, 100, 1, P::Frame, 0, "", "Overall Intensity", {}});
    return rows;
}

} // namespace

const QList<PanelRow>& Panels()
{
    static const QList<PanelRow> panels = {
        {T("Color"), "Color", true},
        {T("Tone Curve"), "Tone Curve", false},
        {T("Strips"), "Strips", false},
        {T("Focus"), "Focus", false},
        {T("Grain"), "Grain", false},
        {T("IR"), "IR", false},
        {T("Vignette"), "Vignette", false},
        {T("Borders && Textures"), "Borders & Textures", true},
    };
    return panels;
}

const QList<BoxRow>& Boxes()
{
    static const QList<BoxRow> boxes = {
        {Keys::PRcf, "Color", T("Color Filter"), T("Select the preset for the color filter"), "ColorFilter"},
        {Keys::PRcc, "Color", T("Color Sensitivity"), T("Select the preset for color conversion"), "ColorConversion"},
        {Keys::PRsa, "Color", T("Color Saturation"), T("Select the preset for color saturation"), "ColorSaturation"},
        {Keys::PRto, "Tone Curve", T("Tone"), T("Select the preset for the tone"), "Tone"},
        {Keys::PRcz, "Tone Curve", T("Split Toning"), T("Select the preset for split toning"), "SplitToning"},
        {Keys::PRfo, "Focus", "", T("Select the preset for the focus tab"), "Focus"},
        {Keys::PRgr, "Grain", "", T("Select the preset for the grain tab"), "Grain"},
        {Keys::PRir, "IR", "", T("Select the preset for infrared conversion"), "IR"},
        {Keys::PRvi, "Vignette", "", T("Select the preset for vignette"), "Vignette"},
    };
    return boxes;
}

const QList<ControlRow>& Controls()
{
    static const QList<ControlRow> rows = BuildControls();
    return rows;
}

QList<ControlRow> ControlsOfPanel(const char* panel)
{
    QList<ControlRow> rows;
    for (const ControlRow& row : Controls())
        if (std::strcmp(row.panel, panel) == 0)
            rows.append(row);
    return rows;
}

const BoxRow* BoxOf(int key)
{
    for (const BoxRow& box : Boxes())
        if (box.key == key)
            return &box;
    return nullptr;
}

QList<int> KeysWithoutControl()
{
    return {Keys::CFwc, Keys::CFco, Keys::PRtx};
}

int DisclosureId()
{
    return MakeKey("PRds");
}

#undef T

} // namespace ProductControls
