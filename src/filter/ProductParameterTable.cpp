// The product parameter table: every key of the film-look filter with its type, default,
// display name, group and serialisation flag, registered in the order below (which matters only
// for 'RndS', registered here in 'FMAF' and again by the framework in group 0).

#include "filter/LumivaneFilter.h"

#include "filter/params/ParameterKeys.h"
#include "filter/params/ParameterTypeRegistry.h"
#include "filter/PresetParameter.h"
#include "filter/TextureLayers.h"
#include "filter/params/ToneCurve.h"
#include "imaging/qt/TWColor.h"

#include <new>

QString GetDefaultTextureString(int kind)
{
    switch (kind) {
    case 0:
        return QStringLiteral("GrungeFrame1_rgb.jpg*^*0*^*0*^*1*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*1.0");
    case 1:
        return QStringLiteral("dust6_rgb.jpg*^*2*^*0*^*0.6*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*1.0");
    case 2:
        return QStringLiteral("LightLeak_CornerBlob_rgb.jpg*^*2*^*1*^*1*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*0*^*1.0");
    default:
        return QString();
    }
}

namespace {

QString FactoryPreset(const char* name)
{
    // The group folder is not part of the reference text.
    return PresetParameter(PresetParameter::Factory, QString(), QString::fromLatin1(name))
        .GetValueAsText();
}

QString RGBText(unsigned char r, unsigned char g, unsigned char b)
{
    TWColor color;
    color.SetRGB(r, g, b);
    return color.GetComponentsAsText();
}

QString DefaultLayerText(int kind)
{
    SingleLayer layer;
    layer.SetValueWithText(GetDefaultTextureString(kind));
    return layer.GetValueAsText();
}

}  // namespace

void LumivaneFilter::RegisterParameterTypes()
{
    RegisterParameterTypes(ParameterTypeRegistry::single);
}

