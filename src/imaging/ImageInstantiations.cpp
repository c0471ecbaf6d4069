// Explicit instantiations of the typed images for the sample types the system uses, so that
// every template body is compiled (and checked) once with the library.

#include "imaging/Image.h"
#include "imaging/RectIterator.h"
#include "imaging/SingleChannelImage.h"

template class Image<unsigned char>;
template class Image<unsigned short>;
template class Image<float>;

template class SingleChannelImage<unsigned char>;
template class SingleChannelImage<unsigned short>;
template class SingleChannelImage<float>;
template class SingleChannelImage<double>;

template class Pixel<unsigned char>;
template class Pixel<unsigned short>;
template class Pixel<float>;
