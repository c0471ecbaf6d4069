// The product's keys registered from the parameter table (ParameterTable.h), in its order
// (which matters only for 'RndS', registered there in 'FMAF' and again by the framework in
// group 0).

#include "filter/LumivaneFilter.h"

#include "filter/params/ParameterKeys.h"
#include "filter/params/ParameterTable.h"
#include "filter/params/ParameterTypeRegistry.h"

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

void LumivaneFilter::RegisterParameterTypes()
{
    RegisterParameterTypes(ParameterTypeRegistry::single);
}

void LumivaneFilter::RegisterParameterTypes(ParameterTypeRegistry& registry)
{
    for (const ParameterTable::Parameter& p : ParameterTable::Parameters())
        registry.AddParameter(p.key, p.type, p.defaultValue, QString::fromLatin1(p.name), p.group, p.serialise);

    RegisterFrameworkParameterTypes(registry);

    // The filter's own preset identity starts as the factory default preset (mode -1: all).
    SetSettingName(registry.GetDefaultValueForKey(Keys::SEna).toString(), -1);
    SetCategoryName(registry.GetDefaultValueForKey(Keys::SEca).toString(), -1);
    SetModified(false, -1);
    SetUserSetting(false, -1);
}
