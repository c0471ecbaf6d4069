// Focus blur and sharpening. Not applied yet: both leave the image as it is.

#include "render/FocusEffects.h"

template <typename T>
void ApplyFocusBlur(const RenderParameters<T>* record, ProgressRange& range, Image<float>& image,
                    Image<float>& focusBuffer, float blurOpacity)
{
    (void)record;
    (void)range;
    (void)image;
    (void)focusBuffer;
    (void)blurOpacity;
}

template <typename T>
void ApplySharpening(const RenderParameters<T>* record, ProgressRange& range, Image<float>& image,
                     Image<float>& focusBuffer, bool brightnessOnly)
{
    (void)record;
    (void)range;
    (void)image;
    (void)focusBuffer;
    (void)brightnessOnly;
}

template void ApplyFocusBlur<unsigned char>(const RenderParameters<unsigned char>*, ProgressRange&, Image<float>&,
                                            Image<float>&, float);
template void ApplyFocusBlur<unsigned short>(const RenderParameters<unsigned short>*, ProgressRange&, Image<float>&,
                                             Image<float>&, float);
template void ApplySharpening<unsigned char>(const RenderParameters<unsigned char>*, ProgressRange&, Image<float>&,
                                             Image<float>&, bool);
template void ApplySharpening<unsigned short>(const RenderParameters<unsigned short>*, ProgressRange&, Image<float>&,
                                              Image<float>&, bool);
