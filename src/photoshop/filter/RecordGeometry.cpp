/*
 * Reads and writes the filter record's sizes and rectangles in one 32-bit form, choosing on each
 * call between the host's big-document block and the 16-bit fields. Every getter and setter asks
 * Uses32BitCoordinates first. A read and a later write of the same rectangle therefore go through
 * the same representation, as long as the flag does not change between them.
 */
#include "photoshop/filter/RecordGeometry.h"

namespace HostRecord {

namespace {

// The brace order follows VRect's fields (top, left, bottom, right), and each int16 widens to
// int32 without loss, so a 16-bit rect of (0, 0, 300, 400) reads back unchanged.
VRect Widen(const HostRect16& r) { return {r.top, r.left, r.bottom, r.right}; }

// 16-bit fields hold what fits; documents that need more are served through the 32-bit block.
HostRect16 Narrow(const VRect& r)
{
    return {static_cast<int16_t>(r.top), static_cast<int16_t>(r.left), static_cast<int16_t>(r.bottom),
            static_cast<int16_t>(r.right)};
}

} // namespace

bool Uses32BitCoordinates(const FilterRecord* record)
{
    // The block alone is not enough: the plug-in's own flag must also be set, or else the 16-bit
    // fields are used. A null block makes this false without being dereferenced.
    return record->bigDocumentData && record->bigDocumentData->PluginUsing32BitCoordinates;
}

VPoint GetImageSize(const FilterRecord* record)
{
    if (Uses32BitCoordinates(record))
        return record->bigDocumentData->imageSize32;
    // The point is built as (v, h), vertical first, the same order as the big-document field.
    return {record->imageSize.v, record->imageSize.h};
}

VPoint GetWholeSize(const FilterRecord* record)
{
    if (Uses32BitCoordinates(record))
        return record->bigDocumentData->wholeSize32;
    return {record->wholeSize.v, record->wholeSize.h};
}

VRect GetFilterRect(const FilterRecord* record)
{
    return Uses32BitCoordinates(record) ? record->bigDocumentData->filterRect32 : Widen(record->filterRect);
}

VRect GetInRect(const FilterRecord* record)
{
    return Uses32BitCoordinates(record) ? record->bigDocumentData->inRect32 : Widen(record->inRect);
}

VRect GetOutRect(const FilterRecord* record)
{
    return Uses32BitCoordinates(record) ? record->bigDocumentData->outRect32 : Widen(record->outRect);
}

VRect GetMaskRect(const FilterRecord* record)
{
    return Uses32BitCoordinates(record) ? record->bigDocumentData->maskRect32 : Widen(record->maskRect);
}

// Each setter uses the same test as the getters, so a rect read through GetInRect and written back
// through SetInRect stays in one representation.
void SetInRect(FilterRecord* record, const VRect& rect)
{
    if (Uses32BitCoordinates(record))
        record->bigDocumentData->inRect32 = rect;
    else
        record->inRect = Narrow(rect);
}

void SetOutRect(FilterRecord* record, const VRect& rect)
{
    if (Uses32BitCoordinates(record))
        record->bigDocumentData->outRect32 = rect;
    else
        record->outRect = Narrow(rect);
}

void SetMaskRect(FilterRecord* record, const VRect& rect)
{
    if (Uses32BitCoordinates(record))
        record->bigDocumentData->maskRect32 = rect;
    else
        record->maskRect = Narrow(rect);
}

} // namespace HostRecord
