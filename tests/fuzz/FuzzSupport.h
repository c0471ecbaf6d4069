#pragma once
// Shared set-up of the fuzzing harnesses: the product's parameter types and render pipelines
// registered once, and a parameter set of every key with its default.

#include "filter/params/FilterParameters.h"
#include "filter/GeneralFilter.h"
#include "filter/LumivaneFilter.h"
#include "filter/params/ParameterKeys.h"
#include "render/LumivaneRenderPipeline.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace fuzz {

inline std::shared_ptr<LumivaneFilter> MakeFilter()
{
    RegisterLumivaneRenderPipelines();
    return std::static_pointer_cast<LumivaneFilter>(GeneralFilter::CreateFilter(0));
}

inline FilterParameters Defaults(int filterMode)
{
    FilterParameters parameters;
    MakeFilter()->InitializeParameters(parameters);
    parameters.SetParameter(Keys::FiMO, filterMode);
    return parameters;
}

inline QString Text(const uint8_t* data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

} // namespace fuzz
