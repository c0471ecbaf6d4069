#pragma once
// The kind of a render, carried in every render record. Only the enumeration lives here (the
// filter definition passes it through); the render engine adds its own members to this struct.

struct PreviewParameters
{
    enum PreviewMode {
        FinalRender = 0,
        PreviewReducedPass = 1,  // live preview, first pass at reduced size
        PreviewFullPass = 2,     // live preview, full-size pass
        PresetThumbnail = 3,
        BatchThumbnail = 4,
    };
};
