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
    settings.strength1 = static_cast<float>(p.GetParameter<int>(Keys::BW1s)) * 0.01f;
    settings.strength2 = static_cast<float>(p.GetParameter<int>(Keys::BW2s)) * 0.01f;
    return settings;
}

void Apply(const InkSettings& settings, const TwoImageView& view, const RenderRecord& record,
           const AbortTester* abort, ProgressUpdateSink* progress)
{
    RenderSplitToning(view.source, view.destination, settings.ink1Color, settings.ink2Color, settings.strength1,
                      settings.strength2, settings.position1, settings.position2);
}

}  // namespace BlackAndWhiteSplitToning
