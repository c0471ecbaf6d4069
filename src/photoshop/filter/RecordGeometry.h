#pragma once
// The record's geometry in 32-bit form. Each accessor uses the big-document block when the
// record has one and the plug-in switched it on (PluginUsing32BitCoordinates, set at every
// selector call by TWPhotoshopUtil::Enable32BitCoordinates); otherwise the 16-bit fields,
// widened. The setters write the request into the same representation the host will read.

#include "platform/hostapi/FilterRecord.h"

namespace HostRecord {

bool Uses32BitCoordinates(const FilterRecord* record);

// (v, h) sizes of the layer and of the whole document.
VPoint GetImageSize(const FilterRecord* record);
VPoint GetWholeSize(const FilterRecord* record);
VRect GetFilterRect(const FilterRecord* record);
VRect GetInRect(const FilterRecord* record);
VRect GetOutRect(const FilterRecord* record);
VRect GetMaskRect(const FilterRecord* record);

void SetInRect(FilterRecord* record, const VRect& rect);
void SetOutRect(FilterRecord* record, const VRect& rect);
void SetMaskRect(FilterRecord* record, const VRect& rect);

} // namespace HostRecord
