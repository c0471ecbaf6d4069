/*
 * Builds, once, the constant list of rows that describes each key of the filter, and offers lookup
 * by key and the value test that enable and show rules use. Each row is written as a Row chain:
 * its setters fill one Parameter, and its conversion operator hands that Parameter to the braced
 * list that BuildTable returns. Parameters keeps the list in a function-local static, so the first
 * call builds it and every later call, and Find, reads the same storage. Rules name other rows
 * only by key and a Test, and Passes evaluates that Test against a value read as the row's type.
 */
#include "filter/params/ParameterTable.h"

#include "filter/params/ParameterKeys.h"

#include <QtGlobal>

#include <type_traits>

namespace ParameterTable {

namespace {

// Marks a literal for extraction into the translation context of the editor dialog and yields the
// literal unchanged, so labels and tool tips are stored untranslated; the undef after the table
// keeps the macro out of the rest of the file.
#define T(text) QT_TRANSLATE_NOOP("LumivaneDialog", text)

using namespace Keys;
using P = Panel;

// Short aliases for the four value types the rows use; Passes reads Double differently from the
// others, so a row's type also decides how rule tests on it are evaluated.
constexpr auto Bool = QMetaType::Bool;
constexpr auto Int = QMetaType::Int;
constexpr auto Double = QMetaType::Double;
constexpr auto Text = QMetaType::QString;

// A preset reference names a factory preset; "-8-" stands for the '*' that starts the name of a
// built-in choice ("*Off", "*Neutral").
constexpr const char* kFactoryOff = "Factory: -8-Off";
constexpr const char* kFactoryNeutral = "Factory: -8-Neutral";

// One row, written as a chain: Row(key, name, type, default).Range(...).Control(...).EnabledWhen(...).
class Row
{
public:
    // The default is a number, a flag or a text, stored as the row's type.
    template <typename V>
    Row(int key, const char* name, QMetaType::Type type, V value)
    {
        // Name, label and tool tip are kept as raw pointers; every call below passes string
        // literals, which live for the whole program.
        m_p.key = key;
        m_p.name = name;
        m_p.type = type;
        // Text defaults are widened from Latin-1 into a QString; numbers and flags are wrapped as
        // given.
        if constexpr (std::is_same_v<V, const char*>)
            m_p.defaultValue = QVariant(QString::fromLatin1(value));
        else
            m_p.defaultValue = QVariant(value);
        // Converting to the declared type makes the stored default match the row's type even when
        // the literal's type differs, e.g. an integer 0 given for a Double row would be stored as
        // 0.0.
        m_p.defaultValue.convert(QMetaType(type));
        // Every row starts in the group common to all filter modes; Group overrides this for the
        // saturation and grey-conversion rows, which belong to one mode each.
        m_p.group = FMAF;
    }
    Row& Group(int group)
    {
        m_p.group = group;
        return *this;
    }
    Row& NotSerialised()
    {
        // Used for rows kept out of presets, here the unsaved-changes flag and the texture type.
        m_p.serialise = false;
        return *this;
    }
    // The render's range; a slider shows it with the given step.
    Row& Range(double minimum, double maximum, double step = 1)
    {
        // Marks the row for the render's clamp; rows never given a Range stay unbounded, with
        // their limits and step left at 0.
        m_p.bounded = true;
        // Range also resets the slider's lower end to the minimum, so SliderFrom must come after
        // Range in the chain, or its value is overwritten.
        m_p.minimum = m_p.controlMinimum = minimum;
        m_p.maximum = maximum;
        // The step defaults to 1, which suits Int rows; Double rows that need a finer slider pass
        // 0.1.
        m_p.step = step;
        return *this;
    }
    // The slider starts above the render's lower end.
    Row& SliderFrom(double minimum)
    {
        m_p.controlMinimum = minimum;
        return *this;
    }
    Row& Control(Panel panel, const char* label = "", const char* toolTip = "")
    {
        m_p.panel = panel;
        // The empty defaults let a row that is given only a panel, like the curve and ink rows,
        // leave its texts to the control itself.
        m_p.label = label;
        m_p.toolTip = toolTip;
        return *this;
    }
    Row& EnabledWhen(Condition trigger, Condition also = {}, bool grainSwitch = false)
    {
        // Appends rather than replaces, so a row may carry several rules that each react to a
        // different trigger: the film format row is enabled by one rule fired by grain strength,
        // with automatic size as the second condition, and by another rule fired by automatic
        // size, with strength as the second condition.
        m_p.rules.append(Rule{Rule::Enable, trigger, also, grainSwitch});
        return *this;
    }
    Row& ShownWhen(Condition trigger)
    {
        // Show rules never carry a second condition or the grain switch.
        m_p.rules.append(Rule{Rule::Show, trigger, {}, false});
        return *this;
    }
    // Lets a Row stand directly in BuildTable's braced list; each conversion yields the
    // accumulated Parameter by value.
    operator Parameter() const { return m_p; }

private:
    // The row being built; each setter writes into it and returns the Row so that calls chain.
    Parameter m_p;
};

// The grain controls follow the strength and the grain switch.
constexpr Condition kGrainStrength{CGst, Test::Positive};
// Names the third argument of EnabledWhen for the grain rows; each of them passes it together with
// kGrainStrength as the trigger.
constexpr bool kGrainSwitch = true;

// Each Row is converted to a Parameter as the list is formed, so a default, range or rule changed
// here changes it for everything that reads Parameters(). Rules refer to rows only by key, so a
// rule may name a row listed later: the filter colour's rule names the density row below it.
QList<Parameter> BuildTable()
{
    // These conditions are shared by several rows. The blur test reads an Int opacity and the
    // sharpen test reads a Double amount. The vignette test uses NonZero because negative amounts
    // give a white vignette and must enable its controls too.
    const Condition blur{CFbo, Test::Positive};
    const Condition sharpen{CFsa, Test::Positive};
    const Condition vignette{LVva, Test::NonZero};
    // One marked text, reused by the fifteen yellow, green, cyan, blue and magenta strip rows as
    // their tool tip.
    const char* const stripColors = T("Colors Help");
    // Registration order; it matters only for 'RndS', which the framework registers again.
    return {
        Row(FiMO, "Filter Mode", Int, l4cf).Control(P::Color, T("Film Type"), T("Color or Black & White Film")),
        Row(FUsC, "Unsaved Changes", Bool, true).NotSerialised(),
        // The render's lower end 0 gives the input back; the slider starts at 20.
        Row(OvIn, "Output Intensity", Int, 100).Range(0, 100).SliderFrom(20)
            .Control(P::OverallIntensity, T("Overall Intensity"), T("Amount the filter will affect the image.")),
        Row(BWpu, "Push Processing", Double, 0.0).Range(0, 3, 0.1)
            .Control(P::Grain, T("Push Processing"), T("Increases contrast and grain.  Slightly loses detail.")),

        // Focus.
        Row(PRfo, "Focus Preset", Text, kFactoryOff).Control(P::Focus, "", T("Select the preset for the focus tab")),
        Row(CFbo, "Blur Opacity", Int, 0).Range(0, 100)
            .Control(P::Focus, T("Opacity"), T("Visibility of the blurring effect")),
        Row(CFbr, "Blur Radius", Double, 5.0).Range(1, 100)
            .Control(P::Focus, T("Radius"),
                     T("Distance that features are smeared (relative to image size, rather than in pixels)"))
            .EnabledWhen(blur),
        Row(CFlb, "Blur Lens", Int, 0).Range(0, 100)
            .Control(P::Focus, T("Lens Warp"), T("Amount the lens blurs the edges of the image relative to the center"))
            .EnabledWhen(blur),
        Row(CFsa, "Sharpen Amount", Double, 0.0).Range(0, 100)
            .Control(P::Focus, T("Amount"), T("Amount to apply unsharp masking")),
        Row(CFsr, "Sharpen Radius", Double, 25.0).Range(1, 100)
            .Control(P::Focus, T("Radius"),
                     T("Radius for unsharp masking (relative to image size, rather than in pixels)"))
            .EnabledWhen(sharpen),
        Row(CFst, "Sharpen Threshold", Double, 0.0).Range(0, 100)
            .Control(P::Focus, T("Threshold"), T("Threshold for unsharp masking"))
            .EnabledWhen(sharpen),
        Row(CFsl, "Sharpen Brightness Only", Bool, true)
            .Control(P::Focus, T("Sharpen Brightness Only"),
                     T("Preserve color by sharpening only the brightness channel"))
            .EnabledWhen(sharpen),

        // Grain.
        Row(PRgr, "Grain Preset", Text, kFactoryOff).Control(P::Grain, "", T("Select the preset for the grain tab")),
        Row(CGst, "Grain Strength", Double, 0.0).Range(0, 200)
            .Control(P::Grain, T("Overall Grain Strength"), T("Affects grain visibility in all areas")),
        Row(CGsh, "Shadow", Double, 25.0).Range(0, 100)
            .Control(P::Grain, T("Shadow"), T("Visibility of density variations in shadows"))
            .EnabledWhen(kGrainStrength, {}, kGrainSwitch),
        Row(CGmi, "Midtone", Double, 35.0).Range(0, 100)
            .Control(P::Grain, T("Midtone"), T("Visibility of density variations in midtones"))
            .EnabledWhen(kGrainStrength, {}, kGrainSwitch),
        Row(CGhi, "Highlight", Double, 10.0).Range(0, 100)
            .Control(P::Grain, T("Highlight"), T("Visibility of density variations in highlights"))
            .EnabledWhen(kGrainStrength, {}, kGrainSwitch),
        Row(CGgo, "Roughness", Int, 50).Range(0, 100)
            .Control(P::Grain, T("Roughness"), T("Controls the sharpness of grain edges"))
            .EnabledWhen(kGrainStrength, {}, kGrainSwitch),
        Row(CGau, "Automatic Grain Size", Bool, true)
            .Control(P::Grain, T("Automatic"),
                     T("When on, grain size is determined from the film format and image size"))
            .EnabledWhen(kGrainStrength, {}, kGrainSwitch),
        Row(CGff, "Film Format", Int, fiF1)
            .Control(P::Grain, T("Film Format:"),
                     T("Size of the film being simulated (larger format results in smaller grain)"))
            .EnabledWhen(kGrainStrength, {CGau, Test::On}, kGrainSwitch)
            .EnabledWhen({CGau, Test::On}, kGrainStrength),
        Row(CGsr, "Relative Grain Size", Double, 1.0).Range(0.2, 5, 0.1)
            .Control(P::Grain, T("Relative Size"),
                     T("Nudges the grain size that is determined from film format and image size"))
            .EnabledWhen(kGrainStrength, {}, kGrainSwitch)
            .ShownWhen({CGau, Test::On}),
        Row(CGsa, "Absolute Grain Size", Double, 1.5).Range(1, 15, 0.1)
            .Control(P::Grain, T("Pixel Size"),
                     T("Diameter of the density variations (in pixels), independent of film format or image size"))
            .EnabledWhen(kGrainStrength, {}, kGrainSwitch)
            .ShownWhen({CGau, Test::Off}),

        // Tone curve: the identity curve on every channel.
        Row(PRto, "Tone Preset", Text, kFactoryNeutral)
            .Control(P::ToneCurve, T("Tone"), T("Select the preset for the tone")),
        Row(CErg, "RGB", Text, "RGBCurve: 2 0 0 0 0 0 0 1 1").Control(P::ToneCurve),
        Row(CEre, "Red", Text, "RedCurve: 2 0 0 0 0 0 0 1 1").Control(P::ToneCurve),
        Row(CEgr, "Green", Text, "GreenCurve: 2 0 0 0 0 0 0 1 1").Control(P::ToneCurve),
        Row(CEbl, "Blue", Text, "BlueCurve: 2 0 0 0 0 0 0 1 1").Control(P::ToneCurve),

        // Vignette.
        Row(PRvi, "Vignette Preset", Text, kFactoryOff).Control(P::Vignette, "", T("Select the preset for vignette")),
        Row(LVva, "Vignette Amount", Int, 0).Range(-100, 100)
            .Control(P::Vignette, T("Amount"),
                     T("Intensity of vignette. If you set the value to 0, the vignette will disappear. Negative values "
                       "create a white vignette, positive values create a black vignette.")),
        Row(LVvs, "Vignette Size", Int, 20).Range(-100, 100)
            .Control(P::Vignette, T("Size"),
                     T("The radius of the vignette. Negative values shrink the vignette, positive values enlarge it."))
            .EnabledWhen(vignette),
        Row(LVrn, "Vignette Squareness", Int, 60).Range(-100, 100)
            .Control(P::Vignette, T("Roundness"),
                     T("Controls the shape of the vignette. Negative values make it square, positive values make it "
                       "circular."))
            .EnabledWhen(vignette),
        Row(LVvf, "Vignette Feather", Int, 90).Range(0, 100)
            .Control(P::Vignette, T("Softness"), T("Controls how abruptly the image fades out."))
            .EnabledWhen(vignette),
        Row(LVda, "Vignette Distortion Amount", Int, 20).Range(0, 100)
            .Control(P::Vignette, T("Distortion"),
                     T("Amount to randomly displace the edge of the vignette for a more handmade look."))
            .EnabledWhen(vignette),
        Row(LVds, "Vignette Distortion Size", Int, 40).Range(1, 100)
            .Control(P::Vignette, T("Lump Size"), T("Size of the lumps in the distorted vignette"))
            .EnabledWhen(vignette)
            .EnabledWhen({LVda, Test::NonZero}),
        Row(LVce, "Vignette Center", Text, "0.5 0.5")
            .Control(P::Vignette, T("Vignette Location:"),
                     T("Position the vignette by clicking this button and then select the center point in the display "
                       "area"))
            .EnabledWhen(vignette),
        Row(TLcp, "Texture Center", Text, "0.5 0.5").Control(P::BordersAndTextures),
        Row(RndS, "Random Seed", Int, 1).Range(1, 9999).Control(P::Vignette),

        // Colour filter; the warming and cooling colours have no control.
        Row(CFwc, "Warming Color", Text, "RGB: 255 228 191"),
        Row(CFco, "Cooling Color", Text, "RGB: 191 243 255"),
        Row(PRcf, "Color Filter Preset", Text, kFactoryOff)
            .Control(P::Color, T("Color Filter"), T("Select the preset for the color filter")),
        Row(CFfc, "Filter Color", Text, "RGB: 255 132 0 ")
            .Control(P::Color, T("Color"), T("Color of a simulated filter in front of the lens"))
            .EnabledWhen({CFfd, Test::Positive}),
        Row(CFfd, "Filter Density", Int, 0).Range(0, 100)
            .Control(P::Color, T("Density"), T("Higher values make the filter color the light more intensely")),
        Row(CFwa, "Cooling/Warming", Int, 0).Range(-100, 100)
            .Control(P::Color, T("Cool/Warm"),
                     T("Positive values warm the image, negative values cool it (independent of color filtering "
                       "above)")),
        Row(CFpb, "Preserve Brightness", Bool, true)
            .Control(P::Color, T("Preserve Luminosity"),
                     T("Prevents luminosity changes due to color filtering or cooling/warming")),

        // Saturation (colour film only).
        Row(PRsa, "Color Saturation Preset", Text, kFactoryNeutral).Group(l4cf)
            .Control(P::Color, T("Color Saturation"), T("Select the preset for color saturation")),
        Row(CFsb, "Master Saturation", Int, 0).Group(l4cf).Range(-100, 100)
            .Control(P::Color, T("Master"), T("Amount to increase/decrease overall saturation")),
        Row(CSbr, "Red Saturation", Int, 0).Group(l4cf).Range(-100, 100)
            .Control(P::Color, T("Reds"), T("Amount to saturate red areas")),
        Row(CSby, "Yellow Saturation", Int, 0).Group(l4cf).Range(-100, 100)
            .Control(P::Color, T("Yellows"), T("Amount to saturate yellow areas")),
        Row(CSbg, "Green Saturation", Int, 0).Group(l4cf).Range(-100, 100)
            .Control(P::Color, T("Greens"), T("Amount to saturate green areas")),
        Row(CSbc, "Cyan Saturation", Int, 0).Group(l4cf).Range(-100, 100)
            .Control(P::Color, T("Cyans"), T("Amount to saturate cyan areas")),
        Row(CSbb, "Blue Saturation", Int, 0).Group(l4cf).Range(-100, 100)
            .Control(P::Color, T("Blues"), T("Amount to saturate blue areas")),
        Row(CSbm, "Magenta Saturation", Int, 0).Group(l4cf).Range(-100, 100)
            .Control(P::Color, T("Magentas"), T("Amount to saturate magenta areas")),
        Row(CSsh, "Shadow Saturation", Int, 0).Group(l4cf).Range(-100, 100)
            .Control(P::Color, T("Shadows"),
                     T("Amount to increase/decrease overall saturation in shadows (dark areas)")),
        Row(CSmi, "Midtone Saturation", Int, 0).Group(l4cf).Range(-100, 100)
            .Control(P::Color, T("Midtones"), T("Amount to increase/decrease overall saturation in midtones")),
        Row(CShi, "Highlight Saturation", Int, 0).Group(l4cf).Range(-100, 100)
            .Control(P::Color, T("Highlights"),
                     T("Amount to increase/decrease overall saturation in highlights (bright areas)")),

        Row(CGgc, "Color Variation", Int, 20).Range(0, 100)
            .Control(P::Grain, T("Color Variation"), T("Controls how much hue and saturation change"))
            .EnabledWhen(kGrainStrength, {}, kGrainSwitch),

        // Film strips.
        Row(CGcs, "Color System", Int, CGad).Control(P::Strips, T("Color System:"), T("Color System Help")),
        Row(CFs1, "Enable Strip 1", Bool, false).Control(P::Strips, T("Enable Dye 1"), T("Dye Color Help Help")),
        Row(CFs2, "Enable Strip 2", Bool, false).Control(P::Strips, T("Enable Dye 2"), T("Dye Color Help Help")),
        Row(CFs3, "Enable Strip 3", Bool, false).Control(P::Strips, T("Enable Dye 3"), T("Dye Color Help Help")),
        Row(CFd1, "Dye Color 1", Text, "RGB: 255 0 0 ").Control(P::Strips, T("Dye Color 1:"), T("Dye Color Help")),
        Row(CFd2, "Dye Color 2", Text, "RGB: 0 255 0 ").Control(P::Strips, T("Dye Color 2:"), T("Dye Color Help")),
        Row(CFd3, "Dye Color 3", Text, "RGB: 0 0 255 ").Control(P::Strips, T("Dye Color 3:"), T("Dye Color Help")),
        Row(CFr1, "Red Filter 1", Int, 100).Range(-200, 200).Control(P::Strips, T("Reds"), T("Reds Help")),
        Row(CFr2, "Red Filter 2", Int, 0).Range(-200, 200).Control(P::Strips, T("Reds"), T("Reds Help")),
        Row(CFr3, "Red Filter 3", Int, 0).Range(-200, 200).Control(P::Strips, T("Reds"), T("Reds Help")),
        Row(CFy1, "Yellow Filter 1", Int, 100).Range(-200, 200).Control(P::Strips, T("Yellows"), stripColors),
        Row(CFy2, "Yellow Filter 2", Int, 100).Range(-200, 200).Control(P::Strips, T("Yellows"), stripColors),
        Row(CFy3, "Yellow Filter 3", Int, 0).Range(-200, 200).Control(P::Strips, T("Yellows"), stripColors),
        Row(CFg1, "Green Filter 1", Int, 0).Range(-200, 200).Control(P::Strips, T("Greens"), stripColors),
        Row(CFg2, "Green Filter 2", Int, 100).Range(-200, 200).Control(P::Strips, T("Greens"), stripColors),
        Row(CFg3, "Green Filter 3", Int, 0).Range(-200, 200).Control(P::Strips, T("Greens"), stripColors),
        Row(CFc1, "Cyan Filter 1", Int, 0).Range(-200, 200).Control(P::Strips, T("Cyans"), stripColors),
        Row(CFc2, "Cyan Filter 2", Int, 100).Range(-200, 200).Control(P::Strips, T("Cyans"), stripColors),
        Row(CFc3, "Cyan Filter 3", Int, 100).Range(-200, 200).Control(P::Strips, T("Cyans"), stripColors),
        Row(CFb1, "Blue Filter 1", Int, 0).Range(-200, 200).Control(P::Strips, T("Blues"), stripColors),
        Row(CFb2, "Blue Filter 2", Int, 0).Range(-200, 200).Control(P::Strips, T("Blues"), stripColors),
        Row(CFb3, "Blue Filter 3", Int, 100).Range(-200, 200).Control(P::Strips, T("Blues"), stripColors),
        Row(CFm1, "Magenta Filter 1", Int, 100).Range(-200, 200).Control(P::Strips, T("Magentas"), stripColors),
        Row(CFm2, "Magenta Filter 2", Int, 0).Range(-200, 200).Control(P::Strips, T("Magentas"), stripColors),
        Row(CFm3, "Magenta Filter 3", Int, 100).Range(-200, 200).Control(P::Strips, T("Magentas"), stripColors),

        // Infrared.
        Row(PRir, "IR Preset", Text, kFactoryOff).Control(P::IR, "", T("Select the preset for infrared conversion")),
        Row(IRco, "Color Contrast", Int, 0).Range(0, 100)
            .Control(P::IR, T("Color Contrast"), T("Darken blues (like skies) and brighten greens (like plants)")),
        Row(IRho, "Halation Opacity", Int, 0).Range(0, 100)
            .Control(P::IR, T("Halation Opacity"), T("Visibility of the glow around bright areas")),
        Row(IRhg, "Halation Spread", Double, 20.0).Range(1, 100)
            .Control(P::IR, T("Halation Spread"), T("Size of the glow around bright areas"))
            .EnabledWhen({IRho, Test::NonZero}),

        // Split toning: one control edits the six inks.
        Row(PRcz, "Split Toning", Text, kFactoryOff)
            .Control(P::ToneCurve, T("Split Toning"), T("Select the preset for split toning")),
        Row(BW1c, "Ink 1 Color", Text, "RGB: 252 202 0 ").Control(P::ToneCurve),
        Row(BW1s, "Ink 1 Strength", Int, 0).Range(0, 100).Control(P::ToneCurve),
        Row(BW1p, "Ink 1 Position", Int, 100).Range(0, 100).Control(P::ToneCurve),
        Row(BW2c, "Ink 2 Color", Text, "RGB: 0 0 60 ").Control(P::ToneCurve),
        Row(BW2s, "Ink 2 Strength", Int, 0).Range(0, 100).Control(P::ToneCurve),
        Row(BW2p, "Ink 2 Position", Int, 15).Range(0, 100).Control(P::ToneCurve),

        // Grey conversion (black-and-white film only).
        Row(PRcc, "Color Conversion Preset", Text, "Factory: Default").Group(l4bw)
            .Control(P::Color, T("Color Sensitivity"), T("Select the preset for color conversion")),
        Row(BWcc, "Color Converter", Text, "0 40 -10 0 -40 10").Group(l4bw).Control(P::Color),

        // Textures: the texture chooser edits the layers, their centre, opacity and protection.
        Row(PRtx, "Texture Preset", Text, kFactoryOff),
        Row(TLop, "Texture Opacity", Int, 100).Range(0, 100).Control(P::BordersAndTextures),
        Row(TLpr, "Protect Center", Int, 25).Range(0, 100).Control(P::BordersAndTextures),
        Row(TBLy, "Border Texture Layer", Text,
            "GrungeFrame1_rgb.jpg*^*0*^*0*^*1*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*1")
            .Control(P::BordersAndTextures),
        Row(TDLy, "Dust & Scratches Texture Layer", Text,
            "dust6_rgb.jpg*^*2*^*0*^*0.6*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*1")
            .Control(P::BordersAndTextures),
        Row(TLLy, "Light Leak Texture Layer", Text,
            "LightLeak_CornerBlob_rgb.jpg*^*2*^*1*^*1*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*1")
            .Control(P::BordersAndTextures),
        Row(TxMO, "Texture Type", Text, "Border").NotSerialised(), // the layer kind a texture preset holds; no control
    };
}

#undef T

} // namespace

// The language guarantees that concurrent first calls initialise the static only once; the list is
// never changed afterwards, so references and pointers into it stay valid for the life of the
// process.
const QList<Parameter>& Parameters()
{
    static const QList<Parameter> table = BuildTable();
    return table;
}

const Parameter* Find(int key)
{
    // Linear scan in registration order; the first row with a matching key is returned, and the
    // pointer refers into the static list.
    for (const Parameter& p : Parameters())
        if (p.key == key)
            return &p;
    // Callers must check for null before reading the row.
    return nullptr;
}

bool Passes(Test test, const QVariant& value, QMetaType::Type type)
{
    switch (test) {
    case Test::Positive:
        // Double rows are read as double so that fractions count: a grain strength of 0.5 passes
        // Positive, whereas toInt would give 0 and fail. Every other type, Bool included, is read
        // through toInt.
        return type == QMetaType::Double ? value.toDouble() > 0 : value.toInt() > 0;
    case Test::NonZero:
        return type == QMetaType::Double ? value.toDouble() != 0 : value.toInt() != 0;
    case Test::On:
        // On and Off use toBool whatever the type, so a non-zero Int would also count as on.
        return value.toBool();
    case Test::Off:
        return !value.toBool();
    }
    // Every named test returns inside the switch; only a Test value outside the enumerators
    // reaches here, and it never passes.
    return false;
}

} // namespace ParameterTable