void LumivaneFilter::RegisterParameterTypes(ParameterTypeRegistry& registry)
{
    using Keys::FMAF;
    using Keys::l4bw;
    using Keys::l4cf;
    constexpr auto Bool = QMetaType::Bool;
    constexpr auto Int = QMetaType::Int;
    constexpr auto Double = QMetaType::Double;
    constexpr auto String = QMetaType::QString;
    auto add = [&registry](int key, QMetaType::Type type, const QVariant& value, const char* name, int group,
                           bool serialise) {
        registry.AddParameter(key, type, value, QString::fromLatin1(name), group, serialise);
    };
    auto text = [](const char* s) { return QVariant(QString::fromLatin1(s)); };

    add(Keys::FiMO, Int, Keys::l4cf, "Filter Mode", FMAF, true);                                    // 1
    add(Keys::FUsC, Bool, true, "Unsaved Changes", FMAF, false);                                    // 2
    add(Keys::OvIn, Int, 100, "Output Intensity", FMAF, true);                                      // 3
    add(Keys::BWpu, Double, 0.0, "Push Processing", FMAF, true);                                    // 4
    add(Keys::PRfo, String, FactoryPreset("*Off"), "Focus Preset", FMAF, true);                     // 5
    add(Keys::CFbo, Int, 0, "Blur Opacity", FMAF, true);                                            // 6
    add(Keys::CFbr, Double, 5.0, "Blur Radius", FMAF, true);                                        // 7
    add(Keys::CFlb, Int, 0, "Blur Lens", FMAF, true);                                               // 8
    add(Keys::CFsa, Double, 0.0, "Sharpen Amount", FMAF, true);                                     // 9
    add(Keys::CFsr, Double, 25.0, "Sharpen Radius", FMAF, true);                                    // 10
    add(Keys::CFst, Double, 0.0, "Sharpen Threshold", FMAF, true);                                  // 11
    add(Keys::CFsl, Bool, true, "Sharpen Brightness Only", FMAF, true);                             // 12
    add(Keys::PRgr, String, FactoryPreset("*Off"), "Grain Preset", FMAF, true);                     // 13
    add(Keys::CGst, Double, 0.0, "Grain Strength", FMAF, true);                                     // 14
    add(Keys::CGsh, Double, 25.0, "Shadow", FMAF, true);                                            // 15
    add(Keys::CGmi, Double, 35.0, "Midtone", FMAF, true);                                           // 16
    add(Keys::CGhi, Double, 10.0, "Highlight", FMAF, true);                                         // 17
    add(Keys::CGgo, Int, 50, "Roughness", FMAF, true);                                              // 18
    add(Keys::CGau, Bool, true, "Automatic Grain Size", FMAF, true);                                // 19
    add(Keys::CGff, Int, Keys::fiF1, "Film Format", FMAF, true);                                    // 20
    add(Keys::CGsr, Double, 1.0, "Relative Grain Size", FMAF, true);                                // 21
    add(Keys::CGsa, Double, 1.5, "Absolute Grain Size", FMAF, true);                                // 22

    // The identity curve, built before the tone preset row and flattened after it. Running out
    // of memory leaves the curve with the points added so far.
    ToneCurve curve;
    try {
        for (int channel = 0; channel < ToneCurve::Channels; ++channel) {
            curve.AddControlPoint(channel, 0.0f, ToneCurveControlPoint(0.0f));
            curve.AddControlPoint(channel, 1.0f, ToneCurveControlPoint(1.0f));
        }
    } catch (const std::bad_alloc&) {
    }
    add(Keys::PRto, String, FactoryPreset("*Neutral"), "Tone Preset", FMAF, true);                  // 23
    const FlattenedToneCurve flat = curve.Flatten();
    add(Keys::CErg, String, flat.GetCurveDataAsText(0), "RGB", FMAF, true);                         // 24
    add(Keys::CEre, String, flat.GetCurveDataAsText(1), "Red", FMAF, true);                         // 25
    add(Keys::CEgr, String, flat.GetCurveDataAsText(2), "Green", FMAF, true);                       // 26
    add(Keys::CEbl, String, flat.GetCurveDataAsText(3), "Blue", FMAF, true);                        // 27

    add(Keys::PRvi, String, FactoryPreset("*Off"), "Vignette Preset", FMAF, true);                  // 28
    add(Keys::LVva, Int, 0, "Vignette Amount", FMAF, true);                                         // 29
    add(Keys::LVvs, Int, 20, "Vignette Size", FMAF, true);                                          // 30
    add(Keys::LVrn, Int, 60, "Vignette Squareness", FMAF, true);                                    // 31
    add(Keys::LVvf, Int, 90, "Vignette Feather", FMAF, true);                                       // 32
    add(Keys::LVda, Int, 20, "Vignette Distortion Amount", FMAF, true);                             // 33
    add(Keys::LVds, Int, 40, "Vignette Distortion Size", FMAF, true);                               // 34
    add(Keys::LVce, String, text("0.5 0.5"), "Vignette Center", FMAF, true);                        // 35
    add(Keys::TLcp, String, text("0.5 0.5"), "Texture Center", FMAF, true);                         // 36
    add(Keys::RndS, Int, 1, "Random Seed", FMAF, true);                                             // 37
    add(Keys::CFwc, String, text("RGB: 255 228 191"), "Warming Color", FMAF, true);                 // 38
    add(Keys::CFco, String, text("RGB: 191 243 255"), "Cooling Color", FMAF, true);                 // 39
    add(Keys::PRcf, String, FactoryPreset("*Off"), "Color Filter Preset", FMAF, true);              // 40
    add(Keys::CFfc, String, text("RGB: 255 132 0 "), "Filter Color", FMAF, true);                   // 41
    add(Keys::CFfd, Int, 0, "Filter Density", FMAF, true);                                          // 42
    add(Keys::CFwa, Int, 0, "Cooling/Warming", FMAF, true);                                         // 43
    add(Keys::CFpb, Bool, true, "Preserve Brightness", FMAF, true);                                 // 44
    add(Keys::PRsa, String, FactoryPreset("*Neutral"), "Color Saturation Preset", l4cf, true);      // 45
    add(Keys::CFsb, Int, 0, "Master Saturation", l4cf, true);                                       // 46
    add(Keys::CSbr, Int, 0, "Red Saturation", l4cf, true);                                          // 47
    add(Keys::CSby, Int, 0, "Yellow Saturation", l4cf, true);                                       // 48
    add(Keys::CSbg, Int, 0, "Green Saturation", l4cf, true);                                        // 49
    add(Keys::CSbc, Int, 0, "Cyan Saturation", l4cf, true);                                         // 50
    add(Keys::CSbb, Int, 0, "Blue Saturation", l4cf, true);                                         // 51
    add(Keys::CSbm, Int, 0, "Magenta Saturation", l4cf, true);                                      // 52
    add(Keys::CSsh, Int, 0, "Shadow Saturation", l4cf, true);                                       // 53
    add(Keys::CSmi, Int, 0, "Midtone Saturation", l4cf, true);                                      // 54
    add(Keys::CShi, Int, 0, "Highlight Saturation", l4cf, true);                                    // 55
    add(Keys::CGgc, Int, 20, "Color Variation", FMAF, true);                                        // 56
    add(Keys::CGcs, Int, Keys::CGad, "Color System", FMAF, true);                                   // 57
    add(Keys::CFs1, Bool, false, "Enable Strip 1", FMAF, true);                                     // 58
    add(Keys::CFs2, Bool, false, "Enable Strip 2", FMAF, true);                                     // 59
    add(Keys::CFs3, Bool, false, "Enable Strip 3", FMAF, true);                                     // 60
    add(Keys::CFd1, String, RGBText(255, 0, 0), "Dye Color 1", FMAF, true);                         // 61
    add(Keys::CFd2, String, RGBText(0, 255, 0), "Dye Color 2", FMAF, true);                         // 62
    add(Keys::CFd3, String, RGBText(0, 0, 255), "Dye Color 3", FMAF, true);                         // 63
    add(Keys::CFr1, Int, 100, "Red Filter 1", FMAF, true);                                          // 64
    add(Keys::CFr2, Int, 0, "Red Filter 2", FMAF, true);                                            // 65
    add(Keys::CFr3, Int, 0, "Red Filter 3", FMAF, true);                                            // 66
    add(Keys::CFy1, Int, 100, "Yellow Filter 1", FMAF, true);                                       // 67
    add(Keys::CFy2, Int, 100, "Yellow Filter 2", FMAF, true);                                       // 68
    add(Keys::CFy3, Int, 0, "Yellow Filter 3", FMAF, true);                                         // 69
    add(Keys::CFg1, Int, 0, "Green Filter 1", FMAF, true);                                          // 70
    add(Keys::CFg2, Int, 100, "Green Filter 2", FMAF, true);                                        // 71
    add(Keys::CFg3, Int, 0, "Green Filter 3", FMAF, true);                                          // 72
    add(Keys::CFc1, Int, 0, "Cyan Filter 1", FMAF, true);                                           // 73
    add(Keys::CFc2, Int, 100, "Cyan Filter 2", FMAF, true);                                         // 74
    add(Keys::CFc3, Int, 100, "Cyan Filter 3", FMAF, true);                                         // 75
    add(Keys::CFb1, Int, 0, "Blue Filter 1", FMAF, true);                                           // 76
    add(Keys::CFb2, Int, 0, "Blue Filter 2", FMAF, true);                                           // 77
    add(Keys::CFb3, Int, 100, "Blue Filter 3", FMAF, true);                                         // 78
    add(Keys::CFm1, Int, 100, "Magenta Filter 1", FMAF, true);                                      // 79
    add(Keys::CFm2, Int, 0, "Magenta Filter 2", FMAF, true);                                        // 80
    add(Keys::CFm3, Int, 100, "Magenta Filter 3", FMAF, true);                                      // 81
    add(Keys::PRir, String, FactoryPreset("*Off"), "IR Preset", FMAF, true);                        // 82
    add(Keys::IRco, Int, 0, "Color Contrast", FMAF, true);                                          // 83
    add(Keys::IRho, Int, 0, "Halation Opacity", FMAF, true);                                        // 84
    add(Keys::IRhg, Double, 20.0, "Halation Spread", FMAF, true);                                   // 85
    add(Keys::PRcz, String, FactoryPreset("*Off"), "Split Toning", FMAF, true);                     // 86
    add(Keys::BW1c, String, text("RGB: 252 202 0 "), "Ink 1 Color", FMAF, true);                    // 87
    add(Keys::BW1s, Int, 0, "Ink 1 Strength", FMAF, true);                                          // 88
    add(Keys::BW1p, Int, 100, "Ink 1 Position", FMAF, true);                                        // 89
    add(Keys::BW2c, String, RGBText(0, 0, 60), "Ink 2 Color", FMAF, true);                          // 90
    add(Keys::BW2s, Int, 0, "Ink 2 Strength", FMAF, true);                                          // 91
    add(Keys::BW2p, Int, 15, "Ink 2 Position", FMAF, true);                                         // 92
    add(Keys::PRcc, String, FactoryPreset("Default"), "Color Conversion Preset", l4bw, true);       // 93
    add(Keys::BWcc, String, text("0 40 -10 0 -40 10"), "Color Converter", l4bw, true);              // 94
    add(Keys::PRtx, String, FactoryPreset("*Off"), "Texture Preset", FMAF, true);                   // 95
    add(Keys::TLop, Int, 100, "Texture Opacity", FMAF, true);                                       // 96
    add(Keys::TLpr, Int, 25, "Protect Center", FMAF, true);                                         // 97
    add(Keys::TBLy, String, DefaultLayerText(0), "Border Texture Layer", FMAF, true);               // 98
    add(Keys::TDLy, String, DefaultLayerText(1), "Dust & Scratches Texture Layer", FMAF, true);     // 99
    add(Keys::TLLy, String, DefaultLayerText(2), "Light Leak Texture Layer", FMAF, true);           // 100
    add(Keys::TxMO, String, text("Border"), "Texture Type", FMAF, false);                           // 101

    RegisterFrameworkParameterTypes(registry);

    // The filter's own preset identity starts as the factory default preset (mode -1: all).
    SetSettingName(registry.GetDefaultValueForKey(Keys::SEna).toString(), -1);
    SetCategoryName(registry.GetDefaultValueForKey(Keys::SEca).toString(), -1);
    SetModified(false, -1);
    SetUserSetting(false, -1);
}
