/*
 * Builds the product window's control tables once and hands them out by reference. BuildControls
 * turns each key into a ControlRow through Row, which copies the panel name, label and tool tip
 * from the parameter table and adds the slider range. Boxes pairs each preset key with its folder
 * name the same way. Controls and Boxes keep their lists in function-local statics built on the
 * first call, so the pointers BoxOf returns stay valid for the rest of the run. The T macro only
 * marks texts for extraction, so every text here stays untranslated.
 */
#include "window/ProductControls.h"

#include "filter/params/ParameterKeys.h"
#include "filter/params/ParameterTable.h"

#include <QtGlobal>

#include <cstring>

namespace ProductControls {

namespace {

// QT_TRANSLATE_NOOP returns the text unchanged and only marks it for the translation tools, under
// the same context the window later translates with.
#define T(text) QT_TRANSLATE_NOOP("LumivaneDialog", text)

using K = Kind;
using P = Placement;

// Label column lists: the widest of these words sets the label column width of every row that
// names the list. kStripColumn is shared by all eighteen dye sliders.
constexpr const char* kSaturationColumn = "Master|Reds|Greens|Blues|Yellows|Cyans|Magentas|Highlights";
constexpr const char* kStripColumn = "Magentas|Yellows";

// The object name of a panel of the parameter table.
const char* PanelName(ParameterTable::Panel panel)
{
    // These names must match the panel strings that ControlsOfPanel compares with strcmp and the
    // object names in Panels(), or a panel's rows are not found. None, and any value outside the
    // switch, give an empty name.
    switch (panel) {
    case ParameterTable::Panel::Color: return "Color";
    case ParameterTable::Panel::ToneCurve: return "Tone Curve";
    case ParameterTable::Panel::Strips: return "Strips";
    case ParameterTable::Panel::Focus: return "Focus";
    case ParameterTable::Panel::Grain: return "Grain";
    case ParameterTable::Panel::IR: return "IR";
    case ParameterTable::Panel::Vignette: return "Vignette";
    case ParameterTable::Panel::BordersAndTextures: return "Borders & Textures";
    case ParameterTable::Panel::OverallIntensity: return "Overall Intensity";
    case ParameterTable::Panel::None: break;
    }
    return "";
}

// The control of a key as the table describes it (panel, label, tool tip; a slider's range and
// step), placed as given.
ControlRow Row(int key, Kind kind, Placement placement, int box, const char* group = "", const char* labelColumn = "",
               const QList<Choice>& choices = {})
{
    // Every key given to Row must be in the parameter table; in debug builds the assert stops on a
    // missing one.
    const ParameterTable::Parameter* p = ParameterTable::Find(key);
    Q_ASSERT(p);
    ControlRow row{PanelName(p->panel), key, kind, p->label, p->toolTip, 0, 0, 0, placement, box, group,
                   labelColumn, choices};
    // Only sliders take a range. Other kinds keep the zeros set above, and BuildControls
    // overwrites the radio group's pair afterwards. The lower bound comes from the table's
    // controlMinimum.
    if (kind == Kind::IntSlider || kind == Kind::DoubleSlider) {
        row.minimum = p->controlMinimum;
        row.maximum = p->maximum;
        row.step = p->step;
    }
    return row;
}

// One dye strip of the Strips panel: the check box and the colour side by side, then six sliders.
void AddDye(QList<ControlRow>& rows, int digit)
{
    // One line per dye with eight keys each: index 0 is the check box, 1 the colour, and 2 to 7
    // are the sliders.
    static const int kKeys[3][8] = {
        {Keys::CFs1, Keys::CFd1, Keys::CFr1, Keys::CFy1, Keys::CFg1, Keys::CFc1, Keys::CFb1, Keys::CFm1},
        {Keys::CFs2, Keys::CFd2, Keys::CFr2, Keys::CFy2, Keys::CFg2, Keys::CFc2, Keys::CFb2, Keys::CFm2},
        {Keys::CFs3, Keys::CFd3, Keys::CFr3, Keys::CFy3, Keys::CFg3, Keys::CFc3, Keys::CFb3, Keys::CFm3},
    };
    // digit must be 1, 2 or 3; for example, digit 2 picks the second line of keys.
    const int* k = kKeys[digit - 1];
    rows.append(Row(k[0], K::Checkbox, P::DyeRow, 0));
    rows.append(Row(k[1], K::Color, P::DyeRow, 0));
    for (int i = 2; i < 8; ++i)
        rows.append(Row(k[i], K::IntSlider, P::Panel, 0, "", kStripColumn));
}

QList<ControlRow> BuildControls()
{
    QList<ControlRow> rows;
    // Color panel. The radio group's "range" is its grid: 2 columns, 1 row.
    ControlRow filmType = Row(Keys::FiMO, K::RadioGroup, P::Panel, 0, "", "",
                              {{Keys::l4cf, T("Color")}, {Keys::l4bw, T("Black && White")}});
    // The minimum field holds the column count and the maximum field the row count, so the two
    // choices sit side by side.
    filmType.minimum = 2;
    filmType.maximum = 1;
    rows.append(filmType);
    const char* const filter = "Density|Cool/Warm";
    // The Density and Cool/Warm label column is shared by all three filter rows, so the colour row
    // lines up with the sliders around it.
    rows.append(Row(Keys::CFfd, K::IntSlider, P::Box, Keys::PRcf, "", filter));
    rows.append(Row(Keys::CFfc, K::DynamicColor, P::Box, Keys::PRcf, "", filter));
    rows.append(Row(Keys::CFwa, K::IntSlider, P::Box, Keys::PRcf, "", filter));
    rows.append(Row(Keys::CFpb, K::Checkbox, P::Box, Keys::PRcf));
    rows.append(Row(Keys::BWcc, K::ColorConverter, P::Box, Keys::PRcc));
    const char* const tones = "Shadows|Midtones|Highlights";
    for (int key : {Keys::CFsb, Keys::CSsh, Keys::CSmi, Keys::CShi})
        rows.append(Row(key, K::IntSlider, P::Box, Keys::PRsa, "", tones));
    // The separator is built by hand with key 0 and empty texts: it belongs to the saturation box
    // but has no parameter to look up.
    rows.append({"Color", 0, K::Separator, "", "", 0, 0, 0, P::Box, Keys::PRsa, "", "", {}});
    for (int key : {Keys::CSbr, Keys::CSby, Keys::CSbg, Keys::CSbc, Keys::CSbb, Keys::CSbm})
        rows.append(Row(key, K::IntSlider, P::Box, Keys::PRsa, "", kSaturationColumn));

    // Tone Curve panel: both curve editors edit the four curve keys; the split toning its six.
    rows.append(Row(Keys::CErg, K::GrayToneCurve, P::Box, Keys::PRto));
    // The same key appears twice. Both editors are rows of the PRto box and differ only in kind.
    rows.append(Row(Keys::CErg, K::ColorToneCurve, P::Box, Keys::PRto));
    rows.append(Row(Keys::BW1c, K::SplitToning, P::Box, Keys::PRcz));

    // Strips panel.
    rows.append(Row(Keys::CGcs, K::ListBox, P::Panel, 0, "", "",
                    {{Keys::CGad, T("Additive")}, {Keys::CGsu, T("Subtractive")}}));
    // Appends eight rows per dye, 24 in all, in dye order 1, 2, 3.
    for (int digit = 1; digit <= 3; ++digit)
        AddDye(rows, digit);

    // Focus panel.
    const char* const sharpen = "Amount|Radius|Threshold";
    const char* const blur = "Opacity|Radius|Lens Warp";
    // Group rows with the same group title share one titled group box inside the focus box. The
    // check box row passes no label column.
    rows.append(Row(Keys::CFsa, K::DoubleSlider, P::Group, Keys::PRfo, T("Sharpen"), sharpen));
    rows.append(Row(Keys::CFsr, K::DoubleSlider, P::Group, Keys::PRfo, T("Sharpen"), sharpen));
    rows.append(Row(Keys::CFst, K::DoubleSlider, P::Group, Keys::PRfo, T("Sharpen"), sharpen));
    rows.append(Row(Keys::CFsl, K::Checkbox, P::Group, Keys::PRfo, T("Sharpen")));
    rows.append(Row(Keys::CFbo, K::IntSlider, P::Group, Keys::PRfo, T("Blur"), blur));
    rows.append(Row(Keys::CFbr, K::DoubleSlider, P::Group, Keys::PRfo, T("Blur"), blur));
    rows.append(Row(Keys::CFlb, K::IntSlider, P::Group, Keys::PRfo, T("Blur"), blur));

    // Grain panel.
    const char* const amount = "Shadow|Midtone|Highlight";
    const char* const type = "Roughness|Color Variation|Push Processing";
    const char* const size = "Relative Size|Pixel Size";
    // The first grain slider sits in the preset box itself; the rest go into the Amount, Type and
    // Size groups.
    rows.append(Row(Keys::CGst, K::DoubleSlider, P::Box, Keys::PRgr));
    rows.append(Row(Keys::CGsh, K::DoubleSlider, P::Group, Keys::PRgr, T("Amount"), amount));
    rows.append(Row(Keys::CGmi, K::DoubleSlider, P::Group, Keys::PRgr, T("Amount"), amount));
    rows.append(Row(Keys::CGhi, K::DoubleSlider, P::Group, Keys::PRgr, T("Amount"), amount));
    rows.append(Row(Keys::CGgo, K::IntSlider, P::Group, Keys::PRgr, T("Type"), type));
    rows.append(Row(Keys::CGgc, K::IntSlider, P::Group, Keys::PRgr, T("Type"), type));
    rows.append(Row(Keys::BWpu, K::DoubleSlider, P::Group, Keys::PRgr, T("Type"), type));
    rows.append(Row(Keys::CGau, K::Checkbox, P::Group, Keys::PRgr, T("Size")));
    // The list entries keep this order; each entry's value is the key code given here.
    rows.append(Row(Keys::CGff, K::ListBox, P::Group, Keys::PRgr, T("Size"), "",
                    {{Keys::fiF1, T("135 (24x36mm)")},
                     {Keys::fiF2, T("120 (56mm tall)")},
                     {Keys::fiF3, T("4x5 inches")}}));
    rows.append(Row(Keys::CGsr, K::DoubleSlider, P::Group, Keys::PRgr, T("Size"), size));
    rows.append(Row(Keys::CGsa, K::DoubleSlider, P::Group, Keys::PRgr, T("Size"), size));

    // IR panel.
    const char* const ir = "Color Contrast|Halation Opacity|Halation Spread";
    rows.append(Row(Keys::IRco, K::IntSlider, P::Box, Keys::PRir, "", ir));
    rows.append(Row(Keys::IRho, K::IntSlider, P::Box, Keys::PRir, "", ir));
    rows.append(Row(Keys::IRhg, K::DoubleSlider, P::Box, Keys::PRir, "", ir));

    // Vignette panel.
    const char* const vignette = "Amount|Size|Roundness|Softness|Distortion|Lump Size";
    for (int key : {Keys::LVva, Keys::LVvs, Keys::LVrn, Keys::LVvf, Keys::LVda, Keys::LVds})
        rows.append(Row(key, K::IntSlider, P::Box, Keys::PRvi, "", vignette));
    rows.append(Row(Keys::LVce, K::VignetteCenter, P::Box, Keys::PRvi));
    // Placement Panel with box 0: the seed control sits directly on its panel and belongs to no
    // box.
    rows.append(Row(Keys::RndS, K::RandomSeed, P::Panel, 0));

    // Borders & Textures panel.
    rows.append(Row(Keys::TBLy, K::TextureBrowser, P::Panel, 0));

    // The Overall Intensity frame above the panels.
    rows.append(Row(Keys::OvIn, K::IntSlider, P::Frame, 0, "", "Overall Intensity"));
    return rows;
}

} // namespace

const QList<PanelRow>& Panels()
{
    // Eight panels; the Overall Intensity frame is not one of them. A title writes && to show one
    // ampersand, while the object name keeps a single one to match PanelName.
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
    // Title, tool tip and panel of a box are those of its preset key.
    static const QList<BoxRow> boxes = [] {
        // The array order is the creation order Boxes() promises. The folder is the only column
        // not taken from the parameter table.
        const struct
        {
            int key;
            const char* folder;
        } order[] = {
            {Keys::PRcf, "ColorFilter"}, {Keys::PRcc, "ColorConversion"}, {Keys::PRsa, "ColorSaturation"},
            {Keys::PRto, "Tone"},        {Keys::PRcz, "SplitToning"},     {Keys::PRfo, "Focus"},
            {Keys::PRgr, "Grain"},       {Keys::PRir, "IR"},              {Keys::PRvi, "Vignette"},
        };
        QList<BoxRow> rows;
        for (const auto& box : order) {
            // As with Row, each preset key has to be in the parameter table.
            const ParameterTable::Parameter* p = ParameterTable::Find(box.key);
            rows.append({box.key, PanelName(p->panel), p->label, p->toolTip, box.folder});
        }
        return rows;
    }();
    return boxes;
}

const QList<ControlRow>& Controls()
{
    // Built on the first call only; later calls return the same list.
    static const QList<ControlRow> rows = BuildControls();
    return rows;
}

// Returns a copy filtered by exact name match, in build order. An unknown name gives an empty
// list.
QList<ControlRow> ControlsOfPanel(const char* panel)
{
    QList<ControlRow> rows;
    for (const ControlRow& row : Controls())
        if (std::strcmp(row.panel, panel) == 0)
            rows.append(row);
    return rows;
}

// Linear search of the nine boxes. The pointer refers into the static list, so it stays valid.
const BoxRow* BoxOf(int key)
{
    for (const BoxRow& box : Boxes())
        if (box.key == key)
            return &box;
    return nullptr;
}

// A fixed list of three keys, built anew on each call.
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
