// Split toning and ink of the black-and-white look: the inks' settings from the parameters and the
// toning of the grey image (imaging/qt/SplitToningInks.h).

#include "render/BlackAndWhiteSplitToning.h"

#include "filter/params/ParameterKeys.h"

namespace BlackAndWhiteSplitToning {

InkSettings InkSettings::FromParameters(const FilterParameters& p)
{
    InkSettings settings;
    settings.position1 = static_cast<float>(p.GetParameter<int>(Keys::BW1p) * 0.01);
    settings.position2 = static_cast<float>(p.GetParameter<int>(Keys::BW2p) * 0.01);
    settings.ink1Color = p.GetParameter<QString>(Keys::BW1c);
    settings.ink2Color = p.GetParameter<QString>(Keys::BW2c);
    return settings;
}

void ApplyInkColor(const InkSettings& settings, float strength1, float strength2, const Image<float>& gray,
                   Image<float>& rgb)
{
    RenderSplitToning(gray, rgb, settings.ink1Color, settings.ink2Color, strength1, strength2, settings.position1,
                      settings.position2);
}

}  // namespace BlackAndWhiteSplitToning
