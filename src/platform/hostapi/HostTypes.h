#ifndef LUMI_HOSTAPI_HOSTTYPES_H
#define LUMI_HOSTAPI_HOSTTYPES_H
/*
 * Basic types of the image-editor plug-in interface that our filter and automation plug-ins
 * are written against. Linux has no such interface of its own: these headers are the
 * project's own description of what the plug-ins expect of a host, and the host simulator
 * (src/platform/fakehost) serves them. Plain C, so a host written in C can serve them too.
 *
 * Rectangles of the host are ordered top, left, bottom, right; right and bottom are exclusive.
 * Four-character codes are 32-bit values with the first character in the most significant byte.
 */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Host result code: 0 success, negative errors (see the values below). */
typedef int16_t HostErr;

enum {
    kHostNoErr = 0,
    kHostUserCanceled = -128,    /* the user cancelled at the host */
    kHostMemFull = -108,         /* out of memory */
    kHostOutOfMemory = -12100,   /* the host ran out of scratch memory */
    kHostParamErr = -50,         /* a request the host does not serve */
    kHostPropertyUndefined = -30000 /* the host has no such property */
};

/* 16-bit point and rectangle of the classic record fields. */
typedef struct HostPoint16 {
    int16_t v;
    int16_t h;
} HostPoint16;

typedef struct HostRect16 {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
} HostRect16;

/* 32-bit point and rectangle of the big-document block. */
typedef struct VPoint {
    int32_t v;
    int32_t h;
} VPoint;

typedef struct VRect {
    int32_t top;
    int32_t left;
    int32_t bottom;
    int32_t right;
} VRect;

/* 16.16 fixed point; 0x10000 is 1.0. */
typedef int32_t HostFixed;

/* A colour of the record: three 16-bit components (red, green, blue), high byte first used. */
typedef struct HostRGBColor {
    uint16_t red;
    uint16_t green;
    uint16_t blue;
} HostRGBColor;

/* Opaque host memory handle; its bytes are reached through the handle callbacks or suite. */
typedef struct HostHandleOpaque* HostHandle;

/* Four-character code helper. */
#define LUMI_FOURCC(a, b, c, d) \
    ((uint32_t)(uint8_t)(a) << 24 | (uint32_t)(uint8_t)(b) << 16 | (uint32_t)(uint8_t)(c) << 8 | (uint32_t)(uint8_t)(d))

#ifdef __cplusplus
}
#endif

#endif
