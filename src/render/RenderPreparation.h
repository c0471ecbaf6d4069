#pragma once
// The one preparation every driver of the render makes before its first stage: the processing
// driver (TWProcess::RenderLayer, behind Save, the batch, the thumbnails and the plug-in server)
// and the live preview (PreviewTile). A driver that prepares on its own shows or writes another
// picture than the others for the same settings.
//
//   rendered = PrepareRender(pipeline, stored);
//
// The returned copy of the parameters holds every bounded setting to the range of its control
// (RenderRanges::Clamped): a preset, a peer or an older version may store any number, and such a
// value renders as the end of the control's range. The stored parameters are not changed. The
// pipeline is flushed and set up afresh for the copy. The driver renders with the copy only: the
// record's parameters, the output area, the blocks and every stage read it.
//
// The caller owns the pipeline for the time of the call (no render of it runs meanwhile).

#include "filter/params/FilterParameters.h"
#include "render/RenderPipeline.h"

template <typename T>
FilterParameters PrepareRender(RenderPipeline<T>& pipeline, const FilterParameters& stored); // T: 8 or 16 bits
