#ifndef LUMI_HOSTAPI_FILTERRECORD_H
#define LUMI_HOSTAPI_FILTERRECORD_H
/*
 * The filter record: what a host hands a filter plug-in at every selector call, and the
 * callbacks through which the plug-in asks the host for pixels, masks, colours and services.
 * Only the fields our filter plug-in reads or writes are described. The host owns the record
 * and every buffer it points to; a plug-in never frees them.
 *
 * Requests: the plug-in sets inRect/inLoPlane/inHiPlane/inputRate, outRect/outLoPlane/
 * outHiPlane and maskRect/maskRate, then calls advanceState. The host then fills inData,
 * outData and maskData (each valid until the next advanceState) and may shrink the request
 * rectangles to what it delivered. Output written into outData reaches the document at the
 * next advanceState (or when the selector call returns). With a sampling rate n > 1 the
 * rectangles are in the coordinates of the layer scaled down by n.
 */

#include "platform/hostapi/HostTypes.h"
#include "platform/hostapi/HostSuites.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Selectors of the entry point. */
enum {
    kFilterSelectorAbout = 0,
    kFilterSelectorParameters = 1,
    kFilterSelectorPrepare = 2,
    kFilterSelectorStart = 3,
    kFilterSelectorContinue = 4,
    kFilterSelectorFinish = 5
};

/* filterCase: the selection and transparency situation of the run. */
enum {
    kFilterCaseFlatImageNoSelection = 1,
    kFilterCaseFlatImageWithSelection = 2,
    kFilterCaseFloatingSelection = 3,
    kFilterCaseEditableTransparencyNoSelection = 4,
    kFilterCaseEditableTransparencyWithSelection = 5,
    kFilterCaseProtectedTransparencyNoSelection = 6,
    kFilterCaseProtectedTransparencyWithSelection = 7
};

/* imageMode of the document. */
enum {
    kHostModeBitmap = 0,
    kHostModeGrayScale = 1,
    kHostModeIndexedColor = 2,
    kHostModeRGBColor = 3,
    kHostModeCMYKColor = 4,
    kHostModeHSLColor = 5,
    kHostModeHSBColor = 6,
    kHostModeMultichannel = 7,
    kHostModeDuotone = 8,
    kHostModeLabColor = 9,
    kHostModeGray16 = 10,
    kHostModeRGB48 = 11,
    kHostModeLab48 = 12,
    kHostModeCMYK64 = 13,
    kHostModeDeepMultichannel = 14,
    kHostModeDuotone16 = 15,
    kHostModeRGB96 = 16,
    kHostModeGray32 = 17
};

/* ---- callbacks ---------------------------------------------------------------------------- */

/* Non-zero when the user asked to stop. */
typedef uint8_t (*TestAbortProc)(void);
/* Progress: done of total. */
typedef void (*ProgressProc)(int32_t done, int32_t total);
/* Delivers the requested data (see the header comment). */
typedef HostErr (*AdvanceStateProc)(void);

/* Colour services: selector 0 asks the user for a colour (the picker), 1 converts one colour. */
enum { kColorServicesChooseColor = 0, kColorServicesConvertColor = 1 };
/* Spaces of the colour services (the same numbers as the system's colour-space codes 0..4). */
enum {
    kColorServicesRGB = 0,
    kColorServicesHSB = 1,
    kColorServicesCMYK = 2,
    kColorServicesLab = 3,
    kColorServicesGray = 4,
    kColorServicesHSL = 5,
    kColorServicesXYZ = 6,
    kColorServicesChosenSpace = -1 /* result space of the picker: the space the user picks in */
};

typedef struct ColorServicesInfo {
    int32_t infoSize;                 /* sizeof(ColorServicesInfo), 56 on 64-bit systems */
    int16_t selector;
    int16_t sourceSpace;
    int16_t resultSpace;
    uint8_t resultGamutInfoValid;     /* out */
    uint8_t resultInGamut;            /* out */
    void* reservedSourceSpaceInfo;    /* null */
    void* reservedResultSpaceInfo;    /* null */
    int16_t colorComponents[4];       /* in and out */
    void* reserved;                   /* null */
    void* selectorParameter;          /* the picker's prompt (UTF-8 text) or null */
} ColorServicesInfo;
typedef HostErr (*ColorServicesProc)(ColorServicesInfo* info);

