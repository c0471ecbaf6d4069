// The preset reader over arbitrary documents: reading and validating never crash, never
// overflow, and what they store is readable by the render's conversions.
#include "FuzzSupport.h"

#include "filter/params/RenderRanges.h"
#include "filter/XMLSettingReader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::MakeFilter(); // registers the parameter types
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzz::Text(data, size);
    FilterParametersMap map;
    XMLSettingReader().ReadSettingsFromXMLString(text, map);
    // Every value the reader stored goes through the render's clamping.
    const FilterParameters clamped = RenderRanges::Clamped(FilterParameters(map));
    for (auto it = clamped.constBegin(); it != clamped.constEnd(); ++it) {
        if (const auto range = RenderRanges::RangeOf(it.key())) {
            const double v = clamped.GetParameter<double>(it.key());
            if (v < range->minimum || v > range->maximum)
                __builtin_trap();
        }
    }
    QString name, category, description;
    XMLSettingReader().ValidateSettingInXMLString(text, QString(), name, category, description);
    return 0;
}
