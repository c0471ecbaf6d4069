/*
 * Supplies the base behaviour that every filter inherits: capability defaults, a single parameter
 * set shared by all filter modes, preset-identity accessors that store nothing, and
 * registry-driven parameter setup. InitializeParameters and the framework registration both work
 * on ParameterTypeRegistry::single unless another registry is passed. GetNewLayerName and
 * ProcessParametersMapForWritingToHost read 'FiMO' to decide whether the preset identity comes
 * from the mode's virtual getters or from the set itself, and which keys a host receives.
 */
#include "filter/Filter.h"

#include "filter/params/ParameterKeys.h"
#include "filter/params/ParameterTypeRegistry.h"
#include "filter/ProductInfo.h"

#include <QCoreApplication>

Filter::Filter() = default;

Filter::~Filter() = default;

bool Filter::Require_PreRenderFrame_Input_Image(bool, const FilterParameters&, const FilterParameters&, IntRect&)
{
    // By default no extra input frame is requested, and the area is left as it came in.
    return false;
}

FilterParameters& Filter::GetFilterParameters(int)
{
    // The mode is ignored, so every filter mode reads and writes the same m_parameters.
    return m_parameters;
}

// These setters store nothing, and the getters below return an empty name and false, so on this
// class a 'FiMO' layer name is "<product> - " with no suffix.
void Filter::SetCategoryName(const QString&, int) {}
void Filter::SetSettingName(const QString&, int) {}
void Filter::SetModified(bool, int) {}
void Filter::SetUserSetting(bool, int) {}
QString Filter::GetCategoryName(int) { return QString(); }
QString Filter::GetSettingName(int) { return QString(); }
bool Filter::GetModified(int) { return false; }
bool Filter::GetUserSetting(int) { return false; }

int Filter::GetOutputLayerSupport(int, const FilterParameters&) const
{
    // Zero means no output on a new layer, so the framework registration skips 'NLnl' and 'Intn'.
    return 0;
}

void Filter::InitializeParameters(FilterParameters& parameters)
{
    const ParameterTypeRegistry& registry = ParameterTypeRegistry::single;
    // Only registered keys are written; any other key already in the set keeps its value.
    for (int key : registry.GetKeys())
        parameters.SetParameter(key, registry.GetDefaultValueForKey(key));
}

QString Filter::GetNewLayerName(const FilterParameters& parameters)
{
    QString name;
    bool modified;
    // With 'FiMO' present, the name and modified flag come from the virtual per-mode getters;
    // otherwise they come from 'SEna' and 'SEmo' in the set. For example, 'SEna' "Soft" with
    // 'SEmo' true gives "<product> - Soft (modified)".
    if (parameters.contains(Keys::FiMO)) {
        const int mode = parameters.GetParameter<int>(Keys::FiMO);
        name = GetSettingName(mode);
        modified = GetModified(mode);
    } else {
        name = parameters.GetParameter<QString>(Keys::SEna);
        modified = parameters.GetParameter<bool>(Keys::SEmo);
    }
    QString result = QStringLiteral("%1 - %2").arg(ProductInfo::Current().GetFullProductName(), name);
    if (modified)
        result += QCoreApplication::translate("QObject", " (modified)");
    return result;
}

void Filter::ProcessParametersMapForWritingToHost(FilterParametersMap& map) const
{
    // Without 'FiMO' there is no mode to filter by, so the map goes out as it is.
    if (!map.contains(Keys::FiMO))
        return;
    // The map is wrapped in a FilterParameters only to read the mode as an int.
    const int mode = FilterParameters(map).GetParameter<int>(Keys::FiMO);
    const ParameterTypeRegistry& registry = ParameterTypeRegistry::single;
    FilterParametersMap trimmed;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const int key = it.key();
        // The preset identity keys are kept whatever the registry says about the mode.
        const bool identity = key == Keys::SEca || key == Keys::SEde || key == Keys::SEmo || key == Keys::SEna ||
                              key == Keys::SEus;
        // Every other key survives only if the registry allows serialising it for this mode; an
        // unregistered key is kept only if it is an identity key.
        if (identity || registry.CanSerializeForFilter(key, mode))
            trimmed.insert(key, it.value());
    }
    // The map is replaced whole, so the order of the kept keys follows the map's own iteration.
    map = trimmed;
}

void Filter::RegisterFrameworkParameterTypes()
{
    RegisterFrameworkParameterTypes(ParameterTypeRegistry::single);
}

void Filter::RegisterFrameworkParameterTypes(ParameterTypeRegistry& registry)
{
    using Keys::FrameworkGroup;
    // Support is asked for mode 0 with an empty map, so the choice does not depend on any actual
    // parameter values.
    if (GetOutputLayerSupport(0, FilterParametersMap()) != 0) {
        registry.AddParameter(Keys::NLnl, QMetaType::Int, 1, QStringLiteral("Create New Layer"), FrameworkGroup,
                              false);
        // Output intensity is registered only with new-layer support, and in the 'FMAF' group
        // rather than the framework group.
        if (OutputIntensityEnabled())
            registry.AddParameter(Keys::Intn, QMetaType::Int, 100, QStringLiteral("Output Intensity"), Keys::FMAF,
                                  true);
    }
    const ProductInfo& product = ProductInfo::Current();
    registry.AddParameter(Keys::TWsf, QMetaType::Bool, false, QStringLiteral("Suppress final rendering"),
                          FrameworkGroup, false);
    // The current product's factory setting name and category become the defaults of 'SEna' and
    // 'SEca'.
    registry.AddParameter(Keys::SEna, QMetaType::QString, product.GetFactoryDefaultSettingName(),
                          QStringLiteral("Setting Name"), FrameworkGroup, false);
    registry.AddParameter(Keys::SEca, QMetaType::QString, product.GetFactoryDefaultCategory(),
                          QStringLiteral("Setting Category"), FrameworkGroup, false);
    registry.AddParameter(Keys::SEde, QMetaType::QString, QStringLiteral(""), QStringLiteral("Setting Description"),
                          FrameworkGroup, false);
    registry.AddParameter(Keys::SEus, QMetaType::Bool, false, QStringLiteral("Is a User Setting"), FrameworkGroup,
                          true);
    registry.AddParameter(Keys::SEmo, QMetaType::Bool, false, QStringLiteral("Setting has been modified"),
                          FrameworkGroup, true);
    registry.AddParameter(Keys::SEls, QMetaType::QVariantMap, QVariantMap(),
                          QStringLiteral("Multi-language Setting Name"), FrameworkGroup, false);
    registry.AddParameter(Keys::SElc, QMetaType::QVariantMap, QVariantMap(),
                          QStringLiteral("Multi-language Category Name"), FrameworkGroup, false);
    registry.AddParameter(Keys::SEld, QMetaType::QVariantMap, QVariantMap(),
                          QStringLiteral("Multi-language Description"), FrameworkGroup, false);
    registry.AddParameter(Keys::RndS, QMetaType::Int, 1, QStringLiteral("Random Seed"), FrameworkGroup, true);
}
