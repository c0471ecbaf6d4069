// LumivaneFilter::ApplyMask: whether a main task restores the unselected parts of its square.

#include "filter/LumivaneFilter.h"
#include "render/RenderParameters.h"
#include "render/RenderSettings.h"

template <typename T>
bool LumivaneFilter::ApplyMask(const RenderParameters<T>* record)
{
    if (!record || !record->scaledMask)
        return false;
    // The host's answer to OutputOnNewLayerAvailable was captured in the record before the
    // render started; the setting is read only when the host offers a new layer.
    const bool newLayer = record->outputOnNewLayerAvailable && RenderSettings::OutputOnNewLayer();
    // A final render onto a new layer leaves the selection to the host; previews always mask.
    return !(newLayer && !record->preview);
}

template bool LumivaneFilter::ApplyMask<unsigned char>(const RenderParameters<unsigned char>*);
template bool LumivaneFilter::ApplyMask<unsigned short>(const RenderParameters<unsigned short>*);
