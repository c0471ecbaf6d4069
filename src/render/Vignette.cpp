// The vignette. Not drawn yet: leaves the image as it is.

#include "render/Vignette.h"

template <typename T>
void Vignette(const RenderParameters<T>* record, ProgressRange& range, Image<float>& image)
{
    (void)record;
    (void)range;
    (void)image;
}

template void Vignette<unsigned char>(const RenderParameters<unsigned char>*, ProgressRange&, Image<float>&);
template void Vignette<unsigned short>(const RenderParameters<unsigned short>*, ProgressRange&, Image<float>&);
