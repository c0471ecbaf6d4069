#pragma once
// The view of an effect that reads one image and writes another: the grey conversion (colour
// into grey), the black-and-white ink (grey into colour), the infrared film (infrared grey into
// the working image) and the tone tables (input levels into output levels). Such an effect takes
//     Apply(settings, TwoImageView{source, destination}, record, abort, progress)
// in place of the single working image of the others (FilmGrain.h). Where the effect says so,
// source and destination may be one image (every pixel reads only its own source pixel before it
// is written).

#include "imaging/Image.h"

struct TwoImageView
{
    const Image<float>& source; // read, never written through this view
    Image<float>& destination;  // written
};
