#ifndef LUMI_HOSTAPI_HOSTSUITES_H
#define LUMI_HOSTAPI_HOSTSUITES_H
/*
 * Suites of the host: tables of functions that a plug-in acquires by name and version through
 * the basic suite and releases again with the same name and version. A host that does not
 * offer a suite answers AcquireSuite with a non-zero result and leaves the pointer null.
 * Only the functions our plug-ins call are described.
 */

#include "platform/hostapi/HostTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t SPErr; /* 0 success */
enum { kSPNoError = 0, kSPSuiteNotFoundError = LUMI_FOURCC('S', '!', 'F', 'd'), kSPBadParameterError = LUMI_FOURCC('P', 'r', 'm', '!') };

typedef struct SPBasicSuite {
    SPErr (*AcquireSuite)(const char* name, int32_t version, const void** suite);
    SPErr (*ReleaseSuite)(const char* name, int32_t version);
    int32_t (*IsEqual)(const char* token1, const char* token2);
    SPErr (*AllocateBlock)(size_t size, void** block);
    SPErr (*FreeBlock)(void* block);
} SPBasicSuite;

/* ---- names and versions ------------------------------------------------------------------- */

#define kPSChannelPortsSuite "Photoshop ChannelPorts Suite for Plug-ins"
#define kPSChannelPortsSuiteVersion3 3
#define kPSDescriptorRegistrySuite "61e608b0-40fd-11d1-8da3-00c04fd5f7ee"
#define kPSDescriptorRegistrySuiteVersion 1
#define kPSActionDescriptorSuite "df135115-c769-11d0-8079-00c04fd7ec47"
#define kPSActionDescriptorSuiteVersion 2
#define kPSHandleSuite "Photoshop Handle Suite for Plug-ins"
#define kPSHandleSuiteVersion2 2
#define kPSColorSpaceSuite "Photoshop ColorSpace Suite for Plug-ins"
#define kPSColorSpaceSuiteVersion1 1
#define kASZStringSuite "AS ZString Suite"
#define kASZStringSuiteVersion1 1

/* ---- action descriptors: key -> typed value maps of the scripting system ------------------ */

typedef struct PIActionDescriptorOpaque* PIActionDescriptor;
typedef struct PIActionReferenceOpaque* PIActionReference;
typedef struct PIActionListOpaque* PIActionList;
typedef uint32_t DescriptorKeyID;
typedef uint32_t DescriptorTypeID;
typedef uint32_t DescriptorClassID;
typedef uint32_t DescriptorEnumTypeID;
typedef uint32_t DescriptorEnumID;
typedef uint32_t DescriptorUnitID;
typedef uint32_t DescriptorEventID;
typedef struct ASZStringOpaque* ASZString;

#define typeText LUMI_FOURCC('T', 'E', 'X', 'T')
#define typeInteger LUMI_FOURCC('l', 'o', 'n', 'g')
#define typeFloat LUMI_FOURCC('d', 'o', 'u', 'b')
#define typeBoolean LUMI_FOURCC('b', 'o', 'o', 'l')
#define typeObject LUMI_FOURCC('O', 'b', 'j', 'c')
#define typeObjectReference LUMI_FOURCC('o', 'b', 'j', ' ')
#define typeEnumerated LUMI_FOURCC('e', 'n', 'u', 'm')
#define typeUnitFloat LUMI_FOURCC('U', 'n', 't', 'F')
#define typeValueList LUMI_FOURCC('V', 'l', 'L', 's')

