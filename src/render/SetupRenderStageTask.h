#pragma once
// The only task of SetupRenderStage: before the main stage renders a block it brings the
// pipeline's SharedParameters up to date and writes no pixels:
//   1. disableGrain = settings "FilterDialog" / <internal filter name> / "Disable Grain";
//   2. the layer sets get their slots (two light-leak/dust layers, one border layer) once;
//   3. the layers take the texts of 'TLLy', 'TDLy' and 'TBLy' and read their images;
//   4. the lookup image of the filter mode is made (10000 entries) and passed through the tone
//      curve in place (the tone tables' Apply, ToneTables.h): colorLUTImage for 'l4cf',
//      grayLUTImage for 'l4bw'.
// It catches nothing: ProcessTask turns its exceptions into the stage result.
//
// Thread rule: runs alone (its stage has exactly one task), so it writes the shared data while
// no other task of the pipeline reads it.

#include "render/RenderStageTask.h"

template <typename T>
class SetupRenderStageTask : public TileRenderStageTask<T>
{
public:
    using TileRenderStageTask<T>::TileRenderStageTask;

    void Process() override;
};

extern template class SetupRenderStageTask<unsigned char>;
extern template class SetupRenderStageTask<unsigned short>;
