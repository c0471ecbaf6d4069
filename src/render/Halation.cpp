// Halation. Not drawn yet: leaves the target as it is.

#include "render/Halation.h"

template <typename T>
void Halation(const RenderParameters<T>* record, ProgressRange& range, Image<float>& target)
{
    (void)record;
    (void)range;
    (void)target;
}

template void Halation<unsigned char>(const RenderParameters<unsigned char>*, ProgressRange&, Image<float>&);
template void Halation<unsigned short>(const RenderParameters<unsigned short>*, ProgressRange&, Image<float>&);
