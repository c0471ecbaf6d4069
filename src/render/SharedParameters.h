#pragma once
// Data that the stages of one film-look pipeline share, kept for the pipeline's whole life.
//
// Writer and readers: the setup task (SetupRenderStageTask) writes every field at the start of
// each block, while no other task of the pipeline runs; the main tasks of the following stage
// run read them concurrently without locks. The data belongs to the pipeline, not to a render,
// so one pipeline serves one render at a time (the batch renderer uses a filter of its own).
//
// Layer images and lookup images persist from one render to the next: a lookup image is
// replaced by every setup of its filter mode, the other mode's image keeps its last content.

#include "filter/TextureLayers.h"
#include "imaging/Image.h"

#include <memory>

template <typename T>
struct SharedParameters
{
    // Both layer sets reset (no layers, texture folder from the factory folder); no lookup images.
    SharedParameters();

    // Layer 0: light leak ('TLLy'); layer 1: dust and scratches ('TDLy').
    MultipleLayers lightLeakAndDustLayers;
    // Layer 0: border ('TBLy').
    MultipleLayers borderLayers;
    // Tone lookup image of the colour-film mode: one row of 10000 RGB entries (ColorLUT);
    // empty until the first colour-film setup.
    std::shared_ptr<Image<float>> colorLUTImage;
    // Tone lookup image of the black-and-white mode: one row of 10000 grey entries; empty until
    // the first black-and-white setup.
    std::shared_ptr<Image<float>> grayLUTImage;
    // The user's "Disable Grain" setting, refreshed by every setup task.
    bool disableGrain = false;
};

template <typename T>
SharedParameters<T>::SharedParameters()
{
    lightLeakAndDustLayers.Reset();
    borderLayers.Reset();
}
