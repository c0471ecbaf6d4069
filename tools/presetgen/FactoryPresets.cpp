/*
 * Generates the factory preset files: small presets for each effect group, and whole looks that
 * combine one preset from every group with extra parameter overrides. Groups() builds the
 * catalogue. Each group has a folder name, the key that stores its preset reference, the keys it
 * owns, and its presets, and the first preset is the one a look falls back to. Looks() lists looks
 * that name group presets by folder and preset name. BuildGroupPreset and BuildLook turn these
 * into parameter maps, and WriteFactoryPresets writes the results to files. The same groups list
 * feeds both kinds of file, so a look's references match the group presets written next to it.
 */
#include "FactoryPresets.h"

#include "filter/params/FilterParameters.h"
#include "filter/LumivaneFilter.h"
#include "filter/params/ParameterKeys.h"
#include "filter/PresetParameter.h"
#include "filter/presets/SettingsManager.h"
#include "filter/TextureLayers.h"
#include "filter/params/ToneCurve.h"
#include "filter/presets/XMLSettingWriter.h"

#include <cstdio>
#include <initializer_list>
#include <utility>

namespace presetgen {
namespace {

using Values = QMap<int, QVariant>;
using Points = std::initializer_list<std::pair<float, float>>;

// Every localized text (name, category, description) is stored as a one-entry map keyed by this
// locale, both in BuildGroupPreset and in BuildLook.
const QString kLocale = QStringLiteral("en-us");

// A colour in the text form of the colour value ("RGB: r g b ", with the trailing blank).
QString Rgb(int r, int g, int b)
{
    // Each arg call fills the lowest remaining placeholder, so Rgb(255, 132, 0) gives "RGB: 255
    // 132 0 ".
    return QStringLiteral("RGB: %1 %2 %3 ").arg(r).arg(g).arg(b);
}

// The four curve texts of a tone curve given by its control points (RGB, red, green, blue);
// an empty list is the identity of that channel.
Values Curves(Points rgb, Points red = {}, Points green = {}, Points blue = {})
{
    FlattenedToneCurve flat;
    // The pointer array lets one loop walk the four lists by index 0 to 3. That index is also the
    // curve number read back by GetCurveDataAsText below, so the order RGB, red, green, blue must
    // match the key order of the returned map.
    const Points* channels[4] = {&rgb, &red, &green, &blue};
    for (int c = 0; c < 4; ++c) {
        int n = 0;
        // An empty list becomes the two points (0,0) and (1,1), the straight line, so that
        // channel's count is 2.
        if (channels[c]->size() == 0) {
            flat.points[c][n++] = {0.0f, 0.0f};
            flat.points[c][n++] = {1.0f, 1.0f};
        } else {
            // Points are copied in the order given. For example, "Faded" passes three RGB points,
            // giving a count of 3 for channel 0 and 2 for each identity channel.
            for (const auto& [in, out] : *channels[c])
                flat.points[c][n++] = {in, out};
        }
        // The count tells the curve how many entries of its point array are valid for this
        // channel.
        flat.count[c] = n;
    }
    // Sanitize runs only after all four channels and counts are filled, and before any curve text
    // is read out.
    flat.Sanitize();
    // These four keys are exactly the owned keys of the Tone group, so every Tone preset sets all
    // four curves, including the identity ones.
    return {{Keys::CErg, flat.GetCurveDataAsText(0)},
            {Keys::CEre, flat.GetCurveDataAsText(1)},
            {Keys::CEgr, flat.GetCurveDataAsText(2)},
            {Keys::CEbl, flat.GetCurveDataAsText(3)}};
}

// A texture layer text (the texture's own blend mode, orientation and opacity, switched on).
QString Layer(const QString& file, int blendMode, int orientationMode, float opacity, float zoom = 1.0f,
              bool flipHorizontally = false, bool flipVertically = false)
{
    // A fresh layer is filled field by field and then serialized. Only the fields set here differ
    // from the layer's defaults.
    SingleLayer layer;
    layer.SetFilename(file);
    layer.blendMode = blendMode;
    layer.orientationMode = orientationMode;
    layer.opacity = opacity;
    layer.zoom = zoom;
    // The layer is always switched on here, so any texture passed to Textures or used as an
    // override is visible.
    layer.enabled = true;
    layer.flipHorizontally = flipHorizontally;
    layer.flipVertically = flipVertically;
    // The text form is what the texture layer keys (TBLy, TDLy, TLLy) store.
    return layer.GetValueAsText();
}

// Produces the text of the default texture for a slot. Textures passes 0 for the border, 1 for
// dust and 2 for the leak. The default string is parsed and re-serialized, so it comes out in the
// same GetValueAsText form as Layer's output.
QString OffLayer(int kind)
{
    SingleLayer layer;
    layer.SetValueWithText(GetDefaultTextureString(kind));
    return layer.GetValueAsText();
}

// ---- Effect groups ----------------------------------------------------------------------

Values ColorFilter(int density, const QString& colour, int warmth)
{
    // CFpb is set to true in every colour filter preset. The warm and cool presets use density 0,
    // so only warmth differs between them.
    return {{Keys::CFfd, density}, {Keys::CFfc, colour}, {Keys::CFwa, warmth}, {Keys::CFpb, true}};
}

// The first four values cover the master amount and three tonal ranges. The six per-hue values
// default to 0, so most presets pass just four arguments. The map always has ten entries, matching
// the group's ten keys.
Values Saturation(int master, int shadows, int midtones, int highlights, int reds = 0, int yellows = 0,
                  int greens = 0, int cyans = 0, int blues = 0, int magentas = 0)
{
    return {{Keys::CFsb, master}, {Keys::CSsh, shadows}, {Keys::CSmi, midtones}, {Keys::CShi, highlights},
            {Keys::CSbr, reds},   {Keys::CSby, yellows}, {Keys::CSbg, greens},   {Keys::CSbc, cyans},
            {Keys::CSbb, blues},  {Keys::CSbm, magentas}};
}

// Two inks, each with a strength and a position. The "Off" preset keeps inks and positions but
// sets both strengths to 0.
Values Toning(const QString& ink1, int strength1, int position1, const QString& ink2, int strength2, int position2)
{
    return {{Keys::BW1c, ink1}, {Keys::BW1s, strength1}, {Keys::BW1p, position1},
            {Keys::BW2c, ink2}, {Keys::BW2s, strength2}, {Keys::BW2p, position2}};
}

// CFsl is true in every focus preset. "Off" is sharpen 0 with blur opacity 0, while the radii keep
// ordinary values.
Values Focus(double sharpen, double sharpenRadius, double threshold, int blurOpacity, double blurRadius,
             int lensWarp)
{
    return {{Keys::CFsa, sharpen},     {Keys::CFsr, sharpenRadius}, {Keys::CFst, threshold}, {Keys::CFsl, true},
            {Keys::CFbo, blurOpacity}, {Keys::CFbr, blurRadius},    {Keys::CFlb, lensWarp}};
}

// Shadow, midtone and highlight default to 25, 35 and 10, and only the coarse and heavy presets
// change them. CGau is always true, CGsa is always 1.5, and push goes to BWpu. That makes eleven
// entries, matching the Grain group's keys.
Values Grain(double strength, int format, double relativeSize, int roughness, int colourVariation, double push,
             double shadow = 25.0, double midtone = 35.0, double highlight = 10.0)
{
    return {{Keys::CGst, strength}, {Keys::CGsh, shadow},         {Keys::CGmi, midtone},
            {Keys::CGhi, highlight}, {Keys::CGgo, roughness},      {Keys::CGgc, colourVariation},
            {Keys::BWpu, push},      {Keys::CGau, true},           {Keys::CGff, format},
            {Keys::CGsr, relativeSize}, {Keys::CGsa, 1.5}};
}

// The spread value stays set even when contrast and halation are 0, as in the "Off" preset.
Values Infrared(int contrast, int halation, double spread)
{
    return {{Keys::IRco, contrast}, {Keys::IRho, halation}, {Keys::IRhg, spread}};
}

// The centre LVce is always the text "0.5 0.5", giving seven entries to match the group's seven
// keys.
Values Vignette(int amount, int size, int roundness, int softness, int distortion, int lumps)
{
    return {{Keys::LVva, amount},     {Keys::LVvs, size},      {Keys::LVrn, roundness}, {Keys::LVvf, softness},
            {Keys::LVda, distortion}, {Keys::LVds, lumps},     {Keys::LVce, QStringLiteral("0.5 0.5")}};
}

// An empty string puts that slot's default layer in its place. Every Textures preset therefore
// writes all three layer keys, so choosing one preset clears the layers of another.
Values Textures(const QString& border, const QString& dust, const QString& leak, int opacity = 100, int protect = 25)
{
    return {{Keys::TBLy, border.isEmpty() ? OffLayer(0) : border},
            {Keys::TDLy, dust.isEmpty() ? OffLayer(1) : dust},
            {Keys::TLLy, leak.isEmpty() ? OffLayer(2) : leak},
            {Keys::TLop, opacity},
            {Keys::TLpr, protect},
            {Keys::TLcp, QStringLiteral("0.5 0.5")}};
}

// The catalogue's textures with the settings their own presets give.
QString GrungeFrame() { return Layer("GrungeFrame1_rgb.jpg", 0, 0, 1.0f); }
// Frames and borders use blend 0 and orientation 0 at full opacity.
QString FiledCarrier() { return Layer("FiledCarrierFrame_rgb.jpg", 0, 0, 1.0f); }
QString RoundedMount() { return Layer("RoundedSlideFrame_rgb.jpg", 0, 0, 1.0f); }
QString NegativeEdge() { return Layer("ColorFilmFrame5_rgb.jpg", 0, 0, 1.0f); }
QString DeckleEdge() { return Layer("DeckleEdgePrint_rgb.jpg", 0, 0, 1.0f); }
// The light leaks share blend 2 and orientation 1. Their opacity defaults to 1 and is lowered by
// some looks' overrides.
QString CornerGlow(float opacity = 1.0f) { return Layer("LightLeak_CornerBlob_rgb.jpg", 2, 1, opacity); }
QString EdgeStreak(float opacity = 1.0f) { return Layer("LightLeak_EdgeStreak_rgb.jpg", 2, 1, opacity); }
QString RedFlare(float opacity = 1.0f) { return Layer("LightLeak_RedFlare_rgb.jpg", 2, 1, opacity); }
QString GoldenHaze(float opacity = 1.0f) { return Layer("LightLeak_GoldenHaze_rgb.jpg", 2, 1, opacity); }
// Dust and scratch layers use blend 2 with orientation 0, and their default opacity is below 1.
QString DustAndFibres(float opacity = 0.6f) { return Layer("dust6_rgb.jpg", 2, 0, opacity); }
QString FineDust(float opacity = 0.6f) { return Layer("dust_Fine_rgb.jpg", 2, 0, opacity); }
QString LongScratches(float opacity = 0.7f) { return Layer("scratches_Long_rgb.jpg", 2, 0, opacity); }
// This is the only texture here loaded from an rgba file, and it uses blend 0 unlike the other
// dust layers.
QString DarkHairs(float opacity = 0.8f) { return Layer("DarkHairs_rgba.png", 0, 0, opacity); }

// These names mark the first, default preset of several groups, which BuildLook applies whenever a
// look leaves that group out.
const QString kOff = QStringLiteral("*Off");
const QString kNeutral = QStringLiteral("*Neutral");

}  // namespace

// Groups are appended in the order BuildLook applies them, and each owned-key list must cover
// every key its presets set, for "Custom" detection to work.
QList<Group> Groups()
{
    // The orange is also passed to the Off, warm and cool presets, where density 0 keeps it
    // without effect on density.
    const QString filterOrange = Rgb(255, 132, 0);
    QList<Group> groups;

    // The first entry is the default, so a look without a ColorFilter entry gets "No colour
    // filter".
    groups.append({"ColorFilter", Keys::PRcf, {Keys::CFfd, Keys::CFfc, Keys::CFwa, Keys::CFpb},
                   {
                       {kOff, "No colour filter.", ColorFilter(0, filterOrange, 0)},
                       {"Warm", "A gentle warming of the light.", ColorFilter(0, filterOrange, 30)},
                       {"Strong Warm", "Late afternoon warmth.", ColorFilter(0, filterOrange, 60)},
                       {"Cool", "A gentle cooling of the light.", ColorFilter(0, filterOrange, -30)},
                       {"Strong Cool", "Cold, blue light.", ColorFilter(0, filterOrange, -60)},
                       {"Yellow Filter", "Darkens blue skies a little.", ColorFilter(40, Rgb(255, 210, 0), 0)},
                       {"Orange Filter", "Darkens skies and lightens skin.", ColorFilter(55, filterOrange, 0)},
                       {"Red Filter", "Dark, dramatic skies.", ColorFilter(70, Rgb(230, 30, 20), 0)},
                       {"Green Filter", "Lightens foliage, darkens skin.", ColorFilter(45, Rgb(60, 200, 60), 0)},
                       {"Blue Filter", "Lightens skies, darkens reds.", ColorFilter(40, Rgb(60, 110, 255), 0)},
                   }});

    // Here the first preset is "Default" rather than an off state, so every look without a
    // ColorConversion entry still gets this conversion text.
    groups.append({"ColorConversion", Keys::PRcc, {Keys::BWcc},
                   {
                       {"Default", "A balanced grey conversion.", {{Keys::BWcc, "0 40 -10 0 -40 10"}}},
                       {"Even", "Every colour by its brightness alone.", {{Keys::BWcc, "0 0 0 0 0 0"}}},
                       {"Dark Skies", "Reds bright, blues dark.", {{Keys::BWcc, "50 35 -15 -40 -50 10"}}},
                       {"Bright Skin", "Warm tones light, for portraits.", {{Keys::BWcc, "40 35 -10 -20 -30 20"}}},
                       {"Bright Foliage", "Greens and yellows light.", {{Keys::BWcc, "-10 40 50 10 -30 -10"}}},
                       {"Blue Sensitive", "Blues light, reds dark, as on early plates.",
                        {{Keys::BWcc, "-50 -30 -10 30 50 20"}}},
                   }});

    // "Neutral" comes first, so looks without ColorSaturation get all ten values at 0.
    groups.append({"ColorSaturation", Keys::PRsa,
                   {Keys::CFsb, Keys::CSsh, Keys::CSmi, Keys::CShi, Keys::CSbr, Keys::CSby, Keys::CSbg, Keys::CSbc,
                    Keys::CSbb, Keys::CSbm},
                   {
                       {kNeutral, "Colours as they are.", Saturation(0, 0, 0, 0)},
                       {"Vivid", "Stronger colours, highlights kept clean.", Saturation(35, 10, 0, -10)},
                       {"Very Vivid", "Bold, saturated colours.", Saturation(60, 20, 10, 0)},
                       {"Muted", "Quieter colours.", Saturation(-35, 0, 0, 0)},
                       {"Nearly Monochrome", "Only a trace of colour is left.", Saturation(-80, 0, 0, 0)},
                       {"Faded Highlights", "Colour drains out of the light tones.", Saturation(-10, 0, 0, -50)},
                       {"Warm Hues", "Reds and yellows stronger, blues weaker.",
                        Saturation(0, 0, 0, 0, 20, 25, 0, -20, -30, 0)},
                       {"Cool Hues", "Blues and cyans stronger, reds weaker.",
                        Saturation(0, 0, 0, 0, -20, -20, 0, 20, 25, 0)},
                   }});

    // Curves({}) fills all four channels with the identity line, which is the default for looks
    // without a Tone entry.
    groups.append({"Tone", Keys::PRto, {Keys::CErg, Keys::CEre, Keys::CEgr, Keys::CEbl},
                   {
                       {kNeutral, "No change of tone.", Curves({})},
                       {"Soft Contrast", "Gentle contrast with open shadows.",
                        Curves({{0.0f, 0.04f}, {0.25f, 0.27f}, {0.75f, 0.74f}, {1.0f, 0.97f}})},
                       {"Medium Contrast", "A moderate S-curve.",
                        Curves({{0.0f, 0.0f}, {0.25f, 0.2f}, {0.75f, 0.8f}, {1.0f, 1.0f}})},
                       {"High Contrast", "Deep shadows and bright highlights.",
                        Curves({{0.0f, 0.0f}, {0.2f, 0.1f}, {0.5f, 0.5f}, {0.8f, 0.91f}, {1.0f, 1.0f}})},
                       {"Faded", "Lifted blacks and softened whites.",
                        Curves({{0.0f, 0.13f}, {0.5f, 0.53f}, {1.0f, 0.92f}})},
                       {"Warm Fade", "Lifted, warm shadows and a gentle fade.",
                        Curves({{0.0f, 0.1f}, {0.5f, 0.52f}, {1.0f, 0.94f}}, {{0.0f, 0.06f}, {0.5f, 0.54f}, {1.0f, 1.0f}},
                               {}, {{0.0f, 0.0f}, {0.5f, 0.45f}, {1.0f, 0.9f}})},
                       {"Cross Processed", "Strong contrast with yellow highlights and cyan-blue shadows.",
                        Curves({{0.0f, 0.0f}, {0.25f, 0.18f}, {0.75f, 0.82f}, {1.0f, 1.0f}},
                               {{0.0f, 0.0f}, {0.3f, 0.25f}, {0.7f, 0.8f}, {1.0f, 1.0f}},
                               {{0.0f, 0.02f}, {0.5f, 0.55f}, {1.0f, 1.0f}},
                               {{0.0f, 0.15f}, {0.5f, 0.42f}, {1.0f, 0.75f}})},
                       {"Cool Shadows", "Blue-green in the dark tones.",
                        Curves({}, {{0.0f, 0.0f}, {0.35f, 0.31f}, {1.0f, 1.0f}}, {{0.0f, 0.04f}, {1.0f, 1.0f}},
                               {{0.0f, 0.1f}, {0.4f, 0.43f}, {1.0f, 0.96f}})},
                       {"Dark and Moody", "Darker midtones and dimmed whites.",
                        Curves({{0.0f, 0.0f}, {0.3f, 0.24f}, {0.7f, 0.64f}, {1.0f, 0.93f}})},
                       {"Bright and Airy", "Light, open tones.",
                        Curves({{0.0f, 0.05f}, {0.3f, 0.4f}, {0.7f, 0.82f}, {1.0f, 1.0f}})},
                   }});

    // The default "Off" keeps ink colours but has strength 0 on both inks.
    groups.append({"SplitToning", Keys::PRcz, {Keys::BW1c, Keys::BW1s, Keys::BW1p, Keys::BW2c, Keys::BW2s, Keys::BW2p},
                   {
                       {kOff, "No toning.", Toning(Rgb(252, 202, 0), 0, 100, Rgb(0, 0, 60), 0, 15)},
                       {"Sepia", "Warm brown toning across the tones.",
                        Toning(Rgb(170, 110, 50), 60, 75, Rgb(110, 60, 25), 70, 30)},
                       {"Selenium", "Cool purple-brown in the shadows.",
                        Toning(Rgb(252, 202, 0), 0, 100, Rgb(85, 65, 80), 40, 20)},
                       {"Cyanotype", "Deep blue toning of the whole print.",
                        Toning(Rgb(60, 120, 190), 80, 70, Rgb(10, 50, 120), 90, 25)},
                       {"Gold and Blue", "Golden highlights and blue shadows.",
                        Toning(Rgb(235, 180, 60), 60, 80, Rgb(40, 55, 100), 25, 10)},
                       {"Teal and Orange", "Orange light tones and teal dark tones.",
                        Toning(Rgb(240, 140, 50), 30, 80, Rgb(0, 90, 100), 40, 20)},
                       {"Warm Highlights", "A light cream tint in the highlights.",
                        Toning(Rgb(240, 200, 130), 35, 95, Rgb(0, 0, 60), 0, 15)},
                   }});

    // Only "Soft Corners" sets a lens warp value other than 0.
    groups.append({"Focus", Keys::PRfo,
                   {Keys::CFsa, Keys::CFsr, Keys::CFst, Keys::CFsl, Keys::CFbo, Keys::CFbr, Keys::CFlb},
                   {
                       {kOff, "No sharpening and no blur.", Focus(0.0, 25.0, 0.0, 0, 5.0, 0)},
                       {"Crisp", "Light sharpening of fine detail.", Focus(40.0, 15.0, 4.0, 0, 5.0, 0)},
                       {"Strong Sharpening", "Bold, gritty detail.", Focus(80.0, 25.0, 0.0, 0, 5.0, 0)},
                       {"Soft Glow", "A soft glow laid over the picture.", Focus(0.0, 25.0, 0.0, 35, 20.0, 0)},
                       {"Soft Corners", "Sharp in the middle, soft towards the corners.",
                        Focus(0.0, 25.0, 0.0, 70, 15.0, 80)},
                       {"Dreamy", "A strong, hazy softness.", Focus(0.0, 25.0, 0.0, 60, 40.0, 0)},
                   }});

    // Pushed presets are the only ones with a push value above 0 (1.5 and 2.0), and the default
    // "Off" has strength 0.
    groups.append({"Grain", Keys::PRgr,
                   {Keys::CGst, Keys::CGsh, Keys::CGmi, Keys::CGhi, Keys::CGgo, Keys::CGgc, Keys::BWpu, Keys::CGau,
                    Keys::CGff, Keys::CGsr, Keys::CGsa},
                   {
                       {kOff, "No grain.", Grain(0.0, Keys::fiF1, 1.0, 50, 20, 0.0)},
                       {"Fine 4x5", "Barely visible grain of sheet film.", Grain(60.0, Keys::fiF3, 1.0, 40, 15, 0.0)},
                       {"Fine 120", "Fine grain of medium format.", Grain(70.0, Keys::fiF2, 1.0, 45, 20, 0.0)},
                       {"Medium 35mm", "The grain of an everyday 35mm film.", Grain(85.0, Keys::fiF1, 1.0, 50, 20, 0.0)},
                       {"Coarse 35mm", "Big, rough grain.", Grain(130.0, Keys::fiF1, 1.6, 70, 30, 0.0, 35.0, 45.0, 15.0)},
                       {"Pushed 35mm", "Film pushed a stop and a half: grain and contrast.",
                        Grain(110.0, Keys::fiF1, 1.2, 60, 25, 1.5)},
                       {"Heavy Push", "Film pushed hard: harsh grain, strong contrast.",
                        Grain(130.0, Keys::fiF1, 1.3, 75, 30, 2.0, 40.0, 45.0, 15.0)},
                   }});

    // "Halation Glow" keeps contrast 0 and sets only halation and spread.
    groups.append({"IR", Keys::PRir, {Keys::IRco, Keys::IRho, Keys::IRhg},
                   {
                       {kOff, "No infrared.", Infrared(0, 0, 20.0)},
                       {"Subtle Infrared", "Slightly darker skies and lighter leaves.", Infrared(40, 15, 20.0)},
                       {"Infrared", "Dark skies, glowing foliage.", Infrared(75, 30, 25.0)},
                       {"Strong Infrared", "Black skies, white leaves, wide glow.", Infrared(100, 50, 35.0)},
                       {"Halation Glow", "A glow around bright areas only.", Infrared(0, 45, 30.0)},
                   }});

    // "Tight Circle" is the only preset with a negative size, and "White Edges" the only one with
    // a negative amount.
    groups.append({"Vignette", Keys::PRvi, {Keys::LVva, Keys::LVvs, Keys::LVrn, Keys::LVvf, Keys::LVda, Keys::LVds,
                                            Keys::LVce},
                   {
                       {kOff, "No vignette.", Vignette(0, 20, 60, 90, 20, 40)},
                       {"Subtle", "Slightly darker corners.", Vignette(25, 20, 60, 90, 0, 40)},
                       {"Dark Edges", "Clearly darkened edges.", Vignette(55, 5, 50, 80, 0, 40)},
                       {"Hand Made", "Strong, uneven darkening, as from an old lens hood.",
                        Vignette(60, 15, 40, 80, 50, 35)},
                       {"Tight Circle", "A dark, round frame around the middle.", Vignette(80, -30, 90, 60, 10, 40)},
                       {"White Edges", "Edges fading to white.", Vignette(-55, 10, 60, 90, 0, 40)},
                   }});

    // All five presets fill every slot, using default layers for the empty ones.
    groups.append({"Textures", Keys::PRtx, {Keys::TBLy, Keys::TDLy, Keys::TLLy, Keys::TLop, Keys::TLpr, Keys::TLcp},
                   {
                       {kOff, "No border and no texture.", Textures(QString(), QString(), QString())},
                       {"Grunge Frame and Dust", "A rough black frame over a dusty negative.",
                        Textures(GrungeFrame(), DustAndFibres(), QString())},
                       {"Warm Leak", "Warm light spilling into a corner.", Textures(QString(), QString(), CornerGlow())},
                       {"Scratched Film", "Long scratches and dust.", Textures(QString(), LongScratches(), QString())},
                       {"Deckle Edge Print", "A white, torn-edged print margin.",
                        Textures(DeckleEdge(), QString(), QString())},
                   }});
    // The list is returned by value, and WriteFactoryPresets keeps one copy for writing group
    // presets and building looks.
    return groups;
}

// Each look gives its category, name, description, mode, a map from group folder to preset name,
// and a map of raw key overrides. Folder strings and preset names must match Groups() exactly, or
// BuildLook fails for that look.
QList<Look> Looks()
{
    // Every look passes one of these two values as its mode, which BuildLook writes to FiMO.
    const int C = Keys::l4cf;
    const int W = Keys::l4bw;
    const QString color = QStringLiteral("Color Film");
    const QString vintage = QStringLiteral("Vintage Color");
    const QString bw = QStringLiteral("Black and White");
    const QString toned = QStringLiteral("Toned Prints");
    const QString ir = QStringLiteral("Infrared");
    const QString neutral = QStringLiteral("Neutral");

    return {
        {neutral, "Neutral", "The photograph as it is, in colour.", C, {}, {}},
        {neutral, "Neutral (B&W)", "A plain black-and-white conversion.", W, {}, {}},

        // Colour film.
        {color, "Everyday Color", "Natural colour with a little contrast and fine grain.", C,
         {{"Tone", "Medium Contrast"}, {"ColorSaturation", "Vivid"}, {"Grain", "Fine 120"}}, {}},
        {color, "Vivid Slide", "Saturated colour and deep shadows, like projected slides.", C,
         {{"Tone", "High Contrast"}, {"ColorSaturation", "Very Vivid"}, {"ColorFilter", "Cool"},
          {"Vignette", "Subtle"}, {"Grain", "Fine 4x5"}, {"Focus", "Crisp"}}, {}},
        {color, "Soft Portrait", "Warm, gentle tones and soft skin.", C,
         {{"Tone", "Soft Contrast"}, {"ColorFilter", "Warm"}, {"ColorSaturation", "Muted"},
          {"Focus", "Soft Glow"}, {"Grain", "Fine 120"}, {"Vignette", "Subtle"}}, {}},
        {color, "Warm Summer", "Golden, warm light with strong reds and yellows.", C,
         {{"Tone", "Medium Contrast"}, {"ColorFilter", "Strong Warm"}, {"ColorSaturation", "Warm Hues"},
          {"Vignette", "Subtle"}, {"Grain", "Medium 35mm"}}, {}},
        {color, "Cool Morning", "Cold, blue light and soft contrast.", C,
         {{"Tone", "Cool Shadows"}, {"ColorFilter", "Strong Cool"}, {"ColorSaturation", "Cool Hues"},
          {"Grain", "Fine 120"}}, {}},
        {color, "Teal and Orange", "Orange light tones against teal shadows.", C,
         {{"Tone", "Medium Contrast"}, {"SplitToning", "Teal and Orange"}, {"ColorSaturation", "Vivid"},
          {"Vignette", "Subtle"}}, {}},
        {color, "Muted Matte", "Flat, quiet colour with lifted blacks.", C,
         {{"Tone", "Faded"}, {"ColorSaturation", "Muted"}, {"Grain", "Medium 35mm"}}, {}},
        {color, "Large Format Color", "Clean, detailed colour with the finest grain.", C,
         {{"Tone", "Medium Contrast"}, {"ColorFilter", "Warm"}, {"ColorSaturation", "Vivid"}, {"Focus", "Crisp"},
          {"Grain", "Fine 4x5"}}, {}},
        {color, "Pushed Color", "Grainy, contrasty colour from film pushed in development.", C,
         {{"Tone", "Medium Contrast"}, {"ColorSaturation", "Muted"}, {"Grain", "Pushed 35mm"},
          {"Vignette", "Subtle"}}, {}},
        {color, "Dreamy Glow", "Bright, hazy and glowing.", C,
         {{"Tone", "Bright and Airy"}, {"ColorSaturation", "Faded Highlights"}, {"Focus", "Dreamy"},
          {"IR", "Halation Glow"}, {"Grain", "Fine 120"}},
         {{Keys::TLLy, GoldenHaze(0.7f)}}},
        {color, "Moody Dark", "Dark midtones and dim, cool colour.", C,
         {{"Tone", "Dark and Moody"}, {"ColorSaturation", "Muted"}, {"ColorFilter", "Cool"},
          {"Vignette", "Subtle"}, {"Grain", "Medium 35mm"}}, {}},

        // Vintage colour.
        {vintage, "Faded Memories", "An old, faded colour print with a warm cast.", C,
         {{"Tone", "Warm Fade"}, {"ColorSaturation", "Muted"}, {"Grain", "Medium 35mm"},
          {"Vignette", "Subtle"}},
         {{Keys::TDLy, FineDust(0.5f)}}},
        {vintage, "Cross Processed", "Wild colour shifts and hard contrast, with the edge of the negative.", C,
         {{"Tone", "Cross Processed"}, {"ColorSaturation", "Very Vivid"}, {"Vignette", "Dark Edges"},
          {"Grain", "Medium 35mm"}},
         {{Keys::TBLy, NegativeEdge()}}},
        {vintage, "Two-Strip Color", "Early two-colour film: orange-red and blue-green only.", C,
         {{"Tone", "Medium Contrast"}, {"Grain", "Medium 35mm"}, {"Vignette", "Subtle"}},
         {{Keys::CFs1, true}, {Keys::CFs2, true}, {Keys::CGcs, Keys::CGad},
          {Keys::CFd1, Rgb(255, 120, 70)}, {Keys::CFd2, Rgb(40, 200, 190)}, {Keys::CFd3, Rgb(0, 0, 0)},
          {Keys::CFr1, 100}, {Keys::CFy1, 100}, {Keys::CFg1, 0}, {Keys::CFc1, 0}, {Keys::CFb1, 0}, {Keys::CFm1, 100},
          {Keys::CFr2, 0}, {Keys::CFy2, 40}, {Keys::CFg2, 100}, {Keys::CFc2, 100}, {Keys::CFb2, 100}, {Keys::CFm2, 0},
          {Keys::CFr3, 0}, {Keys::CFy3, 0}, {Keys::CFg3, 0}, {Keys::CFc3, 0}, {Keys::CFb3, 0}, {Keys::CFm3, 0}}},
        {vintage, "Toy Camera", "Vivid colour, dark soft corners and a streak of stray light.", C,
         {{"Tone", "High Contrast"}, {"ColorSaturation", "Very Vivid"}, {"Vignette", "Hand Made"},
          {"Focus", "Soft Corners"}, {"Grain", "Medium 35mm"}},
         {{Keys::TLLy, EdgeStreak(0.9f)}}},
        {vintage, "Golden Hour Leak", "Warm light and a golden leak from the top corner.", C,
         {{"Tone", "Soft Contrast"}, {"ColorFilter", "Warm"}, {"ColorSaturation", "Warm Hues"},
          {"Vignette", "Subtle"}, {"Grain", "Fine 120"}, {"Textures", "Warm Leak"}}, {}},
        {vintage, "Expired Film", "Shifted, faded colour with a red flare, dust and grain.", C,
         {{"Tone", "Cross Processed"}, {"ColorSaturation", "Faded Highlights"}, {"Grain", "Coarse 35mm"},
          {"Vignette", "Hand Made"}},
         {{Keys::TLLy, RedFlare(0.6f)}, {Keys::TDLy, DustAndFibres(0.5f)}}},
        {vintage, "Vintage Print", "A warm, faded print with a torn white margin.", C,
         {{"Tone", "Warm Fade"}, {"ColorSaturation", "Muted"}, {"SplitToning", "Warm Highlights"},
          {"Grain", "Fine 120"}, {"Textures", "Deckle Edge Print"}}, {}},

        // Black and white.
        {bw, "Classic Grain", "A timeless black-and-white look with visible 35mm grain.", W,
         {{"Tone", "Medium Contrast"}, {"Grain", "Medium 35mm"}, {"Vignette", "Subtle"}}, {}},
        {bw, "High Contrast Street", "Hard blacks and whites with pushed grain.", W,
         {{"Tone", "High Contrast"}, {"Grain", "Pushed 35mm"}, {"Vignette", "Dark Edges"},
          {"Focus", "Crisp"}}, {}},
        {bw, "Dramatic Sky", "A red filter for dark skies and bright clouds.", W,
         {{"ColorConversion", "Dark Skies"}, {"ColorFilter", "Red Filter"}, {"Tone", "High Contrast"},
          {"Vignette", "Dark Edges"}, {"Grain", "Fine 120"}}, {}},
        {bw, "Soft Skin", "Light, smooth skin tones for portraits.", W,
         {{"ColorConversion", "Bright Skin"}, {"ColorFilter", "Orange Filter"}, {"Tone", "Soft Contrast"},
          {"Focus", "Soft Glow"}, {"Grain", "Fine 120"}, {"Vignette", "Subtle"}}, {}},
        {bw, "Bright Foliage", "A green filter that lightens leaves and grass.", W,
         {{"ColorConversion", "Bright Foliage"}, {"ColorFilter", "Green Filter"}, {"Tone", "Medium Contrast"},
          {"Grain", "Fine 120"}}, {}},
        {bw, "Fine Art Print", "Smooth tones and sharp detail from sheet film.", W,
         {{"Tone", "Medium Contrast"}, {"ColorConversion", "Default"}, {"ColorFilter", "Yellow Filter"},
          {"Focus", "Crisp"}, {"Grain", "Fine 4x5"}},
         {{Keys::TBLy, RoundedMount()}}},
        {bw, "Heavy Push", "Film pushed hard: coarse grain and stark contrast.", W,
         {{"Tone", "High Contrast"}, {"Grain", "Heavy Push"}, {"Vignette", "Dark Edges"}}, {}},
        {bw, "Matte Grey", "Soft, faded greys without true blacks.", W,
         {{"Tone", "Faded"}, {"ColorConversion", "Even"}, {"Grain", "Medium 35mm"}}, {}},
        {bw, "Grungy Border", "Gritty contrast inside a rough black frame, with dust.", W,
         {{"Tone", "High Contrast"}, {"Grain", "Coarse 35mm"}, {"Vignette", "Hand Made"},
          {"Textures", "Grunge Frame and Dust"}}, {}},
        {bw, "Scratched Film", "An old, worn print of a film: scratches, dust and grain.", W,
         {{"Tone", "Soft Contrast"}, {"Grain", "Coarse 35mm"}, {"Vignette", "Hand Made"},
          {"Focus", "Soft Corners"}},
         {{Keys::TDLy, LongScratches(0.8f)}, {Keys::TBLy, FiledCarrier()}}},
        {bw, "Early Plate", "Blue-sensitive emulsion: dark reds, pale skies, dirt on the print.", W,
         {{"ColorConversion", "Blue Sensitive"}, {"Tone", "Soft Contrast"}, {"Vignette", "Hand Made"},
          {"Grain", "Fine 4x5"}, {"Focus", "Soft Corners"}},
         {{Keys::TDLy, DarkHairs(0.7f)}}},

        // Toned prints.
        {toned, "Sepia Toned", "A warm brown print.", W,
         {{"Tone", "Soft Contrast"}, {"SplitToning", "Sepia"}, {"Grain", "Fine 120"}, {"Vignette", "Subtle"}}, {}},
        {toned, "Selenium Toned", "Deep, cool purple-brown shadows.", W,
         {{"Tone", "Medium Contrast"}, {"SplitToning", "Selenium"}, {"Grain", "Fine 120"}}, {}},
        {toned, "Cyanotype", "A blue print of sun-printing paper.", W,
         {{"Tone", "Soft Contrast"}, {"SplitToning", "Cyanotype"}, {"ColorConversion", "Blue Sensitive"}},
         {{Keys::TDLy, FineDust(0.4f)}}},
        {toned, "Gold and Blue Split", "Golden highlights over blue shadows.", W,
         {{"Tone", "Medium Contrast"}, {"SplitToning", "Gold and Blue"}, {"Grain", "Medium 35mm"}}, {}},

        // Infrared.
        {ir, "Infrared", "Dark skies and white, glowing foliage.", W,
         {{"IR", "Infrared"}, {"ColorConversion", "Dark Skies"}, {"Tone", "Medium Contrast"},
          {"Grain", "Medium 35mm"}}, {}},
        {ir, "Strong Infrared Glow", "Black skies, snow-white leaves and a wide glow.", W,
         {{"IR", "Strong Infrared"}, {"ColorConversion", "Dark Skies"}, {"Tone", "High Contrast"},
          {"Grain", "Coarse 35mm"}, {"Vignette", "Subtle"}}, {}},
        {ir, "False Color Infrared", "Colour infrared: shifted hues and glowing highlights.", C,
         {{"IR", "Infrared"}, {"Tone", "Cross Processed"}, {"ColorSaturation", "Vivid"}}, {}},
    };
}

// Builds a group preset file's map: localized name, empty category and description, then the
// preset's own values.
FilterParametersMap BuildGroupPreset(const GroupPreset& preset)
{
    FilterParametersMap map;
    map.insert(Keys::SEls, QVariantMap{{kLocale, preset.name}});
    // The category is empty, matching the empty category WriteFactoryPresets passes when it builds
    // this preset's file name.
    map.insert(Keys::SElc, QVariantMap{{kLocale, QString()}});
    map.insert(Keys::SEld, QVariantMap{{kLocale, preset.description}});
    // The values are inserted after the three localized texts, and none of the group presets set
    // those keys.
    for (auto it = preset.values.cbegin(); it != preset.values.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

// Applies, in order, the filter's initial parameters, the mode, each group's preset and reference,
// the overrides, and finally the texts. Later steps overwrite earlier ones on shared keys.
FilterParametersMap BuildLook(const Look& look, const QList<Group>& groups)
{
    FilterParameters parameters;
    // Starting from the filter's initial set keeps a value for every key that no group or override
    // touches.
    LumivaneFilter().InitializeParameters(parameters);
    parameters.SetParameter(Keys::FiMO, look.mode);

    for (const Group& group : groups) {
        // Every group starts from its default preset, so a look without it is "off" there.
        const GroupPreset* chosen = &group.presets.front();
        // value() returns an empty string when the look does not name this folder, which keeps the
        // default chosen above.
        const QString wanted = look.groups.value(group.folder);
        if (!wanted.isEmpty()) {
            chosen = nullptr;
            // The loop keeps the last match, but names within each group in Groups() are distinct.
            for (const GroupPreset& p : group.presets)
                if (p.name == wanted)
                    chosen = &p;
            // A misspelt folder name does not reach here, because value() just returns empty and
            // the default is used. Only a named but missing preset stops the look.
            if (!chosen) {
                std::fprintf(stderr, "lumi-presetgen: %s has no group preset %s\n", qPrintable(group.folder),
                             qPrintable(wanted));
                // An empty map tells WriteFactoryPresets the look failed, and the rest of this
                // look is abandoned.
                return FilterParametersMap();
            }
        }
        for (auto it = chosen->values.cbegin(); it != chosen->values.cend(); ++it)
            parameters.SetParameter(it.key(), it.value());
        // The reference becomes "Custom" when any override key is owned by this group. For
        // example, "Dreamy Glow" overrides TLLy, so its Textures reference is Custom while its
        // Tone reference stays factory.
        bool changed = false;
        for (int key : group.keys)
            if (look.overrides.contains(key))
                changed = true;
        // A factory reference names the group folder and the preset, while a custom one has no
        // folder and the name "Custom".
        const PresetParameter reference = changed ? PresetParameter(PresetParameter::Custom, QString(), "Custom")
                                                  : PresetParameter(PresetParameter::Factory, group.folder, chosen->name);
        // The reference is written under the group's own key, next to the values it describes.
        parameters.SetParameter(group.presetKey, reference.GetValueAsText());
    }
    // Overrides come after all groups so they replace preset values. "Two-Strip Color" sets keys
    // that no group owns, so all its references stay factory.
    for (auto it = look.overrides.cbegin(); it != look.overrides.cend(); ++it)
        parameters.SetParameter(it.key(), it.value());

    // The texts are set last so the initial parameters cannot leave a different name, category or
    // description.
    parameters.SetParameter(Keys::SEls, QVariantMap{{kLocale, look.name}});
    parameters.SetParameter(Keys::SElc, QVariantMap{{kLocale, look.category}});
    parameters.SetParameter(Keys::SEld, QVariantMap{{kLocale, look.description}});
    return parameters;
}

// Writes every group preset and every look, and keeps going after a failure so one bad file does
// not stop the rest.
bool WriteFactoryPresets(const QString& dataFolder)
{
    bool ok = true;
    // The groups are built once, so looks are resolved against the same presets written in the
    // loop below.
    const QList<Group> groups = Groups();
    for (const Group& group : groups) {
        for (const GroupPreset& preset : group.presets) {
            // Group presets land in dataFolder/<folder>/, with file names built from an empty
            // category and the preset name.
            const QString path = dataFolder + QLatin1Char('/') + group.folder + QLatin1Char('/') +
                                 SettingsManager::FilenameFromCategoryAndName(QString(), preset.name);
            // The group folder is passed as the third argument, whereas looks pass "Lumivane".
            if (!XMLSettingWriter().WriteSettingsToFile(path, BuildGroupPreset(preset), group.folder)) {
                std::fprintf(stderr, "lumi-presetgen: cannot write %s\n", qPrintable(path));
                ok = false;
            }
        }
    }
    // All looks share one folder, and their file names include the look's category.
    const QString wholeFolder = dataFolder + QStringLiteral("/Lumivane/");
    for (const Look& look : Looks()) {
        const FilterParametersMap map = BuildLook(look, groups);
        const QString path = wholeFolder + SettingsManager::FilenameFromCategoryAndName(look.category, look.name);
        // The empty check comes first, so a look that failed to build is never written and is
        // reported with the same message as a write failure.
        if (map.isEmpty() || !XMLSettingWriter().WriteSettingsToFile(path, map, QStringLiteral("Lumivane"))) {
            std::fprintf(stderr, "lumi-presetgen: cannot write %s\n", qPrintable(path));
            ok = false;
        }
    }
    // The result is false if any group preset or look failed. All files are still attempted.
    return ok;
}

}  // namespace presetgen