/* A tile of pixels handed to displayPixels: 8-bit samples, interleaved (planeBytes 1). */
typedef struct PSPixelMap {
    int32_t version;       /* 0 */
    VRect bounds;
    int32_t imageMode;     /* kHostMode...: RGB, grayscale, CMYK, Lab, duotone */
    int32_t rowBytes;
    int32_t colBytes;      /* bytes from one pixel to the next */
    int32_t planeBytes;    /* bytes from one sample to the next within a pixel */
    void* baseAddr;        /* the pixel at (bounds.left, bounds.top) */
    void* mat;             /* null */
    void* masks;           /* null */
} PSPixelMap;

/*
 * The drawing target of displayPixels on this platform: a 32-bit bitmap, 4 bytes per pixel in
 * the order alpha, red, green, blue, alpha premultiplied, in the colour space of the ICC
 * profile given (the display's; none means sRGB). Its origin is at the bottom left: bitmap row
 * r (counted from the bottom) lives at memory + (height − 1 − r) × rowBytes.
 */
typedef struct DisplayBitmapContext {
    uint8_t* memory;
    int32_t width;
    int32_t height;
    int32_t rowBytes;
    const uint8_t* iccProfile;
    uint32_t iccProfileSize;
} DisplayBitmapContext;

typedef struct DisplayPlatformContext {
    DisplayBitmapContext* bitmap;
    VRect tileRect;        /* the tile being drawn (top, left, bottom, right) */
} DisplayPlatformContext;

/* Draws srcRect of source with its top-left pixel at (dstCol, dstRow) of the bitmap (counted
 * from the bitmap's top row as the user sees it), converted to the bitmap's colour space. */
typedef HostErr (*DisplayPixelsProc)(const PSPixelMap* source, const VRect* srcRect, int32_t dstRow,
                                     int32_t dstCol, void* platformContext);

/* Handles of the host (the parameter block, complex properties). */
typedef HostHandle (*NewPIHandleProc)(int32_t size);
typedef void (*DisposePIHandleProc)(HostHandle h);
typedef int32_t (*GetPIHandleSizeProc)(HostHandle h);
typedef HostErr (*SetPIHandleSizeProc)(HostHandle h, int32_t newSize);
typedef void* (*LockPIHandleProc)(HostHandle h, uint8_t moveHigh);
typedef void (*UnlockPIHandleProc)(HostHandle h);

typedef struct HandleProcs {
    int16_t handleProcsVersion;
    int16_t numHandleProcs;
    NewPIHandleProc newProc;
    DisposePIHandleProc disposeProc;
    GetPIHandleSizeProc getSizeProc;
    SetPIHandleSizeProc setSizeProc;
    LockPIHandleProc lockProc;
    UnlockPIHandleProc unlockProc;
} HandleProcs;

/* Host properties by signature and key ('8BIM'/'plip' played back from an action, 'liss'
 * inside a smart layer, 'wtch' watch-cursor suspension, 'unnm' the document name as UTF-16
 * in a handle, 'vers' the host version with the major version in the upper 16 bits). A simple
 * property is an integer; a complex one a new handle that the caller disposes of. */
typedef HostErr (*GetPropertyProc)(uint32_t signature, uint32_t key, int32_t index, intptr_t* simpleProperty,
                                   HostHandle* complexProperty);
typedef HostErr (*SetPropertyProc)(uint32_t signature, uint32_t key, int32_t index, intptr_t simpleProperty,
                                   HostHandle complexProperty);

typedef struct PropertyProcs {
    int16_t propertyProcsVersion;
    int16_t numPropertyProcs;
    GetPropertyProc getPropertyProc;
    SetPropertyProc setPropertyProc;
} PropertyProcs;

#define kHostSignature LUMI_FOURCC('8', 'B', 'I', 'M')
#define kPropPlayingBack LUMI_FOURCC('p', 'l', 'i', 'p')
#define kPropInSmartLayer LUMI_FOURCC('l', 'i', 's', 's')
#define kPropWatchSuspension LUMI_FOURCC('w', 't', 'c', 'h')
#define kPropUnicodeDocumentName LUMI_FOURCC('u', 'n', 'n', 'm')
#define kPropVersion LUMI_FOURCC('v', 'e', 'r', 's')

