/*
 * Answers the preview's filter queries from pGenFilter through a file-local default context,
 * unless Install has set another one. Each default query returns a neutral value (null, an empty
 * parameter set or a zero size) when pGenFilter is absent.
 */
#include "preview/PreviewFilterContext.h"

#include "filter/GeneralFilter.h"

namespace {

class FilterObjectContext final : public PreviewFilterContext
{
public:
    Filter* GetFilter() override { return pGenFilter ? pGenFilter->GetFilter().get() : nullptr; }
    IHostAdapter* GetHostAdapter() override { return pGenFilter ? pGenFilter->GetHostAdapter() : nullptr; }
    const FilterParameters& CurrentParameters() override
    {
        // A function-local static, so the reference returned for the empty case stays valid after
        // the call.
        static const FilterParameters none;
        return pGenFilter ? pGenFilter->CurrentParameters() : none;
    }
    Vector2<int> OutputSizeDesired() override { return pGenFilter ? pGenFilter->OutputSizeDesired() : Vector2<int>(); }
};

FilterObjectContext gFilterObject;
// Stored exactly as passed to Install and never deleted here.
PreviewFilterContext* gInstalled = nullptr;

} // namespace

PreviewFilterContext::~PreviewFilterContext() = default;

PreviewFilterContext& PreviewFilterContext::Current()
{
    // Null means nothing is installed, so the default over pGenFilter answers.
    return gInstalled ? *gInstalled : static_cast<PreviewFilterContext&>(gFilterObject);
}

void PreviewFilterContext::Install(PreviewFilterContext* context) { gInstalled = context; }