typedef struct PSActionDescriptorProcs {
    SPErr (*Make)(PIActionDescriptor* descriptor);
    SPErr (*Free)(PIActionDescriptor descriptor);
    SPErr (*GetType)(PIActionDescriptor descriptor, DescriptorKeyID key, DescriptorTypeID* type);
    SPErr (*GetKey)(PIActionDescriptor descriptor, uint32_t index, DescriptorKeyID* key);
    SPErr (*HasKey)(PIActionDescriptor descriptor, DescriptorKeyID key, uint8_t* hasKey);
    SPErr (*GetCount)(PIActionDescriptor descriptor, uint32_t* count);
    SPErr (*Erase)(PIActionDescriptor descriptor, DescriptorKeyID key);
    SPErr (*Clear)(PIActionDescriptor descriptor);
    SPErr (*PutInteger)(PIActionDescriptor descriptor, DescriptorKeyID key, int32_t value);
    SPErr (*PutFloat)(PIActionDescriptor descriptor, DescriptorKeyID key, double value);
    SPErr (*PutBoolean)(PIActionDescriptor descriptor, DescriptorKeyID key, uint8_t value);
    SPErr (*PutString)(PIActionDescriptor descriptor, DescriptorKeyID key, const char* cstr);
    SPErr (*PutZString)(PIActionDescriptor descriptor, DescriptorKeyID key, ASZString zstring);
    SPErr (*GetInteger)(PIActionDescriptor descriptor, DescriptorKeyID key, int32_t* value);
    SPErr (*GetFloat)(PIActionDescriptor descriptor, DescriptorKeyID key, double* value);
    SPErr (*GetBoolean)(PIActionDescriptor descriptor, DescriptorKeyID key, uint8_t* value);
    SPErr (*GetStringLength)(PIActionDescriptor descriptor, DescriptorKeyID key, uint32_t* length);
    SPErr (*GetString)(PIActionDescriptor descriptor, DescriptorKeyID key, char* cstr, uint32_t maxLength);
    SPErr (*GetZString)(PIActionDescriptor descriptor, DescriptorKeyID key, ASZString* zstring);
    /* A handle (of the record's handle callbacks) holding the descriptor, and back. */
    SPErr (*AsHandle)(PIActionDescriptor descriptor, HostHandle* handle);
    SPErr (*HandleToDescriptor)(HostHandle handle, PIActionDescriptor* descriptor);
    /* Values of the scripting system's other kinds (the automation host serves them; a host
     * that does not leaves them null). Get… of an object or list hands out a new holder that
     * the caller frees. */
    SPErr (*PutObject)(PIActionDescriptor descriptor, DescriptorKeyID key, DescriptorClassID type,
                       PIActionDescriptor value);
    SPErr (*GetObject)(PIActionDescriptor descriptor, DescriptorKeyID key, DescriptorClassID* type,
                       PIActionDescriptor* value);
    SPErr (*PutReference)(PIActionDescriptor descriptor, DescriptorKeyID key, PIActionReference value);
    SPErr (*PutEnumerated)(PIActionDescriptor descriptor, DescriptorKeyID key, DescriptorEnumTypeID type,
                           DescriptorEnumID value);
    SPErr (*GetEnumerated)(PIActionDescriptor descriptor, DescriptorKeyID key, DescriptorEnumTypeID* type,
                           DescriptorEnumID* value);
    SPErr (*PutUnitFloat)(PIActionDescriptor descriptor, DescriptorKeyID key, DescriptorUnitID unit, double value);
    SPErr (*GetUnitFloat)(PIActionDescriptor descriptor, DescriptorKeyID key, DescriptorUnitID* unit, double* value);
    SPErr (*PutList)(PIActionDescriptor descriptor, DescriptorKeyID key, PIActionList value);
    SPErr (*GetList)(PIActionDescriptor descriptor, DescriptorKeyID key, PIActionList* value);
} PSActionDescriptorProcs;

/* The host's registry of descriptors by text key, kept for the host's session (persistent
 * entries also across sessions). Get of a missing key succeeds with a null descriptor; the
 * caller frees a descriptor it gets. */
typedef struct PSDescriptorRegistryProcs {
    SPErr (*Register)(const char* key, PIActionDescriptor descriptor, uint8_t isPersistent);
    SPErr (*Erase)(const char* key);
    SPErr (*Get)(const char* key, PIActionDescriptor* descriptor);
} PSDescriptorRegistryProcs;

/* ---- texts: reference-counted UTF-16 strings ---------------------------------------------- */

typedef struct ASZStringSuite {
    SPErr (*MakeFromUnicode)(const uint16_t* units, size_t unitCount, ASZString* zstring);
    SPErr (*MakeFromCString)(const char* text, size_t byteCount, ASZString* zstring);
    SPErr (*AddRef)(ASZString zstring);
    SPErr (*Release)(ASZString zstring);
    /* Units without the terminating zero. */
    size_t (*LengthAsUnicodeCString)(ASZString zstring);
    /* Copies at most bufferUnits − 1 units and a terminating zero. */
    SPErr (*AsUnicodeCString)(ASZString zstring, uint16_t* buffer, size_t bufferUnits, uint8_t checkBufferSize);
} ASZStringSuite;

/* ---- handles -------------------------------------------------------------------------------- */

typedef struct PSHandleSuite2 {
    HostHandle (*New)(int32_t size);
    void (*Dispose)(HostHandle h);
    void (*SetLock)(HostHandle h, uint8_t lock, void** address, uint8_t* oldLock);
    int32_t (*GetSize)(HostHandle h);
    HostErr (*SetSize)(HostHandle h, int32_t newSize);
} PSHandleSuite2;

/* ---- colour spaces ---------------------------------------------------------------------------- */

/* One 8-bit colour in the suite's packed layout: RGB (0, r, g, b), CMYK (c, m, y, k),
 * Gray (0, 0, 0, grey). */
typedef uint8_t Color8[4];

typedef struct PSColorSpaceSuite1 {
    /* Converts count colours in place between two colour-services spaces (kColorServices...). */
    HostErr (*Convert8)(int16_t inputSpace, int16_t outputSpace, Color8* colors, int16_t count);
} PSColorSpaceSuite1;

/* ---- channel ports -------------------------------------------------------------------------- */

/* Held by the filter plug-in for the length of a call; it calls nothing of it. */
typedef struct PSChannelPortsSuite3 {
    SPErr (*CountLevels)(void* port, int32_t* count);
} PSChannelPortsSuite3;

#ifdef __cplusplus
}
#endif

#endif
