#pragma once
// What the live preview needs of the filter object (pGenFilter): the filter definition with its
// 8-bit pipeline, the current parameters, the output size and the host adapter.
//
// PreviewFilterContext::Current() answers from pGenFilter unless another context was installed;
// tests install a context over a toy filter and a fake adapter, so the preview tiles, the scene
// and the view run without the application's one filter object.
//
// Thread rule: GUI thread only. The preview copies what its tasks need (the parameter map, host
// facts) into the render record before a pass starts.

#include "filter/params/FilterParameters.h"
#include "imaging/Vector2.h"

class Filter;
class IHostAdapter;

class PreviewFilterContext
{
public:
    virtual ~PreviewFilterContext();

    // The installed context, or the one over pGenFilter.
    static PreviewFilterContext& Current();
    // Installs a context (null: back to pGenFilter). The caller keeps ownership.
    static void Install(PreviewFilterContext* context);

    // The filter definition; null without a filter object.
    virtual Filter* GetFilter() = 0;
    // The host adapter of the filter object; null without one.
    virtual IHostAdapter* GetHostAdapter() = 0;
    // The current parameters (an empty set without a filter object).
    virtual const FilterParameters& CurrentParameters() = 0;
    // The current output image size at 1:1; (0, 0) without an image.
    virtual Vector2<int> OutputSizeDesired() = 0;
};
