#pragma once
// The product window's effect column as data: the panels in their order, the group preset boxes
// and every control with its class, label, tool tip, range and step, place and owning box. The
// label, tool tip, panel and range of a key's control (and a box's title and tool tip) come from
// the parameter table (filter/ParameterTable.h); this file adds the layout. The window builds its
// column from these tables (LumivaneDialog::InitParameterControls) and the tests walk the same
// tables against the built controls.
//
// Texts are the untranslated source texts; the window translates them in the context
// "LumivaneDialog" (the Strips panel's label column words stay untranslated).

#include <QList>

namespace ProductControls {

// Which control class a row builds.
enum class Kind {
    IntSlider,
    DoubleSlider,
    Checkbox,
    ListBox,
    RadioGroup,
    Color,          // ColorControl with the eyedropper
    DynamicColor,
    ColorConverter,
    GrayToneCurve,  // ToneCurveControl, grey only
    ColorToneCurve, // ToneCurveControl with RGB and channel curves
    SplitToning,
    VignetteCenter,
    RandomSeed,
    TextureBrowser,
    Separator,      // a sunken line in a box's control area; no key
};

// Where a row's control sits.
enum class Placement {
    Panel,  // directly on the panel, in no box
    Box,    // inside the panel's preset box and a member of it
    Group,  // inside a titled group box below the preset box, still a member of the box
    DyeRow, // in a horizontal row of the Strips panel (check box and colour side by side)
    Frame,  // the Overall Intensity frame above the panels
};

struct Choice
{
    int value;
    const char* text;
};

struct ControlRow
{
    const char* panel;       // object name of the panel ("Color", ..., "Overall Intensity")
    int key;                 // 0 for the separator
    Kind kind;
    const char* label;       // "" where the control brings its own
    const char* toolTip;
    double minimum;
    double maximum;
    double step;             // sliders; integer sliders 1
    Placement placement;
    int box;                 // preset key of the owning box, 0 when none
    const char* group;       // title of the group box (Placement::Group), else ""
    const char* labelColumn; // the labels whose widest sets the label column, '|' between them; "" = 0
    QList<Choice> choices;   // list and radio entries in order
};

struct PanelRow
{
    const char* title;      // untranslated; "&&" shows one ampersand
    const char* objectName;
    bool expandedOnFirstRun;
};

struct BoxRow
{
    int key;
    const char* panel;
    const char* title;      // "" gives a box without frame
    const char* toolTip;
    const char* folder;
};

// Panels top to bottom (the Strips panel only exists with "Show Strip Tab").
const QList<PanelRow>& Panels();
// The preset boxes in creation order.
const QList<BoxRow>& Boxes();
// Every control in build order: the Color panel first, the Overall Intensity frame last.
const QList<ControlRow>& Controls();
// The rows of one panel, in build order.
QList<ControlRow> ControlsOfPanel(const char* panel);
// The box row of a preset key (null when none).
const BoxRow* BoxOf(int key);

// Keys registered by the product filter that no control edits.
QList<int> KeysWithoutControl();

// The disclosure id every box is built with.
int DisclosureId();

} // namespace ProductControls
