/*
 * Clamps the stored parameters to their control ranges and rebuilds the pipeline for that clamped
 * copy, for 8- and 16-bit samples.
 */
#include "render/RenderPreparation.h"

#include "filter/params/RenderRanges.h"

template <typename T>
FilterParameters PrepareRender(RenderPipeline<T>& pipeline, const FilterParameters& stored)
{
    FilterParameters rendered = RenderRanges::Clamped(stored);
    pipeline.FlushPipeline(true);
    pipeline.SetupPipeline(rendered);
    return rendered;
}

// Only these two sample types can be linked against.
template FilterParameters PrepareRender<unsigned char>(RenderPipeline<unsigned char>&, const FilterParameters&);
template FilterParameters PrepareRender<unsigned short>(RenderPipeline<unsigned short>&, const FilterParameters&);