/* Scratch buffers of the host. */
typedef struct HostBufferOpaque* BufferID;
typedef HostErr (*AllocateBufferProc)(int32_t size, BufferID* bufferID);
typedef void* (*LockBufferProc)(BufferID bufferID, uint8_t moveHigh);
typedef void (*UnlockBufferProc)(BufferID bufferID);
typedef void (*FreeBufferProc)(BufferID bufferID);
typedef int32_t (*BufferSpaceProc)(void);

typedef struct BufferProcs {
    int16_t bufferProcsVersion;
    int16_t numBufferProcs;
    AllocateBufferProc allocateProc;
    LockBufferProc lockProc;
    UnlockBufferProc unlockProc;
    FreeBufferProc freeProc;
    BufferSpaceProc spaceProc;
} BufferProcs;

/* Scripting: the descriptor a run was played with and the one it hands back. playInfo
 * 0 = do not display a dialog, 1 = display it, 2 = silent. */
enum { kPlayDontDisplay = 0, kPlayDisplay = 1, kPlaySilent = 2 };
typedef struct PIDescriptorParameters {
    int16_t descriptorParametersVersion;
    int16_t playInfo;
    int16_t recordInfo;
    HostHandle descriptor;  /* in: the played descriptor (or null); out: the one to record */
} PIDescriptorParameters;

/* The 32-bit coordinates of big documents. The host reads the plug-in's requests from this
 * block only when the plug-in set PluginUsing32BitCoordinates to 1; otherwise from the 16-bit
 * fields. The host keeps both forms of what it reports up to date. */
typedef struct BigDocumentStruct {
    int32_t PluginUsing32BitCoordinates;
    VPoint imageSize32;
    VRect filterRect32;
    VRect inRect32;
    VRect outRect32;
    VRect maskRect32;
    VPoint wholeSize32;
} BigDocumentStruct;

typedef struct FilterRecord {
    TestAbortProc abortProc;
    ProgressProc progressProc;
    HostHandle parameters;      /* the plug-in's parameter block, kept by the host between runs */

    HostPoint16 imageSize;      /* (v, h) of the layer */
    int16_t planes;
    HostRect16 filterRect;
    HostRGBColor background;
    HostRGBColor foreground;
    int32_t maxSpace;           /* bytes the plug-in may use; the prepare step may lower it */

    HostRect16 inRect;
    int16_t inLoPlane;
    int16_t inHiPlane;
    HostRect16 outRect;
    int16_t outLoPlane;
    int16_t outHiPlane;
    void* inData;
    int32_t inRowBytes;
    void* outData;
    int32_t outRowBytes;

    uint8_t haveMask;           /* the host has a selection mask beyond the filter rectangle */
    uint8_t autoMask;           /* the host masks the result by the selection itself */
    HostRect16 maskRect;
    const void* maskData;       /* 1 byte per sample */
    int32_t maskRowBytes;

    HostFixed inputRate;
    HostFixed maskRate;

    BufferProcs* bufferProcs;
    HandleProcs* handleProcs;
    PropertyProcs* propertyProcs;
    AdvanceStateProc advanceState;
    ColorServicesProc colorServices;
    DisplayPixelsProc displayPixels;

    int16_t imageMode;
    int16_t filterCase;

    int16_t inLayerPlanes;
    int16_t inTransparencyMask;
    int16_t inLayerMasks;
    int16_t inInvertedLayerMasks;
    int16_t inNonLayerPlanes;
    int16_t outLayerPlanes;
    int16_t outTransparencyMask;
    int16_t outLayerMasks;
    int16_t outInvertedLayerMasks;
    int16_t outNonLayerPlanes;

    HostPoint16 wholeSize;      /* (v, h) of the whole document */

    PIDescriptorParameters* descriptorParameters;
    SPBasicSuite* sSPBasic;

    int32_t depth;              /* bits per sample: 8, 16 (samples 0..32768) or 32 (float 0..1) */
    BigDocumentStruct* bigDocumentData;
} FilterRecord;

/* The one exported function of a filter plug-in. data points at a pointer-sized integer the
 * host keeps for the plug-in; result receives the selector's host result. */
typedef void (*FilterEntryProc)(int16_t selector, FilterRecord* filterRecord, intptr_t* data, int16_t* result);

#ifdef __cplusplus
}
#endif

#endif
