// Colour split toning: the settings from the parameters and the effect over the working image
// (the toning itself in imaging/qt/SplitToningInks.h).

#include "render/ColorSplitToning.h"

#include "filter/params/ParameterKeys.h"

namespace ColorSplitToning {

SplitToningSettings SplitToningSettings::FromParameters(const FilterParameters& p)
{
    SplitToningSettings settings;
    // Percent to unit in double precision, as for every percentage of the look.
    settings.strength1 = static_cast<float>(p.GetParameter<int>(Keys::BW1s) * 0.01);
    settings.strength2 = static_cast<float>(p.GetParameter<int>(Keys::BW2s) * 0.01);
    settings.position1 = static_cast<float>(p.GetParameter<int>(Keys::BW1p) * 0.01);
    settings.position2 = static_cast<float>(p.GetParameter<int>(Keys::BW2p) * 0.01);
    settings.ink1Color = p.GetParameter<QString>(Keys::BW1c);
    settings.ink2Color = p.GetParameter<QString>(Keys::BW2c);
    return settings;
}

void ApplySplitToning(const SplitToningSettings& settings, Image<float>& image)
{
    if (settings.IsOff())
        return;
    RenderSplitToning(image, settings.ink1Color, settings.ink2Color, settings.strength1, settings.strength2,
                      settings.position1, settings.position2);
}

}  // namespace ColorSplitToning
